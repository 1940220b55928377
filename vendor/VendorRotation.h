// The vendor rotation steps of a hot-key press, for Windows XP drivers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Sends the rotation command to NVIDIA's control-panel library; answers the
// library's error code for it, 0 for success.
LONG RotateWithNvCpl(WPARAM nHotKeyId, int nDisplay);

// Sets the orientation through ATI's display library.
void RotateWithAdl(WPARAM nHotKeyId, int nDisplay);
