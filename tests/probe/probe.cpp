// plovidar_probe.dll: loaded into the process under test, it answers
// questions only that process can answer (Wine will not hand out another
// process's window-class data) and stands in for the display API, so tests can
// describe any monitor arrangement and see exactly what PLOVIDAR asked for.
// In record-only mode the imports go to stand-ins that pass every call on to
// the real display API and log what it answered, for tests on a real desktop.
//
// A test hooks a thread of the host with it (see probe_protocol.h): it is
// loaded there and answers on that thread, between the host's messages, and
// starts no thread of its own. Everything below runs on that one thread,
// the stand-ins included (the host calls them there), so nothing is locked.
//
// Only the main executable's import table is redirected. The probe's own
// calls and those of system DLLs still reach the real user32, which keeps the
// host's window machinery untouched. The executable's GetProcAddress is
// replaced too, so that what it finds at run time (the thread DPI awareness
// functions) reaches it as stand-ins. An executable that imports a display
// or pointer function the probe has no stand-in for is refused: it could
// act past the probe.
//
// Simulated DPI: every thread starts system-DPI-aware, as PLOVIDAR's
// manifest asks, and the probe keeps each thread's awareness as the
// program switches it. A system-aware thread gets the pointer scaled on a
// display whose DPI differs from the system's, as Windows 8.1 and later
// hand it out; a per-monitor-aware one gets it in physical pixels, the
// coordinates the display settings are in.
#include <windows.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "heap_walk.h"
#include "import_slots.h"
#include "probe_protocol.h"

