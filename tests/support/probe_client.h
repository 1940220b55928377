// Test-side handle on plovidar_probe.dll running inside another process.
//
//   std::string error;
//   auto probe = probe::Probe::Load(hwnd, dllWindowsPath, 10000, &error);
//   ASSERT_TRUE(probe) << error;
//   ASSERT_TRUE(probe->Simulate(layout, &hooks)) << probe->error();
//   ... make the program act ...
//   ASSERT_TRUE(probe->Take(&calls, &overflowed)) << probe->error();
//
// Every take appends what it takes to the caller's list.
//
// Observe(&hooks) instead of Simulate leaves the real display API in charge
// and only records each call with the real answer.
//
// Every request goes through the queue of the hooked thread, behind what
// was posted to it before, and returns false on failure and leaves the
// reason in error().
#ifndef PLOVIDAR_TESTS_PROBE_CLIENT_H
#define PLOVIDAR_TESTS_PROBE_CLIENT_H

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "probe_protocol.h"

namespace probe_wire {

// A function by its name, so that a failed check says which one it saw.
std::ostream& operator<<(std::ostream& out, Function fn);

}  // namespace probe_wire

namespace probe {

struct ClassInfo {
    std::string className;
    DWORD style = 0;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    HICON icon = nullptr;
    HICON iconSmall = nullptr;
    HCURSOR arrowCursor = nullptr;  // LoadCursorA(NULL, IDC_ARROW) in that process
};

// One entry of the display-device list.
struct Display {
    std::string name;      // e.g. "\\\\.\\DISPLAY1"; at most 31 characters
    bool readable = true;  // false: EnumDisplaySettingsA fails for it
    POINT position = {0, 0};
    DWORD width = 1920;
    DWORD height = 1080;
    DWORD orientation = DMDO_DEFAULT;
    DWORD bitsPerPel = 32;
    DWORD frequency = 60;
    bool attached = true;    // part of the desktop; a detached one has no current settings
    bool mirroring = false;  // a mirroring driver's
    DWORD dpi = 96;          // its effective DPI (96 is 100 %)
};

struct Layout {
    POINT cursor = {0, 0};
    bool cursorFails = false;  // GetCursorPos returns FALSE
    // The display-device list in the order EnumDisplayDevicesA lists it; at
    // most probe_wire::kMaxDisplays.
    std::vector<Display> displays;
    // The DPI system-aware threads see every display at; 0 for a desktop of
    // one DPI, where no pointer position is scaled.
    DWORD systemDpi = 0;
    probe_wire::DpiFunctions dpiFunctions = probe_wire::kDpiFunctionsPresent;
    // Returned by ChangeDisplaySettingsExA for a display in the layout (an
    // unknown name always gets DISP_CHANGE_BADPARAM).
    LONG changeExResult = DISP_CHANGE_SUCCESSFUL;
    LONG applyResult = DISP_CHANGE_SUCCESSFUL;  // returned by ChangeDisplaySettingsA
};

// One of the functions the probe stands in for (probe_wire::kFunctionNames).
using Fn = probe_wire::Function;
const char* FnName(Fn fn);

// Which of the replaced imports are redirected (or were put back).
struct Hooks {
    std::uint32_t mask = 0;  // probe_wire::Bit(fn) for each

