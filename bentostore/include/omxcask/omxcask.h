// OMXCASK: OLE storages and streams kept inside one container file. The entry points of the
// library; every result is an HRESULT and every name a UTF-16 string.
#pragma once
#include "casklib/casklib.h"
#include "omxcask/export.h"
#include "platform/storage.h"

// Private interface ids: a storage or stream of this library answers QueryInterface for them.
inline constexpr IID IID_IBenStorage = {0x6F6D7801, 0x4341, 0x534B, {0x80, 0x42, 0x45, 0x4E, 0x54, 0x4F, 0x00, 0x01}};
inline constexpr IID IID_IBenStream = {0x6F6D7802, 0x4341, 0x534B, {0x80, 0x42, 0x45, 0x4E, 0x54, 0x4F, 0x00, 0x01}};

extern "C" {
// Creates a root storage in a new container file (a temporary one for a null or empty name).
OMXCASK_API HRESULT StgCreateBento(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
// The same inside a container the caller has open; no file is created or opened.
OMXCASK_API HRESULT StgCreateBentoEx(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out,
                                     CMWContainer container, CMWObject object, void* refCon);
// Opens the root storage of a container file. A priority storage of this library supplies the
// name and is consumed (released); so is any other priority storage.
OMXCASK_API HRESULT StgOpenBento(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                 IStorage** out);
OMXCASK_API HRESULT StgOpenBentoEx(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                   IStorage** out, CMWContainer container, CMWObject object, void* refCon);
// S_OK for a container file of this library, S_FALSE for a file that is not one.
OMXCASK_API HRESULT StgIsStorageBento(const OLECHAR* name);
OMXCASK_API HRESULT StgIsStorageBentoEx(const OLECHAR* name, CMWContainer container, CMWObject object, void* refCon);
// The class of the root storage; for other files the platform's answer.
OMXCASK_API HRESULT GetClassBento(const OLECHAR* name, CLSID* clsid);
OMXCASK_API HRESULT GetClassBentoEx(const OLECHAR* name, CMWContainer container, CMWObject object, void* refCon,
                                    CLSID* clsid);
// Sets the file times of a container file; null times are left as they are.
OMXCASK_API HRESULT StgSetTimesBento(const OLECHAR* name, const FILETIME* creation, const FILETIME* access,
                                     const FILETIME* modification);
// Finds the root object of that file name in a caller's container; the handle is the caller's.
OMXCASK_API HRESULT StgGetRootStorage(const OLECHAR* name, CMWContainer container, CMWObject* out);
}