namespace {

using namespace probe_wire;

static_assert(sizeof(DEVMODEA) == kDevModeSize, "DEVMODEA size");

// ---------------------------------------------------------------------------
// Simulated display state and call log.

LayoutWire g_layout;
CallWire g_calls[kMaxCalls];
std::uint32_t g_callCount = 0;
bool g_overflowed = false;

// Each thread's DPI awareness once it has switched it; every other thread is
// system-aware. A thread past the table's end shares its last entry, which
// no test comes near.
struct ThreadAwareness {
    DWORD thread;
    std::int32_t awareness;
};
ThreadAwareness g_awareness[64];
std::uint32_t g_awarenessCount = 0;

std::int32_t AwarenessOf(DWORD thread) {
    for (std::uint32_t i = 0; i < g_awarenessCount; ++i)
        if (g_awareness[i].thread == thread) return g_awareness[i].awareness;
    return kSystemAware;
}

void SetAwareness(DWORD thread, std::int32_t awareness) {
    std::uint32_t i = 0;
    while (i < g_awarenessCount && g_awareness[i].thread != thread) ++i;
    if (i == g_awarenessCount) {
        if (g_awarenessCount == sizeof g_awareness / sizeof g_awareness[0])
            --i;
        else
            ++g_awarenessCount;
    }
    g_awareness[i] = {thread, awareness};
}

// Appends a call to the log, or flags the log as full: the test is told it
// lost calls instead of silently being handed a short log.
void Log(const CallWire& call) {
    if (g_callCount == kMaxCalls) {
        g_overflowed = true;
        return;
    }
    g_calls[g_callCount++] = call;
}

// Taken first thing in every stand-in, so that the time says when the
// program asked.
std::int64_t Now() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void RecordName(CallWire* call, LPCSTR name) {
    if (name == nullptr) {
        call->flags |= kNameNull;
        return;
    }
    std::size_t length = strnlen(name, kCallNameSize);
    if (length == kCallNameSize) {
        call->flags |= kNameTruncated;
        length = kCallNameSize - 1;
    }
    std::memcpy(call->name, name, length);
}

void RecordDevMode(CallWire* call, const DEVMODEA* mode) {
    if (mode == nullptr)
        call->flags |= kDevModeNull;
    else
        std::memcpy(call->devMode, mode, sizeof *mode);
}

// What the log keeps of each call, for the simulating and the recording
// stand-ins alike. A function that fills in what it is handed (the point, the
// record read) is recorded after it returns, with that output; one that only
// reads its record, before the call, with the record as the program passed it.

CallWire NewCall(Function function, std::int64_t time) {
    CallWire call;
    std::memset(&call, 0, sizeof call);
    call.function = static_cast<std::uint32_t>(function);
    call.time = time;
    return call;
}

// The simulating stand-ins log with the caller's awareness as the probe keeps
// it.
void LogSimulated(CallWire call) {
    call.awareness = AwarenessOf(GetCurrentThreadId());
    Log(call);
}

CallWire CursorCall(std::int64_t time, const POINT* point, BOOL result) {
    CallWire call = NewCall(Function::GetCursorPos, time);
    if (point == nullptr) {
        call.flags |= kPointNull;
    } else if (result) {
        call.pointX = point->x;
        call.pointY = point->y;
    }
    call.result = result;
    return call;
}

CallWire EnumCall(std::int64_t time, LPCSTR name, DWORD modeNum, const DEVMODEA* mode,
                  BOOL result) {
    CallWire call = NewCall(Function::EnumDisplaySettingsA, time);
    RecordName(&call, name);
    call.modeNum = modeNum;
    RecordDevMode(&call, mode);
    call.result = result;
    return call;
}

CallWire ChangeExCall(std::int64_t time, LPCSTR name, const DEVMODEA* mode, HWND hwnd, DWORD flags,
                      LPVOID lParam) {
    CallWire call = NewCall(Function::ChangeDisplaySettingsExA, time);
    RecordName(&call, name);
    RecordDevMode(&call, mode);
    call.hwnd = reinterpret_cast<std::uintptr_t>(hwnd);
    call.dwFlags = flags;
    if (lParam == nullptr) call.flags |= kLParamNull;
    return call;
}

CallWire DevicesCall(std::int64_t time, LPCSTR device, DWORD index, const DISPLAY_DEVICEA* info,
                     DWORD flags, BOOL result) {
    CallWire call = NewCall(Function::EnumDisplayDevicesA, time);
    RecordName(&call, device);
    call.modeNum = index;
    call.dwFlags = flags;
    call.size = info != nullptr ? info->cb : 0;
    call.result = result;
    return call;
}

CallWire LookupCall(std::int64_t time, LPCSTR name) {
    CallWire call = NewCall(Function::GetProcAddress, time);
    RecordName(&call, name);
    return call;
}

CallWire ChangeCall(std::int64_t time, const DEVMODEA* mode, DWORD flags) {
    CallWire call = NewCall(Function::ChangeDisplaySettingsA, time);
    call.flags |= kNameNull;
    RecordDevMode(&call, mode);
    call.dwFlags = flags;
    return call;
}

// Windows treats device names case-insensitively, and a NULL name means the
// primary display, which by definition sits at the desktop origin.
DisplayWire* FindDisplay(LPCSTR name) {
    for (std::uint32_t i = 0; i < g_layout.displayCount; ++i) {
        DisplayWire& display = g_layout.displays[i];
        if (name == nullptr ? (display.x == 0 && display.y == 0)
                            : lstrcmpiA(display.name, name) == 0)
            return &display;
    }
    return nullptr;
}

// A caller with an older, shorter DEVMODE gets only the fields that fit.
template <typename T>
void Put(DEVMODEA* mode, std::size_t offset, T value) {
    std::size_t size = mode->dmSize < sizeof *mode ? mode->dmSize : sizeof *mode;
    if (offset + sizeof value <= size)
        std::memcpy(reinterpret_cast<char*>(mode) + offset, &value, sizeof value);
}

// Applies what a successful mode change asked for, immediately: the tests
// read the layout back rather than model the registry/apply split that
// CDS_NORESET implies on a real system.
void ApplyMode(DisplayWire* display, const DEVMODEA* mode) {
    if (display == nullptr || mode == nullptr) return;
    if (mode->dmFields & DM_POSITION) {
        display->x = mode->dmPosition.x;
        display->y = mode->dmPosition.y;
    }
    if (mode->dmFields & DM_PELSWIDTH) display->width = mode->dmPelsWidth;
    if (mode->dmFields & DM_PELSHEIGHT) display->height = mode->dmPelsHeight;
    if (mode->dmFields & DM_DISPLAYORIENTATION) display->orientation = mode->dmDisplayOrientation;
    if (mode->dmFields & DM_BITSPERPEL) display->bitsPerPel = mode->dmBitsPerPel;
    if (mode->dmFields & DM_DISPLAYFREQUENCY) display->frequency = mode->dmDisplayFrequency;
}

// What a thread of this awareness gets from GetCursorPos for a pointer at
// this physical point. Windows scales about the top left corner of the
// display under the pointer, by the DPI the thread sees that display at
// over its real DPI; a per-monitor-aware thread sees every display as it is.
POINT PointerAsSeenBy(std::int32_t awareness, POINT physical) {
    if (g_layout.systemDpi == 0 || awareness == kPerMonitorAware || awareness == kPerMonitorAwareV2)
        return physical;
    for (std::uint32_t i = 0; i < g_layout.displayCount; ++i) {
        const DisplayWire& d = g_layout.displays[i];
        if (!d.attached || d.mirroring || d.dpi == 0) continue;
        const LONG right = static_cast<LONG>(d.x + d.width);
        const LONG bottom = static_cast<LONG>(d.y + d.height);
        if (physical.x < d.x || physical.x >= right || physical.y < d.y || physical.y >= bottom)
            continue;
        const int seen = awareness == kSystemAware ? static_cast<int>(g_layout.systemDpi) : 96;
        const int real = static_cast<int>(d.dpi);
        return POINT{d.x + MulDiv(physical.x - d.x, seen, real),
                     d.y + MulDiv(physical.y - d.y, seen, real)};
    }
    return physical;
}

// ---------------------------------------------------------------------------
// The stand-ins. They never call the real display functions: the simulated
// layout is the whole truth while hooks are in place.

BOOL WINAPI FakeGetCursorPos(LPPOINT point) {
    const std::int64_t entered = Now();
    BOOL result = FALSE;
    if (point == nullptr) {
        SetLastError(ERROR_NOACCESS);
    } else if (g_layout.cursorFails) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        *point = PointerAsSeenBy(AwarenessOf(GetCurrentThreadId()),
                                 POINT{g_layout.cursorX, g_layout.cursorY});
        result = TRUE;
    }
    LogSimulated(CursorCall(entered, point, result));
    return result;
}

