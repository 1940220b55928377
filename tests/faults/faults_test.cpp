// Every call may fail. Each scenario runs on the fault build of PLOVIDAR.exe
// (fault_calls.h) once with no fault, to count its calls, and then once for
// each of those calls failing, the k-th call alone in the k-th run. The run
// with no fault must reach what the scenario is for (the box, the presses,
// the driver libraries). After every run the same rules must hold:
//
// - every start ends with exit code 0, shows no window but its hidden frame
//   and, where the scenario opens it, the About box, and a process with no
//   frame ends by itself, as does one whose mutex was refused;
// - a copy that stays resident holds both keys, or the other one when a
//   key's registration was the call that failed, and answers: /U closes it
//   (a second one only where the first start's own call, or the copy's
//   DestroyWindow, was the one that failed), and then the keys and the
//   mutex are free;
// - no window is moved or sized from a rectangle that Windows refused to
//   give: where GetClientRect or GetWindowRect fails, that process makes no
//   MoveWindow or SetWindowPos before it takes its next message;
// - every press of a held key ends in the apply request, a refused store
//   included, and the copy is still there after it unless its GetMessageA
//   failed; on Windows XP, a press whose NVIDIA step failed turns the
//   display through the display settings too;
// - every driver library is loaded with the error mode that keeps Windows
//   from stopping the program on a message box;
// - every hot key is asked for as Ctrl+Alt and its key, with no flag that
//   Windows XP lacks;
// - a process sets one hook, kept for the life of its thread, however many
//   windows it makes.
//
// A test names every call whose failure broke a rule: "call 37,
// RegisterClassA: ...".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "afxres.h"
#include "driver_stand_ins.h"
#include "fault_calls.h"
#include "fixture.h"
#include "import_slots.h"
#include "step.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::Fn;

// How long any one thing may take before it counts as never happening.
constexpr DWORD kWaitMs = 10000;

// One recorded call, as the rules look at it.
struct RecordedCall {
    LONG number;  // in the run, from 1
    DWORD pid;    // the process that made it
    faults::Function function;
    std::string detail;  // LoadLibraryA: the file; GetProcAddress: the name
    bool failed;         // the call made to fail
    DWORD errorMode;     // the process's error mode at the call
};

// A call by its function and, where it matters, its detail.
struct CallOf {
    faults::Function function;
    const char* detail = "";
};

// The block the fault build's processes count their calls in.
class SharedBlock {
public:
    SharedBlock() {
        m_name = "Local\\plovidar-faults-" + std::to_string(GetCurrentProcessId());
        m_mapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                       sizeof(faults::Block), m_name.c_str());
        if (m_mapping != nullptr) {
            m_block = static_cast<faults::Block*>(
                MapViewOfFile(m_mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(faults::Block)));
        }
    }
    ~SharedBlock() {
        if (m_block != nullptr) UnmapViewOfFile(m_block);
        if (m_mapping != nullptr) CloseHandle(m_mapping);
    }
    SharedBlock(const SharedBlock&) = delete;
    SharedBlock& operator=(const SharedBlock&) = delete;

    faults::Block* get() const { return m_block; }
    const std::string& name() const { return m_name; }

    // A new run: nothing counted yet, and call k to fail (0: none).
    void Reset(LONG k) {
        ZeroMemory(m_block, sizeof *m_block);
        m_block->failAt = k;
    }
    LONG calls() const { return m_block->calls; }
    // "LoadLibraryA(NvCpl.dll)".
    std::string Name(LONG n) const {
        if (n < 1 || n > static_cast<LONG>(faults::kMaxCalls) || n > calls()) return "(none)";
        const faults::CallRecord& r = m_block->records[n - 1];
        std::string name = r.function < faults::kFunctionCount
                               ? faults::kFunctionNames[r.function]
                               : "function " + std::to_string(r.function);
        if (r.detail[0] != '\0') name += std::string("(") + r.detail + ")";
        return name;
    }
    // The calls from..to (numbers; to 0: up to the last), as the rules look
    // at them.
    std::vector<RecordedCall> Calls(LONG from = 1, LONG to = 0) const {
        std::vector<RecordedCall> view;
        const LONG last = std::min<LONG>(to != 0 ? to : calls(), faults::kMaxCalls);
        for (LONG n = std::max<LONG>(from, 1); n <= last; ++n) {
            const faults::CallRecord& r = m_block->records[n - 1];
            view.push_back({n, r.pid, static_cast<faults::Function>(r.function),
                            std::string(r.detail, strnlen(r.detail, sizeof r.detail)),
                            r.failed != 0, r.errorMode});
        }
        return view;
    }

