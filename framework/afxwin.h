// The application framework: a small class layer over the Win32 API in the
// shape of the classic one (CWinApp, CFrameWnd, CWnd, message maps).
//
// Only what this program uses is here. Everything is ANSI and runs on the one
// user-interface thread; nothing in this layer is thread-safe. It needs
// nothing but Win32 and the C run time: no C++ library, no exceptions, no
// run-time type information, so that the program runs on Windows XP with the
// system's own msvcrt.dll.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <stddef.h>

#include "afxres.h"

#define afx_msg  // marks a message-map handler

// Frame style bits the framework keeps in the low word of the window style.
#define FWS_ADDTOTITLE  0x00008000L  // the title is kept up to date by the frame
#define FWS_PREFIXTITLE 0x00004000L  // ...with the document name first

// Notification code of a plain command (menu item, accelerator, posted message).
#define CN_COMMAND 0

#define AFX_WS_DEFAULT_VIEW (WS_CHILD | WS_VISIBLE | WS_BORDER)

class CObject;
class CCmdTarget;
class CWnd;
class CFrameWnd;
class CWinApp;
struct CCreateContext;

// ---------------------------------------------------------------------------
// Run-time class records

struct CRuntimeClass {
    LPCSTR m_lpszClassName;
    int m_nObjectSize;
    UINT m_wSchema;                   // 0xFFFF: not serialisable
    CObject* (*m_pfnCreateObject)();  // null: not creatable from the record
    const CRuntimeClass* m_pBaseClass;

    BOOL IsDerivedFrom(const CRuntimeClass* pBaseClass) const;
};

#define RUNTIME_CLASS(class_name) (&class_name::class##class_name)

#define DECLARE_DYNAMIC(class_name)               \
public:                                           \
    static const CRuntimeClass class##class_name; \
    const CRuntimeClass* GetRuntimeClass() const override;

#define IMPLEMENT_DYNAMIC(class_name, base_class_name)                                             \
    const CRuntimeClass class_name::class##class_name = {#class_name, sizeof(class_name), 0xFFFF,  \
                                                         nullptr, RUNTIME_CLASS(base_class_name)}; \
    const CRuntimeClass* class_name::GetRuntimeClass() const { return RUNTIME_CLASS(class_name); }

class CObject {
public:
    static const CRuntimeClass classCObject;

    virtual ~CObject() = default;

    // Framework objects come from the C run-time heap. A failed allocation
    // answers null, and a new-expression then answers null as well, without
    // running the constructor: "new CMainFrame" needs no exceptions.
    static void* operator new(size_t nSize) noexcept;
    static void operator delete(void* p) noexcept;

    // The record of the most derived class that declares one.
    virtual const CRuntimeClass* GetRuntimeClass() const;
    BOOL IsKindOf(const CRuntimeClass* pClass) const;

protected:
    CObject() = default;
    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;
};

// ---------------------------------------------------------------------------
// Message maps
//
// Each entry binds a message (or a command id range) to a handler through a
// small thunk that knows the handler's signature, so the table stays a plain
// constant array and no member-pointer casts are needed.

typedef LRESULT (*AFX_PMSG)(CCmdTarget* pTarget, WPARAM wParam, LPARAM lParam);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message; WM_COMMAND for command entries
    UINT nCode;     // command entries: notification code
    UINT nID;       // command entries: first id
    UINT nLastID;   // command entries: last id
    AFX_PMSG pfn;   // null ends the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// Filled in by OnCmdMsg when it is asked who would handle a command.
struct AFX_CMDHANDLERINFO {
    CCmdTarget* pTarget;
    AFX_PMSG pmf;
};

#define DECLARE_MESSAGE_MAP()                     \
protected:                                        \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                        \
    const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                                 \
        using ThisClass [[maybe_unused]] = theClass;                                  \
        using TheBaseClass = baseClass;                                               \
        static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                         \
    { 0, 0, 0, 0, nullptr }                                                                       \
    }                                                                                             \
    ;                                                                                             \
    static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
    return &messageMap;                                                                           \
    }

