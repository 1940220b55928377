// Windows and command targets: how a window message reaches its handler.
#include "afxwin.h"

#include <cstdlib>

// ---------------------------------------------------------------------------
// Run-time class records

const CRuntimeClass CObject::classCObject = {"CObject", sizeof(CObject), 0xFFFF, nullptr, nullptr};

const CRuntimeClass* CObject::GetRuntimeClass() const { return RUNTIME_CLASS(CObject); }

void* CObject::operator new(size_t nSize) noexcept { return std::malloc(nSize); }

void CObject::operator delete(void* p) noexcept { std::free(p); }

BOOL CObject::IsKindOf(const CRuntimeClass* pClass) const {
    return GetRuntimeClass()->IsDerivedFrom(pClass);
}

BOOL CRuntimeClass::IsDerivedFrom(const CRuntimeClass* pBaseClass) const {
    for (const CRuntimeClass* p = this; p != nullptr; p = p->m_pBaseClass) {
        if (p == pBaseClass) return TRUE;
    }
    return FALSE;
}

IMPLEMENT_DYNAMIC(CWnd, CObject)

// ---------------------------------------------------------------------------
// Message maps

const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP messageMap = {nullptr, &entries[0]};
    return &messageMap;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT nMessage) const {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
            if (e->nMessage == nMessage) return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT nID, int nCode, void* /*pExtra*/, AFX_CMDHANDLERINFO* pHandlerInfo) {
    for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
         map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
            if (e->nMessage != WM_COMMAND || e->nCode != static_cast<UINT>(nCode) || nID < e->nID ||
                nID > e->nLastID) {
                continue;
            }
            if (pHandlerInfo != nullptr) {
                pHandlerInfo->pTarget = this;
                pHandlerInfo->pmf = e->pfn;
            } else {
                e->pfn(this, 0, 0);
            }
            return TRUE;
        }
    }
    return FALSE;
}

// CWnd's own map is empty: its handlers only pass the message on, and a class
// that wants one of them names it in its own map.
BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

// ---------------------------------------------------------------------------
// Attaching windows to objects

namespace {

// This thread's attached windows, newest first, linked through the objects
// themselves: a program has a handful at a time, and nothing is allocated.
// One UI thread, no lock.
CWnd* g_pFirstWnd = nullptr;

// The object whose window is being created; the CBT hook attaches it to the
// first window created after it is set.
CWnd* g_pWndInit = nullptr;
HHOOK g_hHookCbt = nullptr;

bool IsImeWindow(HWND hWnd) {
    // Windows creates its IME window inside the first CreateWindowEx of a
    // thread; it must not take the object meant for our own window.
    if (::GetClassLongA(hWnd, GCL_STYLE) & CS_IME) return true;
    char name[16] = {};
    ::GetClassNameA(hWnd, name, sizeof name);
    return lstrcmpiA(name, "IME") == 0;
}

}  // namespace

bool AfxHookWindowCreate(CWnd* pWnd) {
    // One window to an object: the list of attached windows links the
    // objects themselves, and an object attached twice would make it loop.
    if (pWnd->m_hWnd != nullptr) return false;
    if (g_hHookCbt == nullptr) {
        g_hHookCbt = ::SetWindowsHookExA(WH_CBT, AfxCbtFilterHook, nullptr, ::GetCurrentThreadId());
        if (g_hHookCbt == nullptr) return false;
    }
    g_pWndInit = pWnd;
    return true;
}

bool AfxUnhookWindowCreate() {
    if (g_pWndInit != nullptr) {
        g_pWndInit = nullptr;
        return false;
    }
    return true;
}

LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam) {
    if (code == HCBT_CREATEWND && g_pWndInit != nullptr) {
        HWND hWnd = reinterpret_cast<HWND>(wParam);
        if (!IsImeWindow(hWnd)) {
            CWnd* pWnd = g_pWndInit;
            // Take the window over before it sees WM_NCCREATE.
            const WNDPROC pfnSuper = reinterpret_cast<WNDPROC>(
                ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AfxWndProc)));
            if (pfnSuper == nullptr) {
                // The window would never reach its object: its creation is
                // refused, and the object is left waiting, as when the hook
                // never saw the window (CreateEx).
                return 1;
            }
            g_pWndInit = nullptr;
            pWnd->Attach(hWnd);
            pWnd->m_pfnSuper = pfnSuper;
        }
    }
    return ::CallNextHookEx(g_hHookCbt, code, wParam, lParam);
}

LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == nullptr) return ::DefWindowProcA(hWnd, message, wParam, lParam);
    return pWnd->WindowProc(message, wParam, lParam);
}

CWnd* CWnd::FromHandlePermanent(HWND hWnd) {
    if (hWnd == nullptr) return nullptr;
    for (CWnd* pWnd = g_pFirstWnd; pWnd != nullptr; pWnd = pWnd->m_pNextWnd) {
        if (pWnd->m_hWnd == hWnd) return pWnd;
    }
    return nullptr;
}

void CWnd::Attach(HWND hWnd) {
    m_hWnd = hWnd;
    m_pNextWnd = g_pFirstWnd;
    g_pFirstWnd = this;
}

HWND CWnd::Detach() {
    HWND hWnd = m_hWnd;
    if (hWnd != nullptr) {
        for (CWnd** ppWnd = &g_pFirstWnd; *ppWnd != nullptr; ppWnd = &(*ppWnd)->m_pNextWnd) {
            if (*ppWnd == this) {
                *ppWnd = m_pNextWnd;
                break;
            }
        }
        m_pNextWnd = nullptr;
    }
    m_hWnd = nullptr;
    m_bCreated = false;
    return hWnd;
}

CWnd::~CWnd() {
    if (m_hWnd != nullptr) {
        // Detach first: the window's last messages must not reach a half
        // destroyed object.
        ::DestroyWindow(Detach());
    }
}

// ---------------------------------------------------------------------------
// Creation and destruction

BOOL CWnd::PreCreateWindow(CREATESTRUCTA& cs) {
    if (cs.lpszClass == nullptr) {
        cs.lpszClass = AfxRegisterWndClass(CS_DBLCLKS, ::LoadCursorA(nullptr, IDC_ARROW));
    }
    return TRUE;
}

BOOL CWnd::Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                  CWnd* pParentWnd, UINT nID, CCreateContext* /*pContext*/) {
    return CreateEx(0, lpszClassName, lpszWindowName, dwStyle | WS_CHILD, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top,
                    pParentWnd != nullptr ? pParentWnd->m_hWnd : nullptr,
                    reinterpret_cast<HMENU>(static_cast<UINT_PTR>(nID)));
}

