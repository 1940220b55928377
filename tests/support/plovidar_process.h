// Test-side handles on the real PLOVIDAR.exe: starting copies, finding their
// hidden frame, pressing and probing the global hot keys.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "wait_until.h"

namespace plovidar_test {

// Generous: under Wine a start normally takes a fraction of a second.
constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 20000;

// The identifiers the program registers its two combinations under.
constexpr WPARAM kNormal = 10;    // Ctrl+Alt+Up
constexpr WPARAM kInverted = 20;  // Ctrl+Alt+Down

// What a press asks of the display settings: a store request of these
// fields with these flags, then the apply request.
constexpr DWORD kStoreFields = DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT;
constexpr DWORD kStoreFlags = CDS_UPDATEREGISTRY | CDS_NORESET;

// The titles of the program's hidden frame and of its About box.
constexpr char kFrameTitle[] = "PLOVIDAR";
constexpr char kAboutTitle[] = "About PLOVIDAR";

// The name of the mutex that marks the running copy.
constexpr char kMutexName[] = "Plovidar";

// The frame's style as the program asks for it: a caption and
// FWS_ADDTOTITLE (0x8000), no extended style. Windows adds these by itself:
// every overlapped window clips its siblings and gets the window edge along
// with a caption; tests mask them out.
constexpr LONG kFrameStyle = WS_CAPTION | 0x8000;
constexpr LONG kStyleAddedByWindows = WS_CLIPSIBLINGS;
constexpr LONG kExStyleAddedByWindows = WS_EX_WINDOWEDGE;

// CreateProcessA as the tests start every program. Under Wine, a few times
// in some thousands of starts, the new process dies in Wine's own start-up,
// before the program's first instruction: CreateProcess then fails with
// ERROR_INTERNAL_ERROR (Wine's answer when the new process never reported
// that it had started). Only that start is made once more, and it is
// recorded as a line in the file PLOVIDAR_STARTS_AGAIN names, where the
// test command counts it. Any other failure, and a second one, is returned.
// `create` makes the start (CreateProcessA, in all but the test of this).
// The record's line: "<date> <time> <program>: CreateProcess failed with
// error 1359 for <what>; starting it once more".
void RecordStartAgain(const std::string& what);
template <typename Create>
BOOL StartProcessOnWine(const std::string& what, Create create) {
    if (create()) return TRUE;
    if (::GetLastError() != ERROR_INTERNAL_ERROR) return FALSE;
    RecordStartAgain(what);
    return create();
}

// The program under test: PLOVIDAR_EXE from the environment.
std::string PlovidarExePath();

// One started PLOVIDAR.exe. A copy still running when the object goes is
// terminated, so no test leaves a resident copy behind for the next.
class PlovidarProcess {
public:
    // Starts PLOVIDAR.exe with the given argument text (may be empty).
    // The exact command line is "<quoted path>" followed by " args" when the
    // arguments are not empty. Null when the process could not be created.
    static std::unique_ptr<PlovidarProcess> Start(const std::string& args,
                                                  std::string* error = nullptr);
    // Starts a process with exactly this command line (program name first).
    // A suspended one runs once Resume() is called.
    static std::unique_ptr<PlovidarProcess> StartCommandLine(const std::string& cmd,
                                                             std::string* error = nullptr,
                                                             bool suspended = false);
    ~PlovidarProcess();
    PlovidarProcess(const PlovidarProcess&) = delete;
    PlovidarProcess& operator=(const PlovidarProcess&) = delete;

    DWORD pid() const { return m_pi.dwProcessId; }
    HANDLE handle() const { return m_pi.hProcess; }

    // The hidden frame of this copy once start-up is complete (the program
    // waits in its message loop), or null after timeoutMs.
    // On failure *why says what went wrong.
    HWND WaitForFrame(DWORD timeoutMs = kStartTimeoutMs, std::string* why = nullptr) const;
    // True with the exit code when the process ended within timeoutMs.
    bool WaitForExit(DWORD timeoutMs, DWORD* exitCode) const;
    bool IsRunning() const;
    bool Resume() const;

private:
    PlovidarProcess() = default;
    PROCESS_INFORMATION m_pi = {};
};

// Top-level windows of a process, in z-order.
std::vector<HWND> TopLevelWindowsOf(DWORD pid);

// A window's text (its first 255 characters).
std::string TextOf(HWND hWnd);

// The process's top-level windows titled kAboutTitle, shown or not.
std::vector<HWND> AboutBoxesOf(DWORD pid);

// The first top-level window titled kFrameTitle whose process is pid.
HWND FindFrameOf(DWORD pid);
// The first top-level window with this title whose process is pid.
HWND FindWindowOf(DWORD pid, const char* title);

// Whether a program holds Ctrl+Alt+vk right now: the test registers it for
// an instant and releases it again. Only ERROR_HOTKEY_ALREADY_REGISTERED
// says that another program holds it; any other failure says nothing
// either way, and answers kUnknown with the error in *error. Tests check
// with HotKeyIsFree and HotKeyIsHeld (fixture.h), which fail then.
enum class HotKey { kFree, kHeld, kUnknown };
HotKey HotKeyState(UINT vk, DWORD* error = nullptr);
// The combination's name, "Ctrl+Alt+Up".
std::string HotKeyName(UINT vk);
// "free", "held", or why that is not known.
std::string DescribeHotKey(UINT vk);

// Presses and releases Ctrl+Alt+vk through the input queue, as a user would.
bool PressCtrlAlt(WORD vk);

// Whether the single-instance mutex exists.
bool MutexExists();

// Every process running PLOVIDAR.exe (by its image's name, whatever its
// folder): its windows, whether its frame answers, and the keys and the
// mutex. What the watchdog prints when a run nears its time limit.
std::string DescribeCopies();
// "mutex exists, Ctrl+Alt+Up held, Ctrl+Alt+Down free".
std::string DescribeKeysAndMutex();

// Waits (bounded) until no copy is left: the mutex is gone and both key
// combinations are free. A terminated process lets go of them a moment after
// its handle is signalled. A combination whose state is not known is not
// free: DescribeHotKey then says why.
bool WaitUntilNoCopyIsLeft(DWORD timeoutMs = kExitTimeoutMs);

// Kills every process that shows a frame titled kFrameTitle: a failed test
// must not keep the next one from starting.
void KillStrayCopies();

// Takes this thread's messages for about ms milliseconds, each dispatched
// to its window. One posted to the thread itself, which has no window to
// go to, is kept in *threadMessages where given.
void PumpMessagesFor(DWORD ms, std::vector<MSG>* threadMessages = nullptr);

// The pumping wait: WaitUntil (wait_until.h), taking this thread's messages
// between two asks of `done` (PumpMessagesFor), so that what the thread
// waits for can reach it: its own windows' messages, a sent message, or
// one posted to the thread, kept in *threadMessages.
template <typename Done>
bool WaitUntilPumping(DWORD timeoutMs, Done done, std::vector<MSG>* threadMessages = nullptr) {
    return WaitUntil(
        timeoutMs,
        [&] {
            if (done()) return true;
            PumpMessagesFor(10, threadMessages);
            return false;
        },
        0);
}

// Committed private memory of a process, what Windows calls its private
// bytes: the sum of its committed MEM_PRIVATE regions.
SIZE_T PrivateBytesOf(HANDLE process);

}  // namespace plovidar_test
