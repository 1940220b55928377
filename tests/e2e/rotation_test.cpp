// What a hot-key press asks of Windows, seen on simulated displays: the probe
// stands in for the pointer and the display-settings calls inside the real
// PLOVIDAR.exe and records every call.
#include <string>
#include <vector>

#include "fixture.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::DisplayName;
using probe::Fn;
using probe::MakeDisplay;

class RotationTest : public E2eTest {
protected:
    // One press (PressHotKey); answers every call it made.
    std::vector<Call> Press(WPARAM id) {
        PressHotKey(id);
        return CallsOfPress(*m_probe);
    }
};

// The calls of one press through the display-settings path:
//   GetCursorPos; reads of DISPLAY1, DISPLAY2, ... up to and including the
//   first that fails (at most nine); a read of the chosen display; its store
//   request; the apply.
// Checks that shape and answers the store request's record.
void ExpectPressShape(const std::vector<Call>& calls, int scanned, int chosen, DEVMODEA* stored,
                      bool pointerRead = true) {
    SCOPED_TRACE("calls:" + probe::Describe(calls));
    const size_t want = (pointerRead ? 1 : 0) + scanned + 3;
    ASSERT_EQ(calls.size(), want);
    size_t i = 0;
    if (pointerRead) {
        EXPECT_EQ(calls[i++].fn, Fn::GetCursorPos);
    }
    for (int n = 1; n <= scanned; ++n, ++i) {
        EXPECT_EQ(calls[i].fn, Fn::EnumDisplaySettingsA) << "scan read " << n;
        EXPECT_EQ(calls[i].name, DisplayName(n)) << "scan read " << n;
        EXPECT_EQ(calls[i].modeNum, ENUM_CURRENT_SETTINGS);
        EXPECT_EQ(calls[i].devMode.dmSize, sizeof(DEVMODEA));
    }

    const Call& read = calls[i++];
    EXPECT_EQ(read.fn, Fn::EnumDisplaySettingsA);
    EXPECT_EQ(read.name, DisplayName(chosen)) << "the read names the wrong display";
    EXPECT_EQ(read.modeNum, ENUM_CURRENT_SETTINGS);
    EXPECT_EQ(read.devMode.dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(read.devMode.dmDriverExtra, 0);

    const Call& store = calls[i++];
    EXPECT_EQ(store.fn, Fn::ChangeDisplaySettingsExA);
    EXPECT_EQ(store.name, DisplayName(chosen)) << "the store request names the wrong display";
    EXPECT_FALSE(store.devModeNull);
    EXPECT_EQ(store.hwnd, nullptr);
    EXPECT_EQ(store.flags, kStoreFlags);
    EXPECT_TRUE(store.lParamNull);
    EXPECT_EQ(store.devMode.dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(store.devMode.dmDriverExtra, 0);
    EXPECT_EQ(store.devMode.dmFields, kStoreFields);

    // Everything but the three requested fields and the mask goes on as read.
    DEVMODEA expected = read.devMode, got = store.devMode;
    for (DEVMODEA* dm : {&expected, &got}) {
        dm->dmFields = 0;
        dm->dmDisplayOrientation = 0;
        dm->dmPelsWidth = 0;
        dm->dmPelsHeight = 0;
    }
    EXPECT_EQ(probe::DevModeDiff(got, expected), "")
        << "the store request changed fields it does not ask for";

    const Call& apply = calls[i++];
    EXPECT_EQ(apply.fn, Fn::ChangeDisplaySettingsA);
    EXPECT_TRUE(apply.devModeNull);
    EXPECT_EQ(apply.flags, 0u);
    *stored = store.devMode;
}

// ---------------------------------------------------------------------------
// Which display turns

struct LocatorCase {
    const char* name;
    std::vector<probe::Display> displays;
    POINT pointer;
    int chosen;   // the display the press must name; 0 for none
    int scanned;  // reads made while locating, the failing one that ends the scan included
};

std::vector<probe::Display> Row(int count, LONG size) {
    std::vector<probe::Display> row;
    for (int n = 1; n <= count; ++n) row.push_back(MakeDisplay(n, (n - 1) * size, 0, size, size));
    return row;
}

const std::vector<probe::Display> kOne = {MakeDisplay(1, 0, 0)};
const std::vector<probe::Display> kRight = {MakeDisplay(1, 0, 0), MakeDisplay(2, 800, 0)};
const std::vector<probe::Display> kLeft = {MakeDisplay(1, 0, 0), MakeDisplay(2, -800, 0)};
const std::vector<probe::Display> kAbove = {MakeDisplay(1, 0, 0), MakeDisplay(2, 0, -600)};
// The second cannot be read: the scan stops there, the third is never seen.
const std::vector<probe::Display> kGap = {MakeDisplay(1, 0, 0),
                                          MakeDisplay(2, 800, 0, 800, 600, DMDO_DEFAULT, false),
                                          MakeDisplay(3, 1600, 0)};
const std::vector<probe::Display> kNoFirst = {MakeDisplay(1, 0, 0, 800, 600, DMDO_DEFAULT, false),
                                              MakeDisplay(2, 800, 0)};

const LocatorCase kLocatorCases[] = {
    {"OneDisplayMiddle", kOne, {400, 300}, 1, 2},
    {"OneDisplayTopLeft", kOne, {0, 0}, 1, 2},
    {"OneDisplayFirstColumnAndRowPastIt", kOne, {800, 600}, 1, 2},
    {"OneDisplayBeyondRight", kOne, {801, 300}, 0, 2},
    {"OneDisplayBeyondBottom", kOne, {400, 601}, 0, 2},
    {"OneDisplayLeftOfIt", kOne, {-1, 300}, 0, 2},
    {"RightNeighbourLastColumnOfFirst", kRight, {799, 300}, 1, 3},
    {"RightNeighbourSharedColumnGoesHigher", kRight, {800, 300}, 2, 3},
    {"RightNeighbourPastSharedColumn", kRight, {801, 300}, 2, 3},
    {"LeftNeighbourSharedColumnGoesHigher", kLeft, {0, 300}, 2, 3},
    {"LeftNeighbourFirstOwnColumn", kLeft, {1, 300}, 1, 3},
    {"LeftNeighbourNegativeX", kLeft, {-1, 300}, 2, 3},
    {"LeftNeighbourFarEdge", kLeft, {-800, 300}, 2, 3},
    {"AboveNegativeY", kAbove, {400, -300}, 2, 3},
    {"AboveSharedRowGoesHigher", kAbove, {400, 0}, 2, 3},
    {"AboveFirstOwnRowOfPrimary", kAbove, {400, 1}, 1, 3},
    {"UnreadableSecondHidesThird", kGap, {2000, 300}, 0, 2},
    {"UnreadableSecondFirstStillFound", kGap, {400, 300}, 1, 2},
    {"NoReadableFirstDisplay", kNoFirst, {1200, 300}, 0, 1},
    {"TenDisplaysNinth", Row(10, 100), {850, 50}, 9, 9},
    {"TenDisplaysTenthIsNeverExamined", Row(10, 100), {950, 50}, 0, 9},
    {"TenDisplaysSharedColumnOfNinthAndTenth", Row(10, 100), {900, 50}, 9, 9},
};

class Locator : public RotationTest, public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(Locator, PressNamesTheDisplayUnderThePointer) {
    const LocatorCase& c = GetParam();
    probe::Layout layout;
    layout.displays = c.displays;
    layout.cursor = c.pointer;
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    DEVMODEA stored = {};
    ExpectPressShape(Press(kInverted), c.scanned, c.chosen, &stored);
}

INSTANTIATE_TEST_SUITE_P(Layouts, Locator, ::testing::ValuesIn(kLocatorCases), CaseName());

// When the pointer position cannot be read, no display is chosen from an
// unset point: nothing is scanned and the press names no display.
TEST_F(RotationTest, UnreadablePointerChoosesNoDisplay) {
    probe::Layout layout;
    layout.displays = kRight;
    layout.cursor = {1200, 300};
    layout.cursorFails = true;
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    const std::vector<Call> calls = Press(kInverted);
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls[0].fn, Fn::GetCursorPos);
    std::vector<Call> rest(calls.begin() + 1, calls.end());
    DEVMODEA stored = {};
    ExpectPressShape(rest, 0, 0, &stored, false);
}

// ---------------------------------------------------------------------------
// Which orientation, and the size that goes with it

struct TurnCase {
    const char* name;
    DWORD orientation;  // as the display reports it
    DWORD width, height;
    WPARAM id;
    DWORD wantOrientation, wantWidth, wantHeight;
};

const TurnCase kTurnCases[] = {
    {"UprightDown", DMDO_DEFAULT, 800, 600, kInverted, DMDO_180, 800, 600},
    {"UprightUp", DMDO_DEFAULT, 800, 600, kNormal, DMDO_DEFAULT, 800, 600},
    {"QuarterUp", DMDO_90, 600, 800, kNormal, DMDO_DEFAULT, 800, 600},
    {"QuarterDown", DMDO_90, 600, 800, kInverted, DMDO_180, 800, 600},
    {"ThreeQuartersUp", DMDO_270, 600, 800, kNormal, DMDO_DEFAULT, 800, 600},
    {"ThreeQuartersDown", DMDO_270, 600, 800, kInverted, DMDO_180, 800, 600},
    {"InvertedUp", DMDO_180, 800, 600, kNormal, DMDO_DEFAULT, 800, 600},
    {"InvertedDown", DMDO_180, 800, 600, kInverted, DMDO_180, 800, 600},
    // Any other identifier asks for nothing: the mode goes back as read.
    {"OtherIdQuarter", DMDO_90, 600, 800, 99, DMDO_90, 600, 800},
    {"OtherIdZero", DMDO_180, 800, 600, 0, DMDO_180, 800, 600},
    {"OtherIdBetween", DMDO_DEFAULT, 800, 600, 15, DMDO_DEFAULT, 800, 600},
    // The identifier is compared whole, not by its low word.
    {"OtherIdLowWordTwenty", DMDO_DEFAULT, 800, 600, 0x10014, DMDO_DEFAULT, 800, 600},
    {"OtherIdLowWordTen", DMDO_270, 600, 800, 0x1000A, DMDO_270, 600, 800},
};

class Turn : public RotationTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(Turn, StoreRequestCarriesTheOrientationAndSize) {
    const TurnCase& c = GetParam();
    probe::Layout layout;
    // On the second display, so that position and name are not the defaults.
    layout.displays = {MakeDisplay(1, 0, 0),
                       MakeDisplay(2, 1000, 0, c.width, c.height, c.orientation)};
    layout.cursor = {1100, 100};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    DEVMODEA stored = {};
    ExpectPressShape(Press(c.id), 3, 2, &stored);
    EXPECT_EQ(stored.dmDisplayOrientation, c.wantOrientation);
    EXPECT_EQ(stored.dmPelsWidth, c.wantWidth);
    EXPECT_EQ(stored.dmPelsHeight, c.wantHeight);
    EXPECT_EQ(stored.dmPosition.x, 1000);
}

INSTANTIATE_TEST_SUITE_P(Orientations, Turn, ::testing::ValuesIn(kTurnCases), CaseName());

// Nothing toggles: the same key again asks for the same orientation, and
// each press makes both requests again.
TEST_F(RotationTest, SameKeyTwiceAsksForTheSameOrientationTwice) {
    probe::Layout layout;
    layout.displays = {MakeDisplay(1, 0, 0)};
    layout.cursor = {10, 10};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    for (int press = 1; press <= 2; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        DEVMODEA stored = {};
        ExpectPressShape(Press(kInverted), 2, 1, &stored);
        EXPECT_EQ(stored.dmDisplayOrientation, static_cast<DWORD>(DMDO_180));
        EXPECT_EQ(stored.dmPelsWidth, 800u);
        EXPECT_EQ(stored.dmPelsHeight, 600u);
    }
    probe::Layout after;
    ASSERT_TRUE(m_probe->ReadLayout(&after)) << m_probe->error();
    EXPECT_EQ(after.displays[0].orientation, static_cast<DWORD>(DMDO_180));
}

TEST_F(RotationTest, DownThenUpTurnsTheDisplayAndBack) {
    probe::Layout layout;
    layout.displays = kRight;
    layout.cursor = {1200, 300};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    DEVMODEA stored = {};
    ExpectPressShape(Press(kInverted), 3, 2, &stored);
    probe::Layout turned;
    ASSERT_TRUE(m_probe->ReadLayout(&turned)) << m_probe->error();
    EXPECT_EQ(turned.displays[1].orientation, static_cast<DWORD>(DMDO_180));
    EXPECT_EQ(turned.displays[0].orientation, static_cast<DWORD>(DMDO_DEFAULT))
        << "a display without the pointer was turned";

    ExpectPressShape(Press(kNormal), 3, 2, &stored);
    probe::Layout back;
    ASSERT_TRUE(m_probe->ReadLayout(&back)) << m_probe->error();
    EXPECT_EQ(back.displays[1].orientation, static_cast<DWORD>(DMDO_DEFAULT));
}

// A refused store request is not retried, and the apply request still runs.
TEST_F(RotationTest, RefusedChangeIsStillFollowedByTheApply) {
    probe::Layout layout;
    layout.displays = {MakeDisplay(1, 0, 0)};
    layout.cursor = {10, 10};
    layout.changeExResult = DISP_CHANGE_BADMODE;
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    const std::vector<Call> calls = Press(kInverted);
    DEVMODEA stored = {};
    ExpectPressShape(calls, 2, 1, &stored);
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].result, DISP_CHANGE_BADMODE);
    ExpectStillResident(*m_process);
}

// Every other message reaches the default handling, and its answer comes
// back unchanged; none of them touches the displays.
TEST_F(RotationTest, OtherMessagesReachTheDefaultHandling) {
    probe::Layout layout;
    layout.displays = {MakeDisplay(1, 0, 0)};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    char text[64] = {};
    DWORD_PTR length = 0;
    ASSERT_TRUE(SendMessageTimeoutA(m_hFrame, WM_GETTEXT, sizeof text,
                                    reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 5000,
                                    &length));
    EXPECT_EQ(length, 8u);
    EXPECT_STREQ(text, "PLOVIDAR");
    DWORD_PTR textLength = 0;
    ASSERT_TRUE(
        SendMessageTimeoutA(m_hFrame, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &textLength));
    EXPECT_EQ(textLength, 8u);

    PumpMessagesFor(100);
    std::vector<Call> calls;
    EXPECT_TRUE(TakeNewCalls(*m_probe, &calls));
    EXPECT_TRUE(calls.empty()) << "other messages touched the displays:" << probe::Describe(calls);
}

}  // namespace
}  // namespace plovidar_test
