/*
 * Drives the probe DLL inside another process from the test side. Load hooks the thread of a
 * window, wakes it so that Windows maps the DLL there, and then opens the shared memory block and
 * the event that the probe publishes under names made from the process id. Each later request goes
 * through Exchange: the bytes are written into the block, a request number is posted to the
 * serving thread, and the answer is read back once that number shows as answered. The public
 * methods only convert between wire structs and the caller's types and check sizes and counts on
 * the way. One block holds one request and one answer at a time, so requests on a Probe must run
 * one after another.
 */
#include "probe_client.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <type_traits>

#include "wait_until.h"

// Lives in probe_wire, the namespace of the enum, so that argument-dependent lookup finds it when
// a test framework prints a Function from any other namespace.
std::ostream& probe_wire::operator<<(std::ostream& out, Function fn) {
    return out << probe::FnName(fn);
}

namespace probe {

namespace {

using namespace probe_wire;

// Take copies sizeof(DEVMODEA) raw bytes out of each wire record, so a toolchain that lays the
// struct out at another size must fail here and not at run time.
static_assert(sizeof(DEVMODEA) == kDevModeSize, "DEVMODEA size");

// Declared apart from its definition because GCC does not accept the attribute on a definition.
// With it the compiler checks the arguments of each call against the format string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts longer text at 511 characters plus the terminator, so a message with a very
    // long path loses its end but never overruns the buffer.
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// Handles travel as 64-bit integers whatever the bitness of either side. The step through
// uintptr_t brings the value to pointer width before it becomes a handle.
template <typename T>
T Handle(std::uint64_t value) {
    return reinterpret_cast<T>(static_cast<std::uintptr_t>(value));
}

// The text is the prefix of error messages, so kOpClassInfo reads "ClassOf", the method the caller
// used. Without a default case the compiler can warn when an enumerator is added and not named
// here.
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
    }
    return "?";
}

// Returns nullptr so that a failing step of Load can report and leave in one statement, the null
// converting to an empty unique_ptr. GetLastError in the arguments is read before the half-built
// Probe is destroyed, so cleanup cannot overwrite it. A null error pointer drops the message.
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

// The unsigned cast lets one comparison cover every value outside the table, so a number the table
// does not know prints "?" and is not used as an index.
const char* FnName(Fn fn) {
    const auto index = static_cast<std::uint32_t>(fn);
    return index < kFunctionCount ? kFunctionNames[index] : "?";
}

bool Hooks::has(Fn fn) const { return (mask & Bit(fn)) != 0; }

// Masks before comparing, so bits outside kAllImports neither help nor hurt: the result depends
// only on the imports that must be redirected.
bool Hooks::all() const { return (mask & kAllImports) == kAllImports; }

// Walks the function numbers below kImportCount and looks each up in kFunctionNames, so the
// imports must come first in that table and in the enum. Gives an empty string when none is
// missing.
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
    // NULL is printed bare and a string in quotes, so a null device name and an empty one stay
    // apart in a failure message.
    std::string name = call.nameNull ? "NULL" : "\"" + call.name + "\"";
    std::string mode =
        call.devModeNull
            ? "NULL"
            : Format("{dmSize=%u dmFields=%#lx pos=(%ld,%ld) %lux%lu orientation=%lu}",
                     call.devMode.dmSize, call.devMode.dmFields, call.devMode.dmPosition.x,
                     call.devMode.dmPosition.y, call.devMode.dmPelsWidth, call.devMode.dmPelsHeight,
                     call.devMode.dmDisplayOrientation);
    // Each case prints just the fields that mean something for its function; the others hold
    // defaults or leftovers of the wire record. A function added to the enum needs a case here, or
    // its calls print as "?".
    switch (call.fn) {
        case Fn::GetCursorPos:
            return Format("GetCursorPos() -> %ld (%ld,%ld), awareness %ld", call.result,
                          call.point.x, call.point.y, call.awareness);
        // The mode number is shown signed because its special values are negative numbers held in
        // a DWORD: ENUM_CURRENT_SETTINGS reads as -1 and ENUM_REGISTRY_SETTINGS as -2, not as
        // ten-digit numbers.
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
        case Fn::GetThreadDpiAwarenessContext:
            return Format("GetThreadDpiAwarenessContext() -> %#lx, awareness %ld", call.result,
                          call.awareness);
    }
    return "?";
}

