// Proves the probe against probe_target.exe before any test trusts it with
// PLOVIDAR.exe: what it reads inside the process, what its stand-ins answer
// and record, and that redirected imports go back.
#include <windows.h>

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plovidar_process.h"
#include "probe_client.h"
#include "probe_target.h"

namespace {

using namespace probe;
using namespace probe_target;
using probe_wire::DpiFunctions;

// Upper bound in milliseconds for each wait on the target: its window, the end of a script and its
// exit. Probe::Load gets the same limit, and the last test sets it again as the answer time after
// shortening it.
constexpr DWORD kWaitMs = 10000;

std::string NextToExe(const char* file) {
    std::string dll = Probe::DllNextToExe();
    return dll.substr(0, dll.find_last_of('\\') + 1) + file;
}

// Carried through the LPARAM of EnumWindows: SetUp fills in `pid`, MatchWindow fills in `found`.
// `found` stays null when no window matches.
struct FindWindowOf {
    DWORD pid;
    HWND found;
};

BOOL CALLBACK MatchWindow(HWND hwnd, LPARAM param) {
    auto* search = reinterpret_cast<FindWindowOf*>(param);
    DWORD pid = 0;
    char name[64];
    GetWindowThreadProcessId(hwnd, &pid);
    // The process id is compared as well as the class name, since another running target would
    // have a window of the same class.
    if (pid == search->pid && GetClassNameA(hwnd, name, sizeof name) &&
        std::strcmp(name, kClassName) == 0) {
        search->found = hwnd;
        // FALSE ends the enumeration at the first match. EnumWindows then returns FALSE too, which
        // is why SetUp looks at `found` and not at the return value.
        return FALSE;
    }
    return TRUE;
}

// Threads of the process, as the system lists them.
int ThreadsOf(DWORD pid) {
    // With TH32CS_SNAPTHREAD the process id argument is ignored and the snapshot holds the threads
    // of the whole system, so the loop has to filter by owner.
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    int count = 0;
    THREADENTRY32 entry = {};
    // Thread32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        count += entry.th32OwnerProcessID == pid;
    CloseHandle(snapshot);
    return count;
}

// Starts a target program, waits for its window and hooks the window's
// thread with the probe, which then serves on that thread.
class ProbeTest : public ::testing::Test {
protected:
    // Derived fixtures override this to run the same set-up against another program. SetUp runs
    // after construction, so the call there reaches the override.
    virtual const char* TargetExe() const { return "probe_target.exe"; }

    // Simulates one display and posts the target a turn now and one later.
    // The target turns now and once more from a timer of laterMs.
    void TurnNowAndLater(UINT laterMs = 0);

    // A failed ASSERT leaves SetUp early and the test body is skipped, but gtest still runs
    // TearDown. Members must therefore keep their null defaults until they hold something that
    // TearDown has to release.
    void SetUp() override {
        // TRUE makes the event handles inheritable, so the same handle values are valid in the
        // child and can be passed to it as plain numbers.
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        // Both events reset themselves: one successful wait consumes the signal. That lets Run
        // wait on done_ again and again without an earlier script's signal ending the next wait.
        ready_ = CreateEventA(&inherit, FALSE, FALSE, nullptr);
        done_ = CreateEventA(&inherit, FALSE, FALSE, nullptr);
        ASSERT_TRUE(ready_ && done_) << "CreateEventA failed, error " << GetLastError();

        std::string exe = NextToExe(TargetExe());
        // The command line is the quoted path, which may contain spaces, followed by the ready and
        // done handles in decimal.
        std::string command = "\"" + exe + "\" " +
                              std::to_string(reinterpret_cast<std::uintptr_t>(ready_)) + " " +
                              std::to_string(reinterpret_cast<std::uintptr_t>(done_));
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        ASSERT_TRUE(plovidar_test::StartProcessOnWine(
            command,
            [&] {
                // The TRUE turns on handle inheritance. Without it the two numbers on the command
                // line would name nothing in the child.
                return CreateProcessA(exe.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process_);
            }))
            << exe << ": CreateProcessA failed, error " << GetLastError();
        // The window search below comes after this wait, because before the signal there may be no
        // window to find.
        ASSERT_TRUE(WaitFor(ready_)) << exe << " never showed its window";

        FindWindowOf search = {process_.dwProcessId, nullptr};
        EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
        hwnd_ = search.found;
        ASSERT_NE(hwnd_, nullptr) << "no " << kClassName << " window in " << exe;

        // Counted before Probe::Load, so the number is a baseline without the probe.
        // StartsNoThreadOfItsOwn compares against it.
        threadsBefore_ = ThreadsOf(process_.dwProcessId);
        std::string error;
        // The probe is tied to this window, so hwnd_ must be found first. A failed load returns
        // null and puts the reason in `error`.
        probe_ = Probe::Load(hwnd_, Probe::DllNextToExe(), kWaitMs, &error);
        ASSERT_TRUE(probe_) << error;
    }

