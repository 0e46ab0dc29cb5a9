// OMXSTGMEDIUM: the toolkit's storage medium, laid out as STGMEDIUM but carrying wrappers for
// stream and storage media; and its release.
#pragma once
#include "oletoolkit/storage_wrapper.h"
#include "platform/data_transfer.h"

struct OMXSTGMEDIUM {
    DWORD tymed;
    union {
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        COmxStream* stream;
        COmxStorage* storage;
    };
    IUnknown* pUnkForRelease;
};
static_assert(sizeof(OMXSTGMEDIUM) == sizeof(STGMEDIUM));

// Frees what the medium holds (a wrapper is shut down, not freed) and zeroes it.
OMX_API void OmxReleaseStgMedium(OMXSTGMEDIUM* medium);
