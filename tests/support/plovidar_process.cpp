/*
 * Starts copies of the program as child processes and watches them from outside, through process
 * handles, window titles, the mutex and trial registrations of the hot keys. Both ways to start go
 * through StartCommandLine, whose object owns the process and thread handles until its destructor.
 * Windows are matched to a copy by process id, since several copies may show the same title. The
 * waits poll these outside signs, because a copy cannot report to the tests by itself.
 * DescribeCopies is registered while the program's statics are set up, and gathers the same signs
 * into one text.
 */
#include "plovidar_process.h"

#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "step.h"
#include "wait_until.h"

namespace plovidar_test {

namespace {

// An id of our own for the probing registration; any value 0..0xBFFF works.
const int kProbeHotKeyId = 0x7A11;

// Every program that starts copies says what became of them when its
// watchdog ends a run.
const bool kCopiesReported = (SetStateReport(&DescribeCopies), true);

}  // namespace

// StartProcessOnWine calls this between its two attempts. The record is optional: without the
// variable, or when the file cannot be opened, it returns early and the second attempt is made all
// the same.
void RecordStartAgain(const std::string& what) {
    Step("Wine ended the start of " + what + " before it ran; starting it once more");
    const char* record = std::getenv("PLOVIDAR_STARTS_AGAIN");
    if (record == nullptr || *record == '\0') return;
    // A path of the host's (the test command's), reached through drive Z:.
    const std::string path = (*record == '/' ? "Z:" : "") + std::string(record);
    // Opened for appending alone, each write lands at the end of the file, and the sharing flags
    // let several test programs have it open at once.
    HANDLE file = ::CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    SYSTEMTIME t;
    ::GetLocalTime(&t);
    // Zeroed and filled to one byte less than its size, so the path ends with a null even when it
    // is cut short.
    char self[MAX_PATH] = {};
    ::GetModuleFileNameA(nullptr, self, sizeof self - 1);
    const char* name = std::strrchr(self, '\\');
    char stamp[32];
    // The stamp takes 20 characters and a null, for example "2001-02-03 04:05:06 ", so 32 bytes
    // hold it.
    std::snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u ", t.wYear, t.wMonth, t.wDay,
                  t.wHour, t.wMinute, t.wSecond);
    // 1359 is ERROR_INTERNAL_ERROR, the one error for which StartProcessOnWine makes a second
    // start. The name found above points at the backslash, hence the + 1.
    const std::string line = stamp + std::string(name != nullptr ? name + 1 : self) +
                             ": CreateProcess failed with error 1359 for " + what +
                             "; starting it once more\n";
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string PlovidarExePath() {
    const char* path = std::getenv("PLOVIDAR_EXE");
    return path != nullptr ? path : "PLOVIDAR.exe";
}

std::unique_ptr<PlovidarProcess> PlovidarProcess::Start(const std::string& args,
                                                        std::string* error) {
    // CreateProcess gets no separate program name and takes it from the start of the command line,
    // so the quotes keep a path with spaces in one piece.
    std::string cmd = "\"" + PlovidarExePath() + "\"";
    if (!args.empty()) cmd += " " + args;
    return StartCommandLine(cmd, error);
}

std::unique_ptr<PlovidarProcess> PlovidarProcess::StartCommandLine(const std::string& cmd,
                                                                   std::string* error,
                                                                   bool suspended) {
    // CreateProcessA takes a writable, null-terminated buffer, which a const string does not
    // offer.
    std::vector<char> buffer(cmd.begin(), cmd.end());
    buffer.push_back('\0');

    std::unique_ptr<PlovidarProcess> p(new PlovidarProcess);
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    Step("starting " + cmd + (suspended ? ", suspended" : ""));
    // The lambda may run twice, so all it uses must outlive the first attempt.
    if (!StartProcessOnWine(cmd, [&] {
            return ::CreateProcessA(nullptr, buffer.data(), nullptr, nullptr, FALSE,
                                    suspended ? CREATE_SUSPENDED : 0, nullptr, nullptr, &si,
                                    &p->m_pi);
        })) {
        // Read before Step or any other call can overwrite it. After a second attempt this is the
        // error of that one.
        const DWORD failure = ::GetLastError();
        Step("CreateProcess failed with error " + std::to_string(failure));
        if (error != nullptr) {
            *error = "CreateProcess(" + cmd + ") failed with error " + std::to_string(failure);
        }
        return nullptr;
    }
    Step("started: process " + std::to_string(p->pid()));
    return p;
}

PlovidarProcess::~PlovidarProcess() {
    // Terminating only begins the end of a process, so the wait gives it time to be gone before
    // the handles close. On a null handle IsRunning answers false, and nothing is terminated.
    if (IsRunning()) {
        ::TerminateProcess(m_pi.hProcess, 1);
        ::WaitForSingleObject(m_pi.hProcess, kExitTimeoutMs);
    }
    ::CloseHandle(m_pi.hThread);
    ::CloseHandle(m_pi.hProcess);
}

HWND PlovidarProcess::WaitForFrame(DWORD timeoutMs, std::string* why) const {
    std::string ignored;
    if (why == nullptr) why = &ignored;
    Step("waiting for the frame of process " + std::to_string(pid()));
    // One deadline covers both waits: with 20000 ms, a frame found after 3000 ms leaves 17000 ms
    // for the answer to the message.
    const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
    HWND hWnd = nullptr;
    DWORD code = 0;
    bool ended = false;
    const bool found = WaitUntil(timeoutMs, [&] {
        hWnd = FindFrameOf(pid());
        // A process that ended will never show a frame, so the wait stops at once instead of using
        // up its time.
        ended = hWnd == nullptr && WaitForExit(0, &code);
        return hWnd != nullptr || ended;
    });
    // Asked before `found`, which is also true when the wait stopped because the process ended.
    if (ended) {
        *why = "the process ended with exit code " + std::to_string(code) +
               " before its frame appeared";
        return nullptr;
    }
    if (!found) {
        *why = "no frame appeared within " + std::to_string(timeoutMs) + " ms";
        return nullptr;
    }
    // The window exists from the start of its creation, before the hot keys
    // are registered. A sent message is only handled once the program waits
    // in its message loop, i.e. after start-up is complete.
    DWORD_PTR result = 0;
    const ULONGLONG now = ::GetTickCount64();
    // Past the deadline the unsigned difference would wrap to a huge wait, so 1 ms is used
    // instead.
    const UINT left = deadline > now ? static_cast<UINT>(deadline - now) : 1;
    if (!::SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, 0, left, &result)) {
        *why = "the frame exists but the program does not answer (error " +
               std::to_string(::GetLastError()) + ")";
        return nullptr;
    }
    return hWnd;
}

