// Smoke test on Wine's own display settings, nothing simulated: Wine's x11
// driver on a private Xvfb with two 800x600 screens joined by Xinerama (see
// tests/wine/run-on-xvfb.sh), the real PLOVIDAR.exe and the real hot keys.
// The probe only listens: PLOVIDAR's display calls reach Wine, and the test
// sees each of them with Wine's answer.
//
// What that desktop really is. Xvfb has no way to place a screen: Xinerama
// shows both of its screens at (0,0), covering the same 800x600 area, and
// Wine shows that area as one display, "\\.\DISPLAY1"; "\\.\DISPLAY2" cannot
// be read. Wine's X11 display cannot rotate: it refuses 180 degrees and takes
// 0 degrees, the orientation it already has. Its work area is what the root
// window's _NET_WORKAREA says, a part of the display.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "fixture.h"
#include "wine_limits.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::Fn;

const std::string kDisplay1 = probe::DisplayName(1);
const std::string kDisplay2 = probe::DisplayName(2);
const LONG kScreenWidth = 800;
const LONG kScreenHeight = 600;

struct Mode {
    bool readable = false;
    LONG x = 0, y = 0;
    DWORD width = 0, height = 0, orientation = 0, bitsPerPel = 0;
};

Mode Read(const std::string& name, DWORD which = ENUM_CURRENT_SETTINGS) {
    DEVMODEA dm = {};
    dm.dmSize = sizeof dm;
    Mode mode;
    mode.readable = EnumDisplaySettingsA(name.c_str(), which, &dm) != FALSE;
    if (mode.readable) {
        mode.x = dm.dmPosition.x;
        mode.y = dm.dmPosition.y;
        mode.width = dm.dmPelsWidth;
        mode.height = dm.dmPelsHeight;
        mode.orientation = dm.dmDisplayOrientation;
        mode.bitsPerPel = dm.dmBitsPerPel;
    }
    return mode;
}

std::string Describe(const Mode& mode) {
    if (!mode.readable) return "unreadable";
    std::ostringstream out;
    out << "(" << mode.x << "," << mode.y << ") " << mode.width << "x" << mode.height
        << " orientation " << mode.orientation << " " << mode.bitsPerPel << " bpp";
    return out.str();
}

class WineDisplayTest : public E2eTest {
protected:
    void SetUp() override {
        if (const char* why = std::getenv("PLOVIDAR_XVFB_MISSING")) {
            GTEST_SKIP() << "no X server for Wine's x11 driver to show: " << why;
        }
        E2eTest::SetUp();
    }
};

// ---------------------------------------------------------------------------

TEST_F(WineDisplayTest, WineShowsTheTwoStackedScreensAsOneDisplay) {
    const Mode first = Read(kDisplay1);
    ASSERT_TRUE(first.readable) << kDisplay1 << ": EnumDisplaySettingsA failed";
    EXPECT_EQ(first.x, 0) << kDisplay1 << " " << Describe(first);
    EXPECT_EQ(first.y, 0) << kDisplay1 << " " << Describe(first);
    EXPECT_EQ(first.width, static_cast<DWORD>(kScreenWidth)) << kDisplay1 << " " << Describe(first);
    EXPECT_EQ(first.height, static_cast<DWORD>(kScreenHeight))
        << kDisplay1 << " " << Describe(first);
    EXPECT_EQ(first.orientation, static_cast<DWORD>(DMDO_DEFAULT))
        << kDisplay1 << " " << Describe(first);

    const Mode second = Read(kDisplay2);
    EXPECT_FALSE(second.readable)
        << kDisplay2 << " got " << Describe(second)
        << ", wanted unreadable: both Xinerama screens of Xvfb lie at (0,0), one display to Wine";

    EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1) << "monitors";
    EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), kScreenWidth) << "virtual screen width";
    EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), kScreenHeight) << "virtual screen height";
}

// The About box on a desktop whose work area leaves out panels, as most
// desktops' do (run-on-xvfb.sh gives the root window one on the left and
// one at the bottom, and Wine's x11 driver reads it): the box stands in the
// middle of the work area, not of the whole display. Under the null driver
// the two are the same.
TEST_F(WineDisplayTest, AboutBoxStandsInTheMiddleOfTheWorkArea) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ASSERT_TRUE(GetMonitorInfoA(MonitorFromWindow(m_hFrame, MONITOR_DEFAULTTONEAREST), &mi));
    const RECT& work = mi.rcWork;
    const RECT& display = mi.rcMonitor;
    SCOPED_TRACE("work area " + RectText(work) + " of display " + RectText(display));
    ASSERT_NE(work.left + work.right, display.left + display.right)
        << "centred on either, a box stands at the same x";
    ASSERT_NE(work.top + work.bottom, display.top + display.bottom)
        << "centred on either, a box stands at the same y";

    HWND hBox = m_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << m_copy->why();
    EXPECT_TRUE(CentredOnTheWorkArea(hBox, m_hFrame));
}