    bool has(Fn fn) const;
    bool all() const;
    std::string missing() const;  // names of those not in the mask, comma separated
};

// What the host's heaps have handed out and not yet been given back.
struct HeapUse {
    ULONGLONG bytes = 0;   // sizes of the busy blocks, summed
    ULONGLONG blocks = 0;  // number of busy blocks
    DWORD heaps = 0;       // heaps walked
};

struct Call {
    Fn fn = Fn::GetCursorPos;
    // lpszDeviceName (EnumDisplayDevicesA: lpDevice) was NULL; always so for
    // ChangeDisplaySettingsA
    bool nameNull = false;
    std::string name;   // up to 63 characters are recorded; GetProcAddress: the name looked up
    DWORD modeNum = 0;  // EnumDisplaySettingsA; EnumDisplayDevicesA: iDevNum
    bool devModeNull = false;
    // Whole DEVMODEA: as passed to ChangeDisplaySettings*, as left on return by
    // EnumDisplaySettingsA (whose simulating stand-in never writes dmSize, so
    // there dmSize is always the caller's). Zeroed when devModeNull.
    DEVMODEA devMode = {};
    HWND hwnd = nullptr;  // ChangeDisplaySettingsExA
    DWORD flags = 0;      // ChangeDisplaySettingsExA / ChangeDisplaySettingsA / EnumDisplayDevicesA
    bool lParamNull = false;  // ChangeDisplaySettingsExA
    POINT point = {0, 0};     // GetCursorPos, as returned (0,0 when it failed)
    LONG result = 0;          // BOOL, DISP_CHANGE_* or the context as returned
    LONGLONG time = 0;        // QueryPerformanceCounter in the host as the call came in
    LONGLONG context = 0;     // SetThreadDpiAwarenessContext: the context asked for
    // The calling thread's DPI awareness as the call came in (a
    // probe_wire::Awareness); kAwarenessNotKept while observing.
    LONG awareness = 0;
    DWORD size = 0;  // EnumDisplayDevicesA: the cb the caller set
};
std::string Describe(const Call& call);  // one line, for failure messages
// The calls one line each, numbered, for failure messages.
std::string Describe(const std::vector<Call>& calls);
std::size_t CountOf(const std::vector<Call>& calls, Fn fn);

// Empty when the two records are equal; else each field that differs, with
// the value got and the value wanted.
std::string DevModeDiff(const DEVMODEA& got, const DEVMODEA& want);

// "\\.\DISPLAYn", the name Windows gives the n-th display.
std::string DisplayName(int n);
// The n-th display, its top left corner at (x, y).
Display MakeDisplay(int n, LONG x, LONG y, DWORD width = 800, DWORD height = 600,
                    DWORD orientation = DMDO_DEFAULT, bool readable = true);

class Probe {
public:
    // Hooks the thread of `window` with the probe at dllPath (loaded into
    // this process first, and so by the same path into the window's):
    // Windows loads it there the next time the thread takes a message, and
    // it serves on that thread. Waits at most timeoutMs for it to be there,
    // and as long for every answer after (SetAnswerTime). The probe stays in
    // the process; the hook, and with it the channel, goes with this object.
    static std::unique_ptr<Probe> Load(HWND window, const std::string& dllPath, DWORD timeoutMs,
                                       std::string* error);
    // plovidar_probe.dll in the directory of the running executable.
    static std::string DllNextToExe();

    ~Probe();
    Probe(const Probe&) = delete;
    // How long each request may wait for the probe's answer, and TakeUntil
    // in all: the time Load was given unless set otherwise.
    void SetAnswerTime(DWORD ms);
    Probe& operator=(const Probe&) = delete;

    bool ClassOf(HWND hwnd, ClassInfo* info);
    bool ModuleLoaded(const std::string& name, bool* loaded);

    // Installs the layout and redirects the executable's imports. Fails unless
    // all are redirected, or when the executable imports a display function
    // the probe has no stand-in for; *hooks says which are, either way.
    bool Simulate(const Layout& layout, Hooks* hooks);
    // Redirects the same imports to stand-ins that call the real functions and
    // record each call with the real result; no layout, nothing simulated.
    // Fails as Simulate does; *hooks says which are redirected, either way.
    // SetCursor and ReadLayout then no longer say anything about the desktop.
    bool Observe(Hooks* hooks);

    // GDI objects the host holds, counted from inside it.
    bool GdiObjects(DWORD* count);
    // Busy blocks over all the host's heaps, walked from inside it.
    bool HeapInUse(HeapUse* use);

    bool SetCursor(POINT cursor, bool fails = false);
    bool ReadLayout(Layout* layout);  // including changes the fakes applied

    // Appends the calls since the last take to *calls, oldest first;
    // *overflowed means some were lost. The take passes the hooked thread's queue: every call made
    // in handling what was posted to that thread before it is in the answer. *pending, where given,
    // gets what the thread still had to handle then (QS_POSTMESSAGE, QS_TIMER and QS_PAINT bits):
    // what was posted behind the take, a timer the executable set and has not killed, a paint.
    bool Take(std::vector<Call>* calls, bool* overflowed, DWORD* pending = nullptr);
    // Takes calls onto the end of *calls, at least once, until it holds
    // `count` calls of fn and the thread has nothing left to handle: work a
    // handler left for later (a posted message, a timer, a paint) is
    // waited for and taken too. Fails when the answer time runs out first
    // or the log lost calls.
    bool TakeUntil(Fn fn, std::size_t count, std::vector<Call>* calls);

    bool Restore(Hooks* restored);

    const std::string& error() const { return error_; }

private:
    Probe(HANDLE process, DWORD pid);
    bool Exchange(probe_wire::Op op, const void* request, DWORD requestSize,
                  std::vector<char>* reply);
    template <typename T>
    bool ExchangeFixed(probe_wire::Op op, const void* request, DWORD requestSize, T* reply);
    bool Fail(const std::string& message);

    HANDLE process_;  // the host, duplicated: a wait ends when it does
    DWORD pid_;
    HHOOK hook_ = nullptr;
    HANDLE mapping_ = nullptr;
    BYTE* block_ = nullptr;
    HANDLE answered_ = nullptr;
    UINT serveMessage_ = 0;
    std::uint32_t requests_ = 0;  // the number of the latest request
    DWORD answerMs_ = 10000;
    std::string error_;
};

}  // namespace probe

#endif
