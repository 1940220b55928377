// What other programs and Windows itself may send the copy's windows: the
// hidden frame, its child view and the About box. Each row is delivered
// sent and posted to a fresh copy. Afterwards the copy works on as it was,
// or, where the row asks it to end, it has ended cleanly; and a last "/U"
// closes it.
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "afxres.h"
#include "fixture.h"
// After windows.h, which fixture.h brings.
#include <dbt.h>
#include "step.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::Fn;

// Messages and values that older headers lack.
constexpr UINT kWmDpiChanged = 0x02E0;
constexpr UINT kWmDpiChangedBeforeParent = 0x02E2;
constexpr UINT kWmDpiChangedAfterParent = 0x02E3;
constexpr UINT kWmThemeChanged = 0x031A;
constexpr UINT kWmClipboardUpdate = 0x031D;
constexpr UINT kWmDwmCompositionChanged = 0x031E;
constexpr UINT kWmWtsSessionChange = 0x02B1;
constexpr WPARAM kWtsSessionLock = 7;
constexpr WPARAM kWtsSessionUnlock = 8;
constexpr LPARAM kEndSessionCloseApp = 0x00000001;
constexpr LPARAM kEndSessionLogoff = static_cast<LPARAM>(0x80000000u);

// Which of the copy's windows a row is for.
enum class Target { kFrame, kView, kBox };

// What the copy does with a row.
enum class Outcome {
    kWorksOn,  // goes on as it was
    kEnds,     // the row asks it to end: it ends with exit code 0
    // Kept as any hidden window's lot:
    kShowsFrame,  // the system command shows the hidden frame
    kRenamed,     // the frame has a new title: "/U" no longer finds it
    kViewGone,    // a close request to the view destroys the view, as for any child
    kBoxDead,     // the box is cut off from its object: it stays on screen, dead
    kOpensBox,    // the About command opens the box: it goes on with the box open
};

// What stands behind a row's lParam when it carries data.
enum class Data { kNone, kCreateStruct, kCopyData, kText, kTextBuffer };

struct Message {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    Data data;
    int repeat;
};

Message Msg(UINT message, WPARAM wParam = 0, LPARAM lParam = 0, Data data = Data::kNone) {
    return {message, wParam, lParam, data, 1};
}
Message Many(int repeat, UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return {message, wParam, lParam, Data::kNone, repeat};
}

// Besides the messages: the state the row meets the copy in, and what it
// does after them.
enum Setup : unsigned {
    kNoSetup = 0,
    kBoxOpen = 1,        // the About box is open
    kFrameDisabled = 2,  // another program has disabled the frame
    kUnload = 4,         // after the messages, a start with "/U"
    kBoxCovered = 8,     // another program's window lies over the open box
};

struct Row {
    const char* name;
    Target target;
    std::vector<Message> messages;
    Outcome sent;
    Outcome posted;
    unsigned setup = kNoSetup;
};

Row Same(const char* name, Target target, std::vector<Message> messages,
         Outcome outcome = Outcome::kWorksOn, unsigned setup = kNoSetup) {
    return {name, target, std::move(messages), outcome, outcome, setup};
}

UINT Registered(const char* name) { return RegisterWindowMessageA(name); }