private:
    std::string m_name;
    HANDLE m_mapping = nullptr;
    faults::Block* m_block = nullptr;
};

class FaultRun;
struct Scenario {
    const char* name;
    bool windowsXp;  // with the fake NVIDIA and ATI libraries installed
    void (*play)(FaultRun& run);
    // What the run with no fault must call, each answered: the places the
    // scenario is there to fail the calls of. A program that never goes
    // there would give a shorter sweep that passes.
    std::vector<faults::Function> mustCall;
};

void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// One run of a scenario: the copies it started and the rules they broke.
class FaultRun {
public:
    FaultRun(const SharedBlock& block, fake_drivers::FakeLog* log) : m_block(block), m_log(log) {}

    const std::vector<std::string>& broken() const { return m_broken; }
    void Broke(const std::string& what) { m_broken.push_back(what); }

    // The call made to fail in this run; number 0 while none was.
    RecordedCall FailedCall() const {
        for (const RecordedCall& c : m_block.Calls()) {
            if (c.failed) return c;
        }
        return {0, 0, faults::kFunctionCount, "", false, 0};
    }
    faults::Function Failed() const { return FailedCall().function; }

    // Whether the calls from..to include each of these, none of them failed.
    bool AllMadeAndAnswered(LONG from, LONG to, std::initializer_list<CallOf> wanted) const {
        const std::vector<RecordedCall> calls = m_block.Calls(from, to);
        for (const CallOf& w : wanted) {
            const bool made = std::any_of(calls.begin(), calls.end(), [&](const RecordedCall& c) {
                return c.function == w.function && c.detail == w.detail && !c.failed;
            });
            if (!made) return false;
        }
        return true;
    }

    // A resident copy holds both keys, or the other one where registering
    // a key was the call that failed.
    void ResidentCopyHoldsItsKeys(const std::string& who) {
        const int held =
            (HotKeyState(VK_UP) == HotKey::kHeld) + (HotKeyState(VK_DOWN) == HotKey::kHeld);
        const int wanted = Failed() == faults::kRegisterHotKey ? 1 : 2;
        if (held != wanted) {
            Broke(who + " holds " + std::to_string(held) + " of the two keys, wanted " +
                  std::to_string(wanted) + " (" + DescribeKeysAndMutex() + ")");
        }
    }

    Copy* Start(const std::string& args) {
        auto p = std::make_unique<Copy>(kWaitMs);
        if (!p->Start(args)) {
            Broke(p->why());
            return nullptr;
        }
        m_started.push_back(std::move(p));
        return m_started.back().get();
    }

    // A first start: waits until its frame answers from its message loop, or
    // until it has ended. The frame; null when it ended.
    HWND Resident(Copy& p) {
        if (!p.WaitForFrame()) {
            // A start whose frame was refused may still be on its way out.
            const std::string why = p.why();
            if (!p.WaitForExit()) Broke("the first start: " + why);
            return nullptr;
        }
        m_frame = p.frame();
        // Refused with access denied, the mutex is another copy's that this
        // start may not open (one started as administrator): it must end.
        const RecordedCall failed = FailedCall();
        if (failed.function == faults::kCreateMutexA && failed.pid == p.pid()) {
            Broke("the start stayed resident though another copy's mutex denied it access");
        }
        // The vendor paths the copy found at start, on Windows XP with
        // working libraries: each where every call of its test was answered.
        if (m_log != nullptr) {
            m_nvidiaXp = AllMadeAndAnswered(1, 0,
                                            {{faults::kLoadLibraryA, "nvapi.dll"},
                                             {faults::kGetProcAddress, "nvapi_QueryInterface"},
                                             {faults::knvapi_QueryInterface},
                                             {faults::kNvAPI_Initialize}});
            m_atiXp = AllMadeAndAnswered(1, 0, {{faults::kLoadLibraryA, "atiadlxx.dll"}});
        }
        ResidentCopyHoldsItsKeys("the resident copy");
        NothingShowsButTheFrame(p, false);
        return LoadProbe(p) ? m_frame : nullptr;
    }

