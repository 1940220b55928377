// The test's side of the fake driver libraries' shared block: it creates the
// block, sets the configuration and takes the log out; and the log's events
// as checks and failure messages read them.
#ifndef PLOVIDAR_TESTS_FAKE_LOG_H
#define PLOVIDAR_TESTS_FAKE_LOG_H

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fake_drivers.h"

namespace fake_drivers {

// The fakes' shared block: the configuration they read and the log they
// append to, for as long as the object lives.
class FakeLog {
public:
    ~FakeLog() {
        if (m_pBlock != nullptr) UnmapViewOfFile(m_pBlock);
        if (m_hMapping != nullptr) CloseHandle(m_hMapping);
        if (m_hLock != nullptr) CloseHandle(m_hLock);
    }

    bool Open(std::string* error) {
        m_hLock = CreateMutexA(nullptr, FALSE, fake_drivers::kLockName);
        m_hMapping = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                        sizeof(fake_drivers::Block), fake_drivers::kBlockName);
        if (m_hLock == nullptr || m_hMapping == nullptr) {
            *error = "cannot create the fakes' block, error " + std::to_string(GetLastError());
            return false;
        }
        m_pBlock = static_cast<fake_drivers::Block*>(
            MapViewOfFile(m_hMapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(fake_drivers::Block)));
        if (m_pBlock == nullptr) {
            *error = "cannot map the fakes' block, error " + std::to_string(GetLastError());
            return false;
        }
        Locked lock(m_hLock);
        std::memset(m_pBlock, 0, sizeof *m_pBlock);
        m_pBlock->magic = fake_drivers::kMagic;
        return true;
    }

    void Configure(const fake_drivers::Config& config) {
        Locked lock(m_hLock);
        m_pBlock->config = config;
    }

    // Everything logged since the last take, oldest first.
    std::vector<Event> Take() {
        Locked lock(m_hLock);
        std::vector<Event> events(m_pBlock->events, m_pBlock->events + m_pBlock->count);
        EXPECT_EQ(m_pBlock->overflowed, 0u) << "the fakes' log overflowed";
        m_pBlock->count = 0;
        return events;
    }

private:
    class Locked {
    public:
        explicit Locked(HANDLE h) : m_h(h) { WaitForSingleObject(m_h, INFINITE); }
        ~Locked() { ReleaseMutex(m_h); }
        Locked(const Locked&) = delete;
        Locked& operator=(const Locked&) = delete;

    private:
        HANDLE m_h;
    };

    HANDLE m_hLock = nullptr;
    HANDLE m_hMapping = nullptr;
    fake_drivers::Block* m_pBlock = nullptr;
};

// The names the program loads the libraries by.
constexpr char kNvapiDll[] = "nvapi.dll";
constexpr char kNvCplDll[] = "NvCpl.dll";
constexpr char kAdlDll[] = "atiadlxx.dll";

// The library's file name (kNvCplDll), and the word for a kind of event
// ("load", "dtcfgex", ...).
const char* LibraryName(std::uint32_t library);
const char* KindName(std::uint32_t kind);

// One event in a line, e.g. "NvCpl.dll dtcfgex \"rotate 2 180\"".
std::string Describe(const Event& event);
// The events a line each, for failure messages.
std::string Describe(const std::vector<Event>& events);

// The events of one library.
std::vector<Event> Of(const std::vector<Event>& events, std::uint32_t library);
// The library's events as words, e.g. "load create get set destroy unload".
std::string Steps(const std::vector<Event>& events, std::uint32_t library);
// The first event of this library and kind, or null.
const Event* Find(const std::vector<Event>& events, std::uint32_t library, std::uint32_t kind);

// Whether Event::flags hold the flag; either way the message shows them all,
// e.g. "flags 0x14 (kOthersUnchanged kGuardIntact) hold kGuardIntact".
::testing::AssertionResult HasFlag(std::uint32_t flags, std::uint32_t flag);

}  // namespace fake_drivers

#endif
