// What a hot-key press asks of Windows, seen on simulated displays: the probe
// stands in for the pointer and the display-settings calls inside the real
// PLOVIDAR.exe and records every call.
#include <algorithm>
#include <string>
#include <vector>

#include "fixture.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::DisplayName;
using probe::Fn;
using probe::MakeDisplay;
using probe_wire::DpiFunctions;

class RotationTest : public E2eTest {
protected:
    // One press (PressHotKey); answers every call it made.
    std::vector<Call> Press(WPARAM id) {
        PressHotKey(id);
        return CallsOfPress(*m_probe);
    }
};

// The calls of one press through the display-settings path, and what the
// test knows of them.
struct PressShape {
    size_t listed;           // entries of the display-device list
    std::vector<int> reads;  // the displays read while locating, in order
    int chosen;              // the display the press names; 0 for none
    DpiFunctions dpi = probe_wire::kDpiFunctionsPresent;
    bool pointerRead = true;  // false: GetCursorPos fails, and nothing is looked at
};

// A call as a press's shape speaks of it: the function, what it was asked
// and the thread's DPI awareness as it came in. `before` is the context the
// last awareness switch answered, so that the switch back reads as such.
std::string ShapeLine(const Call& c, LONG before) {
    std::string line = probe::FnName(c.fn);
    switch (c.fn) {
        case Fn::SetThreadDpiAwarenessContext:
            line += c.context == -3       ? "(per-monitor aware)"
                    : c.context == before ? "(the context before)"
                                          : "(context " + std::to_string(c.context) + ")";
            break;
        case Fn::EnumDisplayDevicesA:
            line += std::string("(") + (c.nameNull ? "NULL" : c.name) + ", " +
                    std::to_string(c.modeNum) + ", cb " + std::to_string(c.size) + ", flags " +
                    std::to_string(c.flags) + ") -> " + (c.result ? "TRUE" : "FALSE");
            break;
        case Fn::EnumDisplaySettingsA:
            line += "(" + c.name + ", mode " + std::to_string(static_cast<LONG>(c.modeNum)) +
                    ", dmSize " + std::to_string(c.devMode.dmSize) + ")";
            break;
        case Fn::ChangeDisplaySettingsExA:
            line += "(" + c.name + (c.devModeNull ? ", NULL" : ", record") +
                    (c.hwnd == nullptr ? ", NULL" : ", a window") + ", flags " +
                    std::to_string(c.flags) + (c.lParamNull ? ", NULL)" : ", lParam)");
            break;
        case Fn::ChangeDisplaySettingsA:
            line += std::string(c.devModeNull ? "(NULL" : "(record") + ", flags " +
                    std::to_string(c.flags) + ")";
            break;
        default:
            break;
    }
    const char* awareness = c.awareness == probe_wire::kPerMonitorAware ? "per-monitor aware"
                            : c.awareness == probe_wire::kSystemAware   ? "system aware"
                                                                        : "awareness ?";
    return line + " [" + awareness + "]";
}

// Where the two lists of lines differ, both in order, as a diff: "  " for
// a line of both, "- " for one wanted and not made, "+ " for one made and
// not wanted. Empty when they are the same.
std::string LineDiff(const std::vector<std::string>& want, const std::vector<std::string>& got) {
    if (want == got) return "";
    // The longest common subsequence, from the ends.
    std::vector<std::vector<size_t>> common(want.size() + 1, std::vector<size_t>(got.size() + 1));
    for (size_t i = want.size(); i-- > 0;) {
        for (size_t j = got.size(); j-- > 0;) {
            common[i][j] = want[i] == got[j] ? common[i + 1][j + 1] + 1
                                             : std::max(common[i + 1][j], common[i][j + 1]);
        }
    }
    std::string diff;
    size_t i = 0, j = 0;
    while (i < want.size() || j < got.size()) {
        if (i < want.size() && j < got.size() && want[i] == got[j]) {
            diff += "\n    " + want[i++];
            ++j;
        } else if (j < got.size() && (i == want.size() || common[i][j + 1] >= common[i + 1][j])) {
            diff += "\n  + " + got[j++];
        } else {
            diff += "\n  - " + want[i++];
        }
    }
    return diff;
}