const std::vector<Row>& Rows() {
    using O = Outcome;
    using T = Target;
    static const std::vector<Row> rows = {
        // Windows' broadcasts to every top-level window.
        Same("SettingChange", T::kFrame, {Msg(WM_SETTINGCHANGE)}),
        Same("SettingChangeWorkArea", T::kFrame, {Msg(WM_SETTINGCHANGE, SPI_SETWORKAREA)}),
        Same("SettingChangeEnvironment", T::kFrame, {Msg(WM_SETTINGCHANGE, 0, 0, Data::kText)}),
        Same("DisplayChange", T::kFrame, {Msg(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768))}),
        Same("DeviceNodesChanged", T::kFrame, {Msg(WM_DEVICECHANGE, DBT_DEVNODES_CHANGED)}),
        Same("DeviceConfigChanged", T::kFrame, {Msg(WM_DEVICECHANGE, DBT_CONFIGCHANGED)}),
        Same("PowerQuerySuspend", T::kFrame, {Msg(WM_POWERBROADCAST, PBT_APMQUERYSUSPEND)}),
        Same("PowerSuspendAndResume", T::kFrame,
             {Msg(WM_POWERBROADCAST, PBT_APMSUSPEND), Msg(WM_POWERBROADCAST, PBT_APMRESUMESUSPEND),
              Msg(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)}),
        Same("PowerResumeAutomatic", T::kFrame, {Msg(WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC)}),
        Same("PowerStatusChange", T::kFrame, {Msg(WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE)}),
        Same("FontChange", T::kFrame, {Msg(WM_FONTCHANGE)}),
        Same("SysColorChange", T::kFrame, {Msg(WM_SYSCOLORCHANGE)}),
        Same("TimeChange", T::kFrame, {Msg(WM_TIMECHANGE)}),
        Same("ThemeChanged", T::kFrame, {Msg(kWmThemeChanged)}),
        Same("DwmCompositionChanged", T::kFrame, {Msg(kWmDwmCompositionChanged)}),
        Same("DpiChanged", T::kFrame, {Msg(kWmDpiChanged, MAKEWPARAM(144, 144))}),
        Same("InputLanguageRequest", T::kFrame,
             {Msg(WM_INPUTLANGCHANGEREQUEST, INPUTLANGCHANGE_FORWARD, 0x04090409)}),
        Same("InputLanguageChange", T::kFrame, {Msg(WM_INPUTLANGCHANGE, 0, 0x04090409)}),
        Same("UserChanged", T::kFrame, {Msg(WM_USERCHANGED)}),
        Same("Compacting", T::kFrame, {Msg(WM_COMPACTING, 0x1000)}),
        Same("SessionLockAndUnlock", T::kFrame,
             {Msg(kWmWtsSessionChange, kWtsSessionLock, 1),
              Msg(kWmWtsSessionChange, kWtsSessionUnlock, 1)}),
        Same("AppDeactivatedAndActivated", T::kFrame,
             {Msg(WM_ACTIVATEAPP, FALSE), Msg(WM_ACTIVATEAPP, TRUE)}),
        Same("CancelMode", T::kFrame, {Msg(WM_CANCELMODE)}),
        Same("PaletteChanged", T::kFrame, {Msg(WM_PALETTECHANGED)}),
        Same("ClipboardUpdate", T::kFrame, {Msg(kWmClipboardUpdate)}),
        Same("TaskbarCreated", T::kFrame, {Msg(Registered("TaskbarCreated"))}),

        // A logoff or shutdown asked about and cancelled; one that happens.
        Same("LogoffCancelled", T::kFrame,
             {Msg(WM_QUERYENDSESSION, 0, kEndSessionLogoff),
              Msg(WM_ENDSESSION, FALSE, kEndSessionLogoff)}),
        Same("CloseAppCancelled", T::kFrame,
             {Msg(WM_QUERYENDSESSION, 0, kEndSessionCloseApp),
              Msg(WM_ENDSESSION, FALSE, kEndSessionCloseApp)}),
        Same("ShutdownCancelled", T::kFrame, {Msg(WM_QUERYENDSESSION), Msg(WM_ENDSESSION, FALSE)}),
        Same("LogoffHappens", T::kFrame,
             {Msg(WM_QUERYENDSESSION, 0, kEndSessionLogoff),
              Msg(WM_ENDSESSION, TRUE, kEndSessionLogoff)}),
        Same("ShutdownHappens", T::kFrame, {Msg(WM_QUERYENDSESSION), Msg(WM_ENDSESSION, TRUE)}),

        // Commands it has no use for, and its two own.
        Same("CommandsOfTheMenuAndKeys", T::kFrame,
             {Msg(WM_COMMAND, ID_EDIT_COPY), Msg(WM_COMMAND, ID_EDIT_CUT),
              Msg(WM_COMMAND, ID_EDIT_PASTE), Msg(WM_COMMAND, ID_EDIT_UNDO),
              Msg(WM_COMMAND, ID_NEXT_PANE), Msg(WM_COMMAND, ID_PREV_PANE)}),
        Same("CommandsFromAccelerators", T::kFrame,
             {Msg(WM_COMMAND, MAKEWPARAM(ID_EDIT_COPY, 1)),
              Msg(WM_COMMAND, MAKEWPARAM(ID_NEXT_PANE, 1))}),
        Same("CommandsOfNoOne", T::kFrame,
             {Msg(WM_COMMAND, 0), Msg(WM_COMMAND, IDOK), Msg(WM_COMMAND, IDCANCEL),
              Msg(WM_COMMAND, 0xFFFF), Msg(WM_COMMAND, 12345),
              Msg(WM_COMMAND, 0xE146 /* ID_HELP */)}),
        Same("ControlNotification", T::kFrame,
             {Msg(WM_COMMAND, MAKEWPARAM(1, EN_CHANGE), 0x12345)}),
        Same("ExitCommand", T::kFrame, {Msg(WM_COMMAND, ID_APP_EXIT)}, O::kEnds),
        Same("AboutCommand", T::kFrame, {Msg(WM_COMMAND, ID_APP_ABOUT)}, O::kOpensBox),
        // Its own two as an accelerator table sends them: code 1, no control.
        Same("ExitCommandFromAnAccelerator", T::kFrame,
             {Msg(WM_COMMAND, MAKEWPARAM(ID_APP_EXIT, 1))}, O::kEnds),
        Same("AboutCommandFromAnAccelerator", T::kFrame,
             {Msg(WM_COMMAND, MAKEWPARAM(ID_APP_ABOUT, 1))}, O::kOpensBox),

        // System commands it has no use for; the close command ends it.
        Same("SystemCommandsOfNoUse", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_SIZE), Msg(WM_SYSCOMMAND, SC_MOVE),
              Msg(WM_SYSCOMMAND, SC_NEXTWINDOW), Msg(WM_SYSCOMMAND, SC_PREVWINDOW),
              Msg(WM_SYSCOMMAND, SC_VSCROLL), Msg(WM_SYSCOMMAND, SC_HSCROLL),
              Msg(WM_SYSCOMMAND, SC_ARRANGE), Msg(WM_SYSCOMMAND, SC_HOTKEY),
              Msg(WM_SYSCOMMAND, SC_DEFAULT), Msg(WM_SYSCOMMAND, SC_CONTEXTHELP),
              Msg(WM_SYSCOMMAND, SC_SEPARATOR), Msg(WM_SYSCOMMAND, 0xF1F0)}),
        Same("SystemCommandMenus", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_KEYMENU), Msg(WM_SYSCOMMAND, SC_KEYMENU, 'f'),
              Msg(WM_SYSCOMMAND, SC_MOUSEMENU)}),
        Same("SystemCommandTaskList", T::kFrame, {Msg(WM_SYSCOMMAND, SC_TASKLIST)}),
        Same("SystemCommandScreenSaver", T::kFrame, {Msg(WM_SYSCOMMAND, SC_SCREENSAVE)}),
        Same("SystemCommandMonitorPower", T::kFrame, {Msg(WM_SYSCOMMAND, SC_MONITORPOWER, -1)}),
        Same("SystemCommandRestore", T::kFrame, {Msg(WM_SYSCOMMAND, SC_RESTORE)}, O::kShowsFrame),
        Same("SystemCommandMaximize", T::kFrame, {Msg(WM_SYSCOMMAND, SC_MAXIMIZE)}, O::kShowsFrame),
        Same("SystemCommandMinimize", T::kFrame, {Msg(WM_SYSCOMMAND, SC_MINIMIZE)}, O::kShowsFrame),
        Same("SystemCommandClose", T::kFrame, {Msg(WM_SYSCOMMAND, SC_CLOSE)}, O::kEnds),
        Same("SystemCommandCloseFromTheKeyboard", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_CLOSE | 0x0003, -1)}, O::kEnds),

        // Hot keys that are not its own: they ask for no orientation.
        Same("HotKeysNotItsOwn", T::kFrame,
             {Msg(WM_HOTKEY, 0), Msg(WM_HOTKEY, 1), Msg(WM_HOTKEY, 11), Msg(WM_HOTKEY, 21),
              Msg(WM_HOTKEY, 0xBFFF, MAKELPARAM(MOD_CONTROL | MOD_ALT, VK_LEFT)),
              Msg(WM_HOTKEY, static_cast<WPARAM>(IDHOT_SNAPWINDOW)),
              Msg(WM_HOTKEY, static_cast<WPARAM>(IDHOT_SNAPDESKTOP))}),

        // Data-carrying and private messages.
        Same("CopyData", T::kFrame, {Msg(WM_COPYDATA, 0, 0, Data::kCopyData)}),
        Same("UserMessages", T::kFrame,
             {Msg(WM_USER), Msg(WM_USER + 1, ~WPARAM{0}, -1), Msg(WM_USER + 0x7000)}),
        Same("AppMessages", T::kFrame, {Msg(WM_APP), Msg(WM_APP + 0x3FFF, 1, 1)}),
        Same("RegisteredMessage", T::kFrame,
             {Msg(Registered("PLOVIDAR test message"), 1, 2), Msg(0xFFFF)}),
        Same("NullWithValues", T::kFrame, {Msg(WM_NULL, 1, 2)}),
        Same("QueriesOfText", T::kFrame,
             {Msg(WM_GETTEXTLENGTH), Msg(WM_GETTEXT, 64, 0, Data::kTextBuffer)}),
        {"SetText", T::kFrame, {Msg(WM_SETTEXT, 0, 0, Data::kText)}, O::kRenamed, O::kWorksOn},

        // Messages of any window's life that Windows sends only itself.
        Same("FocusAndActivation", T::kFrame,
             {Msg(WM_ACTIVATE, WA_ACTIVE), Msg(WM_SETFOCUS), Msg(WM_KILLFOCUS),
              Msg(WM_ACTIVATE, WA_INACTIVE)}),
        Same("ShowWindowMessage", T::kFrame, {Msg(WM_SHOWWINDOW, TRUE)}),
        Same("EnableMessage", T::kFrame, {Msg(WM_ENABLE, FALSE), Msg(WM_ENABLE, TRUE)}),
        Same("SizeAndMove", T::kFrame,
             {Msg(WM_SIZE, SIZE_RESTORED, MAKELPARAM(640, 480)), Msg(WM_MOVE, 0, MAKELPARAM(5, 5)),
              Msg(WM_SIZE, SIZE_MINIMIZED)}),
        Same("Paint", T::kFrame, {Msg(WM_PAINT), Msg(WM_ERASEBKGND), Msg(WM_NCPAINT, 1)}),
        Same("Timer", T::kFrame, {Msg(WM_TIMER, 1)}),
        Same("Keys", T::kFrame,
             {Msg(WM_KEYDOWN, VK_F6), Msg(WM_KEYUP, VK_F6), Msg(WM_CHAR, 'x'),
              Msg(WM_SYSKEYDOWN, VK_MENU), Msg(WM_SYSKEYUP, VK_MENU)}),
        Same("Mouse", T::kFrame,
             {Msg(WM_MOUSEMOVE, 0, MAKELPARAM(3, 3)), Msg(WM_LBUTTONDOWN, MK_LBUTTON),
              Msg(WM_LBUTTONUP), Msg(WM_RBUTTONUP), Msg(WM_CONTEXTMENU, 0, -1)}),
        {"Quit", T::kFrame, {Msg(WM_QUIT)}, O::kWorksOn, O::kEnds},
        Same("Close", T::kFrame, {Msg(WM_CLOSE)}, O::kEnds),

        // Creation and destruction messages sent again.
        Same("CreateAgain", T::kFrame, {Msg(WM_CREATE, 0, 0, Data::kCreateStruct)}),
        Same("NcCreateAgain", T::kFrame, {Msg(WM_NCCREATE, 0, 0, Data::kCreateStruct)}),
        Same("CreationAgain", T::kFrame,
             {Msg(WM_NCCREATE, 0, 0, Data::kCreateStruct),
              Msg(WM_CREATE, 0, 0, Data::kCreateStruct)}),
        Same("CreateWithoutRecord", T::kFrame, {Msg(WM_CREATE)}),
        Same("Destroy", T::kFrame, {Msg(WM_DESTROY)}),
        Same("NcDestroy", T::kFrame, {Msg(WM_NCDESTROY)}, O::kEnds),

        // The child view.
        Same("ViewBroadcasts", T::kView,
             {Msg(WM_SETTINGCHANGE), Msg(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768)),
              Msg(WM_SYSCOLORCHANGE), Msg(kWmThemeChanged), Msg(kWmDpiChangedBeforeParent),
              Msg(kWmDpiChangedAfterParent)}),
        Same("ViewCommands", T::kView,
             {Msg(WM_COMMAND, ID_APP_ABOUT), Msg(WM_COMMAND, ID_APP_EXIT),
              Msg(WM_COMMAND, ID_EDIT_COPY)}),
        Same("ViewHotKeys", T::kView, {Msg(WM_HOTKEY, kInverted), Msg(WM_HOTKEY, kNormal)}),
        Same("ViewPaint", T::kView, {Msg(WM_PAINT), Msg(WM_ERASEBKGND), Msg(WM_NCPAINT, 1)}),
        Same("ViewFocusAndSize", T::kView,
             {Msg(WM_SETFOCUS), Msg(WM_KILLFOCUS), Msg(WM_SIZE, 0, MAKELPARAM(10, 10))}),
        Same("ViewPrivate", T::kView,
             {Msg(WM_USER), Msg(WM_APP), Msg(WM_COPYDATA, 0, 0, Data::kCopyData)}),
        Same("ViewSetText", T::kView, {Msg(WM_SETTEXT, 0, 0, Data::kText)}),
        Same("ViewCreateAgain", T::kView,
             {Msg(WM_NCCREATE, 0, 0, Data::kCreateStruct),
              Msg(WM_CREATE, 0, 0, Data::kCreateStruct)}),
        Same("ViewDestroy", T::kView, {Msg(WM_DESTROY)}),
        Same("ViewNcDestroy", T::kView, {Msg(WM_NCDESTROY)}),
        Same("ViewSystemCommands", T::kView,
             {Msg(WM_SYSCOMMAND, SC_KEYMENU), Msg(WM_SYSCOMMAND, SC_NEXTWINDOW)}),
        Same("ViewClose", T::kView, {Msg(WM_CLOSE)}, O::kViewGone),
        Same("ViewSystemCommandClose", T::kView, {Msg(WM_SYSCOMMAND, SC_CLOSE)}, O::kViewGone),
        {"ViewQuit", T::kView, {Msg(WM_QUIT)}, O::kWorksOn, O::kEnds},

        // The About box while it is open.
        Same("BoxOk", T::kBox, {Msg(WM_COMMAND, IDOK)}),
        Same("BoxCancel", T::kBox, {Msg(WM_COMMAND, IDCANCEL)}),
        Same("BoxClose", T::kBox, {Msg(WM_CLOSE)}),
        Same("BoxSystemCommandClose", T::kBox, {Msg(WM_SYSCOMMAND, SC_CLOSE)}),
        Same("BoxCommandsOfTheFrame", T::kBox,
             {Msg(WM_COMMAND, ID_APP_ABOUT), Msg(WM_COMMAND, ID_APP_EXIT),
              Msg(WM_COMMAND, ID_EDIT_COPY)}),
        Same("BoxHotKeys", T::kBox, {Msg(WM_HOTKEY, kInverted), Msg(WM_HOTKEY, 1)}),
        Same("BoxKeys", T::kBox,
             {Msg(WM_KEYDOWN, VK_ESCAPE), Msg(WM_KEYDOWN, VK_RETURN), Msg(WM_CHAR, 'x')}),
        Same("BoxBroadcasts", T::kBox,
             {Msg(WM_SETTINGCHANGE), Msg(WM_DISPLAYCHANGE, 32, MAKELPARAM(1024, 768)),
              Msg(WM_SYSCOLORCHANGE), Msg(kWmThemeChanged),
              Msg(kWmDpiChanged, MAKEWPARAM(144, 144)), Msg(WM_FONTCHANGE)}),
        Same("BoxLogoffCancelled", T::kBox,
             {Msg(WM_QUERYENDSESSION, 0, kEndSessionLogoff),
              Msg(WM_ENDSESSION, FALSE, kEndSessionLogoff)}),
        Same("BoxPrivate", T::kBox,
             {Msg(WM_USER), Msg(WM_APP), Msg(WM_COPYDATA, 0, 0, Data::kCopyData),
              Msg(DM_SETDEFID, IDCANCEL), Msg(DM_REPOSITION)}),
        Same("BoxInitDialogAgain", T::kBox, {Msg(WM_INITDIALOG)}),
        Same("BoxCreateAgain", T::kBox,
             {Msg(WM_NCCREATE, 0, 0, Data::kCreateStruct),
              Msg(WM_CREATE, 0, 0, Data::kCreateStruct)}),
        Same("BoxEnableAndShow", T::kBox,
             {Msg(WM_ENABLE, FALSE), Msg(WM_SHOWWINDOW, FALSE), Msg(WM_ACTIVATE, WA_INACTIVE)}),
        Same("BoxSetText", T::kBox, {Msg(WM_SETTEXT, 0, 0, Data::kText)}),
        Same("BoxDestroy", T::kBox, {Msg(WM_DESTROY)}),
        Same("BoxNcDestroy", T::kBox, {Msg(WM_NCDESTROY)}, O::kBoxDead),
        {"BoxQuit", T::kBox, {Msg(WM_QUIT)}, O::kWorksOn, O::kEnds},

        // The frame while the box is open: a further About command brings
        // the open box to the front; the close requests still end the copy.
        Same("AboutAgainWithTheBoxOpen", T::kFrame, {Msg(WM_COMMAND, ID_APP_ABOUT)}, O::kWorksOn,
             kBoxOpen | kBoxCovered),
        Same("AboutBurstWithTheBoxOpen", T::kFrame, {Many(2000, WM_COMMAND, ID_APP_ABOUT)},
             O::kWorksOn, kBoxOpen | kBoxCovered),
        Same("SystemCommandCloseWithTheBoxOpen", T::kFrame, {Msg(WM_SYSCOMMAND, SC_CLOSE)},
             O::kEnds, kBoxOpen),
        Same("CloseWithTheBoxOpen", T::kFrame, {Msg(WM_CLOSE)}, O::kEnds, kBoxOpen),
        // A close command may carry bits in its low four: the frame masks
        // them off itself, as the default procedure does for an enabled one.
        Same("SystemCommandCloseFromTheKeyboardWithTheBoxOpen", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_CLOSE | 0x0003, -1)}, O::kEnds, kBoxOpen),
        Same("SystemCommandCloseFromTheKeyboardWithTheFrameDisabled", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_CLOSE | 0x0003, -1)}, O::kEnds, kFrameDisabled),
        Same("LogoffHappensWithTheBoxOpen", T::kFrame,
             {Msg(WM_QUERYENDSESSION, 0, kEndSessionLogoff),
              Msg(WM_ENDSESSION, TRUE, kEndSessionLogoff)},
             O::kWorksOn, kBoxOpen),
        Same("SystemCommandsWithTheBoxOpen", T::kFrame,
             {Msg(WM_SYSCOMMAND, SC_KEYMENU), Msg(WM_SYSCOMMAND, SC_MOVE),
              Msg(WM_SYSCOMMAND, SC_TASKLIST)},
             O::kWorksOn, kBoxOpen),

        // The unload switch, whatever state the copy is in.
        Same("UnloadWithTheBoxOpen", T::kFrame, {}, O::kEnds, kBoxOpen | kUnload),
        Same("UnloadWithTheFrameDisabled", T::kFrame, {}, O::kEnds, kFrameDisabled | kUnload),
        Same("UnloadWithTheBoxOpenAndTheFrameDisabled", T::kFrame, {}, O::kEnds,
             kBoxOpen | kFrameDisabled | kUnload),
    };
    return rows;
}

