// The Windows XP driver paths of the real PLOVIDAR.exe. Our stand-ins for
// NVIDIA's and ATI's driver libraries (tests/fakes/) go into the prefix's
// system directory, Wine tells the program which Windows version it runs on,
// the fakes' log shows every call into a driver library and the probe every
// display-settings call.
#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "driver_stand_ins.h"
#include "fixture.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

using fake_drivers::Describe;
using fake_drivers::Event;
using fake_drivers::Find;
using fake_drivers::HasFlag;
using fake_drivers::LibraryName;
using fake_drivers::Of;
using fake_drivers::Steps;
using probe::Call;
using probe::Fn;

// What each library is asked, as the fakes log it: one word per event.
const char kNvapiInit[] = "load query init";
const char kNvCplCommand[] = "load dtcfgex lasterror unload";
const char kAdlRound[] = "load create get set destroy unload";
const char kAdlNoSetCall[] = "load create get destroy unload";

// No variant in the system directory at all.
const DriverVariants kNone = {nullptr, nullptr, nullptr};

// Three displays side by side, 800 by 600 each; the pointer on one of them,
// or on none (0).
POINT PointerOn(int display) {
    if (display == 0) return {5000, 5000};
    return {(display - 1) * 800 + 400, 300};
}

probe::Layout ThreeDisplays(int pointerDisplay) {
    probe::Layout layout;
    for (int n = 1; n <= 3; ++n) layout.displays.push_back(probe::MakeDisplay(n, (n - 1) * 800, 0));
    layout.cursor = PointerOn(pointerDisplay);
    return layout;
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string DirectoryOf(const std::string& path) {
    const size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// What one press asked of the driver libraries and of the display settings.
struct PressLog {
    std::vector<Event> events;
    std::vector<Call> calls;
};

class VendorTest : public E2eTest {
protected:
    // The copy goes first: a library it holds could not be removed.
    void TearDown() override {
        EndCopies();
        std::string error;
        EXPECT_TRUE(m_drivers.Remove(&error)) << error;
    }

    // Starts the copy on the three displays; answers what the driver tests
    // at start-up asked of the libraries.
    std::vector<Event> Start(int pointerDisplay = 1) {
        StartSimulated(ThreeDisplays(pointerDisplay));
        return m_drivers.log().Take();
    }

    void PointTo(int display) {
        ASSERT_TRUE(m_probe->SetCursor(PointerOn(display))) << m_probe->error();
    }

    // One press (PressHotKey). Waits for the last step the press is expected
    // to take (the last library released, the apply request), then takes the
    // calls once more: anything else the press did is in that take.
    PressLog Press(WPARAM id, bool nvcplLoads, bool adlLoads, bool displaySettings) {
        PressLog log;
        if (m_probe == nullptr) {
            ADD_FAILURE() << "no probe in the copy";
            return log;
        }
        PressHotKey(id);
        std::uint32_t lastLibrary = 0;
        if (nvcplLoads) lastLibrary = fake_drivers::kNvCpl;
        if (adlLoads) lastLibrary = fake_drivers::kAdl;
        if (lastLibrary != 0) {
            const DWORD limitMs = m_copy->limitMs() / 2;
            const bool released = WaitUntil(
                limitMs,
                [&] {
                    Append(&log.events, m_drivers.log().Take());
                    return Find(log.events, lastLibrary, fake_drivers::kUnload) != nullptr;
                },
                5);
            EXPECT_TRUE(released) << "the press's last driver library was not released within "
                                  << limitMs << " ms; logged:" << Describe(log.events);
        }
        // The probe is asked only now: its answers take memory from the heap
        // that the mode list comes from.
        if (displaySettings) {
            EXPECT_TRUE(TakeUntilApplies(*m_probe, 1, &log.calls));
        }
        // Everything the press did, and nothing after it.
        EXPECT_TRUE(HandledUpToNow(*m_probe, &log.calls));
        Append(&log.events, m_drivers.log().Take());
        return log;
    }

    bool Loaded(const char* name) {
        bool loaded = false;
        EXPECT_TRUE(m_probe != nullptr && m_probe->ModuleLoaded(name, &loaded))
            << (m_probe ? m_probe->error() : "no probe");
        return loaded;
    }

    template <typename T>
    static void Append(std::vector<T>* to, const std::vector<T>& more) {
        to->insert(to->end(), more.begin(), more.end());
    }

    DriverStandIns m_drivers;
};

// What every press must show, whatever the case: each library that was
// loaded came from the system directory and was released again, every mode
// list was released, nvapi.dll is not touched after start, NVIDIA's step
// comes before ATI's and both before the display settings, which (when they
// run) store the requested orientation of the display under the pointer once
// and then apply.
void ExpectSoundPress(const PressLog& log, bool displaySettings, WPARAM id, int display) {
    SCOPED_TRACE("driver calls:" + Describe(log.events) + "\ndisplay calls:" + Describe(log.calls));
    EXPECT_EQ(Steps(log.events, fake_drivers::kNvapi), "");
    for (std::uint32_t library : {fake_drivers::kNvCpl, fake_drivers::kAdl}) {
        const std::vector<Event> events = Of(log.events, library);
        if (events.empty()) continue;
        EXPECT_EQ(events.front().kind, fake_drivers::kLoad);
        EXPECT_EQ(Lower(events.front().text),
                  Lower(DriverStandIns::InstalledPath(LibraryName(library))));
        EXPECT_EQ(events.back().kind, fake_drivers::kUnload)
            << LibraryName(library) << " stays loaded";
        EXPECT_EQ(std::count_if(events.begin(), events.end(),
                                [](const Event& e) { return e.kind == fake_drivers::kLoad; }),
                  1);
    }
    if (const Event* get = Find(log.events, fake_drivers::kAdl, fake_drivers::kGetModes)) {
        if (get->arg[3]) {
            EXPECT_FALSE(HasFlag(get->flags, fake_drivers::kListUnread))
                << "whether the mode list is a block of the C heap could not be read";
            EXPECT_TRUE(HasFlag(get->flags, fake_drivers::kListInHeap))
                << "the mode list is no block of the program's C heap";
        }
    }
    if (const Event* unload = Find(log.events, fake_drivers::kAdl, fake_drivers::kUnload)) {
        EXPECT_FALSE(HasFlag(unload->flags, fake_drivers::kListUnread))
            << "whether the mode list was released could not be read";
        EXPECT_FALSE(HasFlag(unload->flags, fake_drivers::kListStillAllocated))
            << "the mode list leaked";
    }

    std::vector<const Event*> nvcpl, adl;
    for (const Event& e : log.events) {
        if (e.library == fake_drivers::kNvCpl) nvcpl.push_back(&e);
        if (e.library == fake_drivers::kAdl) adl.push_back(&e);
    }
    if (!nvcpl.empty() && !adl.empty()) {
        EXPECT_LT(nvcpl.back()->time, adl.front()->time) << "ATI's step ran before NVIDIA's";
    }

    std::vector<const Call*> stores, applies;
    for (const Call& c : log.calls) {
        if (c.fn == Fn::ChangeDisplaySettingsExA) stores.push_back(&c);
        if (c.fn == Fn::ChangeDisplaySettingsA) applies.push_back(&c);
    }
    ASSERT_EQ(stores.size(), displaySettings ? 1u : 0u);
    ASSERT_EQ(applies.size(), displaySettings ? 1u : 0u);
    if (!displaySettings) return;
    EXPECT_EQ(stores[0]->name, probe::DisplayName(display));
    if (id == kNormal || id == kInverted) {
        EXPECT_EQ(stores[0]->devMode.dmDisplayOrientation,
                  static_cast<DWORD>(id == kNormal ? DMDO_DEFAULT : DMDO_180));
    }
    EXPECT_LT(stores[0]->time, applies[0]->time);
    if (!log.events.empty()) {
        EXPECT_LT(log.events.back().time, stores[0]->time)
            << "the display settings ran before a vendor step had ended";
    }
}

// ---------------------------------------------------------------------------
// Which paths apply: decided at start from the Windows version and the
// libraries in the system directory.

struct DetectionCase {
    const char* name;
    const char* windows = "winxp";     // Wine's version for the program
    const char* nvapi = kFakeNvapi;    // variant installed as nvapi.dll, or none
    std::int32_t nvapiInitResult = 0;  // what its initialisation answers
    bool nvapiNoInitEntry = false;     // it has no initialisation to hand out
    bool ati = true;                   // atiadlxx.dll installed
    // NvCpl.dll is always installed. What start-up asks of nvapi.dll and
    // atiadlxx.dll, and a press of NvCpl.dll and atiadlxx.dll; whether the
    // press turns the display through the display settings.
    const char* nvapiAtStart = "";
    const char* adlAtStart = "";
    const char* nvcplAtPress = "";
    const char* adlAtPress = "";
    bool displaySettings = true;
};

const DetectionCase kDetectionCases[] = {
    // Not 5.1: nothing is loaded, whatever is installed.
    {.name = "Windows10", .windows = "win10"},
    {.name = "Windows7", .windows = "win7"},
    {.name = "Windows2000", .windows = "win2k"},
    {.name = "WindowsXp64", .windows = "winxp64"},
    {.name = "XpWithoutLibraries", .nvapi = nullptr, .ati = false},
    {.name = "XpBoth",
     .nvapiAtStart = kNvapiInit,
     .adlAtStart = "load unload",
     .nvcplAtPress = kNvCplCommand,
     .adlAtPress = kAdlRound,
     .displaySettings = false},
    {.name = "XpNvidiaOnly",
     .ati = false,
     .nvapiAtStart = kNvapiInit,
     .nvcplAtPress = kNvCplCommand},
    {.name = "XpAtiOnly", .nvapi = nullptr, .adlAtStart = "load unload", .adlAtPress = kAdlRound},
    // Only a negative answer of the initialisation is a failure.
    {.name = "XpNvapiInitPositive",
     .nvapiInitResult = 1,
     .ati = false,
     .nvapiAtStart = kNvapiInit,
     .nvcplAtPress = kNvCplCommand},
    {.name = "XpNvapiInitFails",
     .nvapiInitResult = -1,
     .nvapiAtStart = kNvapiInit,
     .adlAtStart = "load unload",
     .adlAtPress = kAdlRound},
    {.name = "XpNvapiInitFailsLowest",
     .nvapiInitResult = INT_MIN,
     .ati = false,
     .nvapiAtStart = kNvapiInit},
    {.name = "XpNvapiWithoutInitEntry",
     .nvapiNoInitEntry = true,
     .ati = false,
     .nvapiAtStart = "load query"},
    {.name = "XpNvapiWithoutQueryInterface",
     .nvapi = kFakeNvapiNoQuery,
     .ati = false,
     .nvapiAtStart = "load"},
};

class Detection : public VendorTest, public ::testing::WithParamInterface<DetectionCase> {};

TEST_P(Detection, StartDecidesWhichDriverPathsRun) {
    const DetectionCase& c = GetParam();
    fake_drivers::Config config = WorkingDrivers();
    config.nvapiInitResult = c.nvapiInitResult;
    config.nvapiNoInitEntry = c.nvapiNoInitEntry;
    ASSERT_NO_FATAL_FAILURE(
        m_drivers.Prepare(c.windows, config, {c.nvapi, kFakeNvCpl, c.ati ? kFakeAdl : nullptr}));

    const std::vector<Event> atStart = Start();
    ASSERT_NE(m_probe, nullptr);
    {
        SCOPED_TRACE("at start:" + Describe(atStart));
        EXPECT_EQ(Steps(atStart, fake_drivers::kNvapi), c.nvapiAtStart);
        EXPECT_EQ(Steps(atStart, fake_drivers::kAdl), c.adlAtStart);
        EXPECT_EQ(Steps(atStart, fake_drivers::kNvCpl), "") << "NvCpl.dll is no part of the test";
        if (const Event* query =
                Find(atStart, fake_drivers::kNvapi, fake_drivers::kQueryInterface)) {
            EXPECT_EQ(static_cast<std::uint32_t>(query->arg[0]), fake_drivers::kNvapiInitializeId);
        }
        for (const Event& e : atStart) {
            if (e.kind == fake_drivers::kLoad) {
                EXPECT_EQ(Lower(e.text),
                          Lower(DriverStandIns::InstalledPath(LibraryName(e.library))));
            }
        }
    }
    // nvapi.dll, once loaded, stays; atiadlxx.dll was only tried.
    EXPECT_EQ(Loaded(kNvapiDll), std::strlen(c.nvapiAtStart) > 0);
    EXPECT_FALSE(Loaded(kAdlDll));

    const bool nvcplLoads = std::strlen(c.nvcplAtPress) > 0;
    const bool adlLoads = std::strlen(c.adlAtPress) > 0;
    const PressLog log = Press(kInverted, nvcplLoads, adlLoads, c.displaySettings);
    EXPECT_EQ(Steps(log.events, fake_drivers::kNvCpl), c.nvcplAtPress) << Describe(log.events);
    EXPECT_EQ(Steps(log.events, fake_drivers::kAdl), c.adlAtPress) << Describe(log.events);
    ExpectSoundPress(log, c.displaySettings, kInverted, 1);
    EXPECT_EQ(Loaded(kNvapiDll), std::strlen(c.nvapiAtStart) > 0);
    ExpectStillResident(*m_copy);
}

INSTANTIATE_TEST_SUITE_P(Versions, Detection, ::testing::ValuesIn(kDetectionCases), CaseName());

// ---------------------------------------------------------------------------
// Which steps a press runs on Windows XP: the NVIDIA status decides whether
// the display settings follow only when both vendor paths apply.

struct DecisionCase {
    const char* name;
    bool nvidia;          // nvapi.dll that initialises
    bool ati;             // atiadlxx.dll
    const char* nvcpl;    // variant installed as NvCpl.dll, or none
    std::int32_t status;  // what GetdtcfgLastError answers
    const char* nvcplAtPress;
    const char* adlAtPress;
    bool displaySettings;
};

const DecisionCase kDecisionCases[] = {
    {"Neither", false, false, kFakeNvCpl, 0, "", "", true},
    {"NvidiaOnlySucceeding", true, false, kFakeNvCpl, 0, kNvCplCommand, "", true},
    {"NvidiaOnlyFailing", true, false, kFakeNvCpl, 2, kNvCplCommand, "", true},
    {"AtiOnly", false, true, kFakeNvCpl, 0, "", kAdlRound, true},
    {"BothNvidiaFailing", true, true, kFakeNvCpl, 1, kNvCplCommand, kAdlRound, true},
    {"BothNvidiaNegative", true, true, kFakeNvCpl, -1, kNvCplCommand, kAdlRound, true},
    {"BothNvidiaLowest", true, true, kFakeNvCpl, INT_MIN, kNvCplCommand, kAdlRound, true},
    {"BothNvidiaSucceeding", true, true, kFakeNvCpl, 0, kNvCplCommand, kAdlRound, false},
    // NvCpl.dll missing, or lacking an entry, while NVAPI initialises: the
    // entry it has is still called, but without both the command's outcome
    // is unknown, which is no success, so the display settings still turn.
    {"BothNvCplMissing", true, true, nullptr, 0, "", kAdlRound, true},
    {"BothNvCplWithoutDtcfgex", true, true, kFakeNvCplNoDtcfgex, 0, "load lasterror unload",
     kAdlRound, true},
    {"BothNvCplWithoutGetdtcfgLastError", true, true, kFakeNvCplNoLastError, 0,
     "load dtcfgex unload", kAdlRound, true},
    {"NvidiaOnlyNvCplMissing", true, false, nullptr, 0, "", "", true},
};

class Decision : public VendorTest, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decision, PressRunsTheStepsTheFlagsAndStatusCallFor) {
    const DecisionCase& c = GetParam();
    fake_drivers::Config config = WorkingDrivers();
    config.nvcplStatus = c.status;
    ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare(
        "winxp", config, {c.nvidia ? kFakeNvapi : nullptr, c.nvcpl, c.ati ? kFakeAdl : nullptr}));
    Start(2);
    ASSERT_NE(m_probe, nullptr);

    // The same each time: nothing carries over from one press to the next.
    for (WPARAM id : {kInverted, kInverted, kNormal}) {
        SCOPED_TRACE(id == kNormal ? "Ctrl+Alt+Up" : "Ctrl+Alt+Down");
        const PressLog log = Press(id, std::strlen(c.nvcplAtPress) > 0,
                                   std::strlen(c.adlAtPress) > 0, c.displaySettings);
        EXPECT_EQ(Steps(log.events, fake_drivers::kNvCpl), c.nvcplAtPress) << Describe(log.events);
        EXPECT_EQ(Steps(log.events, fake_drivers::kAdl), c.adlAtPress) << Describe(log.events);
        // Whether the display settings ran after the status NvCpl.dll
        // gave is the program's decision: ExpectSoundPress judges it.
        ExpectSoundPress(log, c.displaySettings, id, 2);
        // The pointer is on display 2.
        if (const Event* command = Find(log.events, fake_drivers::kNvCpl, fake_drivers::kDtcfgex)) {
            EXPECT_STREQ(command->text, id == kNormal ? "rotate 2 0" : "rotate 2 180");
        }
        if (HasFailure()) break;  // a press gone wrong says it all
    }
    EXPECT_FALSE(Loaded(kNvCplDll));
    EXPECT_FALSE(Loaded(kAdlDll));
    ExpectStillResident(*m_copy);
}