    // A start that must end by itself, with exit code 0. Its process id; 0
    // when it could not be started.
    DWORD RunToEnd(const std::string& args) {
        Copy* p = Start(args);
        if (p == nullptr) return 0;
        if (!p->WaitForExit()) Broke("PLOVIDAR.exe " + args + ": " + p->why());
        return p->pid();
    }

    // Whether the failed call may let a copy outlive the /U start `unload`,
    // which began after call `before`: one of the start's own calls (it
    // could not find or tell the copy), or the copy's DestroyWindow, after
    // which the frame stays and works on.
    bool MaySurviveUnload(LONG before, DWORD unload) const {
        const RecordedCall failed = FailedCall();
        return failed.number > before &&
               (failed.pid == unload || failed.function == faults::kDestroyWindow);
    }

    // The probe in the resident copy, to wait for what its thread has
    // handled. False, a rule broken, when a running copy does not take it.
    bool LoadProbe(Copy& p) {
        if (p.LoadProbe()) {
            m_probe = p.TakeProbe();
            return true;
        }
        if (p.IsRunning()) Broke("the probe could not be loaded: " + p.why());
        return false;
    }

    // The probe stands in for the display functions on this layout.
    bool Simulate(Copy& p, const probe::Layout& layout) {
        probe::Hooks hooks;
        if (m_probe->Simulate(layout, &hooks)) return true;
        if (p.IsRunning()) Broke("the probe could not simulate displays: " + m_probe->error());
        return false;
    }

    // HandledUpToNow (fixture.h) as a rule: false when the copy ended
    // first, or a rule is broken when a running copy does not settle.
    bool TakeHandled(Copy& p, std::vector<Call>* calls) {
        const ::testing::AssertionResult taken = HandledUpToNow(*m_probe, calls);
        if (taken) return true;
        if (p.IsRunning())
            Broke(std::string("the copy's thread did not answer a take: ") + taken.message());
        return false;
    }

    // Ctrl+Alt+vk, where the copy holds it, and what it led to.
    void Press(Copy& p, WORD vk, DWORD orientation) {
        if (!p.IsRunning() || HotKeyState(vk) != HotKey::kHeld) return;
        const LONG before = m_block.calls();
        if (m_log != nullptr) m_log->Take();
        PressCtrlAlt(vk);
        std::vector<Call> calls;
        const std::string key = vk == VK_UP ? "Ctrl+Alt+Up" : "Ctrl+Alt+Down";
        if (!TakeHandled(p, &calls)) {
            // Only a failed GetMessageA ends the message loop, and with it
            // the copy, by its own rule; nothing in a press may.
            if (!p.IsRunning() && Failed() != faults::kGetMessageA) {
                Broke("the copy ended during " + key);
            }
            return;
        }
        for (const Call& call : calls) {
            if (call.fn == Fn::ChangeDisplaySettingsExA &&
                call.devMode.dmDisplayOrientation != orientation) {
                Broke(key + " stored orientation " +
                      std::to_string(call.devMode.dmDisplayOrientation));
            }
        }
        // Every store is followed by the apply, and the press ends in one,
        // except where both vendor paths are on and NvCpl.dll reported
        // success: found, both entries found, its status read. Counted as
        // the program made them, refused or not: a refused call never
        // reaches the probe.
        const bool nvidiaAlone = m_nvidiaXp && m_atiXp &&
                                 AllMadeAndAnswered(before + 1, 0,
                                                    {{faults::kLoadLibraryA, "NvCpl.dll"},
                                                     {faults::kGetProcAddress, "dtcfgex"},
                                                     {faults::kGetProcAddress, "GetdtcfgLastError"},
                                                     {faults::kGetdtcfgLastError}});
        bool storePending = false;
        bool applied = false;
        for (const RecordedCall& c : m_block.Calls(before + 1)) {
            if (c.function == faults::kChangeDisplaySettingsExA) storePending = true;
            if (c.function == faults::kChangeDisplaySettingsA) {
                storePending = false;
                applied = true;
            }
        }
        if (storePending) Broke(key + ": a store without the apply after it");
        if (!applied && !nvidiaAlone) Broke(key + " made no apply request");
        if (applied && nvidiaAlone) Broke(key + " turned the display after NVIDIA's success");
        NothingShowsButTheFrame(p, false);
    }