bool PlovidarProcess::WaitForExit(DWORD timeoutMs, DWORD* exitCode) const {
    // A look without waiting is no step: loops make it.
    if (timeoutMs > 0) Step("waiting for process " + std::to_string(pid()) + " to end");
    // A failed wait also answers false. *exitCode is written only when the process has ended, so
    // callers must not read it otherwise.
    if (::WaitForSingleObject(m_pi.hProcess, timeoutMs) != WAIT_OBJECT_0) return false;
    ::GetExitCodeProcess(m_pi.hProcess, exitCode);
    return true;
}

bool PlovidarProcess::IsRunning() const {
    return ::WaitForSingleObject(m_pi.hProcess, 0) == WAIT_TIMEOUT;
}

bool PlovidarProcess::Resume() const {
    // ResumeThread answers the previous suspend count, so 0, for a thread that was not suspended,
    // also counts as success.
    return ::ResumeThread(m_pi.hThread) != static_cast<DWORD>(-1);
}

std::vector<HWND> TopLevelWindowsOf(DWORD pid) {
    std::vector<HWND> found;
    // With no parent given, the search runs over the desktop's children, each call going on after
    // the window found last.
    for (HWND hWnd = ::FindWindowExA(nullptr, nullptr, nullptr, nullptr); hWnd != nullptr;
         hWnd = ::FindWindowExA(nullptr, hWnd, nullptr, nullptr)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hWnd, &owner);
        if (owner == pid) found.push_back(hWnd);
    }
    return found;
}

std::string TextOf(HWND hWnd) {
    char text[256] = {};
    ::GetWindowTextA(hWnd, text, sizeof text);
    return text;
}

