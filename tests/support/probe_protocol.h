// Wire format between plovidar_probe.dll (inside the process under test) and
// the test-side client. Everything is fixed width and laid out without
// padding, so a 32-bit and a 64-bit build read the same bytes; handles travel
// as 64-bit integers for the same reason.
//
// A request is a RequestHeader followed by payloadSize bytes; every request
// gets exactly one ResponseHeader followed by payloadSize bytes. On failure
// status is non-zero, error holds a message and no payload follows.
#ifndef PLOVIDAR_TESTS_PROBE_PROTOCOL_H
#define PLOVIDAR_TESTS_PROBE_PROTOCOL_H

#include <cstdint>

namespace probe_wire {

// One way in: a test loads the probe into its own process and hooks the
// thread of a window of the host with the exported kHookProcName, as a
// WH_GETMESSAGE hook. Windows then loads the probe into the host and calls
// the hook on that thread each time it takes a message: the probe serves
// there, between the host's own messages, and starts no thread.
constexpr char kHookProcName[] = "ProbeMessageHook";

// One channel: a request and its answer pass through a shared block named
// kBlockPrefix + decimal process id. The client writes the request into it
// and posts kServeMessage (registered) to the thread the block names, with
// the request's number in wParam; the probe answers into the block, sets the
// request's number as answered and signals the event named kAnsweredPrefix
// + process id. A posted request whose number is not the block's latest is
// one its client gave up on, and is dropped; number 0 only wakes the thread.
//
// Every request so goes through the host thread's queue behind what was
// posted to it before: a take of calls holds every call made in handling
// those messages, a hot key's among them.
constexpr char kBlockPrefix[] = "Local\\plovidar-probe-block-";
constexpr char kAnsweredPrefix[] = "Local\\plovidar-probe-answered-";
constexpr char kServeMessage[] = "PLOVIDAR probe request";

constexpr std::uint32_t kRequestMagic = 0x51504C50;   // "PLPQ"
constexpr std::uint32_t kResponseMagic = 0x52504C50;  // "PLPR"

constexpr std::uint32_t kMaxDisplays = 16;
constexpr std::uint32_t kDeviceNameSize = 32;  // CCHDEVICENAME, NUL included
constexpr std::uint32_t kCallNameSize = 64;    // names are recorded up to 63 chars
constexpr std::uint32_t kClassNameSize = 256;
constexpr std::uint32_t kModuleNameSize = 260;  // MAX_PATH
constexpr std::uint32_t kMaxCalls = 16384;
constexpr std::uint32_t kErrorSize = 200;
constexpr std::uint32_t kDevModeSize = 156;  // sizeof(DEVMODEA)

enum Op : std::uint32_t {
    kOpClassInfo = 1,  // ClassInfoRequest -> ClassInfoReply
    kOpModuleLoaded,   // ModuleRequest -> ModuleReply
    kOpSimulate,       // LayoutWire -> HookReply (installs hooks, replaces layout)
    kOpSetCursor,      // CursorWire -> nothing
    kOpReadLayout,     // nothing -> LayoutWire (as the fakes see it now)
    kOpTakeCalls,      // nothing -> CallsReplyHead + count * CallWire, log cleared
    kOpRestore,        // nothing -> HookReply (which imports were put back)
    kOpObserve,        // nothing -> HookReply (installs recording hooks, no layout)
    kOpGdiObjects,     // nothing -> GdiObjectsReply
    kOpHeapInUse,      // nothing -> HeapInUseReply
};

// The imports the probe replaces in the executable, listed once: the probe
// builds its stand-ins from this list and the client its names. X(dll, name)
// is expanded for each, in the order of their Function value. GetProcAddress
// is replaced so that the functions below reach the program as stand-ins too.
#define PROBE_REPLACED_IMPORTS(X)             \
    X("user32.dll", GetCursorPos)             \
    X("user32.dll", EnumDisplaySettingsA)     \
    X("user32.dll", ChangeDisplaySettingsExA) \
    X("user32.dll", ChangeDisplaySettingsA)   \
    X("user32.dll", EnumDisplayDevicesA)      \
    X("kernel32.dll", GetProcAddress)

// What the program finds at run time through GetProcAddress and gets as the
// probe's stand-in: the thread's DPI awareness, from Windows 10 version 1607
// on. X(name), in the order of their Function value, after the imports.
#define PROBE_LOOKED_UP_FUNCTIONS(X) \
    X(SetThreadDpiAwarenessContext)  \
    X(GetThreadDpiAwarenessContext)

// CallWire::function; for the imports, 1 << value is the import's bit in
// HookReply masks.
enum class Function : std::uint32_t {
#define PROBE_IMPORT_ENUMERATOR(dll, name) name,
#define PROBE_FUNCTION_ENUMERATOR(name)    name,
    PROBE_REPLACED_IMPORTS(PROBE_IMPORT_ENUMERATOR)
        PROBE_LOOKED_UP_FUNCTIONS(PROBE_FUNCTION_ENUMERATOR)
#undef PROBE_FUNCTION_ENUMERATOR
#undef PROBE_IMPORT_ENUMERATOR
};

constexpr const char* kFunctionNames[] = {
#define PROBE_IMPORT_NAME(dll, name) #name,
#define PROBE_FUNCTION_NAME(name)    #name,
    PROBE_REPLACED_IMPORTS(PROBE_IMPORT_NAME) PROBE_LOOKED_UP_FUNCTIONS(PROBE_FUNCTION_NAME)
#undef PROBE_FUNCTION_NAME
#undef PROBE_IMPORT_NAME
};
constexpr std::uint32_t kFunctionCount = sizeof kFunctionNames / sizeof kFunctionNames[0];

constexpr const char* kImportDlls[] = {
#define PROBE_IMPORT_DLL(dll, name) dll,
    PROBE_REPLACED_IMPORTS(PROBE_IMPORT_DLL)
#undef PROBE_IMPORT_DLL
};
constexpr std::uint32_t kImportCount = sizeof kImportDlls / sizeof kImportDlls[0];

constexpr std::uint32_t Bit(Function function) {
    return 1u << static_cast<std::uint32_t>(function);
}
constexpr std::uint32_t kAllImports = (1u << kImportCount) - 1;

// Functions that locate displays or the pointer, or change display
// settings, that the probe has no stand-in for. A program that imports one
// could act past the probe, so the probe refuses to simulate or observe it;
// one looked up at run time is not handed out, and the lookup is logged as
// a GetProcAddress call.
constexpr const char* kFunctionsNotStoodInFor[] = {
    "EnumDisplaySettingsW",   "EnumDisplaySettingsExA",   "EnumDisplaySettingsExW",
    "ChangeDisplaySettingsW", "ChangeDisplaySettingsExW", "EnumDisplayDevicesW",
    "SetDisplayConfig",       "QueryDisplayConfig",       "GetPhysicalCursorPos",
    "GetCursorInfo",
};

// A thread's DPI awareness as the probe keeps it, numbered as the
// DPI_AWARENESS_CONTEXT pseudo-handles: context -n is awareness n.
enum Awareness : std::int32_t {
    kAwarenessNotKept = 0,  // observing: the real system keeps it
    kUnaware = 1,
    kSystemAware = 2,  // what the program's manifest asks for: every thread starts so
    kPerMonitorAware = 3,
    kPerMonitorAwareV2 = 4,
    kUnawareGdiScaled = 5,
};

// What the probe's GetThreadDpiAwarenessContext answers for each awareness,
// and SetThreadDpiAwarenessContext returns as the previous context: an opaque
// value, as Windows' own are, which it also accepts in place of the
// pseudo-handle.
constexpr std::int64_t ContextHandleOf(std::int32_t awareness) { return 0x7E10 + awareness; }

// LayoutWire::dpiFunctions
enum DpiFunctions : std::uint32_t {
    kDpiFunctionsPresent = 0,  // Windows 10 version 1607 and later
    kDpiFunctionsHidden,       // GetProcAddress finds neither: an earlier Windows
    kDpiFunctionsRefuse,       // SetThreadDpiAwarenessContext refuses every change
};

// CallWire::flags
enum CallFlags : std::uint32_t {
    kNameNull = 1u << 0,
    kNameTruncated = 1u << 1,
    kDevModeNull = 1u << 2,
    kLParamNull = 1u << 3,
    kPointNull = 1u << 4,
};

struct RequestHeader {
    std::uint32_t magic;
    std::uint32_t op;
    std::uint32_t payloadSize;
};

struct ResponseHeader {
    std::uint32_t magic;
    std::uint32_t op;
    std::uint32_t status;  // 0 = done
    std::uint32_t payloadSize;
    char error[kErrorSize];
};

struct ClassInfoRequest {
    std::uint64_t hwnd;
};

struct ClassInfoReply {
    std::uint64_t cursor;
    std::uint64_t background;
    std::uint64_t icon;
    std::uint64_t iconSmall;
    std::uint64_t arrowCursor;  // LoadCursorA(NULL, IDC_ARROW) in the host
    std::uint32_t style;
    std::uint32_t reserved;
    char className[kClassNameSize];
};

struct ModuleRequest {
    char name[kModuleNameSize];
};

struct ModuleReply {
    std::uint64_t handle;  // 0 when not loaded
};

// One entry of the display-device list, in the order EnumDisplayDevicesA
// lists them.
struct DisplayWire {
    char name[kDeviceNameSize];
    std::uint32_t readable;
    std::uint32_t attached;   // DISPLAY_DEVICE_ATTACHED_TO_DESKTOP
    std::uint32_t mirroring;  // DISPLAY_DEVICE_MIRRORING_DRIVER
    std::uint32_t dpi;        // its effective DPI
    std::int32_t x;
    std::int32_t y;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t orientation;
    std::uint32_t bitsPerPel;
    std::uint32_t frequency;
};

struct LayoutWire {
    std::int32_t cursorX;
    std::int32_t cursorY;
    std::uint32_t cursorFails;
    std::int32_t changeExResult;  // what a ChangeDisplaySettingsExA on a known display returns
    std::int32_t applyResult;     // what ChangeDisplaySettingsA returns
    // The DPI that system-aware threads see every display at; 0 for a desktop
    // of one DPI, where no position is scaled.
    std::uint32_t systemDpi;
    std::uint32_t dpiFunctions;  // a DpiFunctions
    std::uint32_t displayCount;
    DisplayWire displays[kMaxDisplays];
};

struct CursorWire {
    std::int32_t x;
    std::int32_t y;
    std::uint32_t fails;
};

struct HookReply {
    std::uint32_t mask;  // Bit(function) for each one redirected
};

struct GdiObjectsReply {
    std::uint32_t count;
};

// The busy blocks of every heap of the host, as HeapWalk sees them.
struct HeapInUseReply {
    std::uint64_t bytes;   // sum of their sizes
    std::uint64_t blocks;  // how many there are
    std::uint32_t heaps;   // how many heaps were walked
    std::uint32_t reserved;
};

struct CallsReplyHead {
    std::uint32_t count;
    std::uint32_t overflowed;  // calls were dropped since the last take
    // What the hooked thread still has to handle as the take is answered:
    // the QS_POSTMESSAGE, QS_TIMER and QS_PAINT bits of its queue status,
    // and QS_TIMER too while a timer the executable set is not killed.
    // Work that a handler left for later (a message it posted, a timer,
    // due or not, a window to paint) shows here.
    std::uint32_t pending;
    std::uint32_t reserved;
};

struct CallWire {
    std::uint32_t function;  // a Function
    std::uint32_t flags;
    std::uint64_t hwnd;
    std::uint32_t modeNum;  // EnumDisplaySettingsA; EnumDisplayDevicesA: the device index
    std::uint32_t dwFlags;
    std::int32_t pointX;
    std::int32_t pointY;
    std::int32_t result;
    char name[kCallNameSize];
    std::uint8_t devMode[kDevModeSize];
    // QueryPerformanceCounter as the stand-in was entered. One counter serves
    // every process of the machine, so a client can set it against its own.
    std::int64_t time;
    // SetThreadDpiAwarenessContext: the context asked for (the result is the
    // previous one, 0 when refused); GetThreadDpiAwarenessContext: 0.
    std::int64_t context;
    std::int32_t awareness;  // the calling thread's, as the call came in
    std::uint32_t size;      // EnumDisplayDevicesA: the cb the caller set
};

static_assert(sizeof(RequestHeader) == 12, "wire layout");
static_assert(sizeof(ResponseHeader) == 16 + kErrorSize, "wire layout");
static_assert(sizeof(ClassInfoReply) == 48 + kClassNameSize, "wire layout");
static_assert(sizeof(DisplayWire) == kDeviceNameSize + 44, "wire layout");
static_assert(sizeof(LayoutWire) == 32 + kMaxDisplays * sizeof(DisplayWire), "wire layout");
static_assert(sizeof(HeapInUseReply) == 24, "wire layout");
static_assert(sizeof(CallWire) == 60 + kCallNameSize + kDevModeSize, "wire layout");

// The largest payload either side will accept.
constexpr std::uint32_t kMaxPayload = sizeof(CallsReplyHead) + kMaxCalls * sizeof(CallWire);

// The shared block. kBlockReady is written last, once the thread is set and
// the event exists: before that a client keeps waiting.
constexpr std::uint32_t kBlockReady = 0x42504C50;  // "PLPB"
constexpr std::uint32_t kMaxRequestPayload = 64 * 1024;
struct BlockHead {
    std::uint32_t ready;
    std::uint32_t thread;     // the thread that serves
    std::uint32_t requested;  // the number of the latest request written
    std::uint32_t answered;   // the number of the latest request answered
};
constexpr std::uint32_t kBlockRequestOffset = sizeof(BlockHead);
constexpr std::uint32_t kBlockAnswerOffset =
    kBlockRequestOffset + sizeof(RequestHeader) + kMaxRequestPayload;
constexpr std::uint32_t kBlockSize = kBlockAnswerOffset + sizeof(ResponseHeader) + kMaxPayload;
static_assert(sizeof(BlockHead) == 16, "wire layout");

}  // namespace probe_wire

#endif
