// The benchmark driver: measures PLOVIDAR.exe and the floor program side by
// side, in one run, and prints the figures as a Markdown table.
//
//   plovidar_bench.exe PLOVIDAR.exe floor.exe plovidar_probe.dll [presses] [idle-s] [starts]
//
// Paths are Windows paths. Under Wine every Windows process is a Linux
// process; what only Linux knows about it (resident and private memory, CPU
// time, context switches) is read from /proc, which Wine shows as Z:\proc.
// The two programs hold the same hot keys, so they never run at the same
// time: each measurement takes them in turn.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plovidar_process.h"
#include "probe_client.h"
#include "wait_until.h"

namespace {

using plovidar_test::FindWindowOf;
using plovidar_test::PlovidarProcess;

const DWORD kWaitMs = 20000;
const int kWarmUpPresses = 10;
// The press is surely through by then; polling the probe earlier would load
// the wineserver while it delivers the very press being timed.
const DWORD kFirstLookMs = 20;

[[noreturn]] void Fail(const std::string& why) {
    std::fflush(stdout);
    std::fprintf(stderr, "bench: %s\n", why.c_str());
    std::exit(1);
}

LONGLONG Ticks() {
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    return now.QuadPart;
}

double TicksToMs(LONGLONG ticks) {
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(ticks) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Nearest rank: the smallest value with at least q of all values at or below it.
double Quantile(std::vector<double> values, double q) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    size_t rank = static_cast<size_t>(q * static_cast<double>(values.size()) + 0.999999);
    rank = std::max<size_t>(rank, 1);
    return values[std::min(rank, values.size()) - 1];
}

// ---------------------------------------------------------------------------
// /proc

std::string ReadFileText(const std::string& path) {
    HANDLE h = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (::ReadFile(h, buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    ::CloseHandle(h);
    return text;
}

std::string ProcPath(const std::string& relative) {
    std::string path = "Z:\\proc\\" + relative;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

bool AllDigits(const char* s) {
    if (*s == '\0') return false;
    for (; *s != '\0'; ++s) {
        if (*s < '0' || *s > '9') return false;
    }
    return true;
}

// Numeric entries of a /proc directory: processes, or a process's threads.
std::vector<std::string> NumericEntries(const std::string& relative) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE h = ::FindFirstFileA((ProcPath(relative) + "\\*").c_str(), &found);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (AllDigits(found.cFileName)) names.push_back(found.cFileName);
    } while (::FindNextFileA(h, &found));
    ::FindClose(h);
    return names;
}

// The number after "key" in a "key: value" text such as /proc/<pid>/status.
unsigned long long Field(const std::string& text, const char* key) {
    const std::string wanted = std::string("\n") + key;
    size_t at = ("\n" + text).find(wanted);
    if (at == std::string::npos) Fail(std::string("no ") + key + " in /proc");
    return std::strtoull(text.c_str() + at + std::strlen(key), nullptr, 10);
}

// The Linux process that runs a Windows program: Wine makes the Windows
// command line its argv, so argv[0] is the program's path as started.
std::string LinuxPidOf(const std::string& exe) {
    std::vector<std::string> matches;
    for (const std::string& pid : NumericEntries("")) {
        const std::string cmdline = ReadFileText(ProcPath(pid + "/cmdline"));
        if (lstrcmpiA(cmdline.c_str(), exe.c_str()) == 0) matches.push_back(pid);
    }
    if (matches.size() != 1) {
        Fail(std::to_string(matches.size()) + " Linux processes run " + exe +
             ", expected exactly one");
    }
    return matches[0];
}

struct Memory {
    double rssKb = 0;        // VmRSS
    double privateKb = 0;    // smaps_rollup: Private_Clean + Private_Dirty
    double committedKb = 0;  // committed MEM_PRIVATE regions, as Windows counts private bytes
};

Memory MemoryOf(const std::string& linuxPid, HANDLE process) {
    Memory m;
    m.rssKb = static_cast<double>(Field(ReadFileText(ProcPath(linuxPid + "/status")), "VmRSS:"));
    const std::string rollup = ReadFileText(ProcPath(linuxPid + "/smaps_rollup"));
    m.privateKb =
        static_cast<double>(Field(rollup, "Private_Clean:") + Field(rollup, "Private_Dirty:"));
    // GetProcessMemoryInfo's PrivateUsage reads 0 under Wine.
    m.committedKb = static_cast<double>(plovidar_test::PrivateBytesOf(process)) / 1024.0;
    return m;
}

// CPU time and context switches of all the process's threads so far.
struct Activity {
    double cpuMs = 0;
    unsigned long long switches = 0;
    int threads = 0;
};

Activity ActivityOf(const std::string& linuxPid) {
    Activity a;
    const std::string tasks = linuxPid + "/task/";
    for (const std::string& tid : NumericEntries(tasks)) {
        // schedstat: nanoseconds on a CPU, nanoseconds waiting, time slices.
        const std::string sched = ReadFileText(ProcPath(tasks + tid + "/schedstat"));
        const std::string status = ReadFileText(ProcPath(tasks + tid + "/status"));
        if (sched.empty() || status.empty()) continue;  // the thread has just ended
        a.cpuMs += static_cast<double>(std::strtoull(sched.c_str(), nullptr, 10)) / 1e6;
        a.switches += Field(status, "voluntary_ctxt_switches:") +
                      Field(status, "nonvoluntary_ctxt_switches:");
        ++a.threads;
    }
    return a;
}

// ---------------------------------------------------------------------------
// Executable sizes, from the section table of the PE file.

struct ImageSizes {
    double file = 0;
    double code = 0;              // sections holding code
    double resources = 0;         // .rsrc
    double data = 0;              // every other section that is loaded
    double debug = 0;             // .debug*: mapped with the image, never used
    double withoutResources = 0;  // what every section but .rsrc takes in memory
};

ImageSizes ImageSizesOf(const std::string& exe) {
    const std::string bytes = ReadFileText(exe);
    auto at = [&bytes](size_t offset, size_t size) {
        if (offset + size > bytes.size()) Fail("truncated PE file");
        return bytes.data() + offset;
    };
    IMAGE_DOS_HEADER dos;
    std::memcpy(&dos, at(0, sizeof dos), sizeof dos);
    const size_t nt = static_cast<size_t>(dos.e_lfanew);
    IMAGE_FILE_HEADER head;
    std::memcpy(&head, at(nt + 4, sizeof head), sizeof head);
    // Long section names are "/offset" into the string table after the symbols.
    const size_t strings = head.PointerToSymbolTable + head.NumberOfSymbols * 18;
    const size_t sections = nt + 4 + sizeof head + head.SizeOfOptionalHeader;

    ImageSizes sizes;
    sizes.file = static_cast<double>(bytes.size());
    for (WORD i = 0; i < head.NumberOfSections; ++i) {
        IMAGE_SECTION_HEADER s;
        std::memcpy(&s, at(sections + i * sizeof s, sizeof s), sizeof s);
        std::string name(reinterpret_cast<const char*>(s.Name),
                         strnlen(reinterpret_cast<const char*>(s.Name), sizeof s.Name));
        if (name.size() > 1 && name[0] == '/' && head.PointerToSymbolTable != 0) {
            name = at(strings + std::strtoul(name.c_str() + 1, nullptr, 10), 1);
        }
        const double raw = s.SizeOfRawData;
        if (name != ".rsrc") sizes.withoutResources += s.Misc.VirtualSize;
        if (s.Characteristics & IMAGE_SCN_CNT_CODE) {
            sizes.code += raw;
        } else if (name == ".rsrc") {
            sizes.resources += raw;
        } else if (name.compare(0, 6, ".debug") == 0) {
            sizes.debug += raw;
        } else {
            sizes.data += raw;
        }
    }
    return sizes;
}

// ---------------------------------------------------------------------------
// Running the two programs

struct Subject {
    const char* name;
    std::string exe;
    const char* title;  // of its hidden window
};

struct Running {
    std::unique_ptr<PlovidarProcess> process;
    HWND hWnd = nullptr;
    double startupMs = 0;
};

// Start-up is timed from just before the process is created until its
// window can be found and answers a sent message: a sent message is only
// handled from the message loop, so by then the hot keys are registered.
Running Start(const Subject& s) {
    Running r;
    std::string error;
    const LONGLONG started = Ticks();
    r.process = PlovidarProcess::StartCommandLine("\"" + s.exe + "\"", &error);
    if (r.process == nullptr) Fail(error);
    const bool shown = plovidar_test::WaitUntil(
        kWaitMs,
        [&] {
            r.hWnd = FindWindowOf(r.process->pid(), s.title);
            return r.hWnd != nullptr || !r.process->IsRunning();
        },
        1);
    if (r.hWnd == nullptr && !r.process->IsRunning())
        Fail(std::string(s.name) + " ended during start-up");
    if (!shown) Fail(std::string(s.name) + " showed no window");
    DWORD_PTR result = 0;
    if (!::SendMessageTimeoutA(r.hWnd, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result)) {
        Fail(std::string(s.name) + " does not answer");
    }
    r.startupMs = TicksToMs(Ticks() - started);
    if (plovidar_test::HotKeyState(VK_UP) != plovidar_test::HotKey::kHeld ||
        plovidar_test::HotKeyState(VK_DOWN) != plovidar_test::HotKey::kHeld) {
        Fail(std::string(s.name) + " does not hold both hot keys: Ctrl+Alt+Up " +
             plovidar_test::DescribeHotKey(VK_UP) + ", Ctrl+Alt+Down " +
             plovidar_test::DescribeHotKey(VK_DOWN));
    }
    return r;
}

void Stop(const Subject& s, Running* r) {
    ::PostMessageA(r->hWnd, WM_CLOSE, 0, 0);
    DWORD code = 0;
    if (!r->process->WaitForExit(kWaitMs, &code)) Fail(std::string(s.name) + " did not close");
    if (!plovidar_test::WaitUntilNoCopyIsLeft()) {
        Fail(std::string(s.name) + " left its hot keys held");
    }
    r->process.reset();
}

// Microseconds from just before each injected press to the program's
// display request, as the probe inside the program timed it. Both times
// come from QueryPerformanceCounter, one clock for every process.
void PressLatencies(const Subject& s, const std::string& probeDll, int presses,
                    std::vector<double>* latencies, std::string* calls) {
    Running r = Start(s);
    std::string error;
    auto probe = probe::Probe::Load(r.hWnd, probeDll, kWaitMs, &error);
    if (probe == nullptr) Fail(error);
    probe::Layout layout;
    layout.cursor = {100, 100};
    layout.displays = {probe::MakeDisplay(1, 0, 0, 1920, 1080),
                       probe::MakeDisplay(2, 1920, 0, 1920, 1080)};
    // The floor imports only the one function it calls; that one must be
    // redirected.
    probe::Hooks hooks;
    if (!probe->Simulate(layout, &hooks) && !hooks.has(probe::Fn::ChangeDisplaySettingsExA)) {
        Fail(std::string(s.name) + ": " + probe->error());
    }

    for (int i = 0; i < kWarmUpPresses + presses; ++i) {
        const bool down = i % 2 == 0;
        const LONGLONG pressed = Ticks();
        if (!plovidar_test::PressCtrlAlt(down ? VK_DOWN : VK_UP)) Fail("SendInput failed");
        ::Sleep(kFirstLookMs);
        std::vector<probe::Call> press;
        if (!probe->TakeUntil(probe::Fn::ChangeDisplaySettingsExA, 1, &press)) {
            Fail(std::string(s.name) + " made no display request for a press: " + probe->error());
        }
        // The press is handled to its end before the next one.
        DWORD_PTR result = 0;
        ::SendMessageTimeoutA(r.hWnd, WM_NULL, 0, 0, SMTO_NORMAL, kWaitMs, &result);
        if (!probe->TakeUntil(probe::Fn::ChangeDisplaySettingsExA, 1, &press)) {
            Fail(probe->error());
        }
        LONGLONG requested = 0;
        for (const probe::Call& c : press) {
            if (c.fn != probe::Fn::ChangeDisplaySettingsExA) continue;
            if (c.devMode.dmDisplayOrientation != (down ? DMDO_180 : DMDO_DEFAULT)) {
                Fail(std::string(s.name) + " asked for the wrong orientation");
            }
            if (requested == 0) requested = c.time;
        }
        if (requested < pressed) Fail("a display request before its press: clocks disagree");
        if (i >= kWarmUpPresses) latencies->push_back(TicksToMs(requested - pressed) * 1000.0);
        if (i == 0) *calls = std::to_string(press.size());
    }
    probe.reset();
    Stop(s, &r);
}

// ---------------------------------------------------------------------------
// The table

struct Row {
    std::string figure;
    double plovidar;
    double floor;
    const char* format;  // for both values
    double goal;         // highest ratio that meets it; 0: no goal
};

std::string Format(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

void PrintRow(const Row& row) {
    std::string ratio = "—", verdict = "—";
    if (row.floor > 0) ratio = Format("%.2f", row.plovidar / row.floor);
    if (row.goal > 0) {
        const bool met =
            row.floor > 0 ? row.plovidar / row.floor <= row.goal : row.plovidar <= row.floor;
        const std::string target =
            row.goal == 1 ? "equal to the floor" : "≤ " + Format("%.2f", row.goal) + " ×";
        verdict = target + (met ? ": met" : ": **missed**");
    }
    std::printf("| %s | %s | %s | %s | %s |\n", row.figure.c_str(),
                Format(row.format, row.plovidar).c_str(), Format(row.format, row.floor).c_str(),
                ratio.c_str(), verdict.c_str());
}

int Arg(int argc, char** argv, int i, int fallback) {
    return argc > i ? std::atoi(argv[i]) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: %s PLOVIDAR.exe floor.exe plovidar_probe.dll PLOVIDAR-32.exe "
                     "floor-32.exe [presses] [idle-s] [starts]\n",
                     argv[0]);
        return 2;
    }
    const Subject subjects[2] = {{"PLOVIDAR", argv[1], "PLOVIDAR"},
                                 {"floor", argv[2], "PLOVIDAR floor"}};
    const std::string probeDll = argv[3];
    // The shipped 32-bit program and the floor built alike: only read.
    const ImageSizes image32[2] = {ImageSizesOf(argv[4]), ImageSizesOf(argv[5])};
    const int presses = Arg(argc, argv, 6, 400);
    const int idleSeconds = Arg(argc, argv, 7, 10);
    const int starts = Arg(argc, argv, 8, 20);

    if (!plovidar_test::WaitUntilNoCopyIsLeft(1000)) Fail("the hot keys are held already");

    // Start-up and memory, over many starts taken in turn; the first start
    // of each warms the prefix and is not counted.
    std::vector<double> startup[2], rss[2], priv[2], committed[2];
    for (int round = 0; round <= starts; ++round) {
        for (int k = 0; k < 2; ++k) {
            Running r = Start(subjects[k]);
            ::Sleep(200);
            const Memory m = MemoryOf(LinuxPidOf(subjects[k].exe), r.process->handle());
            Stop(subjects[k], &r);
            if (round == 0) continue;
            startup[k].push_back(r.startupMs);
            rss[k].push_back(m.rssKb);
            priv[k].push_back(m.privateKb);
            committed[k].push_back(m.committedKb);
        }
        std::fprintf(stderr, "\rstart-up: %d of %d", round, starts);
    }
    std::fprintf(stderr, "\n");

    // Idling: one copy of each, left alone; this process sleeps meanwhile.
    Activity idle[2];
    int threads[2] = {};
    for (int k = 0; k < 2; ++k) {
        std::fprintf(stderr, "idling: %s, %d s\n", subjects[k].name, idleSeconds);
        Running r = Start(subjects[k]);
        const std::string linuxPid = LinuxPidOf(subjects[k].exe);
        ::Sleep(1000);
        const Activity before = ActivityOf(linuxPid);
        ::Sleep(static_cast<DWORD>(idleSeconds) * 1000);
        const Activity after = ActivityOf(linuxPid);
        idle[k].cpuMs = after.cpuMs - before.cpuMs;
        idle[k].switches = after.switches - before.switches;
        threads[k] = after.threads;
        Stop(subjects[k], &r);
    }

    // Presses in blocks taken in turn, so that a change in the machine's
    // load falls on both alike.
    const int kBlocks = 4;
    std::vector<double> latency[2];
    std::string callsPerPress[2];
    for (int block = 0; block < kBlocks; ++block) {
        for (int k = 0; k < 2; ++k) {
            std::fprintf(stderr, "pressing: %s, block %d of %d\n", subjects[k].name, block + 1,
                         kBlocks);
            PressLatencies(subjects[k], probeDll, presses / kBlocks, &latency[k],
                           &callsPerPress[k]);
        }
    }

    const ImageSizes image[2] = {ImageSizesOf(subjects[0].exe), ImageSizesOf(subjects[1].exe)};

    std::printf("| Figure | PLOVIDAR | floor | PLOVIDAR / floor | Goal |\n");
    std::printf("|---|---:|---:|---:|---|\n");
    const std::string n = std::to_string(starts);
    const std::string p = std::to_string(latency[0].size());
    const std::string s = std::to_string(idleSeconds);
    const Row rows[] = {
        {"Start-up, median of " + n + " (ms)", Quantile(startup[0], 0.5), Quantile(startup[1], 0.5),
         "%.1f", 1.25},
        {"Start-up, slowest of " + n + " (ms)", Quantile(startup[0], 1), Quantile(startup[1], 1),
         "%.1f", 0},
        {"Resident memory, VmRSS (KiB)", Quantile(rss[0], 0.5), Quantile(rss[1], 0.5), "%.0f",
         1.25},
        {"Private bytes, smaps Private_Clean + Private_Dirty (KiB)", Quantile(priv[0], 0.5),
         Quantile(priv[1], 0.5), "%.0f", 1.25},
        {"Committed private memory, Windows' private bytes (KiB)", Quantile(committed[0], 0.5),
         Quantile(committed[1], 0.5), "%.0f", 1.25},
        {"CPU time over " + s + " s idle (ms)", idle[0].cpuMs, idle[1].cpuMs, "%.3f", 1},
        {"Wake-ups over " + s + " s idle (context switches)", static_cast<double>(idle[0].switches),
         static_cast<double>(idle[1].switches), "%.0f", 1},
        {"Threads while idle", static_cast<double>(threads[0]), static_cast<double>(threads[1]),
         "%.0f", 0},
        {"Press to display request, median of " + p + " (µs)", Quantile(latency[0], 0.5),
         Quantile(latency[1], 0.5), "%.0f", 1.25},
        {"Press to display request, 99th percentile (µs)", Quantile(latency[0], 0.99),
         Quantile(latency[1], 0.99), "%.0f", 1.5},
        {"Executable file (bytes)", image[0].file, image[1].file, "%.0f", 0},
        {"— code sections (bytes)", image[0].code, image[1].code, "%.0f", 0},
        {"— resources, .rsrc (bytes)", image[0].resources, image[1].resources, "%.0f", 0},
        {"— data, imports, unwind tables, relocations (bytes)", image[0].data, image[1].data,
         "%.0f", 0},
        {"— debug sections, mapped but never used (bytes)", image[0].debug, image[1].debug, "%.0f",
         0},
        {"Shipped 32-bit image: executable file (bytes)", image32[0].file, image32[1].file, "%.0f",
         0},
        {"Shipped 32-bit image: sections without resources, in memory (bytes)",
         image32[0].withoutResources, image32[1].withoutResources, "%.0f", 2.75},
    };
    for (const Row& row : rows) PrintRow(row);
    std::printf("\nDisplay-settings calls in the first press: PLOVIDAR %s, floor %s.\n",
                callsPerPress[0].c_str(), callsPerPress[1].c_str());
    return 0;
}
