// Dialog boxes: modal boxes made from the program's dialog templates.
#include "afxwin.h"

#include <cstring>

IMPLEMENT_DYNAMIC(CDialog, CWnd)

// OK and Enter send IDOK; Esc and the close box send IDCANCEL.
BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, &CDialog::OnOK)
    ON_COMMAND(IDCANCEL, &CDialog::OnCancel)
END_MESSAGE_MAP()

namespace {

// A template placed at (0, 0) without any of the styles by which Windows
// places the box itself asks the framework to centre it.
bool AsksToBeCentred(const BYTE* p, DWORD size) {
    if (size < 22) return false;
    WORD signature = 0;
    std::memcpy(&signature, p + 2, sizeof signature);
    const bool extended = signature == 0xFFFF;  // DLGTEMPLATEEX
    DWORD style = 0;
    short x = 0, y = 0;
    std::memcpy(&style, p + (extended ? 12 : 0), sizeof style);
    std::memcpy(&x, p + (extended ? 18 : 10), sizeof x);
    std::memcpy(&y, p + (extended ? 20 : 12), sizeof y);
    return x == 0 && y == 0 && (style & (DS_CENTER | DS_CENTERMOUSE | DS_ABSALIGN)) == 0;
}

}  // namespace

CDialog::CDialog(UINT nIDTemplate, CWnd* pParentWnd)
    : m_nIDTemplate(nIDTemplate), m_pParentWnd(pParentWnd) {}

CDialog::~CDialog() = default;

INT_PTR CDialog::DoModal() {
    HINSTANCE hInst = AfxGetResourceHandle();
    HRSRC hRes = ::FindResourceA(hInst, MAKEINTRESOURCEA(m_nIDTemplate), RT_DIALOG);
    HGLOBAL hData = hRes != nullptr ? ::LoadResource(hInst, hRes) : nullptr;
    const void* pTemplate = hData != nullptr ? ::LockResource(hData) : nullptr;
    if (pTemplate == nullptr) return -1;  // nothing shown, the owner untouched
    m_bCenter = AsksToBeCentred(static_cast<const BYTE*>(pTemplate), ::SizeofResource(hInst, hRes));

    CWnd* pOwner = m_pParentWnd;
    if (pOwner == nullptr) pOwner = CFrameWnd::GetRoutingFrame();
    if (pOwner == nullptr) pOwner = AfxGetMainWnd();
    HWND hWndOwner = pOwner != nullptr ? pOwner->m_hWnd : nullptr;
    // An owner that is already disabled, by another box that is still open,
    // is left for that box to enable again.
    const bool enableOwner = hWndOwner != nullptr && ::IsWindowEnabled(hWndOwner);
    if (enableOwner) ::EnableWindow(hWndOwner, FALSE);

    m_nModalResult = -1;
    m_bContinueModal = true;
    HWND hWnd = nullptr;
    if (AfxHookWindowCreate(this)) {
        hWnd = ::CreateDialogIndirectParamA(hInst, static_cast<LPCDLGTEMPLATEA>(pTemplate),
                                            hWndOwner, AfxDlgProc, 0);
        AfxUnhookWindowCreate();
    }

    if (hWnd != nullptr && m_hWnd == hWnd) {
        if (m_bContinueModal) {
            ::ShowWindow(m_hWnd, SW_SHOWNORMAL);
            // Every message of the thread, whatever window it is for: the
            // owner's hot keys and timers go on while the box is open.
            MSG msg;
            while (m_bContinueModal && m_hWnd != nullptr) {
                const BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
                if (got <= 0) {
                    // The program is ending: its own loop must see the quit too.
                    if (got == 0) ::PostQuitMessage(static_cast<int>(msg.wParam));
                    break;
                }
                if (!::IsDialogMessageA(m_hWnd, &msg)) {
                    ::TranslateMessage(&msg);
                    ::DispatchMessageA(&msg);
                }
            }
        }
        // Gone already when its owner was destroyed meanwhile.
        if (m_hWnd != nullptr) DestroyWindow();
    } else if (hWnd != nullptr && CWnd::FromHandlePermanent(hWnd) == nullptr) {
        // A box that never reached this object could never be ended: it goes
        // at once.
        ::DestroyWindow(hWnd);
    }
    if (enableOwner) ::EnableWindow(hWndOwner, TRUE);
    return m_nModalResult;
}

void CDialog::EndDialog(int nResult) {
    m_nModalResult = nResult;
    if (m_hWnd != nullptr) {
        ::ShowWindow(m_hWnd, SW_HIDE);
        // The modal loop sees the end only when it takes a message: one
        // ended by a sent message (another program's, say) would otherwise
        // stay open, hidden, with its owner disabled, until something
        // happens to be posted.
        if (m_bContinueModal) ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    }
    m_bContinueModal = false;
}

BOOL CDialog::OnInitDialog() { return TRUE; }

void CDialog::OnOK() { EndDialog(IDOK); }

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

void CDialog::CenterWindow() {
    // Without its own rectangle the box stays where Windows placed it.
    RECT rc;
    if (!::GetWindowRect(m_hWnd, &rc)) return;

    HWND hWndOwner = ::GetWindow(m_hWnd, GW_OWNER);
    MONITORINFO mi = {};
    mi.cbSize = sizeof mi;
    ::GetMonitorInfoA(
        ::MonitorFromWindow(hWndOwner != nullptr ? hWndOwner : m_hWnd, MONITOR_DEFAULTTONEAREST),
        &mi);
    const RECT area = mi.rcWork;
    // Over the owner where it shows; over the work area where it does not,
    // or where Windows gives no rectangle for it.
    RECT center = area;
    RECT owner;
    if (hWndOwner != nullptr && ::IsWindowVisible(hWndOwner) && !::IsIconic(hWndOwner) &&
        ::GetWindowRect(hWndOwner, &owner)) {
        center = owner;
    }

    const int cx = rc.right - rc.left, cy = rc.bottom - rc.top;
    int x = (center.left + center.right - cx) / 2;
    int y = (center.top + center.bottom - cy) / 2;
    // Kept on the work area, top left first where it does not fit.
    if (x + cx > area.right) x = area.right - cx;
    if (x < area.left) x = area.left;
    if (y + cy > area.bottom) y = area.bottom - cy;
    if (y < area.top) y = area.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM /*wParam*/, LPARAM /*lParam*/) {
    if (message != WM_INITDIALOG) return FALSE;
    CWnd* pWnd = CWnd::FromHandlePermanent(hWnd);
    if (pWnd == nullptr || !pWnd->IsKindOf(RUNTIME_CLASS(CDialog))) return TRUE;
    CDialog* pDlg = static_cast<CDialog*>(pWnd);
    const BOOL setFocus = pDlg->OnInitDialog();
    // Before Windows shows the box for the first time.
    if (pDlg->m_bCenter && pDlg->m_hWnd != nullptr && !::IsWindowVisible(hWnd)) {
        pDlg->CenterWindow();
    }
    return setFocus;
}
