// DLL loader over the platform's library functions.
#include "vkhost/small_services.h"
#include "platform/modules.h"

namespace vkhost {

// A null name yields a null handle, the same answer LoadLibraryA gives on failure, so one null
// test covers both.
vkscript::LibraryHandle LibraryLoaderImpl::loadLibrary(const char* name, uint32_t) {
    return name ? LoadLibraryA(name) : nullptr;
}

// FreeLibrary reports success as nonzero; here success is 0 and failure -1.
int32_t LibraryLoaderImpl::freeLibrary(vkscript::LibraryHandle library) {
    return FreeLibrary(static_cast<HMODULE>(library)) ? 0 : -1;
}

vkscript::HostFunction LibraryLoaderImpl::entryByOrdinal(vkscript::LibraryHandle library, uint32_t ordinal, uint32_t) {
    // Ordinals fill 16 bits. Without the upper bound the uint16_t cast below would turn 0x10001
    // into 1 and look up another entry.
    if (!library || ordinal == 0 || ordinal > 0xFFFF) return nullptr;
    return reinterpret_cast<vkscript::HostFunction>(
        GetProcAddress(static_cast<HMODULE>(library), ordinalName(uint16_t(ordinal))));
}

vkscript::HostFunction LibraryLoaderImpl::entryByName(vkscript::LibraryHandle library, const char* name, uint32_t) {
    if (!library || !name) return nullptr;
    return reinterpret_cast<vkscript::HostFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace vkhost