BOOL WINAPI FakeEnumDisplaySettingsA(LPCSTR name, DWORD modeNum, DEVMODEA* mode) {
    const std::int64_t entered = Now();
    DisplayWire* display = FindDisplay(name);
    // One mode per display: the current one, which is also what the registry
    // holds and the only entry of the mode list. A display that is not part
    // of the desktop has no current mode.
    bool knownMode = modeNum == ENUM_REGISTRY_SETTINGS || modeNum == 0 ||
                     (modeNum == ENUM_CURRENT_SETTINGS && display != nullptr && display->attached);
    BOOL result = FALSE;
    if (mode != nullptr && display != nullptr && display->readable && knownMode) {
        Put(mode, offsetof(DEVMODEA, dmPosition), POINTL{display->x, display->y});
        Put(mode, offsetof(DEVMODEA, dmDisplayOrientation), DWORD{display->orientation});
        Put(mode, offsetof(DEVMODEA, dmPelsWidth), DWORD{display->width});
        Put(mode, offsetof(DEVMODEA, dmPelsHeight), DWORD{display->height});
        Put(mode, offsetof(DEVMODEA, dmBitsPerPel), DWORD{display->bitsPerPel});
        Put(mode, offsetof(DEVMODEA, dmDisplayFrequency), DWORD{display->frequency});
        Put(mode, offsetof(DEVMODEA, dmFields),
            DWORD{DM_POSITION | DM_DISPLAYORIENTATION | DM_PELSWIDTH | DM_PELSHEIGHT |
                  DM_BITSPERPEL | DM_DISPLAYFREQUENCY});
        result = TRUE;
    }
    LogSimulated(EnumCall(entered, name, modeNum, mode, result));
    return result;
}

LONG WINAPI FakeChangeDisplaySettingsExA(LPCSTR name, DEVMODEA* mode, HWND hwnd, DWORD flags,
                                         LPVOID lParam) {
    CallWire call = ChangeExCall(Now(), name, mode, hwnd, flags, lParam);
    DisplayWire* display = FindDisplay(name);
    // A name the layout does not know is what a real system rejects as a bad
    // parameter, whatever result the test configured for known displays.
    call.result = display ? g_layout.changeExResult : DISP_CHANGE_BADPARAM;
    if (call.result == DISP_CHANGE_SUCCESSFUL) ApplyMode(display, mode);
    LogSimulated(call);
    return call.result;
}

LONG WINAPI FakeChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    CallWire call = ChangeCall(Now(), mode, flags);
    call.result = g_layout.applyResult;
    if (call.result == DISP_CHANGE_SUCCESSFUL) ApplyMode(FindDisplay(nullptr), mode);
    LogSimulated(call);
    return call.result;
}

// The layout's entries as the display adapters, in order. Only the adapter
// list is simulated: a device name (the monitors of one adapter) lists
// nothing.
BOOL WINAPI FakeEnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info,
                                    DWORD flags) {
    const std::int64_t entered = Now();
    BOOL result = FALSE;
    if (device == nullptr && info != nullptr && info->cb >= sizeof *info &&
        index < g_layout.displayCount) {
        const DisplayWire& display = g_layout.displays[index];
        const DWORD cb = info->cb;
        std::memset(info, 0, sizeof *info);
        info->cb = cb;
        lstrcpynA(info->DeviceName, display.name, sizeof info->DeviceName);
        lstrcpynA(info->DeviceString, "PLOVIDAR probe display adapter", sizeof info->DeviceString);
        if (display.attached) info->StateFlags |= DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
        if (display.mirroring) info->StateFlags |= DISPLAY_DEVICE_MIRRORING_DRIVER;
        if (display.attached && !display.mirroring && display.x == 0 && display.y == 0)
            info->StateFlags |= DISPLAY_DEVICE_PRIMARY_DEVICE;
        result = TRUE;
    }
    LogSimulated(DevicesCall(entered, device, index, info, flags, result));
    return result;
}

// The awareness a DPI_AWARENESS_CONTEXT stands for, as a pseudo-handle or
// as one of the values the probe hands out; 0 for anything else.
std::int32_t AwarenessOfContext(std::int64_t context) {
    for (std::int32_t a = kUnaware; a <= kUnawareGdiScaled; ++a)
        if (context == -a || context == ContextHandleOf(a)) return a;
    return kAwarenessNotKept;
}

HANDLE ContextHandle(std::int32_t awareness) {
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(ContextHandleOf(awareness)));
}

HANDLE WINAPI FakeSetThreadDpiAwarenessContext(HANDLE context) {
    CallWire call = NewCall(Function::SetThreadDpiAwarenessContext, Now());
    call.context = reinterpret_cast<std::intptr_t>(context);
    const DWORD thread = GetCurrentThreadId();
    const std::int32_t before = AwarenessOf(thread);
    const std::int32_t wanted = AwarenessOfContext(call.context);
    HANDLE previous = nullptr;
    if (wanted == kAwarenessNotKept || g_layout.dpiFunctions == kDpiFunctionsRefuse) {
        SetLastError(ERROR_INVALID_PARAMETER);
    } else {
        previous = ContextHandle(before);
        SetAwareness(thread, wanted);
    }
    call.result = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(previous));
    call.awareness = before;
    Log(call);
    return previous;
}

