// DLL loader over the platform's library functions.
#include "vkhost/small_services.h"
#include "platform/modules.h"

namespace vkhost {

vkscript::LibraryHandle LibraryLoaderImpl::loadLibrary(const char* name, uint32_t) {
    return name ? LoadLibraryA(name) : nullptr;
}

int32_t LibraryLoaderImpl::freeLibrary(vkscript::LibraryHandle library) {
    return FreeLibrary(static_cast<HMODULE>(library)) ? 0 : -1;
}

vkscript::HostFunction LibraryLoaderImpl::entryByOrdinal(vkscript::LibraryHandle, uint32_t, uint32_t) {
    return nullptr;
}

vkscript::HostFunction LibraryLoaderImpl::entryByName(vkscript::LibraryHandle library, const char* name, uint32_t) {
    if (!library || !name) return nullptr;
    return reinterpret_cast<vkscript::HostFunction>(GetProcAddress(static_cast<HMODULE>(library), name));
}

}  // namespace vkhost
