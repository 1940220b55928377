// The vendor rotation steps of a hot-key press, for Windows XP drivers.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

// Sends the rotation command to NVIDIA's control-panel library; answers the
// library's error code for it, 0 for success. When the library does not load
// or lacks an entry the answer is an error, never 0; an entry it lacks is
// never called, the other one still is.
LONG RotateWithNvCpl(WPARAM nHotKeyId, int nDisplay);

// Sets the orientation through ATI's display library.
void RotateWithAdl(WPARAM nHotKeyId, int nDisplay);

// The allocator handed to ATI's display library: the mode list it returns
// comes from the C run-time heap and is released with free.
void* __stdcall AdlAlloc(int iSize);
