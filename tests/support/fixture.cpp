#include "fixture.h"

#include <cstdlib>

#include "step.h"

namespace plovidar_test {

namespace {

::testing::AssertionResult HotKeyIs(UINT vk, HotKey wanted) {
    DWORD error = 0;
    const HotKey got = HotKeyState(vk, &error);
    const char* const wantedText = wanted == HotKey::kFree ? "free" : "held";
    if (got == HotKey::kUnknown) {
        return ::testing::AssertionFailure()
               << HotKeyName(vk) << ": RegisterHotKey failed with error " << error
               << ", which says neither free nor held; wanted " << wantedText;
    }
    const char* const gotText = got == HotKey::kFree ? "free" : "held";
    return (got == wanted ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << HotKeyName(vk) << " is " << gotText << ", wanted " << wantedText;
}

}  // namespace

::testing::AssertionResult HotKeyIsFree(UINT vk) { return HotKeyIs(vk, HotKey::kFree); }

::testing::AssertionResult HotKeyIsHeld(UINT vk) { return HotKeyIs(vk, HotKey::kHeld); }

void E2eTest::SetUp() {
    KillStrayCopies();
    ASSERT_TRUE(WaitUntilNoCopyIsLeft()) << "before the test: " << DescribeKeysAndMutex();
}

std::unique_ptr<PlovidarProcess> E2eTest::StartResident(const std::string& args) {
    Copy copy;
    const bool resident = copy.StartResident(args);
    EXPECT_TRUE(resident) << copy.why();
    if (!resident) return nullptr;
    m_hFrame = copy.frame();
    return copy.TakeProcess();
}

DWORD E2eTest::RunToExit(const std::string& args) {
    Copy run;
    EXPECT_TRUE(run.Start(args) && run.WaitForExit()) << run.why();
    return run.exitCode();
}

void E2eTest::StartProbed() {
    Copy copy;
    ASSERT_TRUE(copy.StartResident() && copy.LoadProbe()) << copy.why();
    m_hFrame = copy.frame();
    m_probe = copy.TakeProbe();
    m_process = copy.TakeProcess();
}

void E2eTest::StartSimulated(const probe::Layout& layout) {
    ASSERT_NO_FATAL_FAILURE(StartProbed());
    // The error names the imports that could not be replaced.
    probe::Hooks hooks;
    Step("simulating " + std::to_string(layout.displays.size()) + " displays");
    ASSERT_TRUE(m_probe->Simulate(layout, &hooks)) << m_probe->error();
}

HWND E2eTest::OpenBox() const {
    std::string why;
    HWND hBox = OpenAboutBox(m_hFrame, kStartTimeoutMs, &why);
    EXPECT_NE(hBox, nullptr) << why;
    return hBox;
}

void E2eTest::PressHotKey(WPARAM id) {
    Step("pressing hot key " + std::to_string(id));
    if (id == kNormal || id == kInverted) {
        EXPECT_TRUE(PressCtrlAlt(id == kNormal ? VK_UP : VK_DOWN))
            << "SendInput failed, error " << GetLastError();
    } else {
        EXPECT_TRUE(PostMessageA(m_hFrame, WM_HOTKEY, id, 0))
            << "WM_HOTKEY " << id << " not posted, error " << GetLastError();
    }
}

void E2eTest::ExpectStillResident(const PlovidarProcess& p) const {
    EXPECT_TRUE(p.IsRunning()) << "the copy has ended";
    EXPECT_EQ(FindFrameOf(p.pid()), m_hFrame) << "the copy's frame changed";
    EXPECT_FALSE(IsWindowVisible(m_hFrame)) << "the frame became visible";
    EXPECT_TRUE(HotKeyIsHeld(VK_UP)) << "Ctrl+Alt+Up is no longer held";
    EXPECT_TRUE(HotKeyIsHeld(VK_DOWN)) << "Ctrl+Alt+Down is no longer held";
}

void E2eTest::ExpectEnded(const PlovidarProcess& p) const {
    DWORD code = ~0u;
    ASSERT_TRUE(p.WaitForExit(kExitTimeoutMs, &code)) << "the copy did not end";
    EXPECT_EQ(code, 0u);
    EXPECT_TRUE(WaitUntilNoCopyIsLeft()) << "after the end: " << DescribeKeysAndMutex();
}

::testing::AssertionResult TakeUntilApplies(probe::Probe& probe, size_t applies,
                                            std::vector<probe::Call>* calls) {
    Step("taking calls until " + std::to_string(applies) + " apply requests");
    if (probe.TakeUntil(probe::Fn::ChangeDisplaySettingsA, applies, 20000, calls)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << probe.error() << "; calls taken:" << Describe(*calls);
}

::testing::AssertionResult HandledUpToNow(probe::Probe& probe, std::vector<probe::Call>* calls) {
    Step("taking the calls handled up to now");
    // No call wanted: takes until the copy has nothing left to handle. The
    // time limit only keeps a copy that never settles from stalling the run.
    if (probe.TakeUntil(probe::Fn::ChangeDisplaySettingsA, 0, 20000, calls)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << probe.error() << "; calls taken:" << Describe(*calls);
}

std::string RectText(const RECT& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + ")-(" +
           std::to_string(r.right) + "," + std::to_string(r.bottom) + ")";
}

::testing::AssertionResult CentredOnTheWorkArea(HWND hBox, HWND hOwner) {
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    RECT box = {};
    if (!GetMonitorInfoA(MonitorFromWindow(hOwner, MONITOR_DEFAULTTONEAREST), &mi) ||
        !GetWindowRect(hBox, &box)) {
        return ::testing::AssertionFailure()
               << "the box or its display could not be read, error " << GetLastError();
    }
    const RECT& work = mi.rcWork;
    // Twice the centres, so that an odd size is no matter of rounding.
    const bool centred = std::abs((box.left + box.right) - (work.left + work.right)) <= 1 &&
                         std::abs((box.top + box.bottom) - (work.top + work.bottom)) <= 1 &&
                         box.left < box.right && box.right - box.left < work.right - work.left;
    return (centred ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
           << "box " << RectText(box) << ", work area " << RectText(work) << " of display "
           << RectText(mi.rcMonitor);
}

std::vector<probe::Call> CallsOfPress(probe::Probe& probe) {
    std::vector<probe::Call> calls;
    EXPECT_TRUE(TakeUntilApplies(probe, 1, &calls)) << "the press made no apply request";
    EXPECT_TRUE(HandledUpToNow(probe, &calls));
    return calls;
}

}  // namespace plovidar_test
