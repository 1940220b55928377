// The common fixture of the end-to-end tests: every test starts from a
// desktop with no PLOVIDAR running and both key combinations free.
#pragma once

#include <gtest/gtest.h>

#include "plovidar_process.h"

namespace plovidar_test {

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override {
        KillStrayCopies();
        ASSERT_FALSE(MutexExists()) << "a copy of PLOVIDAR is still around";
        ASSERT_TRUE(HotKeyIsFree(VK_UP)) << "Ctrl+Alt+Up is held before the test";
        ASSERT_TRUE(HotKeyIsFree(VK_DOWN)) << "Ctrl+Alt+Down is held before the test";
    }

    // Starts a copy and waits until its hidden frame exists.
    std::unique_ptr<PlovidarProcess> StartResident(const std::string& args = "") {
        std::string error;
        auto p = PlovidarProcess::Start(args, &error);
        EXPECT_NE(p, nullptr) << error;
        if (p == nullptr) return nullptr;
        HWND hFrame = p->WaitForFrame();
        EXPECT_NE(hFrame, nullptr) << "no frame appeared for PLOVIDAR.exe " << args;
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

    HWND m_hFrame = nullptr;
};

}  // namespace plovidar_test
