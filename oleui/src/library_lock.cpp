// The library lock count, DllCanUnloadNow and the hold on the outside dialogs library.
#include "library_lock.h"
#include "oleui/ole_std.h"

namespace {
// Changed on the user-interface thread only. An unlock without a lock still lowers it: callers
// unlock only after a successful lock.
long libraryLocks = 0;
}  // namespace

void lockOleUILibrary() { ++libraryLocks; }
void unlockOleUILibrary() { --libraryLocks; }

extern "C" HRESULT OleUICanUnloadNow() { return libraryLocks == 0 ? S_OK : S_FALSE; }

extern "C" HRESULT DllCanUnloadNow() { return OleUICanUnloadNow(); }

extern "C" HRESULT OleUILockDialogsLibrary(DWORD lock) {
    if (lock == 1) {
        // Only kept loaded on a client's behalf: nothing in it is called.
        char16_t name[] = u"OMXDLGS.dll";
        if (!CoLoadLibrary(name, TRUE)) return CO_E_DLLNOTFOUND;
        lockOleUILibrary();
        return S_OK;
    }
    unlockOleUILibrary();
    return S_OK;
}
