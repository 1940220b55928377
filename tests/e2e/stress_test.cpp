// Under load: a thousand presses, twenty starts at once, an unload in the
// middle of a burst and floods of messages from another program. (Command
// lines far longer or stranger than anyone types are in startup_test.cpp,
// with the unload switch.) The time limits here only keep a hang from
// stalling the run.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "afxres.h"
#include "fixture.h"
#include "wait_until.h"

namespace plovidar_test {
namespace {

using probe::Call;
using probe::Fn;

// What the process holds.
struct Footprint {
    DWORD handles = 0;
    DWORD gdiObjects = 0;
    DWORD userObjects = 0;
    SIZE_T privateBytes = 0;
    probe::HeapUse heap;  // busy blocks of all its heaps
    std::vector<std::string> modules;
};

std::string FootprintText(const Footprint& f) {
    std::ostringstream out;
    out << f.handles << " handles, " << f.gdiObjects << " GDI and " << f.userObjects
        << " USER objects, " << f.privateBytes / 1024 << " KiB private, " << f.heap.bytes
        << " bytes in " << f.heap.blocks << " heap blocks, " << f.modules.size() << " modules";
    return out.str();
}

// The system's handle list, as NtQuerySystemInformation gives it for
// SystemExtendedHandleInformation (64). GetProcessHandleCount answers 0 for
// every process under Wine; this list is kept there too.
struct HandleEntry {
    void* object;
    ULONG_PTR pid;
    ULONG_PTR value;
    ULONG access;
    USHORT backTraceIndex;
    USHORT typeIndex;
    ULONG attributes;
    ULONG reserved;
};

// Fails rather than answer 0 where the list cannot be had or names no
// handle of the process: every process holds some.
void HandleCountOf(DWORD pid, DWORD* handles) {
    using QueryFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    const auto query = reinterpret_cast<QueryFn>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQuerySystemInformation")));
    ASSERT_NE(query, nullptr) << "ntdll.dll has no NtQuerySystemInformation: no handle count";
    std::vector<char> buffer(1 << 20);
    ULONG needed = 0;
    LONG status;
    while ((status = query(64, buffer.data(), static_cast<ULONG>(buffer.size()), &needed)) ==
           static_cast<LONG>(0xC0000004)) {  // STATUS_INFO_LENGTH_MISMATCH
        buffer.resize(std::max<size_t>(needed, 2 * buffer.size()));
    }
    ASSERT_EQ(status, 0) << "NtQuerySystemInformation(SystemExtendedHandleInformation)";
    ULONG_PTR count = 0;
    std::memcpy(&count, buffer.data(), sizeof count);
    DWORD owned = 0;
    for (ULONG_PTR i = 0; i < count; ++i) {
        HandleEntry e;
        std::memcpy(&e, buffer.data() + 2 * sizeof(ULONG_PTR) + i * sizeof e, sizeof e);
        owned += e.pid == pid;
    }
    ASSERT_GT(owned, 0u) << "none of the system's " << count << " handles is of process " << pid;
    *handles = owned;
}

BOOL CALLBACK CountChild(HWND, LPARAM counter) {
    ++reinterpret_cast<std::pair<DWORD, DWORD>*>(counter)->second;
    return TRUE;
}

// Top-level windows of the process and all their descendants.
BOOL CALLBACK CountWindows(HWND hWnd, LPARAM counter) {
    auto* c = reinterpret_cast<std::pair<DWORD, DWORD>*>(counter);
    DWORD owner = 0;
    GetWindowThreadProcessId(hWnd, &owner);
    if (owner == c->first) {
        ++c->second;
        EnumChildWindows(hWnd, &CountChild, counter);
    }
    return TRUE;
}

// The host's heaps once they have stopped moving: read until two readings in
// a row agree. Between presses nothing of PLOVIDAR's own runs, but the
// system's libraries may still be freeing what the last messages left.
probe::HeapUse SettledHeapOf(probe::Probe* probe, DWORD limitMs) {
    probe::HeapUse last, now;
    bool first = true;
    WaitUntil(
        limitMs,  // hang guard
        [&] {
            last = now;
            EXPECT_TRUE(probe->HeapInUse(&now)) << probe->error();
            const bool agree = !first && now.bytes == last.bytes && now.blocks == last.blocks;
            first = false;
            return agree;
        },
        20);
    EXPECT_TRUE(now.bytes == last.bytes && now.blocks == last.blocks)
        << "the heaps never settled: " << last.bytes << " bytes in " << last.blocks
        << " blocks, then " << now.bytes << " in " << now.blocks;
    return now;
}

// What the process holds now. GetGuiResources where the system keeps the
// counts. Under Wine it is a stub answering 0: there the probe counts the GDI
// objects from inside, and the windows of the process stand for its USER
// objects. A count that comes out 0 was not measured, since the copy holds
// some of each, and fails.
void MeasureFootprint(const Copy& p, probe::Probe* probe, Footprint* f) {
    const HANDLE process = p.process()->handle();
    ASSERT_NO_FATAL_FAILURE(HandleCountOf(p.pid(), &f->handles));
    f->gdiObjects = GetGuiResources(process, GR_GDIOBJECTS);
    if (f->gdiObjects == 0) {
        ASSERT_TRUE(probe->GdiObjects(&f->gdiObjects)) << probe->error();
    }
    ASSERT_GT(f->gdiObjects, 0u) << "GDI objects not counted";
    f->userObjects = GetGuiResources(process, GR_USEROBJECTS);
    if (f->userObjects == 0) {
        std::pair<DWORD, DWORD> counter(p.pid(), 0);
        EnumWindows(&CountWindows, reinterpret_cast<LPARAM>(&counter));
        f->userObjects = counter.second;
    }
    ASSERT_GT(f->userObjects, 0u) << "USER objects not counted";
    f->privateBytes = PrivateBytesOf(process);
    ASSERT_GT(f->privateBytes, 0u) << "private bytes not counted";
    f->heap = SettledHeapOf(probe, p.limitMs() / 2);
    HMODULE modules[512];
    DWORD needed = 0;
    ASSERT_TRUE(EnumProcessModules(process, modules, sizeof modules, &needed))
        << "EnumProcessModules failed, error " << GetLastError();
    f->modules.clear();
    for (DWORD i = 0; i < needed / sizeof modules[0] && i < 512; ++i) {
        char path[MAX_PATH] = {};
        GetModuleFileNameExA(process, modules[i], path, sizeof path);
        f->modules.push_back(path);
    }
    std::sort(f->modules.begin(), f->modules.end());
}

class Stress : public E2eTest {
protected:
    // A copy on two simulated displays side by side, the pointer on the
    // second.
    void StartOnTwoDisplays() {
        ASSERT_NO_FATAL_FAILURE(StartSimulated(TwoDisplays()));
        // The calls of the start are taken before anything is measured.
        std::vector<Call> none;
        ASSERT_TRUE(HandledUpToNow(*m_probe, &none));
    }
};

// The store and apply requests of a series of presses, in order: each store
// names the second display with the orientation its key asks for, and the
// apply follows it directly.
void ExpectRequestsOf(const std::vector<Call>& calls, const std::vector<DWORD>& orientations) {
    std::vector<const Call*> requests;
    for (const Call& c : calls) {
        if (c.fn == Fn::ChangeDisplaySettingsExA || c.fn == Fn::ChangeDisplaySettingsA) {
            requests.push_back(&c);
        }
    }
    ASSERT_EQ(requests.size(), 2 * orientations.size()) << "presses lost or doubled";
    for (size_t i = 0; i < orientations.size(); ++i) {
        SCOPED_TRACE("press " + std::to_string(i));
        const Call& store = *requests[2 * i];
        ASSERT_EQ(store.fn, Fn::ChangeDisplaySettingsExA);
        EXPECT_EQ(store.name, probe::DisplayName(2));
        EXPECT_EQ(store.devMode.dmDisplayOrientation, orientations[i]);
        EXPECT_EQ(requests[2 * i + 1]->fn, Fn::ChangeDisplaySettingsA);
    }
}

// ---------------------------------------------------------------------------
// A thousand presses

TEST_F(Stress, ThousandPressesEachTurnTheDisplayAndNothingGrows) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoDisplays());
    const int kPresses = 1000;
    const int kBatch = 50;    // 11 calls a press: well within the probe's log
    const int kWarmUp = 100;  // lets the libraries make what they make once
    Footprint warm;
    for (int done = 0; done < kPresses; done += kBatch) {
        std::vector<DWORD> asked;
        for (int i = done; i < done + kBatch; ++i) {
            const bool down = i % 2 == 0;
            ASSERT_TRUE(PressCtrlAlt(down ? VK_DOWN : VK_UP));
            asked.push_back(down ? DMDO_180 : DMDO_DEFAULT);
        }
        SCOPED_TRACE("presses " + std::to_string(done) + " to " +
                     std::to_string(done + kBatch - 1));
        std::vector<Call> calls;
        EXPECT_TRUE(TakeUntilApplies(*m_probe, kBatch, &calls));
        ASSERT_NO_FATAL_FAILURE(ExpectRequestsOf(calls, asked));
        if (done + kBatch == kWarmUp) {
            ASSERT_NO_FATAL_FAILURE(MeasureFootprint(*m_copy, m_probe.get(), &warm));
        }
    }
    std::vector<Call> late;
    EXPECT_TRUE(HandledUpToNow(*m_probe, &late));
    EXPECT_TRUE(late.empty()) << "calls after the last press:" << probe::Describe(late);
    Footprint end;
    ASSERT_NO_FATAL_FAILURE(MeasureFootprint(*m_copy, m_probe.get(), &end));
    SCOPED_TRACE("after " + std::to_string(kWarmUp) + " presses: " + FootprintText(warm) +
                 "; after " + std::to_string(kPresses) + ": " + FootprintText(end));

