// The About box: the About command (ID_APP_ABOUT) reaching the hidden frame
// opens it modal to the frame; OK, Enter, Esc and the close box end it.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "afxres.h"
#include "fixture.h"
#include "step.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::Fn;

std::vector<HWND> ChildrenOf(HWND hWnd) {
    std::vector<HWND> children;
    for (HWND c = GetWindow(hWnd, GW_CHILD); c != nullptr; c = GetWindow(c, GW_HWNDNEXT)) {
        children.push_back(c);
    }
    return children;
}

std::string ClassOf(HWND hWnd) {
    char name[64] = {};
    GetClassNameA(hWnd, name, sizeof name);
    return name;
}

// A key pressed and released through the input queue, as a user would.
bool PressKey(WORD vk) {
    INPUT in[2] = {};
    in[0].type = in[1].type = INPUT_KEYBOARD;
    in[0].ki.wVk = in[1].ki.wVk = vk;
    in[1].ki.dwFlags = KEYEVENTF_KEYUP;
    return SendInput(2, in, sizeof(INPUT)) == 2;
}

class About : public E2eTest {
protected:
    // A box is open: the frame owns it, is disabled and is still hidden.
    void ExpectModalTo(HWND hBox) const {
        EXPECT_EQ(GetWindow(hBox, GW_OWNER), m_hFrame) << "the frame does not own the box";
        EXPECT_EQ(GetParent(hBox), m_hFrame);
        EXPECT_FALSE(IsWindowEnabled(m_hFrame)) << "the frame stays enabled";
        EXPECT_FALSE(IsWindowVisible(m_hFrame)) << "the box showed the frame";
    }

    // The box has gone and the frame is back as it was.
    void ExpectEndedAndFrameBack(HWND hBox, const Copy& p) const {
        Step("waiting for the box to go and the frame to come back");
        EXPECT_TRUE(p.WaitUntilGone(hBox)) << "the box is still there";
        // Sent messages are handled once the program waits in a loop again.
        EXPECT_TRUE(p.SendToFrame(WM_NULL));
        EXPECT_EQ(AboutBoxesOf(p.pid()).size(), 0u) << "About windows are left";
        EXPECT_TRUE(IsWindowEnabled(m_hFrame)) << "the frame was not enabled again";
        ExpectStillResident(p);
    }
};

TEST_F(About, OpensCentredModalToTheHiddenFrame) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(IsWindowEnabled(m_hFrame));
    HWND hBox = m_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << m_copy->why();

    ExpectModalTo(hBox);
    const LONG style = GetWindowLongA(hBox, GWL_STYLE);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CHILD),
              WS_POPUP | WS_CAPTION | WS_SYSMENU);
    EXPECT_EQ(ClassOf(hBox), "#32770") << "not the system's dialog class";

    // Under Wine's null driver the work area is the whole display; the
    // display smoke test shows the box on a desktop where they differ.
    EXPECT_TRUE(CentredOnTheWorkArea(hBox, m_hFrame));

    // The four controls in order; "OK" is the default button and has the focus.
    const std::vector<HWND> controls = ChildrenOf(hBox);
    ASSERT_EQ(controls.size(), 4u);
    EXPECT_EQ(ClassOf(controls[0]), "Static");
    EXPECT_EQ(GetWindowLongA(controls[0], GWL_STYLE) & 0x1F, SS_ICON);
    EXPECT_NE(SendMessageA(controls[0], STM_GETICON, 0, 0), 0) << "the icon did not load";
    EXPECT_EQ(ClassOf(controls[1]), "Static");
    EXPECT_EQ(TextOf(controls[1]), "PLOVIDAR Version 1.0");
    EXPECT_EQ(ClassOf(controls[2]), "Static");
    EXPECT_NE(TextOf(controls[2]).find("Copyright"), std::string::npos) << TextOf(controls[2]);
    EXPECT_EQ(ClassOf(controls[3]), "Button");
    EXPECT_EQ(TextOf(controls[3]), "OK");
    EXPECT_EQ(GetDlgCtrlID(controls[3]), IDOK);
    EXPECT_EQ(GetWindowLongA(controls[3], GWL_STYLE) & 0x0F, BS_DEFPUSHBUTTON);
    EXPECT_EQ(SendMessageA(hBox, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    GUITHREADINFO info = {};
    info.cbSize = sizeof info;
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(hBox, nullptr), &info));
    EXPECT_EQ(info.hwndActive, hBox);
    EXPECT_EQ(info.hwndFocus, controls[3]);

    ASSERT_TRUE(PostMessageA(hBox, WM_SYSCOMMAND, SC_CLOSE, 0));
    ExpectEndedAndFrameBack(hBox, *p);
}

