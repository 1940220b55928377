// The import slots of a module: where the loader put the address of each
// function the module imports, and through which its code calls them. Tests
// point slots of PLOVIDAR.exe at stand-ins of their own: the probe, the
// build refused its window hook, the fault build. Plain Win32, header only,
// so that a build of the program itself can carry it.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

namespace import_slots {

// One import: the DLL as the module names it, the function's name (null for
// an import by ordinal, or where the linker left no lookup table) and its
// slot.
struct Import {
    const char* dll;
    const char* name;
    void** slot;
};

// Calls visit(const Import&) for every import of the module, through every
// descriptor (several may name one DLL, one per import library piece),
// until visit answers false. False when the module has no import table.
template <typename Visit>
bool ForEach(HMODULE module, Visit visit) {
    auto* base = reinterpret_cast<BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& dir =
        nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (dir.VirtualAddress == 0 || dir.Size == 0) return false;
    for (auto* desc = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress);
         desc->Name != 0; ++desc) {
        const char* dll = reinterpret_cast<const char*>(base + desc->Name);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + desc->FirstThunk);
        const auto* lookups =
            desc->OriginalFirstThunk != 0
                ? reinterpret_cast<const IMAGE_THUNK_DATA*>(base + desc->OriginalFirstThunk)
                : nullptr;
        for (size_t i = 0; slots[i].u1.Function != 0; ++i) {
            const char* name = nullptr;
            if (lookups != nullptr && !IMAGE_SNAP_BY_ORDINAL(lookups[i].u1.Ordinal)) {
                name = reinterpret_cast<const char*>(reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(
                                                         base + lookups[i].u1.AddressOfData)
                                                         ->Name);
            }
            if (!visit(Import{dll, name, reinterpret_cast<void**>(&slots[i].u1.Function)})) {
                return true;
            }
        }
    }
    return true;
}

// The slot of dll!name in the module; null when it imports no such function
// by name.
inline void** Find(HMODULE module, const char* dll, const char* name) {
    void** found = nullptr;
    ForEach(module, [&](const Import& import) {
        if (import.name == nullptr || lstrcmpiA(import.dll, dll) != 0 ||
            std::strcmp(import.name, name) != 0) {
            return true;
        }
        found = import.slot;
        return false;
    });
    return found;
}

// Writes value into the slot, whatever the protection of its page.
inline bool Write(void** slot, void* value) {
    DWORD old = 0;
    if (!VirtualProtect(slot, sizeof *slot, PAGE_READWRITE, &old)) return false;
    *slot = value;
    DWORD ignored = 0;
    VirtualProtect(slot, sizeof *slot, old, &ignored);
    return true;
}

// The name under which the fault build exports the way to what its stand-in
// in a slot calls next (tests/faults/).
constexpr char kNextOfStandIn[] = "plovidar_fault_next";
typedef void** (*NextOfStandInProc)(void* standIn);

// Where a function that a slot leads to is best replaced. In the fault build
// every slot of the program's own calls holds a stand-in that counts the
// call, fails it when its turn has come and otherwise calls what its own
// pointer names: that pointer is replaced, so that the calls are still
// counted. Elsewhere it is the slot itself.
inline void** Behind(void** slot) {
    const auto nextOf = reinterpret_cast<NextOfStandInProc>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA(nullptr), kNextOfStandIn)));
    void** next = nextOf != nullptr ? nextOf(*slot) : nullptr;
    return next != nullptr ? next : slot;
}

}  // namespace import_slots