    // A leak of one object every 100 presses would add 9 over the 900
    // presses measured; up to 4 more are what the system's libraries may
    // still open lazily, once.
    EXPECT_LE(end.handles, warm.handles + 4);
    EXPECT_LE(end.gdiObjects, warm.gdiObjects + 4);
    EXPECT_LE(end.userObjects, warm.userObjects + 4);
    // The heap commits memory in steps of 64 KiB; two steps are slack. A
    // leak of a display record (156 bytes) a press would need more than that.
    EXPECT_LE(end.privateBytes, warm.privateBytes + 128 * 1024);
    // The heaps themselves, block by block. The probe's own blocks are the
    // same at every reading: its call log is a fixed array, this request
    // carries no payload and its answer is made only after the walk. A press
    // leaves nothing of PLOVIDAR's behind, so what is left is what the
    // system's libraries may still make lazily, once: up to 4 blocks and
    // 1 KiB. Even a 16-byte block lost on every press would add 900 blocks
    // and over 14 KiB.
    EXPECT_LE(end.heap.blocks, warm.heap.blocks + 4) << "heap blocks were not given back";
    EXPECT_LE(end.heap.bytes, warm.heap.bytes + 1024) << "heap bytes were not given back";
    EXPECT_EQ(end.modules, warm.modules) << "modules were loaded or unloaded";
    ExpectStillResident(*m_copy);
}