// Each way a user ends the box, twice in a row: the second box comes and
// goes like the first.
struct EndCase {
    const char* name;
    std::function<bool(HWND hBox)> end;
};

const EndCase kEndCases[] = {
    {"OkButton",
     [](HWND hBox) { return PostMessageA(GetDlgItem(hBox, IDOK), BM_CLICK, 0, 0) != FALSE; }},
    {"EnterKey", [](HWND) { return PressKey(VK_RETURN); }},
    {"EscKey", [](HWND) { return PressKey(VK_ESCAPE); }},
    {"CloseBox", [](HWND hBox) { return PostMessageA(hBox, WM_SYSCOMMAND, SC_CLOSE, 0) != FALSE; }},
};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

class AboutEnd : public About, public ::testing::WithParamInterface<EndCase> {};

TEST_P(AboutEnd, EndsTheBoxAndGivesTheFrameBack) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        HWND hBox = m_copy->OpenAboutBox();
        ASSERT_NE(hBox, nullptr) << m_copy->why();
        ExpectModalTo(hBox);
        Step(std::string("ending the box: ") + GetParam().name);
        ASSERT_TRUE(GetParam().end(hBox));
        ExpectEndedAndFrameBack(hBox, *p);
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutEnd, ::testing::ValuesIn(kEndCases), CaseName());

// A further About command while the box is open opens no second box: the
// one box stays where it stands, not made always on top, and ending it
// gives the frame back.
TEST_F(About, FurtherCommandKeepsTheOneBox) {
    ASSERT_NO_FATAL_FAILURE(StartProbed());
    HWND hBox = m_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << m_copy->why();
    RECT before = {};
    ASSERT_TRUE(GetWindowRect(hBox, &before));
    const LONG exStyle = GetWindowLongA(hBox, GWL_EXSTYLE);
    ASSERT_TRUE(PostMessageA(m_hFrame, WM_COMMAND, ID_APP_ABOUT, 0));
    std::vector<Call> calls;
    ASSERT_TRUE(HandledUpToNow(*m_probe, &calls));
    EXPECT_EQ(AboutBoxesOf(m_copy->pid()), std::vector<HWND>{hBox}) << "About boxes";
    ExpectModalTo(hBox);
    RECT after = {};
    EXPECT_TRUE(GetWindowRect(hBox, &after));
    EXPECT_EQ(RectText(after), RectText(before)) << "where the box stands";
    const LONG exStyleAfter = GetWindowLongA(hBox, GWL_EXSTYLE);
    EXPECT_EQ(exStyleAfter & WS_EX_TOPMOST, 0) << "the box was made always on top";
    EXPECT_EQ(exStyleAfter, exStyle) << "the box's extended style";

    ASSERT_TRUE(PostMessageA(hBox, WM_SYSCOMMAND, SC_CLOSE, 0));
    ExpectEndedAndFrameBack(hBox, *m_copy);
}

// The hidden frame's hot keys go on while the box is open.
struct KeyCase {
    const char* name;
    WORD vk;
    DWORD orientation;
};