enum class Way { kSent, kPosted };

struct Case {
    const Row* row;
    Way way;
    std::string name;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Every row sent and posted; a row of no messages once.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const Row& row : Rows()) {
        if (row.messages.empty()) {
            cases.push_back({&row, Way::kSent, row.name});
            continue;
        }
        cases.push_back({&row, Way::kSent, std::string(row.name) + "_Sent"});
        cases.push_back({&row, Way::kPosted, std::string(row.name) + "_Posted"});
    }
    return cases;
}

// The data a message carries, kept alive in this process while it is sent:
// Windows copies it across for the messages it knows to carry data.
struct Carried {
    char name[32] = "Not PLOVIDAR";
    char className[32] = "Not Afx";
    char text[32] = "Not PLOVIDAR";
    char buffer[64] = {};
    char payload[16] = "payload";
    CREATESTRUCTA cs = {};
    COPYDATASTRUCT copyData = {};

    Carried() {
        cs.lpszName = name;
        cs.lpszClass = className;
        cs.style = WS_OVERLAPPEDWINDOW | WS_VISIBLE;
        cs.cx = 300;
        cs.cy = 200;
        copyData.dwData = 1;
        copyData.cbData = sizeof payload;
        copyData.lpData = payload;
    }

    LPARAM For(const Message& m) {
        switch (m.data) {
            case Data::kCreateStruct:
                return reinterpret_cast<LPARAM>(&cs);
            case Data::kCopyData:
                return reinterpret_cast<LPARAM>(&copyData);
            case Data::kText:
                return reinterpret_cast<LPARAM>(text);
            case Data::kTextBuffer:
                return reinterpret_cast<LPARAM>(buffer);
            case Data::kNone:
                break;
        }
        return m.lParam;
    }
};

