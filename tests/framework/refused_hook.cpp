#include "refused_hook.h"

#include "import_slots.h"

namespace {

volatile LONG g_calls = 0;

HHOOK WINAPI RefusedSetWindowsHookExA(int /*idHook*/, HOOKPROC /*lpfn*/, HINSTANCE /*hmod*/,
                                      DWORD /*dwThreadId*/) {
    InterlockedIncrement(&g_calls);
    SetLastError(kRefusedHookError);
    return nullptr;
}

}  // namespace

bool RefuseWindowsHooks() {
    void** slot = import_slots::Find(GetModuleHandleA(nullptr), "user32.dll", "SetWindowsHookExA");
    return slot != nullptr &&
           import_slots::Write(slot, reinterpret_cast<void*>(&RefusedSetWindowsHookExA));
}

LONG RefusedHookCalls() { return g_calls; }