// A press is:
//   the pointer read: with SetThreadDpiAwarenessContext where it can be had,
//   the thread is per-monitor aware for GetCursorPos alone;
//   the display-device list, entry by entry up to the first index that
//   answers FALSE, with a read of each listed display that can turn (in
//   any order with the listing: the two are compared each in its own order);
//   a read of the chosen display; its store request; the apply.
// Every call but the pointer read and the switch back runs in the process's
// own awareness, system-aware. Compares the calls with that sequence, as a
// diff, and answers the store request's record. Where the calls are not of
// that shape it stops, the record unanswered: every caller wraps it in
// ASSERT_NO_FATAL_FAILURE, so that the test stops there too.
void ExpectPressShape(const std::vector<Call>& calls, const PressShape& shape, DEVMODEA* stored) {
    const std::string system = " [system aware]", perMonitor = " [per-monitor aware]";
    std::vector<std::string> want;
    if (shape.dpi == probe_wire::kDpiFunctionsPresent) {
        want.push_back("SetThreadDpiAwarenessContext(per-monitor aware)" + system);
        want.push_back("GetCursorPos" + perMonitor);
        want.push_back("SetThreadDpiAwarenessContext(the context before)" + perMonitor);
    } else if (shape.dpi == probe_wire::kDpiFunctionsRefuse) {
        want.push_back("SetThreadDpiAwarenessContext(per-monitor aware)" + system);
        want.push_back("GetCursorPos" + system);
    } else {
        want.push_back("GetCursorPos" + system);
    }
    const size_t scanFrom = want.size();
    if (shape.pointerRead) {
        for (size_t index = 0; index <= shape.listed; ++index) {
            want.push_back("EnumDisplayDevicesA(NULL, " + std::to_string(index) + ", cb " +
                           std::to_string(sizeof(DISPLAY_DEVICEA)) + ", flags 0) -> " +
                           (index < shape.listed ? "TRUE" : "FALSE") + system);
        }
        for (int n : shape.reads) {
            want.push_back("EnumDisplaySettingsA(" + DisplayName(n) + ", mode " +
                           std::to_string(static_cast<LONG>(ENUM_CURRENT_SETTINGS)) + ", dmSize " +
                           std::to_string(sizeof(DEVMODEA)) + ")" + system);
        }
    }
    const size_t scanEnd = want.size();
    const std::string chosen = DisplayName(shape.chosen);
    want.push_back("EnumDisplaySettingsA(" + chosen + ", mode " +
                   std::to_string(static_cast<LONG>(ENUM_CURRENT_SETTINGS)) + ", dmSize " +
                   std::to_string(sizeof(DEVMODEA)) + ")" + system);
    want.push_back("ChangeDisplaySettingsExA(" + chosen + ", record, NULL, flags " +
                   std::to_string(kStoreFlags) + ", NULL)" + system);
    want.push_back("ChangeDisplaySettingsA(NULL, flags 0)" + system);

    std::vector<std::string> got;
    LONG before = 0;
    for (const Call& c : calls) {
        got.push_back(ShapeLine(c, before));
        if (c.fn == Fn::SetThreadDpiAwarenessContext) before = c.result;
    }
    // The scan's list and reads, each in its own order.
    if (got.size() == want.size()) {
        std::stable_partition(
            got.begin() + scanFrom, got.begin() + scanEnd,
            [](const std::string& line) { return line.rfind("EnumDisplayDevicesA", 0) == 0; });
    }
    const std::string diff = LineDiff(want, got);
    if (!diff.empty()) FAIL() << "the press's calls (- wanted, + made):" << diff;

    const Call& read = calls[calls.size() - 3];
    const Call& store = calls[calls.size() - 2];
    EXPECT_EQ(read.devMode.dmDriverExtra, 0) << "the read's record";
    EXPECT_EQ(store.devMode.dmSize, sizeof(DEVMODEA));
    EXPECT_EQ(store.devMode.dmDriverExtra, 0);
    EXPECT_EQ(store.devMode.dmFields, kStoreFields);

    // Everything but the three requested fields and the mask goes on as read.
    DEVMODEA expected = read.devMode, made = store.devMode;
    for (DEVMODEA* dm : {&expected, &made}) {
        dm->dmFields = 0;
        dm->dmDisplayOrientation = 0;
        dm->dmPelsWidth = 0;
        dm->dmPelsHeight = 0;
    }
    EXPECT_EQ(probe::DevModeDiff(made, expected), "")
        << "the store request changed fields it does not ask for";
    *stored = store.devMode;
}

