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

namespace plovidar_test {

// Generous: under Wine a start normally takes a fraction of a second.
constexpr DWORD kStartTimeoutMs = 20000;
constexpr DWORD kExitTimeoutMs = 20000;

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
    static std::unique_ptr<PlovidarProcess> StartCommandLine(const std::string& cmd,
                                                             std::string* error = nullptr);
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

private:
    PlovidarProcess() = default;
    PROCESS_INFORMATION m_pi = {};
};

// Top-level windows of a process, in z-order.
std::vector<HWND> TopLevelWindowsOf(DWORD pid);

// The first top-level window titled "PLOVIDAR" whose process is pid.
HWND FindFrameOf(DWORD pid);
// The first top-level window with this title whose process is pid.
HWND FindWindowOf(DWORD pid, const char* title);

// Whether Ctrl+Alt+vk can be registered right now, i.e. no program holds it.
// The test registers it for an instant and releases it again.
bool HotKeyIsFree(UINT vk);

// Presses and releases Ctrl+Alt+vk through the input queue, as a user would.
bool PressCtrlAlt(WORD vk);

// Whether the single-instance mutex exists.
bool MutexExists();

// Waits (bounded) until no copy is left: the mutex is gone and both key
// combinations are free. A terminated process lets go of them a moment after
// its handle is signalled.
bool WaitUntilNoCopyIsLeft(DWORD timeoutMs = kExitTimeoutMs);

// Kills every process that shows a frame titled "PLOVIDAR": a failed test
// must not keep the next one from starting.
void KillStrayCopies();

// Pumps this thread's messages for about ms milliseconds.
void PumpMessagesFor(DWORD ms);

// Committed private memory of a process, what Windows calls its private
// bytes: the sum of its committed MEM_PRIVATE regions.
SIZE_T PrivateBytesOf(HANDLE process);

}  // namespace plovidar_test
