// The framework when Windows refuses the hook that attaches a new window to
// its object (refused_hook.h): creation fails as a whole. No window is left
// behind, no object is touched after it has deleted itself, and the
// program's start ends as it does when its frame cannot be created.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <ostream>
#include <string>

#include "afxwin.h"
#include "app/PLOVIDAR.h"
#include "copy.h"
#include "plovidar_process.h"
#include "refused_hook.h"
#include "res/resource.h"

namespace plovidar_test {
namespace {

// What happened to the objects under test, in order, e.g.
// "PostNcDestroy destroyed".
std::string g_notes;

void Note(const char* what) {
    if (!g_notes.empty()) g_notes += " ";
    g_notes += what;
}

// A window class of the test's own, so that its windows are easy to find.
constexpr char kClass[] = "PlovidarRefusedHookTest";
constexpr char kTitle[] = "refused hook test";

// This process's windows of the class or with the title: the top-level ones,
// or the children of parent; "" when there are none.
std::string WindowsOf(HWND parent, const char* cls, const char* title) {
    std::string found;
    for (HWND hWnd = ::FindWindowExA(parent, nullptr, nullptr, nullptr); hWnd != nullptr;
         hWnd = ::FindWindowExA(parent, hWnd, nullptr, nullptr)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hWnd, &pid);
        char name[256] = {};
        ::GetClassNameA(hWnd, name, sizeof name);
        const std::string text = TextOf(hWnd);
        if (pid != ::GetCurrentProcessId() || (name != std::string(cls) && text != title)) {
            continue;
        }
        if (!found.empty()) found += ", ";
        found += "\"" + text + "\" of class " + name;
    }
    return found;
}

// A window object that notes what reaches it.
class RecordingWnd : public CWnd {
protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        Note("message");
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override { Note("PostNcDestroy"); }
};

// A frame that notes its end, and whose storage then holds a Remains: any
// later call through the freed object is noted instead of running wild.
class RecordingFrame : public CFrameWnd {
public:
    ~RecordingFrame() override { Note("destroyed"); }

    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;

protected:
    void PostNcDestroy() override {
        Note("PostNcDestroy");
        CFrameWnd::PostNcDestroy();
    }
};

// What is left of a RecordingFrame once deleted: every framework call that
// could still come is noted, and does nothing else.
class Remains : public CFrameWnd {
public:
    void RecalcLayout() override { Note("RecalcLayout after deletion"); }
    BOOL PreTranslateMessage(MSG*) override {
        Note("PreTranslateMessage after deletion");
        return FALSE;
    }
    BOOL DestroyWindow() override {
        Note("DestroyWindow after deletion");
        return FALSE;
    }
    BOOL OnCmdMsg(UINT, int, void*, AFX_CMDHANDLERINFO*) override {
        Note("OnCmdMsg after deletion");
        return FALSE;
    }

protected:
    BOOL PreCreateWindow(CREATESTRUCTA&) override {
        Note("PreCreateWindow after deletion");
        return FALSE;
    }
    LRESULT WindowProc(UINT, WPARAM, LPARAM) override {
        Note("message after deletion");
        return 0;
    }
    void PostNcDestroy() override { Note("PostNcDestroy after deletion"); }
};

static_assert(sizeof(Remains) == sizeof(RecordingFrame), "a Remains fills a frame's storage");

// The one frame's storage. It is never given back, so what the framework
// does with a frame after deleting it lands on the Remains.
alignas(RecordingFrame) unsigned char g_frameStorage[sizeof(RecordingFrame)];
bool g_frameStorageTaken = false;
Remains* g_pRemains = nullptr;

void* RecordingFrame::operator new(size_t size) noexcept {
    if (g_frameStorageTaken || size > sizeof g_frameStorage) return nullptr;
    g_frameStorageTaken = true;
    return g_frameStorage;
}

void RecordingFrame::operator delete(void* p) noexcept { g_pRemains = ::new (p) Remains; }

// A window object that notes its creation handler.
class CreatingWnd : public CWnd {
public:
    int m_nCreates = 0;

protected:
    DECLARE_MESSAGE_MAP()
    afx_msg int OnCreate(LPCREATESTRUCTA lpCreateStruct) {
        ++m_nCreates;
        return CWnd::OnCreate(lpCreateStruct);
    }
    void PostNcDestroy() override { Note("PostNcDestroy"); }
};

BEGIN_MESSAGE_MAP(CreatingWnd, CWnd)
    ON_WM_CREATE()
END_MESSAGE_MAP()

// One window to an object, whatever is asked of it: a second creation is
// refused and leaves the object as it was, and creation messages that come
// again create and rename nothing. The framework's list of windows stays a
// list: a handle it does not hold is looked up to the end. This runs before
// any case that refuses the hook, in this process.
TEST(OneWindow, ToAnObject) {
    AFX_MODULE_STATE* state = AfxGetModuleState();
    state->m_hCurrentInstanceHandle = ::GetModuleHandleA(nullptr);
    state->m_hCurrentResourceHandle = state->m_hCurrentInstanceHandle;
    g_notes.clear();
    CreatingWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, kTitle, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr));
    const HWND hWnd = wnd.m_hWnd;
    EXPECT_EQ(wnd.m_nCreates, 1);

    EXPECT_FALSE(
        wnd.CreateEx(0, nullptr, "second", WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr))
        << "a second window was made for the object";
    const RECT rect = {0, 0, 10, 10};
    CWnd parent;
    parent.m_hWnd = hWnd;
    EXPECT_FALSE(wnd.Create(nullptr, "second", 0, rect, &parent, 1));
    parent.m_hWnd = nullptr;  // not this object's window
    EXPECT_EQ(wnd.m_hWnd, hWnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), &wnd);
    EXPECT_EQ(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(WindowsOf(nullptr, "", "second") + WindowsOf(hWnd, "", "second"), "")
        << "windows made";

    CREATESTRUCTA cs = {};
    cs.lpszName = "second";
    EXPECT_EQ(::SendMessageA(hWnd, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs)), TRUE);
    EXPECT_EQ(::SendMessageA(hWnd, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)), 0);
    EXPECT_EQ(wnd.m_nCreates, 1) << "the creation handler ran again";
    EXPECT_EQ(TextOf(hWnd), kTitle);
    EXPECT_EQ(g_notes, "") << "what reached the object";

    EXPECT_TRUE(wnd.DestroyWindow());
    EXPECT_EQ(g_notes, "PostNcDestroy");
    EXPECT_EQ(CWnd::FromHandlePermanent(hWnd), nullptr);
}

