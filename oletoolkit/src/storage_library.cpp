// Lazy binding of the container storage library's two entries.
#include "oletoolkit/storage_library.h"

#include "oletoolkit/component_folders.h"
#include "platform/user_prompts.h"
#include "platform/modules.h"

// Binds the two Bento entries on first use. Each pointer starts at a tripwire function that loads
// the library, replaces the pointer with the real entry and forwards the call, so later calls go
// straight there. The entries bind separately but share one library handle.
OmxStgCreateBentoEntry lpfnStgCreateBento = TripwireStgCreateBento;
OmxStgOpenBentoEntry lpfnStgOpenBento = TripwireStgOpenBento;

namespace {

HMODULE g_library = nullptr;
const char kCaption[] = "Ombrix Assertion Failure";

// The entry by its decorated name, loading the library first when needed; null after telling why.
FARPROC bind(const char* entryName, const char* notLoaded, const char* notFound) {
    // A failed load leaves the handle null, so the next call tries again and shows the message
    // again.
    if (!g_library) g_library = OmxLoadComponent("OMXCASK.DLL");
    if (!g_library) {
        MessageBoxA(nullptr, notLoaded, kCaption, MB_ICONHAND);
        return nullptr;
    }
    // The decorated name carries the size of the arguments: four of 4 bytes make @16, six make
    // @24.
    FARPROC entry = GetProcAddress(g_library, entryName);
    if (!entry) MessageBoxA(nullptr, notFound, kCaption, MB_ICONHAND);
    return entry;
}

}  // namespace

HRESULT TripwireStgCreateBento(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out) {
    FARPROC entry =
        bind("_StgCreateBento@16",
             "KEGVAULT_DLLNAME was not loaded by TripwireStgCreateBento\n_StgCreateBento@16 Returing E_FAIL",
             "KEGVAULT_DLLNAME was loaded but _StgCreateBento@16 could not be found in it by "
             "TripwireStgCreateBento\nReturing E_FAIL");
    if (!entry) return E_FAIL;
    // Replaced only after the entry is found; until then the tripwire stays in place and returns
    // E_FAIL.
    lpfnStgCreateBento = reinterpret_cast<OmxStgCreateBentoEntry>(entry);
    return lpfnStgCreateBento(name, mode, reserved, out);
}

HRESULT TripwireStgOpenBento(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                             IStorage** out) {
    FARPROC entry = bind("_StgOpenBento@24",
                         "KEGVAULT_DLLNAME was not loaded by TripwireStgOpenBento\n_StgOpenBento@24 Returing E_FAIL",
                         "KEGVAULT_DLLNAME was loaded but _StgOpenBento@24 could not be found in it by "
                         "TripwireStgOpenBento\nReturing E_FAIL");
    if (!entry) return E_FAIL;
    lpfnStgOpenBento = reinterpret_cast<OmxStgOpenBentoEntry>(entry);
    return lpfnStgOpenBento(name, priority, mode, exclude, reserved, out);
}

void OmxResetStorageBinding() {
    // Forgets the handle without freeing it; OmxFreeStorageLibrary is the one that also unloads.
    g_library = nullptr;
    lpfnStgCreateBento = TripwireStgCreateBento;
    lpfnStgOpenBento = TripwireStgOpenBento;
}

void OmxFreeStorageLibrary() {
    if (g_library) FreeLibrary(g_library);
    // The pointers must go back to the tripwires, as they would otherwise point into an unloaded
    // library.
    OmxResetStorageBinding();
}

// Null until a tripwire has loaded the library, and again after a reset.
HMODULE OmxStorageLibrary() { return g_library; }