// ---------------------------------------------------------------------------
// Which display turns

struct LocatorCase {
    const char* name;
    std::vector<probe::Display> displays;  // the display-device list, in order
    POINT pointer;                         // in physical pixels
    int chosen;                            // the display the press must name; 0 for none
    std::vector<int> reads;                // the displays read while locating, in order
    DWORD systemDpi = 0;                   // 0: one DPI for every display
    DpiFunctions dpi = probe_wire::kDpiFunctionsPresent;
    bool pointerFails = false;  // GetCursorPos fails
};

std::vector<probe::Display> Row(int count, LONG size) {
    std::vector<probe::Display> row;
    for (int n = 1; n <= count; ++n) row.push_back(MakeDisplay(n, (n - 1) * size, 0, size, size));
    return row;
}

std::vector<int> Upto(int count) {
    std::vector<int> numbers;
    for (int n = 1; n <= count; ++n) numbers.push_back(n);
    return numbers;
}

probe::Display Detached(probe::Display display) {
    display.attached = false;
    return display;
}

probe::Display Mirroring(probe::Display display) {
    display.mirroring = true;
    return display;
}

probe::Display Named(const char* name, probe::Display display) {
    display.name = name;
    return display;
}

probe::Display AtDpi(DWORD dpi, probe::Display display) {
    display.dpi = dpi;
    return display;
}

const std::vector<probe::Display> kOne = {MakeDisplay(1, 0, 0)};
const std::vector<probe::Display> kRight = {MakeDisplay(1, 0, 0), MakeDisplay(2, 800, 0)};
const std::vector<probe::Display> kLeft = {MakeDisplay(1, 0, 0), MakeDisplay(2, -800, 0)};
const std::vector<probe::Display> kAbove = {MakeDisplay(1, 0, 0), MakeDisplay(2, 0, -600)};
// The second cannot be read: the scan goes on past it.
const std::vector<probe::Display> kGap = {MakeDisplay(1, 0, 0),
                                          MakeDisplay(2, 800, 0, 800, 600, DMDO_DEFAULT, false),
                                          MakeDisplay(3, 1600, 0)};
const std::vector<probe::Display> kNoFirst = {MakeDisplay(1, 0, 0, 800, 600, DMDO_DEFAULT, false),
                                              MakeDisplay(2, 800, 0)};
// Numbers that follow the history of attached devices.
const std::vector<probe::Display> kOneAndEight = {MakeDisplay(1, 0, 0), MakeDisplay(8, 800, 0)};
const std::vector<probe::Display> kTwelve = {MakeDisplay(1, 0, 0), MakeDisplay(12, 800, 0)};
// Listed with the higher number first.
const std::vector<probe::Display> kOutOfOrder = {MakeDisplay(2, 800, 0), MakeDisplay(1, 0, 0)};
// The first entry is no part of the desktop; had it been read, it would
// claim the pointer as the only display at the origin.
const std::vector<probe::Display> kFirstDetached = {Detached(MakeDisplay(1, 0, 0)),
                                                    MakeDisplay(2, 0, 0, 1920, 1080),
                                                    MakeDisplay(3, 1920, 0, 1920, 1080)};
// A mirroring driver's entry covers the whole desktop under a higher number.
const std::vector<probe::Display> kMirror = {MakeDisplay(1, 0, 0), MakeDisplay(2, 800, 0),
                                             Mirroring(MakeDisplay(5, 0, 0, 1600, 600))};
// Listed and attached, but under names no display number can make.
const std::vector<probe::Display> kOddNames = {MakeDisplay(1, 0, 0),
                                               Named("\\\\.\\DISPLAYV1", MakeDisplay(0, 800, 0)),
                                               Named("\\\\.\\DISPLAY02", MakeDisplay(0, 800, 0)),
                                               Named("\\\\.\\DISPLAY", MakeDisplay(0, 800, 0)),
                                               Named("\\\\.\\DISPLAY3x", MakeDisplay(0, 800, 0))};
