// plovidar_probe.dll: loaded into the process under test, it answers
// questions only that process can answer (Wine will not hand out another
// process's window-class data) and stands in for the display API, so tests can
// describe any monitor arrangement and see exactly what PLOVIDAR asked for.
// In record-only mode the imports go to stand-ins that pass every call on to
// the real display API and log what it answered, for tests on a real desktop.
//
// Only the main executable's import table is redirected. The probe's own
// calls and those of system DLLs still reach the real user32, which keeps the
// host's window machinery untouched.
#include <windows.h>

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "probe_protocol.h"

namespace {

using namespace probe_wire;

static_assert(sizeof(DEVMODEA) == kDevModeSize, "DEVMODEA size");

// ---------------------------------------------------------------------------
// Simulated display state and call log. The fakes run on the host's own
// threads while the pipe worker edits the state, so everything below is
// touched only under g_lock.

SRWLOCK g_lock = SRWLOCK_INIT;
LayoutWire g_layout;
CallWire g_calls[kMaxCalls];
std::uint32_t g_callCount = 0;
bool g_overflowed = false;

class Locked {
public:
    Locked() { AcquireSRWLockExclusive(&g_lock); }
    ~Locked() { ReleaseSRWLockExclusive(&g_lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;
};

// Appends a call to the log, or flags the log as full: the test is told it
// lost calls instead of silently being handed a short log.
void Log(const CallWire& call) {
    if (g_callCount == kMaxCalls) {
        g_overflowed = true;
        return;
    }
    g_calls[g_callCount++] = call;
}

// Taken first thing in every stand-in, before its lock, so that the time
// says when the program asked, not when the log was free.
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

// ---------------------------------------------------------------------------
// The stand-ins. They never call the real functions: the simulated layout is
// the whole truth while hooks are in place.

BOOL WINAPI FakeGetCursorPos(LPPOINT point) {
    const std::int64_t entered = Now();
    Locked lock;
    BOOL result = FALSE;
    if (point == nullptr) {
        SetLastError(ERROR_NOACCESS);
    } else if (g_layout.cursorFails) {
        SetLastError(ERROR_ACCESS_DENIED);
    } else {
        point->x = g_layout.cursorX;
        point->y = g_layout.cursorY;
        result = TRUE;
    }
    Log(CursorCall(entered, point, result));
    return result;
}

BOOL WINAPI FakeEnumDisplaySettingsA(LPCSTR name, DWORD modeNum, DEVMODEA* mode) {
    const std::int64_t entered = Now();
    Locked lock;
    DisplayWire* display = FindDisplay(name);
    // One mode per display: the current one, which is also what the registry
    // holds and the only entry of the mode list.
    bool knownMode =
        modeNum == ENUM_CURRENT_SETTINGS || modeNum == ENUM_REGISTRY_SETTINGS || modeNum == 0;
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
    Log(EnumCall(entered, name, modeNum, mode, result));
    return result;
}

LONG WINAPI FakeChangeDisplaySettingsExA(LPCSTR name, DEVMODEA* mode, HWND hwnd, DWORD flags,
                                         LPVOID lParam) {
    CallWire call = ChangeExCall(Now(), name, mode, hwnd, flags, lParam);
    Locked lock;
    DisplayWire* display = FindDisplay(name);
    // A name the layout does not know is what a real system rejects as a bad
    // parameter, whatever result the test configured for known displays.
    call.result = display ? g_layout.changeExResult : DISP_CHANGE_BADPARAM;
    if (call.result == DISP_CHANGE_SUCCESSFUL) ApplyMode(display, mode);
    Log(call);
    return call.result;
}

LONG WINAPI FakeChangeDisplaySettingsA(DEVMODEA* mode, DWORD flags) {
    CallWire call = ChangeCall(Now(), mode, flags);
    Locked lock;
    call.result = g_layout.applyResult;
    if (call.result == DISP_CHANGE_SUCCESSFUL) ApplyMode(FindDisplay(nullptr), mode);
    Log(call);
    return call.result;
}

// ---------------------------------------------------------------------------
// Record-only stand-ins: the real function answers, the log only listens.
// The real call runs outside g_lock, because it may send messages to the
// host's own windows or wait for the desktop, and the pipe worker must still
// be able to hand out the log meanwhile. The caller's last error is the one
// the real call left.

// What the executable's import slots held before the first redirection, by
// Function. Written once, before any slot points at a recorder.
std::atomic<void*> g_real[kFunctionCount];

template <typename Fn>
Fn Real(Function function) {
    return reinterpret_cast<Fn>(g_real[static_cast<std::uint32_t>(function)].load());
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
    Locked lock;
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

// ---------------------------------------------------------------------------
// Import redirection.

// The two stand-ins of each replaced import, by Function.
struct StandIns {
    void* fake;
    void* recorder;
};

const StandIns kStandIns[kFunctionCount] = {
#define PROBE_STAND_INS(name) \
    {reinterpret_cast<void*>(&Fake##name), reinterpret_cast<void*>(&Record##name)},
    PROBE_REPLACED_IMPORTS(PROBE_STAND_INS)
#undef PROBE_STAND_INS
};

enum class Mode { kSimulate, kObserve };

void* StandIn(Function function, Mode mode) {
    const StandIns& standIns = kStandIns[static_cast<std::uint32_t>(function)];
    return mode == Mode::kObserve ? standIns.recorder : standIns.fake;
}

struct Patch {
    void** slot;
    void* original;
    Function function;
};

// Hooking and restoring exclude each other with a lock of their own; the
// fakes never look at the patches, so a host thread inside one never waits
// for a slot to be written.
SRWLOCK g_patchLock = SRWLOCK_INIT;
std::vector<Patch>* g_patches = nullptr;  // allocated on first hook

bool WriteSlot(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, old, &ignored);
    return true;
}

// Finds which of the replaced functions an import slot stands for. By-name
// entries are matched through the lookup table; if the linker left none, the
// slot is matched by the address the loader put there.
bool Identify(BYTE* base, const IMAGE_THUNK_DATA* lookup, void* bound, HMODULE user32,
              Function* function) {
    const char* name = nullptr;
    if (lookup != nullptr) {
        if (IMAGE_SNAP_BY_ORDINAL(lookup->u1.Ordinal)) return false;
        name = reinterpret_cast<const char*>(
            reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + lookup->u1.AddressOfData)->Name);
    }
    for (std::uint32_t i = 0; i < kFunctionCount; ++i) {
        const bool found = name != nullptr
                               ? std::strcmp(name, kFunctionNames[i]) == 0
                               : user32 && bound == reinterpret_cast<void*>(
                                                        GetProcAddress(user32, kFunctionNames[i]));
        if (found) {
            *function = static_cast<Function>(i);
            return true;
        }
    }
    return false;
}

// Returns the Function bits now redirected (including ones redirected by an
// earlier request). Slots redirected earlier are switched to this mode's
// stand-ins, so a test may go from simulating to observing and back.
std::uint32_t Hook(Mode mode, std::string* why) {
    AcquireSRWLockExclusive(&g_patchLock);
    if (g_patches == nullptr) g_patches = new std::vector<Patch>;
    std::uint32_t mask = 0;
    for (const Patch& patch : *g_patches)
        if (WriteSlot(patch.slot, StandIn(patch.function, mode))) mask |= Bit(patch.function);

    auto* base = reinterpret_cast<BYTE*>(GetModuleHandleA(nullptr));
    auto* dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
    auto* nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (dir.VirtualAddress == 0 || dir.Size == 0) {
        *why = "the executable has no import table";
    } else {
        auto* desc = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
        // Several descriptors may name user32 (one per import library piece).
        for (; desc->Name != 0; ++desc) {
            if (lstrcmpiA(reinterpret_cast<const char*>(base + desc->Name), "user32.dll") != 0)
                continue;
            auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
            auto* lookups =
                desc->OriginalFirstThunk
                    ? reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                    : nullptr;
            for (std::size_t i = 0; slots[i].u1.Function != 0; ++i) {
                void** slot = reinterpret_cast<void**>(&slots[i].u1.Function);
                Function function;
                if (!Identify(base, lookups ? &lookups[i] : nullptr, *slot, user32, &function))
                    continue;
                if (*slot == StandIn(function, Mode::kSimulate) ||
                    *slot == StandIn(function, Mode::kObserve))
                    continue;
                void* original = *slot;
                // A recorder must never find its real function missing.
                void* expected = nullptr;
                g_real[static_cast<std::uint32_t>(function)].compare_exchange_strong(expected,
                                                                                     original);
                if (WriteSlot(slot, StandIn(function, mode))) {
                    g_patches->push_back(Patch{slot, original, function});
                    mask |= Bit(function);
                }
            }
        }
    }
    ReleaseSRWLockExclusive(&g_patchLock);
    return mask;
}

std::uint32_t UnhookLocked() {
    std::uint32_t mask = 0;
    if (g_patches != nullptr) {
        for (const Patch& patch : *g_patches)
            if (WriteSlot(patch.slot, patch.original)) mask |= Bit(patch.function);
        g_patches->clear();
    }
    return mask;
}

std::uint32_t Unhook() {
    AcquireSRWLockExclusive(&g_patchLock);
    std::uint32_t mask = UnhookLocked();
    ReleaseSRWLockExclusive(&g_patchLock);
    return mask;
}

// ---------------------------------------------------------------------------
// Pipe service.

bool ReadAll(HANDLE pipe, void* buffer, DWORD size) {
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        DWORD got = 0;
        if (!ReadFile(pipe, bytes, size, &got, nullptr) || got == 0) return false;
        bytes += got;
        size -= got;
    }
    return true;
}

bool WriteAll(HANDLE pipe, const void* buffer, DWORD size) {
    auto* bytes = static_cast<const char*>(buffer);
    while (size > 0) {
        DWORD put = 0;
        if (!WriteFile(pipe, bytes, size, &put, nullptr) || put == 0) return false;
        bytes += put;
        size -= put;
    }
    return true;
}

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
    bool Send(HANDLE pipe) {
        head_.payloadSize = static_cast<std::uint32_t>(body_.size());
        return WriteAll(pipe, &head_, sizeof head_) &&
               WriteAll(pipe, body_.data(), static_cast<DWORD>(body_.size()));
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
    {
        Locked lock;
        g_layout = layout;
    }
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
    Locked lock;
    g_layout.cursorX = cursor.x;
    g_layout.cursorY = cursor.y;
    g_layout.cursorFails = cursor.fails;
}

void ReadLayout(Reply* reply) {
    Locked lock;
    reply->Append(g_layout);
}

void TakeCalls(Reply* reply) {
    Locked lock;
    CallsReplyHead head{g_callCount, g_overflowed ? 1u : 0u};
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

// Sums the busy blocks of every heap of the process. Nothing here allocates:
// the heap list lives on the stack and the answer is appended only after the
// walk, and the request carries no payload, so the probe's own blocks at this
// moment are the same on every call. Each heap is locked only while it is
// walked, so no other lock is ever waited for while holding one.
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
        if (!HeapLock(heaps[i])) {
            reply->Fail("HeapLock(heap %lu of %lu) failed, error %lu", i, count, GetLastError());
            return;
        }
        PROCESS_HEAP_ENTRY entry;
        std::memset(&entry, 0, sizeof entry);
        // Regions and uncommitted ranges are the heap's own bookkeeping and never
        // carry the busy flag; only blocks handed out to someone do.
        while (HeapWalk(heaps[i], &entry)) {
            if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) &&
                !(entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE))) {
                answer.bytes += entry.cbData;
                ++answer.blocks;
            }
        }
        const DWORD error = GetLastError();
        HeapUnlock(heaps[i]);
        if (error != ERROR_NO_MORE_ITEMS) {
            reply->Fail("HeapWalk(heap %lu of %lu) stopped with error %lu", i, count, error);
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

// Serves one connected client until it goes away or breaks the protocol.
void Serve(HANDLE pipe) {
    for (;;) {
        RequestHeader head;
        if (!ReadAll(pipe, &head, sizeof head)) return;
        if (head.magic != kRequestMagic || head.payloadSize > kMaxPayload) return;
        std::vector<char> payload(head.payloadSize);
        if (head.payloadSize && !ReadAll(pipe, payload.data(), head.payloadSize)) return;
        Reply reply(head.op);
        switch (head.op) {
            case kOpClassInfo:
                ClassInfo(payload, &reply);
                break;
            case kOpModuleLoaded:
                ModuleLoaded(payload, &reply);
                break;
            case kOpSimulate:
                Simulate(payload, &reply);
                break;
            case kOpSetCursor:
                SetCursor(payload, &reply);
                break;
            case kOpReadLayout:
                ReadLayout(&reply);
                break;
            case kOpTakeCalls:
                TakeCalls(&reply);
                break;
            case kOpRestore:
                Restore(&reply);
                break;
            case kOpObserve:
                Observe(payload, &reply);
                break;
            case kOpGdiObjects:
                GdiObjects(&reply);
                break;
            case kOpHeapInUse:
                HeapInUse(&reply);
                break;
            default:
                reply.Fail("unknown request %u", head.op);
                break;
        }
        if (!reply.Send(pipe)) return;
    }
}

DWORD WINAPI Worker(LPVOID) {
    char name[64];
    std::snprintf(name, sizeof name, "%s%lu", kPipePrefix, GetCurrentProcessId());
    // One instance, reused: while a client is connected a second one is told
    // the pipe is busy and can wait for its turn.
    HANDLE pipe =
        CreateNamedPipeA(name, PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT,
                         1, 64 * 1024, 64 * 1024, 0, nullptr);
    if (pipe == INVALID_HANDLE_VALUE) return 1;
    for (;;) {
        if (ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED) Serve(pipe);
        FlushFileBuffers(pipe);
        DisconnectNamedPipe(pipe);
    }
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        DisableThreadLibraryCalls(instance);
        // The worker never stops, so the code it runs must never be unloaded:
        // a second injection or a stray FreeLibrary only moves a pinned count.
        HMODULE self = nullptr;
        GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                           reinterpret_cast<LPCSTR>(&Worker), &self);
        // The thread starts running only after the loader lock is released.
        HANDLE thread = CreateThread(nullptr, 0, Worker, nullptr, 0, nullptr);
        if (thread == nullptr) return FALSE;
        CloseHandle(thread);
    } else if (reason == DLL_PROCESS_DETACH) {
        // Imports must not point into a module that is going away. Being pinned,
        // that only happens at process exit, where the worker may have been
        // killed holding the lock: then leave things be rather than hang.
        if (TryAcquireSRWLockExclusive(&g_patchLock)) {
            UnhookLocked();
            ReleaseSRWLockExclusive(&g_patchLock);
        }
    }
    return TRUE;
}
