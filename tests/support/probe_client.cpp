#include "probe_client.h"

#include <psapi.h>

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>

std::ostream& probe_wire::operator<<(std::ostream& out, Function fn) {
    return out << probe::FnName(fn);
}

namespace probe {

namespace {

using namespace probe_wire;

static_assert(sizeof(DEVMODEA) == kDevModeSize, "DEVMODEA size");

// Generous enough for a loaded CI machine, short enough that a wedged
// process under test fails the test instead of hanging it.
constexpr DWORD kWaitMs = 10000;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

std::string BaseName(const std::string& path) {
    std::size_t slash = path.find_last_of("\\/");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// LoadLibraryA's HMODULE comes back through a 32-bit thread exit code, which
// can read 0 for a successful load on 64-bit; the module list is the truth.
bool LoadedIn(HANDLE process, const std::string& dllPath) {
    HMODULE modules[1024];
    DWORD needed = 0;
    if (!EnumProcessModules(process, modules, sizeof modules, &needed)) return false;
    std::string wanted = BaseName(dllPath);
    for (DWORD i = 0; i < needed / sizeof modules[0] && i < 1024; ++i) {
        char path[MAX_PATH];
        if (GetModuleFileNameExA(process, modules[i], path, sizeof path) &&
            lstrcmpiA(BaseName(path).c_str(), wanted.c_str()) == 0)
            return true;
    }
    return false;
}

template <typename T>
T Handle(std::uint64_t value) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
}

const char* OpName(Op op) {
    switch (op) {
        case kOpClassInfo:
            return "ClassOf";
        case kOpModuleLoaded:
            return "ModuleLoaded";
        case kOpSimulate:
            return "Simulate";
        case kOpSetCursor:
            return "SetCursor";
        case kOpReadLayout:
            return "ReadLayout";
        case kOpTakeCalls:
            return "TakeCalls";
        case kOpRestore:
            return "Restore";
        case kOpObserve:
            return "Observe";
        case kOpGdiObjects:
            return "GdiObjects";
        case kOpHeapInUse:
            return "HeapInUse";
        case kOpWatchSentinels:
            return "WatchSentinels";
    }
    return "?";
}

std::nullptr_t ConnectionFailed(std::string* error, const std::string& message) {
    if (error) *error = "probe connection: " + message;
    return nullptr;
}

// True, with how it ended, once the host has ended.
bool HostEnded(HANDLE process, DWORD pid, std::string* how) {
    DWORD exitCode = 0;
    if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0 || !GetExitCodeProcess(process, &exitCode))
        return false;
    *how = Format("process %lu exited with %lu before the probe answered", pid, exitCode);
    return true;
}

}  // namespace

const char* FnName(Fn fn) {
    const auto index = static_cast<std::uint32_t>(fn);
    return index < kFunctionCount ? kFunctionNames[index] : "?";
}

bool Hooks::has(Fn fn) const { return (mask & Bit(fn)) != 0; }

bool Hooks::all() const { return (mask & kAllImports) == kAllImports; }

std::string Hooks::missing() const {
    std::string names;
    for (std::uint32_t i = 0; i < kImportCount; ++i) {
        if (has(static_cast<Fn>(i))) continue;
        if (!names.empty()) names += ", ";
        names += kFunctionNames[i];
    }
    return names;
}