// ---------------------------------------------------------------------------

struct PressCase {
    const char* name;
    POINT pointer;
    WORD vk;
    DWORD orientation;  // asked for in the store request
    LONG wineAnswer;    // Wine's answer to it (Windows': DISP_CHANGE_SUCCESSFUL)
};

// Every point of the shared area lies on both screens; a point near either
// corner stands for "the pointer on screen 0" and "on screen 1". Windows
// stores 180 degrees where the display driver can turn the picture; Wine's
// x11 driver cannot rotate and refuses it with DISP_CHANGE_BADMODE.
const PressCase kPresses[] = {
    {"Ctrl+Alt+Down, pointer at (40,30)", {40, 30}, VK_DOWN, DMDO_180, DISP_CHANGE_BADMODE},
    {"Ctrl+Alt+Up, pointer at (40,30)", {40, 30}, VK_UP, DMDO_DEFAULT, DISP_CHANGE_SUCCESSFUL},
    {"Ctrl+Alt+Down, pointer at (760,570)", {760, 570}, VK_DOWN, DMDO_180, DISP_CHANGE_BADMODE},
    {"Ctrl+Alt+Up, pointer at (760,570)", {760, 570}, VK_UP, DMDO_DEFAULT, DISP_CHANGE_SUCCESSFUL},
};

void ExpectRead(const Call& call, const std::string& name, bool readable, const char* step) {
    EXPECT_EQ(call.fn, Fn::EnumDisplaySettingsA) << step;
    EXPECT_EQ(call.name, name) << step;
    EXPECT_EQ(call.modeNum, ENUM_CURRENT_SETTINGS) << step;
    EXPECT_EQ(call.result != FALSE, readable) << step << ": result " << call.result;
    if (readable) {
        EXPECT_EQ(call.devMode.dmPosition.x, 0) << step;
        EXPECT_EQ(call.devMode.dmPosition.y, 0) << step;
        EXPECT_EQ(call.devMode.dmPelsWidth, static_cast<DWORD>(kScreenWidth)) << step;
        EXPECT_EQ(call.devMode.dmPelsHeight, static_cast<DWORD>(kScreenHeight)) << step;
    }
}

void ExpectListing(const Call& call, DWORD index, bool listed, const char* step) {
    EXPECT_EQ(call.fn, Fn::EnumDisplayDevicesA) << step;
    EXPECT_TRUE(call.nameNull) << step << ": a device named";
    EXPECT_EQ(call.modeNum, index) << step << ": index";
    EXPECT_EQ(call.result != FALSE, listed) << step << ": result " << call.result;
}

// One press on this desktop: the pointer read with the thread per-monitor
// aware for that call alone (Wine has the switch, and answers with the
// context the thread had); Wine's display list, DISPLAY1 and nothing after
// it, with DISPLAY1 read; DISPLAY1 read again; its store request with
// Windows' answer or Wine's refusal; the apply request.
void CheckPress(const PressCase& c, const std::vector<Call>& calls) {
    ASSERT_EQ(calls.size(), 9u) << "calls of the press";

    EXPECT_EQ(calls[0].fn, Fn::SetThreadDpiAwarenessContext);
    EXPECT_EQ(calls[0].context, -3) << "DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE";
    EXPECT_NE(calls[0].result, 0) << "Wine refused the awareness switch";
    EXPECT_EQ(calls[1].fn, Fn::GetCursorPos);
    EXPECT_EQ(calls[1].result, TRUE) << "GetCursorPos result";
    EXPECT_EQ(calls[1].point.x, c.pointer.x) << "pointer x as PLOVIDAR read it";
    EXPECT_EQ(calls[1].point.y, c.pointer.y) << "pointer y as PLOVIDAR read it";
    EXPECT_EQ(calls[2].fn, Fn::SetThreadDpiAwarenessContext);
    EXPECT_EQ(calls[2].context, calls[0].result) << "not switched back to the context before";

    ExpectListing(calls[3], 0, true, "DISPLAY1 listed");
    ExpectRead(calls[4], kDisplay1, true, "scan read of DISPLAY1");
    ExpectListing(calls[5], 1, false, "the end of the list");
    ExpectRead(calls[6], kDisplay1, true, "read of the chosen display");

    const Call& store = calls[7];
    EXPECT_EQ(store.fn, Fn::ChangeDisplaySettingsExA);
    EXPECT_EQ(store.name, kDisplay1) << "the store request names the wrong display";
    EXPECT_FALSE(store.devModeNull);
    EXPECT_EQ(store.devMode.dmFields, kStoreFields) << "store dmFields";
    EXPECT_EQ(store.devMode.dmDisplayOrientation, c.orientation) << "store orientation";
    EXPECT_EQ(store.devMode.dmPelsWidth, static_cast<DWORD>(kScreenWidth)) << "store width";
    EXPECT_EQ(store.devMode.dmPelsHeight, static_cast<DWORD>(kScreenHeight)) << "store height";
    EXPECT_EQ(store.hwnd, nullptr) << "store hwnd";
    EXPECT_EQ(store.flags, kStoreFlags) << "store flags";
    EXPECT_TRUE(store.lParamNull) << "store lParam";
    EXPECT_TRUE(WindowsOrWineLimit(store.result, static_cast<LONG>(DISP_CHANGE_SUCCESSFUL),
                                   c.wineAnswer, "Wine's x11 driver cannot rotate"))
        << "the answer to the store request";

    const Call& apply = calls[8];
    EXPECT_EQ(apply.fn, Fn::ChangeDisplaySettingsA);
    EXPECT_TRUE(apply.devModeNull) << "apply record";
    EXPECT_EQ(apply.flags, 0u) << "apply flags";
    EXPECT_EQ(apply.result, DISP_CHANGE_SUCCESSFUL) << "Wine's answer to the apply request";
}

