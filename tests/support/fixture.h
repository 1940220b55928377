// The common fixture of the end-to-end tests: every test starts from a
// desktop with no PLOVIDAR running and both key combinations free.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "plovidar_process.h"
#include "probe_client.h"

namespace plovidar_test {

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        KillStrayCopies();
        ASSERT_TRUE(WaitUntilNoCopyIsLeft())
            << "before the test: mutex " << (MutexExists() ? "exists" : "gone")
            << ", Ctrl+Alt+Up " << (HotKeyIsFree(VK_UP) ? "free" : "held")
            << ", Ctrl+Alt+Down " << (HotKeyIsFree(VK_DOWN) ? "free" : "held");
    }

    // Starts a copy and waits until its hidden frame exists.
    std::unique_ptr<PlovidarProcess> StartResident(const std::string& args = "") {
        std::string error;
        auto p = PlovidarProcess::Start(args, &error);
        EXPECT_NE(p, nullptr) << error;
        if (p == nullptr) return nullptr;
        std::string why;
        HWND hFrame = p->WaitForFrame(kStartTimeoutMs, &why);
        EXPECT_NE(hFrame, nullptr) << "PLOVIDAR.exe " << args << ": " << why;
        if (hFrame == nullptr) return nullptr;
        m_hFrame = hFrame;
        return p;
    }

    // Runs a start that must end by itself; answers its exit code.
    DWORD RunToExit(const std::string& args) {
        std::string error;
        auto p = PlovidarProcess::Start(args, &error);
        EXPECT_NE(p, nullptr) << error;
        if (p == nullptr) return ~0u;
        DWORD code = ~0u;
        EXPECT_TRUE(p->WaitForExit(kExitTimeoutMs, &code))
            << "PLOVIDAR.exe " << args << " did not end by itself";
        return code;
    }

    // The probe, loaded into a started copy; a test that needs it fails,
    // never passes, when it cannot be had.
    std::unique_ptr<probe::Probe> InjectProbe(const PlovidarProcess& p) {
        const char* dll = std::getenv("PLOVIDAR_PROBE_DLL");
        EXPECT_NE(dll, nullptr) << "PLOVIDAR_PROBE_DLL is not set";
        if (dll == nullptr) return nullptr;
        std::string error;
        auto probe = probe::Probe::Inject(p.handle(), p.pid(), dll, &error);
        EXPECT_NE(probe, nullptr) << "could not inject " << dll << ": " << error;
        return probe;
    }

    // The copy runs on as it was: same hidden frame, both combinations held.
    void ExpectStillResident(const PlovidarProcess& p) const {
        EXPECT_TRUE(p.IsRunning()) << "the copy has ended";
        EXPECT_EQ(FindFrameOf(p.pid()), m_hFrame) << "the copy's frame changed";
        EXPECT_FALSE(IsWindowVisible(m_hFrame)) << "the frame became visible";
        EXPECT_FALSE(HotKeyIsFree(VK_UP)) << "Ctrl+Alt+Up is no longer held";
        EXPECT_FALSE(HotKeyIsFree(VK_DOWN)) << "Ctrl+Alt+Down is no longer held";
    }

    // The copy has ended with exit code 0 and given both combinations and
    // the mutex back.
    void ExpectEnded(const PlovidarProcess& p) const {
        DWORD code = ~0u;
        ASSERT_TRUE(p.WaitForExit(kExitTimeoutMs, &code)) << "the copy did not end";
        EXPECT_EQ(code, 0u);
        EXPECT_TRUE(WaitUntilNoCopyIsLeft())
            << "after the end: mutex " << (MutexExists() ? "exists" : "gone")
            << ", Ctrl+Alt+Up " << (HotKeyIsFree(VK_UP) ? "free" : "held")
            << ", Ctrl+Alt+Down " << (HotKeyIsFree(VK_DOWN) ? "free" : "held");
    }

    HWND m_hFrame = nullptr;
};

}  // namespace plovidar_test