std::string Describe(const Call& call) {
    std::string name = call.nameNull ? "NULL" : "\"" + call.name + "\"";
    std::string mode =
        call.devModeNull
            ? "NULL"
            : Format("{dmSize=%u dmFields=%#lx pos=(%ld,%ld) %lux%lu orientation=%lu}",
                     call.devMode.dmSize, call.devMode.dmFields, call.devMode.dmPosition.x,
                     call.devMode.dmPosition.y, call.devMode.dmPelsWidth, call.devMode.dmPelsHeight,
                     call.devMode.dmDisplayOrientation);
    switch (call.fn) {
        case Fn::GetCursorPos:
            return Format("GetCursorPos() -> %ld (%ld,%ld), awareness %ld", call.result,
                          call.point.x, call.point.y, call.awareness);
        case Fn::EnumDisplaySettingsA:
            return Format("EnumDisplaySettingsA(%s, %ld, %s) -> %ld", name.c_str(),
                          static_cast<long>(call.modeNum), mode.c_str(), call.result);
        case Fn::ChangeDisplaySettingsExA:
            return Format("ChangeDisplaySettingsExA(%s, %s, %p, %#lx, %s) -> %ld", name.c_str(),
                          mode.c_str(), static_cast<void*>(call.hwnd), call.flags,
                          call.lParamNull ? "NULL" : "lParam", call.result);
        case Fn::ChangeDisplaySettingsA:
            return Format("ChangeDisplaySettingsA(%s, %#lx) -> %ld", mode.c_str(), call.flags,
                          call.result);
        case Fn::EnumDisplayDevicesA:
            return Format("EnumDisplayDevicesA(%s, %lu, cb=%lu, %#lx) -> %ld", name.c_str(),
                          call.modeNum, call.size, call.flags, call.result);
        case Fn::GetProcAddress:
            return Format("GetProcAddress(%s) -> NULL, refused", name.c_str());
        case Fn::SetThreadDpiAwarenessContext:
            return Format("SetThreadDpiAwarenessContext(%lld) -> %#lx, awareness %ld", call.context,
                          call.result, call.awareness);
        case Fn::Sentinel:
            return Format("sentinel %lu taken", call.modeNum);
        case Fn::GetThreadDpiAwarenessContext:
            return Format("GetThreadDpiAwarenessContext() -> %#lx, awareness %ld", call.result,
                          call.awareness);
    }
    return "?";
}

std::string Describe(const std::vector<Call>& calls) {
    std::string out;
    for (std::size_t i = 0; i < calls.size(); ++i)
        out += "\n  [" + std::to_string(i) + "] " + Describe(calls[i]);
    return out;
}

std::size_t CountOf(const std::vector<Call>& calls, Fn fn) {
    std::size_t count = 0;
    for (const Call& call : calls) count += call.fn == fn;
    return count;
}

