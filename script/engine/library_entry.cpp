// The library entry: keeps the library's own module handle, through which the language module
// is looked for beside the library. Nothing else happens on load or unload.
#include "engine/engine_internal.h"
#include "platform/modules.h"

namespace vkscript {

namespace {
HMODULE libraryInstance = nullptr;
}

// Hidden: other libraries of the process have entries of this name too.
BOOL DllMain(HMODULE instance, DWORD reason, void* reserved) {
    libraryInstance = instance;
    return TRUE;
}

namespace {
constexpr DWORD processAttach = 1;
constexpr DWORD processDetach = 0;
__attribute__((constructor)) void onLibraryLoad() {
    DllMain(moduleOfAddress(&libraryInstance), processAttach, nullptr);
}
__attribute__((destructor)) void onLibraryUnload() { DllMain(libraryInstance, processDetach, nullptr); }
}  // namespace

HMODULE engineLibraryInstance() { return libraryInstance; }

}  // namespace vkscript
