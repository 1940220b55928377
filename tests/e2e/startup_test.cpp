// Start-up, the single-instance guard, the unload switch and the way out.
#include <cstdio>
#include <memory>
#include <string>

#include "afxres.h"
#include "fixture.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

// Frame commands that nothing handles.
const WPARAM kIgnoredCommands[] = {ID_EDIT_COPY, ID_EDIT_CUT,  ID_EDIT_PASTE,
                                   ID_EDIT_UNDO, ID_NEXT_PANE, ID_PREV_PANE};

class Startup : public E2eTest {
protected:
    // The start that just ended posted no close request to the copy: it would
    // have been handled before a take of calls posted now. The copy still
    // holds the mutex.
    void ExpectNoCloseRequest() {
        std::vector<probe::Call> calls;
        EXPECT_TRUE(HandledUpToNow(*m_probe, &calls));
        ExpectStillResident(*m_copy);
        EXPECT_TRUE(MutexExists()) << "the copy no longer holds the mutex";
    }
};

TEST_F(Startup, MutexIsGoneOnceTheCopyHasEnded) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(RunToExit("/U"), 0u);
    ExpectEnded(*p);
    // ...and a new start runs normally.
    auto again = StartResident();
    EXPECT_NE(again, nullptr);
}

// A copy started as administrator holds the mutex under a security
// descriptor that gives this user nothing: a start may not open it, and
// ends at once all the same, with the switch or without, starting nothing.
// Here the test holds the name that way, with an empty access list.
TEST_F(Startup, EndsWhereItMayNotOpenTheRunningCopysMutex) {
    SECURITY_DESCRIPTOR sd;
    ACL acl;
    ASSERT_TRUE(InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(InitializeAcl(&acl, sizeof acl, ACL_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&sd, TRUE, &acl, FALSE));
    SECURITY_ATTRIBUTES sa = {sizeof sa, &sd, FALSE};
    const std::unique_ptr<void, decltype(&CloseHandle)> mutex(CreateMutexA(&sa, FALSE, kMutexName),
                                                              &CloseHandle);
    ASSERT_NE(mutex.get(), nullptr) << "error " << GetLastError();
    ASSERT_EQ(GetLastError(), 0u) << "the mutex was there before the test";

    for (const char* args : {"", "/U"}) {
        SCOPED_TRACE(std::string("PLOVIDAR.exe ") + args);
        EXPECT_EQ(RunToExit(args), 0u);
        EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), nullptr) << "a window was left behind";
        EXPECT_TRUE(HotKeyIsFree(VK_UP));
        EXPECT_TRUE(HotKeyIsFree(VK_DOWN));
    }
}

TEST_F(Startup, UnhandledCommandsDoNothing) {
    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    for (WPARAM id : kIgnoredCommands) {
        SCOPED_TRACE("WM_COMMAND " + std::to_string(id));
        EXPECT_TRUE(p->SendToFrame(WM_COMMAND, id));
        ExpectStillResident(*p);
    }
}

TEST_F(Startup, WritesNothingUnderTheRegistryKey) {
    const char key[] = "Software\\Local AppWizard-Generated Applications";
    HKEY h = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h), ERROR_FILE_NOT_FOUND)
        << "the key exists before the test";

    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(PostMessageA(m_hFrame, WM_COMMAND, ID_APP_EXIT, 0));
    ASSERT_TRUE(p->WaitForExit()) << p->why();

    LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &h);
    if (rc == ERROR_SUCCESS) RegCloseKey(h);
    EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND) << "HKCU\\" << key << " was created";
}

// ---------------------------------------------------------------------------
// The unload switch: "/" directly followed by "U" or "u", anywhere, also in
// command lines far longer or stranger than anyone types. Every other command
// line, none at all included, starts a copy when none runs and otherwise
// ends at once, leaving the running copy as it was.

struct SwitchCase {
    const char* name;
    std::string args;
    bool isSwitch;
};

// `length` bytes of `piece` over and over, ending in `end`.
std::string Filled(size_t length, const std::string& piece, const std::string& end) {
    std::string text;
    while (text.size() + end.size() < length) text += piece;
    text.resize(length - end.size());
    return text + end;
}