namespace {

struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

#define PROBE_FIELD(f) \
    { #f, offsetof(DEVMODEA, f), sizeof(DEVMODEA::f) }
const Field kFields[] = {
    PROBE_FIELD(dmDeviceName),
    PROBE_FIELD(dmSpecVersion),
    PROBE_FIELD(dmDriverVersion),
    PROBE_FIELD(dmSize),
    PROBE_FIELD(dmDriverExtra),
    PROBE_FIELD(dmFields),
    {"dmPosition.x", offsetof(DEVMODEA, dmPosition), 4},
    {"dmPosition.y", offsetof(DEVMODEA, dmPosition) + 4, 4},
    PROBE_FIELD(dmDisplayOrientation),
    PROBE_FIELD(dmDisplayFixedOutput),
    PROBE_FIELD(dmColor),
    PROBE_FIELD(dmDuplex),
    PROBE_FIELD(dmYResolution),
    PROBE_FIELD(dmTTOption),
    PROBE_FIELD(dmCollate),
    PROBE_FIELD(dmFormName),
    PROBE_FIELD(dmLogPixels),
    PROBE_FIELD(dmBitsPerPel),
    PROBE_FIELD(dmPelsWidth),
    PROBE_FIELD(dmPelsHeight),
    PROBE_FIELD(dmDisplayFlags),
    PROBE_FIELD(dmDisplayFrequency),
    PROBE_FIELD(dmICMMethod),
    PROBE_FIELD(dmICMIntent),
    PROBE_FIELD(dmMediaType),
    PROBE_FIELD(dmDitherType),
    PROBE_FIELD(dmReserved1),
    PROBE_FIELD(dmReserved2),
    PROBE_FIELD(dmPanningWidth),
    PROBE_FIELD(dmPanningHeight),
};
#undef PROBE_FIELD

}  // namespace

std::string DevModeDiff(const DEVMODEA& got, const DEVMODEA& want) {
    auto* g = reinterpret_cast<const unsigned char*>(&got);
    auto* w = reinterpret_cast<const unsigned char*>(&want);
    std::string out;
    for (const Field& field : kFields) {
        if (std::memcmp(g + field.offset, w + field.offset, field.size) == 0) continue;
        if (field.size <= 4) {
            std::uint32_t a = 0, b = 0;
            std::memcpy(&a, g + field.offset, field.size);
            std::memcpy(&b, w + field.offset, field.size);
            out += Format(" %s got %#x, want %#x;", field.name, a, b);
        } else {
            out += Format(" %s differs;", field.name);
        }
    }
    if (out.empty() && std::memcmp(&got, &want, sizeof got) != 0)
        out = " bytes outside the named fields differ";
    return out;
}

std::string DisplayName(int n) { return "\\\\.\\DISPLAY" + std::to_string(n); }

Display MakeDisplay(int n, LONG x, LONG y, DWORD width, DWORD height, DWORD orientation,
                    bool readable) {
    Display display;
    display.name = DisplayName(n);
    display.readable = readable;
    display.position = {x, y};
    display.width = width;
    display.height = height;
    display.orientation = orientation;
    return display;
}

std::unique_ptr<Probe> Probe::Inject(HANDLE process, DWORD pid, const std::string& dllPath,
                                     std::string* error) {
    auto fail = [error](const std::string& message) {
        if (error) *error = "probe injection: " + message;
        return nullptr;
    };
    const std::size_t size = dllPath.size() + 1;
    void* remote = VirtualAllocEx(process, nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    if (remote == nullptr)
        return fail(Format("VirtualAllocEx in process %lu failed, error %lu", pid, GetLastError()));
    if (!WriteProcessMemory(process, remote, dllPath.c_str(), size, nullptr)) {
        DWORD code = GetLastError();
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        return fail(Format("WriteProcessMemory in process %lu failed, error %lu", pid, code));
    }
    // kernel32 sits at the same address in every process of a session, so our
    // LoadLibraryA is theirs too.
    auto loadLibrary = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "LoadLibraryA")));
    HANDLE thread = CreateRemoteThread(process, nullptr, 0, loadLibrary, remote, 0, nullptr);
    if (thread == nullptr) {
        DWORD code = GetLastError();
        VirtualFreeEx(process, remote, 0, MEM_RELEASE);
        return fail(Format("CreateRemoteThread in process %lu failed, error %lu", pid, code));
    }
    DWORD waited = WaitForSingleObject(thread, kWaitMs);
    DWORD loaded = 0;
    GetExitCodeThread(thread, &loaded);
    CloseHandle(thread);
    if (waited != WAIT_OBJECT_0)  // the thread may still read the path: leave it
        return fail(
            Format("LoadLibraryA in process %lu did not return within %lu ms", pid, kWaitMs));
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    if (loaded == 0 && !LoadedIn(process, dllPath))
        return fail(
            Format("LoadLibraryA(\"%s\") failed in process %lu (a Windows path there? "
                   "same bitness?)",
                   dllPath.c_str(), pid));

    return ConnectPipe(process, pid, kWaitMs, error);
}

void Probe::SetAnswerTime(DWORD ms) { answerMs_ = ms; }

