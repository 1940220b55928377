#include "frame/MainFrm.h"

#include "rotation/HotKeys.h"
#include "vendor/DriverDetection.h"

IMPLEMENT_DYNAMIC(CMainFrame, CFrameWnd)

BEGIN_MESSAGE_MAP(CMainFrame, CFrameWnd)
    ON_WM_CREATE()
    ON_WM_SETFOCUS()
END_MESSAGE_MAP()

CMainFrame::CMainFrame() : m_bNvidiaXp(false), m_bAtiXp(false) {}

CMainFrame::~CMainFrame() = default;

BOOL CMainFrame::PreCreateWindow(CREATESTRUCTA& cs) {
    if (!CFrameWnd::PreCreateWindow(cs)) return FALSE;

    // Exactly a caption and the title flag: no WS_VISIBLE, no system menu or
    // sizing frame, no FWS_PREFIXTITLE, no client edge.
    cs.dwExStyle &= ~WS_EX_CLIENTEDGE;
    cs.style = WS_CAPTION | FWS_ADDTOTITLE;
    // A plain class with no icon, cursor or brush. The framework asks twice,
    // once to build its icon class; this keeps the icon off the frame.
    cs.lpszClass = AfxRegisterWndClass(0);
    return TRUE;
}

int CMainFrame::OnCreate(LPCREATESTRUCTA lpCreateStruct) {
    if (CFrameWnd::OnCreate(lpCreateStruct) == -1) return -1;

    const RECT empty = {0, 0, 0, 0};  // the frame's layout sizes it
    if (!m_wndView.Create(nullptr, nullptr, AFX_WS_DEFAULT_VIEW, empty, this, AFX_IDW_PANE_FIRST,
                          nullptr)) {
        return -1;
    }

    RegisterHotKeys();

    m_bNvidiaXp = IsXpWithNvidia();
    m_bAtiXp = IsXpWithAti();
    return 0;
}

void CMainFrame::OnSetFocus(CWnd* /*pOldWnd*/) { m_wndView.SetFocus(); }

BOOL CMainFrame::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    if (m_wndView.OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    return CFrameWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

void CMainFrame::RegisterHotKeys() {
    // A combination that another program holds simply never reaches us.
    ::RegisterHotKey(m_hWnd, ID_HOTKEY_NORMAL, MOD_CONTROL | MOD_ALT, VK_UP);
    ::RegisterHotKey(m_hWnd, ID_HOTKEY_INVERTED, MOD_CONTROL | MOD_ALT, VK_DOWN);
}

BOOL CMainFrame::DestroyWindow() {
    ::UnregisterHotKey(m_hWnd, ID_HOTKEY_NORMAL);
    ::UnregisterHotKey(m_hWnd, ID_HOTKEY_INVERTED);
    // Once destroyed, the frame has deleted itself: nothing of it is touched.
    if (CFrameWnd::DestroyWindow()) return TRUE;
    // The window stays, and works on: it keeps its keys.
    RegisterHotKeys();
    return FALSE;
}

LRESULT CMainFrame::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_HOTKEY) {
        const HWND hWnd = m_hWnd;
        HandleHotKey(wParam);
        // A driver library that ran a message loop inside its call may have
        // let a close request destroy the frame meanwhile, and with it this
        // object: then nothing is left to pass the message on to.
        if (CWnd::FromHandlePermanent(hWnd) != this) return 0;
    }
    return CFrameWnd::WindowProc(message, wParam, lParam);
}