// Each entry starts with its own line break, so the text can be streamed straight after a message,
// and an empty list adds nothing at all.
std::string Describe(const std::vector<Call>& calls) {
    std::string out;
    for (std::size_t i = 0; i < calls.size(); ++i)
        out += "\n  [" + std::to_string(i) + "] " + Describe(calls[i]);
    return out;
}

std::size_t CountOf(const std::vector<Call>& calls, Fn fn) {
    std::size_t count = 0;
    // The comparison adds 1 for a match and 0 otherwise.
    for (const Call& call : calls) count += call.fn == fn;
    return count;
}

namespace {

// A named byte range within DEVMODEA, which lets DevModeDiff compare all fields in one loop
// without knowing their types.
struct Field {
    const char* name;
    std::size_t offset;
    std::size_t size;
};

// Takes name, offset and size from the same token, so they cannot drift apart. sizeof names the
// member without needing an object.
#define PROBE_FIELD(f) \
    { #f, offsetof(DEVMODEA, f), sizeof(DEVMODEA::f) }
// dmPosition is split by hand into its two 4-byte halves, so a difference names the axis. Union
// members that share storage with a listed field are left out, or one difference would be reported
// twice.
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

// Compares byte ranges and not values, so character arrays are also compared past their
// terminator: two equal names with different bytes behind them count as different.
std::string DevModeDiff(const DEVMODEA& got, const DEVMODEA& want) {
    auto* g = reinterpret_cast<const unsigned char*>(&got);
    auto* w = reinterpret_cast<const unsigned char*>(&want);
    std::string out;
    for (const Field& field : kFields) {
        if (std::memcmp(g + field.offset, w + field.offset, field.size) == 0) continue;
        // Copying a short field into the low bytes of a zeroed integer gives its value on
        // little-endian Windows. A 2-byte dmSize of 156 against 0 prints " dmSize got 0x9c, want
        // 0;". Wider fields, such as the name arrays, are only said to differ.
        if (field.size <= 4) {
            std::uint32_t a = 0, b = 0;
            std::memcpy(&a, g + field.offset, field.size);
            std::memcpy(&b, w + field.offset, field.size);
            out += Format(" %s got %#x, want %#x;", field.name, a, b);
        } else {
            out += Format(" %s differs;", field.name);
        }
    }
    // Catches bytes that no table entry covers, so an empty result means that the whole records
    // match, byte for byte.
    if (out.empty() && std::memcmp(&got, &want, sizeof got) != 0)
        out = " bytes outside the named fields differ";
    return out;
}

std::string DisplayName(int n) { return "\\\\.\\DISPLAY" + std::to_string(n); }

// Sets only what the parameters carry. Colour depth, frequency, DPI, attached and mirroring keep
// the defaults of Display, and a test changes them on the returned object.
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

// Every early return destroys the Probe built so far, and its destructor undoes whatever was
// already in place, the hook included. The steps therefore store each handle in the object as soon
// as they have it.
std::unique_ptr<Probe> Probe::Load(HWND window, const std::string& dllPath, DWORD timeoutMs,
                                   std::string* error) {
    DWORD pid = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &pid);
    if (thread == 0)
        return ConnectionFailed(error, Format("window %p is gone", static_cast<void*>(window)));
    HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (process == nullptr)
        return ConnectionFailed(error,
                                Format("cannot open process %lu, error %lu", pid, GetLastError()));
    std::unique_ptr<Probe> probe(new Probe(process, pid));
    // The constructor made its own duplicate, so this handle is no longer needed, whatever happens
    // next.
    CloseHandle(process);
    // Loaded here only to be named to the hook; it never runs here.
    const HMODULE module = LoadLibraryA(dllPath.c_str());
    // The cast goes through void* because a direct cast between unrelated function pointer types
    // draws a compiler warning.
    const auto hookProc = module ? reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(
                                       GetProcAddress(module, kHookProcName)))
                                 : nullptr;
    if (hookProc == nullptr)
        return ConnectionFailed(error, Format("%s or its %s cannot be loaded here, error %lu",
                                              dllPath.c_str(), kHookProcName, GetLastError()));
    // Naming the thread limits the hook to it, so no other thread of the desktop runs the hook
    // procedure on account of this call.
    probe->hook_ = SetWindowsHookExA(WH_GETMESSAGE, hookProc, module, thread);
    if (probe->hook_ == nullptr)
        return ConnectionFailed(error, Format("SetWindowsHookExA on thread %lu of process %lu "
                                              "failed, error %lu",
                                              thread, pid, GetLastError()));
    // Windows gives the same number to every process that registers the same string, so client and
    // probe agree on the message without passing its number across.
    probe->serveMessage_ = RegisterWindowMessageA(kServeMessage);