std::unique_ptr<Probe> Probe::Connect(HANDLE process, DWORD pid, DWORD timeoutMs,
                                      std::string* error) {
    std::unique_ptr<Probe> probe(new Probe(process, pid));
    const std::string blockName = kBlockPrefix + std::to_string(pid);
    const std::string answeredName = kAnsweredPrefix + std::to_string(pid);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        if (probe->mapping_ == nullptr)
            probe->mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, blockName.c_str());
        if (probe->mapping_ != nullptr && probe->block_ == nullptr)
            probe->block_ = static_cast<BYTE*>(
                MapViewOfFile(probe->mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize));
        if (probe->block_ != nullptr) {
            auto* head = reinterpret_cast<volatile BlockHead*>(probe->block_);
            if (head->ready == kBlockReady) {
                probe->answered_ = OpenEventA(SYNCHRONIZE, FALSE, answeredName.c_str());
                probe->serveMessage_ = RegisterWindowMessageA(kServeMessage);
                if (probe->answered_ == nullptr || probe->serveMessage_ == 0)
                    return ConnectionFailed(
                        error, Format("%s is there, %s not (error %lu)", blockName.c_str(),
                                      answeredName.c_str(), GetLastError()));
                probe->requests_ = head->requested;
                return probe;
            }
        }
        std::string ended;
        if (HostEnded(process, pid, &ended)) return ConnectionFailed(error, ended);
        if (GetTickCount64() >= deadline)
            return ConnectionFailed(
                error, Format("no ready %s within %lu ms (the probe is loaded with %s set on a "
                              "thread with a message loop?)",
                              blockName.c_str(), timeoutMs, kServeHereVariable));
        Sleep(10);
    }
}

std::unique_ptr<Probe> Probe::ConnectPipe(HANDLE process, DWORD pid, DWORD timeoutMs,
                                          std::string* error) {
    const std::string pipeName = kPipePrefix + std::to_string(pid);
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        HANDLE pipe = CreateFileA(pipeName.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) {
            std::unique_ptr<Probe> probe(new Probe(process, pid));
            probe->pipe_ = pipe;
            probe->event_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
            return probe;
        }
        DWORD code = GetLastError();
        std::string ended;
        if (HostEnded(process, pid, &ended)) return ConnectionFailed(error, ended);
        ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return ConnectionFailed(error, Format("no answer on %s within %lu ms (last error %lu)",
                                                  pipeName.c_str(), timeoutMs, code));
        // Busy: another client has it. Not found: the worker has not created it yet.
        if (code == ERROR_PIPE_BUSY)
            WaitNamedPipeA(pipeName.c_str(), static_cast<DWORD>(deadline - now));
        else
            Sleep(10);
    }
}

std::string Probe::DllNextToExe() {
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length < sizeof path ? length : 0);
    std::size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\plovidar_probe.dll";
}

Probe::Probe(HANDLE process, DWORD pid) : process_(nullptr), pid_(pid) {
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &process_, SYNCHRONIZE,
                    FALSE, 0);
}

Probe::~Probe() {
    if (pipe_ != INVALID_HANDLE_VALUE) CloseHandle(pipe_);
    if (event_) CloseHandle(event_);
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
    if (answered_) CloseHandle(answered_);
    if (process_) CloseHandle(process_);
}

bool Probe::Fail(const std::string& message) {
    error_ = message;
    return false;
}

