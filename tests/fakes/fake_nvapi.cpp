// Stand-in for NVIDIA's nvapi.dll: nvapi_QueryInterface hands out the
// initialisation entry, which answers what the test configured.
// FAKE_NO_QUERY_INTERFACE builds it without that export.
#include "fake_common.h"

using namespace fake_drivers;

namespace {

[[maybe_unused]] int FAKE_NVAPI_CC Initialize() {
    Event event = NewEvent(kNvapi, kInitialize);
    event.result = CurrentConfig().nvapiInitResult;
    Record(event);
    return event.result;
}

}  // namespace

#ifndef FAKE_NO_QUERY_INTERFACE
extern "C" __declspec(dllexport) void* FAKE_NVAPI_CC nvapi_QueryInterface(unsigned int id) {
    Event event = NewEvent(kNvapi, kQueryInterface);
    event.arg[0] = static_cast<std::int32_t>(id);
    Record(event);
    const Config config = CurrentConfig();
    if (id != kNvapiInitializeId || config.nvapiNoInitEntry) return nullptr;
    return reinterpret_cast<void*>(&Initialize);
}
#endif

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) return RecordAttach(kNvapi, module);
    if (reason == DLL_PROCESS_DETACH) RecordDetach(kNvapi);
    return TRUE;
}