const KeyCase kKeyCases[] = {
    {"CtrlAltDown", VK_DOWN, DMDO_180},
    {"CtrlAltUp", VK_UP, DMDO_DEFAULT},
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class AboutHotKey : public About, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(AboutHotKey, TurnsTheDisplayWhileTheBoxIsOpen) {
    probe::Layout layout;
    layout.cursor = {10, 10};
    layout.displays = {probe::MakeDisplay(
        1, 0, 0, 800, 600, GetParam().orientation == DMDO_180 ? DMDO_DEFAULT : DMDO_180)};
    ASSERT_NO_FATAL_FAILURE(StartSimulated(layout));

    HWND hBox = m_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << m_copy->why();
    ASSERT_TRUE(PressCtrlAlt(GetParam().vk));

    // Everything handled up to now, past the apply request: the one press is
    // handled once, and no more.
    std::vector<Call> calls;
    EXPECT_TRUE(
        OneStoreAndOneApply(*m_probe, layout.displays[0].name, GetParam().orientation, &calls));
    EXPECT_EQ(probe::CountOf(calls, Fn::GetCursorPos), 1u)
        << "pointer reads; calls:" << probe::Describe(calls);

    EXPECT_TRUE(IsWindowVisible(hBox)) << "the press ended the box";
    ExpectModalTo(hBox);
    ASSERT_TRUE(PostMessageA(hBox, WM_SYSCOMMAND, SC_CLOSE, 0));
    ExpectEndedAndFrameBack(hBox, *m_copy);
}

INSTANTIATE_TEST_SUITE_P(Keys, AboutHotKey, ::testing::ValuesIn(kKeyCases), CaseName());

// What ends the program while the box is open, as it does when no box is
// open: the Exit command, which reaches the disabled frame too, so that the
// frame goes, and the box with it, while the box's own loop is running; and
// a quit message that another program posts to the program's thread.
struct ProgramEndCase {
    const char* name;
    std::function<bool(HWND hFrame)> end;
};

const ProgramEndCase kProgramEndCases[] = {
    {"ExitCommand",
     [](HWND hFrame) { return PostMessageA(hFrame, WM_COMMAND, ID_APP_EXIT, 0) != FALSE; }},
    {"QuitMessage",
     [](HWND hFrame) {
         return PostThreadMessageA(GetWindowThreadProcessId(hFrame, nullptr), WM_QUIT, 0, 0) !=
                FALSE;
     }},
};

void PrintTo(const ProgramEndCase& c, std::ostream* os) { *os << c.name; }

class AboutProgramEnd : public About, public ::testing::WithParamInterface<ProgramEndCase> {};

TEST_P(AboutProgramEnd, EndsTheProgramWhileTheBoxIsOpen) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    HWND hBox = m_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << m_copy->why();
    Step(std::string("ending the program: ") + GetParam().name);
    ASSERT_TRUE(GetParam().end(m_hFrame));
    ExpectEnded(*p);
    EXPECT_FALSE(IsWindow(hBox));
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutProgramEnd, ::testing::ValuesIn(kProgramEndCases), CaseName());

// A build of the same program without the box's dialog template.
TEST_F(About, WithoutItsTemplateTheCommandShowsNothing) {
    const char* exe = std::getenv("PLOVIDAR_WITHOUT_ABOUT_EXE");
    ASSERT_NE(exe, nullptr) << "PLOVIDAR_WITHOUT_ABOUT_EXE is not set";
    const Copy* p = StartResidentCommandLine("\"" + std::string(exe) + "\"");
    ASSERT_NE(p, nullptr);

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // Sent, not posted: the answer comes once the command has been
        // handled, and never while a box would be open.
        EXPECT_TRUE(p->SendToFrame(WM_COMMAND, ID_APP_ABOUT))
            << "the command did not come back: a box is open";
        EXPECT_EQ(AboutBoxesOf(p->pid()).size(), 0u) << "About windows exist";
        EXPECT_TRUE(NothingShowsBut(*p));
        EXPECT_TRUE(IsWindowEnabled(m_hFrame));
        ExpectStillResident(*p);
    }
}

}  // namespace
}  // namespace plovidar_test