std::vector<HWND> AboutBoxesOf(DWORD pid) {
    std::vector<HWND> boxes;
    for (HWND hWnd : TopLevelWindowsOf(pid)) {
        if (TextOf(hWnd) == kAboutTitle) boxes.push_back(hWnd);
    }
    return boxes;
}

HWND FindFrameOf(DWORD pid) { return FindWindowOf(pid, kFrameTitle); }

// FindWindowExA compares titles without regard to case, while AboutBoxesOf compares them exactly.
HWND FindWindowOf(DWORD pid, const char* title) {
    for (HWND hWnd = ::FindWindowExA(nullptr, nullptr, nullptr, title); hWnd != nullptr;
         hWnd = ::FindWindowExA(nullptr, hWnd, nullptr, title)) {
        DWORD owner = 0;
        ::GetWindowThreadProcessId(hWnd, &owner);
        if (owner == pid) return hWnd;
    }
    return nullptr;
}

HotKey HotKeyState(UINT vk, DWORD* error) {
    DWORD ignored = 0;
    if (error == nullptr) error = &ignored;
    *error = 0;
    // Without a window the registration belongs to the calling thread. A combination that the test
    // program itself holds is refused too, and so answers kHeld.
    if (!::RegisterHotKey(nullptr, kProbeHotKeyId, MOD_CONTROL | MOD_ALT, vk)) {
        *error = ::GetLastError();
        if (*error != ERROR_HOTKEY_ALREADY_REGISTERED) return HotKey::kUnknown;
        *error = 0;
        return HotKey::kHeld;
    }
    ::UnregisterHotKey(nullptr, kProbeHotKeyId);
    // A press that slipped in while we held it would linger in our queue.
    MSG msg;
    // This removes every WM_HOTKEY in the thread's queue, whatever its identifier, so a test
    // waiting for hot-key messages of its own on this thread would lose them here.
    while (::PeekMessageA(&msg, nullptr, WM_HOTKEY, WM_HOTKEY, PM_REMOVE)) {
    }
    return HotKey::kFree;
}

std::string HotKeyName(UINT vk) {
    switch (vk) {
        case VK_UP:
            return "Ctrl+Alt+Up";
        case VK_DOWN:
            return "Ctrl+Alt+Down";
        case VK_LEFT:
            return "Ctrl+Alt+Left";
        case VK_RIGHT:
            return "Ctrl+Alt+Right";
    }
    return "Ctrl+Alt+key " + std::to_string(vk);
}

std::string DescribeHotKey(UINT vk) {
    DWORD error = 0;
    switch (HotKeyState(vk, &error)) {
        case HotKey::kFree:
            return "free";
        case HotKey::kHeld:
            return "held";
        case HotKey::kUnknown:
            break;
    }
    return "not known: RegisterHotKey failed with error " + std::to_string(error);
}

// The array is filled from both ends, so keys are released in reverse order: Ctrl, Alt and vk go
// down at 0, 1 and 2, then vk, Alt and Ctrl come up at 3, 4 and 5.
bool PressCtrlAlt(WORD vk) {
    INPUT in[6] = {};
    const WORD keys[3] = {VK_CONTROL, VK_MENU, vk};
    for (int i = 0; i < 3; ++i) {
        in[i].type = INPUT_KEYBOARD;
        in[i].ki.wVk = keys[i];
        in[5 - i].type = INPUT_KEYBOARD;
        in[5 - i].ki.wVk = keys[i];
        in[5 - i].ki.dwFlags = KEYEVENTF_KEYUP;
    }
    // The arrow keys are extended keys on a real keyboard.
    in[2].ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    in[3].ki.dwFlags |= KEYEVENTF_EXTENDEDKEY;
    // True says that all six events entered the input queue, not that a program has handled the
    // hot key.
    return ::SendInput(6, in, sizeof(INPUT)) == 6;
}

bool MutexExists() {
    // The handle must be closed again: a mutex exists as long as any handle to it is open, so ours
    // would keep it alive.
    HANDLE h = ::OpenMutexA(SYNCHRONIZE, FALSE, kMutexName);
    if (h == nullptr) return false;
    ::CloseHandle(h);
    return true;
}