namespace afx_thunk {
template <class T, auto F>
LRESULT Create(CCmdTarget* p, WPARAM, LPARAM l) {
    return (static_cast<T*>(p)->*F)(reinterpret_cast<LPCREATESTRUCTA>(l));
}
template <class T, auto F>
LRESULT Void(CCmdTarget* p, WPARAM, LPARAM) {
    (static_cast<T*>(p)->*F)();
    return 0;
}
template <class T, auto F>
LRESULT Size(CCmdTarget* p, WPARAM w, LPARAM l) {
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), LOWORD(l), HIWORD(l));
    return 0;
}
template <class T, auto F>
LRESULT SysCommand(CCmdTarget* p, WPARAM w, LPARAM l) {
    (static_cast<T*>(p)->*F)(static_cast<UINT>(w), l);
    return 0;
}
template <class T, auto F>
LRESULT Focus(CCmdTarget* p, WPARAM w, LPARAM);
}  // namespace afx_thunk

#define ON_WM_CREATE() {WM_CREATE, 0, 0, 0, &afx_thunk::Create<ThisClass, &ThisClass::OnCreate>},
#define ON_WM_SETFOCUS() \
    {WM_SETFOCUS, 0, 0, 0, &afx_thunk::Focus<ThisClass, &ThisClass::OnSetFocus>},
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, &afx_thunk::Void<ThisClass, &ThisClass::OnPaint>},
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, &afx_thunk::Void<ThisClass, &ThisClass::OnClose>},
#define ON_WM_SIZE()  {WM_SIZE, 0, 0, 0, &afx_thunk::Size<ThisClass, &ThisClass::OnSize>},
#define ON_WM_SYSCOMMAND() \
    {WM_SYSCOMMAND, 0, 0, 0, &afx_thunk::SysCommand<ThisClass, &ThisClass::OnSysCommand>},
#define ON_COMMAND(id, memberFxn) \
    {WM_COMMAND, CN_COMMAND, (id), (id), &afx_thunk::Void<ThisClass, memberFxn>},

// ---------------------------------------------------------------------------
// Command targets

class CCmdTarget : public CObject {
public:
    // Offers a command to this object's message maps. With pHandlerInfo the
    // handler is only looked up, not called.
    virtual BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo);

protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;

    // The first entry for a window message, most derived map first.
    const AFX_MSGMAP_ENTRY* FindMessageEntry(UINT nMessage) const;
};

// ---------------------------------------------------------------------------
// Windows

class CWnd : public CCmdTarget {
public:
    static const CRuntimeClass classCWnd;
    const CRuntimeClass* GetRuntimeClass() const override;

    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;

    // The framework object attached to a window, or null.
    static CWnd* FromHandlePermanent(HWND hWnd);

    // A child window: dwStyle gets WS_CHILD, nID becomes its child id. This
    // framework has no documents or views to connect, so a creation context
    // is never used.
    virtual BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                        const RECT& rect, CWnd* pParentWnd, UINT nID,
                        CCreateContext* pContext = nullptr);
    BOOL CreateEx(DWORD dwExStyle, LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle,
                  int x, int y, int nWidth, int nHeight, HWND hWndParent, HMENU nIDorHMenu,
                  LPVOID lpParam = nullptr);

    // Called by the frame's close handling and by anyone tearing the window
    // down. Note: the object may be deleted before this returns.
    virtual BOOL DestroyWindow();

    // Gives this window the keyboard focus; answers the window that had it.
    CWnd* SetFocus();

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
        return ::SendMessageA(m_hWnd, message, wParam, lParam);
    }

    // Called before a message is translated and dispatched by the loop.
    virtual BOOL PreTranslateMessage(MSG* pMsg);

