// Stand-in for PLOVIDAR.exe in the probe's self-test: a hidden window of a
// known class that calls the display API through its ordinary imports when
// told to.
//
//   probe_target.exe <ready event handle> <done event handle>
//
// Both handles are inherited; "ready" is set once the window exists, "done"
// after each posted kRunMessage has been handled (for kTurnNowAndLater,
// once the timer has turned too).
#include <windows.h>

#include <cstdint>
#include <cstdlib>

#include "probe_target.h"

namespace {

using namespace probe_target;

HANDLE g_done = nullptr;

// Reads a display into a Prefilled record of this size; answers the record.
DEVMODEA Read(const char* display, WORD size = sizeof(DEVMODEA)) {
    DEVMODEA mode = Prefilled(size);
    EnumDisplaySettingsA(display, ENUM_CURRENT_SETTINGS, &mode);
    return mode;
}

void DisplayScript() {
    POINT point;
    GetCursorPos(&point);
    DEVMODEA first = Read(kDisplays[0]);
    Read(kDisplays[1]);
    Read(kDisplays[2]);
    Read(kDisplays[1], kShortSize);

    first.dmDisplayOrientation = DMDO_180;
    first.dmFields = DM_DISPLAYORIENTATION;
    ChangeDisplaySettingsExA(kDisplays[0], &first, nullptr, kChangeFlags, nullptr);
#ifndef PROBE_TARGET_PARTIAL
    ChangeDisplaySettingsA(nullptr, 0);
#endif

    Read(kDisplays[0]);
}

typedef HANDLE(WINAPI* SetContextProc)(HANDLE context);
typedef HANDLE(WINAPI* GetContextProc)();

template <typename Proc>
Proc Find(const char* name) {
    return reinterpret_cast<Proc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(kUser32), name)));
}

void DpiScript() {
    POINT point;
    GetCursorPos(&point);
    const auto setContext = Find<SetContextProc>("SetThreadDpiAwarenessContext");
    const auto getContext = Find<GetContextProc>("GetThreadDpiAwarenessContext");
    HANDLE previous = nullptr;
    if (setContext) previous = setContext(reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3)));
    GetCursorPos(&point);
    if (getContext) getContext();
    if (previous) setContext(previous);
    GetCursorPos(&point);
    Find<FARPROC>("GetPhysicalCursorPos");
}

void DevicesScript() {
    DISPLAY_DEVICEA device;
    DWORD i = 0;
    do {
        device = {};
        device.cb = sizeof device;
    } while (EnumDisplayDevicesA(nullptr, i++, &device, 0));
    device = {};
    device.cb = sizeof device;
    EnumDisplayDevicesA(kDevicesOf, 0, &device, 0);
}

#ifdef PROBE_TARGET_BYPASS
// Never run: it is there for its imports, display functions the probe has
// no stand-in for.
void Bypass() {
    DEVMODEW mode = {};
    EnumDisplaySettingsExA(nullptr, ENUM_CURRENT_SETTINGS, nullptr, 0);
    ChangeDisplaySettingsExW(nullptr, &mode, nullptr, 0, nullptr);
    POINT point;
    GetPhysicalCursorPos(&point);
    UINT32 paths = 0, modes = 0;
    QueryDisplayConfig(QDC_ALL_PATHS, &paths, nullptr, &modes, nullptr, nullptr);
}
#endif

void ReadScript() {
    POINT point;
    GetCursorPos(&point);
    Read(kDisplays[0]);
    Read(kAbsentDisplay);
}

// One turn of the first display, as the display script makes it.
void Turn() {
    DEVMODEA mode = Read(kDisplays[0]);
    mode.dmDisplayOrientation = DMDO_180;
    mode.dmFields = DM_DISPLAYORIENTATION;
    ChangeDisplaySettingsExA(kDisplays[0], &mode, nullptr, kChangeFlags, nullptr);
}

constexpr UINT_PTR kTurnTimer = 1;

LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case kRunMessage:
            if (wParam == kDisplayScript) {
                DisplayScript();
            } else if (wParam == kReadScript) {
                ReadScript();
            } else if (wParam == kDpiScript) {
                DpiScript();
            } else if (wParam == kDevicesScript) {
                DevicesScript();
#ifdef PROBE_TARGET_BYPASS
            } else if (wParam == ~WPARAM{0}) {
                Bypass();
#endif
            } else if (wParam == kBusy) {
                Sleep(static_cast<DWORD>(lParam));
            } else if (wParam == kTurnNowAndLater) {
                Turn();
                SetTimer(hwnd, kTurnTimer, static_cast<UINT>(lParam), nullptr);
                if (lParam == 0) Sleep(50);  // due before anything else is taken
                return 0;                    // done once the timer has turned
            } else if (wParam == kCursorCalls) {
                for (LPARAM i = 0; i < lParam; ++i) {
                    POINT point;
                    GetCursorPos(&point);
                }
            }
            SetEvent(g_done);
            return 0;
        case WM_TIMER:
            if (wParam == kTurnTimer) {
                KillTimer(hwnd, kTurnTimer);
                Turn();
                SetEvent(g_done);
            }
            return 0;
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

HANDLE HandleArg(const char* text) {
    return reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(std::strtoull(text, nullptr, 10)));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    HANDLE ready = HandleArg(argv[1]);
    g_done = HandleArg(argv[2]);

    WNDCLASSEXA wc = {};
    wc.cbSize = sizeof wc;
    wc.style = kClassStyle;
    wc.lpfnWndProc = WindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(kBackgroundColor + 1));
    wc.lpszClassName = kClassName;
    if (!RegisterClassExA(&wc)) return 3;
    HWND hwnd = CreateWindowExA(0, kClassName, "probe target", WS_OVERLAPPED, 0, 0, 100, 100,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) return 4;
    SetEvent(ready);

    MSG msg;
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