// A shown window of this process, on a thread of its own that answers its
// messages, placed above every other window without being activated.
class CoveringWindow {
public:
    CoveringWindow() {
        HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_thread = std::thread([this, ready] {
            m_hWnd = CreateWindowExA(WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE, "Static", "cover",
                                     WS_POPUP, 0, 0, 200, 200, nullptr, nullptr, nullptr, nullptr);
            if (m_hWnd != nullptr) {
                SetWindowPos(m_hWnd, HWND_TOP, 0, 0, 0, 0,
                             SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
            }
            m_threadId = GetCurrentThreadId();
            SetEvent(ready);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0) DispatchMessageA(&msg);
            if (m_hWnd != nullptr) DestroyWindow(m_hWnd);
        });
        WaitForSingleObject(ready, INFINITE);
        CloseHandle(ready);
    }
    ~CoveringWindow() {
        PostThreadMessageA(m_threadId, WM_QUIT, 0, 0);
        m_thread.join();
    }
    CoveringWindow(const CoveringWindow&) = delete;
    CoveringWindow& operator=(const CoveringWindow&) = delete;

    HWND hWnd() const { return m_hWnd; }

private:
    std::thread m_thread;
    HWND m_hWnd = nullptr;
    DWORD m_threadId = 0;
};

// Whether `upper` lies above `lower` among the top-level windows.
bool IsAbove(HWND upper, HWND lower) {
    for (HWND h = GetTopWindow(nullptr); h != nullptr; h = GetWindow(h, GW_HWNDNEXT)) {
        if (h == upper) return true;
        if (h == lower) return false;
    }
    return false;
}