    // Copes with a SetUp that stopped at any step, which is why each handle is tested before use.
    // The order matters: the probe goes while its target is still running, then the window is
    // closed, then the process is waited for.
    void TearDown() override {
        probe_.reset();
        if (process_.hProcess) {
            // WM_CLOSE asks the target to leave by itself. If no window was found nothing asks it
            // to, the wait below normally runs out and the process is terminated, so no target
            // outlives its test.
            if (hwnd_) PostMessageA(hwnd_, WM_CLOSE, 0, 0);
            if (WaitForSingleObject(process_.hProcess, kWaitMs) != WAIT_OBJECT_0)
                TerminateProcess(process_.hProcess, 1);
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
        if (ready_) CloseHandle(ready_);
        if (done_) CloseHandle(done_);
    }

    // True once `event` is set; false if the target died or took too long.
    bool WaitFor(HANDLE event) {
        // The event comes first because WaitForMultipleObjects reports the lowest signalled index.
        // A target that sets the event and then exits still counts as a success, while a death
        // alone gives WAIT_OBJECT_0 + 1 and so false, without sitting out the whole time limit.
        HANDLE handles[] = {event, process_.hProcess};
        return WaitForMultipleObjects(2, handles, FALSE, kWaitMs) == WAIT_OBJECT_0;
    }

    // Takes the calls since the last take onto *calls (Probe::Take): the
    // probe answers and its log lost none.
    ::testing::AssertionResult Taken(std::vector<Call>* calls, DWORD* pending = nullptr) {
        // Starts as true so that a Take which succeeds without writing the flag is reported as a
        // failure instead of passing unnoticed.
        bool overflowed = true;
        if (!probe_->Take(calls, &overflowed, pending))
            return ::testing::AssertionFailure() << probe_->error();
        if (overflowed) return ::testing::AssertionFailure() << "the probe's log lost calls";
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult Run(Script script, LPARAM arg = 0) {
        // Posting returns at once, so the waiting is left to WaitFor, which also notices when the
        // target dies. `arg` travels as the LPARAM; for kCursorCalls it is the number of calls to
        // make. Scripts run one at a time, since a single done_ event serves them all.
        if (!PostMessageA(hwnd_, kRunMessage, script, arg))
            return ::testing::AssertionFailure() << "PostMessageA failed, error " << GetLastError();
        if (!WaitFor(done_))
            return ::testing::AssertionFailure() << "target did not finish script " << script;
        return ::testing::AssertionSuccess();
    }

    // A null hProcess means that no process was started, and TearDown then skips closing the
    // window and waiting.
    PROCESS_INFORMATION process_ = {};
    HANDLE ready_ = nullptr;
    HANDLE done_ = nullptr;
    HWND hwnd_ = nullptr;
    int threadsBefore_ = -1;  // the target's threads before the probe came
    std::unique_ptr<Probe> probe_;
};

// ---------------------------------------------------------------------------
// DEVMODE expectations, compared field by field (DevModeDiff) so a stand-in
// that writes a field a real EnumDisplaySettingsA would not is caught too.

struct Shown {
    // The part of a display's state that a read reports and that differs between displays. Colour
    // depth and frequency are the same for each and are put in by Read.
    LONG x, y;
    DWORD width, height, orientation;
};

// The dmFields mask expected after a successful read. It has to name exactly the fields that Read
// puts, or the expected DEVMODE would contradict itself.
constexpr DWORD kReadFields = DM_POSITION | DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT |
                              DM_BITSPERPEL | DM_DISPLAYFREQUENCY;

// The target's buffer after a successful read of a display showing `shown`:
// only the fields a real call fills, and only those within dmSize.
DEVMODEA Read(WORD size, Shown shown) {
    DEVMODEA mode = Prefilled(size);
    auto put = [&mode, size](std::size_t offset, DWORD value) {
        // A field is put only when all four of its bytes lie within dmSize. dmDisplayFrequency,
        // for example, starts at offset 120 and so needs a size of at least 124; with a smaller
        // one its prefill must survive.
        if (offset + sizeof value <= size)
            std::memcpy(reinterpret_cast<char*>(&mode) + offset, &value, sizeof value);
    };
    put(offsetof(DEVMODEA, dmFields), kReadFields);
    put(offsetof(DEVMODEA, dmPosition), static_cast<DWORD>(shown.x));
    // dmPosition is a pair of LONGs, x and then y, so y lies four bytes after x. Negative
    // coordinates keep their bits through the cast to DWORD.
    put(offsetof(DEVMODEA, dmPosition) + 4, static_cast<DWORD>(shown.y));
    put(offsetof(DEVMODEA, dmDisplayOrientation), shown.orientation);
    put(offsetof(DEVMODEA, dmBitsPerPel), 32);
    put(offsetof(DEVMODEA, dmPelsWidth), shown.width);
    put(offsetof(DEVMODEA, dmPelsHeight), shown.height);
    put(offsetof(DEVMODEA, dmDisplayFrequency), 60);
    return mode;
}

// What the target passes to ChangeDisplaySettingsExA after its first read.
DEVMODEA Asked(DEVMODEA firstRead) {
    // The argument is a copy, and all fields but these two stay as the first read left them. After
    // a failed first read that is the untouched prefill, which the third scenario relies on.
    // dmFields names the orientation alone, so the leftover size and position are not part of the
    // request.
    firstRead.dmDisplayOrientation = DMDO_180;
    firstRead.dmFields = DM_DISPLAYORIENTATION;
    return firstRead;
}

// One expected call. Which fields count depends on `fn`: ExpectCall compares `point` for
// GetCursorPos only, and name and DEVMODE for the others. The small builders below fill the unused
// fields with neutral values.
struct Want {
    Fn fn;
    const char* name;  // nullptr: NULL wanted
    LONG result;
    POINT point;  // GetCursorPos
    // When true a NULL DEVMODE pointer is wanted and `mode` is not looked at.
    bool modeNull;
    DEVMODEA mode;
};

Want CursorCall(LONG result, POINT point) {
    return {Fn::GetCursorPos, nullptr, result, point, true, {}};
}
Want EnumCall(const char* name, LONG result, DEVMODEA mode) {
    return {Fn::EnumDisplaySettingsA, name, result, {}, false, mode};
}
// Note the order of the arguments: the DEVMODE here is what the target passes in, so it comes
// before the result, whereas EnumCall takes the result first and then the buffer it leaves.
Want ChangeExCall(const char* name, DEVMODEA mode, LONG result) {
    return {Fn::ChangeDisplaySettingsExA, name, result, {}, false, mode};
}
// Stands for the call with neither a device name nor a DEVMODE. ExpectCall checks that its flags
// are 0.
Want ApplyCall(LONG result) { return {Fn::ChangeDisplaySettingsA, nullptr, result, {}, true, {}}; }

// Uses EXPECT throughout, so one wrong call reports all its differing fields and the caller goes
// on to the next call.
void ExpectCall(const std::string& where, const Call& got, const Want& want) {
    EXPECT_EQ(got.fn, want.fn) << where;
    // With the wrong function the remaining fields would mean something else, and comparing them
    // would only bury the real failure.
    if (got.fn != want.fn) return;
    EXPECT_EQ(got.result, want.result) << where << ": result";
    if (want.fn == Fn::GetCursorPos) {
        EXPECT_EQ(got.point.x, want.point.x) << where << ": point.x";
        EXPECT_EQ(got.point.y, want.point.y) << where << ": point.y";
        return;
    }
    EXPECT_EQ(got.nameNull, want.name == nullptr) << where << ": name is NULL";
    if (want.name) {
        EXPECT_EQ(got.name, want.name) << where << ": name";
    }
    EXPECT_EQ(got.devModeNull, want.modeNull) << where << ": DEVMODE is NULL";
    // If just one side is NULL the line above has already reported it, and there is no pair of
    // DEVMODEs to compare.
    if (!want.modeNull && !got.devModeNull) {
        // DevModeDiff returns text describing the differences, so an empty string means equal and
        // a failure prints the fields concerned.
        EXPECT_EQ(DevModeDiff(got.devMode, want.mode), "") << where << ": DEVMODE";
    }
    // These arguments are the same in each call the target makes, so they are checked here and not
    // repeated in every Want.
    switch (want.fn) {
        case Fn::EnumDisplaySettingsA:
            EXPECT_EQ(got.modeNum, ENUM_CURRENT_SETTINGS) << where << ": iModeNum";
            break;
        case Fn::ChangeDisplaySettingsExA:
            EXPECT_EQ(got.hwnd, nullptr) << where << ": hwnd";
            EXPECT_EQ(got.flags, kChangeFlags) << where << ": dwflags";
            EXPECT_TRUE(got.lParamNull) << where << ": lParam is NULL";
            break;
        case Fn::ChangeDisplaySettingsA:
            EXPECT_EQ(got.flags, 0u) << where << ": dwflags";
            break;
        default:
            break;
    }
}

// A display of this name, which need not be the n-th display's.
Display Screen(const char* name, LONG x, LONG y, DWORD width, DWORD height, DWORD orientation,
               bool readable = true) {
    Display display = MakeDisplay(1, x, y, width, height, orientation, readable);
    // The name is replaced after MakeDisplay has built the rest, which allows spellings and
    // numbers such as DISPLAY7 that do not follow from a position in the list.
    display.name = name;
    return display;
}

// `calls` lists what kDisplayScript makes, in order: the pointer, a read of each of three
// displays, a second read of display 2 with a short buffer, the change of display 1, the apply
// call and a last read of display 1.
struct Scenario {
    const char* name;
    Layout layout;
    std::vector<Want> calls;
    Layout after;  // the layout as ReadLayout should show it afterwards
};

// Each scenario feeds the same fixed script a different layout, so the order and names of the
// calls stay alike and only answers and buffers vary.
std::vector<Scenario> Scenarios() {
    const char* d1 = kDisplays[0];
    const char* d2 = kDisplays[1];
    const char* d3 = kDisplays[2];
    const WORD full = sizeof(DEVMODEA);
    std::vector<Scenario> scenarios;

    {
        Scenario s;
        s.name = "pointer on the second of three, third unreadable";
        // Lies on the second display, which covers x from 1920 to 2943 and y from 0 to 1279.
        s.layout.cursor = {2000, 500};
        s.layout.displays = {Screen(d1, 0, 0, 1920, 1080, DMDO_DEFAULT),
                             Screen(d2, 1920, 0, 1024, 1280, DMDO_90),
                             Screen(d3, 2944, 0, 800, 600, DMDO_DEFAULT, false)};
        Shown first = {0, 0, 1920, 1080, DMDO_DEFAULT};
        Shown second = {1920, 0, 1024, 1280, DMDO_90};
        // The third display fails its read and must leave the buffer at its prefill. The short
        // read of the second display must fill only what fits in kShortSize. The last read must
        // already show the turn made by the change call.
        s.calls = {CursorCall(TRUE, {2000, 500}),
                   EnumCall(d1, TRUE, Read(full, first)),
                   EnumCall(d2, TRUE, Read(full, second)),
                   EnumCall(d3, FALSE, Prefilled(full)),
                   EnumCall(d2, TRUE, Read(kShortSize, second)),
                   ChangeExCall(d1, Asked(Read(full, first)), DISP_CHANGE_SUCCESSFUL),
                   ApplyCall(DISP_CHANGE_SUCCESSFUL),
                   EnumCall(d1, TRUE, Read(full, {0, 0, 1920, 1080, DMDO_180}))};
        s.after = s.layout;
        // Only the orientation changes. A turn from 0 to 180 degrees does not swap the axes, so
        // the size stays 1920 by 1080.
        s.after.displays[0].orientation = DMDO_180;
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "change refused, pointer unknown, names in another case";
        // A failing pointer call returns FALSE, and the recorded point is then expected to be (0,
        // 0).
        s.layout.cursorFails = true;
        // A refused change must leave the display alone, so the script's last read still shows
        // DMDO_270 and the layout afterwards equals the one before. The apply result is configured
        // separately and is different, so the two answers cannot be mixed up.
        s.layout.changeExResult = DISP_CHANGE_BADMODE;
        s.layout.applyResult = DISP_CHANGE_FAILED;
        // The target asks with its own spelling and must still find these displays, so the lookup
        // has to ignore case. The recorded calls carry the target's spelling, whereas ReadLayout
        // must return the layout's.
        s.layout.displays = {Screen("\\\\.\\display1", 0, 0, 2560, 1440, DMDO_270),
                             Screen("\\\\.\\Display2", 2560, 0, 1920, 1080, DMDO_DEFAULT, false),
                             Screen("\\\\.\\dIsPlAy3", -1080, 0, 1080, 1920, DMDO_90)};
        Shown first = {0, 0, 2560, 1440, DMDO_270};
        s.calls = {CursorCall(FALSE, {0, 0}),
                   EnumCall(d1, TRUE, Read(full, first)),
                   EnumCall(d2, FALSE, Prefilled(full)),
                   EnumCall(d3, TRUE, Read(full, {-1080, 0, 1080, 1920, DMDO_90})),
                   EnumCall(d2, FALSE, Prefilled(kShortSize)),
                   ChangeExCall(d1, Asked(Read(full, first)), DISP_CHANGE_BADMODE),
                   ApplyCall(DISP_CHANGE_FAILED),
                   EnumCall(d1, TRUE, Read(full, first))};
        s.after = s.layout;
        scenarios.push_back(s);
    }
    {
        Scenario s;
        s.name = "only a display the program does not ask for";
        // Outside the only display, yet still answered unchanged and with TRUE: a pointer position
        // needs no display under it.
        s.layout.cursor = {-100, -100};
        s.layout.displays = {Screen("\\\\.\\DISPLAY7", 0, 0, 800, 600, DMDO_DEFAULT)};
        // None of the three names asked for is in the layout, so each read fails with its buffer
        // untouched and the change of display 1 gives DISP_CHANGE_BADPARAM without being
        // configured to. The apply call names no display and still succeeds.
        s.calls = {CursorCall(TRUE, {-100, -100}),
                   EnumCall(d1, FALSE, Prefilled(full)),
                   EnumCall(d2, FALSE, Prefilled(full)),
                   EnumCall(d3, FALSE, Prefilled(full)),
                   EnumCall(d2, FALSE, Prefilled(kShortSize)),
                   ChangeExCall(d1, Asked(Prefilled(full)), DISP_CHANGE_BADPARAM),
                   ApplyCall(DISP_CHANGE_SUCCESSFUL),
                   EnumCall(d1, FALSE, Prefilled(full))};
        s.after = s.layout;
        scenarios.push_back(s);
    }
    return scenarios;
}

// The count is an ASSERT because the loop indexes both lists by the expected length. It ends only
// this function, so a caller would carry on after it. Displays are compared by position in the
// list, so their order counts as well.
void ExpectLayout(const std::string& where, const Layout& got, const Layout& want) {
    ASSERT_EQ(got.displays.size(), want.displays.size()) << where << ": displays";
    EXPECT_EQ(got.cursor.x, want.cursor.x) << where << ": cursor.x";
    EXPECT_EQ(got.cursor.y, want.cursor.y) << where << ": cursor.y";
    for (std::size_t i = 0; i < want.displays.size(); ++i) {
        const Display& g = got.displays[i];
        const Display& w = want.displays[i];
        std::string at = where + ", display " + w.name;
        EXPECT_EQ(g.name, w.name) << at;
        EXPECT_EQ(g.readable, w.readable) << at << ": readable";
        EXPECT_EQ(g.position.x, w.position.x) << at << ": x";
        EXPECT_EQ(g.position.y, w.position.y) << at << ": y";
        EXPECT_EQ(g.width, w.width) << at << ": width";
        EXPECT_EQ(g.height, w.height) << at << ": height";
        EXPECT_EQ(g.orientation, w.orientation) << at << ": orientation";
    }
}

// ---------------------------------------------------------------------------

TEST_F(ProbeTest, ReadsWindowClassFromInsideTheProcess) {
    ClassInfo info;
    ASSERT_TRUE(probe_->ClassOf(hwnd_, &info)) << probe_->error();
    EXPECT_EQ(info.className, kClassName);
    EXPECT_NE(info.arrowCursor, nullptr) << "LoadCursorA(NULL, IDC_ARROW) in the target";
    // Flags, handles and the brush value are all widened to ULONG_PTR so that one loop can compare
    // them and name the field that differs. The background row follows the Windows convention that
    // a class may give a system colour index plus 1 in place of a brush.
    struct {
        const char* field;
        ULONG_PTR got;
        ULONG_PTR want;
    } rows[] = {
        {"style", info.style, kClassStyle},
        {"hCursor", reinterpret_cast<ULONG_PTR>(info.cursor),
         reinterpret_cast<ULONG_PTR>(info.arrowCursor)},
        {"hbrBackground", reinterpret_cast<ULONG_PTR>(info.background), kBackgroundColor + 1},
        {"hIcon", reinterpret_cast<ULONG_PTR>(info.icon), 0},
        {"hIconSm", reinterpret_cast<ULONG_PTR>(info.iconSmall), 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.got, row.want) << row.field;

    // A failed request must return false and also leave a message in error(), since the other
    // tests print that text.
    HWND bogus = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x7ffffff0));
    EXPECT_FALSE(probe_->ClassOf(bogus, &info)) << "class of a window that does not exist";
    EXPECT_NE(probe_->error(), "");
}

TEST_F(ProbeTest, TellsWhichModulesAreLoaded) {
    // The two spellings of user32 check that case is ignored. The probe's own DLL has to be listed
    // because it is what answers from inside the target.
    struct {
        const char* module;
        bool want;
    } rows[] = {
        {"user32.dll", true},
        {"USER32.DLL", true},
        {"plovidar_probe.dll", true},
        {"no_such_driver.dll", false},
    };
    for (const auto& row : rows) {
        // Set to the opposite of the expected answer, so a request that succeeds without writing
        // the result fails the row.
        bool loaded = !row.want;
        ASSERT_TRUE(probe_->ModuleLoaded(row.module, &loaded))
            << row.module << ": " << probe_->error();
        EXPECT_EQ(loaded, row.want) << row.module;
    }
}

// Every scenario on the target's display script: what each call answers and
// records, and the layout after.
TEST_F(ProbeTest, SimulatesDisplaysAndRecordsEveryCall) {
    // All scenarios run in one target process, so each Simulate also has to replace the layout
    // left by the one before, and each take has to leave the log empty for the next.
    for (const Scenario& s : Scenarios()) {
        SCOPED_TRACE(s.name);
        Hooks hooks;
        ASSERT_TRUE(probe_->Simulate(s.layout, &hooks)) << probe_->error();
        ASSERT_TRUE(Run(kDisplayScript));
        std::vector<Call> calls;
        ASSERT_TRUE(Taken(&calls));
        // Fatal, because the loop below uses the same index for the recorded and the expected
        // calls.
        ASSERT_EQ(calls.size(), s.calls.size()) << "calls recorded:" << Describe(calls);
        for (std::size_t i = 0; i < calls.size(); ++i)
            ExpectCall("call " + std::to_string(i) + " " + probe::Describe(calls[i]), calls[i],
                       s.calls[i]);
        Layout now;
        ASSERT_TRUE(probe_->ReadLayout(&now)) << probe_->error();
        ExpectLayout("after the script", now, s.after);
    }
}

TEST_F(ProbeTest, PointerMovesBetweenActions) {
    Hooks hooks;
    Layout layout;
    layout.displays = {Screen(kDisplays[0], 0, 0, 1920, 1080, DMDO_DEFAULT)};
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
    // SetCursor alters the running simulation without another Simulate. The middle row sets (300,
    // 200) but fails, so (0, 0) is wanted; the last row shows that the failure does not stick.
    struct {
        POINT cursor;
        bool fails;
        LONG wantResult;
        POINT wantPoint;
    } rows[] = {
        {{-5, 7}, false, TRUE, {-5, 7}},
        {{300, 200}, true, FALSE, {0, 0}},
        {{1919, 1079}, false, TRUE, {1919, 1079}},
    };
    for (const auto& row : rows) {
        std::string where = "cursor (" + std::to_string(row.cursor.x) + "," +
                            std::to_string(row.cursor.y) + (row.fails ? ") failing" : ")");
        ASSERT_TRUE(probe_->SetCursor(row.cursor, row.fails)) << where << ": " << probe_->error();
        ASSERT_TRUE(Run(kCursorCalls, 1)) << where;
        std::vector<Call> calls;
        ASSERT_TRUE(Taken(&calls)) << where;
        ASSERT_EQ(calls.size(), 1u) << where << Describe(calls);
        ExpectCall(where, calls[0], CursorCall(row.wantResult, row.wantPoint));
    }
}

TEST_F(ProbeTest, CallLogIsBoundedAndClearedByTaking) {
    Hooks hooks;
    // An empty layout is enough, as this test only makes pointer calls and those need no display.
    ASSERT_TRUE(probe_->Simulate(Layout(), &hooks)) << probe_->error();
    const unsigned max = probe_wire::kMaxCalls;
    // The order of the rows matters. Exactly kMaxCalls calls still fit; one more keeps kMaxCalls
    // and raises the flag. The last row makes no call, so a count or flag other than zero there
    // would be left over from the row before.
    struct {
        unsigned made;
        unsigned wantCount;
        bool wantOverflow;
    } rows[] = {
        {1, 1, false},
        {max, max, false},
        {max + 1, max, true},
        {0, 0, false},
    };
    for (const auto& row : rows) {
        std::string where = std::to_string(row.made) + " calls made";
        ASSERT_TRUE(Run(kCursorCalls, row.made)) << where;
        std::vector<Call> calls;
        bool overflowed = !row.wantOverflow;
        // Calls Take directly because Taken treats an overflow as a failure, and here one is
        // expected.
        ASSERT_TRUE(probe_->Take(&calls, &overflowed)) << where << ": " << probe_->error();
        EXPECT_EQ(calls.size(), row.wantCount) << where;
        EXPECT_EQ(overflowed, row.wantOverflow) << where << ": overflowed";
    }
}

TEST_F(ProbeTest, RestorePutsTheImportsBack) {
    Layout layout;
    // An unlikely position for the real pointer, so an answer of (12345, 67) can be told to come
    // from the simulation.
    layout.cursor = {12345, 67};
    Hooks hooks;
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();

    // Restore reports which imports this very call put back. The second one finds nothing
    // redirected, so it must succeed and report none.
    struct {
        const char* step;
        bool restored;  // each of the four imports
    } rows[] = {
        {"first restore", true},
        {"second restore", false},
    };
    for (const auto& row : rows) {
        Hooks restored;
        ASSERT_TRUE(probe_->Restore(&restored)) << row.step << ": " << probe_->error();
        // The values of Fn double as import indexes from 0 up to kImportCount, so an import added
        // to that range is checked here without a change to the loop.
        for (std::uint32_t i = 0; i < probe_wire::kImportCount; ++i) {
            const Fn fn = static_cast<Fn>(i);
            EXPECT_EQ(restored.has(fn), row.restored) << row.step << ": " << fn;
        }
    }

    // The real GetCursorPos answers now, and nothing is recorded.
    ASSERT_TRUE(Run(kCursorCalls, 3));
    std::vector<Call> calls;
    ASSERT_TRUE(Taken(&calls));
    EXPECT_EQ(calls.size(), 0u) << "calls recorded after restore:" << Describe(calls);

    // And hooking again works.
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
    ASSERT_TRUE(Run(kCursorCalls, 1));
    // Takes add to the vector, and the count above is checked with a non-fatal EXPECT, so
    // leftovers must not be counted again below.
    calls.clear();
    ASSERT_TRUE(Taken(&calls));
    ASSERT_EQ(calls.size(), 1u) << Describe(calls);
    ExpectCall("after hooking again", calls[0], CursorCall(TRUE, {12345, 67}));
}

// Record-only: the real display API answers, even right after a simulation
// that would have answered otherwise, and each call is logged with exactly
// what the test gets from the same calls itself.
TEST_F(ProbeTest, ObserveLetsTheRealFunctionsAnswerAndRecordsThem) {
    // Made to differ from what a real desktop would answer, in pointer, position, size and
    // orientation, so a simulated answer that outlives Observe is caught.
    Layout layout;
    layout.cursor = {12345, 67};
    layout.displays = {Screen(kDisplays[0], 5000, 5000, 640, 480, DMDO_90)};
    Hooks hooks;
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
    ASSERT_TRUE(probe_->Observe(&hooks)) << probe_->error();

    // Puts the real pointer at a known place. The test and the target share the desktop, so the
    // expected values are read here with the same calls before the script runs.
    ASSERT_TRUE(SetCursorPos(37, 41)) << "SetCursorPos failed, error " << GetLastError();
    POINT point = {};
    ASSERT_TRUE(GetCursorPos(&point)) << "GetCursorPos failed, error " << GetLastError();
    // Prefilled like the target's buffer, so the fields that the real function leaves alone match
    // too.
    DEVMODEA first = Prefilled(sizeof first);
    const LONG firstResult = EnumDisplaySettingsA(kDisplays[0], ENUM_CURRENT_SETTINGS, &first);
    ASSERT_TRUE(firstResult) << kDisplays[0] << " cannot be read in this prefix";
    // The failing read is compared as well: whatever result and buffer this call gives here is
    // what the target's call must have recorded.
    DEVMODEA absent = Prefilled(sizeof absent);
    const LONG absentResult = EnumDisplaySettingsA(kAbsentDisplay, ENUM_CURRENT_SETTINGS, &absent);

    ASSERT_TRUE(Run(kReadScript));
    std::vector<Call> calls;
    ASSERT_TRUE(Taken(&calls));
    ASSERT_EQ(calls.size(), 3u) << "calls recorded:" << Describe(calls);
    const Want wants[] = {CursorCall(TRUE, point), EnumCall(kDisplays[0], firstResult, first),
                          EnumCall(kAbsentDisplay, absentResult, absent)};
    for (std::size_t i = 0; i < calls.size(); ++i)
        ExpectCall("observed call " + std::to_string(i) + " " + probe::Describe(calls[i]), calls[i],
                   wants[i]);
}

// ---------------------------------------------------------------------------
// DPI awareness and the display-device list

// A primary display at 150 % and an external one at 100 % to its right; the
// pointer on the external display's right part.
Layout MixedDpi(DpiFunctions functions) {
    Layout layout;
    // 144 is 150 % of the usual 96 DPI. With the primary display at the same value only the
    // external display differs from the system's DPI.
    layout.systemDpi = 144;
    layout.dpiFunctions = functions;
    layout.displays = {Screen(kDisplays[0], 0, 0, 2560, 1440, DMDO_DEFAULT),
                       Screen(kDisplays[1], 2560, 0, 1920, 1080, DMDO_DEFAULT)};
    layout.displays[0].dpi = 144;
    // 1800 pixels into the external display, which begins at x = 2560. kScaled and kPhysical are
    // derived from this point.
    layout.cursor = {4360, 500};
    return layout;
}

struct DpiWant {
    Fn fn;
    LONG awareness;    // the caller's as the call came in
    POINT point;       // GetCursorPos
    LONGLONG context;  // SetThreadDpiAwarenessContext: asked for
    LONG result;       // the context handed back (not looked at for GetCursorPos)
};

// The offset from the display's top left corner is multiplied by 144/96: x is 2560 + 1800 * 3 / 2
// = 5260 and y is 500 * 3 / 2 = 750. The scaled x lies past the display's physical right edge at
// 4480, so it cannot be mistaken for a physical position on it.
const POINT kScaled = {2560 + 1800 * 3 / 2, 500 * 3 / 2};  // as a system-aware thread sees it
const POINT kPhysical = {4360, 500};
// Narrowed to LONG because a recorded call keeps its result in that type, also when the result is
// a context handle.
const LONG kSystemHandle = static_cast<LONG>(probe_wire::ContextHandleOf(probe_wire::kSystemAware));
const LONG kPerMonitorHandle =
    static_cast<LONG>(probe_wire::ContextHandleOf(probe_wire::kPerMonitorAware));

struct DpiCase {
    const char* name;
    DpiFunctions functions;
    std::vector<DpiWant> calls;
    const char* refusedLookup;  // the last call: GetProcAddress of this name
};

TEST_F(ProbeTest, KeepsEachThreadsAwarenessAndScalesThePointerForIt) {
    using probe_wire::kPerMonitorAware;
    using probe_wire::kSystemAware;
    // With the functions present, the request for -3, the per-monitor context, returns the old
    // system handle and the pointer then reads (4360, 500). Passing the old handle back returns
    // the per-monitor one and the pointer is scaled again. A changing call is logged with the
    // awareness from before the change. When hidden, only the pointer calls remain; when refused,
    // the request returns 0, nothing changes and no switch back follows.
    const DpiCase cases[] = {
        {"functions present",
         probe_wire::kDpiFunctionsPresent,
         {{Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE},
          {Fn::SetThreadDpiAwarenessContext, kSystemAware, {}, -3, kSystemHandle},
          {Fn::GetCursorPos, kPerMonitorAware, kPhysical, 0, TRUE},
          {Fn::GetThreadDpiAwarenessContext, kPerMonitorAware, {}, 0, kPerMonitorHandle},
          {Fn::SetThreadDpiAwarenessContext,
           kPerMonitorAware,
           {},
           kSystemHandle,
           kPerMonitorHandle},
          {Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE}},
         "GetPhysicalCursorPos"},
        {"functions hidden, as before Windows 10 version 1607",
         probe_wire::kDpiFunctionsHidden,
         {{Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE},
          {Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE},
          {Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE}},
         "GetPhysicalCursorPos"},
        {"every change refused",
         probe_wire::kDpiFunctionsRefuse,
         {{Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE},
          {Fn::SetThreadDpiAwarenessContext, kSystemAware, {}, -3, 0},
          {Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE},
          {Fn::GetThreadDpiAwarenessContext, kSystemAware, {}, 0, kSystemHandle},
          {Fn::GetCursorPos, kSystemAware, kScaled, 0, TRUE}},
         "GetPhysicalCursorPos"},
    };
    for (const DpiCase& c : cases) {
        SCOPED_TRACE(c.name);
        Hooks hooks;
        ASSERT_TRUE(probe_->Simulate(MixedDpi(c.functions), &hooks)) << probe_->error();
        ASSERT_TRUE(Run(kDpiScript));
        std::vector<Call> calls;
        ASSERT_TRUE(Taken(&calls));
        // The extra call is the GetProcAddress lookup that ends the script. It is checked
        // separately below the loop.
        ASSERT_EQ(calls.size(), c.calls.size() + 1) << "calls recorded:" << Describe(calls);
        for (std::size_t i = 0; i < c.calls.size(); ++i) {
            const Call& got = calls[i];
            const DpiWant& want = c.calls[i];
            const std::string where = "call " + std::to_string(i) + " " + probe::Describe(got);
            EXPECT_EQ(got.fn, want.fn) << where;
            EXPECT_EQ(got.awareness, want.awareness) << where << ": awareness";
            EXPECT_EQ(got.result, want.result) << where << ": result";
            if (want.fn == Fn::GetCursorPos) {
                EXPECT_EQ(got.point.x, want.point.x) << where << ": point.x";
                EXPECT_EQ(got.point.y, want.point.y) << where << ": point.y";
            }
            // `context` has a meaning only for this function; the zeros in the other rows are
            // fillers and are not compared.
            if (want.fn == Fn::SetThreadDpiAwarenessContext) {
                EXPECT_EQ(got.context, want.context) << where << ": context asked for";
            }
        }
        const Call& lookup = calls.back();
        EXPECT_EQ(lookup.fn, Fn::GetProcAddress) << probe::Describe(lookup);
        EXPECT_EQ(lookup.name, c.refusedLookup) << probe::Describe(lookup);
    }
}

// The pointer is scaled only on a display whose DPI differs from the
// system's, about that display's top left corner, and not at all on a
// desktop of one DPI.
TEST_F(ProbeTest, ScalesThePointerOnlyWhereTheDpiDiffers) {
    // In the first row the offset (100, 200) from the corner at (2560, 0) becomes (150, 300). The
    // primary display has the system's DPI, and a point outside every display has no corner to
    // scale about. A systemDpi of 0 switches scaling off, so the same external point as in the
    // first row comes back unchanged.
    struct {
        const char* name;
        DWORD systemDpi;
        POINT cursor;
        POINT seen;  // by the target's system-aware thread
    } rows[] = {
        {"external display", 144, {2560 + 100, 200}, {2560 + 150, 300}},
        {"primary at the system DPI", 144, {1000, 700}, {1000, 700}},
        {"outside every display", 144, {-50, -50}, {-50, -50}},
        {"one DPI for every display", 0, {2560 + 100, 200}, {2560 + 100, 200}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        Layout layout = MixedDpi(probe_wire::kDpiFunctionsPresent);
        layout.systemDpi = row.systemDpi;
        layout.cursor = row.cursor;
        Hooks hooks;
        ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
        // kCursorCalls leaves the thread's awareness as it was, so each row is seen by a
        // system-aware thread.
        ASSERT_TRUE(Run(kCursorCalls, 1));
        std::vector<Call> calls;
        ASSERT_TRUE(Taken(&calls));
        ASSERT_EQ(calls.size(), 1u) << Describe(calls);
        ExpectCall("GetCursorPos", calls[0], CursorCall(TRUE, row.seen));
    }
}

// Every entry of the layout is listed in order, and nothing past them; a
// device name lists nothing, as no monitors are simulated.
TEST_F(ProbeTest, ListsTheLayoutAsTheDisplayDevices) {
    Layout layout;
    layout.displays = {Screen(kDisplays[0], 0, 0, 800, 600, DMDO_DEFAULT),
                       Screen("\\\\.\\DISPLAY12", 800, 0, 800, 600, DMDO_DEFAULT)};
    // A detached display must still be listed: index 0 is expected to succeed.
    layout.displays[0].attached = false;
    Hooks hooks;
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
    ASSERT_TRUE(Run(kDevicesScript));
    std::vector<Call> calls;
    ASSERT_TRUE(Taken(&calls));
    // Indexes 0 and 1 are the two entries and index 2 is the first one past them, which has to
    // fail so that a caller's loop ends. The last row passes a device name and fails already at
    // index 0.
    struct {
        bool deviceNull;
        DWORD index;
        LONG result;
    } wants[] = {{true, 0, TRUE}, {true, 1, TRUE}, {true, 2, FALSE}, {false, 0, FALSE}};
    ASSERT_EQ(calls.size(), sizeof wants / sizeof wants[0]) << Describe(calls);
    for (std::size_t i = 0; i < calls.size(); ++i) {
        const std::string where = "call " + std::to_string(i) + " " + probe::Describe(calls[i]);
        EXPECT_EQ(calls[i].fn, Fn::EnumDisplayDevicesA) << where;
        EXPECT_EQ(calls[i].nameNull, wants[i].deviceNull) << where;
        // A recorded call has no field of its own for the device index; for EnumDisplayDevicesA it
        // is kept in `modeNum`, and the structure's cb in `size`.
        EXPECT_EQ(calls[i].modeNum, wants[i].index) << where << ": index";
        EXPECT_EQ(calls[i].size, sizeof(DISPLAY_DEVICEA)) << where << ": cb";
        EXPECT_EQ(calls[i].result, wants[i].result) << where << ": result";
    }
}

// Runs the same set-up with a target that lacks one of the imports which the probe redirects.
class PartialTargetTest : public ProbeTest {
protected:
    const char* TargetExe() const override { return "probe_target_partial.exe"; }
};

TEST_F(PartialTargetTest, MissingImportFailsSimulate) {
    Hooks hooks;
    EXPECT_FALSE(probe_->Simulate(Layout(), &hooks))
        << "the target does not import ChangeDisplaySettingsA, yet Simulate succeeded";
    EXPECT_NE(probe_->error().find("ChangeDisplaySettingsA"), std::string::npos)
        << "error: " << probe_->error();
    // Simulate fails but still fills in `hooks`: the imports that exist are reported as
    // redirected, and only the absent one is not.
    struct {
        Fn function;
        bool want;
    } rows[] = {
        {Fn::GetCursorPos, true},
        {Fn::EnumDisplaySettingsA, true},
        {Fn::ChangeDisplaySettingsExA, true},
        {Fn::ChangeDisplaySettingsA, false},
        {Fn::EnumDisplayDevicesA, true},
        {Fn::GetProcAddress, true},
    };
    for (const auto& row : rows)
        EXPECT_EQ(hooks.has(row.function), row.want) << row.function << " redirected";
}

class BypassTargetTest : public ProbeTest {
protected:
    const char* TargetExe() const override { return "probe_target_bypass.exe"; }
};

// A program that could find or turn displays past the probe is neither
// simulated nor observed, and the error names what it imports.
TEST_F(BypassTargetTest, DisplayFunctionWithoutStandInIsRefused) {
    const char* const imports[] = {"EnumDisplaySettingsExA", "ChangeDisplaySettingsExW",
                                   "GetPhysicalCursorPos", "QueryDisplayConfig"};
    // The lambdas capture nothing and so convert to plain function pointers, which lets both
    // requests go through the same checks.
    struct {
        const char* request;
        bool (*make)(Probe*, Hooks*);
    } rows[] = {
        {"Simulate", [](Probe* p, Hooks* h) { return p->Simulate(Layout(), h); }},
        {"Observe", [](Probe* p, Hooks* h) { return p->Observe(h); }},
    };
    for (const auto& row : rows) {
        Hooks hooks;
        EXPECT_FALSE(row.make(probe_.get(), &hooks)) << row.request << " took the program";
        // Every name must be in the one message, so the probe may not stop at the first import
        // that it cannot cover.
        for (const char* name : imports)
            EXPECT_NE(probe_->error().find(name), std::string::npos)
                << row.request << " error does not name " << name << ": " << probe_->error();
    }
    // Nothing is redirected: the real GetCursorPos answers and nothing is logged.
    ASSERT_TRUE(Run(kCursorCalls, 2));
    std::vector<Call> calls;
    ASSERT_TRUE(Taken(&calls));
    EXPECT_EQ(calls.size(), 0u) << Describe(calls);
}

// The probe adds no thread: it serves on the window's thread, which answers.
TEST_F(ProbeTest, StartsNoThreadOfItsOwn) {
    // A request is answered first, so the thread count is taken from a target whose probe is known
    // to be serving.
    ClassInfo info;
    ASSERT_TRUE(probe_->ClassOf(hwnd_, &info)) << probe_->error();
    EXPECT_EQ(info.className, kClassName);
    EXPECT_EQ(ThreadsOf(process_.dwProcessId), threadsBefore_);
}

// On one simulated display, the target turns it once for a posted message
// and once more from a timer that is due before anything else is taken.
void ProbeTest::TurnNowAndLater(UINT laterMs) {
    Layout layout;
    layout.displays = {Screen(kDisplays[0], 0, 0, 1920, 1080, DMDO_DEFAULT)};
    Hooks hooks;
    ASSERT_TRUE(probe_->Simulate(layout, &hooks)) << probe_->error();
    ASSERT_TRUE(PostMessageA(hwnd_, kRunMessage, kTurnNowAndLater, laterMs));
}

// A take goes through the thread's queue and drops nothing: a turn made in
// handling a message posted before it is in it, and one the thread makes
// later, from a timer, is in the next take, not lost between the two.
TEST_F(ProbeTest, EveryCallIsInExactlyOneTake) {
    // The log can be split between the two takes in more than one way, so the checks below allow
    // for either split and insist only on the total.
    ASSERT_NO_FATAL_FAILURE(TurnNowAndLater());
    std::vector<Call> first;
    DWORD pending = 0;
    ASSERT_TRUE(Taken(&first, &pending));
    // One turn at least, as the posted message is ahead of the take. Two are possible when the
    // timer fires before the take is handled.
    EXPECT_GE(CountOf(first, Fn::ChangeDisplaySettingsExA), 1u)
        << "the turn posted before the take is missing:" << Describe(first);
    ASSERT_TRUE(WaitFor(done_)) << "the timer never turned";
    // Only when the second turn is not in the first take must the timer still have been waiting at
    // that moment.
    if (CountOf(first, Fn::ChangeDisplaySettingsExA) == 1) {
        EXPECT_TRUE(pending & QS_TIMER) << "the due timer was not reported: " << pending;
    }
    std::vector<Call> second;
    ASSERT_TRUE(Taken(&second));
    // Either 1 + 1 or 2 + 0 is right. A total of 1 would mean a call lost between the takes and 3
    // a call handed out twice.
    EXPECT_EQ(CountOf(first, Fn::ChangeDisplaySettingsExA) +
                  CountOf(second, Fn::ChangeDisplaySettingsExA),
              2u)
        << "first take:" << Describe(first) << "\nsecond take:" << Describe(second);
}

// A take until the thread has nothing left to handle waits for the work a
// handler left for later: the timer's turn is in it too.
TEST_F(ProbeTest, TakeUntilSettledHoldsWorkLeftForLater) {
    ASSERT_NO_FATAL_FAILURE(TurnNowAndLater());
    std::vector<Call> calls;
    // There is no wait on done_ before this, so TakeUntil itself has to hold on until the timer's
    // turn is made.
    ASSERT_TRUE(probe_->TakeUntil(Fn::ChangeDisplaySettingsA, 0, &calls)) << probe_->error();
    EXPECT_EQ(CountOf(calls, Fn::ChangeDisplaySettingsExA), 2u)
        << "the timer's turn is missing:" << Describe(calls);
}

// A timer the thread has set is pending before it is due, until it is
// killed: a take made before its turn says so, and a take until the thread
// has nothing left waits for the timer's turn as well.
TEST_F(ProbeTest, TimerNotYetDueIsPending) {
    // Half a second gives the first take time to run before the timer is due, the opposite of the
    // two tests above.
    ASSERT_NO_FATAL_FAILURE(TurnNowAndLater(500));
    std::vector<Call> calls;
    DWORD pending = 0;
    ASSERT_TRUE(Taken(&calls, &pending));
    // Unless this thread was held up for longer than the timer's time.
    if (CountOf(calls, Fn::ChangeDisplaySettingsExA) == 1) {
        EXPECT_TRUE(pending & QS_TIMER) << "the timer was not reported: " << pending;
    }
    // Adds to the vector that the first take filled, so the two turns are counted across both
    // takes.
    ASSERT_TRUE(probe_->TakeUntil(Fn::ChangeDisplaySettingsA, 0, &calls)) << probe_->error();
    EXPECT_EQ(CountOf(calls, Fn::ChangeDisplaySettingsExA), 2u)
        << "the timer's turn is missing:" << Describe(calls);
    // Preset to all bits, so the zero expected below has to be written by the take and cannot be
    // left over.
    pending = ~0u;
    ASSERT_TRUE(Taken(&calls, &pending));
    EXPECT_EQ(pending, 0u) << "the killed timer is still reported";
}

// A request given up on while the thread was busy is dropped when the thread
// takes it later; the next request gets its own answer, not that one's.
TEST_F(ProbeTest, RequestGivenUpOnWhileBusyIsDropped) {
    // Posted ahead of the request, so the thread is already busy when that arrives. The 1500 must
    // outlast the 200 set as the answer time by a good margin, or the request would be answered
    // after all.
    ASSERT_TRUE(PostMessageA(hwnd_, kRunMessage, kBusy, 1500));
    probe_->SetAnswerTime(200);
    bool loaded = false;
    EXPECT_FALSE(probe_->ModuleLoaded("user32.dll", &loaded)) << "answered while busy";
    EXPECT_NE(probe_->error().find("did not answer"), std::string::npos) << probe_->error();
    // Once this returns the thread is free to reach the abandoned request, which is still waiting
    // ahead of the new ones.
    ASSERT_TRUE(WaitFor(done_)) << "the target stayed busy";
    probe_->SetAnswerTime(kWaitMs);
    // A different kind of request comes first, so a late answer to the module question would not
    // pass for a class name.
    ClassInfo info;
    ASSERT_TRUE(probe_->ClassOf(hwnd_, &info)) << probe_->error();
    EXPECT_EQ(info.className, kClassName);
    // The abandoned request asked for user32.dll, whose answer is true. This one must give false,
    // so a stale answer would show here.
    ASSERT_TRUE(probe_->ModuleLoaded("no_such_driver.dll", &loaded)) << probe_->error();
    EXPECT_FALSE(loaded);
}

}  // namespace