protected:
    DECLARE_MESSAGE_MAP()

    // Called before the window is created, to change the creation record.
    virtual BOOL PreCreateWindow(CREATESTRUCTA& cs);
    // Called for every message to the window: message maps, then default.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Called after the window's final message, once it is detached.
    virtual void PostNcDestroy();

    BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* pResult);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);

    // The default handling of these messages, for a derived handler to call.
    afx_msg int OnCreate(LPCREATESTRUCTA lpCreateStruct);
    afx_msg void OnSize(UINT nType, int cx, int cy);
    afx_msg void OnNcDestroy();

private:
    friend LRESULT CALLBACK AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend LRESULT CALLBACK AfxCbtFilterHook(int, WPARAM, LPARAM);
    void Attach(HWND hWnd);
    HWND Detach();

    WNDPROC m_pfnSuper = nullptr;  // the window's procedure before we took it
    CWnd* m_pNextWnd = nullptr;    // the next attached window: see FromHandlePermanent
    bool m_bCreated = false;       // the window has had its WM_CREATE
};

// The window procedure of every framework window.
LRESULT CALLBACK AfxWndProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// Attaches a window to its object as Windows creates it.
LRESULT CALLBACK AfxCbtFilterHook(int code, WPARAM wParam, LPARAM lParam);
// Around a call that creates a window: the first window created in between
// is attached to pWnd. The hook answers false when Windows refuses it; no
// window may then be created for pWnd, as none would reach it. The unhook
// answers false when no window was attached.
bool AfxHookWindowCreate(CWnd* pWnd);
bool AfxUnhookWindowCreate();

template <class T, auto F>
LRESULT afx_thunk::Focus(CCmdTarget* p, WPARAM w, LPARAM) {
    (static_cast<T*>(p)->*F)(CWnd::FromHandlePermanent(reinterpret_cast<HWND>(w)));
    return 0;
}

class CFrameWnd : public CWnd {
public:
    static const CRuntimeClass classCFrameWnd;
    const CRuntimeClass* GetRuntimeClass() const override;

    CFrameWnd() = default;

    // Creates the frame from the resources under nIDResource: the title from
    // its string (up to the first '\n'), its menu, accelerators and icon.
    virtual BOOL LoadFrame(UINT nIDResource,
                           DWORD dwDefaultStyle = WS_OVERLAPPEDWINDOW | FWS_ADDTOTITLE,
                           CWnd* pParentWnd = nullptr, CCreateContext* pContext = nullptr);
    BOOL Create(LPCSTR lpszClassName, LPCSTR lpszWindowName, DWORD dwStyle, const RECT& rect,
                CWnd* pParentWnd, LPCSTR lpszMenuName, DWORD dwExStyle, CCreateContext* pContext);
    using CWnd::Create;

    // The frame's default position and size: all left to Windows.
    static const RECT rectDefault;

    // The frame whose OnCommand is running, innermost first; null outside.
    static CFrameWnd* GetRoutingFrame();

    // Offers a command to the frame, then to the application object.
    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    // Gives the AFX_IDW_PANE_FIRST child the whole client area.
    virtual void RecalcLayout();

    char m_strTitle[256] = {};  // the title part of the frame's string
    HACCEL m_hAccelTable = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    // Routes the command as CWnd does, as the routing frame.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // A frame deletes itself once its window is gone.
    void PostNcDestroy() override;

    // A window class like the frame's own, with the icon of nIDResource.
    LPCSTR GetIconWndClass(DWORD dwDefaultStyle, UINT nIDResource);

    afx_msg int OnCreate(LPCREATESTRUCTA lpCreateStruct);
    afx_msg void OnClose();
    afx_msg void OnSize(UINT nType, int cx, int cy);
    // The close command is a close request in any state of the frame; every
    // other system command goes to the default procedure.
    afx_msg void OnSysCommand(UINT nID, LPARAM lParam);
};

// ---------------------------------------------------------------------------
// Dialog boxes

class CDialog : public CWnd {
public:
    static const CRuntimeClass classCDialog;
    const CRuntimeClass* GetRuntimeClass() const override;

    // The box from dialog template nIDTemplate. With no parent, its owner is
    // the frame that routes the command being handled, else the main window.
    explicit CDialog(UINT nIDTemplate, CWnd* pParentWnd = nullptr);
    ~CDialog() override;

