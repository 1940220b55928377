// Stand-in for NVIDIA's NvCpl.dll: records each command text with the whole
// buffer it came in, and answers the configured error code.
// FAKE_NO_DTCFGEX and FAKE_NO_GETDTCFGLASTERROR leave one export out;
// FAKE_PUMPS_MESSAGES runs the caller's messages inside dtcfgex, and
// FAKE_GREEDY gives dtcfgex four parameters more than it is handed.
#include <cstring>

#include "fake_common.h"

using namespace fake_drivers;

#if defined(FAKE_PUMPS_MESSAGES)
// Runs the calling thread's messages before it answers, as a library that
// shows a window of its own inside the call would: a close request that
// waits in the queue is handled meanwhile. Like any modal loop it hands a
// quit message on.
void PumpMessages() {
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
#endif

#if defined(FAKE_GREEDY)
// Takes four more parameters than the program hands it, and writes to them.
extern "C" __declspec(dllexport) int FAKE_NVCPL_CC
    dtcfgex(char* command, INT_PTR a, INT_PTR b, INT_PTR c, INT_PTR d) {
    Event event = NewEvent(kNvCpl, kDtcfgex);
    if (command != nullptr) std::memcpy(event.text, command, kCommandSize);
    event.arg[0] = static_cast<std::int32_t>(a | b | c | d);  // what it found there
    Record(event);
    volatile INT_PTR* written[] = {&a, &b, &c, &d};
    for (volatile INT_PTR* p : written) *p = static_cast<INT_PTR>(0x5A5A5A5A);
    return 1;
}
#elif !defined(FAKE_NO_DTCFGEX)
extern "C" __declspec(dllexport) int FAKE_NVCPL_CC dtcfgex(char* command) {
    Event event = NewEvent(kNvCpl, kDtcfgex);
    if (command != nullptr) std::memcpy(event.text, command, kCommandSize);
#if defined(FAKE_PUMPS_MESSAGES)
    PumpMessages();
#endif
    Record(event);
    return 1;
}
#endif

#ifndef FAKE_NO_GETDTCFGLASTERROR
extern "C" __declspec(dllexport) DWORD FAKE_NVCPL_CC GetdtcfgLastError() {
    Event event = NewEvent(kNvCpl, kGetLastError);
    event.result = CurrentConfig().nvcplStatus;
    Record(event);
    return static_cast<DWORD>(event.result);
}
#endif

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return RecordAttach(kNvCpl, module);
    if (reason == DLL_PROCESS_DETACH) RecordDetach(kNvCpl);
    return TRUE;
}
