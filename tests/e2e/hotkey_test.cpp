// The two global hot keys: held by the frame while it exists, and a press or
// a stray WM_HOTKEY does the program no harm.
#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

class HotKeys : public E2eTest {};

TEST_F(HotKeys, BothCombinationsAreHeldWhileTheCopyRuns) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HotKeyIsHeld(VK_UP)) << "Ctrl+Alt+Up is not held";
    EXPECT_TRUE(HotKeyIsHeld(VK_DOWN)) << "Ctrl+Alt+Down is not held";
    // Other combinations are left alone.
    EXPECT_TRUE(HotKeyIsFree(VK_LEFT));
    EXPECT_TRUE(HotKeyIsFree(VK_RIGHT));
}

// A combination already held by another program stays with it; the other
// one still goes to PLOVIDAR.
struct HeldCase {
    const char* name;
    WORD heldByOther;
    WORD leftForPlovidar;
};

class HeldElsewhere : public E2eTest, public ::testing::WithParamInterface<HeldCase> {};

TEST_P(HeldElsewhere, TheOtherCombinationStillRegisters) {
    const HeldCase& c = GetParam();
    const int kOurId = 0x5150;
    ASSERT_TRUE(RegisterHotKey(nullptr, kOurId, MOD_CONTROL | MOD_ALT, c.heldByOther));

    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(HotKeyIsHeld(c.leftForPlovidar)) << "PLOVIDAR did not take the free one";

    // The held combination still reaches its owner, and PLOVIDAR stays up.
    ASSERT_TRUE(PressCtrlAlt(c.heldByOther));
    std::vector<MSG> taken;
    const bool got = WaitUntilPumping(
        p->limitMs() / 4,
        [&] {
            return std::any_of(taken.begin(), taken.end(), [](const MSG& m) {
                return m.message == WM_HOTKEY && m.wParam == static_cast<WPARAM>(kOurId);
            });
        },
        &taken);
    EXPECT_TRUE(got) << "the other program's combination did not reach it";
    UnregisterHotKey(nullptr, kOurId);
    EXPECT_TRUE(p->IsRunning());
}

INSTANTIATE_TEST_SUITE_P(Combinations, HeldElsewhere,
                         ::testing::Values(HeldCase{"UpHeld", VK_UP, VK_DOWN},
                                           HeldCase{"DownHeld", VK_DOWN, VK_UP}),
                         CaseName());

TEST_F(HotKeys, StrayHotKeyMessagesDoNoHarm) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    const WPARAM ids[] = {
        kNormal, kInverted, 0, 11, 99, 0xBFFF, static_cast<WPARAM>(-1), static_cast<WPARAM>(-2)};
    for (WPARAM id : ids) {
        SCOPED_TRACE("WM_HOTKEY " + std::to_string(static_cast<long long>(id)));
        EXPECT_TRUE(p->SendToFrame(WM_HOTKEY, id, MAKELPARAM(3, VK_DOWN)));
        EXPECT_TRUE(p->IsRunning());
    }
    ExpectStillResident(*p);
}

// Each press is waited for until it has been handled to its end: its store
// request asks for the key's orientation, and a take made after its apply
// request holds nothing more.
TEST_F(HotKeys, RealPressesKeepTheProgramResident) {
    probe::Layout layout;
    layout.displays = {probe::MakeDisplay(1, 0, 0)};
    layout.cursor = {400, 300};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));
    for (WORD vk : {VK_DOWN, VK_UP, VK_DOWN, VK_DOWN, VK_UP}) {
        SCOPED_TRACE(vk == VK_DOWN ? "Ctrl+Alt+Down" : "Ctrl+Alt+Up");
        ASSERT_TRUE(PressCtrlAlt(vk));
        std::vector<probe::Call> calls;
        EXPECT_TRUE(OneStoreAndOneApply(*m_probe, layout.displays[0].name,
                                        vk == VK_DOWN ? DMDO_180 : DMDO_DEFAULT, &calls));
        EXPECT_TRUE(m_copy->IsRunning());
    }
    ExpectStillResident(*m_copy);
}

}  // namespace
}  // namespace plovidar_test
