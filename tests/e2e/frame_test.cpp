// The hidden main frame and its view, as another program sees them.
#include <string>

#include "afxres.h"
#include "fixture.h"

namespace plovidar_test {
namespace {

// Windows adds WS_CLIPSIBLINGS to it as to the frame (kStyleAddedByWindows).
const LONG kViewStyle = WS_CHILD | WS_VISIBLE;

// Adds nothing to the fixture but a suite name, so each test below begins with the inherited
// SetUp, which clears away stray copies first.
class Frame : public E2eTest {};

TEST_F(Frame, NothingShows) {
    // A fatal failure inside a helper returns only from that helper; the wrapper stops the test
    // too, before m_copy and m_probe are used.
    ASSERT_NO_FATAL_FAILURE(StartProbed());
    const Copy* p = m_copy;
    // Whatever start-up left in the queue has been handled.
    std::vector<probe::Call> calls;
    EXPECT_TRUE(HandledUpToNow(*m_probe, &calls));
    const std::vector<HWND> windows = TopLevelWindowsOf(p->pid());
    // With an empty list the loop below would check nothing and still pass.
    ASSERT_FALSE(windows.empty());
    EXPECT_TRUE(NothingShowsBut(*p));
    for (HWND hWnd : windows) {
        EXPECT_EQ(GetWindowLongA(hWnd, GWL_EXSTYLE) & WS_EX_APPWINDOW, 0)
            << "\"" << TextOf(hWnd) << "\" asks for a taskbar button";
    }
    EXPECT_NE(GetForegroundWindow(), m_hFrame) << "the frame became the active window";
}

TEST_F(Frame, TitleStyleAndPlace) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);

    EXPECT_EQ(TextOf(m_hFrame), kFrameTitle);
    // The eight letters of "PLOVIDAR", counted without the terminating null.
    EXPECT_EQ(GetWindowTextLengthA(m_hFrame), 8);
    EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), m_hFrame) << "a search by title misses it";
    // The bits Windows sets by itself are masked off, leaving the style to be compared exactly, so
    // an unexpected extra bit fails as well as a missing one.
    EXPECT_EQ(GetWindowLongA(m_hFrame, GWL_STYLE) & ~kStyleAddedByWindows, kFrameStyle);
    EXPECT_EQ(GetWindowLongA(m_hFrame, GWL_EXSTYLE) & ~kExStyleAddedByWindows, 0);
    EXPECT_EQ(GetParent(m_hFrame), nullptr);
    // GetParent reports an owner only for WS_POPUP windows, so ownership is asked for separately.
    EXPECT_EQ(GetWindow(m_hFrame, GW_OWNER), nullptr);
    EXPECT_NE(GetMenu(m_hFrame), nullptr) << "menu 128 is not attached";
}

TEST_F(Frame, ViewIsTheOnlyChildAndFillsTheClientArea) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);

    HWND hView = GetWindow(m_hFrame, GW_CHILD);
    ASSERT_NE(hView, nullptr) << "the frame has no child";
    // GW_CHILD gave the first child in Z order, so having no next sibling proves it is the only
    // one.
    EXPECT_EQ(GetWindow(hView, GW_HWNDNEXT), nullptr) << "the frame has a second child";
    EXPECT_EQ(GetDlgCtrlID(hView), AFX_IDW_PANE_FIRST);
    EXPECT_EQ(GetWindowLongA(hView, GWL_STYLE) & ~kStyleAddedByWindows, kViewStyle);
    EXPECT_EQ(GetWindowLongA(hView, GWL_EXSTYLE), WS_EX_CLIENTEDGE);
    EXPECT_EQ(TextOf(hView), "");

    RECT client = {}, view = {};
    GetClientRect(m_hFrame, &client);
    GetWindowRect(hView, &view);
    // The RECT is passed as two points, turning screen coordinates into the frame's client
    // coordinates. If the client area starts at (100, 150) on screen, a view edge at 100 becomes
    // 0, which is comparable with client.left.
    MapWindowPoints(nullptr, m_hFrame, reinterpret_cast<POINT*>(&view), 2);
    // Two empty rectangles would also agree edge by edge, so a real size is required first.
    EXPECT_GT(client.right, 0);
    EXPECT_GT(client.bottom, 0);
    EXPECT_EQ(view.left, client.left);
    EXPECT_EQ(view.top, client.top);
    EXPECT_EQ(view.right, client.right);
    EXPECT_EQ(view.bottom, client.bottom);
}

// Class data can only be read from inside the program.
TEST_F(Frame, WindowClasses) {
    ASSERT_NO_FATAL_FAILURE(StartProbed());
    HWND hView = GetWindow(m_hFrame, GW_CHILD);
    ASSERT_NE(hView, nullptr);

    probe::ClassInfo frame, view;
    ASSERT_TRUE(m_probe->ClassOf(m_hFrame, &frame)) << m_probe->error();
    ASSERT_TRUE(m_probe->ClassOf(hView, &view)) << m_probe->error();

    // Registered by our framework, which names its classes "Afx:...".
    EXPECT_EQ(frame.className.rfind("Afx:", 0), 0u) << frame.className;
    EXPECT_EQ(frame.style, 0u);
    EXPECT_EQ(frame.cursor, nullptr);
    EXPECT_EQ(frame.background, nullptr);
    EXPECT_EQ(frame.icon, nullptr) << "the frame's class carries an icon";
    EXPECT_EQ(frame.iconSmall, nullptr);

    EXPECT_EQ(view.className.rfind("Afx:", 0), 0u) << view.className;
    EXPECT_NE(view.className, frame.className);
    EXPECT_EQ(view.style, static_cast<DWORD>(CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW));
    // Checked first, because two null cursors would satisfy the next comparison.
    EXPECT_NE(view.arrowCursor, nullptr);
    EXPECT_EQ(view.cursor, view.arrowCursor) << "the view's cursor is not the arrow";
    // A class may give a system colour index plus one in place of a brush: COLOR_WINDOW is 5, so
    // the value here is 6.
    EXPECT_EQ(view.background, reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    EXPECT_EQ(view.icon, nullptr);
}

TEST_F(Frame, FocusGivenToTheFrameMovesToTheView) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    HWND hView = GetWindow(m_hFrame, GW_CHILD);
    ASSERT_NE(hView, nullptr);

    ASSERT_TRUE(p->SendToFrame(WM_SETFOCUS));
    GUITHREADINFO info = {};
    // GetGUIThreadInfo fails unless the structure's size is filled in beforehand.
    info.cbSize = sizeof info;
    // The focus belongs to the copy's thread, and GetFocus would report only on the calling
    // thread.
    ASSERT_TRUE(GetGUIThreadInfo(GetWindowThreadProcessId(m_hFrame, nullptr), &info));
    EXPECT_EQ(info.hwndFocus, hView);
    EXPECT_FALSE(IsWindowVisible(m_hFrame)) << "taking the focus showed the frame";
}

TEST_F(Frame, ClosingFreesBothCombinationsAndRemovesTheFrame) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    // Taken while the frame still exists; after the close there is no parent left to look it up
    // from.
    HWND hView = GetWindow(m_hFrame, GW_CHILD);
    // Posting returns without waiting for the close to be handled, so the window checks come only
    // after ExpectEnded.
    ASSERT_TRUE(PostMessageA(m_hFrame, WM_SYSCOMMAND, SC_CLOSE, 0));
    ExpectEnded(*p);
    EXPECT_FALSE(IsWindow(m_hFrame));
    EXPECT_FALSE(IsWindow(hView));
}

}  // namespace
}  // namespace plovidar_test