std::string Hex(UINT value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", value);
    return text;
}

class Messages : public E2eTest, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        if (HasFatalFailure()) return;
        m_layout.cursor = {10, 10};
        m_layout.displays = {probe::MakeDisplay(1, 0, 0, 800, 600, DMDO_DEFAULT)};
        ASSERT_NO_FATAL_FAILURE(StartSimulated(m_layout));
    }

    HWND TargetWindow(Target target) const {
        switch (target) {
            case Target::kFrame:
                return m_hFrame;
            case Target::kView:
                return GetDlgItem(m_hFrame, AFX_IDW_PANE_FIRST);
            case Target::kBox:
                return m_hBox;
        }
        return nullptr;
    }

    // Sends or posts the row's messages. A send is not waited for long: a
    // message may rightly start a loop of its own (a box, a menu) in the
    // copy, and what the copy does is judged afterwards.
    void Deliver(const Row& row, Way way) {
        HWND hTarget = TargetWindow(row.target);
        ASSERT_NE(hTarget, nullptr) << "no window to send to";
        Carried carried;
        for (const Message& m : row.messages) {
            const LPARAM lParam = carried.For(m);
            for (int i = 0; i < m.repeat; ++i) {
                if (way == Way::kSent) {
                    DWORD_PTR result = 0;
                    if (SendMessageTimeoutA(hTarget, m.message, m.wParam, lParam, SMTO_NORMAL, 1000,
                                            &result)) {
                        continue;
                    }
                    Step("the copy is still handling " + Hex(m.message));
                    break;  // the rest of a burst would only wait as long
                }
                if (PostMessageA(hTarget, m.message, m.wParam, lParam)) continue;
                // Windows will not post a message that carries data.
                const DWORD error = GetLastError();
                EXPECT_EQ(error, static_cast<DWORD>(ERROR_MESSAGE_SYNC_ONLY))
                    << "posting " << Hex(m.message) << " failed";
                m_refused.push_back(Hex(m.message));
                break;
            }
        }
    }

    // The copy is the one "/U" looks for: the only top-level window titled
    // "PLOVIDAR", of our framework's class.
    ::testing::AssertionResult UnloadFindsTheFrame() const {
        HWND hFound = FindWindowA(nullptr, kFrameTitle);
        char className[64] = {};
        GetClassNameA(m_hFrame, className, sizeof className);
        if (hFound != m_hFrame) {
            return ::testing::AssertionFailure()
                   << "a search for \"" << kFrameTitle << "\" finds " << hFound
                   << ", not the frame " << m_hFrame << " (titled \"" << TextOf(m_hFrame) << "\")";
        }
        if (std::string(className).rfind("Afx:", 0) != 0) {
            return ::testing::AssertionFailure() << "the frame's class is " << className;
        }
        return ::testing::AssertionSuccess();
    }

    // The box the copy shows, when one is open: a shown window that the
    // frame owns, whatever its title. A dead box is not open.
    HWND FindBoxOfCopy(HWND hDead) const {
        HWND hOpen = nullptr;
        for (HWND h : TopLevelWindowsOf(m_copy->pid())) {
            if (h == hDead || GetWindow(h, GW_OWNER) != m_hFrame || !IsWindowVisible(h)) continue;
            EXPECT_EQ(hOpen, nullptr) << "more than one box is open";
            hOpen = h;
        }
        return hOpen;
    }

    // One press of Ctrl+Alt+Down turns the display under the pointer, and
    // the row left the display as it was.
    void ExpectAPressTurnsTheDisplay() {
        probe::Layout now;
        ASSERT_TRUE(m_probe->ReadLayout(&now)) << m_probe->error();
        ASSERT_EQ(now.displays.size(), 1u);
        EXPECT_EQ(now.displays[0].orientation, static_cast<DWORD>(DMDO_DEFAULT))
            << "the row turned the display";
        ASSERT_TRUE(PressCtrlAlt(VK_DOWN));
        std::vector<Call> calls;
        ASSERT_TRUE(OneStoreAndOneApply(*m_probe, m_layout.displays[0].name, DMDO_180, &calls));
        ASSERT_TRUE(m_probe->ReadLayout(&now)) << m_probe->error();
        EXPECT_EQ(now.displays[0].orientation, static_cast<DWORD>(DMDO_180))
            << "the press did not turn the display";
    }

    // The copy answers, is found by "/U", shows nothing but the box where
    // one is open, holds the mutex and both keys, and a press turns the
    // display. Then the box, where one is open, is ended with OK. A row may
    // leave the frame shown, or a dead box on screen.
    void ExpectWorksOn(bool frameMayShow = false, HWND hDead = nullptr) {
        Step("checking that the copy works on");
        ASSERT_TRUE(m_copy->SendToFrame(WM_NULL))
            << "the copy does not answer: " << DescribeCopies();
        std::vector<Call> calls;
        ASSERT_TRUE(HandledUpToNow(*m_probe, &calls));
        ASSERT_TRUE(m_copy->IsRunning()) << "the copy has ended";
        if (!frameMayShow) {
            EXPECT_TRUE(UnloadFindsTheFrame());
        }
        HWND hBox = FindBoxOfCopy(hDead);
        if (hBox != nullptr) {
            EXPECT_EQ(hBox, m_hBox) << "a box opened that the row did not open";
            EXPECT_FALSE(IsWindowEnabled(m_hFrame)) << "a box is open and the frame is enabled";
        } else {
            EXPECT_TRUE(IsWindowEnabled(m_hFrame)) << "no box is open and the frame is disabled";
        }
        if (!frameMayShow) {
            EXPECT_TRUE(NothingShowsBut(*m_copy, hBox != nullptr ? hBox : hDead));
        }
        EXPECT_TRUE(MutexExists()) << "the copy no longer holds the mutex";
        EXPECT_TRUE(HotKeyIsHeld(VK_UP));
        EXPECT_TRUE(HotKeyIsHeld(VK_DOWN));
        ASSERT_NO_FATAL_FAILURE(ExpectAPressTurnsTheDisplay());

        if (hBox != nullptr) {
            Step("ending the box with OK");
            ASSERT_TRUE(PostMessageA(hBox, WM_COMMAND, IDOK, 0));
            EXPECT_TRUE(m_copy->WaitUntilGone(hBox)) << "the box did not end";
            ASSERT_TRUE(m_copy->SendToFrame(WM_NULL));
            EXPECT_TRUE(IsWindowEnabled(m_hFrame)) << "the frame stays disabled after the box";
            if (!frameMayShow) {
                EXPECT_TRUE(NothingShowsBut(*m_copy, hDead));
            }
        }
    }

    // A start with "/U" closes the copy.
    void ExpectUnloadCloses() {
        Step("closing the copy with /U");
        EXPECT_EQ(RunToExit("/U"), 0u);
        ExpectEnded(*m_copy);
    }

    probe::Layout m_layout;
    HWND m_hBox = nullptr;
    std::vector<std::string> m_refused;  // messages Windows would not post
};