    // The copy shows no window but its frame, the About box where allowed
    // and Windows' own IME window.
    void NothingShowsButTheFrame(const Copy& p, bool aboutAllowed) {
        for (HWND hWnd : TopLevelWindowsOf(p.pid())) {
            char cls[64] = {};
            if (GetClassNameA(hWnd, cls, sizeof cls) == 0) continue;  // gone meanwhile
            const std::string title = TextOf(hWnd);
            // Gone between the two reads: a box whose own GetMessageA failed
            // goes by itself, and a gone window reads as untitled.
            if (!IsWindow(hWnd)) continue;
            if (std::string(cls) == "IME") continue;
            if (hWnd == m_frame && !IsWindowVisible(hWnd)) continue;
            if (aboutAllowed && title == kAboutTitle) continue;
            Broke("the copy shows window \"" + title + "\" of class " + cls +
                  (IsWindowVisible(hWnd) ? ", visible" : ", hidden"));
        }
    }

    // After the scenario: whatever is still resident is closed by /U, and
    // every start has ended with exit code 0, leaving keys and mutex free.
    // Where the failed call was the /U start's own, or the copy's
    // DestroyWindow as it closed, and the copy stayed, it still works, and
    // a second /U closes it.
    void Finish() {
        UnloadClosesWhatStayed();
        m_probe.reset();
        EveryStartEndsWithExitCodeZero();
        m_started.clear();  // ends, and so frees, whatever still runs
        if (!WaitUntilNoCopyIsLeft(kWaitMs)) Broke("after the end: " + DescribeKeysAndMutex());
        DriverLibrariesLoadQuietly();
        NothingPlacedFromARefusedRectangle();
        KeysAskedForAsWindowsXpKnowsThem();
        OneCreationHookAProcess();
    }

    // Every copy still resident is closed by /U, a second one only where
    // MaySurviveUnload; a copy that is not resident ends by itself.
    void UnloadClosesWhatStayed() {
        // Resident is a copy whose thread still takes messages: a sent one
        // is handled only inside a GetMessageA that did not fail. A copy
        // whose GetMessageA failed leaves its loop and ends by itself, its
        // frame and keys going a moment apart.
        std::vector<Copy*> resident;
        for (const auto& p : m_started) {
            if (!p->IsRunning()) continue;
            const HWND frame = FindFrameOf(p->pid());
            DWORD_PTR answer = 0;
            if (frame != nullptr &&
                SendMessageTimeoutA(frame, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &answer)) {
                resident.push_back(p.get());
                continue;
            }
            if (!p->WaitForExit()) {
                Broke("process " + std::to_string(p->pid()) +
                      (frame != nullptr ? "'s frame does not answer" : " has no frame") +
                      " and it does not end by itself");
            }
        }
        for (int attempt = 1; !resident.empty() && attempt <= 2; ++attempt) {
            ResidentCopyHoldsItsKeys(attempt == 1 ? "the resident copy"
                                                  : "the copy a failed /U left");
            const LONG before = m_block.calls();
            const DWORD unload = RunToEnd("/U");
            // A close request the /U posted has been handled once the copy
            // has handled everything up to now: its frame is gone then. A
            // copy that closes may end before it answers, so the take judges
            // nothing; the frame and the exit below do.
            std::vector<Call> ignored;
            if (m_probe != nullptr) static_cast<void>(HandledUpToNow(*m_probe, &ignored));
            std::vector<Copy*> left;
            for (Copy* p : resident) {
                if (FindFrameOf(p->pid()) != nullptr || !p->WaitForExit()) {
                    left.push_back(p);
                }
            }
            resident.swap(left);
            if (!resident.empty() && (attempt == 2 || !MaySurviveUnload(before, unload))) {
                Broke("/U did not close process " + std::to_string(resident[0]->pid()));
                break;
            }
        }
    }

