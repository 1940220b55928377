// Shared between our stand-ins for the vendors' driver libraries (nvapi.dll,
// NvCpl.dll, atiadlxx.dll, built here for the tests) and the tests that
// install them.
//
// A test creates the named block below and the lock that guards it, and
// fills in the configuration. Every fake, on every call, opens the block,
// reads the configuration and appends what happened to the log; the test
// takes the log out. Without the block a fake refuses to load, so that one
// left behind by a test run that was cut short is as good as none.
// Everything is fixed width, so 32-bit and 64-bit builds read the same bytes.
#ifndef PLOVIDAR_TESTS_FAKE_DRIVERS_H
#define PLOVIDAR_TESTS_FAKE_DRIVERS_H

#include <cstdint>

namespace fake_drivers {

constexpr char kBlockName[] = "Local\\plovidar-fake-drivers";
constexpr char kLockName[] = "Local\\plovidar-fake-drivers-lock";
constexpr std::uint32_t kMagic = 0x56444650;  // "PFDV"

constexpr std::uint32_t kMaxEvents = 2048;
constexpr std::uint32_t kTextSize = 260;     // MAX_PATH
constexpr std::uint32_t kCommandSize = 128;  // the command buffer NvCpl.dll is handed
constexpr std::uint32_t kShownRecords = 8;   // mode records described one by one

constexpr std::uint32_t kNvapiInitializeId = 0x0150E828;

// The display modes atiadlxx.dll hands out: 60-byte records, the orientation
// in degrees at byte 44. Each record comes filled with a pattern and this
// orientation, and the list with one more record's worth of guard bytes.
constexpr std::uint32_t kModeSize = 60;
constexpr std::uint32_t kOrientationOffset = 44;
constexpr std::int32_t kListedOrientation = 90;
constexpr std::uint8_t kGuardByte = 0xEE;

enum Library : std::uint32_t {
    kNvapi = 1,  // nvapi.dll
    kNvCpl,      // NvCpl.dll
    kAdl,        // atiadlxx.dll
};

enum Kind : std::uint32_t {
    kLoad = 1,        // text: the full path the library was loaded from
    kUnload,          // atiadlxx.dll: kListStillAllocated
    kQueryInterface,  // nvapi_QueryInterface; arg[0]: the interface id
    kInitialize,      // nvapi's initialisation entry; result: its answer
    kDtcfgex,         // text: the kCommandSize bytes of the buffer handed in
    kGetLastError,    // GetdtcfgLastError; result: its answer
    kCreate,          // arg[0]: allocator given (0/1), arg[1]: second argument
    kDestroy,
    kGetModes,  // arg[0], arg[1]: adapter and display index; arg[2]: count handed
                // out; arg[3]: list handed out (0/1); heapInUse before; kListInHeap
    kSetModes,  // arg[0], arg[1]: adapter and display index; arg[2]: count;
                // arg[3]: the list handed out (0/1); records as described below
};

// Event::flags
enum Flags : std::uint32_t {
    kListInHeap = 1u << 0,          // kGetModes: the list is a live block of the C heap
    kListStillAllocated = 1u << 1,  // kUnload: the list handed out was never released
    kOthersUnchanged = 1u << 2,     // kSetModes: every byte but the orientations as handed out
    kLaterRecordsUnchanged =
        1u << 3,             // kSetModes: records past the shown ones wholly as handed out
    kGuardIntact = 1u << 4,  // kSetModes: nothing written past the list
    // The C heap could not be read (HeapLock failed, or HeapWalk ended on
    // another error than ERROR_NO_MORE_ITEMS): what the reading would have
    // given says nothing.
    kHeapInUseUnread = 1u << 5,  // kGetModes: heapInUse
    kListUnread = 1u << 6,       // kGetModes: kListInHeap; kUnload: kListStillAllocated
};

struct Config {
    std::int32_t nvapiInitResult;    // what the initialisation entry answers
    std::uint32_t nvapiNoInitEntry;  // nvapi_QueryInterface has none to hand out
    std::int32_t nvcplStatus;        // what GetdtcfgLastError answers
    std::int32_t adlCount;           // the count the mode query reports
    std::uint32_t adlNoList;         // the query hands out no list, whatever the count
};

struct Event {
    std::uint32_t library;
    std::uint32_t kind;
    std::int32_t arg[4];
    std::int32_t result;
    std::uint32_t flags;
    std::uint64_t heapInUse;  // bytes in use on the C run-time heap
    // QueryPerformanceCounter as the call came in; one counter serves every
    // process of the machine.
    std::int64_t time;
    std::uint32_t returned;                   // kSetModes: records the query handed out
    std::int32_t orientation[kShownRecords];  // kSetModes: of the first records returned
    std::uint8_t unchanged[kShownRecords];    // kSetModes: their other bytes as handed out
    char text[kTextSize];
};

struct Block {
    std::uint32_t magic;
    Config config;
    std::uint32_t count;
    std::uint32_t overflowed;
    Event events[kMaxEvents];
};

static_assert(sizeof(Config) == 20, "wire layout");
static_assert(sizeof(Event) == 48 + 4 + 4 * kShownRecords + kShownRecords + kTextSize,
              "wire layout");

}  // namespace fake_drivers

#endif