HANDLE WINAPI FakeGetThreadDpiAwarenessContext() {
    CallWire call = NewCall(Function::GetThreadDpiAwarenessContext, Now());
    call.awareness = AwarenessOf(GetCurrentThreadId());
    HANDLE context = ContextHandle(call.awareness);
    call.result = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(context));
    Log(call);
    return context;
}

// ---------------------------------------------------------------------------
// Record-only stand-ins: the real function answers, the log only listens.
// The caller's last error is the one the real call left.

// What the executable's import slots held before the first redirection, by
// Function. Written once, before any slot points at a recorder.
void* g_real[kFunctionCount];

template <typename Fn>
Fn Real(Function function) {
    return reinterpret_cast<Fn>(g_real[static_cast<std::uint32_t>(function)]);
}

class LastErrorKept {
public:
    LastErrorKept() : error_(GetLastError()) {}
    ~LastErrorKept() { SetLastError(error_); }
    LastErrorKept(const LastErrorKept&) = delete;
    LastErrorKept& operator=(const LastErrorKept&) = delete;

private:
    DWORD error_;
};

void LogAfterRealCall(const CallWire& call) {
    LastErrorKept kept;
    Log(call);
}

BOOL WINAPI RecordGetCursorPos(LPPOINT point) {
    const std::int64_t entered = Now();
    const BOOL result = Real<decltype(&GetCursorPos)>(Function::GetCursorPos)(point);
    LogAfterRealCall(CursorCall(entered, point, result));
    return result;
}

BOOL WINAPI RecordEnumDisplaySettingsA(LPCSTR name, DWORD modeNum, DEVMODEA* mode) {
    const std::int64_t entered = Now();
    const BOOL result =
        Real<decltype(&EnumDisplaySettingsA)>(Function::EnumDisplaySettingsA)(name, modeNum, mode);
    LogAfterRealCall(EnumCall(entered, name, modeNum, mode, result));  // as the real call left it
    return result;
}

LONG WINAPI RecordChangeDisplaySettingsExA(LPCSTR name, DEVMODEA* mode, HWND hwnd, DWORD flags,
                                           LPVOID lParam) {
    // The request as the program made it, before the system had a chance to
    // touch the record.
    CallWire asked = ChangeExCall(Now(), name, mode, hwnd, flags, lParam);
    asked.result = Real<decltype(&ChangeDisplaySettingsExA)>(Function::ChangeDisplaySettingsExA)(
        name, mode, hwnd, flags, lParam);
    LogAfterRealCall(asked);
    return asked.result;
}

LONG WINAPI RecordChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    CallWire asked = ChangeCall(Now(), mode, flags);
    asked.result =
        Real<decltype(&ChangeDisplaySettingsA)>(Function::ChangeDisplaySettingsA)(mode, flags);
    LogAfterRealCall(asked);
    return asked.result;
}

BOOL WINAPI RecordEnumDisplayDevicesA(LPCSTR device, DWORD index, PDISPLAY_DEVICEA info,
                                      DWORD flags) {
    const std::int64_t entered = Now();
    const BOOL result = Real<decltype(&EnumDisplayDevicesA)>(Function::EnumDisplayDevicesA)(
        device, index, info, flags);
    LogAfterRealCall(DevicesCall(entered, device, index, info, flags, result));
    return result;
}

typedef HANDLE(WINAPI* SetThreadDpiAwarenessContextProc)(HANDLE context);
typedef HANDLE(WINAPI* GetThreadDpiAwarenessContextProc)();

HANDLE WINAPI RecordSetThreadDpiAwarenessContext(HANDLE context) {
    CallWire call = NewCall(Function::SetThreadDpiAwarenessContext, Now());
    call.context = reinterpret_cast<std::intptr_t>(context);
    HANDLE previous =
        Real<SetThreadDpiAwarenessContextProc>(Function::SetThreadDpiAwarenessContext)(context);
    call.result = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(previous));
    LogAfterRealCall(call);
    return previous;
}

HANDLE WINAPI RecordGetThreadDpiAwarenessContext() {
    CallWire call = NewCall(Function::GetThreadDpiAwarenessContext, Now());
    HANDLE context =
        Real<GetThreadDpiAwarenessContextProc>(Function::GetThreadDpiAwarenessContext)();
    call.result = static_cast<std::int32_t>(reinterpret_cast<std::intptr_t>(context));
    LogAfterRealCall(call);
    return context;
}

// ---------------------------------------------------------------------------
// What the executable finds at run time.

enum class Mode { kSimulate, kObserve };

void* StandIn(Function function, Mode mode);