INSTANTIATE_TEST_SUITE_P(Rows, Decision, ::testing::ValuesIn(kDecisionCases), CaseName());

// ---------------------------------------------------------------------------
// What each press asks: NvCpl.dll's command text and the mode records set
// through atiadlxx.dll, by key and by the display under the pointer. The
// mode query hands out three records, each at 90 degrees.

struct CommandCase {
    const char* name;
    WPARAM id;
    int display;  // under the pointer; 0 for none
    const char* command;
    int setCount;
    std::int32_t orientations[3];  // of the three records, as set
};

const CommandCase kCommandCases[] = {
    {"DownOnSecond", kInverted, 2, "rotate 2 180", 2, {90, 180, 90}},
    {"DownOnFirst", kInverted, 1, "rotate 1 180", 1, {180, 90, 90}},
    {"DownOnThird", kInverted, 3, "rotate 1 180", 1, {180, 90, 90}},
    {"DownOnNone", kInverted, 0, "rotate 1 180", 1, {180, 90, 90}},
    {"UpOnSecond", kNormal, 2, "rotate 2 0", 2, {90, 0, 90}},
    {"UpOnFirst", kNormal, 1, "rotate 1 0", 1, {0, 90, 90}},
    {"UpOnThird", kNormal, 3, "rotate 1 0", 1, {0, 90, 90}},
    {"UpOnNone", kNormal, 0, "rotate 1 0", 1, {0, 90, 90}},
    // Any other identifier: an empty command, the list as the query gave it.
    {"OtherIdOnSecond", 99, 2, "", 3, {90, 90, 90}},
    {"OtherIdOnFirst", 0, 1, "", 3, {90, 90, 90}},
    {"OtherIdLowWordTwenty", 0x10014, 1, "", 3, {90, 90, 90}},
};

