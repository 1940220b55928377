// The frame's client view. It paints nothing: it only fills the client area.
#pragma once

#include "afxwin.h"

class CChildView : public CWnd {
public:
    CChildView() = default;
    ~CChildView() override;

protected:
    DECLARE_MESSAGE_MAP()

    BOOL PreCreateWindow(CREATESTRUCTA& cs) override;

    afx_msg void OnPaint();
};