// A function the probe stands in for is handed out as its stand-in for this
// mode, wherever the real one exists (simulating a Windows without it, not
// at all); a display function it has none for is not handed out, and the
// lookup is logged, so a test sees it; everything else is the real answer.
FARPROC LookUp(HMODULE module, LPCSTR name, Mode mode) {
    const std::int64_t entered = Now();
    const auto real = Real<decltype(&GetProcAddress)>(Function::GetProcAddress);
    if (IS_INTRESOURCE(name)) return real(module, name);
    for (std::uint32_t i = kImportCount; i < kFunctionCount; ++i) {
        if (std::strcmp(name, kFunctionNames[i]) != 0) continue;
        const FARPROC found = real(module, name);
        if (found == nullptr) return nullptr;
        if (mode == Mode::kSimulate && g_layout.dpiFunctions == kDpiFunctionsHidden) {
            SetLastError(ERROR_PROC_NOT_FOUND);
            return nullptr;
        }
        if (g_real[i] == nullptr) g_real[i] = reinterpret_cast<void*>(found);
        return reinterpret_cast<FARPROC>(StandIn(static_cast<Function>(i), mode));
    }
    for (const char* refused : kFunctionsNotStoodInFor) {
        if (std::strcmp(name, refused) != 0) continue;
        if (mode == Mode::kSimulate)
            LogSimulated(LookupCall(entered, name));
        else
            Log(LookupCall(entered, name));
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return real(module, name);
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
    return LookUp(module, name, Mode::kSimulate);
}

FARPROC WINAPI RecordGetProcAddress(HMODULE module, LPCSTR name) {
    return LookUp(module, name, Mode::kObserve);
}

// ---------------------------------------------------------------------------
// Import redirection.

// The two stand-ins of each function, by Function.
struct StandIns {
    void* fake;
    void* recorder;
};

const StandIns kStandIns[kFunctionCount] = {
#define PROBE_STAND_INS(name) \
    {reinterpret_cast<void*>(&Fake##name), reinterpret_cast<void*>(&Record##name)},
#define PROBE_IMPORT_STAND_INS(dll, name) PROBE_STAND_INS(name)
    PROBE_REPLACED_IMPORTS(PROBE_IMPORT_STAND_INS) PROBE_LOOKED_UP_FUNCTIONS(PROBE_STAND_INS)
#undef PROBE_IMPORT_STAND_INS
#undef PROBE_STAND_INS
};

void* StandIn(Function function, Mode mode) {
    const StandIns& standIns = kStandIns[static_cast<std::uint32_t>(function)];
    return mode == Mode::kObserve ? standIns.recorder : standIns.fake;
}

struct Patch {
    void** slot;
    void* original;
    Function function;
};

std::vector<Patch>* g_patches = nullptr;  // allocated on first hook

// Whether the import is its DLL's function `name`: by the import's name, or,
// where the linker left no lookup table, by the address the loader put in
// its slot.
bool ImportIs(const import_slots::Import& import, const char* name) {
    if (import.name != nullptr) return std::strcmp(import.name, name) == 0;
    HMODULE module = GetModuleHandleA(import.dll);
    return module && *import.slot == reinterpret_cast<void*>(GetProcAddress(module, name));
}

// Finds which of the replaced imports an import slot stands for.
bool Identify(const import_slots::Import& import, Function* function) {
    for (std::uint32_t i = 0; i < kImportCount; ++i) {
        if (lstrcmpiA(import.dll, kImportDlls[i]) != 0 || !ImportIs(import, kFunctionNames[i]))
            continue;
        *function = static_cast<Function>(i);
        return true;
    }
    return false;
}

// The display and pointer functions the executable imports that the probe
// has no stand-in for, comma separated.
std::string ImportsNotStoodInFor(HMODULE exe) {
    std::string names;
    import_slots::ForEach(exe, [&names](const import_slots::Import& import) {
        for (const char* refused : kFunctionsNotStoodInFor) {
            if (!ImportIs(import, refused)) continue;
            if (!names.empty()) names += ", ";
            names += std::string(import.dll) + "!" + refused;
        }
        return true;
    });
    return names;
}

// Returns the Function bits of the imports now redirected (including ones
// redirected by an earlier request). Slots redirected earlier are switched to
// this mode's stand-ins, so a test may go from simulating to observing and
// back. An executable that imports a display function the probe cannot
// stand in for is left alone, and *why names the import.
std::uint32_t Hook(Mode mode, std::string* why) {
    HMODULE exe = GetModuleHandleA(nullptr);
    const std::string refused = ImportsNotStoodInFor(exe);
    if (!refused.empty()) {
        *why = "the executable imports " + refused +
               ", which the probe has no stand-in for: it could find or turn displays past "
               "the probe";
        return 0;
    }

    if (g_patches == nullptr) g_patches = new std::vector<Patch>;
    std::uint32_t mask = 0;
    for (const Patch& patch : *g_patches)
        if (import_slots::Write(patch.slot, StandIn(patch.function, mode)))
            mask |= Bit(patch.function);

    const bool hasImports = import_slots::ForEach(exe, [&](const import_slots::Import& import) {
        Function function;
        if (!Identify(import, &function)) return true;
        // In the fault build the fault layer's stand-in stays in the slot.
        void** slot = import_slots::Behind(import.slot);
        if (*slot == StandIn(function, Mode::kSimulate) ||
            *slot == StandIn(function, Mode::kObserve))
            return true;
        void* original = *slot;
        // A recorder must never find its real function missing.
        void*& real = g_real[static_cast<std::uint32_t>(function)];
        if (real == nullptr) real = original;
        if (import_slots::Write(slot, StandIn(function, mode))) {
            g_patches->push_back(Patch{slot, original, function});
            mask |= Bit(function);
        }
        return true;
    });
    if (!hasImports) *why = "the executable has no import table";
    return mask;
}

std::uint32_t Unhook() {
    std::uint32_t mask = 0;
    if (g_patches != nullptr) {
        for (const Patch& patch : *g_patches)
            if (import_slots::Write(patch.slot, patch.original)) mask |= Bit(patch.function);
        g_patches->clear();
    }
    return mask;
}

// ---------------------------------------------------------------------------
// Timers: work the executable has left for later, which no queue shows until
// it is due. Its own SetTimer and KillTimer are watched from the probe's
// start (system DLLs' timers are not its work), and a take counts a timer it
// has set and not killed as pending.

struct Timer {
    HWND window;
    UINT_PTR id;
};

struct WatchedSlot {
    void** slot;
    void* original;
};

std::vector<Timer>* g_timers = nullptr;            // allocated at the start
std::vector<WatchedSlot>* g_timerSlots = nullptr;  // likewise
decltype(&SetTimer) g_realSetTimer = nullptr;
decltype(&KillTimer) g_realKillTimer = nullptr;

void ForgetTimer(HWND window, UINT_PTR id) {
    for (auto it = g_timers->begin(); it != g_timers->end(); ++it) {
        if (it->window == window && it->id == id) {
            g_timers->erase(it);
            return;
        }
    }
}

// The id of a timer without a window is the one SetTimer hands out.
UINT_PTR WINAPI WatchedSetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    const UINT_PTR result = g_realSetTimer(window, id, elapse, proc);
    if (result != 0) {
        LastErrorKept kept;
        const UINT_PTR key = window != nullptr ? id : result;
        ForgetTimer(window, key);  // set again: still one timer
        g_timers->push_back(Timer{window, key});
    }
    return result;
}

BOOL WINAPI WatchedKillTimer(HWND window, UINT_PTR id) {
    const BOOL result = g_realKillTimer(window, id);
    LastErrorKept kept;
    ForgetTimer(window, id);
    return result;
}

void WatchTimers() {
    g_timers = new std::vector<Timer>;
    g_timerSlots = new std::vector<WatchedSlot>;
    import_slots::ForEach(GetModuleHandleA(nullptr), [](const import_slots::Import& import) {
        if (lstrcmpiA(import.dll, "user32.dll") != 0) return true;
        const bool set = ImportIs(import, "SetTimer");
        if (!set && !ImportIs(import, "KillTimer")) return true;
        void** slot = import_slots::Behind(import.slot);
        void* const original = *slot;
        if (set) {
            g_realSetTimer = reinterpret_cast<decltype(&SetTimer)>(original);
        } else {
            g_realKillTimer = reinterpret_cast<decltype(&KillTimer)>(original);
        }
        void* const watcher = set ? reinterpret_cast<void*>(&WatchedSetTimer)
                                  : reinterpret_cast<void*>(&WatchedKillTimer);
        if (import_slots::Write(slot, watcher)) g_timerSlots->push_back({slot, original});
        return true;
    });
}

void UnwatchTimers() {
    if (g_timerSlots == nullptr) return;
    for (const WatchedSlot& watched : *g_timerSlots)
        import_slots::Write(watched.slot, watched.original);
    g_timerSlots->clear();
}

// Whether a timer the executable set is still to come. One whose window has
// gone went with it. Asked only once the probe serves, and so watches.
bool TimerPending() {
    for (auto it = g_timers->begin(); it != g_timers->end();) {
        if (it->window != nullptr && !IsWindow(it->window)) {
            it = g_timers->erase(it);
        } else {
            ++it;
        }
    }
    return !g_timers->empty();
}

// ---------------------------------------------------------------------------
// Requests.

class Reply {
public:
    explicit Reply(std::uint32_t op) {
        std::memset(&head_, 0, sizeof head_);
        head_.magic = kResponseMagic;
        head_.op = op;
    }
    template <typename T>
    void Append(const T& value) {
        Append(&value, sizeof value);
    }
    void Append(const void* data, std::size_t size) {
        auto* bytes = static_cast<const char*>(data);
        body_.insert(body_.end(), bytes, bytes + size);
    }
    void Fail(const char* format, ...) __attribute__((format(printf, 2, 3))) {
        head_.status = 1;
        body_.clear();
        va_list args;
        va_start(args, format);
        std::vsnprintf(head_.error, sizeof head_.error, format, args);
        va_end(args);
    }
    // Into the shared block's answer area, which holds the largest answer.
    void Store(BYTE* area) {
        head_.payloadSize = static_cast<std::uint32_t>(body_.size());
        std::memcpy(area, &head_, sizeof head_);
        if (!body_.empty()) std::memcpy(area + sizeof head_, body_.data(), body_.size());
    }

private:
    ResponseHeader head_;
    std::vector<char> body_;
};

template <typename T>
bool Payload(const std::vector<char>& payload, T* out, Reply* reply) {
    if (payload.size() != sizeof *out) {
        reply->Fail("request payload is %u bytes, expected %u",
                    static_cast<unsigned>(payload.size()), static_cast<unsigned>(sizeof *out));
        return false;
    }
    std::memcpy(out, payload.data(), sizeof *out);
    return true;
}

void ClassInfo(const std::vector<char>& payload, Reply* reply) {
    ClassInfoRequest request;
    if (!Payload(payload, &request, reply)) return;
    HWND hwnd = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(request.hwnd));
    ClassInfoReply info;
    std::memset(&info, 0, sizeof info);
    if (GetClassNameA(hwnd, info.className, sizeof info.className) == 0) {
        reply->Fail("GetClassNameA(%#llx) failed, error %lu",
                    static_cast<unsigned long long>(request.hwnd), GetLastError());
        return;
    }
    info.style = static_cast<std::uint32_t>(GetClassLongPtrA(hwnd, GCL_STYLE));
    info.cursor = static_cast<std::uintptr_t>(GetClassLongPtrA(hwnd, GCLP_HCURSOR));
    info.background = static_cast<std::uintptr_t>(GetClassLongPtrA(hwnd, GCLP_HBRBACKGROUND));
    info.icon = static_cast<std::uintptr_t>(GetClassLongPtrA(hwnd, GCLP_HICON));
    info.iconSmall = static_cast<std::uintptr_t>(GetClassLongPtrA(hwnd, GCLP_HICONSM));
    info.arrowCursor = reinterpret_cast<std::uintptr_t>(LoadCursorA(nullptr, IDC_ARROW));
    reply->Append(info);
}

void ModuleLoaded(const std::vector<char>& payload, Reply* reply) {
    ModuleRequest request;
    if (!Payload(payload, &request, reply)) return;
    request.name[sizeof request.name - 1] = '\0';
    ModuleReply answer;
    answer.handle = reinterpret_cast<std::uintptr_t>(GetModuleHandleA(request.name));
    reply->Append(answer);
}

void Simulate(const std::vector<char>& payload, Reply* reply) {
    LayoutWire layout;
    if (!Payload(payload, &layout, reply)) return;
    if (layout.displayCount > kMaxDisplays) {
        reply->Fail("%u displays, at most %u", layout.displayCount, kMaxDisplays);
        return;
    }
    for (std::uint32_t i = 0; i < layout.displayCount; ++i)
        layout.displays[i].name[kDeviceNameSize - 1] = '\0';
    // A new desktop: every thread is system-aware again.
    g_layout = layout;
    g_awarenessCount = 0;
    std::string why;
    HookReply answer;
    answer.mask = Hook(Mode::kSimulate, &why);
    if (!why.empty()) {
        reply->Fail("%s", why.c_str());
        return;
    }
    reply->Append(answer);
}

void Observe(const std::vector<char>& payload, Reply* reply) {
    if (!payload.empty()) {
        reply->Fail("Observe takes no payload, got %u bytes",
                    static_cast<unsigned>(payload.size()));
        return;
    }
    std::string why;
    HookReply answer;
    answer.mask = Hook(Mode::kObserve, &why);
    if (!why.empty()) {
        reply->Fail("%s", why.c_str());
        return;
    }
    reply->Append(answer);
}

void SetCursor(const std::vector<char>& payload, Reply* reply) {
    CursorWire cursor;
    if (!Payload(payload, &cursor, reply)) return;
    g_layout.cursorX = cursor.x;
    g_layout.cursorY = cursor.y;
    g_layout.cursorFails = cursor.fails;
}

void ReadLayout(Reply* reply) { reply->Append(g_layout); }

// The request reaches this thread behind every message posted to it before,
// so the log holds every call made in handling them.
void TakeCalls(Reply* reply) {
    DWORD pending = HIWORD(GetQueueStatus(QS_POSTMESSAGE | QS_TIMER | QS_PAINT));
    if (TimerPending()) pending |= QS_TIMER;
    CallsReplyHead head{g_callCount, g_overflowed ? 1u : 0u, pending, 0};
    reply->Append(head);
    reply->Append(g_calls, g_callCount * sizeof g_calls[0]);
    g_callCount = 0;
    g_overflowed = false;
}

// Where GetGuiResources is only a stub (Wine), the GDI handle table is
// counted instead: gdi32 finds an object by the low word of its handle, the
// table index, so every live entry answers GetObjectType for its index.
void GdiObjects(Reply* reply) {
    GdiObjectsReply answer = {GetGuiResources(GetCurrentProcess(), GR_GDIOBJECTS)};
    if (answer.count == 0) {
        for (std::uintptr_t index = 1; index <= 0xFFFF; ++index)
            if (GetObjectType(reinterpret_cast<HGDIOBJ>(index)) != 0) ++answer.count;
    }
    reply->Append(answer);
}

// Sums the busy blocks of every heap of the process. The heap list lives on
// the stack and the answer is appended only after the walk, and the request
// carries no payload, so the probe's own blocks at this moment are the same
// on every call.
void HeapInUse(Reply* reply) {
    HANDLE heaps[256];
    DWORD count = GetProcessHeaps(sizeof heaps / sizeof heaps[0], heaps);
    if (count == 0 || count > sizeof heaps / sizeof heaps[0]) {
        reply->Fail("GetProcessHeaps answered %lu, error %lu", count, GetLastError());
        return;
    }
    HeapInUseReply answer;
    std::memset(&answer, 0, sizeof answer);
    answer.heaps = count;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD error = heap_walk::BusyBlocks(heaps[i], [&answer](const PROCESS_HEAP_ENTRY& e) {
            answer.bytes += e.cbData;
            ++answer.blocks;
        });
        if (error != ERROR_SUCCESS) {
            reply->Fail("walking heap %lu of %lu stopped with error %lu", i, count, error);
            return;
        }
    }
    reply->Append(answer);
}

