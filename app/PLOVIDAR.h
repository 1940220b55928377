// The application object: start-up, the single-instance guard and the unload
// switch.
#pragma once

#include "afxwin.h"

class CPLOVIDARApp : public CWinApp {
public:
    CPLOVIDARApp();
    ~CPLOVIDARApp() override;

    BOOL InitInstance() override;

    // The single-instance mutex while this copy runs; never closed, so the
    // name lives exactly as long as the process.
    HANDLE m_hMutex;

protected:
    DECLARE_MESSAGE_MAP()

    // ID_APP_ABOUT: shows the About box. Only a WM_COMMAND sent to the hidden
    // frame gets here; no menu or key on screen leads to it.
    afx_msg void OnAppAbout();
};

// True when the arguments hold "/U" or "/u" anywhere, even inside a word.
BOOL HasUnloadSwitch(const CWinApp* pApp);

// The hidden frame of a running copy: a top-level window with the given title
// whose class our framework registered. Null when there is none.
HWND FindRunningCopy(LPCSTR lpszTitle);

extern CPLOVIDARApp theApp;
