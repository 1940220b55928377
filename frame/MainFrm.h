// The hidden main frame: owns the hot keys, carries the title by which a
// later "/U" start finds this copy, and remembers which Windows XP driver
// paths apply.
#pragma once

#include "afxwin.h"
#include "frame/ChildView.h"

class CMainFrame : public CFrameWnd {
public:
    CMainFrame();
    ~CMainFrame() override;

    DECLARE_DYNAMIC(CMainFrame)

    BOOL OnCmdMsg(UINT nID, int nCode, void* pExtra, AFX_CMDHANDLERINFO* pHandlerInfo) override;
    // Releases both hot keys while the window still exists; takes them
    // again where the window could not be destroyed.
    BOOL DestroyWindow() override;

    CChildView m_wndView;
    bool m_bNvidiaXp;  // Windows XP with a working NVIDIA driver interface
    bool m_bAtiXp;     // Windows XP with the ATI display library

protected:
    DECLARE_MESSAGE_MAP()

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;
    // Catches WM_HOTKEY before the message maps; every message then goes on.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Turns the display under the pointer for one hot-key press.
    void HandleHotKey(WPARAM nHotKeyId);
    // Registers Ctrl+Alt+Up and Ctrl+Alt+Down for this window.
    void RegisterHotKeys();

    afx_msg int OnCreate(LPCREATESTRUCTA lpCreateStruct);
    afx_msg void OnSetFocus(CWnd* pOldWnd);
};