    // Every start that has ended did so with exit code 0.
    void EveryStartEndsWithExitCodeZero() {
        for (const auto& p : m_started) {
            DWORD code = 0;
            if (p->process()->WaitForExit(0, &code) && code != 0) {
                Broke("process " + std::to_string(p->pid()) + " ended with exit code " +
                      std::to_string(code));
            }
        }
    }

    // Every driver library is loaded with the error mode that keeps Windows
    // from stopping the program on a message box.
    void DriverLibrariesLoadQuietly() {
        const DWORD quiet = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
        for (const RecordedCall& c : m_block.Calls()) {
            if (c.function == faults::kLoadLibraryA && (c.errorMode & quiet) != quiet) {
                Broke("call " + std::to_string(c.number) + ", " + m_block.Name(c.number) +
                      ", was made with error mode " + std::to_string(c.errorMode));
            }
        }
    }

    // A rectangle that GetClientRect or GetWindowRect did not fill holds
    // whatever was there before: nothing may be placed from it. What the
    // program places while it handles the message that read the rectangle
    // is taken to be placed from it.
    void NothingPlacedFromARefusedRectangle() {
        const RecordedCall failed = FailedCall();
        if (failed.function != faults::kGetClientRect &&
            failed.function != faults::kGetWindowRect) {
            return;
        }
        for (const RecordedCall& c : m_block.Calls(failed.number + 1)) {
            if (c.pid != failed.pid) continue;
            if (c.function == faults::kGetMessageA) return;
            if (c.function == faults::kMoveWindow || c.function == faults::kSetWindowPos) {
                Broke("call " + std::to_string(c.number) + ", " + m_block.Name(c.number) +
                      ", placed a window from the rectangle Windows refused");
                return;
            }
        }
    }

    // Every hot key is asked for as Ctrl+Alt and its key, under its
    // identifier, with no flag that Windows XP lacks (MOD_NOREPEAT came with
    // Windows 7). Wine takes such a flag and ignores it, so only the call
    // shows it.
    void KeysAskedForAsWindowsXpKnowsThem() {
        char up[sizeof faults::CallRecord::detail];
        char down[sizeof faults::CallRecord::detail];
        faults::HotKeyDetail(up, static_cast<int>(kNormal), MOD_CONTROL | MOD_ALT, VK_UP);
        faults::HotKeyDetail(down, static_cast<int>(kInverted), MOD_CONTROL | MOD_ALT, VK_DOWN);
        for (const RecordedCall& c : m_block.Calls()) {
            if (c.function == faults::kRegisterHotKey && c.detail != up && c.detail != down) {
                Broke("call " + std::to_string(c.number) + ", " + m_block.Name(c.number) +
                      ", wanted RegisterHotKey(" + up + ") or RegisterHotKey(" + down + ")");
            }
        }
    }

    // A process sets one hook, the one that attaches its windows to their
    // objects, and keeps it for the life of its thread: a hook set for every
    // window would leak one with each, an About box's too.
    void OneCreationHookAProcess() {
        std::map<DWORD, std::vector<LONG>> hooksSet;  // by process: the calls that set one
        for (const RecordedCall& c : m_block.Calls()) {
            if (c.function == faults::kSetWindowsHookExA && !c.failed) {
                hooksSet[c.pid].push_back(c.number);
            }
        }
        for (const auto& [pid, calls] : hooksSet) {
            if (calls.size() <= 1) continue;
            std::string numbers;
            for (LONG n : calls) numbers += " " + std::to_string(n);
            Broke("process " + std::to_string(pid) + " set " + std::to_string(calls.size()) +
                  " hooks, at calls" + numbers + "; wanted one for the life of its thread");
        }
    }

