// What probe_target.exe is built with, shared with the self-test so the
// expectations cannot drift from the program.
#ifndef PLOVIDAR_TESTS_PROBE_TARGET_H
#define PLOVIDAR_TESTS_PROBE_TARGET_H

#include <windows.h>

#include <cstddef>
#include <cstring>

namespace probe_target {

constexpr char kClassName[] = "PlovidarProbeTarget";
constexpr UINT kClassStyle = CS_DBLCLKS | CS_NOCLOSE;
constexpr int kBackgroundColor = COLOR_BTNFACE;  // hbrBackground = kBackgroundColor + 1

// Posted to the window; the target sets its "done" event afterwards.
constexpr UINT kRunMessage = WM_APP + 1;
enum Script : WPARAM {
    kDisplayScript,  // the sequence below
    kCursorCalls,    // lParam calls of GetCursorPos
    kReadScript,     // reads only, see below: safe against the real display API
    kDpiScript,      // the pointer in each awareness, see below
    kDevicesScript,  // the display-device list, see below
    kBusy,           // Sleep(lParam): the thread takes no message meanwhile
    // Reads and turns kDisplays[0] as the display script does, and once more
    // from a timer of lParam ms. One of 0 ms is due by the time the thread
    // takes its next message: it takes the timer only once no posted
    // message waits.
    kTurnNowAndLater,
};

// The display script, in order:
//   GetCursorPos
//   EnumDisplaySettingsA(kDisplays[i], ENUM_CURRENT_SETTINGS, Prefilled(sizeof)) for i = 0..2
//   EnumDisplaySettingsA(kDisplays[1], ENUM_CURRENT_SETTINGS, Prefilled(kShortSize))
//   ChangeDisplaySettingsExA(kDisplays[0], <first read, orientation DMDO_180,
//                            dmFields DM_DISPLAYORIENTATION>, NULL, kChangeFlags, NULL)
//   ChangeDisplaySettingsA(NULL, 0)        (left out of the "partial" build)
//   EnumDisplaySettingsA(kDisplays[0], ENUM_CURRENT_SETTINGS, Prefilled(sizeof))
constexpr const char* kDisplays[] = {"\\\\.\\DISPLAY1", "\\\\.\\DISPLAY2", "\\\\.\\DISPLAY3"};
// The read script, in order:
//   GetCursorPos
//   EnumDisplaySettingsA(kDisplays[0], ENUM_CURRENT_SETTINGS, Prefilled(sizeof))
//   EnumDisplaySettingsA(kAbsentDisplay, ENUM_CURRENT_SETTINGS, Prefilled(sizeof))
constexpr char kAbsentDisplay[] = "\\\\.\\DISPLAY9";
// The DPI script, in order:
//   GetCursorPos
//   SetThreadDpiAwarenessContext(-3), where GetProcAddress finds it
//   GetCursorPos
//   GetThreadDpiAwarenessContext(), where GetProcAddress finds it
//   SetThreadDpiAwarenessContext(what the first call answered), unless null
//   GetCursorPos
//   GetProcAddress(user32, "GetPhysicalCursorPos"), which the probe refuses
constexpr char kUser32[] = "user32.dll";
// The devices script: EnumDisplayDevicesA(NULL, i, cb = sizeof, 0) for
// i = 0, 1, ... up to the first that fails, then EnumDisplayDevicesA with
// kDevicesOf as the device (no monitors are simulated).
constexpr char kDevicesOf[] = "\\\\.\\DISPLAY1";
constexpr DWORD kChangeFlags = CDS_UPDATEREGISTRY | CDS_NORESET;
// A DEVMODE from before dmPelsWidth existed in this form: what lies beyond
// must not be written.
constexpr WORD kShortSize = offsetof(DEVMODEA, dmPelsWidth);

// A recognisable buffer, so a test can tell which bytes were written.
inline DEVMODEA Prefilled(WORD size) {
    DEVMODEA mode;
    std::memset(&mode, 0xCD, sizeof mode);
    mode.dmSize = size;
    mode.dmDriverExtra = 0;
    return mode;
}

}  // namespace probe_target

#endif
