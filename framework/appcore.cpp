// The application object, the program's entry and the message loop.
#include "afxwin.h"

#include <cstring>

namespace {

// Constant-initialised, so it is valid before any global constructor runs,
// the application object's included.
AFX_MODULE_STATE g_moduleState = {nullptr, nullptr, nullptr, nullptr};

// The arguments: the command line after the program's name and the white
// space behind it, by the rule of Windows' own start-up code. A name that
// begins with a double quote ends at the next double quote, whatever follows
// it; any other name ends at the first byte of value 32 or below. Bytes
// above 127 belong to the name.
LPSTR ArgumentsOf(LPSTR commandLine) {
    auto* p = reinterpret_cast<unsigned char*>(commandLine);
    if (*p == '"') {
        ++p;
        while (*p != '\0' && *p != '"') ++p;
        if (*p == '"') ++p;
    } else {
        while (*p > ' ') ++p;
    }
    while (*p != '\0' && *p <= ' ') ++p;
    return reinterpret_cast<LPSTR>(p);
}

}  // namespace

AFX_MODULE_STATE* AfxGetModuleState() { return &g_moduleState; }
CWinApp* AfxGetApp() { return g_moduleState.m_pCurrentWinApp; }
HINSTANCE AfxGetInstanceHandle() { return g_moduleState.m_hCurrentInstanceHandle; }
HINSTANCE AfxGetResourceHandle() { return g_moduleState.m_hCurrentResourceHandle; }

CWnd* AfxGetMainWnd() {
    CWinApp* pApp = AfxGetApp();
    return pApp != nullptr ? pApp->m_pMainWnd : nullptr;
}

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
    ON_COMMAND(ID_APP_EXIT, &CWinApp::OnAppExit)
END_MESSAGE_MAP()

CWinApp::CWinApp(LPCSTR lpszAppName) : m_pszAppName(lpszAppName) {
    g_moduleState.m_pCurrentWinApp = this;
}

CWinApp::~CWinApp() {
    if (g_moduleState.m_pCurrentWinApp == this) g_moduleState.m_pCurrentWinApp = nullptr;
}

BOOL CWinApp::InitInstance() { return TRUE; }

void CWinApp::SetRegistryKey(LPCSTR lpszRegistryKey) {
    // Only remembered: profile settings would go below this key, and this
    // layer never reads or writes any.
    ::lstrcpynA(m_szRegistryKey, lpszRegistryKey, sizeof m_szRegistryKey);
    m_pszRegistryKey = m_szRegistryKey;
    m_pszProfileName = m_pszAppName;
}

int CWinApp::Run() {
    MSG msg;
    while (::GetMessageA(&msg, nullptr, 0, 0) > 0) {
        // Keystrokes for the main frame or its children go through its
        // accelerator table first.
        CWnd* pMain = m_pMainWnd;
        if (pMain != nullptr && pMain->m_hWnd != nullptr &&
            (msg.hwnd == pMain->m_hWnd || ::IsChild(pMain->m_hWnd, msg.hwnd)) &&
            pMain->PreTranslateMessage(&msg)) {
            continue;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
    return ExitInstance();
}

int CWinApp::ExitInstance() {
    // Nothing to save: no recent-file list, no settings.
    return 0;
}

void CWinApp::OnAppExit() {
    // Same way as any other close request to the main window.
    if (m_pMainWnd != nullptr) m_pMainWnd->SendMessage(WM_CLOSE);
}

void AfxAppNameFromPath(const char* pszPath, size_t nPath, char* pszName, size_t nName) {
    const char* const end = pszPath + nPath;
    const char* file = pszPath;
    const char* p = pszPath;
    for (; p < end && *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') file = p + 1;
    }
    size_t n = static_cast<size_t>(p - file);
    if (n > nName - 1) n = nName - 1;
    std::memcpy(pszName, file, n);
    pszName[n] = '\0';
    char* const dot = std::strrchr(pszName, '.');
    if (dot != nullptr) *dot = '\0';
}

int AfxWinMain(HINSTANCE hInstance, HINSTANCE /*hPrevInstance*/, LPSTR /*lpCmdLine*/,
               int nCmdShow) {
    CWinApp* pApp = AfxGetApp();
    if (pApp == nullptr) return 0;

    g_moduleState.m_hCurrentInstanceHandle = hInstance;
    g_moduleState.m_hCurrentResourceHandle = hInstance;
    pApp->m_hInstance = hInstance;
    // Worked out here rather than taken from the run-time library, which
    // stops the program's name at the first byte above 127.
    pApp->m_lpCmdLine = ArgumentsOf(::GetCommandLineA());
    pApp->m_nCmdShow = nCmdShow;

    // The name: as constructed, else the title string, else the file name.
    if (pApp->m_pszAppName == nullptr) {
        char* const name = pApp->m_szAppName;
        if (::LoadStringA(hInstance, AFX_IDS_APP_TITLE, name, sizeof pApp->m_szAppName) <= 0) {
            char path[MAX_PATH];
            const DWORD nPath = ::GetModuleFileNameA(hInstance, path, MAX_PATH);
            AfxAppNameFromPath(path, nPath, name, sizeof pApp->m_szAppName);
        }
        pApp->m_pszAppName = name;
    }
    g_moduleState.m_lpszCurrentAppName = pApp->m_pszAppName;

    if (!pApp->InitInstance()) {
        if (pApp->m_pMainWnd != nullptr) pApp->m_pMainWnd->DestroyWindow();
        pApp->ExitInstance();
        return 0;
    }
    pApp->Run();
    // Every way out of the program ends with exit code 0.
    return 0;
}

extern "C" int WINAPI WinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance, LPSTR lpCmdLine,
                              int nCmdShow) {
    return AfxWinMain(hInstance, hPrevInstance, lpCmdLine, nCmdShow);
}
