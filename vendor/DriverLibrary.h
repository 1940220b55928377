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