    std::unique_ptr<probe::Probe> m_probe;
    HWND m_frame = nullptr;

private:
    const SharedBlock& m_block;
    fake_drivers::FakeLog* m_log;  // null but on Windows XP
    bool m_nvidiaXp = false;
    bool m_atiXp = false;
    std::vector<std::unique_ptr<Copy>> m_started;
    std::vector<std::string> m_broken;
};

// ---------------------------------------------------------------------------
// The scenarios

// The /U is the one every run ends with (FaultRun::Finish); where no copy
// stayed, it is made here.
void StartThenUnload(FaultRun& run) {
    Copy* p = run.Start("");
    if (p == nullptr || run.Resident(*p) == nullptr) run.RunToEnd("/U");
}

void PressBothKeysOnTwoDisplays(FaultRun& run) {
    Copy* p = run.Start("");
    if (p == nullptr || run.Resident(*p) == nullptr) return;
    if (!run.Simulate(*p, TwoDisplays())) return;
    run.Press(*p, VK_DOWN, DMDO_180);
    run.Press(*p, VK_UP, DMDO_DEFAULT);
}

void AboutBoxClosedWithOk(FaultRun& run) {
    Copy* p = run.Start("");
    if (p == nullptr || run.Resident(*p) == nullptr) return;
    PostMessageA(run.m_frame, WM_COMMAND, ID_APP_ABOUT, 0);
    std::vector<Call> calls;
    if (!run.TakeHandled(*p, &calls)) return;
    run.NothingShowsButTheFrame(*p, true);
    for (HWND box : AboutBoxesOf(p->pid())) {
        PostMessageA(GetDlgItem(box, IDOK), BM_CLICK, 0, 0);
        if (!run.TakeHandled(*p, &calls)) return;
        if (IsWindow(box)) run.Broke("OK did not end the About box");
    }
    // Where the box's own GetMessageA failed, its loop ended without OK: the
    // box goes first and the frame is enabled after, at a moment of the
    // copy's own. The frame is judged once the copy has handled everything.
    // A copy whose GetMessageA failed right after the take ends by its own
    // rule, and its frame goes with it: only a frame that is still there
    // (asked after it was found disabled) and disabled was left so.
    if (!run.TakeHandled(*p, &calls)) return;
    if (!IsWindowEnabled(run.m_frame) && IsWindow(run.m_frame)) {
        run.Broke("the frame was left disabled");
    }
    run.NothingShowsButTheFrame(*p, false);
}

const Scenario kScenarios[] = {
    {"StartThenUnload",
     false,
     &StartThenUnload,
     {faults::kRegisterHotKey, faults::kFindWindowExA, faults::kPostMessageA}},
    {"PressBothKeysOnTwoDisplays",
     false,
     &PressBothKeysOnTwoDisplays,
     {faults::kGetCursorPos, faults::kEnumDisplayDevicesA, faults::kChangeDisplaySettingsExA,
      faults::kChangeDisplaySettingsA}},
    {"AboutBoxClosedWithOk", false, &AboutBoxClosedWithOk, {faults::kCreateDialogIndirectParamA}},
    {"WindowsXpPressBothKeys",
     true,
     &PressBothKeysOnTwoDisplays,
     {faults::kNvAPI_Initialize, faults::kdtcfgex, faults::kGetdtcfgLastError,
      faults::kADL_Main_Control_Create, faults::kADL_Display_Modes_Get,
      faults::kADL_Display_Modes_Set, faults::kADL_Main_Control_Destroy}},
};

