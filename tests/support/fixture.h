// The common fixture of the end-to-end tests: every test starts from a
// desktop with no PLOVIDAR running and both key combinations free.
// Beside it, the probe's calls as GoogleTest checks take them.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "copy.h"
#include "plovidar_process.h"
#include "probe_client.h"

namespace plovidar_test {

class E2eTest : public ::testing::Test {
protected:
    void SetUp() override;

    // The steps of a Copy (copy.h), checked: a test that needs the copy or
    // its probe fails, never passes, when it cannot be had. Every copy a
    // test starts is kept here until the test ends (EndCopies); the newest
    // is m_copy, its frame m_hFrame.

    // Starts a copy with these arguments, or with exactly this command line,
    // and waits until its hidden frame answers. Null when it cannot be had.
    Copy* StartResident(const std::string& args = "");
    Copy* StartResidentCommandLine(const std::string& cmd);

    // Runs a start that must end by itself; answers its exit code.
    DWORD RunToExit(const std::string& args);

    // StartResident with the probe loaded into the copy, m_probe.
    void StartProbed();
    // The same, with the probe standing in for the display API on `layout`.
    void StartSimulated(const probe::Layout& layout);

    // The probe, then every copy: a copy still running is terminated.
    void EndCopies();

    // One press of a hot key: the two combinations through the input queue
    // as a user presses them, any other identifier as a WM_HOTKEY posted to
    // the frame.
    void PressHotKey(WPARAM id);

private:
    Copy* Resident(std::unique_ptr<Copy> copy, bool started);

    // Declared before the probe, so that the probe goes first.
    std::vector<std::unique_ptr<Copy>> m_copies;

protected:
    HWND m_hFrame = nullptr;
    Copy* m_copy = nullptr;
    std::unique_ptr<probe::Probe> m_probe;
};

// The copy runs on as it was: same hidden frame, still hidden, both
// combinations held.
void ExpectStillResident(const Copy& p);

// The copy has ended with exit code 0 and given both combinations and the
// mutex back.
void ExpectEnded(Copy& p);

// No top-level window of the copy shows but `allowed`: a failure names each
// that does.
::testing::AssertionResult NothingShowsBut(const Copy& p, HWND allowed = nullptr);

// Whether a program holds Ctrl+Alt+vk, as checks: each fails, saying why,
// when RegisterHotKey fails for another reason than the combination being
// held, which says nothing either way. So the one is no negation of the
// other: check EXPECT_TRUE(HotKeyIsHeld(vk)), never
// EXPECT_FALSE(HotKeyIsFree(vk)).
::testing::AssertionResult HotKeyIsFree(UINT vk);
::testing::AssertionResult HotKeyIsHeld(UINT vk);

// The one take of the tests. Takes calls onto the end of *calls until it
// holds `applies` apply requests (ChangeDisplaySettingsA) and the copy's
// thread has nothing left to handle (nothing posted, no timer due, nothing
// to paint): the take goes through the same queue, so everything posted to
// the copy before, a press's hot-key message included, has been handled.
// Bounded by the limit of the copy the probe was loaded into, which only
// keeps a hang from stalling the run. Fails when the probe does not answer,
// its log lost calls or the copy does not settle; a failure shows the calls
// taken.
::testing::AssertionResult TakeUntilApplies(probe::Probe& probe, size_t applies,
                                            std::vector<probe::Call>* calls);

// Everything the copy has handled up to now: TakeUntilApplies with none
// wanted.
::testing::AssertionResult HandledUpToNow(probe::Probe& probe, std::vector<probe::Call>* calls);

// The calls of one press: up to its apply request, and any that follow it
// until the copy has nothing left to handle (there must be none).
std::vector<probe::Call> CallsOfPress(probe::Probe& probe);

// Takes the calls of one press (CallsOfPress) into *calls: one store
// request, of `display` at `orientation`, and one apply request. A failure
// shows the calls.
::testing::AssertionResult OneStoreAndOneApply(probe::Probe& probe, const std::string& display,
                                               DWORD orientation, std::vector<probe::Call>* calls);

// Two 1920x1080 displays side by side, the pointer on the second.
probe::Layout TwoDisplays();

// "(left,top)-(right,bottom)".
std::string RectText(const RECT& r);

// The box stands in the middle of the work area of its owner's display, to
// the pixel: the owner, the frame, is hidden, so there is no window to
// centre it on. A failure names the box, the work area and the display.
::testing::AssertionResult CentredOnTheWorkArea(HWND hBox, HWND hOwner);

// Names each case of a table by its `name` field, as the last part of the
// test name: ".../OneDisplayMiddle".
struct CaseName {
    template <typename Case>
    std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
        return info.param.name;
    }
};

}  // namespace plovidar_test