class Command : public VendorTest, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, PressHandsTheDriversTheCommandAndRecords) {
    const CommandCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare("winxp", WorkingDrivers()));
    Start(c.display);
    ASSERT_NE(m_probe, nullptr);

    // Both paths and a status of 0: the drivers alone turn the display.
    const PressLog log = Press(c.id, true, true, false);
    SCOPED_TRACE("driver calls:" + Describe(log.events));
    ExpectSoundPress(log, false, c.id, c.display);
    ASSERT_EQ(Steps(log.events, fake_drivers::kNvCpl), kNvCplCommand);
    ASSERT_EQ(Steps(log.events, fake_drivers::kAdl), kAdlRound);

    const Event& command = *Find(log.events, fake_drivers::kNvCpl, fake_drivers::kDtcfgex);
    EXPECT_STREQ(command.text, c.command);
    const size_t length = std::strlen(c.command);
    for (size_t i = length; i < fake_drivers::kCommandSize; ++i) {
        EXPECT_EQ(command.text[i], 0) << "command buffer byte " << i;
    }

    const Event& create = *Find(log.events, fake_drivers::kAdl, fake_drivers::kCreate);
    EXPECT_EQ(create.arg[0], 1) << "no allocator handed to the library";
    EXPECT_EQ(create.arg[1], 1);
    const Event& get = *Find(log.events, fake_drivers::kAdl, fake_drivers::kGetModes);
    EXPECT_EQ(get.arg[0], -1);
    EXPECT_EQ(get.arg[1], -1);
    const Event& set = *Find(log.events, fake_drivers::kAdl, fake_drivers::kSetModes);
    EXPECT_EQ(set.arg[0], -1);
    EXPECT_EQ(set.arg[1], -1);
    EXPECT_EQ(set.arg[2], c.setCount);
    EXPECT_EQ(set.arg[3], 1) << "the set call got another list than the query's";
    ASSERT_EQ(set.returned, 3u);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(set.orientation[r], c.orientations[r]) << "record " << r;
        EXPECT_TRUE(set.unchanged[r]) << "record " << r << " changed beyond its orientation";
    }
    EXPECT_TRUE(HasFlag(set.flags, fake_drivers::kGuardIntact));
    ExpectStillResident(*m_copy);
}