BOOL CWnd::CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                    int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                    LPVOID lpParam) {
    // An object that has its window already gets no second one, and is left
    // as it is.
    if (m_hWnd != nullptr) return FALSE;
    CREATESTRUCTA cs = {};
    cs.dwExStyle = dwExStyle;
    cs.lpszClass = lpszClassName;
    cs.lpszName = lpszWindowName;
    cs.style = static_cast<LONG>(dwStyle);
    cs.x = x;
    cs.y = y;
    cs.cx = nWidth;
    cs.cy = nHeight;
    cs.hwndParent = hWndParent;
    cs.hMenu = nIDorHMenu;
    cs.hInstance = AfxGetInstanceHandle();
    cs.lpCreateParams = lpParam;

    // Without the hook the window would never reach this object: it is not
    // made at all.
    if (!PreCreateWindow(cs) || !AfxHookWindowCreate(this)) {
        PostNcDestroy();  // a frame deletes itself here
        return FALSE;
    }

    HWND hWnd = ::CreateWindowExA(cs.dwExStyle, cs.lpszClass, cs.lpszName,
                                  static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx, cs.cy,
                                  cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // When the window got as far as WM_NCCREATE, a failed creation has already
    // run WM_NCDESTROY and PostNcDestroy; otherwise it is done here. Either
    // way a frame object no longer exists when this fails.
    if (!AfxUnhookWindowCreate()) {
        // Made, but never attached (another hook kept ours from seeing it):
        // nothing would ever handle or destroy it, so it goes, and the
        // creation fails as a whole.
        if (hWnd != nullptr) ::DestroyWindow(hWnd);
        PostNcDestroy();
        return FALSE;
    }
    return hWnd != nullptr;
}

BOOL CWnd::DestroyWindow() {
    if (m_hWnd == nullptr) return FALSE;
    // ::DestroyWindow ends in WM_NCDESTROY, after which a frame has deleted
    // itself: nothing of the object may be touched after the call.
    return ::DestroyWindow(m_hWnd);
}

void CWnd::PostNcDestroy() {}

void CWnd::OnNcDestroy() {
    CWinApp* pApp = AfxGetApp();
    if (pApp != nullptr && pApp->m_pMainWnd == this) {
        // The main window is gone: the message loop ends.
        pApp->m_pMainWnd = nullptr;
        ::PostQuitMessage(0);
    }
    DefWindowProc(WM_NCDESTROY, 0, 0);
    HWND hWnd = Detach();
    if (m_pfnSuper != nullptr) {
        ::SetWindowLongPtrA(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    PostNcDestroy();
}

CWnd* CWnd::SetFocus() { return FromHandlePermanent(::SetFocus(m_hWnd)); }

// ---------------------------------------------------------------------------
// Message handling

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *pResult = 1;
        return TRUE;
    }
    if (message == WM_NCDESTROY) {
        OnNcDestroy();
        *pResult = 0;
        return TRUE;
    }
    if (message == WM_NCCREATE || message == WM_CREATE) {
        // Only the window's creation sends these. Once it has had its
        // WM_CREATE, another one (any program may send one) is answered as
        // a creation that goes on, and nothing is created or renamed.
        if (m_bCreated) {
            *pResult = message == WM_NCCREATE ? TRUE : 0;
            return TRUE;
        }
        if (message == WM_CREATE) m_bCreated = true;
    }
    const AFX_MSGMAP_ENTRY* entry = FindMessageEntry(message);
    if (entry == nullptr) return FALSE;
    *pResult = entry->pfn(this, wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT nID = LOWORD(wParam);
    int nCode = HIWORD(wParam);
    // Menus send code 0 and accelerators code 1: both are plain commands.
    if (lParam == 0 && nCode == 1) nCode = CN_COMMAND;
    return OnCmdMsg(nID, nCode, nullptr, nullptr);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper != nullptr) {
        return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    }
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PreTranslateMessage(MSG* /*pMsg*/) { return FALSE; }

int CWnd::OnCreate(LPCREATESTRUCTA lpCreateStruct) {
    return static_cast<int>(DefWindowProc(WM_CREATE, 0, reinterpret_cast<LPARAM>(lpCreateStruct)));
}

void CWnd::OnSize(UINT nType, int cx, int cy) { DefWindowProc(WM_SIZE, nType, MAKELPARAM(cx, cy)); }

// ---------------------------------------------------------------------------
// Window classes

namespace {

// ":" and the value in lower-case hex at p; answers the end. A pointer
// gets every digit it can have, any other value only its own.
char* AppendHex(char* p, UINT_PTR value, bool bPointer) {
    const int nMax = 2 * static_cast<int>(sizeof value);
    int n = 1;
    while (n < nMax && (value >> (4 * n)) != 0) ++n;
    if (bPointer) n = nMax;
    *p++ = ':';
    for (int i = 0; i < n; ++i) p[i] = "0123456789abcdef"[(value >> (4 * (n - 1 - i))) & 0xF];
    return p + n;
}

char* AppendPointer(char* p, const void* pv) {
    return AppendHex(p, reinterpret_cast<UINT_PTR>(pv), true);
}

}  // namespace

LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor, HBRUSH hbrBackground, HICON hIcon) {
    // "Afx", the instance and the class style, then the cursor, brush and
    // icon when any of them is given: at most five fields of ":" and hex.
    static char s_szClassName[3 + 5 * (1 + 2 * sizeof(UINT_PTR)) + 1];
    HINSTANCE hInst = AfxGetInstanceHandle();
    char* p = s_szClassName;
    *p++ = 'A';
    *p++ = 'f';
    *p++ = 'x';
    p = AppendPointer(p, hInst);
    p = AppendHex(p, nClassStyle, false);
    if (hCursor != nullptr || hbrBackground != nullptr || hIcon != nullptr) {
        p = AppendPointer(p, hCursor);
        p = AppendPointer(p, hbrBackground);
        p = AppendPointer(p, hIcon);
    }
    *p = '\0';

    WNDCLASSA wc = {};
    if (!::GetClassInfoA(hInst, s_szClassName, &wc)) {
        wc.style = nClassStyle;
        wc.lpfnWndProc = ::DefWindowProcA;  // replaced per window on creation
        wc.hInstance = hInst;
        wc.hIcon = hIcon;
        wc.hCursor = hCursor;
        wc.hbrBackground = hbrBackground;
        wc.lpszClassName = s_szClassName;
        ::RegisterClassA(&wc);
    }
    return s_szClassName;
}

// ---------------------------------------------------------------------------
// Drawing

CPaintDC::CPaintDC(CWnd* pWnd) : m_hWnd(pWnd->m_hWnd) { m_hDC = ::BeginPaint(m_hWnd, &m_ps); }

CPaintDC::~CPaintDC() { ::EndPaint(m_hWnd, &m_ps); }
