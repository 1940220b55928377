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

Copy* E2eTest::Resident(std::unique_ptr<Copy> copy, bool started) {
    const bool resident = started && copy->WaitForFrame();
    EXPECT_TRUE(resident) << copy->why();
    m_copies.push_back(std::move(copy));
    if (!resident) return nullptr;
    m_copy = m_copies.back().get();
    m_hFrame = m_copy->frame();
    return m_copy;
}

Copy* E2eTest::StartResident(const std::string& args) {
    auto copy = std::make_unique<Copy>();
    const bool started = copy->Start(args);
    return Resident(std::move(copy), started);
}

Copy* E2eTest::StartResidentCommandLine(const std::string& cmd) {
    auto copy = std::make_unique<Copy>();
    const bool started = copy->StartCommandLine(cmd);
    return Resident(std::move(copy), started);
}

DWORD E2eTest::RunToExit(const std::string& args) {
    Copy run;
    EXPECT_TRUE(run.Start(args) && run.WaitForExit()) << run.why();
    return run.exitCode();
}

void E2eTest::StartProbed() {
    Copy* copy = StartResident();
    ASSERT_NE(copy, nullptr);
    ASSERT_TRUE(copy->LoadProbe()) << copy->why();
    m_probe = copy->TakeProbe();
}

void E2eTest::StartSimulated(const probe::Layout& layout) {
    ASSERT_NO_FATAL_FAILURE(StartProbed());
    // The error names the imports that could not be replaced.
    probe::Hooks hooks;
    Step("simulating " + std::to_string(layout.displays.size()) + " displays");
    ASSERT_TRUE(m_probe->Simulate(layout, &hooks)) << m_probe->error();
}

void E2eTest::EndCopies() {
    m_probe.reset();
    m_copy = nullptr;
    m_copies.clear();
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

void ExpectStillResident(const Copy& p) {
    EXPECT_TRUE(p.IsRunning()) << "the copy has ended";
    EXPECT_EQ(FindFrameOf(p.pid()), p.frame()) << "the copy's frame changed";
    EXPECT_FALSE(IsWindowVisible(p.frame())) << "the frame became visible";
    EXPECT_TRUE(HotKeyIsHeld(VK_UP)) << "Ctrl+Alt+Up is no longer held";
    EXPECT_TRUE(HotKeyIsHeld(VK_DOWN)) << "Ctrl+Alt+Down is no longer held";
}

void ExpectEnded(Copy& p) {
    ASSERT_TRUE(p.WaitForExit()) << "the copy did not end: " << p.why();
    EXPECT_EQ(p.exitCode(), 0u);
    EXPECT_TRUE(WaitUntilNoCopyIsLeft(p.limitMs())) << "after the end: " << DescribeKeysAndMutex();
}

::testing::AssertionResult NothingShowsBut(const Copy& p, HWND allowed) {
    std::string shown;
    for (HWND h : TopLevelWindowsOf(p.pid())) {
        if (h != allowed && IsWindowVisible(h)) shown += " \"" + TextOf(h) + "\"";
    }
    if (shown.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "windows of the copy show:" << shown;
}

::testing::AssertionResult TakeUntilApplies(probe::Probe& probe, size_t applies,
                                            std::vector<probe::Call>* calls) {
    Step(applies == 0 ? std::string("taking the calls handled up to now")
                      : "taking calls until " + std::to_string(applies) + " apply requests");
    if (probe.TakeUntil(probe::Fn::ChangeDisplaySettingsA, applies, calls)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << probe.error() << "; calls taken:" << Describe(*calls);
}

::testing::AssertionResult HandledUpToNow(probe::Probe& probe, std::vector<probe::Call>* calls) {
    return TakeUntilApplies(probe, 0, calls);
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

::testing::AssertionResult OneStoreAndOneApply(probe::Probe& probe, const std::string& display,
                                               DWORD orientation, std::vector<probe::Call>* calls) {
    *calls = CallsOfPress(probe);
    std::string wrong;
    const size_t stores = probe::CountOf(*calls, probe::Fn::ChangeDisplaySettingsExA);
    const size_t applies = probe::CountOf(*calls, probe::Fn::ChangeDisplaySettingsA);
    if (stores != 1) wrong += std::to_string(stores) + " store requests; ";
    if (applies != 1) wrong += std::to_string(applies) + " apply requests; ";
    for (const probe::Call& c : *calls) {
        if (c.fn != probe::Fn::ChangeDisplaySettingsExA) continue;
        if (c.name != display) wrong += "a store of " + c.name + ", not " + display + "; ";
        if (c.devMode.dmDisplayOrientation != orientation) {
            wrong += "a store of orientation " + std::to_string(c.devMode.dmDisplayOrientation) +
                     ", not " + std::to_string(orientation) + "; ";
        }
    }
    if (wrong.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong << "calls:" << probe::Describe(*calls);
}

probe::Layout TwoDisplays() {
    probe::Layout layout;
    layout.displays = {probe::MakeDisplay(1, 0, 0, 1920, 1080),
                       probe::MakeDisplay(2, 1920, 0, 1920, 1080)};
    layout.cursor = {2500, 500};
    return layout;
}

}  // namespace plovidar_test