INSTANTIATE_TEST_SUITE_P(KeysAndDisplays, Command, ::testing::ValuesIn(kCommandCases), CaseName());

// ---------------------------------------------------------------------------
// An ATI library that misbehaves: lists that are empty, missing, short or
// long, and entries that are missing. With the ATI path alone the display
// settings follow on every press.

struct AdlCase {
    const char* name;
    const char* variant;
    std::int32_t count;  // the count the query reports
    bool noList;         // the query hands out no list
    WPARAM id;
    int display;
    const char* steps;
    int setCount;                            // when there is a set call
    std::vector<std::int32_t> orientations;  // of the records returned, as set
};

const AdlCase kAdlCases[] = {
    {"ZeroRecordsNoList", kFakeAdl, 0, true, kInverted, 1, kAdlNoSetCall, 0, {}},
    {"ZeroRecordsEmptyList", kFakeAdl, 0, false, kInverted, 1, kAdlNoSetCall, 0, {}},
    {"CountWithoutList", kFakeAdl, 2, true, kInverted, 2, kAdlNoSetCall, 0, {}},
    {"NegativeCountWithList", kFakeAdl, -1, false, kInverted, 1, kAdlNoSetCall, 0, {}},
    // Too short for display 2: nothing is written, the one record goes back.
    {"SingleRecordPointerOnSecond", kFakeAdl, 1, false, kInverted, 2, kAdlRound, 1, {90}},
    {"SingleRecordPointerOnFirst", kFakeAdl, 1, false, kInverted, 1, kAdlRound, 1, {180}},
    {"TwoRecordsPointerOnSecond", kFakeAdl, 2, false, kNormal, 2, kAdlRound, 2, {90, 0}},
    {"ManyRecordsPointerOnSecond",
     kFakeAdl,
     12,
     false,
     kInverted,
     2,
     kAdlRound,
     2,
     {90, 180, 90, 90, 90, 90, 90, 90}},
    {"ManyRecordsOtherId",
     kFakeAdl,
     12,
     false,
     99,
     2,
     kAdlRound,
     12,
     {90, 90, 90, 90, 90, 90, 90, 90}},
    // Entries missing: the others still run and the library is released.
    // Without the create call the library has no allocator and no list.
    {"WithoutCreate", kFakeAdlNoCreate, 3, false, kInverted, 1, "load get destroy unload", 0, {}},
    {"WithoutDestroy",
     kFakeAdlNoDestroy,
     3,
     false,
     kInverted,
     1,
     "load create get set unload",
     1,
     {180, 90, 90}},
    {"WithoutGet", kFakeAdlNoGet, 3, false, kInverted, 1, "load create destroy unload", 0, {}},
    {"WithoutSet", kFakeAdlNoSet, 3, false, kInverted, 1, kAdlNoSetCall, 0, {}},
};