const SwitchCase kSwitchCases[] = {
    {"NoArguments", "", false},
    {"SlashUpperU", "/U", true},
    {"SlashLowerU", "/u", true},
    {"InsideAWord", "/Update", true},
    {"AfterOtherText", "x/u", true},
    {"InsideAPath", "C:/Users/files", true},
    {"InsideQuotes", "-a \"/u\" b", true},
    {"AfterOtherArguments", "one two /U", true},
    {"Dash", "-U", false},
    {"BareLetter", "U", false},
    {"Backslash", "\\U", false},
    {"SlashThenSpace", "/ U", false},
    {"TrailingSlash", "files /", false},
    {"OtherLetter", "/x /y", false},
    {"LongWithoutSwitch", Filled(8000, "word ", ""), false},
    {"LongSwitchAtTheVeryEnd", Filled(8000, "word ", "/U"), true},
    {"LongSwitchAtTheStart", "/u" + Filled(7998, " word", ""), true},
    {"LongLoneSlashAtTheEnd", Filled(8000, "word ", "/"), false},
    {"LongOnlySlashes", std::string(8000, '/'), false},
    {"LongSlashesThenU", std::string(7999, '/') + "u", true},
    {"HighBytesWithoutSwitch", Filled(8000, "caf\xE9 \xFF\x80/\xD5 ", ""), false},
    {"HighBytesThenSwitch", Filled(8000, "\xE9\xFF\x81 ", "\xE9/u\xE9"), true},
    {"HighBytesLoneSlashAtTheEnd", Filled(8000, "\xE9\xFF", "/"), false},
    // Letters that look like U but are other bytes: U with marks in the
    // ANSI page, and the UTF-8 bytes of U umlaut.
    {"SlashBeforeAccentedU", "/\xDA /\xDB /\xDC /\xD9 /\xFA /\xFC", false},
    {"SlashBeforeUtf8UUmlaut", "/\xC3\x9C", false},
};

class UnloadSwitch : public Startup, public ::testing::WithParamInterface<SwitchCase> {
protected:
    void SetUp() override {
        E2eTest::SetUp();
        ASSERT_LT(PlovidarExePath().size() + 3 + GetParam().args.size(), 32767u)
            << "longer than CreateProcess takes";
    }
};

// A copy running: the switch closes it, anything else leaves it be.
TEST_P(UnloadSwitch, WithACopyRunning) {
    const SwitchCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(StartProbed());

    EXPECT_EQ(RunToExit(c.args), 0u) << "PLOVIDAR.exe " << c.args;

    SCOPED_TRACE("arguments \"" + c.args + "\"");
    if (c.isSwitch) {
        ExpectEnded(*m_copy);
        EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), nullptr);
    } else {
        ExpectNoCloseRequest();
    }
}

// No copy running: the switch starts nothing, anything else starts one.
TEST_P(UnloadSwitch, WithNoCopyRunning) {
    const SwitchCase& c = GetParam();
    if (c.isSwitch) {
        EXPECT_EQ(RunToExit(c.args), 0u) << "PLOVIDAR.exe " << c.args;
        EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), nullptr) << "a window was left behind";
        EXPECT_FALSE(MutexExists());
        EXPECT_TRUE(HotKeyIsFree(VK_UP));
        EXPECT_TRUE(HotKeyIsFree(VK_DOWN));
    } else {
        auto p = StartResident(c.args);
        ASSERT_NE(p, nullptr) << "\"" << c.args << "\" did not start a copy";
        ExpectStillResident(*p);  // both combinations held
        EXPECT_TRUE(MutexExists());
        // The Exit command ends it.
        ASSERT_TRUE(PostMessageA(m_hFrame, WM_COMMAND, ID_APP_EXIT, 0));
        ExpectEnded(*p);
    }
}

INSTANTIATE_TEST_SUITE_P(Arguments, UnloadSwitch, ::testing::ValuesIn(kSwitchCases), CaseName());

// The program's own name is not part of the arguments, even where its path
// holds "/u" itself. By Windows' rule a quoted name ends at its closing
// quote, whatever follows it; an unquoted one at the first white space,
// whatever bytes it holds before that. What follows the name is searched
// for the switch like any other arguments.
struct ProgramPathCase {
    const char* name;
    const char* folder;  // below the build folder; written with '/'
    bool quoted;
    const char* after;  // directly after the name, not even a space between
    bool isSwitch;
};

const ProgramPathCase kProgramPathCases[] = {
    {"Unquoted", "upside", false, "", false},
    {"Quoted", "upside", true, "", false},
    {"QuotedWithSpace", "turn it/upside", true, "", false},
    // A byte above 127 must not end an unquoted name early.
    {"UnquotedWithHighByte", "caf\xE9/upside", false, "", false},
    {"QuotedThenSlashU", "plain", true, "/U", true},
    {"QuotedThenTextSlashU", "plain", true, "x/u", true},
    {"QuotedThenText", "plain", true, "files", false},
    {"QuotedHoldingSlashUThenText", "turn it/upside", true, "files", false},
};

