// One copy of PLOVIDAR.exe, walked through everything a user meets, with as
// few process starts as the checks allow. It exists for the shipped 32-bit
// program on hosts that can only emulate 32-bit code, where every process
// start costs about a minute: one resident copy serves every step, and the
// steps run in order, each leaving the copy as the next one needs it.
// The 64-bit build runs the same walk, which proves the walk itself.
//
// The copy believes it runs on Windows XP (Wine's per-program version) and
// finds our stand-ins for NVIDIA's and ATI's driver libraries in the system
// directory: a press then goes through both vendors' entry points, which on
// 32-bit is where a wrong calling convention would show. The probe comes
// in through a message hook on the copy's thread, as in every test, and
// answers there, between the copy's messages, so a press can be made on
// simulated displays too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "afxres.h"
#include "driver_stand_ins.h"
#include "fixture.h"
#include "plovidar_process.h"
#include "probe_client.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

// Upper bounds only: under emulation a process start takes about a minute.
constexpr DWORD kSlowMs = 300000;

// The drivers of the whole walk: all of them working.
fake_drivers::Config WalkDrivers() { return WorkingDrivers(); }

// The stand-ins the copy finds at start: those with the calling conventions
// the program assumes, or, with PLOVIDAR_WALK_DRIVERS=opposite, those with
// the other convention of every entry. nvapi.dll is loaded only at start,
// so only such a walk calls it with the other convention.
bool StartsWithOppositeConventions() {
    const char* drivers = std::getenv("PLOVIDAR_WALK_DRIVERS");
    return drivers != nullptr && std::strcmp(drivers, "opposite") == 0;
}

DriverVariants DriversAtStart() {
    return StartsWithOppositeConventions() ? kOppositeConventions : DriverVariants{};
}

// The other set: the one the copy does not find at start.
DriverVariants OtherDrivers() {
    return StartsWithOppositeConventions() ? DriverVariants{} : kOppositeConventions;
}

class Walkthrough : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        KillStrayCopies();
        ASSERT_TRUE(WaitUntilNoCopyIsLeft(kSlowMs)) << "a copy is left from before";
        // The driver libraries of Windows XP, our stand-ins, for the whole walk.
        s_drivers = new DriverStandIns(kSlowMs);
        ASSERT_NO_FATAL_FAILURE(s_drivers->Prepare("winxp", WalkDrivers(), DriversAtStart()));
        s_copy = new Copy(kSlowMs);
        ASSERT_TRUE(s_copy->StartResident()) << s_copy->why();
        s_hFrame = s_copy->frame();
    }

    static void TearDownTestSuite() {
        delete s_copy;  // terminates it if a step left it running
        s_copy = nullptr;
        WaitUntilNoCopyIsLeft(kSlowMs);
        std::string error;
        if (s_drivers != nullptr) {
            EXPECT_TRUE(s_drivers->Remove(&error)) << error;
        }
        delete s_drivers;
        s_drivers = nullptr;
    }

    void SetUp() override {
        if (s_copy == nullptr || s_hFrame == nullptr) GTEST_SKIP() << "the copy did not start";
        if (s_ended) GTEST_SKIP() << "the copy has been closed";
    }

    // A copy that failed has ended, or is held by a debugger where one is
    // set up (the test prefix has none): either way it answers nothing, and
    // the steps after a failed one would only wait for it.
    static void EndDisturbedCopy() {
        TerminateProcess(s_copy->process()->handle(), 1);
        s_copy->WaitForExit();
        s_ended = true;
    }

    static DriverStandIns* s_drivers;
    static Copy* s_copy;
    static HWND s_hFrame;
    static bool s_ended;
};

DriverStandIns* Walkthrough::s_drivers = nullptr;
Copy* Walkthrough::s_copy = nullptr;
HWND Walkthrough::s_hFrame = nullptr;
bool Walkthrough::s_ended = false;