// Test parts recorded so far: failures only, as nothing here records a success.
int FailuresSoFar() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
}

// The calls a press made are shown once, not with each of its failures.
void ExpectPress(const PressCase& c, const std::vector<Call>& calls) {
    const int before = FailuresSoFar();
    CheckPress(c, calls);
    if (FailuresSoFar() != before) {
        ADD_FAILURE() << "the press made these calls:" << probe::Describe(calls);
    }
}

void ExpectSameMode(const char* what, const Mode& got, const Mode& want) {
    EXPECT_EQ(got.readable, want.readable)
        << what << " got " << Describe(got) << ", want " << Describe(want);
    EXPECT_EQ(got.x, want.x) << what << " x";
    EXPECT_EQ(got.y, want.y) << what << " y";
    EXPECT_EQ(got.width, want.width) << what << " width";
    EXPECT_EQ(got.height, want.height) << what << " height";
    EXPECT_EQ(got.orientation, want.orientation) << what << " orientation";
    EXPECT_EQ(got.bitsPerPel, want.bitsPerPel) << what << " bits per pixel";
}

TEST_F(WineDisplayTest, BothKeysOnBothScreensLeaveTheDisplayAsItWasAndPlovidarResident) {
    const Mode before = Read(kDisplay1);
    ASSERT_TRUE(before.readable) << kDisplay1 << ": EnumDisplaySettingsA failed";

    ASSERT_NO_FATAL_FAILURE(StartProbed());
    // The error names the imports that could not be redirected.
    probe::Hooks hooks;
    ASSERT_TRUE(m_probe->Observe(&hooks)) << m_probe->error();

    for (const PressCase& c : kPresses) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(SetCursorPos(c.pointer.x, c.pointer.y))
            << "SetCursorPos failed, error " << GetLastError();
        POINT at = {};
        ASSERT_TRUE(GetCursorPos(&at)) << "GetCursorPos failed, error " << GetLastError();
        ASSERT_EQ(at.x, c.pointer.x) << "the pointer did not go there";
        ASSERT_EQ(at.y, c.pointer.y) << "the pointer did not go there";

        std::vector<Call> stale;
        ASSERT_TRUE(HandledUpToNow(*m_probe, &stale));
        EXPECT_TRUE(stale.empty()) << "calls before the press:" << probe::Describe(stale);

        ASSERT_TRUE(PressCtrlAlt(c.vk)) << "SendInput failed, error " << GetLastError();
        ExpectPress(c, CallsOfPress(*m_probe));
    }

    ExpectStillResident(*m_copy);
    ExpectSameMode("DISPLAY1 now", Read(kDisplay1), before);
    const Mode stored = Read(kDisplay1, ENUM_REGISTRY_SETTINGS);
    EXPECT_TRUE(stored.readable) << "DISPLAY1 has no stored mode";
    EXPECT_EQ(stored.orientation, static_cast<DWORD>(DMDO_DEFAULT)) << "stored orientation";
    EXPECT_EQ(stored.width, static_cast<DWORD>(kScreenWidth)) << "stored width";
    EXPECT_EQ(stored.height, static_cast<DWORD>(kScreenHeight)) << "stored height";
    EXPECT_FALSE(Read(kDisplay2).readable) << "DISPLAY2 appeared";
}

}  // namespace
}  // namespace plovidar_test