class AdlLibrary : public VendorTest, public ::testing::WithParamInterface<AdlCase> {};

TEST_P(AdlLibrary, PressStaysWithinTheListAndReleasesEverything) {
    const AdlCase& c = GetParam();
    fake_drivers::Config config = WorkingDrivers();
    config.adlCount = c.count;
    config.adlNoList = c.noList;
    ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare("winxp", config, {nullptr, nullptr, c.variant}));
    Start(c.display);
    ASSERT_NE(m_probe, nullptr);

    const PressLog log = Press(c.id, false, true, true);
    SCOPED_TRACE("driver calls:" + Describe(log.events));
    EXPECT_EQ(Steps(log.events, fake_drivers::kAdl), c.steps);
    ExpectSoundPress(log, true, c.id, c.display);

    const Event* set = Find(log.events, fake_drivers::kAdl, fake_drivers::kSetModes);
    if (set == nullptr) return;
    EXPECT_EQ(set->arg[2], c.setCount);
    EXPECT_EQ(set->arg[3], 1) << "the set call got another list than the query's";
    EXPECT_LE(set->arg[2], static_cast<std::int32_t>(set->returned))
        << "the set call was told of more records than the query returned";
    const size_t shown = std::min<size_t>(set->returned, fake_drivers::kShownRecords);
    ASSERT_EQ(c.orientations.size(), shown);
    for (size_t r = 0; r < shown; ++r) {
        EXPECT_EQ(set->orientation[r], c.orientations[r]) << "record " << r;
        EXPECT_TRUE(set->unchanged[r]) << "record " << r << " changed beyond its orientation";
    }
    EXPECT_TRUE(HasFlag(set->flags, fake_drivers::kOthersUnchanged));
    EXPECT_TRUE(HasFlag(set->flags, fake_drivers::kLaterRecordsUnchanged));
    EXPECT_TRUE(HasFlag(set->flags, fake_drivers::kGuardIntact))
        << "written past the returned records";
    ExpectStillResident(*m_copy);
}

