// Frame windows: creation from resources, layout, command routing, closing.
#include "afxwin.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CFrameWnd, CWnd)

BEGIN_MESSAGE_MAP(CFrameWnd, CWnd)
    ON_WM_CREATE()
    ON_WM_CLOSE()
    ON_WM_SIZE()
    ON_WM_SYSCOMMAND()
END_MESSAGE_MAP()

const RECT CFrameWnd::rectDefault = {CW_USEDEFAULT, CW_USEDEFAULT, 0, 0};

namespace {

// The frame routing the command being handled. One UI thread, no lock.
CFrameWnd* g_pRoutingFrame = nullptr;

}  // namespace

CFrameWnd* CFrameWnd::GetRoutingFrame() { return g_pRoutingFrame; }

BOOL CFrameWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    CFrameWnd* const pOld = g_pRoutingFrame;
    g_pRoutingFrame = this;
    const BOOL handled = CWnd::OnCommand(wParam, lParam);
    g_pRoutingFrame = pOld;  // the frame may be gone by now
    return handled;
}

BOOL CFrameWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    if (cs.lpszClass == nullptr) {
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW),
                                           reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1));
    }
    if (cs.style & FWS_ADDTOTITLE) cs.style |= FWS_PREFIXTITLE;
    cs.dwExStyle |= WS_EX_CLIENTEDGE;
    return TRUE;
}

LPCSTR CFrameWnd::GetIconWndClass(DWORD dwDefaultStyle, UINT nIDResource) {
    HICON hIcon = ::LoadIconA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
    if (hIcon == nullptr) return nullptr;

    // Ask PreCreateWindow which class the frame would get, then register the
    // same class with the icon added.
    CREATESTRUCTA cs = {};
    cs.style = static_cast<LONG>(dwDefaultStyle);
    PreCreateWindow(cs);
    WNDCLASSA wc = {};
    if (cs.lpszClass == nullptr || !::GetClassInfoA(AfxGetInstanceHandle(), cs.lpszClass, &wc)) {
        return nullptr;
    }
    return AfxRegisterWndClass(wc.style, wc.hCursor, wc.hbrBackground, hIcon);
}

BOOL CFrameWnd::LoadFrame(UINT nIDResource, DWORD dwDefaultStyle, CWnd* pParentWnd,
                          CCreateContext* /*pContext*/) {
    LPCSTR lpszClass = GetIconWndClass(dwDefaultStyle, nIDResource);

    if (::LoadStringA(AfxGetResourceHandle(), nIDResource, m_strTitle, sizeof m_strTitle) > 0) {
        m_strTitle[std::strcspn(m_strTitle, "\n")] = '\0';  // the title part
    } else if (const char* pszAppName = AfxGetModuleState()->m_lpszCurrentAppName) {
        // Without its string the frame takes the application's name, the
        // title by which other programs find it.
        ::lstrcpynA(m_strTitle, pszAppName, sizeof m_strTitle);
    }

    if (!Create(lpszClass, m_strTitle, dwDefaultStyle, rectDefault, pParentWnd,
                MAKEINTRESOURCEA(nIDResource), 0, nullptr)) {
        return FALSE;  // the frame has deleted itself
    }
    m_hAccelTable = ::LoadAcceleratorsA(AfxGetResourceHandle(), MAKEINTRESOURCEA(nIDResource));
    // A frame created hidden gets no WM_SIZE until it is first shown; lay
    // out the client view now, which OnCreate may have made after the
    // base's own layout ran.
    RecalcLayout();
    return TRUE;
}

BOOL CFrameWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                       CWnd* pParentWnd, LPCSTR lpszMenuName, DWORD dwExStyle,
                       CCreateContext* /*pContext*/) {
    HMENU hMenu = nullptr;
    if (lpszMenuName != nullptr) {
        hMenu = ::LoadMenuA(AfxGetResourceHandle(), lpszMenuName);
        if (hMenu == nullptr) {
            PostNcDestroy();  // a frame without its menu is not made at all
            return FALSE;
        }
    }

    const bool useDefault = rect.left == CW_USEDEFAULT;
    const int x = rect.left, y = rect.top;
    const int cx = useDefault ? CW_USEDEFAULT : rect.right - rect.left;
    const int cy = useDefault ? CW_USEDEFAULT : rect.bottom - rect.top;
    if (!CreateEx(dwExStyle, lpszClassName, lpszWindowName, dwStyle, x, y, cx, cy,
                  pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr, hMenu)) {
        // Only a window that was never made leaves its menu behind.
        if (hMenu != nullptr && ::IsMenu(hMenu)) ::DestroyMenu(hMenu);
        return FALSE;
    }
    return TRUE;
}

int CFrameWnd::OnCreate(LPCREATESTRUCTA lpCreateStruct) {
    if (CWnd::OnCreate(lpCreateStruct) == -1) return -1;
    RecalcLayout();
    return 0;
}

void CFrameWnd::OnSize(UINT nType, int cx, int cy) {
    CWnd::OnSize(nType, cx, cy);
    if (nType != SIZE_MINIMIZED) RecalcLayout();
}

void CFrameWnd::RecalcLayout() {
    HWND hView = ::GetDlgItem(m_hWnd, AFX_IDW_PANE_FIRST);
    if (hView == nullptr) return;
    RECT rc;
    if (!::GetClientRect(m_hWnd, &rc)) return;  // the view stays as it is
    ::MoveWindow(hView, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, TRUE);
}

void CFrameWnd::OnClose() {
    // No documents to save: closing the frame is destroying it.
    DestroyWindow();
}

void CFrameWnd::OnSysCommand(UINT nID, LPARAM lParam) {
    // The default procedure drops every system command to a disabled window,
    // and a frame is disabled while a modal box it owns is open, or when
    // another program has disabled it. A close request must still close it:
    // it is how a running copy is asked to end.
    if ((nID & 0xFFF0) == SC_CLOSE) {
        SendMessage(WM_CLOSE);  // the frame may be gone when this returns
        return;
    }
    DefWindowProc(WM_SYSCOMMAND, nID, lParam);
}

void CFrameWnd::PostNcDestroy() { delete this; }

BOOL CFrameWnd::OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) {
    // A frame without views: its own maps first, then the application.
    if (CWnd::OnCmdMsg(nID, nCode, pExtra, pHandlerInfo)) return TRUE;
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr && pApp->OnCmdMsg(nID, nCode, pExtra, pHandlerInfo);
}

BOOL CFrameWnd::PreTranslateMessage(MSG* pMsg) {
    if (pMsg->message >= WM_KEYFIRST && pMsg->message <= WM_KEYLAST && m_hAccelTable != nullptr) {
        return ::TranslateAcceleratorA(m_hWnd, m_hAccelTable, pMsg);
    }
    return FALSE;
}
