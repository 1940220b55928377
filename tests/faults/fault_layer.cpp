// Linked into the fault build of PLOVIDAR.exe (fault_calls.h): before
// WinMain runs, each import slot of the calls that can fail is pointed at a
// stand-in that numbers the call, fails it when its turn has come and
// otherwise calls the function. What GetProcAddress hands out of the
// functions the program finds at run time is wrapped the same way. Only the
// program's own calls go through these slots: the C run time's start-up has
// run by then, and the system's modules keep their own.
//
// The layer itself calls only functions that are not stood in for.
#undef _WIN32_WINNT
#define _WIN32_WINNT 0x0600  // GetErrorMode; this build never goes to Windows XP
#include "fault_calls.h"

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "import_slots.h"

namespace faults {
namespace {

Block* g_block = nullptr;

// What each stand-in calls when its call does not fail.
void* g_next[kFunctionCount] = {};

// Numbers the call and says whether it is the one to fail; detail says
// more of what was asked for.
bool FailsNow(Function function, const char* detail = nullptr) {
    if (g_block == nullptr) return false;
    const LONG n = InterlockedIncrement(&g_block->calls);
    const bool fail = n == g_block->failAt;
    if (n >= 1 && static_cast<std::uint32_t>(n) <= kMaxCalls) {
        CallRecord& record = g_block->records[n - 1];
        record.pid = GetCurrentProcessId();
        record.function = function;
        record.errorMode = GetErrorMode();
        record.failed = fail ? 1 : 0;
        std::memset(record.detail, 0, sizeof record.detail);
        if (detail != nullptr) {
            std::strncpy(record.detail, detail, sizeof record.detail - 1);
        }
    }
    return fail;
}

template <typename R>
R Answer(INT_PTR value) {
    if constexpr (std::is_pointer<R>::value) {
        return reinterpret_cast<R>(value);
    } else {
        return static_cast<R>(value);
    }
}

template <typename Proc>
Proc Next(Function function) {
    return reinterpret_cast<Proc>(g_next[function]);
}

template <typename Proc>
struct StandIn;

template <typename R, typename... A>
struct StandIn<R(WINAPI*)(A...)> {
    template <Function F, INT_PTR Failure, DWORD Error>
    static R WINAPI Call(A... args) {
        if (FailsNow(F)) {
            SetLastError(Error);
            return Answer<R>(Failure);
        }
        return reinterpret_cast<R(WINAPI*)(A...)>(g_next[F])(args...);
    }
};

// As Windows XP cuts a path that does not fit: the buffer filled to its last
// byte, no terminating zero, its size as the answer. The path is taken as
// longer than any buffer: what follows the real one is 'x'.
DWORD WINAPI CutGetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (!FailsNow(kGetModuleFileNameA)) {
        return reinterpret_cast<decltype(&GetModuleFileNameA)>(g_next[kGetModuleFileNameA])(
            module, buffer, size);
    }
    char path[MAX_PATH + 1] = {};
    reinterpret_cast<decltype(&GetModuleFileNameA)>(g_next[kGetModuleFileNameA])(module, path,
                                                                                 MAX_PATH);
    const size_t length = std::strlen(path);
    for (DWORD i = 0; i < size; ++i) buffer[i] = i < length ? path[i] : 'x';
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return size;
}

// The file name of the library, for the record.
HMODULE WINAPI FaultLoadLibraryA(LPCSTR path) {
    const char* name = path;
    for (const char* p = path; p != nullptr && *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') name = p + 1;
    }
    if (FailsNow(kLoadLibraryA, name)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    return Next<decltype(&LoadLibraryA)>(kLoadLibraryA)(path);
}

// The combination asked for, for the record.
BOOL WINAPI FaultRegisterHotKey(HWND window, int id, UINT modifiers, UINT vk) {
    char detail[sizeof CallRecord::detail];
    HotKeyDetail(detail, id, modifiers, vk);
    if (FailsNow(kRegisterHotKey, detail)) {
        SetLastError(ERROR_HOTKEY_ALREADY_REGISTERED);
        return FALSE;
    }
    return Next<decltype(&RegisterHotKey)>(kRegisterHotKey)(window, id, modifiers, vk);
}

// The functions the program finds at run time, with the calling conventions
// it calls them by; each fails with its library's error, uncalled.
typedef HANDLE(WINAPI* SetAwarenessProc)(HANDLE);
typedef void*(__cdecl* NvapiQueryInterfaceProc)(unsigned int);
typedef int(__cdecl* NvapiInitializeProc)();
typedef int(__stdcall* DtcfgexProc)(char*);
typedef LONG(__stdcall* GetdtcfgLastErrorProc)();
typedef void*(__stdcall* AdlAllocProc)(int);
typedef int(__cdecl* AdlCreateProc)(AdlAllocProc, int);
typedef int(__cdecl* AdlDestroyProc)();
typedef int(__cdecl* AdlModesGetProc)(int, int, int*, void**);
typedef int(__cdecl* AdlModesSetProc)(int, int, int, void*);

constexpr int kNvapiError = -1;
constexpr int kAdlError = -1;
constexpr unsigned int kNvapiInitializeId = 0x0150E828;

HANDLE WINAPI FaultSetThreadDpiAwarenessContext(HANDLE context) {
    if (FailsNow(kSetThreadDpiAwarenessContext)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Next<SetAwarenessProc>(kSetThreadDpiAwarenessContext)(context);
}

int __cdecl FaultNvAPI_Initialize() {
    if (FailsNow(kNvAPI_Initialize)) return kNvapiError;
    return Next<NvapiInitializeProc>(kNvAPI_Initialize)();
}

void* __cdecl Faultnvapi_QueryInterface(unsigned int id) {
    if (FailsNow(knvapi_QueryInterface)) return nullptr;
    void* entry = Next<NvapiQueryInterfaceProc>(knvapi_QueryInterface)(id);
    if (entry == nullptr || id != kNvapiInitializeId) return entry;
    g_next[kNvAPI_Initialize] = entry;
    return reinterpret_cast<void*>(&FaultNvAPI_Initialize);
}

int __stdcall Faultdtcfgex(char* command) {
    if (FailsNow(kdtcfgex)) return 0;
    return Next<DtcfgexProc>(kdtcfgex)(command);
}

LONG __stdcall FaultGetdtcfgLastError() {
    if (FailsNow(kGetdtcfgLastError)) return ERROR_GEN_FAILURE;
    return Next<GetdtcfgLastErrorProc>(kGetdtcfgLastError)();
}

int __cdecl FaultADL_Main_Control_Create(AdlAllocProc alloc, int connected) {
    if (FailsNow(kADL_Main_Control_Create)) return kAdlError;
    return Next<AdlCreateProc>(kADL_Main_Control_Create)(alloc, connected);
}

int __cdecl FaultADL_Main_Control_Destroy() {
    if (FailsNow(kADL_Main_Control_Destroy)) return kAdlError;
    return Next<AdlDestroyProc>(kADL_Main_Control_Destroy)();
}

int __cdecl FaultADL_Display_Modes_Get(int adapter, int display, int* count, void** modes) {
    if (FailsNow(kADL_Display_Modes_Get)) return kAdlError;
    return Next<AdlModesGetProc>(kADL_Display_Modes_Get)(adapter, display, count, modes);
}

int __cdecl FaultADL_Display_Modes_Set(int adapter, int display, int count, void* modes) {
    if (FailsNow(kADL_Display_Modes_Set)) return kAdlError;
    return Next<AdlModesSetProc>(kADL_Display_Modes_Set)(adapter, display, count, modes);
}

// The stand-in of every function, by Function.
void* const kStandIns[kFunctionCount] = {
#define PLOVIDAR_FAULT_STAND_IN(dll, name, failure, error) \
    reinterpret_cast<void*>(&StandIn<decltype(&::name)>::template Call<k##name, failure, error>),
    PLOVIDAR_FAULT_IMPORTS(PLOVIDAR_FAULT_STAND_IN)
#undef PLOVIDAR_FAULT_STAND_IN
#define PLOVIDAR_FAULT_LOOKUP_STAND_IN(name) reinterpret_cast<void*>(&Fault##name),
        PLOVIDAR_FAULT_LOOKUPS(PLOVIDAR_FAULT_LOOKUP_STAND_IN)
#undef PLOVIDAR_FAULT_LOOKUP_STAND_IN
};

FARPROC WINAPI FaultGetProcAddress(HMODULE module, LPCSTR name) {
    if (FailsNow(kGetProcAddress, IS_INTRESOURCE(name) ? "#ordinal" : name)) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    const FARPROC found = Next<decltype(&GetProcAddress)>(kGetProcAddress)(module, name);
    if (found == nullptr || IS_INTRESOURCE(name)) return found;
    for (std::uint32_t i = kImportCount; i < kFunctionCount; ++i) {
        if (std::strcmp(name, kFunctionNames[i]) != 0) continue;
        g_next[i] = reinterpret_cast<void*>(found);
        return reinterpret_cast<FARPROC>(kStandIns[i]);
    }
    return found;
}

// The stand-in that goes into a slot: four functions need more than failing.
void* SlotStandIn(std::uint32_t function) {
    if (function == kGetModuleFileNameA) return reinterpret_cast<void*>(&CutGetModuleFileNameA);
    if (function == kGetProcAddress) return reinterpret_cast<void*>(&FaultGetProcAddress);
    if (function == kLoadLibraryA) return reinterpret_cast<void*>(&FaultLoadLibraryA);
    if (function == kRegisterHotKey) return reinterpret_cast<void*>(&FaultRegisterHotKey);
    return kStandIns[function];
}

const char* const kDlls[kImportCount] = {
#define PLOVIDAR_FAULT_DLL(dll, name, failure, error) dll,
    PLOVIDAR_FAULT_IMPORTS(PLOVIDAR_FAULT_DLL)
#undef PLOVIDAR_FAULT_DLL
};

// Installed before WinMain, where the test has made a block for this run.
struct Install {
    Install() {
        const char* name = std::getenv(kBlockVariable);
        if (name == nullptr || *name == '\0') return;
        HANDLE mapping = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, name);
        if (mapping == nullptr) return;
        // The mapping stays open for the life of the process.
        g_block = static_cast<Block*>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, 0));
        if (g_block == nullptr) return;
        HMODULE exe = GetModuleHandleA(nullptr);
        for (std::uint32_t i = 0; i < kImportCount; ++i) {
            void** slot = import_slots::Find(exe, kDlls[i], kFunctionNames[i]);
            if (slot == nullptr) continue;
            g_next[i] = *slot;
            import_slots::Write(slot, SlotStandIn(i));
        }
    }
};

Install g_install;

}  // namespace
}  // namespace faults

// Where a stand-in in a slot sends the calls it does not fail; null for
// anything else (import_slots::Behind).
extern "C" __declspec(dllexport) void** plovidar_fault_next(void* standIn) {
    using namespace faults;
    if (standIn == nullptr) return nullptr;
    for (std::uint32_t i = 0; i < kImportCount; ++i) {
        if (SlotStandIn(i) == standIn) return &g_next[i];
    }
    return nullptr;
}