INSTANTIATE_TEST_SUITE_P(Lists, AdlLibrary, ::testing::ValuesIn(kAdlCases), CaseName());

// ---------------------------------------------------------------------------
// Where the libraries come from: the system directory only. Copies of the
// same names beside PLOVIDAR.exe and in its current directory are never
// loaded, neither alone nor beside the system's.

class PlantedLibraries : public VendorTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PlantedLibraries, OnlyTheSystemDirectoryIsUsed) {
    const bool inSystemDirectoryToo = GetParam();
    fake_drivers::Config config = WorkingDrivers();
    config.nvcplStatus = 1;  // so that the display settings follow as well
    ASSERT_NO_FATAL_FAILURE(
        m_drivers.Prepare("winxp", config, inSystemDirectoryToo ? DriverVariants() : kNone));
    char current[MAX_PATH] = {};
    ASSERT_NE(GetCurrentDirectoryA(sizeof current, current), 0u);
    for (const std::string& dir : {DirectoryOf(PlovidarExePath()), std::string(current)}) {
        ASSERT_NO_FATAL_FAILURE(m_drivers.Place(kFakeNvapi, kNvapiDll, dir));
        ASSERT_NO_FATAL_FAILURE(m_drivers.Place(kFakeNvCpl, kNvCplDll, dir));
        ASSERT_NO_FATAL_FAILURE(m_drivers.Place(kFakeAdl, kAdlDll, dir));
    }

