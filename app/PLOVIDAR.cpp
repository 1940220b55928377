// Start-up: one copy per logon, and "/U" to close the running one.
#include "app/PLOVIDAR.h"

#include <cstring>

#include "frame/MainFrm.h"
#include "res/resource.h"

namespace {

// Local to the logon: another user may run a copy of their own.
const char kMutexName[] = "Plovidar";

// Where the framework would keep profile settings. We keep none.
const char kRegistryKey[] = "Local AppWizard-Generated Applications";

// Our framework's window classes all carry this prefix.
const char kFrameworkClassPrefix[] = "Afx:";

}  // namespace

CPLOVIDARApp theApp;

BEGIN_MESSAGE_MAP(CPLOVIDARApp, CWinApp)
    ON_COMMAND(ID_APP_ABOUT, &CPLOVIDARApp::OnAppAbout)
END_MESSAGE_MAP()

// No name given: the framework takes it from the title string.
CPLOVIDARApp::CPLOVIDARApp() : CWinApp(nullptr), m_hMutex(nullptr) {}

// The mutex handle is left to the system, which closes it with the process.
CPLOVIDARApp::~CPLOVIDARApp() = default;

BOOL CPLOVIDARApp::InitInstance() {
    m_hMutex = ::CreateMutexA(nullptr, FALSE, kMutexName);
    const DWORD dwError = ::GetLastError();
    // Another copy holds the name: one that runs here, or one whose mutex
    // this start may not open (a copy started elevated, say).
    const bool bOtherCopy =
        dwError == ERROR_ALREADY_EXISTS || (m_hMutex == nullptr && dwError == ERROR_ACCESS_DENIED);
    if (bOtherCopy) m_hMutex = nullptr;  // dropped, not closed: the system closes it at the end
    // The switch asks the running copy to close, whatever the mutex said: a
    // copy that could not make it runs all the same. When none runs, no
    // window is found. Either way this start ends without waiting.
    if (HasUnloadSwitch(this)) {
        HWND hWnd = FindRunningCopy(AfxGetModuleState()->m_lpszCurrentAppName);
        if (hWnd != nullptr) ::PostMessageA(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        return FALSE;
    }
    if (bOtherCopy) return FALSE;

    CWinApp::InitInstance();
    SetRegistryKey(kRegistryKey);

    // A driver library whose own imports cannot be found must fail to load,
    // not stop the program on a system message box until someone closes it.
    ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);

    CMainFrame* pFrame = new CMainFrame;  // null when the heap is out of room
    if (pFrame == nullptr) return FALSE;
    m_pMainWnd = pFrame;
    if (!pFrame->LoadFrame(IDR_MAINFRAME, WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE, nullptr, nullptr)) {
        m_pMainWnd = nullptr;  // the frame has deleted itself
        return FALSE;
    }
    // Never shown: the frame only holds the hot keys.
    ::UpdateWindow(pFrame->m_hWnd);
    return TRUE;
}

BOOL HasUnloadSwitch(const CWinApp* pApp) {
    const char* text = pApp->m_lpCmdLine;
    const size_t n = std::strlen(text);
    for (size_t i = 0; i < n; ++i) {
        // At i = n - 1 the byte after the slash is the terminating zero.
        if (text[i] == '/' && (text[i + 1] == 'U' || text[i + 1] == 'u')) return TRUE;
    }
    return FALSE;
}

HWND FindRunningCopy(LPCSTR lpszTitle) {
    // A title alone is not proof: any program may name a window "PLOVIDAR",
    // and that window must not be told to close.
    for (HWND hWnd = ::FindWindowExA(nullptr, nullptr, nullptr, lpszTitle); hWnd != nullptr;
         hWnd = ::FindWindowExA(nullptr, hWnd, nullptr, lpszTitle)) {
        char className[64] = {};
        ::GetClassNameA(hWnd, className, sizeof className);
        if (std::strncmp(className, kFrameworkClassPrefix, sizeof kFrameworkClassPrefix - 1) == 0) {
            return hWnd;
        }
    }
    return nullptr;
}

// The About box: template IDD_ABOUTBOX as it stands, nothing bound to it.
class CAboutDlg : public CDialog {
public:
    CAboutDlg();
    ~CAboutDlg() override;

protected:
    DECLARE_MESSAGE_MAP()
};

CAboutDlg::CAboutDlg() : CDialog(IDD_ABOUTBOX) {}

CAboutDlg::~CAboutDlg() = default;

BEGIN_MESSAGE_MAP(CAboutDlg, CDialog)
END_MESSAGE_MAP()

namespace {

// The box open over the frame: a window the frame owns that a framework
// dialog holds. Null when none is open.
HWND FindOpenBox(HWND hFrame) {
    for (HWND hWnd = ::GetWindow(hFrame, GW_HWNDFIRST); hWnd != nullptr;
         hWnd = ::GetWindow(hWnd, GW_HWNDNEXT)) {
        if (::GetWindow(hWnd, GW_OWNER) != hFrame) continue;
        const CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
        if (pWnd != nullptr && pWnd->IsKindOf(RUNTIME_CLASS(CDialog))) return hWnd;
    }
    return nullptr;
}

}  // namespace

void CPLOVIDARApp::OnAppAbout() {
    // One box at a time: a further command while it is open brings it to
    // the front. Opening another would run it inside the first one's loop,
    // and a burst of commands would nest boxes until the stack ran out.
    CWnd* pFrame = CFrameWnd::GetRoutingFrame();
    if (pFrame == nullptr) pFrame = m_pMainWnd;
    if (pFrame != nullptr && pFrame->m_hWnd != nullptr) {
        if (HWND hOpen = FindOpenBox(pFrame->m_hWnd)) {
            ::SetWindowPos(hOpen, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
            return;
        }
    }
    CAboutDlg aboutDlg;
    aboutDlg.DoModal();  // how the box ended makes no difference
}