// ---------------------------------------------------------------------------
// Twenty starts at the same moment

TEST_F(Stress, TwentyStartsAtOnceLeaveExactlyOneCopy) {
    const int kStarts = 20;
    const std::string cmd = "\"" + PlovidarExePath() + "\"";
    // Raw processes, not copies: a copy starts running at once, and these
    // are created suspended and let go together. Whatever fails, each goes
    // with its object: ended if still running, its handles closed.
    std::vector<std::unique_ptr<PlovidarProcess>> started;
    // Created suspended and let go together, so that they race for the
    // mutex as closely as the system allows.
    for (int i = 0; i < kStarts; ++i) {
        std::string error;
        started.push_back(PlovidarProcess::StartCommandLine(cmd, &error, true));
        ASSERT_NE(started.back(), nullptr) << "start " << i + 1 << ": " << error;
    }
    for (const auto& p : started) ASSERT_TRUE(p->Resume()) << "error " << GetLastError();

    // Every refused start ends by itself; the one that won stays.
    auto running = [&started] {
        std::vector<const PlovidarProcess*> left;
        for (const auto& p : started) {
            if (p->IsRunning()) left.push_back(p.get());
        }
        return left;
    };
    // Every start is one of these twenty: once all but one have ended, none
    // can come back.
    WaitUntil(
        2 * kStartTimeoutMs, [&] { return running().size() <= 1; }, 20);  // hang guard
    const std::vector<const PlovidarProcess*> resident = running();
    ASSERT_EQ(resident.size(), 1u) << "copies still running";
    for (const auto& p : started) {
        if (p.get() == resident[0]) continue;
        DWORD code = ~0u;
        p->WaitForExit(0, &code);
        EXPECT_EQ(code, 0u) << "a refused start ended with another code";
    }
    std::string why;
    const HWND hFrame = resident[0]->WaitForFrame(kStartTimeoutMs, &why);
    EXPECT_NE(hFrame, nullptr) << "the remaining copy has no frame: " << why;
    EXPECT_EQ(FindWindowA(nullptr, kFrameTitle), hFrame) << "more than one frame";
    EXPECT_TRUE(MutexExists());
    EXPECT_TRUE(HotKeyIsHeld(VK_UP));
    EXPECT_TRUE(HotKeyIsHeld(VK_DOWN));
}