// A laptop at 150 % with an external display at 100 % to its right: a
// system-aware thread sees the external display's points scaled by 1.5
// about its top left corner, which puts most of them past its range.
const std::vector<probe::Display> kMixedDpi = {AtDpi(144, MakeDisplay(1, 0, 0, 2560, 1440)),
                                               MakeDisplay(2, 2560, 0, 1920, 1080)};

const LocatorCase kLocatorCases[] = {
    // Rows from a desktop of one DPI whose displays are numbered 1 to n:
    // the same display as ever; only the reads of unlisted names are gone.
    {"OneDisplayMiddle", kOne, {400, 300}, 1, {1}},
    {"OneDisplayTopLeft", kOne, {0, 0}, 1, {1}},
    {"OneDisplayFirstColumnAndRowPastIt", kOne, {800, 600}, 1, {1}},
    {"OneDisplayBeyondRight", kOne, {801, 300}, 0, {1}},
    {"OneDisplayBeyondBottom", kOne, {400, 601}, 0, {1}},
    {"OneDisplayLeftOfIt", kOne, {-1, 300}, 0, {1}},
    {"RightNeighbourLastColumnOfFirst", kRight, {799, 300}, 1, {1, 2}},
    {"RightNeighbourSharedColumnGoesHigher", kRight, {800, 300}, 2, {1, 2}},
    {"RightNeighbourPastSharedColumn", kRight, {801, 300}, 2, {1, 2}},
    {"LeftNeighbourSharedColumnGoesHigher", kLeft, {0, 300}, 2, {1, 2}},
    {"LeftNeighbourFirstOwnColumn", kLeft, {1, 300}, 1, {1, 2}},
    {"LeftNeighbourNegativeX", kLeft, {-1, 300}, 2, {1, 2}},
    {"LeftNeighbourFarEdge", kLeft, {-800, 300}, 2, {1, 2}},
    {"AboveNegativeY", kAbove, {400, -300}, 2, {1, 2}},
    {"AboveSharedRowGoesHigher", kAbove, {400, 0}, 2, {1, 2}},
    {"AboveFirstOwnRowOfPrimary", kAbove, {400, 1}, 1, {1, 2}},
    {"UnreadableSecondFirstStillFound", kGap, {400, 300}, 1, {1, 2, 3}},
    {"TenDisplaysNinth", Row(10, 100), {850, 50}, 9, Upto(10)},
    // An unreadable display no longer ends the scan, and numbers past 9 are
    // looked at: these rows answered 0, 0, 0 and 9 when the scan stopped at
    // the first name it could not read and never formed a number above 9.
    {"UnreadableSecondThirdStillFound", kGap, {2000, 300}, 3, {1, 2, 3}},
    {"UnreadableFirstSecondStillFound", kNoFirst, {1200, 300}, 2, {1, 2}},
    {"TenDisplaysTenth", Row(10, 100), {950, 50}, 10, Upto(10)},
    {"TenDisplaysSharedColumnOfNinthAndTenthGoesHigher", Row(10, 100), {900, 50}, 10, Upto(10)},
    // Every display Windows lists, whatever its number.
    {"OnlyOneAndEightPointerOnEight", kOneAndEight, {1200, 300}, 8, {1, 8}},
    {"OnlyOneAndEightPointerOnOne", kOneAndEight, {400, 300}, 1, {1, 8}},
    {"TwoDigitNumber", kTwelve, {1000, 300}, 12, {1, 12}},
    {"ListedOutOfOrderSharedColumnGoesHigher", kOutOfOrder, {800, 300}, 2, {2, 1}},
    {"FirstListedButDetached", kFirstDetached, {400, 300}, 2, {2, 3}},
    {"MirrorOverTheDesktopNeverChosen", kMirror, {400, 300}, 1, {1, 2}},
    {"NamesWithoutADisplayNumberNeverRead", kOddNames, {1000, 300}, 0, {1}},
    // Mixed DPI: the pointer is read in physical pixels, the space the
    // display settings are in. A system-aware read would miss both displays
    // on the external one.
    {"MixedDpiExternalRightPart", kMixedDpi, {4360, 500}, 2, {1, 2}, 144},
    {"MixedDpiExternalLeftPart", kMixedDpi, {2600, 900}, 2, {1, 2}, 144},
    {"MixedDpiPrimary", kMixedDpi, {1000, 700}, 1, {1, 2}, 144},
    // Where the thread cannot be switched (before Windows 10 version 1607, or
    // refused), the pointer is read as it comes: scaled, past both displays.
    {"MixedDpiWithoutTheAwarenessSwitch",
     kMixedDpi,
     {4360, 500},
     0,
     {1, 2},
     144,
     probe_wire::kDpiFunctionsHidden},
    {"MixedDpiAwarenessSwitchRefused",
     kMixedDpi,
     {4360, 500},
     0,
     {1, 2},
     144,
     probe_wire::kDpiFunctionsRefuse},
    // When the pointer position cannot be read, no display is chosen from an
    // unset point: nothing is scanned and the press names no display.
    {"UnreadablePointerChoosesNoDisplay",
     kRight,
     {1200, 300},
     0,
     {},
     0,
     probe_wire::kDpiFunctionsPresent,
     true},
};