class ProgramPath : public Startup, public ::testing::WithParamInterface<ProgramPathCase> {
protected:
    // The command line of the case, for a copy of PLOVIDAR.exe in its folder.
    // The folders are on the prefix's own drive C:, which no test in another
    // Wine server's prefix shares.
    std::string CommandLine() {
        const ProgramPathCase& c = GetParam();
        std::string folder = "C:/program-paths/";
        CreateDirectoryA(folder.c_str(), nullptr);
        for (const char* p = c.folder; *p != '\0'; ++p) {
            if (*p == '/') CreateDirectoryA(folder.c_str(), nullptr);
            folder += *p;
        }
        CreateDirectoryA(folder.c_str(), nullptr);
        const std::string exe = folder + "/PLOVIDAR.exe";
        EXPECT_TRUE(CopyFileA(PlovidarExePath().c_str(), exe.c_str(), FALSE)) << exe;
        return (c.quoted ? "\"" + exe + "\"" : exe) + c.after;
    }
};

TEST_P(ProgramPath, WithNoCopyRunning) {
    const ProgramPathCase& c = GetParam();
    const std::string cmd = CommandLine();
    Copy run;
    ASSERT_TRUE(run.StartCommandLine(cmd)) << run.why();
    if (c.isSwitch) {
        EXPECT_TRUE(run.WaitForExit()) << cmd << ": " << run.why();
        EXPECT_EQ(run.exitCode(), 0u) << cmd;
        EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), nullptr) << cmd << " left a window behind";
        EXPECT_FALSE(MutexExists()) << cmd;
    } else {
        EXPECT_TRUE(run.WaitForFrame()) << "started as " << cmd << ": " << run.why();
    }
}

TEST_P(ProgramPath, WithACopyRunning) {
    const ProgramPathCase& c = GetParam();
    const std::string cmd = CommandLine();
    ASSERT_NO_FATAL_FAILURE(StartProbed());

    Copy run;
    ASSERT_TRUE(run.StartCommandLine(cmd)) << run.why();
    EXPECT_TRUE(run.WaitForExit()) << cmd << ": " << run.why();
    EXPECT_EQ(run.exitCode(), 0u) << cmd;

    SCOPED_TRACE("started as " + cmd);
    if (c.isSwitch) {
        ExpectEnded(*m_copy);
    } else {
        ExpectNoCloseRequest();
    }
}

INSTANTIATE_TEST_SUITE_P(Names, ProgramPath, ::testing::ValuesIn(kProgramPathCases), CaseName());

// Every message the foreign window gets while it is watched, the sentinel
// aside: a hidden window that nobody touches gets none.
std::string g_foreignMessages;
bool g_foreignWatched = false;
bool g_foreignSentinelTaken = false;
const UINT kForeignSentinel = WM_APP + 0x51;

LRESULT CALLBACK ForeignProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == kForeignSentinel) {
        g_foreignSentinelTaken = true;
    } else if (g_foreignWatched) {
        char text[48];
        std::snprintf(text, sizeof text, " 0x%04X(0x%llX)", m, static_cast<unsigned long long>(w));
        g_foreignMessages += text;
    }
    return DefWindowProcA(h, m, w, l);
}

// Another program's window that happens to carry the title is left alone;
// the running copy is still found and closed.
TEST_F(Startup, ForeignWindowWithTheTitleSurvivesUnload) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = &ForeignProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "ForeignPlovidarLookalike";
    RegisterClassA(&wc);

    auto p = StartResident();
    ASSERT_NE(p, nullptr);
    // Created after the frame, so a search by title meets it first.
    HWND hForeign = CreateWindowExA(0, wc.lpszClassName, kFrameTitle, WS_OVERLAPPED, 0, 0, 10, 10,
                                    nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hForeign, nullptr);
    ASSERT_EQ(FindWindowA(nullptr, kFrameTitle), hForeign);

    g_foreignWatched = true;
    EXPECT_EQ(RunToExit("/U"), 0u);
    ExpectEnded(*p);
    // A close request the start posted before it ended is handled before a
    // sentinel posted now.
    ASSERT_TRUE(PostMessageA(hForeign, kForeignSentinel, 0, 0));
    const bool taken = WaitUntilPumping(p->limitMs(), [] { return g_foreignSentinelTaken; });
    EXPECT_TRUE(taken) << "the foreign window's queue did not move";
    g_foreignWatched = false;
    EXPECT_TRUE(IsWindow(hForeign));
    EXPECT_EQ(g_foreignMessages, "") << "messages (and their wParam) the foreign window got";
    DestroyWindow(hForeign);
}

}  // namespace
}  // namespace plovidar_test