    const std::vector<Event> atStart = Start();
    ASSERT_NE(m_probe, nullptr);
    const PressLog log = Press(kInverted, inSystemDirectoryToo, inSystemDirectoryToo, true);
    std::vector<Event> all = atStart;
    Append(&all, log.events);
    SCOPED_TRACE("driver calls:" + Describe(all));
    size_t loads = 0;
    for (const Event& e : all) {
        if (e.kind != fake_drivers::kLoad) continue;
        ++loads;
        EXPECT_EQ(Lower(e.text), Lower(DriverStandIns::InstalledPath(LibraryName(e.library))));
    }
    // nvapi.dll and atiadlxx.dll at start, NvCpl.dll and atiadlxx.dll at the press.
    EXPECT_EQ(loads, inSystemDirectoryToo ? 4u : 0u);
    ExpectSoundPress(log, true, kInverted, 1);
    EXPECT_EQ(Loaded(kNvapiDll), inSystemDirectoryToo);
}

INSTANTIATE_TEST_SUITE_P(Places, PlantedLibraries, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "AlsoInSystemDirectory"
                                                            : "OnlyBesideTheProgram");
                         });

// ---------------------------------------------------------------------------

// Libraries present at start but gone at the press: nothing of them is
// called, and with the NVIDIA command never given the display settings turn
// the display although both paths apply.
TEST_F(VendorTest, LibrariesGoneAtThePressAreLeftOut) {
    ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare("winxp", WorkingDrivers()));
    const std::vector<Event> atStart = Start();
    ASSERT_NE(m_probe, nullptr);
    ASSERT_EQ(Steps(atStart, fake_drivers::kAdl), "load unload") << Describe(atStart);

    // Both paths apply: with NvCpl.dll there, a press is the drivers' alone.
    PressLog log = Press(kInverted, true, true, false);
    ExpectSoundPress(log, false, kInverted, 1);

    ASSERT_TRUE(DeleteFileA(DriverStandIns::InstalledPath(kNvCplDll).c_str())) << GetLastError();
    ASSERT_TRUE(DeleteFileA(DriverStandIns::InstalledPath(kAdlDll).c_str())) << GetLastError();
    log = Press(kInverted, false, false, true);
    EXPECT_TRUE(log.events.empty()) << Describe(log.events);
    ExpectSoundPress(log, true, kInverted, 1);
    ExpectStillResident(*m_copy);
}

// A library that runs the program's messages inside its call: a close
// request that waits behind the press is handled in the middle of it, the
// frame goes, and the press must not touch it afterwards. The copy ends as
// after any close, with exit code 0, and leaves keys and mutex free.
TEST_F(VendorTest, CloseHandledInsideTheNvidiaCallEndsTheCopyCleanly) {
    ASSERT_NO_FATAL_FAILURE(
        m_drivers.Prepare("winxp", WorkingDrivers(), {kFakeNvapi, kFakeNvCplPumps, kFakeAdl}));
    Start();
    ASSERT_NE(m_probe, nullptr);
    // Both wait in the queue, in this order, before the copy takes either.
    ASSERT_TRUE(PostMessageA(m_hFrame, WM_HOTKEY, kInverted, 0));
    ASSERT_TRUE(PostMessageA(m_hFrame, WM_SYSCOMMAND, SC_CLOSE, 0));
    m_probe.reset();
    ExpectEnded(*m_copy);
    const std::vector<Event> events = m_drivers.log().Take();
    EXPECT_NE(Find(events, fake_drivers::kNvCpl, fake_drivers::kDtcfgex), nullptr)
        << "the close was not handled inside the call:" << Describe(events);
}