class Faults : public E2eTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(E2eTest::SetUp());
        ASSERT_NE(m_block.get(), nullptr) << "no shared block, error " << GetLastError();
        ASSERT_TRUE(SetEnvironmentVariableA(faults::kBlockVariable, m_block.name().c_str()));
        if (GetParam().windowsXp) {
            ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare("winxp", WorkingDrivers()));
        }
    }
    void TearDown() override {
        SetEnvironmentVariableA(faults::kBlockVariable, nullptr);
        std::string error;
        EXPECT_TRUE(m_drivers.Remove(&error)) << error;
    }

    // One run with call k failing (0: none); the rules it broke.
    std::vector<std::string> Play(LONG k) {
        m_block.Reset(k);
        FaultRun run(m_block, GetParam().windowsXp ? &m_drivers.log() : nullptr);
        GetParam().play(run);
        run.Finish();
        return run.broken();
    }

    SharedBlock m_block;
    DriverStandIns m_drivers;
};

TEST_P(Faults, EveryCallFailsInTurn) {
    Step("the run with no fault");
    const std::vector<std::string> clean = Play(0);
    const LONG n = m_block.calls();
    std::string sequence;
    for (LONG i = 1; i <= n; ++i) sequence += "\n  " + std::to_string(i) + " " + m_block.Name(i);
    std::printf("%s: %ld calls:%s\n", GetParam().name, n, sequence.c_str());
    ASSERT_TRUE(clean.empty()) << "with no fault: " << ::testing::PrintToString(clean);
    ASSERT_GT(n, 0) << "no call was counted: is the fault build running?";
    const std::vector<RecordedCall> calls = m_block.Calls();
    for (faults::Function function : GetParam().mustCall) {
        EXPECT_TRUE(
            std::any_of(calls.begin(), calls.end(),
                        [&](const RecordedCall& c) { return c.function == function && !c.failed; }))
            << "with no fault the scenario never called " << faults::kFunctionNames[function];
    }
    ASSERT_LE(n, static_cast<LONG>(faults::kMaxCalls));

    std::string report;
    int failedRuns = 0;
    for (LONG k = 1; k <= n; ++k) {
        Step("call " + std::to_string(k) + " fails");
        const std::vector<std::string> broken = Play(k);
        if (broken.empty()) continue;
        ++failedRuns;
        for (const std::string& what : broken) {
            report += "\n  call " + std::to_string(k) + ", " + m_block.Name(k) + ": " + what;
        }
    }
    std::printf("%s: %ld calls, each failed in turn; %d runs broke a rule\n", GetParam().name, n,
                failedRuns);
    EXPECT_EQ(failedRuns, 0) << report;
}

INSTANTIATE_TEST_SUITE_P(Scenarios, Faults, ::testing::ValuesIn(kScenarios), CaseName());

// Every function the program imports from kernel32 and user32 is counted
// and failed, or listed as one that cannot fail, or as one that only the C
// run time calls; and every listed one is imported. A new call into Windows
// cannot go unfailed.
TEST(FaultCalls, EveryImportOfTheProgramIsFailedOrListed) {
    const char* exe = std::getenv("PLOVIDAR_PLAIN_EXE");
    ASSERT_NE(exe, nullptr) << "PLOVIDAR_PLAIN_EXE is not set";
    HMODULE image = LoadLibraryExA(exe, nullptr, DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(image, nullptr) << exe << ": error " << GetLastError();
    std::set<std::string> listed;
    for (std::uint32_t i = 0; i < faults::kImportCount; ++i) {
        listed.insert(faults::kFunctionNames[i]);
    }
    for (const char* name : faults::kNeverFail) listed.insert(name);
    for (const char* name : faults::kRunTimeOnly) listed.insert(name);
    std::set<std::string> imported;
    import_slots::ForEach(image, [&](const import_slots::Import& import) {
        if (lstrcmpiA(import.dll, "kernel32.dll") != 0 &&
            lstrcmpiA(import.dll, "user32.dll") != 0) {
            return true;
        }
        const std::string name = import.name != nullptr ? import.name : "(by ordinal)";
        imported.insert(name);
        EXPECT_EQ(listed.count(name), 1u)
            << import.dll << "!" << name << " is neither failed in turn nor listed";
        return true;
    });
    FreeLibrary(image);
    ASSERT_FALSE(imported.empty()) << "no import read from " << exe;
    for (const std::string& name : listed) {
        EXPECT_EQ(imported.count(name), 1u) << name << " is listed but not imported";
    }
}

}  // namespace
}  // namespace plovidar_test