void Restore(Reply* reply) {
    HookReply answer;
    answer.mask = Unhook();
    reply->Append(answer);
}

void Dispatch(std::uint32_t op, const std::vector<char>& payload, Reply* reply) {
    switch (op) {
        case kOpClassInfo:
            ClassInfo(payload, reply);
            break;
        case kOpModuleLoaded:
            ModuleLoaded(payload, reply);
            break;
        case kOpSimulate:
            Simulate(payload, reply);
            break;
        case kOpSetCursor:
            SetCursor(payload, reply);
            break;
        case kOpReadLayout:
            ReadLayout(reply);
            break;
        case kOpTakeCalls:
            TakeCalls(reply);
            break;
        case kOpRestore:
            Restore(reply);
            break;
        case kOpObserve:
            Observe(payload, reply);
            break;
        case kOpGdiObjects:
            GdiObjects(reply);
            break;
        case kOpHeapInUse:
            HeapInUse(reply);
            break;
        default:
            reply->Fail("unknown request %u", op);
            break;
    }
}

// ---------------------------------------------------------------------------
// The channel: the shared block, served on the hooked thread as it takes
// each posted request.

BYTE* g_block = nullptr;
HANDLE g_answered = nullptr;
UINT g_serveMessage = 0;
bool g_broken = false;  // the block could not be set up: the probe stays silent