    // The thread loads the probe as it takes its next message, whichever it
    // is: one to wake it, which the probe then passes over.
    PostThreadMessageA(thread, probe->serveMessage_, 0, 0);
    // The process id in both names keeps the blocks of several hosts apart.
    const std::string blockName = kBlockPrefix + std::to_string(pid);
    const std::string answeredName = kAnsweredPrefix + std::to_string(pid);
    std::string ended;
    const bool ready = plovidar_test::WaitUntil(timeoutMs, [&] {
        if (HostEnded(probe->process_, pid, &ended)) return true;
        // The mapping does not exist until the probe runs in the host, so opening it fails at
        // first and is tried again on every poll. The null checks keep a step that has succeeded
        // from being repeated, which would leak a handle or a view.
        if (probe->mapping_ == nullptr)
            probe->mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, blockName.c_str());
        if (probe->mapping_ != nullptr && probe->block_ == nullptr)
            probe->block_ = static_cast<BYTE*>(
                MapViewOfFile(probe->mapping_, FILE_MAP_ALL_ACCESS, 0, 0, kBlockSize));
        // The block can be visible before the probe has finished setting it up, so only the ready
        // mark ends the wait. The volatile read makes each poll look at memory again.
        return probe->block_ != nullptr &&
               reinterpret_cast<volatile BlockHead*>(probe->block_)->ready == kBlockReady;
    });
    if (!ended.empty()) return ConnectionFailed(error, ended);
    if (!ready)
        return ConnectionFailed(error,
                                Format("no ready %s within %lu ms (does thread %lu take messages?)",
                                       blockName.c_str(), timeoutMs, thread));
    auto* head = reinterpret_cast<volatile BlockHead*>(probe->block_);
    probe->answered_ = OpenEventA(SYNCHRONIZE, FALSE, answeredName.c_str());
    if (probe->answered_ == nullptr || probe->serveMessage_ == 0)
        return ConnectionFailed(error, Format("%s is there, %s not (error %lu)", blockName.c_str(),
                                              answeredName.c_str(), GetLastError()));
    // The block belongs to the process, not to one thread, so a probe already there may serve
    // another thread than the one just hooked. Exchange posts to head->thread, which must be the
    // thread this hook covers.
    if (head->thread != thread)
        return ConnectionFailed(error, Format("the probe serves thread %lu, not %lu",
                                              static_cast<unsigned long>(head->thread), thread));
    // Numbering goes on from the last request in the block, because the probe and its block can
    // outlive an earlier client. If that client stopped at 7, the first request here is 8, and an
    // old answer to 7 cannot pass for it.
    probe->requests_ = head->requested;
    probe->answerMs_ = timeoutMs;
    return probe;
}

void Probe::SetAnswerTime(DWORD ms) { answerMs_ = ms; }

std::string Probe::DllNextToExe() {
    char path[MAX_PATH];
    // The call returns the full buffer size when the path was cut and 0 when it failed. Both give
    // an empty string here, and with it the relative path ".\plovidar_probe.dll". Normally
    // C:\t\run.exe gives C:\t\plovidar_probe.dll.
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, length < sizeof path ? length : 0);
    std::size_t slash = dir.find_last_of("\\/");
    dir = slash == std::string::npos ? std::string(".") : dir.substr(0, slash);
    return dir + "\\plovidar_probe.dll";
}

// Takes a duplicate and leaves the caller its own handle to close. If duplication fails process_
// stays null, and Exchange then waits on the event alone.
Probe::Probe(HANDLE process, DWORD pid) : process_(nullptr), pid_(pid) {
    DuplicateHandle(GetCurrentProcess(), process, GetCurrentProcess(), &process_, SYNCHRONIZE,
                    FALSE, 0);
}

// Also runs on a Probe that Load gave up on halfway, so each member may still be null. The hook
// goes first, before the channel it serves is taken down on this side.
Probe::~Probe() {
    if (hook_) UnhookWindowsHookEx(hook_);
    if (block_) UnmapViewOfFile(block_);
    if (mapping_) CloseHandle(mapping_);
    if (answered_) CloseHandle(answered_);
    if (process_) CloseHandle(process_);
}

