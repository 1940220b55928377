// One hot-key press: find the display, read it, let the vendor paths act,
// then turn it through the display settings unless NVIDIA already did.
#include <cstring>

#include "frame/MainFrm.h"
#include "rotation/Rotation.h"
#include "vendor/VendorRotation.h"

void CMainFrame::HandleHotKey(WPARAM nHotKeyId) {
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
    if (m_bNvidiaXp) nNvidiaStatus = RotateWithNvCpl(nHotKeyId, nDisplay);
    if (m_bAtiXp) RotateWithAdl(nHotKeyId, nDisplay);

    // With both vendors present, a successful NVIDIA command is the whole job.
    if (m_bNvidiaXp && m_bAtiXp && nNvidiaStatus == 0) return;
    RotateWithDisplaySettings(nHotKeyId, name, &dm);
}
