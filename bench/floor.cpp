// The floor of the benchmark: the least a resident hot-key program can be.
// One hidden window, the same two hot keys, a message loop, and for each
// press one display request made directly. No framework, no C++ library, no
// locating of displays: what PLOVIDAR costs beyond this is its own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

namespace {

const int kNormal = 10;    // Ctrl+Alt+Up
const int kInverted = 20;  // Ctrl+Alt+Down

LRESULT CALLBACK FloorProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_HOTKEY: {
            DEVMODEA dm = {};
            dm.dmSize = sizeof dm;
            dm.dmFields = DM_DISPLAYORIENTATION;
            dm.dmDisplayOrientation = wParam == kInverted ? DMDO_180 : DMDO_DEFAULT;
            ::ChangeDisplaySettingsExA("\\\\.\\DISPLAY1", &dm, nullptr, CDS_UPDATEREGISTRY,
                                       nullptr);
            return 0;
        }
        case WM_DESTROY:
            ::PostQuitMessage(0);
            return 0;
    }
    return ::DefWindowProcA(hWnd, message, wParam, lParam);
}

}  // namespace

int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE, LPSTR, int) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = FloorProc;
    wc.hInstance = hInstance;
    wc.lpszClassName = "PlovidarBenchFloor";
    if (!::RegisterClassA(&wc)) return 0;
    HWND hWnd = ::CreateWindowExA(0, wc.lpszClassName, "PLOVIDAR floor", WS_CAPTION, CW_USEDEFAULT,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                                  hInstance, nullptr);
    if (hWnd == nullptr) return 0;
    ::RegisterHotKey(hWnd, kNormal, MOD_CONTROL | MOD_ALT, VK_UP);
    ::RegisterHotKey(hWnd, kInverted, MOD_CONTROL | MOD_ALT, VK_DOWN);

    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) ::DispatchMessageA(&msg);
    return 0;
}