TEST_F(Walkthrough, HiddenFrameHoldsBothKeys) {
    EXPECT_FALSE(IsWindowVisible(s_hFrame));
    EXPECT_EQ(TextOf(s_hFrame), kFrameTitle);
    EXPECT_EQ(GetWindowLongA(s_hFrame, GWL_STYLE) & ~kStyleAddedByWindows, kFrameStyle);
    EXPECT_EQ(GetWindowLongA(s_hFrame, GWL_EXSTYLE) & ~kExStyleAddedByWindows, 0);
    EXPECT_TRUE(HotKeyIsHeld(VK_UP)) << "Ctrl+Alt+Up is not held";
    EXPECT_TRUE(HotKeyIsHeld(VK_DOWN)) << "Ctrl+Alt+Down is not held";
    EXPECT_TRUE(MutexExists());
}

TEST_F(Walkthrough, SecondStartEndsAndLeavesTheFirst) {
    Copy second(s_copy->limitMs());
    ASSERT_TRUE(second.Start() && second.WaitForExit()) << second.why();
    EXPECT_EQ(second.exitCode(), 0u);
    ExpectStillResident(*s_copy);
}

// Whether the copy runs on as itself: an unhandled exception ends it, as
// the test prefix sets no debugger, or, where one is set up, hands it to
// the debugger, which keeps it alive.
bool RunsUndisturbed(const PlovidarProcess& copy) {
    BOOL debugged = FALSE;
    return copy.IsRunning() && CheckRemoteDebuggerPresent(copy.handle(), &debugged) && !debugged;
}

// Ctrl+Alt+Down, then what the fakes log until both libraries of the press
// are released again, or the copy has failed.
std::vector<fake_drivers::Event> PressDownAndTakeLog(DriverStandIns& drivers, const Copy& copy) {
    using namespace fake_drivers;
    std::vector<Event> events = drivers.log().Take();
    EXPECT_TRUE(events.empty()) << "logged before the press:" << Describe(events);
    events.clear();
    EXPECT_TRUE(PressCtrlAlt(VK_DOWN));
    const bool ended = WaitUntil(
        copy.limitMs(),
        [&] {
            if (!RunsUndisturbed(*copy.process())) return true;
            const std::vector<Event> more = drivers.log().Take();
            events.insert(events.end(), more.begin(), more.end());
            return Find(events, kNvCpl, kUnload) != nullptr &&
                   Find(events, kAdl, kUnload) != nullptr;
        },
        20);
    EXPECT_TRUE(ended) << "the press did not release both driver libraries in "
                       << copy.limitMs() / 1000 << " s; logged:" << Describe(events);
    const std::vector<Event> last = drivers.log().Take();
    events.insert(events.end(), last.begin(), last.end());
    return events;
}

