// One copy of PLOVIDAR.exe as every test drives it: started, waited for
// until its hidden frame answers from the message loop, the probe loaded
// onto the frame's thread, and ended. Each step answers false and keeps the
// reason in why() rather than asserting, so a GoogleTest fixture checks it
// and a fault sweep collects it as a broken rule.
#pragma once

#include <memory>
#include <string>

#include "plovidar_process.h"
#include "probe_client.h"

namespace plovidar_test {

class Copy {
public:
    // Every wait of every step is bounded by timeoutMs, and so is every
    // wait and take a test makes of this copy (limitMs()), the probe's
    // answers included: the emulated 32-bit walk-through gives more than the
    // 64-bit tests.
    explicit Copy(DWORD timeoutMs = kStartTimeoutMs) : m_timeoutMs(timeoutMs) {}

    // Starts PLOVIDAR.exe with these arguments (PlovidarProcess::Start), or
    // with exactly this command line, program name first.
    bool Start(const std::string& args = "");
    bool StartCommandLine(const std::string& cmd);
    // Waits until the frame answers from the message loop: start-up is then
    // complete. frame() is that frame.
    bool WaitForFrame();
    // Start and WaitForFrame.
    bool StartResident(const std::string& args = "");
    // The probe (PLOVIDAR_PROBE_DLL) loaded onto the frame's thread, for
    // TakeProbe(), with this copy's limit as its answer time.
    bool LoadProbe();
    // The process has ended by itself, exit code in exitCode(): a switch, a
    // second start, or a copy asked to close.
    bool WaitForExit();
    // The copy has ended with exit code 0 and given both keys and the mutex
    // back.
    bool WaitForEnd();
    // "PLOVIDAR /U" ends with exit code 0, and then so does this copy
    // (WaitForEnd).
    bool Unload();
    // Posts the About command (ID_APP_ABOUT) to the frame and waits until
    // the copy shows a box titled "About PLOVIDAR" other than those it
    // showed before and waits in the box's loop: showing it, its activation
    // and focus included, is complete. The box, or null.
    HWND OpenAboutBox();
    // Waits until this window of the copy has been destroyed.
    bool WaitUntilGone(HWND window) const;
    // Sends a message to the frame and waits for its answer, a quarter of the
    // limit at most: false if the copy did not answer in that time.
    bool SendToFrame(UINT message, WPARAM wParam = 0, LPARAM lParam = 0,
                     DWORD_PTR* result = nullptr) const;

    const std::string& why() const { return m_why; }
    PlovidarProcess* process() const { return m_process.get(); }
    DWORD pid() const { return m_process != nullptr ? m_process->pid() : 0; }
    bool IsRunning() const { return m_process != nullptr && m_process->IsRunning(); }
    HWND frame() const { return m_frame; }
    DWORD exitCode() const { return m_exitCode; }
    DWORD limitMs() const { return m_timeoutMs; }

    // For a fixture that keeps them itself. A process still running when
    // its object goes is terminated.
    std::unique_ptr<PlovidarProcess> TakeProcess() { return std::move(m_process); }
    std::unique_ptr<probe::Probe> TakeProbe() { return std::move(m_probe); }

private:
    bool Fail(const std::string& why);

    DWORD m_timeoutMs;
    std::unique_ptr<PlovidarProcess> m_process;
    std::unique_ptr<probe::Probe> m_probe;
    HWND m_frame = nullptr;
    DWORD m_exitCode = ~0u;
    std::string m_why;
};

}  // namespace plovidar_test