// ---------------------------------------------------------------------------
// Unload in the middle of a burst of presses

TEST_F(Stress, UnloadDuringABurstOfPressesEndsTheCopyCleanly) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoDisplays());
    std::atomic<bool> stop(false);
    std::atomic<int> pressed(0);
    const DWORD limitMs = m_copy->limitMs();
    std::thread presser([&stop, &pressed, limitMs] {
        // Goes on after the copy has gone: presses then reach no one.
        int i = 0;
        WaitUntil(
            limitMs,
            [&] {
                if (PressCtrlAlt(i % 2 == 0 ? VK_DOWN : VK_UP)) ++pressed;
                return stop || ++i == 5000;
            },
            1);
    });
    // Stopped and joined whichever way the test leaves: a thread still
    // joinable when it is destroyed would end the whole test program.
    struct JoinAtEnd {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~JoinAtEnd() {
            stop = true;
            if (thread.joinable()) thread.join();
        }
    } joinAtEnd{stop, presser};
    // The burst has reached the copy before the unload starts.
    std::vector<Call> before;
    EXPECT_TRUE(TakeUntilApplies(*m_probe, 20, &before));
    EXPECT_GE(probe::CountOf(before, Fn::ChangeDisplaySettingsA), 20u)
        << "the presses did not reach the copy";

    const DWORD code = RunToExit("/U");
    ExpectEnded(*m_copy);  // exit code 0, mutex gone, both combinations free
    // Presses go on into the gone copy's keys for a while.
    const int atUnload = pressed;
    WaitUntil(limitMs, [&] { return pressed >= atUnload + 100; });
    stop = true;
    presser.join();
    EXPECT_EQ(code, 0u);
    EXPECT_GT(pressed, atUnload) << "no presses after the unload";
    EXPECT_TRUE(HotKeyIsFree(VK_UP));
    EXPECT_TRUE(HotKeyIsFree(VK_DOWN));
}

// ---------------------------------------------------------------------------
// Floods of messages from another program

// Everything about the frame that another program can see.
struct FrameLook {
    std::string title;
    LONG style = 0;
    LONG exStyle = 0;
    HMENU menu = nullptr;
    HWND view = nullptr;
    bool visible = false;

    bool operator==(const FrameLook& o) const {
        return title == o.title && style == o.style && exStyle == o.exStyle && menu == o.menu &&
               view == o.view && visible == o.visible;
    }
};

FrameLook LookOf(HWND hFrame) {
    FrameLook look;
    look.title = TextOf(hFrame);
    look.style = GetWindowLongA(hFrame, GWL_STYLE);
    look.exStyle = GetWindowLongA(hFrame, GWL_EXSTYLE);
    look.menu = GetMenu(hFrame);
    look.view = GetWindow(hFrame, GW_CHILD);
    look.visible = IsWindowVisible(hFrame) != FALSE;
    return look;
}

std::ostream& operator<<(std::ostream& out, const FrameLook& l) {
    return out << "\"" << l.title << "\" style " << std::hex << l.style << " ex " << l.exStyle
               << std::dec << (l.visible ? " visible" : " hidden");
}