// Ctrl+Alt+Down with the pointer on the only display: NvCpl.dll is handed
// "rotate 1 180", and ATI's library sets the first mode record to 180
// degrees. Both vendors present and NVIDIA content, the display settings
// are left alone.
TEST_F(Walkthrough, PressReachesBothDriverLibraries) {
    using namespace fake_drivers;
    std::vector<Event> events = s_drivers->log().Take();
    ASSERT_NE(Find(events, kNvapi, kInitialize), nullptr) << "NVAPI was not initialised at start";
    ASSERT_NE(Find(events, kAdl, kLoad), nullptr) << "the ATI library was not tried at start";

    ASSERT_TRUE(SetCursorPos(10, 10));
    events = PressDownAndTakeLog(*s_drivers, *s_copy);
    if (!RunsUndisturbed(*s_copy->process())) {
        EndDisturbedCopy();
        FAIL() << "the copy failed on the press";
    }

    const Event* command = Find(events, kNvCpl, kDtcfgex);
    ASSERT_NE(command, nullptr) << "dtcfgex was not called";
    EXPECT_STREQ(command->text, "rotate 1 180");
    const char* const end = command->text + kCommandSize;
    EXPECT_EQ(std::count(command->text + std::strlen("rotate 1 180"), end, '\0'),
              static_cast<long>(kCommandSize - std::strlen("rotate 1 180")))
        << "bytes after the command text are not zero";
    const Event* status = Find(events, kNvCpl, kGetLastError);
    ASSERT_NE(status, nullptr) << "GetdtcfgLastError was not called";
    EXPECT_NE(Find(events, kNvCpl, kUnload), nullptr) << "NvCpl.dll stayed loaded";

    const Event* set = Find(events, kAdl, kSetModes);
    ASSERT_NE(set, nullptr) << "ADL_Display_Modes_Set was not called";
    EXPECT_EQ(set->arg[0], -1) << "adapter index";
    EXPECT_EQ(set->arg[1], -1) << "display index";
    EXPECT_EQ(set->arg[2], 1) << "records handed to the set call";
    EXPECT_EQ(set->orientation[0], 180);
    EXPECT_TRUE(set->unchanged[0]) << "the record's other bytes changed";
    EXPECT_TRUE(HasFlag(set->flags, kOthersUnchanged));
    EXPECT_TRUE(HasFlag(set->flags, kGuardIntact)) << "written past the list";
    const Event* adlGone = Find(events, kAdl, kUnload);
    ASSERT_NE(adlGone, nullptr) << "atiadlxx.dll stayed loaded";
    EXPECT_FALSE(HasFlag(adlGone->flags, kListUnread))
        << "whether the mode list was released could not be read";
    EXPECT_FALSE(HasFlag(adlGone->flags, kListStillAllocated)) << "the mode list was not released";

    ExpectStillResident(*s_copy);
}

// The log as it reads without its times and heap sizes: a line an event.
std::string PressLog(const std::vector<fake_drivers::Event>& events) {
    std::string text;
    for (const fake_drivers::Event& event : events) {
        text += "\n  " + fake_drivers::Describe(event) + ", result " +
                std::to_string(event.result) + ", flags " + std::to_string(event.flags);
    }
    return text;
}

