// The release of the toolkit's storage medium: wrappers are shut down, everything else as the
// platform releases a medium.
#include "oletoolkit/storage_medium.h"

#include "platform/task_memory.h"

void OmxReleaseStgMedium(OMXSTGMEDIUM* medium) {
    if (!medium || medium->tymed == TYMED_NULL) return;
    const bool own = medium->pUnkForRelease == nullptr;
    switch (medium->tymed) {
        case TYMED_ISTREAM:
            if (medium->stream) medium->stream->Shutdown(FALSE);
            break;
        case TYMED_ISTORAGE:
            if (medium->storage) medium->storage->Shutdown(FALSE);
            break;
        case TYMED_FILE:
        case TYMED_HGLOBAL:
        case TYMED_GDI:
        case TYMED_MFPICT:
            if (own) {
                STGMEDIUM plain = {};
                plain.tymed = medium->tymed;
                plain.hGlobal = medium->hGlobal;
                ReleaseStgMedium(&plain);
            } else if (medium->tymed == TYMED_FILE) {
                CoTaskMemFree(medium->lpszFileName);  // the name is freed in any case
            }
            break;
        default:
            break;
    }
    if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
