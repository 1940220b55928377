// Our stand-ins for NVIDIA's and ATI's driver libraries (tests/fakes/), put
// where PLOVIDAR.exe looks for them, and the Windows version Wine tells the
// program it runs on, for as long as the object lives.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "fake_log.h"
#include "plovidar_process.h"

namespace plovidar_test {

// The fake variants, as built in PLOVIDAR_FAKES_DIR.
constexpr char kFakeNvapi[] = "fake_nvapi";
constexpr char kFakeNvapiNoQuery[] = "fake_nvapi_no_query";
constexpr char kFakeNvCpl[] = "fake_nvcpl";
constexpr char kFakeNvCplNoDtcfgex[] = "fake_nvcpl_no_dtcfgex";
constexpr char kFakeNvCplNoLastError[] = "fake_nvcpl_no_lasterror";
// Runs the caller's messages inside dtcfgex.
constexpr char kFakeNvCplPumps[] = "fake_nvcpl_pumps";
// dtcfgex takes four parameters more than the program hands it, and writes
// to them.
constexpr char kFakeNvCplGreedy[] = "fake_nvcpl_greedy";
constexpr char kFakeAdl[] = "fake_adl";
constexpr char kFakeAdlNoCreate[] = "fake_adl_no_create";
constexpr char kFakeAdlNoDestroy[] = "fake_adl_no_destroy";
constexpr char kFakeAdlNoGet[] = "fake_adl_no_get";
constexpr char kFakeAdlNoSet[] = "fake_adl_no_set";
// With the other calling convention of every entry than the program assumes.
constexpr char kFakeNvapiOpposite[] = "fake_nvapi_opposite";
constexpr char kFakeNvCplOpposite[] = "fake_nvcpl_opposite";
constexpr char kFakeAdlOpposite[] = "fake_adl_opposite";

using fake_drivers::kAdlDll;
using fake_drivers::kNvapiDll;
using fake_drivers::kNvCplDll;

// Which variant goes into the system directory under each library's name;
// null for none.
struct DriverVariants {
    const char* nvapi = kFakeNvapi;
    const char* nvcpl = kFakeNvCpl;
    const char* adl = kFakeAdl;
};

// Every library with the other calling convention of each entry, and of the
// call of the allocator handed to atiadlxx.dll.
constexpr DriverVariants kOppositeConventions = {kFakeNvapiOpposite, kFakeNvCplOpposite,
                                                 kFakeAdlOpposite};

// Drivers that work: NVAPI initialises, NvCpl.dll reports success, the mode
// query hands out three records.
fake_drivers::Config WorkingDrivers();

// Everything it puts in place is undone when it goes, or by Remove(): the
// copies it made are deleted and Wine's version setting is as it was.
// copyLimitMs is the limit of the copies that use them (Copy::limitMs()).
class DriverStandIns {
public:
    explicit DriverStandIns(DWORD copyLimitMs = kStartTimeoutMs) : m_copyLimitMs(copyLimitMs) {}
    ~DriverStandIns();
    DriverStandIns(const DriverStandIns&) = delete;
    DriverStandIns& operator=(const DriverStandIns&) = delete;

    // What a copy started next finds: Wine's per-program Windows version
    // ("winxp", "win10", ...), the fakes' configuration and these variants
    // in the system directory. The first call opens the fakes' log.
    void Prepare(const char* windows, const fake_drivers::Config& config,
                 const DriverVariants& variants = {});

    // Copies a fake variant into dir under the library's name.
    void Place(const char* variant, const char* name, const std::string& dir);

    // Deletes the copies, waiting a quarter of the copies' limit for a
    // process that still holds one to let go, and deletes the Windows
    // version set for the program (and its key, where UseWindows made it).
    // False when something stays; *error says what.
    bool Remove(std::string* error);

    fake_drivers::FakeLog& log() { return m_log; }

    static std::string SystemDirectory();
    // Where the program loads a library from: the system directory.
    static std::string InstalledPath(const char* name);

private:
    void UseWindows(const char* version);

    fake_drivers::FakeLog m_log;
    bool m_bLogOpen = false;
    std::string m_fakesDir;
    DWORD m_copyLimitMs;
    std::vector<std::string> m_placed;
    bool m_bVersionSet = false;
    bool m_bVersionKeyCreated = false;
};

}  // namespace plovidar_test