class Locator : public RotationTest, public ::testing::WithParamInterface<LocatorCase> {};

TEST_P(Locator, PressNamesTheDisplayUnderThePointer) {
    const LocatorCase& c = GetParam();
    probe::Layout layout;
    layout.displays = c.displays;
    layout.cursor = c.pointer;
    layout.systemDpi = c.systemDpi;
    layout.dpiFunctions = c.dpi;
    layout.cursorFails = c.pointerFails;
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    DEVMODEA stored = {};
    ASSERT_NO_FATAL_FAILURE(ExpectPressShape(
        Press(kInverted), {c.displays.size(), c.reads, c.chosen, c.dpi, !c.pointerFails}, &stored));
}

INSTANTIATE_TEST_SUITE_P(Layouts, Locator, ::testing::ValuesIn(kLocatorCases), CaseName());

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
    ASSERT_NO_FATAL_FAILURE(ExpectPressShape(Press(c.id), {2, {1, 2}, 2}, &stored));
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
        ASSERT_NO_FATAL_FAILURE(ExpectPressShape(Press(kInverted), {1, {1}, 1}, &stored));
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
    ASSERT_NO_FATAL_FAILURE(ExpectPressShape(Press(kInverted), {2, {1, 2}, 2}, &stored));
    probe::Layout turned;
    ASSERT_TRUE(m_probe->ReadLayout(&turned)) << m_probe->error();
    EXPECT_EQ(turned.displays[1].orientation, static_cast<DWORD>(DMDO_180));
    EXPECT_EQ(turned.displays[0].orientation, static_cast<DWORD>(DMDO_DEFAULT))
        << "a display without the pointer was turned";

    ASSERT_NO_FATAL_FAILURE(ExpectPressShape(Press(kNormal), {2, {1, 2}, 2}, &stored));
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
    // The refusal is the probe's answer (its self-test shows it gives it):
    // what counts is that the apply still follows.
    ASSERT_NO_FATAL_FAILURE(ExpectPressShape(calls, {1, {1}, 1}, &stored));
    ExpectStillResident(*m_copy);
}

// Every other message reaches the default handling, and its answer comes
// back unchanged; none of them touches the displays.
TEST_F(RotationTest, OtherMessagesReachTheDefaultHandling) {
    probe::Layout layout;
    layout.displays = {MakeDisplay(1, 0, 0)};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    char text[64] = {};
    DWORD_PTR length = 0;
    ASSERT_TRUE(
        m_copy->SendToFrame(WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), &length));
    EXPECT_EQ(length, 8u);
    EXPECT_STREQ(text, "PLOVIDAR");
    DWORD_PTR textLength = 0;
    ASSERT_TRUE(m_copy->SendToFrame(WM_GETTEXTLENGTH, 0, 0, &textLength));
    EXPECT_EQ(textLength, 8u);

    std::vector<Call> calls;
    EXPECT_TRUE(HandledUpToNow(*m_probe, &calls));
    EXPECT_TRUE(calls.empty()) << "other messages touched the displays:" << probe::Describe(calls);
}

}  // namespace
}  // namespace plovidar_test
