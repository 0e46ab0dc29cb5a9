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
__attribute__((destructor)) void onLibraryUnload() {
    if (libraryInstance) DllMain(libraryInstance, processDetach, nullptr);
}
}  // namespace

// The attach is made when the handle is first needed (a language module sought beside the
// library), not while the library loads: finding one's own module asks the dynamic loader, a
// cost every start would pay for a search most never make.
HMODULE engineLibraryInstance() {
    if (!libraryInstance) DllMain(moduleOfAddress(&libraryInstance), processAttach, nullptr);
    return libraryInstance;
}

}  // namespace vkscript