// Windows lists \\.\DISPLAY1 and \\.\DISPLAY12 only, as after many displays
// came and went; the pointer is on 12. With NVIDIA's command reported as
// failed the display settings turn too: the press reads and turns
// \\.\DISPLAY12, and the vendors act on their first display. As on Windows
// XP, the thread's DPI awareness cannot be switched.
TEST_F(Walkthrough, PressOnDisplayTwelveOfAListWithGaps) {
    using namespace fake_drivers;
    ASSERT_TRUE(s_copy->LoadProbe()) << s_copy->why();
    const std::unique_ptr<probe::Probe> probe = s_copy->TakeProbe();  // for this step only
    probe::Layout layout;
    layout.displays = {probe::MakeDisplay(1, 0, 0), probe::MakeDisplay(12, 800, 0)};
    layout.cursor = {1000, 300};
    layout.dpiFunctions = probe_wire::kDpiFunctionsHidden;
    probe::Hooks hooks;
    ASSERT_TRUE(probe->Simulate(layout, &hooks)) << probe->error();
    Config failing = WalkDrivers();
    failing.nvcplStatus = 5;
    s_drivers->log().Configure(failing);
    const std::vector<Event> before = s_drivers->log().Take();
    EXPECT_TRUE(before.empty()) << "logged before the press:" << Describe(before);

    ASSERT_TRUE(PressCtrlAlt(VK_DOWN));
    std::vector<probe::Call> calls;
    EXPECT_TRUE(TakeUntilApplies(*probe, 1, &calls));
    // Everything the copy has handled up to now: a press handled twice
    // shows as a second round of calls, in the drivers' log as well.
    EXPECT_TRUE(HandledUpToNow(*probe, &calls));
    const std::vector<Event> events = s_drivers->log().Take();
    s_drivers->log().Configure(WalkDrivers());
    probe::Hooks restored;
    EXPECT_TRUE(probe->Restore(&restored)) << probe->error();

    SCOPED_TRACE("calls:" + probe::Describe(calls));
    std::vector<std::string> asked;  // every display read or turned, in order
    for (const probe::Call& c : calls) {
        if (c.fn == probe::Fn::EnumDisplaySettingsA || c.fn == probe::Fn::ChangeDisplaySettingsExA)
            asked.push_back(c.name);
    }
    const std::string twelve = probe::DisplayName(12);
    EXPECT_EQ(asked, (std::vector<std::string>{probe::DisplayName(1), twelve, twelve, twelve}))
        << "the scan reads 1 and 12, the press reads and turns 12";
    EXPECT_EQ(probe::CountOf(calls, probe::Fn::EnumDisplayDevicesA), 3u) << "list entries asked";
    EXPECT_EQ(probe::CountOf(calls, probe::Fn::ChangeDisplaySettingsA), 1u)
        << "apply requests: the press is handled once";
    EXPECT_EQ(probe::CountOf(calls, probe::Fn::SetThreadDpiAwarenessContext), 0u);
    for (const probe::Call& c : calls) {
        if (c.fn != probe::Fn::ChangeDisplaySettingsExA) continue;
        EXPECT_EQ(c.devMode.dmDisplayOrientation, static_cast<DWORD>(DMDO_180));
        EXPECT_EQ(c.devMode.dmPelsWidth, 800u);
        EXPECT_EQ(c.devMode.dmPelsHeight, 600u);
    }
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().fn, probe::Fn::ChangeDisplaySettingsA) << "the apply comes last";

    EXPECT_EQ(Steps(events, kNvCpl), "load dtcfgex lasterror unload") << PressLog(events);
    EXPECT_EQ(Steps(events, kAdl), "load create get set destroy unload") << PressLog(events);
    const Event* command = Find(events, kNvCpl, kDtcfgex);
    ASSERT_NE(command, nullptr) << "dtcfgex was not called";
    EXPECT_STREQ(command->text, "rotate 1 180") << "display 12 is NVIDIA's first";
    const Event* set = Find(events, kAdl, kSetModes);
    ASSERT_NE(set, nullptr) << "ADL_Display_Modes_Set was not called";
    EXPECT_EQ(set->arg[2], 1) << "display 12 is ATI's first record";
    EXPECT_EQ(set->orientation[0], 180);

    ExpectStillResident(*s_copy);
}

// NvCpl.dll and atiadlxx.dll are loaded anew on every press, so the one
// resident copy meets them with either calling convention: the press through
// the other set gives the very log of the one through the set of the start,
// and the copy runs on. On 32-bit Windows a call that expects the other
// convention leaves the stack pointer off by the arguments' size.
TEST_F(Walkthrough, PressThroughEitherCallingConventionLeavesTheSameLog) {
    using namespace fake_drivers;
    const std::string dir = DriverStandIns::SystemDirectory();
    const DriverVariants start = DriversAtStart();
    const DriverVariants other = OtherDrivers();
    ASSERT_TRUE(SetCursorPos(10, 10));

    const std::vector<Event> first = PressDownAndTakeLog(*s_drivers, *s_copy);
    EXPECT_TRUE(RunsUndisturbed(*s_copy->process()))
        << "the copy failed on the press through " << start.nvcpl << " and " << start.adl;
    EXPECT_EQ(Steps(first, kNvCpl), "load dtcfgex lasterror unload") << PressLog(first);
    EXPECT_EQ(Steps(first, kAdl), "load create get set destroy unload") << PressLog(first);

    if (RunsUndisturbed(*s_copy->process())) {
        ASSERT_NO_FATAL_FAILURE(s_drivers->Place(other.nvcpl, kNvCplDll, dir));
        ASSERT_NO_FATAL_FAILURE(s_drivers->Place(other.adl, kAdlDll, dir));
        const std::vector<Event> second = PressDownAndTakeLog(*s_drivers, *s_copy);
        EXPECT_TRUE(RunsUndisturbed(*s_copy->process()))
            << "the copy failed on the press through " << other.nvcpl << " and " << other.adl;
        EXPECT_EQ(PressLog(second), PressLog(first))
            << "through " << other.nvcpl << " and " << other.adl;
        ExpectStillResident(*s_copy);
    }

    if (RunsUndisturbed(*s_copy->process())) {
        // The set of the start again, for the steps after this one.
        ASSERT_NO_FATAL_FAILURE(s_drivers->Place(start.nvcpl, kNvCplDll, dir));
        ASSERT_NO_FATAL_FAILURE(s_drivers->Place(start.adl, kAdlDll, dir));
    } else {
        EndDisturbedCopy();
    }
}