BlockHead* Head() { return reinterpret_cast<BlockHead*>(g_block); }

// Sets up the block and the event for the calling thread, the first time the
// hook runs in the host; the block says it is ready last.
bool StartServing() {
    const DWORD pid = GetCurrentProcessId();
    char name[64];
    std::snprintf(name, sizeof name, "%s%lu", kAnsweredPrefix, pid);
    g_answered = CreateEventA(nullptr, FALSE, FALSE, name);
    std::snprintf(name, sizeof name, "%s%lu", kBlockPrefix, pid);
    HANDLE mapping =
        CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBlockSize, name);
    if (g_answered == nullptr || mapping == nullptr) return false;
    g_block = static_cast<BYTE*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize));
    g_serveMessage = RegisterWindowMessageA(kServeMessage);
    if (g_block == nullptr || g_serveMessage == 0) return false;
    WatchTimers();
    BlockHead* head = Head();
    head->thread = GetCurrentThreadId();
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&head->ready),
                        static_cast<LONG>(kBlockReady));
    return true;
}

void ServePosted(std::uint32_t number) {
    BlockHead* head = Head();
    // A wake-up, or one the client gave up on: the block holds a later
    // request by now.
    if (number == 0 || number != head->requested) return;
    RequestHeader request;
    std::memcpy(&request, g_block + kBlockRequestOffset, sizeof request);
    Reply reply(request.op);
    if (request.magic != kRequestMagic || request.payloadSize > kMaxRequestPayload) {
        reply.Fail("malformed request (magic %#x, %u bytes)", request.magic, request.payloadSize);
    } else {
        const BYTE* bytes = g_block + kBlockRequestOffset + sizeof request;
        const std::vector<char> payload(bytes, bytes + request.payloadSize);
        Dispatch(request.op, payload, &reply);
    }
    reply.Store(g_block + kBlockAnswerOffset);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&head->answered),
                        static_cast<LONG>(number));
    SetEvent(g_answered);
}

}  // namespace

// The hook a test sets on the host's thread: the one way in. It runs each
// time that thread takes a message, peeked or removed, from whatever loop.
extern "C" __declspec(dllexport) LRESULT CALLBACK
    ProbeMessageHook(int code, WPARAM removed, LPARAM lParam) {
    if (code == HC_ACTION && g_block == nullptr && !g_broken) g_broken = !StartServing();
    const MSG* msg = reinterpret_cast<const MSG*>(lParam);
    if (code == HC_ACTION && g_block != nullptr && removed == PM_REMOVE &&
        msg->message == g_serveMessage && msg->hwnd == nullptr)
        ServePosted(static_cast<std::uint32_t>(msg->wParam));
    return CallNextHookEx(nullptr, code, removed, lParam);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // Import slots may point into the probe and the block outlives any
        // one hook, so the probe is never unloaded: the system's unloading
        // of a hook's module, or a stray FreeLibrary, only moves a pinned
        // count.
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&ProbeMessageHook), &self);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Being pinned, that only happens at process exit: imports must not
        // point into a module that is going away.
        Unhook();
        UnwatchTimers();
    }
    return TRUE;
}