TEST_P(Messages, LeaveTheCopyWorkingOrEndItCleanly) {
    const Row& row = *GetParam().row;
    const Way way = GetParam().way;
    if (row.setup & kBoxOpen || row.target == Target::kBox) {
        m_hBox = m_copy->OpenAboutBox();
        ASSERT_NE(m_hBox, nullptr) << m_copy->why();
    }
    std::unique_ptr<CoveringWindow> cover;
    if (row.setup & kBoxCovered) {
        cover = std::make_unique<CoveringWindow>();
        ASSERT_NE(cover->hWnd(), nullptr);
        ASSERT_TRUE(IsAbove(cover->hWnd(), m_hBox)) << "the box is not covered";
    }
    if (row.setup & kFrameDisabled) {
        Step("disabling the frame from another program");
        EnableWindow(m_hFrame, FALSE);
        ASSERT_FALSE(IsWindowEnabled(m_hFrame));
    }

    Step(std::string(way == Way::kSent ? "sending" : "posting") + " the row's messages");
    ASSERT_NO_FATAL_FAILURE(Deliver(row, way));
    if (!m_refused.empty()) {
        std::string list;
        for (const std::string& m : m_refused) list += " " + m;
        Step("Windows refused to post" + list);
    }
    if (row.setup & kUnload) {
        Step("starting PLOVIDAR /U");
        EXPECT_EQ(RunToExit("/U"), 0u);
    }

    if (cover != nullptr) {
        // The open box has come to the front.
        std::vector<Call> calls;
        ASSERT_TRUE(HandledUpToNow(*m_probe, &calls));
        EXPECT_TRUE(IsAbove(m_hBox, cover->hWnd())) << "the box is still covered";
    }

    switch (way == Way::kSent ? row.sent : row.posted) {
        case Outcome::kWorksOn:
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn());
            break;
        case Outcome::kEnds:
            Step("waiting for the copy to end");
            ExpectEnded(*m_copy);
            EXPECT_EQ(AboutBoxesOf(m_copy->pid()).size(), 0u);
            return;
        case Outcome::kShowsFrame:
            // Another program's restore, maximise or minimise shows the
            // frame, as it would any hidden window.
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn(true));
            EXPECT_TRUE(IsWindowVisible(m_hFrame)) << "the frame stayed hidden";
            EXPECT_TRUE(UnloadFindsTheFrame());
            break;
        case Outcome::kRenamed: {
            // The frame answers to its new title alone: "/U" finds no copy,
            // ends at once and leaves it running; the Exit command ends it.
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn(true));
            EXPECT_EQ(TextOf(m_hFrame), "Not PLOVIDAR");
            EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), nullptr);
            EXPECT_EQ(RunToExit("/U"), 0u);
            std::vector<Call> calls;
            EXPECT_TRUE(HandledUpToNow(*m_probe, &calls));
            EXPECT_TRUE(m_copy->IsRunning()) << "\"/U\" found the renamed frame";
            ASSERT_TRUE(PostMessageA(m_hFrame, WM_COMMAND, ID_APP_EXIT, 0));
            ExpectEnded(*m_copy);
            return;
        }
        case Outcome::kViewGone: {
            EXPECT_TRUE(WaitUntil(m_copy->limitMs(), [this] {
                return GetDlgItem(m_hFrame, AFX_IDW_PANE_FIRST) == nullptr;
            })) << "the view is still there";
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn());
            break;
        }
        case Outcome::kBoxDead: {
            // The box's object has let go of its window: the modal loop has
            // ended and the frame is enabled again, while the window stays
            // on screen, deaf to OK, until the copy ends.
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn(false, m_hBox));
            EXPECT_TRUE(IsWindowVisible(m_hBox)) << "the box went";
            ASSERT_TRUE(PostMessageA(m_hBox, WM_COMMAND, IDOK, 0));
            std::vector<Call> calls;
            EXPECT_TRUE(HandledUpToNow(*m_probe, &calls));
            EXPECT_TRUE(IsWindowVisible(m_hBox)) << "OK ended the dead box";
            break;
        }
        case Outcome::kOpensBox: {
            // Handled once the copy's thread takes a request posted now: in
            // the loop of the box the command opened.
            std::vector<Call> calls;
            ASSERT_TRUE(HandledUpToNow(*m_probe, &calls));
            const std::vector<HWND> boxes = AboutBoxesOf(m_copy->pid());
            ASSERT_EQ(boxes.size(), 1u) << "About boxes the command opened";
            m_hBox = boxes[0];
            ASSERT_NO_FATAL_FAILURE(ExpectWorksOn());
            break;
        }
    }
    ExpectUnloadCloses();
    EXPECT_FALSE(IsWindow(m_hBox)) << "the box outlived the copy";
}

INSTANTIATE_TEST_SUITE_P(Rows, Messages, ::testing::ValuesIn(Cases()), CaseName());

}  // namespace
}  // namespace plovidar_test