bool Probe::Transfer(bool write, void* buffer, DWORD size) {
    if (event_ == nullptr) return Fail("no event for pipe I/O");
    if (pipe_ == INVALID_HANDLE_VALUE) return Fail("the pipe was given up after a request hung");
    auto* bytes = static_cast<char*>(buffer);
    while (size > 0) {
        OVERLAPPED overlapped = {};
        overlapped.hEvent = event_;
        ResetEvent(event_);
        BOOL started = write ? WriteFile(pipe_, bytes, size, nullptr, &overlapped)
                             : ReadFile(pipe_, bytes, size, nullptr, &overlapped);
        if (!started && GetLastError() != ERROR_IO_PENDING)
            return Fail(Format("pipe %s failed, error %lu (process %lu gone?)",
                               write ? "write" : "read", GetLastError(), pid_));
        DWORD done = 0;
        if (WaitForSingleObject(event_, answerMs_) != WAIT_OBJECT_0) {
            // The buffer and the OVERLAPPED must not be written to once this
            // returns: wait, boundedly, for the cancelled I/O, or else break
            // the pipe, which ends it for good.
            CancelIo(pipe_);
            if (WaitForSingleObject(event_, kWaitMs) != WAIT_OBJECT_0) {
                CloseHandle(pipe_);
                pipe_ = INVALID_HANDLE_VALUE;
            }
            return Fail(
                Format("probe in process %lu did not answer within %lu ms", pid_, answerMs_));
        }
        if (!GetOverlappedResult(pipe_, &overlapped, &done, FALSE) || done == 0)
            return Fail(Format("pipe %s failed, error %lu (process %lu gone?)",
                               write ? "write" : "read", GetLastError(), pid_));
        bytes += done;
        size -= done;
    }
    return true;
}

// Writes the request into the block, posts its number to the serving
// thread and waits for that number to be answered. An answer to an earlier
// request, given up on, may still set the event: it is waited past.
bool Probe::ExchangeThroughBlock(Op op, const void* request, DWORD requestSize,
                                 ResponseHeader* answer, std::vector<char>* reply) {
    if (requestSize > kMaxRequestPayload)
        return Fail(Format("%s: request of %lu bytes, at most %u", OpName(op), requestSize,
                           kMaxRequestPayload));
    auto* head = reinterpret_cast<volatile BlockHead*>(block_);
    const std::uint32_t number = ++requests_;
    const RequestHeader header = {kRequestMagic, op, requestSize};
    std::memcpy(block_ + kBlockRequestOffset, &header, sizeof header);
    if (requestSize)
        std::memcpy(block_ + kBlockRequestOffset + sizeof header, request, requestSize);
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&head->requested),
                        static_cast<LONG>(number));
    if (!PostThreadMessageA(head->thread, serveMessage_, number, 0))
        return Fail(Format("%s: cannot post to thread %lu of process %lu, error %lu", OpName(op),
                           static_cast<unsigned long>(head->thread), pid_, GetLastError()));
    const ULONGLONG deadline = GetTickCount64() + answerMs_;
    while (head->answered != number) {
        const ULONGLONG now = GetTickCount64();
        const HANDLE waits[] = {answered_, process_};
        const DWORD waited = now >= deadline
                                 ? WAIT_TIMEOUT
                                 : WaitForMultipleObjects(process_ ? 2 : 1, waits, FALSE,
                                                          static_cast<DWORD>(deadline - now));
        if (waited == WAIT_OBJECT_0) continue;
        if (waited == WAIT_OBJECT_0 + 1 && head->answered != number)
            return Fail(
                Format("%s: process %lu ended before the probe answered", OpName(op), pid_));
        if (waited == WAIT_TIMEOUT)
            return Fail(
                Format("%s: probe in process %lu did not answer within %lu ms "
                       "(its thread busy or gone?)",
                       OpName(op), pid_, answerMs_));
        if (waited == WAIT_FAILED)
            return Fail(Format("%s: wait failed, error %lu", OpName(op), GetLastError()));
    }
    std::memcpy(answer, block_ + kBlockAnswerOffset, sizeof *answer);
    if (!WellFormed(op, *answer)) return false;
    const BYTE* payload = block_ + kBlockAnswerOffset + sizeof *answer;
    reply->assign(payload, payload + answer->payloadSize);
    return true;
}

