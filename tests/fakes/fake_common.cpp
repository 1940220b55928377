#include "fake_common.h"

#include <malloc.h>

#include <cstring>

#include "heap_walk.h"

namespace fake_drivers {

namespace {

// The test's block, mapped and locked for as long as the object lives; empty
// when no test set one up.
class Shared {
public:
    Shared() {
        mapping_ = OpenFileMappingA(FILE_MAP_ALL_ACCESS, FALSE, kBlockName);
        if (mapping_ == nullptr) return;
        lock_ = OpenMutexA(SYNCHRONIZE, FALSE, kLockName);
        void* view = MapViewOfFile(mapping_, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(Block));
        if (lock_ == nullptr || view == nullptr) {
            if (view != nullptr) UnmapViewOfFile(view);
            return;
        }
        const DWORD waited = WaitForSingleObject(lock_, 10000);
        locked_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
        block_ = static_cast<Block*>(view);
        if (!locked_ || block_->magic != kMagic) {
            UnmapViewOfFile(view);
            block_ = nullptr;
        }
    }
    ~Shared() {
        if (block_ != nullptr) UnmapViewOfFile(block_);
        if (locked_) ReleaseMutex(lock_);
        if (lock_ != nullptr) CloseHandle(lock_);
        if (mapping_ != nullptr) CloseHandle(mapping_);
    }
    Shared(const Shared&) = delete;
    Shared& operator=(const Shared&) = delete;

    Block* block() const { return block_; }

private:
    HANDLE mapping_ = nullptr;
    HANDLE lock_ = nullptr;
    bool locked_ = false;
    Block* block_ = nullptr;
};

HANDLE CrtHeap() { return reinterpret_cast<HANDLE>(_get_heap_handle()); }

}  // namespace

Config CurrentConfig() {
    Shared shared;
    if (shared.block() != nullptr) return shared.block()->config;
    Config none = {};
    return none;
}

Event NewEvent(Library library, Kind kind) {
    Event event;
    std::memset(&event, 0, sizeof event);
    event.library = library;
    event.kind = kind;
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    event.time = now.QuadPart;
    return event;
}

namespace {

bool Append(const Event& event) {
    Shared shared;
    Block* block = shared.block();
    if (block == nullptr) return false;
    if (block->count >= kMaxEvents)
        block->overflowed = 1;
    else
        block->events[block->count++] = event;
    return true;
}

}  // namespace

void Record(const Event& event) { Append(event); }

bool RecordAttach(Library library, HINSTANCE module) {
    Event event = NewEvent(library, kLoad);
    GetModuleFileNameA(module, event.text, kTextSize - 1);
    return Append(event);
}

void RecordDetach(Library library, std::uint32_t flags) {
    Event event = NewEvent(library, kUnload);
    event.flags = flags;
    Record(event);
}

bool CrtHeapInUse(std::uint64_t* bytes) {
    std::uint64_t used = 0;
    if (heap_walk::BusyBlocks(CrtHeap(), [&used](const PROCESS_HEAP_ENTRY& entry) {
            used += entry.cbData;
        }) != ERROR_SUCCESS)
        return false;
    *bytes = used;
    return true;
}

bool CrtBlockInUse(const void* block, bool* inUse) {
    bool found = false;
    if (heap_walk::BusyBlocks(CrtHeap(), [&](const PROCESS_HEAP_ENTRY& entry) {
            if (entry.lpData == block) found = true;
        }) != ERROR_SUCCESS)
        return false;
    *inUse = found;
    return true;
}

}  // namespace fake_drivers