class Flood : public Stress {
protected:
    // Posted messages are handled in order: once a hot-key message posted
    // after a batch has made its apply request, the whole batch is through.
    void PostAndSettle(const std::vector<std::pair<UINT, WPARAM>>& batch) {
        size_t hotKeys = 0;
        for (const auto& m : batch) {
            ASSERT_TRUE(PostMessageA(m_hFrame, m.first, m.second, 0)) << GetLastError();
            hotKeys += m.first == WM_HOTKEY;
        }
        ASSERT_TRUE(PostMessageA(m_hFrame, WM_HOTKEY, kNormal, 0));
        // Every hot-key message, whatever its identifier, goes the display path.
        std::vector<Call> calls;
        EXPECT_TRUE(TakeUntilApplies(*m_probe, hotKeys + 1, &calls));
        EXPECT_EQ(probe::CountOf(calls, Fn::ChangeDisplaySettingsA), hotKeys + 1)
            << "hot-key messages lost or doubled";
    }

    // Still the same copy, looking the same, and a real press still turns
    // the display under the pointer.
    void ExpectUnchanged(const FrameLook& look) {
        ExpectStillResident(*m_copy);
        EXPECT_EQ(LookOf(m_hFrame), look);
        ASSERT_TRUE(PressCtrlAlt(VK_DOWN));
        std::vector<Call> calls;
        EXPECT_TRUE(TakeUntilApplies(*m_probe, 1, &calls));
        ASSERT_NO_FATAL_FAILURE(ExpectRequestsOf(calls, {DMDO_180}));
    }
};

TEST_F(Flood, HotKeyMessagesOfAnyIdentifier) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoDisplays());
    const FrameLook look = LookOf(m_hFrame);
    // Every identifier Windows hands out and those around the edges, with
    // the wider values a 64-bit wParam can carry.
    std::vector<std::pair<UINT, WPARAM>> batch;
    for (WPARAM id = 0; id <= 0xC000; id += 97) batch.push_back({WM_HOTKEY, id});
    for (WPARAM id : {WPARAM(9), WPARAM(10), WPARAM(11), WPARAM(19), WPARAM(20), WPARAM(21),
                      WPARAM(0xBFFF), WPARAM(0xFFFF), WPARAM(0x10000), WPARAM(0x1000A),
                      WPARAM(0x10014), ~WPARAM(0), ~WPARAM(0) - 9}) {
        batch.push_back({WM_HOTKEY, id});
    }
    for (int round = 0; round < 3; ++round) {
        ASSERT_NO_FATAL_FAILURE(PostAndSettle(batch));
    }
    ExpectUnchanged(look);
}

TEST_F(Flood, CommandMessagesOfAnyIdentifierButExitAndAbout) {
    ASSERT_NO_FATAL_FAILURE(StartOnTwoDisplays());
    const FrameLook look = LookOf(m_hFrame);
    // Every identifier as a menu command (code 0); every sixteenth also as
    // an accelerator (code 1), which takes the same way to its handler.
    std::vector<WPARAM> commands;
    for (WPARAM id = 0; id <= 0xFFFF; ++id) {
        if (id != ID_APP_EXIT && id != ID_APP_ABOUT) commands.push_back(id);
    }
    for (WPARAM id = 0; id <= 0xFFFF; id += 16) {
        if (id != ID_APP_EXIT && id != ID_APP_ABOUT) commands.push_back(MAKEWPARAM(id, 1));
    }
    // In batches that the queue takes easily.
    for (size_t at = 0; at < commands.size(); at += 4096) {
        std::vector<std::pair<UINT, WPARAM>> batch;
        for (size_t i = at; i < std::min(at + 4096, commands.size()); ++i) {
            batch.push_back({WM_COMMAND, commands[i]});
        }
        SCOPED_TRACE("from wParam " + std::to_string(commands[at]));
        ASSERT_NO_FATAL_FAILURE(PostAndSettle(batch));
        ASSERT_TRUE(m_copy->IsRunning());
    }
    ExpectUnchanged(look);
}

}  // namespace
}  // namespace plovidar_test
