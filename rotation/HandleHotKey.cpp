// One hot-key press: find the display, read it, let the vendor paths act,
// then turn it through the display settings unless NVIDIA already did.
#include <cstring>

#include "frame/MainFrm.h"
#include "rotation/Rotation.h"
#include "vendor/VendorRotation.h"

void CMainFrame::HandleHotKey(WPARAM nHotKeyId) {
    // Taken before any driver call: a library that runs a message loop of
    // its own inside a call may let a close request destroy the frame.
    const bool bNvidiaXp = m_bNvidiaXp;
    const bool bAtiXp = m_bAtiXp;
    const int nDisplay = FindDisplayUnderCursor();

    DisplayDeviceName name;
    name.SetNumber(nDisplay);

    // Read before the vendor steps run: the display-settings step works from
    // the orientation and size the display had when the key was pressed. A
    // failed read is not checked; the record goes on as the read left it.
    DEVMODEA dm;
    std::memset(&dm, 0, sizeof dm);
    dm.dmSize = sizeof dm;
    ::EnumDisplaySettingsA(name.text, ENUM_CURRENT_SETTINGS, &dm);

    LONG nNvidiaStatus = 0;
    if (bNvidiaXp) nNvidiaStatus = RotateWithNvCpl(nHotKeyId, nDisplay);
    if (bAtiXp) RotateWithAdl(nHotKeyId, nDisplay);

    // With both vendors present, a successful NVIDIA command is the whole job.
    if (bNvidiaXp && bAtiXp && nNvidiaStatus == 0) return;
    RotateWithDisplaySettings(nHotKeyId, name, &dm);
}