    // Shows the box with its owner disabled and returns its end code once it
    // has gone: IDOK, IDCANCEL or what EndDialog was given; -1 when the box
    // could not be created.
    virtual INT_PTR DoModal();
    // Ends the modal loop with nResult as DoModal's answer.
    void EndDialog(int nResult);

protected:
    DECLARE_MESSAGE_MAP()

    // Called on WM_INITDIALOG. TRUE gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    virtual void OnOK();
    virtual void OnCancel();

private:
    friend INT_PTR CALLBACK AfxDlgProc(HWND, UINT, WPARAM, LPARAM);
    // Centres the box on its owner, or on its owner's work area when the
    // owner is hidden or minimised.
    void CenterWindow();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    bool m_bCenter = false;  // the template asks to be centred
    bool m_bContinueModal = false;
    INT_PTR m_nModalResult = -1;
};

// The dialog procedure of every framework dialog box.
INT_PTR CALLBACK AfxDlgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

// ---------------------------------------------------------------------------
// Drawing

class CPaintDC {
public:
    explicit CPaintDC(CWnd* pWnd);
    ~CPaintDC();
    CPaintDC(const CPaintDC&) = delete;
    CPaintDC& operator=(const CPaintDC&) = delete;

    HDC m_hDC;
    PAINTSTRUCT m_ps;

private:
    HWND m_hWnd;
};

// ---------------------------------------------------------------------------
// The application

class CWinApp : public CCmdTarget {
public:
    explicit CWinApp(LPCSTR lpszAppName = nullptr);
    ~CWinApp() override;

    // Called once the framework has initialised itself; FALSE ends the
    // process without running the message loop.
    virtual BOOL InitInstance();
    // Runs the message loop until the quit message.
    virtual int Run();
    // Called as the process ends, whether or not InitInstance succeeded.
    virtual int ExitInstance();

    // Names the registry key for profile settings. Nothing is written.
    void SetRegistryKey(LPCSTR lpszRegistryKey);

    HINSTANCE m_hInstance = nullptr;
    LPSTR m_lpCmdLine = nullptr;  // arguments after the program's name
    int m_nCmdShow = SW_SHOWNORMAL;
    LPCSTR m_pszAppName = nullptr;
    LPCSTR m_pszRegistryKey = nullptr;
    LPCSTR m_pszProfileName = nullptr;
    CWnd* m_pMainWnd = nullptr;

protected:
    DECLARE_MESSAGE_MAP()

    afx_msg void OnAppExit();

private:
    friend int AfxWinMain(HINSTANCE, HINSTANCE, LPSTR, int);
    char m_szAppName[MAX_PATH] = {};
    char m_szRegistryKey[256] = {};  // the longest key name the registry takes
};

// ---------------------------------------------------------------------------
// Globals

struct AFX_MODULE_STATE {
    CWinApp* m_pCurrentWinApp;
    HINSTANCE m_hCurrentInstanceHandle;
    HINSTANCE m_hCurrentResourceHandle;
    LPCSTR m_lpszCurrentAppName;
};

AFX_MODULE_STATE* AfxGetModuleState();
CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();

// Registers (once) and names a window class with the given properties. The
// name is kept in one buffer of the framework's, valid until the next call:
// use it at once, or copy it.
LPCSTR AfxRegisterWndClass(UINT nClassStyle, HCURSOR hCursor = nullptr,
                           HBRUSH hbrBackground = nullptr, HICON hIcon = nullptr);

// The program's entry, called from WinMain.
int AfxWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine, int nCmdShow);

// The name of an application without a title string: its executable's file
// name, without the folder and the extension, at most nName - 1 characters.
// The path is read as GetModuleFileNameA leaves it, nPath characters long:
// where it does not fit, Windows XP fills the buffer and leaves out the
// terminating zero, so nothing past nPath is read.
void AfxAppNameFromPath(const char* pszPath, size_t nPath, char* pszName, size_t nName);