bool Probe::ExchangeThroughPipe(Op op, const void* request, DWORD requestSize,
                                ResponseHeader* answer, std::vector<char>* reply) {
    std::vector<char> message(sizeof(RequestHeader) + requestSize);
    RequestHeader head = {kRequestMagic, op, requestSize};
    std::memcpy(message.data(), &head, sizeof head);
    if (requestSize) std::memcpy(message.data() + sizeof head, request, requestSize);
    if (!Transfer(true, message.data(), static_cast<DWORD>(message.size())) ||
        !Transfer(false, answer, sizeof *answer))
        return Fail(std::string(OpName(op)) + ": " + error_);
    if (!WellFormed(op, *answer)) return false;
    reply->resize(answer->payloadSize);
    if (answer->payloadSize && !Transfer(false, reply->data(), answer->payloadSize))
        return Fail(std::string(OpName(op)) + ": " + error_);
    return true;
}

bool Probe::WellFormed(Op op, const ResponseHeader& answer) {
    if (answer.magic == kResponseMagic && answer.op == op && answer.payloadSize <= kMaxPayload)
        return true;
    return Fail(Format("%s: malformed answer (magic %#x, op %u, %u bytes)", OpName(op),
                       answer.magic, answer.op, answer.payloadSize));
}

bool Probe::Exchange(Op op, const void* request, DWORD requestSize, std::vector<char>* reply) {
    ResponseHeader answer;
    if (!(block_ != nullptr ? ExchangeThroughBlock(op, request, requestSize, &answer, reply)
                            : ExchangeThroughPipe(op, request, requestSize, &answer, reply)))
        return false;
    if (answer.status != 0) {
        answer.error[sizeof answer.error - 1] = '\0';
        return Fail(std::string(OpName(op)) + ": " + answer.error);
    }
    return true;
}

template <typename T>
bool Probe::ExchangeFixed(Op op, const void* request, DWORD requestSize, T* reply) {
    std::vector<char> bytes;
    if (!Exchange(op, request, requestSize, &bytes)) return false;
    if (bytes.size() != sizeof *reply)
        return Fail(Format("%s: answer of %u bytes, expected %u", OpName(op),
                           static_cast<unsigned>(bytes.size()),
                           static_cast<unsigned>(sizeof *reply)));
    std::memcpy(reply, bytes.data(), sizeof *reply);
    return true;
}

bool Probe::ClassOf(HWND hwnd, ClassInfo* info) {
    ClassInfoRequest request = {reinterpret_cast<std::uintptr_t>(hwnd)};
    ClassInfoReply reply;
    if (!ExchangeFixed(kOpClassInfo, &request, sizeof request, &reply)) return false;
    reply.className[sizeof reply.className - 1] = '\0';
    info->className = reply.className;
    info->style = reply.style;
    info->cursor = Handle<HCURSOR>(reply.cursor);
    info->background = Handle<HBRUSH>(reply.background);
    info->icon = Handle<HICON>(reply.icon);
    info->iconSmall = Handle<HICON>(reply.iconSmall);
    info->arrowCursor = Handle<HCURSOR>(reply.arrowCursor);
    return true;
}

bool Probe::ModuleLoaded(const std::string& name, bool* loaded) {
    ModuleRequest request = {};
    if (name.size() >= sizeof request.name)
        return Fail(Format("ModuleLoaded: name longer than %u", kModuleNameSize - 1));
    std::memcpy(request.name, name.c_str(), name.size());
    ModuleReply reply;
    if (!ExchangeFixed(kOpModuleLoaded, &request, sizeof request, &reply)) return false;
    *loaded = reply.handle != 0;
    return true;
}

