// The one heap walk of the tests, for the probe and the fake driver
// libraries alike: hands every block a heap has handed out and not taken
// back to `visit`, under the heap's lock. Regions and uncommitted ranges are
// the heap's own bookkeeping and never carry the busy flag. Nothing here
// allocates, so a walk does not change what it counts.
#ifndef PLOVIDAR_TESTS_HEAP_WALK_H
#define PLOVIDAR_TESTS_HEAP_WALK_H

#include <windows.h>

#include <cstring>

namespace heap_walk {

// ERROR_SUCCESS once every block was seen; else why not: HeapLock's error,
// or the one HeapWalk stopped with before its end.
template <typename Visit>
DWORD BusyBlocks(HANDLE heap, Visit visit) {
    if (!HeapLock(heap)) return GetLastError();
    PROCESS_HEAP_ENTRY entry;
    std::memset(&entry, 0, sizeof entry);
    while (HeapWalk(heap, &entry)) {
        if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) &&
            !(entry.wFlags & (PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE)))
            visit(entry);
    }
    const DWORD error = GetLastError();
    HeapUnlock(heap);
    return error == ERROR_NO_MORE_ITEMS ? ERROR_SUCCESS : error;
}

}  // namespace heap_walk

#endif