// Always returns false, so that a method can report and leave in one statement. Success does not
// clear error_: its text means something only after a call that returned false.
bool Probe::Fail(const std::string& message) {
    error_ = message;
    return false;
}

// Writes the request into the block, posts its number to the serving
// thread and waits for that number to be answered. An answer to an earlier
// request, given up on, may still set the event: it is waited past.
bool Probe::Exchange(Op op, const void* request, DWORD requestSize, std::vector<char>* reply) {
    // Checked before anything is written, so a request that is too large leaves the block and the
    // numbering as they were.
    if (requestSize > kMaxRequestPayload)
        return Fail(Format("%s: request of %lu bytes, at most %u", OpName(op), requestSize,
                           kMaxRequestPayload));
    auto* head = reinterpret_cast<volatile BlockHead*>(block_);
    // A number is used up even when the request then fails or times out, so a late answer to it
    // never matches a later request.
    const std::uint32_t number = ++requests_;
    const RequestHeader header = {kRequestMagic, op, requestSize};
    std::memcpy(block_ + kBlockRequestOffset, &header, sizeof header);
    if (requestSize)
        std::memcpy(block_ + kBlockRequestOffset + sizeof header, request, requestSize);
    // Publishes the number after header and payload are in place. The interlocked write is a full
    // memory barrier, so the probe cannot see the new number together with old request bytes.
    InterlockedExchange(reinterpret_cast<volatile LONG*>(&head->requested),
                        static_cast<LONG>(number));
    if (!PostThreadMessageA(head->thread, serveMessage_, number, 0))
        return Fail(Format("%s: cannot post to thread %lu of process %lu, error %lu", OpName(op),
                           static_cast<unsigned long>(head->thread), pid_, GetLastError()));
    bool ended = false;
    DWORD failed = 0;
    const bool answered = plovidar_test::WaitUntil(
        answerMs_,
        [&] {
            // Looked at before waiting, since the answer may already be there. The number decides,
            // not the event, which a late answer to an earlier request can also set.
            if (head->answered == number) return true;
            const HANDLE waits[] = {answered_, process_};
            // The 20 ms limit hands control back to WaitUntil regularly, so that answerMs_ is kept
            // to even when neither handle is signalled.
            const DWORD waited = WaitForMultipleObjects(process_ ? 2 : 1, waits, FALSE, 20);
            // The probe may have answered just before the process ended. The number is therefore
            // read once more, and such an answer still counts: the view held here keeps the block
            // alive after the host is gone.
            if (waited == WAIT_OBJECT_0 + 1) ended = head->answered != number;
            if (waited == WAIT_FAILED) failed = GetLastError();
            return head->answered == number || ended || failed != 0;
        },
        0);
    if (ended)
        return Fail(Format("%s: process %lu ended before the probe answered", OpName(op), pid_));
    if (failed != 0) return Fail(Format("%s: wait failed, error %lu", OpName(op), failed));
    if (!answered)
        return Fail(
            Format("%s: probe in process %lu did not answer within %lu ms "
                   "(its thread busy or gone?)",
                   OpName(op), pid_, answerMs_));
    ResponseHeader answer;
    // The header is copied out first, so that the checks below and the later use of payloadSize
    // work on the same values.
    std::memcpy(&answer, block_ + kBlockAnswerOffset, sizeof answer);
    // The size limit must hold before the payload is copied, because payloadSize decides how far
    // past the header the copy reads.
    if (answer.magic != kResponseMagic || answer.op != op || answer.payloadSize > kMaxPayload)
        return Fail(Format("%s: malformed answer (magic %#x, op %u, %u bytes)", OpName(op),
                           answer.magic, answer.op, answer.payloadSize));
    if (answer.status != 0) {
        // Puts an end to the text in case the probe filled the whole array, since it is then read
        // as a C string.
        answer.error[sizeof answer.error - 1] = '\0';
        return Fail(std::string(OpName(op)) + ": " + answer.error);
    }
    const BYTE* payload = block_ + kBlockAnswerOffset + sizeof answer;
    reply->assign(payload, payload + answer.payloadSize);
    return true;
}