bool Probe::Simulate(const Layout& layout, Hooks* hooks) {
    LayoutWire wire = {};
    if (layout.displays.size() > kMaxDisplays)
        return Fail(Format("Simulate: %u displays, at most %u",
                           static_cast<unsigned>(layout.displays.size()), kMaxDisplays));
    wire.cursorX = layout.cursor.x;
    wire.cursorY = layout.cursor.y;
    wire.cursorFails = layout.cursorFails;
    wire.changeExResult = layout.changeExResult;
    wire.applyResult = layout.applyResult;
    wire.systemDpi = layout.systemDpi;
    wire.dpiFunctions = layout.dpiFunctions;
    wire.displayCount = static_cast<std::uint32_t>(layout.displays.size());
    for (std::size_t i = 0; i < layout.displays.size(); ++i) {
        const Display& from = layout.displays[i];
        if (from.name.size() >= kDeviceNameSize)
            return Fail("Simulate: display name too long: " + from.name);
        DisplayWire& to = wire.displays[i];
        to.readable = from.readable;
        to.attached = from.attached;
        to.mirroring = from.mirroring;
        to.dpi = from.dpi;
        to.x = from.position.x;
        to.y = from.position.y;
        to.width = from.width;
        to.height = from.height;
        to.orientation = from.orientation;
        to.bitsPerPel = from.bitsPerPel;
        to.frequency = from.frequency;
        std::memcpy(wire.displays[i].name, from.name.c_str(), from.name.size());
    }
    HookReply reply;
    if (!ExchangeFixed(kOpSimulate, &wire, sizeof wire, &reply)) return false;
    hooks->mask = reply.mask;
    if (!hooks->all())
        return Fail("Simulate: not redirected in the executable's user32.dll imports: " +
                    hooks->missing());
    return true;
}

bool Probe::Observe(Hooks* hooks) {
    HookReply reply;
    if (!ExchangeFixed(kOpObserve, nullptr, 0, &reply)) return false;
    hooks->mask = reply.mask;
    if (!hooks->all())
        return Fail("Observe: not redirected in the executable's user32.dll imports: " +
                    hooks->missing());
    return true;
}

bool Probe::GdiObjects(DWORD* count) {
    GdiObjectsReply reply;
    if (!ExchangeFixed(kOpGdiObjects, nullptr, 0, &reply)) return false;
    *count = reply.count;
    return true;
}

bool Probe::HeapInUse(HeapUse* use) {
    HeapInUseReply reply;
    if (!ExchangeFixed(kOpHeapInUse, nullptr, 0, &reply)) return false;
    use->bytes = reply.bytes;
    use->blocks = reply.blocks;
    use->heaps = reply.heaps;
    return true;
}

bool Probe::SetCursor(POINT cursor, bool fails) {
    CursorWire request = {cursor.x, cursor.y, fails ? 1u : 0u};
    std::vector<char> reply;
    return Exchange(kOpSetCursor, &request, sizeof request, &reply);
}

bool Probe::ReadLayout(Layout* layout) {
    LayoutWire wire;
    if (!ExchangeFixed(kOpReadLayout, nullptr, 0, &wire)) return false;
    if (wire.displayCount > kMaxDisplays)
        return Fail(Format("ReadLayout: %u displays", wire.displayCount));
    *layout = Layout();
    layout->cursor = {wire.cursorX, wire.cursorY};
    layout->cursorFails = wire.cursorFails != 0;
    layout->changeExResult = wire.changeExResult;
    layout->applyResult = wire.applyResult;
    layout->systemDpi = wire.systemDpi;
    layout->dpiFunctions = static_cast<DpiFunctions>(wire.dpiFunctions);
    for (std::uint32_t i = 0; i < wire.displayCount; ++i) {
        const DisplayWire& from = wire.displays[i];
        Display to;
        to.name.assign(from.name, strnlen(from.name, sizeof from.name));
        to.readable = from.readable != 0;
        to.attached = from.attached != 0;
        to.mirroring = from.mirroring != 0;
        to.dpi = from.dpi;
        to.position = {from.x, from.y};
        to.width = from.width;
        to.height = from.height;
        to.orientation = from.orientation;
        to.bitsPerPel = from.bitsPerPel;
        to.frequency = from.frequency;
        layout->displays.push_back(to);
    }
    return true;
}

