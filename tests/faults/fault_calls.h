// The calls the fault build of PLOVIDAR.exe counts and fails, and the block
// it shares with the test that runs it (faults_test.cpp).
//
// Every call the program's own code makes into kernel32 and user32, and into
// the functions it finds at run time through GetProcAddress, goes through a
// stand-in of the fault layer (fault_layer.cpp). The stand-ins number the
// calls of every process of the fault build in one sequence, in the block
// the test names in PLOVIDAR_FAULTS, and the call whose number is the
// block's failAt fails: it answers what the function answers when it fails,
// with that error for GetLastError, and the function itself is not called.
// Fixed width, so that 32-bit and 64-bit builds read the same bytes.
#pragma once

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace faults {

// The variable that names the block; without it the fault build is the
// plain program.
constexpr char kBlockVariable[] = "PLOVIDAR_FAULTS";

constexpr std::uint32_t kMaxCalls = 8192;

struct CallRecord {
    std::uint32_t pid;
    std::uint32_t function;   // index into kFunctionNames
    std::uint32_t errorMode;  // the process's error mode at the call
    std::uint32_t failed;     // 1: this call was the one made to fail
    // LoadLibraryA: the library's file name; GetProcAddress: the name looked
    // up (cut short where longer); RegisterHotKey: HotKeyDetail
    char detail[40];
};

// How a RegisterHotKey call is recorded: "id 10, modifiers 0x0003, key 0x26".
inline void HotKeyDetail(char (&detail)[40], int id, UINT modifiers, UINT vk) {
    std::snprintf(detail, sizeof detail, "id %d, modifiers 0x%04X, key 0x%02X", id, modifiers, vk);
}

struct Block {
    volatile LONG calls;            // counted so far, in every process
    LONG failAt;                    // the number of the call that fails; 0: none does
    CallRecord records[kMaxCalls];  // call n is records[n - 1]
};

// X(dll, function, answer on failure, error on failure): the imports that
// the program's own code calls and that can fail, with what they answer
// then, as each function's documentation says it fails. Some set no error
// of their own there: they leave the one given here, which is what the
// condition behind such a failure would leave.
#ifdef _WIN64
#define PLOVIDAR_FAULT_SET_WINDOW_LONG(X) X("user32.dll", SetWindowLongPtrA, 0, ERROR_ACCESS_DENIED)
#else
#define PLOVIDAR_FAULT_SET_WINDOW_LONG(X) X("user32.dll", SetWindowLongA, 0, ERROR_ACCESS_DENIED)
#endif
#define PLOVIDAR_FAULT_IMPORTS(X)                                                    \
    X("kernel32.dll", CreateMutexA, 0, ERROR_ACCESS_DENIED)                          \
    X("kernel32.dll", FindResourceA, 0, ERROR_RESOURCE_TYPE_NOT_FOUND)               \
    X("kernel32.dll", FreeLibrary, FALSE, ERROR_INVALID_HANDLE)                      \
    X("kernel32.dll", GetModuleFileNameA, 0, ERROR_INSUFFICIENT_BUFFER)              \
    X("kernel32.dll", GetModuleHandleA, 0, ERROR_MOD_NOT_FOUND)                      \
    X("kernel32.dll", GetProcAddress, 0, ERROR_PROC_NOT_FOUND)                       \
    X("kernel32.dll", GetSystemDirectoryA, 0, ERROR_NOT_ENOUGH_MEMORY)               \
    X("kernel32.dll", GetVersionExA, FALSE, ERROR_INSUFFICIENT_BUFFER)               \
    X("kernel32.dll", LoadLibraryA, 0, ERROR_MOD_NOT_FOUND)                          \
    X("kernel32.dll", LoadResource, 0, ERROR_RESOURCE_DATA_NOT_FOUND)                \
    X("kernel32.dll", LockResource, 0, ERROR_INVALID_HANDLE)                         \
    X("kernel32.dll", SizeofResource, 0, ERROR_RESOURCE_DATA_NOT_FOUND)              \
    X("user32.dll", BeginPaint, 0, ERROR_INVALID_WINDOW_HANDLE)                      \
    X("user32.dll", ChangeDisplaySettingsA, DISP_CHANGE_FAILED, ERROR_GEN_FAILURE)   \
    X("user32.dll", ChangeDisplaySettingsExA, DISP_CHANGE_FAILED, ERROR_GEN_FAILURE) \
    X("user32.dll", CreateDialogIndirectParamA, 0, ERROR_NOT_ENOUGH_MEMORY)          \
    X("user32.dll", CreateWindowExA, 0, ERROR_NOT_ENOUGH_MEMORY)                     \
    X("user32.dll", DestroyMenu, FALSE, ERROR_INVALID_MENU_HANDLE)                   \
    X("user32.dll", DestroyWindow, FALSE, ERROR_ACCESS_DENIED)                       \
    X("user32.dll", EnumDisplayDevicesA, FALSE, ERROR_INVALID_PARAMETER)             \
    X("user32.dll", EnumDisplaySettingsA, FALSE, ERROR_INVALID_PARAMETER)            \
    X("user32.dll", FindWindowExA, 0, ERROR_NOT_ENOUGH_MEMORY)                       \
    X("user32.dll", GetClassInfoA, FALSE, ERROR_CLASS_DOES_NOT_EXIST)                \
    X("user32.dll", GetClassLongA, 0, ERROR_INVALID_WINDOW_HANDLE)                   \
    X("user32.dll", GetClassNameA, 0, ERROR_INVALID_WINDOW_HANDLE)                   \
    X("user32.dll", GetClientRect, FALSE, ERROR_INVALID_WINDOW_HANDLE)               \
    X("user32.dll", GetCursorPos, FALSE, ERROR_ACCESS_DENIED)                        \
    X("user32.dll", GetDlgItem, 0, ERROR_CONTROL_ID_NOT_FOUND)                       \
    X("user32.dll", GetMessageA, -1, ERROR_INVALID_WINDOW_HANDLE)                    \
    X("user32.dll", GetMonitorInfoA, FALSE, ERROR_INVALID_MONITOR_HANDLE)            \
    X("user32.dll", GetWindow, 0, ERROR_INVALID_WINDOW_HANDLE)                       \
    X("user32.dll", GetWindowRect, FALSE, ERROR_INVALID_WINDOW_HANDLE)               \
    X("user32.dll", LoadAcceleratorsA, 0, ERROR_RESOURCE_NAME_NOT_FOUND)             \
    X("user32.dll", LoadCursorA, 0, ERROR_RESOURCE_NAME_NOT_FOUND)                   \
    X("user32.dll", LoadIconA, 0, ERROR_RESOURCE_NAME_NOT_FOUND)                     \
    X("user32.dll", LoadMenuA, 0, ERROR_RESOURCE_NAME_NOT_FOUND)                     \
    X("user32.dll", LoadStringA, 0, ERROR_RESOURCE_NAME_NOT_FOUND)                   \
    X("user32.dll", MoveWindow, FALSE, ERROR_INVALID_WINDOW_HANDLE)                  \
    X("user32.dll", PostMessageA, FALSE, ERROR_NOT_ENOUGH_QUOTA)                     \
    X("user32.dll", RegisterClassA, 0, ERROR_NOT_ENOUGH_MEMORY)                      \
    X("user32.dll", RegisterHotKey, FALSE, ERROR_HOTKEY_ALREADY_REGISTERED)          \
    X("user32.dll", SetFocus, 0, ERROR_INVALID_WINDOW_HANDLE)                        \
    PLOVIDAR_FAULT_SET_WINDOW_LONG(X)                                                \
    X("user32.dll", SetWindowPos, FALSE, ERROR_INVALID_WINDOW_HANDLE)                \
    X("user32.dll", SetWindowsHookExA, 0, ERROR_NOT_ENOUGH_QUOTA)                    \
    X("user32.dll", UnregisterHotKey, FALSE, ERROR_HOTKEY_NOT_REGISTERED)            \
    X("user32.dll", UpdateWindow, FALSE, ERROR_INVALID_WINDOW_HANDLE)

// X(function): what the program finds at run time through GetProcAddress,
// and NVAPI's initialisation entry, which nvapi_QueryInterface hands out.
// On failure each answers its library's error (NULL, -1 or a non-zero
// status) without calling the library.
#define PLOVIDAR_FAULT_LOOKUPS(X)   \
    X(SetThreadDpiAwarenessContext) \
    X(nvapi_QueryInterface)         \
    X(NvAPI_Initialize)             \
    X(dtcfgex)                      \
    X(GetdtcfgLastError)            \
    X(ADL_Main_Control_Create)      \
    X(ADL_Main_Control_Destroy)     \
    X(ADL_Display_Modes_Get)        \
    X(ADL_Display_Modes_Set)

enum Function : std::uint32_t {
#define PLOVIDAR_FAULT_ENUM(dll, name, failure, error) k##name,
#define PLOVIDAR_FAULT_LOOKUP_ENUM(name)               k##name,
    PLOVIDAR_FAULT_IMPORTS(PLOVIDAR_FAULT_ENUM) kImportCount,
    kLastImport = kImportCount - 1,  // the lookups follow the imports
    PLOVIDAR_FAULT_LOOKUPS(PLOVIDAR_FAULT_LOOKUP_ENUM) kFunctionCount
#undef PLOVIDAR_FAULT_LOOKUP_ENUM
#undef PLOVIDAR_FAULT_ENUM
};

constexpr const char* kFunctionNames[] = {
#define PLOVIDAR_FAULT_NAME(dll, name, failure, error) #name,
#define PLOVIDAR_FAULT_LOOKUP_NAME(name)               #name,
    PLOVIDAR_FAULT_IMPORTS(PLOVIDAR_FAULT_NAME) PLOVIDAR_FAULT_LOOKUPS(PLOVIDAR_FAULT_LOOKUP_NAME)
#undef PLOVIDAR_FAULT_LOOKUP_NAME
#undef PLOVIDAR_FAULT_NAME
};

// The program's imports from kernel32 and user32 that are never failed, and
// why. Each answers without a way to fail, or its "failure" is an answer as
// valid as any other: a yes or no, a previous state, a message's result.
constexpr const char* kNeverFail[] = {
    "CallNextHookEx",    // the next hook's answer
    "CallWindowProcA",   // the window procedure's answer
    "DefWindowProcA",    // the message's result
    "DispatchMessageA",  // the window procedure's answer
    "EnableWindow",      // whether the window was disabled before
    "EndPaint",          // always non-zero
    "GetCommandLineA",   // the process's own command line
    "GetCurrentThreadId",
    "GetLastError",
    "IsChild",                // yes or no
    "IsDialogMessageA",       // whether the message was the box's
    "IsIconic",               // yes or no
    "IsMenu",                 // yes or no
    "IsWindowEnabled",        // yes or no
    "IsWindowVisible",        // yes or no
    "MonitorFromWindow",      // with MONITOR_DEFAULTTONEAREST always a monitor
    "PostQuitMessage",        // no answer
    "SendMessageA",           // the window procedure's answer
    "SetErrorMode",           // the mode before
    "ShowWindow",             // whether the window was visible before
    "TranslateAcceleratorA",  // whether the message was an accelerator
    "TranslateMessage",       // whether a character message was posted
    "lstrcmpiA",              // the comparison
    "lstrcpynA",              // the copy
};

// Imports that only the C run time's own start-up and exit code calls: no
// call of the program's own code goes through them.
constexpr const char* kRunTimeOnly[] = {
    "DeleteCriticalSection",
    "EnterCriticalSection",
    "GetStartupInfoA",
    "InitializeCriticalSection",
    "LeaveCriticalSection",
    "SetUnhandledExceptionFilter",
    "Sleep",
    "TlsGetValue",
    "VirtualProtect",
    "VirtualQuery",
    "__C_specific_handler",
};

}  // namespace faults
