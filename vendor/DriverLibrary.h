// Loading the vendors' driver libraries and finding their entries.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

// Loads a driver library from the system directory, where the vendors install
// them, by its full path: a library of the same name in the program's folder
// or the current directory is never picked up. Null when it does not load.
inline HMODULE LoadDriverLibrary(const char* pszName) {
    char szPath[MAX_PATH];
    const UINT nDir = ::GetSystemDirectoryA(szPath, sizeof szPath);
    const size_t nName = std::strlen(pszName);
    // No directory, or no room left for the separator, the name and its end.
    if (nDir == 0 || nDir + 1 + nName + 1 > sizeof szPath) return nullptr;
    szPath[nDir] = '\\';
    std::memcpy(szPath + nDir + 1, pszName, nName + 1);
    return ::LoadLibraryA(szPath);
}

// An entry of a loaded library as the function type it has; null when the
// library lacks it.
template <typename Proc>
Proc GetDriverEntry(HMODULE hLibrary, const char* pszName) {
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(::GetProcAddress(hLibrary, pszName)));
}

#if defined(__i386__)
// On 32-bit Windows an entry either pops its own arguments (__stdcall) or
// leaves that to its caller (__cdecl), and nothing we can read tells which
// a vendor's library does. Called the other way, it leaves the stack pointer
// off by the arguments' size, and optimised code, which addresses its frame
// through the stack pointer, then restores wrong registers and returns to a
// wrong address. This call pushes the words, the last one first as both
// conventions do, calls the entry and takes the stack pointer back from its
// own frame pointer, which the entry must keep under either convention:
// the entry may pop its arguments or not. Its answer is the entry's EAX.
extern "C" INT_PTR __cdecl CallDriverEntryWords(const void* pEntry, const INT_PTR* pWords,
                                                int nWords);

inline INT_PTR DriverWord(int n) { return n; }
inline INT_PTR DriverWord(unsigned int n) { return static_cast<INT_PTR>(n); }
template <typename T>
INT_PTR DriverWord(T* p) {
    return reinterpret_cast<INT_PTR>(p);
}
#endif

// Calls an entry of a driver library with these arguments, integers or
// pointers, and answers its result (no wider than a pointer), whichever of
// the two 32-bit calling conventions the library really gives the entry.
// Every call into a vendor's library goes through here; its function type
// still checks the arguments. 64-bit Windows has one convention only.
//
// An entry may also take more parameters than its type here says (nothing
// we can read tells its real number): after the arguments come four zero
// words, so such an entry reads zeros, and what it writes to those
// parameters stays in room of its own instead of the caller's frame.
template <typename Proc, typename... Args>
auto CallDriverEntry(Proc pEntry, Args... args) -> decltype(pEntry(args...)) {
    typedef decltype(pEntry(args...)) Result;
#if defined(__i386__)
    const INT_PTR aWords[] = {DriverWord(args)..., 0};
    return (Result)CallDriverEntryWords(reinterpret_cast<const void*>(pEntry), aWords,
                                        static_cast<int>(sizeof...(Args)));
#else
    // The four zeros go where a fifth and later argument would: in the
    // caller's outgoing area, made large enough for them.
    typedef Result (*Spared)(Args..., INT_PTR, INT_PTR, INT_PTR, INT_PTR);
    return reinterpret_cast<Spared>(reinterpret_cast<void*>(pEntry))(args..., 0, 0, 0, 0);
#endif
}