bool Probe::TakeCalls(std::vector<Call>* calls, bool* overflowed) {
    std::vector<char> bytes;
    if (!Exchange(kOpTakeCalls, nullptr, 0, &bytes)) return false;
    CallsReplyHead head;
    if (bytes.size() < sizeof head) return Fail("TakeCalls: short answer");
    std::memcpy(&head, bytes.data(), sizeof head);
    if (head.count > kMaxCalls || bytes.size() != sizeof head + head.count * sizeof(CallWire))
        return Fail(Format("TakeCalls: %u calls in %u bytes", head.count,
                           static_cast<unsigned>(bytes.size())));
    *overflowed = head.overflowed != 0;
    calls->clear();
    for (std::uint32_t i = 0; i < head.count; ++i) {
        CallWire wire;
        std::memcpy(&wire, bytes.data() + sizeof head + i * sizeof wire, sizeof wire);
        if (wire.function >= kFunctionCount)
            return Fail(
                Format("TakeCalls: call %u is of an unknown function %u", i, wire.function));
        Call call;
        call.fn = static_cast<Fn>(wire.function);
        call.nameNull = wire.flags & kNameNull;
        call.name.assign(wire.name, strnlen(wire.name, sizeof wire.name));
        call.modeNum = wire.modeNum;
        call.devModeNull = wire.flags & kDevModeNull;
        std::memcpy(&call.devMode, wire.devMode, sizeof call.devMode);
        call.hwnd = Handle<HWND>(wire.hwnd);
        call.flags = wire.dwFlags;
        call.lParamNull = wire.flags & kLParamNull;
        call.point = {wire.pointX, wire.pointY};
        call.result = wire.result;
        call.time = wire.time;
        call.context = wire.context;
        call.awareness = wire.awareness;
        call.size = wire.size;
        calls->push_back(call);
    }
    return true;
}

bool Probe::TakeCallsUntil(Fn fn, std::size_t count, DWORD timeoutMs, std::vector<Call>* calls) {
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<Call> more;
        bool overflowed = false;
        if (!TakeCalls(&more, &overflowed)) return false;
        calls->insert(calls->end(), more.begin(), more.end());
        if (overflowed) return Fail("TakeCalls: the probe's log was full and lost calls");
        const std::size_t seen = CountOf(*calls, fn);
        if (seen >= count) return true;
        if (GetTickCount64() >= deadline)
            return Fail(Format("%u of %u %s calls came within %lu ms", static_cast<unsigned>(seen),
                               static_cast<unsigned>(count), FnName(fn), timeoutMs));
        Sleep(5);
    }
}

bool Probe::Sentinel(HWND hwnd, DWORD timeoutMs, std::vector<Call>* calls) {
    if (watched_ != hwnd) {
        SentinelRequest request = {reinterpret_cast<std::uintptr_t>(hwnd)};
        std::vector<char> reply;
        if (!Exchange(kOpWatchSentinels, &request, sizeof request, &reply)) return false;
        watched_ = hwnd;
    }
    static const UINT message = RegisterWindowMessageA(kSentinelMessage);
    const DWORD tag = ++sentinels_;
    if (message == 0 || !PostMessageA(hwnd, message, tag, 0))
        return Fail(Format("Sentinel: cannot post to %p, error %lu", static_cast<void*>(hwnd),
                           GetLastError()));
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        std::vector<Call> more;
        bool overflowed = false;
        if (!TakeCalls(&more, &overflowed)) return false;
        for (const Call& call : more) {
            if (call.fn == Fn::Sentinel && call.modeNum == tag) return true;
            if (call.fn != Fn::Sentinel) calls->push_back(call);
        }
        if (overflowed) return Fail("TakeCalls: the probe's log was full and lost calls");
        if (GetTickCount64() >= deadline)
            return Fail(Format("Sentinel %lu: not taken within %lu ms", tag, timeoutMs));
        Sleep(5);
    }
}

bool Probe::Restore(Hooks* restored) {
    HookReply reply;
    if (!ExchangeFixed(kOpRestore, nullptr, 0, &reply)) return false;
    restored->mask = reply.mask;
    return true;
}

}  // namespace probe