// For answers of one fixed struct. The size must match exactly, so a client and a DLL built with
// different struct layouts fail with a message and do not yield shifted fields. T is filled by
// memcpy and has to be trivially copyable.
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
    // The array may come back full, so it gets a terminator before it is turned into a string.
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
    // The request starts out zeroed and the name must be shorter than the array, so at least one
    // zero byte always ends it. The longest name accepted has kModuleNameSize - 1 characters.
    if (name.size() >= sizeof request.name)
        return Fail(Format("ModuleLoaded: name longer than %u", kModuleNameSize - 1));
    std::memcpy(request.name, name.c_str(), name.size());
    ModuleReply reply;
    if (!ExchangeFixed(kOpModuleLoaded, &request, sizeof request, &reply)) return false;
    *loaded = reply.handle != 0;
    return true;
}

namespace {

// Each field of a layout beside its wire form, listed once for both
// directions: copy(a, b) is called with the two for every field.
template <typename L, typename W, typename Copy>
void LayoutFields(L& layout, W& wire, Copy copy) {
    // A field added to Layout but not listed here is lost in both directions without any error.
    // The display count and the displays are not plain fields, so Simulate and ReadLayout handle
    // them themselves.
    copy(layout.cursor.x, wire.cursorX);
    copy(layout.cursor.y, wire.cursorY);
    copy(layout.cursorFails, wire.cursorFails);
    copy(layout.changeExResult, wire.changeExResult);
    copy(layout.applyResult, wire.applyResult);
    copy(layout.systemDpi, wire.systemDpi);
    copy(layout.dpiFunctions, wire.dpiFunctions);
}

template <typename D, typename W, typename Copy>
void DisplayFields(D& display, W& wire, Copy copy) {
    // The name is missing on purpose: it is a string on one side and a character array on the
    // other, and the callers copy it with their own length checks.
    copy(display.readable, wire.readable);
    copy(display.attached, wire.attached);
    copy(display.mirroring, wire.mirroring);
    copy(display.dpi, wire.dpi);
    copy(display.position.x, wire.x);
    copy(display.position.y, wire.y);
    copy(display.width, wire.width);
    copy(display.height, wire.height);
    copy(display.orientation, wire.orientation);
    copy(display.bitsPerPel, wire.bitsPerPel);
    copy(display.frequency, wire.frequency);
}

// Casts to the type of the destination, so a bool becomes 0 or 1 on the wire. Both lambdas take
// the layout field first and the wire field second, and differ only in which of the two they
// write.
const auto kToWire = [](const auto& from, auto& to) {
    to = static_cast<std::remove_reference_t<decltype(to)>>(from);
};
const auto kFromWire = [](auto& to, const auto& from) {
    to = static_cast<std::remove_reference_t<decltype(to)>>(from);
};

}  // namespace

bool Probe::Simulate(const Layout& layout, Hooks* hooks) {
    LayoutWire wire = {};
    if (layout.displays.size() > kMaxDisplays)
        return Fail(Format("Simulate: %u displays, at most %u",
                           static_cast<unsigned>(layout.displays.size()), kMaxDisplays));
    LayoutFields(layout, wire, kToWire);
    wire.displayCount = static_cast<std::uint32_t>(layout.displays.size());
    for (std::size_t i = 0; i < layout.displays.size(); ++i) {
        const Display& from = layout.displays[i];
        // A name as long as the array would leave no room for the terminator. The wire struct was
        // zeroed, so any shorter name ends in a zero byte.
        if (from.name.size() >= kDeviceNameSize)
            return Fail("Simulate: display name too long: " + from.name);
        DisplayFields(from, wire.displays[i], kToWire);
        std::memcpy(wire.displays[i].name, from.name.c_str(), from.name.size());
    }
    HookReply reply;
    if (!ExchangeFixed(kOpSimulate, &wire, sizeof wire, &reply)) return false;
    // Stored before the check, so that the caller also sees the mask when some imports were not
    // redirected. If the exchange itself fails, *hooks is left untouched.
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
    // Uses Exchange directly because only success matters here; whatever payload comes back is
    // dropped.
    return Exchange(kOpSetCursor, &request, sizeof request, &reply);
}

