#include "rotation/Rotation.h"

#include <cstring>

#include "rotation/HotKeys.h"

namespace {

// Before every read: a clean record of the ANSI size, with no driver data.
void ResetDevMode(DEVMODEA* pDevMode) {
    std::memset(pDevMode, 0, sizeof *pDevMode);
    pDevMode->dmSize = sizeof *pDevMode;
}

}  // namespace

DisplayDeviceName::DisplayDeviceName() : text() {
    std::memcpy(text, "\\\\.\\DISPLAY1", sizeof "\\\\.\\DISPLAY1");
}

void DisplayDeviceName::SetNumber(int nDisplay) {
    text[kDigitIndex] = static_cast<char>('0' + nDisplay);
}

int FindDisplayUnderCursor() {
    DisplayDeviceName name;
    DEVMODEA dm;
    ResetDevMode(&dm);  // once: each read below overwrites it

    POINT pt;
    if (!::GetCursorPos(&pt)) return 0;  // no position, no display

    int nFound = 0;
    for (int n = 1; n <= 9; ++n) {
        name.SetNumber(n);
        if (!::EnumDisplaySettingsA(name.text, ENUM_CURRENT_SETTINGS, &dm)) break;
        // Inclusive on all four sides, so each range also takes in the first
        // column to its right and the first row below it; a later display
        // wins the shared edge.
        const LONG left = dm.dmPosition.x;
        const LONG top = dm.dmPosition.y;
        const LONG right = static_cast<LONG>(left + dm.dmPelsWidth);
        const LONG bottom = static_cast<LONG>(top + dm.dmPelsHeight);
        if (left <= pt.x && pt.x <= right && top <= pt.y && pt.y <= bottom) nFound = n;
    }
    return nFound;
}

void RotateWithDisplaySettings(WPARAM nHotKeyId, const DisplayDeviceName& name,
                               DEVMODEA* pDevMode) {
    if (nHotKeyId == ID_HOTKEY_NORMAL || nHotKeyId == ID_HOTKEY_INVERTED) {
        // Leaving a quarter-turn: the width runs the other way again.
        if (pDevMode->dmDisplayOrientation == DMDO_90 ||
            pDevMode->dmDisplayOrientation == DMDO_270) {
            const DWORD width = pDevMode->dmPelsWidth;
            pDevMode->dmPelsWidth = pDevMode->dmPelsHeight;
            pDevMode->dmPelsHeight = width;
        }
        pDevMode->dmDisplayOrientation = nHotKeyId == ID_HOTKEY_NORMAL ? DMDO_DEFAULT : DMDO_180;
    }
    pDevMode->dmFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;

    // Store first, then apply everything at once. Neither result matters:
    // the apply runs even when the store was refused.
    ::ChangeDisplaySettingsExA(name.text, pDevMode, nullptr, CDS_UPDATEREGISTRY | CDS_NORESET,
                               nullptr);
    ::ChangeDisplaySettingsA(nullptr, 0);
}