// NvCpl.dll as some releases are: one whose dtcfgex takes more parameters
// than the program hands it, and one that pumps messages inside the call.
// Each press gives the command, releases both libraries and leaves the copy
// running with both keys.
TEST_F(Walkthrough, PressThroughAnNvCplThatTakesMoreParametersOrPumpsMessages) {
    using namespace fake_drivers;
    const std::string dir = DriverStandIns::SystemDirectory();
    ASSERT_TRUE(SetCursorPos(10, 10));
    for (const char* variant : {kFakeNvCplGreedy, kFakeNvCplPumps}) {
        SCOPED_TRACE(variant);
        ASSERT_NO_FATAL_FAILURE(s_drivers->Place(variant, kNvCplDll, dir));
        const std::vector<Event> events = PressDownAndTakeLog(*s_drivers, *s_copy);
        if (!RunsUndisturbed(*s_copy->process())) {
            EndDisturbedCopy();
            FAIL() << "the copy failed on the press through " << variant;
        }
        EXPECT_EQ(Steps(events, kNvCpl), "load dtcfgex lasterror unload") << PressLog(events);
        EXPECT_EQ(Steps(events, kAdl), "load create get set destroy unload") << PressLog(events);
        const Event* command = Find(events, kNvCpl, kDtcfgex);
        ASSERT_NE(command, nullptr) << PressLog(events);
        EXPECT_STREQ(command->text, "rotate 1 180");
        if (variant == kFakeNvCplGreedy) {
            EXPECT_EQ(command->arg[0], 0) << "the parameters past the command were not zeros";
        }
        ExpectStillResident(*s_copy);
    }
    ASSERT_NO_FATAL_FAILURE(s_drivers->Place(DriversAtStart().nvcpl, kNvCplDll, dir));
}

TEST_F(Walkthrough, AboutCommandOpensTheBoxAndOkClosesIt) {
    HWND hBox = s_copy->OpenAboutBox();
    ASSERT_NE(hBox, nullptr) << s_copy->why();
    EXPECT_EQ(GetWindow(hBox, GW_OWNER), s_hFrame);
    EXPECT_FALSE(IsWindowEnabled(s_hFrame)) << "the frame stays enabled under the box";

    ASSERT_TRUE(PostMessageA(hBox, WM_COMMAND, IDOK, 0));
    EXPECT_TRUE(WaitUntil(
        s_copy->limitMs(), [] { return AboutBoxesOf(s_copy->pid()).empty(); }, 100))
        << "the box is still there";
    EXPECT_TRUE(IsWindowEnabled(s_hFrame));
    EXPECT_FALSE(IsWindowVisible(s_hFrame));
    EXPECT_TRUE(s_copy->IsRunning());
}

// Last: it ends the copy, with the About box open, which has disabled the
// frame that "/U" asks to close.
TEST_F(Walkthrough, UnloadSwitchEndsTheCopyWithTheAboutBoxOpen) {
    ASSERT_NE(s_copy->OpenAboutBox(), nullptr) << s_copy->why();
    EXPECT_FALSE(IsWindowEnabled(s_hFrame)) << "the frame stays enabled under the box";

    // "/U" and the copy end with exit code 0; the keys and the mutex are free.
    EXPECT_TRUE(s_copy->Unload()) << s_copy->why();
    s_ended = !s_copy->IsRunning();
    EXPECT_TRUE(AboutBoxesOf(s_copy->pid()).empty()) << "the box outlived the copy";
}

}  // namespace
}  // namespace plovidar_test