bool Probe::ReadLayout(Layout* layout) {
    LayoutWire wire;
    if (!ExchangeFixed(kOpReadLayout, nullptr, 0, &wire)) return false;
    // The count bounds the loop over the fixed array below, so it is checked first. Up to this
    // point *layout is unchanged; afterwards its former content is replaced, not added to.
    if (wire.displayCount > kMaxDisplays)
        return Fail(Format("ReadLayout: %u displays", wire.displayCount));
    *layout = Layout();
    LayoutFields(*layout, wire, kFromWire);
    for (std::uint32_t i = 0; i < wire.displayCount; ++i) {
        const DisplayWire& from = wire.displays[i];
        Display to;
        DisplayFields(to, from, kFromWire);
        // strnlen stops at the end of the array, so a name that fills it without a terminator is
        // still read correctly.
        to.name.assign(from.name, strnlen(from.name, sizeof from.name));
        layout->displays.push_back(to);
    }
    return true;
}

bool Probe::Take(std::vector<Call>* calls, bool* overflowed, DWORD* pending) {
    std::vector<char> bytes;
    if (!Exchange(kOpTakeCalls, nullptr, 0, &bytes)) return false;
    CallsReplyHead head;
    if (bytes.size() < sizeof head) return Fail("TakeCalls: short answer");
    std::memcpy(&head, bytes.data(), sizeof head);
    // The count is limited first, which also keeps the product small. The answer must then be
    // exactly the head plus that many records: a count of 3 with bytes for only 2 is refused
    // before any record is read.
    if (head.count > kMaxCalls || bytes.size() != sizeof head + head.count * sizeof(CallWire))
        return Fail(Format("TakeCalls: %u calls in %u bytes", head.count,
                           static_cast<unsigned>(bytes.size())));
    *overflowed = head.overflowed != 0;
    if (pending != nullptr) *pending = head.pending;
    for (std::uint32_t i = 0; i < head.count; ++i) {
        CallWire wire;
        // Copied out and not accessed in place, because a record inside a char vector need not be
        // aligned for CallWire.
        std::memcpy(&wire, bytes.data() + sizeof head + i * sizeof wire, sizeof wire);
        // Fn is used as a table index elsewhere, so an unknown number is refused here. Records
        // converted before it have already been appended to *calls.
        if (wire.function >= kFunctionCount)
            return Fail(
                Format("TakeCalls: call %u is of an unknown function %u", i, wire.function));
        Call call;
        call.fn = static_cast<Fn>(wire.function);
        // wire.flags holds the probe's own marks for arguments that were NULL, while wire.dwFlags
        // is the flags argument of the recorded call.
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

// CountOf runs over the whole list, so calls of fn that the caller already had in it count too.
// With a count of 0 it still takes once and goes on until the thread is idle.
bool Probe::TakeUntil(Fn fn, std::size_t count, std::vector<Call>* calls) {
    bool failed = false;
    DWORD pending = 0;
    // Between two takes the thread gets a moment with nothing posted to it:
    // only then does it make a paint or a timer's message.
    const bool enough = plovidar_test::WaitUntil(
        answerMs_,
        [&] {
            bool overflowed = false;
            // Fail stores the message and returns false, so its negation makes an overflow count
            // as a failure within the same expression.
            failed = !Take(calls, &overflowed, &pending) ||
                     (overflowed && !Fail("TakeCalls: the probe's log was full and lost calls"));
            // Both conditions must hold in the same take. Waiting for 2 calls, a take that brings
            // the second one with pending at 0x10 does not end the wait; a later one with pending
            // 0 does.
            return failed || (CountOf(*calls, fn) >= count && pending == 0);
        },
        5);
    // The wait also ends as satisfied on a failure, so this comes before the timeout check and
    // keeps the message that Take or the overflow left in error_.
    if (failed) return false;
    // The inner Format result is a temporary that lives until the whole expression ends, so its
    // c_str() is still valid while the outer Format reads it.
    if (!enough)
        return Fail(Format("%u of %u %s calls came within %lu ms%s",
                           static_cast<unsigned>(CountOf(*calls, fn)), static_cast<unsigned>(count),
                           FnName(fn), answerMs_,
                           pending == 0 ? ""
                                        : Format(", and the thread still had work pending "
                                                 "(queue status 0x%lX; QS_TIMER 0x10 also "
                                                 "while a timer the program set is alive)",
                                                 pending)
                                              .c_str()));
    return true;
}

// Makes no check for completeness, unlike Simulate and Observe: a true result means that the probe
// answered, and the caller compares the mask itself.
bool Probe::Restore(Hooks* restored) {
    HookReply reply;
    if (!ExchangeFixed(kOpRestore, nullptr, 0, &reply)) return false;
    restored->mask = reply.mask;
    return true;
}

}  // namespace probe