std::string DescribeCopies() {
    std::string text;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int copies = 0;
    for (BOOL more = snapshot != INVALID_HANDLE_VALUE && ::Process32First(snapshot, &entry); more;
         more = ::Process32Next(snapshot, &entry)) {
        if (_stricmp(entry.szExeFile, "PLOVIDAR.exe") != 0) continue;
        ++copies;
        text += "process " + std::to_string(entry.th32ProcessID) + ":";
        const std::vector<HWND> windows = TopLevelWindowsOf(entry.th32ProcessID);
        if (windows.empty()) text += " no window;";
        for (HWND hWnd : windows) {
            char name[64] = {};
            ::GetClassNameA(hWnd, name, sizeof name);
            DWORD_PTR result = 0;
            // The limit of one second holds for each window, so a hanging copy delays the report
            // but cannot stop it here.
            const bool answers =
                ::SendMessageTimeoutA(hWnd, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, 1000, &result) != 0;
            text += " window \"" + TextOf(hWnd) + "\" (class " + name + ", " +
                    (::IsWindowVisible(hWnd) ? "shown" : "hidden") + ", " +
                    (::IsWindowEnabled(hWnd) ? "enabled" : "disabled") + ", " +
                    (answers ? "answers" : "does not answer within 1 s") + ");";
        }
        text += " ";
    }
    if (snapshot != INVALID_HANDLE_VALUE) ::CloseHandle(snapshot);
    if (copies == 0) text += "no PLOVIDAR.exe runs; ";
    return text + DescribeKeysAndMutex();
}

std::string DescribeKeysAndMutex() {
    return std::string("mutex ") + (MutexExists() ? "exists" : "gone") + ", Ctrl+Alt+Up " +
           DescribeHotKey(VK_UP) + ", Ctrl+Alt+Down " + DescribeHotKey(VK_DOWN);
}

bool WaitUntilNoCopyIsLeft(DWORD timeoutMs) {
    Step("waiting until no copy is left");
    return WaitUntil(
        timeoutMs,
        [] {
            // The mutex is asked first: while it exists, no key is registered for a trial.
            return !MutexExists() && HotKeyState(VK_UP) == HotKey::kFree &&
                   HotKeyState(VK_DOWN) == HotKey::kFree;
        },
        20);
}

void KillStrayCopies() {
    // The ids are gathered before anything is killed, because the walk goes on from the last
    // window, which would vanish with its process.
    std::vector<DWORD> pids;
    for (HWND hWnd = ::FindWindowExA(nullptr, nullptr, nullptr, kFrameTitle); hWnd != nullptr;
         hWnd = ::FindWindowExA(nullptr, hWnd, nullptr, kFrameTitle)) {
        DWORD pid = 0;
        ::GetWindowThreadProcessId(hWnd, &pid);
        if (pid != ::GetCurrentProcessId()) pids.push_back(pid);  // not our own stand-ins
    }
    for (DWORD pid : pids) {
        Step("killing the copy left running, process " + std::to_string(pid));
        HANDLE h = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid);
        // A process that has already gone, or that may not be opened, is passed over.
        if (h == nullptr) continue;
        ::TerminateProcess(h, 1);
        ::WaitForSingleObject(h, kExitTimeoutMs);
        ::CloseHandle(h);
    }
}

void PumpMessagesFor(DWORD ms, std::vector<MSG>* threadMessages) {
    const ULONGLONG deadline = ::GetTickCount64() + ms;
    MSG msg;
    // The time is checked only between rounds that empty the queue. With ms at 0 no message is
    // taken.
    while (::GetTickCount64() < deadline) {
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr && threadMessages != nullptr) {
                threadMessages->push_back(msg);
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

SIZE_T PrivateBytesOf(HANDLE process) {
    SIZE_T total = 0;
    MEMORY_BASIC_INFORMATION mbi;
    // Each step goes to the end of the region just read: base 0x10000 with size 0x3000 leads to
    // 0x13000. The walk ends when a query fails, so a handle that cannot be queried gives 0.
    for (const char* p = nullptr; ::VirtualQueryEx(process, p, &mbi, sizeof mbi) == sizeof mbi;
         p = static_cast<const char*>(mbi.BaseAddress) + mbi.RegionSize) {
        if (mbi.State == MEM_COMMIT && mbi.Type == MEM_PRIVATE) total += mbi.RegionSize;
    }
    return total;
}

}  // namespace plovidar_test