class RefusedHook : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(RefuseWindowsHooks())
            << "this program's import of SetWindowsHookExA could not be redirected";
        // As the program's entry would: resources and classes from this
        // executable, which carries the program's resources.
        AFX_MODULE_STATE* state = AfxGetModuleState();
        state->m_hCurrentInstanceHandle = ::GetModuleHandleA(nullptr);
        state->m_hCurrentResourceHandle = state->m_hCurrentInstanceHandle;
        WNDCLASSA wc = {};
        wc.lpfnWndProc = ::DefWindowProcA;
        wc.hInstance = state->m_hCurrentInstanceHandle;
        wc.lpszClassName = kClass;
        ::RegisterClassA(&wc);  // again in a later case of the same run
        g_notes.clear();
        m_refusedBefore = RefusedHookCalls();
    }

    // The framework asked for its hook once, and was refused.
    void ExpectRefusedOnce() const {
        EXPECT_EQ(RefusedHookCalls() - m_refusedBefore, 1) << "calls of SetWindowsHookExA";
    }

    LONG m_refusedBefore = 0;
};

// CWnd::CreateEx for a top-level window and CWnd::Create for a child.
struct WindowCase {
    const char* name;
    bool child;
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.name; }

class RefusedWindow : public RefusedHook, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(RefusedWindow, IsNotCreated) {
    HWND hParent = nullptr;
    if (GetParam().child) {
        hParent = ::CreateWindowExA(0, kClass, "parent", WS_OVERLAPPED, 0, 0, 200, 200, nullptr,
                                    nullptr, ::GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(hParent, nullptr) << "the parent window, error " << ::GetLastError();
    }
    {
        RecordingWnd wnd;
        BOOL created = FALSE;
        if (GetParam().child) {
            CWnd parent;
            parent.m_hWnd = hParent;
            const RECT rect = {0, 0, 100, 100};
            created = wnd.Create(kClass, kTitle, WS_VISIBLE, rect, &parent, 1);
            parent.m_hWnd = nullptr;  // the test's own window, not the object's
        } else {
            created =
                wnd.CreateEx(0, kClass, kTitle, WS_OVERLAPPED, 0, 0, 100, 100, nullptr, nullptr);
        }
        EXPECT_FALSE(created) << "the creation answered success";
        EXPECT_EQ(WindowsOf(hParent, kClass, kTitle), "") << "windows left behind";
        EXPECT_EQ(g_notes, "PostNcDestroy") << "what reached the object";
        ExpectRefusedOnce();
    }
    if (hParent != nullptr) ::DestroyWindow(hParent);
}

INSTANTIATE_TEST_SUITE_P(Windows, RefusedWindow,
                         ::testing::Values(WindowCase{"TopLevel", false},
                                           WindowCase{"Child", true}),
                         [](const ::testing::TestParamInfo<WindowCase>& row) {
                             return std::string(row.param.name);
                         });

// LoadFrame fails, the frame has deleted itself once, and nothing of it is
// used afterwards.
TEST_F(RefusedHook, FrameIsNotLoaded) {
    CFrameWnd* pFrame = new RecordingFrame;
    ASSERT_NE(pFrame, nullptr) << "the frame's storage is taken";
    EXPECT_FALSE(pFrame->LoadFrame(IDR_MAINFRAME)) << "LoadFrame answered success";
    // pFrame is gone: only its remains may be looked at.
    EXPECT_EQ(g_notes, "PostNcDestroy destroyed") << "what reached the frame";
    ASSERT_NE(g_pRemains, nullptr) << "the frame was never deleted";
    EXPECT_EQ(g_pRemains->m_hAccelTable, nullptr) << "written after deletion";
    EXPECT_EQ(WindowsOf(nullptr, kClass, kFrameTitle), "") << "windows left behind";
    ExpectRefusedOnce();
}

// The About box is not made either; DoModal answers -1 as for a box that
// could not be created.
TEST_F(RefusedHook, DialogBoxIsNotCreated) {
    CDialog box(IDD_ABOUTBOX);
    EXPECT_EQ(box.DoModal(), -1);
    EXPECT_EQ(WindowsOf(nullptr, kClass, kAboutTitle), "") << "windows left behind";
    ExpectRefusedOnce();
}

// The program's own start, its InitInstance in this process: it answers
// FALSE with no main window, as when the frame cannot be created.
TEST_F(RefusedHook, StartEndsWithoutItsFrame) {
    KillStrayCopies();
    ASSERT_TRUE(WaitUntilNoCopyIsLeft()) << "a copy of PLOVIDAR runs: the start would end early";
    static char noArguments[] = "";
    theApp.m_lpCmdLine = noArguments;
    const BOOL started = theApp.InitInstance();
    // The mutex is this process's: let go of it, so that later starts run.
    HANDLE hMutex = theApp.m_hMutex;
    theApp.m_hMutex = nullptr;
    EXPECT_NE(hMutex, nullptr) << "the start ended before it made its mutex";
    if (hMutex != nullptr) ::CloseHandle(hMutex);

    EXPECT_FALSE(started) << "InitInstance answered TRUE";
    EXPECT_EQ(theApp.m_pMainWnd, nullptr);
    EXPECT_EQ(WindowsOf(nullptr, kClass, kFrameTitle), "") << "windows left behind";
    ExpectRefusedOnce();
}

// The same, end to end: a build of the program refused the hook from its
// start ends by itself, with exit code 0, having met the refusal.
TEST(RefusedHookProgram, EndsQuietly) {
    const char* exe = std::getenv("PLOVIDAR_HOOK_REFUSED_EXE");
    ASSERT_NE(exe, nullptr) << "PLOVIDAR_HOOK_REFUSED_EXE is not set";
    KillStrayCopies();
    ASSERT_TRUE(WaitUntilNoCopyIsLeft()) << "a copy of PLOVIDAR runs: the start would end early";
    HANDLE hRefused = ::CreateEventA(nullptr, TRUE, FALSE, kHookRefusedEventName);
    ASSERT_NE(hRefused, nullptr) << "error " << ::GetLastError();

    Copy start;
    ASSERT_TRUE(start.StartCommandLine("\"" + std::string(exe) + "\"")) << start.why();
    const bool ended = start.WaitForExit();
    std::string windows;
    for (HWND hWnd : TopLevelWindowsOf(start.pid())) windows += " \"" + TextOf(hWnd) + "\"";
    EXPECT_TRUE(ended) << "the start did not end by itself (" << start.why()
                       << "); its windows:" << windows;
    if (ended) {
        EXPECT_EQ(start.exitCode(), 0u);
    }
    EXPECT_EQ(::WaitForSingleObject(hRefused, 0), WAIT_OBJECT_0)
        << "the program did not meet the refused hook";
    ::CloseHandle(hRefused);
}

// The name of an application without a title string, from its executable's
// path as GetModuleFileNameA leaves it. Each path ends right at a page that
// may not be read: where Windows XP cut the path short and left out its
// terminating zero, reading one byte past its length stops the program.
struct AppNameCase {
    const char* name;
    const char* path;
    bool terminated;  // the zero follows the path
    size_t nName;     // room for the name, its zero included
    const char* want;
};

const AppNameCase kAppNameCases[] = {
    {"Plain", "C:\\Apps\\PLOVIDAR.exe", true, 256, "PLOVIDAR"},
    {"CutShortWithoutItsZero", "C:\\Apps\\PLOVIDAR.exe", false, 256, "PLOVIDAR"},
    {"CutInTheFolderWithoutItsZero", "C:\\Apps\\Tools", false, 256, "Tools"},
    {"ForwardSlashes", "C:/Apps/PLOVIDAR.exe", false, 256, "PLOVIDAR"},
    {"NoFolder", "PLOVIDAR.exe", false, 256, "PLOVIDAR"},
    {"DotInTheFolderOnly", "C:\\v1.5\\PLOVIDAR", false, 256, "PLOVIDAR"},
    {"LongerThanTheRoom", "C:\\Apps\\LONGNAME.exe", false, 5, "LONG"},
    {"NoPath", "", false, 256, ""},
};

void PrintTo(const AppNameCase& c, std::ostream* os) { *os << c.name; }

class AppName : public ::testing::TestWithParam<AppNameCase> {};

TEST_P(AppName, IsReadFromThePathAloneAndNoFurther) {
    const AppNameCase& c = GetParam();
    SYSTEM_INFO si;
    ::GetSystemInfo(&si);
    const size_t page = si.dwPageSize;
    auto* pages = static_cast<char*>(::VirtualAlloc(nullptr, 2 * page, MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(pages, nullptr);
    DWORD old = 0;
    ASSERT_TRUE(::VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
    const size_t length = std::strlen(c.path);
    const size_t stored = length + (c.terminated ? 1 : 0);
    char* path = pages + page - stored;
    std::memcpy(path, c.path, stored);

    char name[257];
    std::memset(name, 'z', sizeof name);
    AfxAppNameFromPath(path, length, name, c.nName);
    EXPECT_STREQ(name, c.want);
    EXPECT_EQ(name[c.nName], 'z') << "written past the room given";
    ::VirtualFree(pages, 0, MEM_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Paths, AppName, ::testing::ValuesIn(kAppNameCases),
                         [](const ::testing::TestParamInfo<AppNameCase>& row) {
                             return std::string(row.param.name);
                         });

}  // namespace
}  // namespace plovidar_test
