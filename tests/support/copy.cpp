#include "copy.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "afxres.h"
#include "step.h"
#include "wait_until.h"

namespace plovidar_test {

bool Copy::Fail(const std::string& why) {
    m_why = why;
    return false;
}

bool Copy::Start(const std::string& args) {
    std::string error;
    m_process = PlovidarProcess::Start(args, &error);
    return m_process != nullptr || Fail("could not start PLOVIDAR.exe " + args + ": " + error);
}

bool Copy::StartCommandLine(const std::string& cmd) {
    std::string error;
    m_process = PlovidarProcess::StartCommandLine(cmd, &error);
    return m_process != nullptr || Fail("could not start " + cmd + ": " + error);
}

bool Copy::WaitForFrame() {
    if (m_process == nullptr) return Fail("no process was started");
    std::string why;
    m_frame = m_process->WaitForFrame(m_timeoutMs, &why);
    return m_frame != nullptr || Fail("process " + std::to_string(pid()) + ": " + why);
}

bool Copy::StartResident(const std::string& args) { return Start(args) && WaitForFrame(); }

bool Copy::LoadProbe() {
    if (m_frame == nullptr) return Fail("the probe needs the copy's frame");
    const char* dll = std::getenv("PLOVIDAR_PROBE_DLL");
    if (dll == nullptr) return Fail("PLOVIDAR_PROBE_DLL is not set");
    Step("loading the probe into process " + std::to_string(pid()) + " on its frame's thread");
    std::string error;
    m_probe = probe::Probe::Load(m_frame, dll, m_timeoutMs, &error);
    return m_probe != nullptr || Fail("could not load " + std::string(dll) + ": " + error);
}

bool Copy::WaitForExit() {
    if (m_process == nullptr) return Fail("no process was started");
    if (m_process->WaitForExit(m_timeoutMs, &m_exitCode)) return true;
    return Fail("process " + std::to_string(pid()) + " did not end within " +
                std::to_string(m_timeoutMs) + " ms" +
                (FindFrameOf(pid()) != nullptr ? ": it stayed resident" : ""));
}

bool Copy::WaitForEnd() {
    if (!WaitForExit()) return false;
    if (m_exitCode != 0) {
        return Fail("process " + std::to_string(pid()) + " ended with exit code " +
                    std::to_string(m_exitCode));
    }
    return WaitUntilNoCopyIsLeft(m_timeoutMs) || Fail("after the end: " + DescribeKeysAndMutex());
}

bool Copy::Unload() {
    Copy unload(m_timeoutMs);
    if (!unload.Start("/U") || !unload.WaitForExit()) return Fail("PLOVIDAR /U: " + unload.why());
    if (unload.exitCode() != 0) {
        return Fail("PLOVIDAR /U ended with exit code " + std::to_string(unload.exitCode()));
    }
    return WaitForEnd();
}

bool Copy::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam, DWORD_PTR* result) const {
    DWORD_PTR answer = 0;
    return SendMessageTimeoutA(m_frame, message, wParam, lParam, SMTO_ABORTIFHUNG, m_timeoutMs / 4,
                               result != nullptr ? result : &answer) != 0;
}

bool Copy::WaitUntilGone(HWND window) const {
    return WaitUntil(m_timeoutMs, [window] { return !IsWindow(window); });
}

HWND Copy::OpenAboutBox() {
    if (m_frame == nullptr) {
        Fail("the About command needs the copy's frame");
        return nullptr;
    }
    const std::vector<HWND> before = AboutBoxesOf(pid());
    Step("posting the About command; waiting for its box");
    if (!PostMessageA(m_frame, WM_COMMAND, ID_APP_ABOUT, 0)) {
        Fail("the About command was not posted, error " + std::to_string(GetLastError()));
        return nullptr;
    }
    HWND hBox = nullptr;
    WaitUntilPumping(m_timeoutMs, [&] {
        for (HWND h : AboutBoxesOf(pid())) {
            if (IsWindowVisible(h) && std::find(before.begin(), before.end(), h) == before.end()) {
                hBox = h;
            }
        }
        return hBox != nullptr;
    });
    if (hBox == nullptr) {
        Fail("no \"" + std::string(kAboutTitle) + "\" box appeared within " +
             std::to_string(m_timeoutMs) + " ms");
        return nullptr;
    }
    // Handled once the program waits in the box's loop. Not given up early
    // on a copy that looks hung: under emulation a copy is slow, not hung.
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutA(hBox, WM_NULL, 0, 0, SMTO_NORMAL, m_timeoutMs, &result)) {
        Fail("the box does not answer");
        return nullptr;
    }
    return hBox;
}

}  // namespace plovidar_test