// An entry that takes more parameters than the program hands it reads
// zeros in their place, and what it writes there harms nothing: press after
// press gives the same command, and the copy runs on.
TEST_F(VendorTest, EntryTakingMoreParametersThanGivenReadsZerosAndHarmsNothing) {
    ASSERT_NO_FATAL_FAILURE(
        m_drivers.Prepare("winxp", WorkingDrivers(), {kFakeNvapi, kFakeNvCplGreedy, kFakeAdl}));
    Start();
    ASSERT_NE(m_probe, nullptr);
    for (WPARAM id : {kInverted, kNormal, kInverted}) {
        SCOPED_TRACE("hot key " + std::to_string(id));
        const PressLog log = Press(id, true, true, false);
        ExpectSoundPress(log, false, id, 1);
        const Event* command = Find(log.events, fake_drivers::kNvCpl, fake_drivers::kDtcfgex);
        ASSERT_NE(command, nullptr) << Describe(log.events);
        EXPECT_STREQ(command->text, id == kNormal ? "rotate 1 0" : "rotate 1 180");
        EXPECT_EQ(command->arg[0], 0) << "the parameters past the command were not zeros";
    }
    ExpectStillResident(*m_copy);
}

// Many presses leave nothing behind: neither NvCpl.dll nor atiadlxx.dll
// stays loaded, every mode list is released, and the program's C heap does
// not grow, neither by a list nor by a few bytes a press. The mode query
// hands out 200 records (12000 bytes) a press.
TEST_F(VendorTest, ManyPressesLeaveNothingBehind) {
    const int kRecords = 200;
    const int kPresses = 40;
    fake_drivers::Config config = WorkingDrivers();
    config.nvcplStatus = 1;  // every step runs
    config.adlCount = kRecords;
    ASSERT_NO_FATAL_FAILURE(m_drivers.Prepare("winxp", config));
    Start();
    ASSERT_NE(m_probe, nullptr);

    std::vector<std::uint64_t> heap;
    for (int press = 0; press < kPresses; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        const int display = press % 2 + 1;
        const WPARAM id = press % 4 < 2 ? kInverted : kNormal;
        ASSERT_NO_FATAL_FAILURE(PointTo(display));
        const PressLog log = Press(id, true, true, true);
        ASSERT_EQ(Steps(log.events, fake_drivers::kNvCpl), kNvCplCommand) << Describe(log.events);
        ASSERT_EQ(Steps(log.events, fake_drivers::kAdl), kAdlRound) << Describe(log.events);
        ExpectSoundPress(log, true, id, display);
        const Event* get = Find(log.events, fake_drivers::kAdl, fake_drivers::kGetModes);
        ASSERT_FALSE(HasFlag(get->flags, fake_drivers::kHeapInUseUnread))
            << "the C heap in use could not be read";
        heap.push_back(get->heapInUse);
    }
    EXPECT_FALSE(Loaded(kNvCplDll));
    EXPECT_FALSE(Loaded(kAdlDll));
    EXPECT_TRUE(Loaded(kNvapiDll));

    std::ostringstream trail;
    for (std::uint64_t bytes : heap) trail << " " << bytes;
    // From the tenth press on, the heap in use stays within less than one
    // list of where it stood.
    const std::uint64_t settled = heap[9];
    const std::uint64_t highest = *std::max_element(heap.begin() + 9, heap.end());
    EXPECT_LT(highest - std::min(highest, settled),
              static_cast<std::uint64_t>(kRecords) * fake_drivers::kModeSize)
        << "C heap in use at each press:" << trail.str();
    // And it comes back to where it settled: the lowest reading of the last
    // five presses lies within 1 KiB of the lowest of presses 10 to 14.
    // Under Wine the reading is the same at every press; a leak of 64 bytes
    // a press would put the last five at least 26 presses' worth, 1664
    // bytes, higher.
    const std::uint64_t early = *std::min_element(heap.begin() + 9, heap.begin() + 14);
    const std::uint64_t late = *std::min_element(heap.end() - 5, heap.end());
    EXPECT_LE(late - std::min(late, early), 1024u)
        << "the C heap grew; in use at each press:" << trail.str();
    // What a system's libraries make once is a step; a leak, however small,
    // is a slope. After the tenth press the reading may reach a new high at
    // four presses at the most (as many blocks as the stress test grants to
    // be made lazily); a leak of even a byte a press does so at all 30.
    int newHighs = 0;
    std::uint64_t high = settled;
    for (auto it = heap.begin() + 10; it != heap.end(); ++it) {
        if (*it > high) ++newHighs;
        high = std::max(high, *it);
    }
    EXPECT_LE(newHighs, 4) << "the C heap in use reached a new high at " << newHighs << " of the "
                           << kPresses - 10
                           << " presses after the tenth; in use at each press:" << trail.str();
    ExpectStillResident(*m_copy);
}

}  // namespace
}  // namespace plovidar_test
