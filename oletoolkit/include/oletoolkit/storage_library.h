// The storage library of container files, loaded on first use: each entry starts as a stub that
// loads the library and binds the entry, or reports why it could not and answers E_FAIL.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/storage.h"

using OmxStgCreateBentoEntry = HRESULT (*)(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
using OmxStgOpenBentoEntry = HRESULT (*)(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude,
                                         DWORD reserved, IStorage** out);

// The current entries; the stubs below until bound.
OMX_API extern OmxStgCreateBentoEntry lpfnStgCreateBento;
OMX_API extern OmxStgOpenBentoEntry lpfnStgOpenBento;

OMX_API HRESULT TripwireStgCreateBento(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
OMX_API HRESULT TripwireStgOpenBento(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                     IStorage** out);
OMX_API void OmxResetStorageBinding();
OMX_API void OmxFreeStorageLibrary();
// The library's module while it is loaded, else null.
OMX_API HMODULE OmxStorageLibrary();
