// The bottom layer of the OLE user-interface library: task memory, format and target-device
// copies and comparisons, object descriptors, the two small enumerators, interface conveniences,
// method-table stubs and the library lock that decides whether the library may be unloaded.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/com.h"
#include "platform/data_transfer.h"
#include "platform/global_memory.h"

// One slot of a hand-built method table.
using OleStdMethodSlot = void (*)();

extern "C" {
// Task memory, fetched from the task allocator on every call.
OMX_API void* OleStdMallocBlock(ULONG size);
OMX_API void OleStdFreeBlock(void* block);
OMX_API void* OleStdReallocBlock(void* block, ULONG size);
OMX_API ULONG OleStdGetSize(void* block);  // (ULONG)-1 without an allocator
OMX_API void OleStdFreeByAllocator(void* block, IMalloc* allocator);
OMX_API LPOLESTR OleStdCopyString(LPCOLESTR text, IMalloc* allocator);

// Target devices and formats. Devices are copied only when they give at least the fixed 12 bytes
// and that many bytes can be read.
OMX_API DVTARGETDEVICE* OleStdCopyTargetDevice(const DVTARGETDEVICE* source);
OMX_API BOOL OleStdDeleteTargetDevice(DVTARGETDEVICE* device);
OMX_API BOOL OleStdCopyFormatEtc(FORMATETC* destination, const FORMATETC* source);
OMX_API BOOL OleStdCompareTargetDevice(const DVTARGETDEVICE* a, const DVTARGETDEVICE* b);
// 0 equal, 1 different, -1 a is contained in b (its aspects and media are a subset of b's).
OMX_API int OleStdCompareFormatEtc(const FORMATETC* a, const FORMATETC* b);
OMX_API BOOL OleStdIsFormatEtcInArray(const FORMATETC* format, const FORMATETC* array, int count);
OMX_API BOOL OleStdCopyStatData(STATDATA* destination, const STATDATA* source);

// A movable shared block: the 52-byte head, then the user type and the source of copy.
OMX_API HGLOBAL OleStdGetObjectDescriptor(REFCLSID clsid, DWORD drawAspect, SIZEL extent, POINTL point, DWORD status,
                                          LPCOLESTR fullUserType, LPCOLESTR sourceOfCopy);

// Enumerators over deep copies of the elements; null for more than 65,535 elements.
OMX_API IEnumFORMATETC* OleStdEnumFormatEtc_Create(ULONG count, const FORMATETC* formats);
OMX_API IEnumSTATDATA* OleStdEnumStatData_Create(ULONG count, const STATDATA* items);

// Conveniences.
OMX_API ULONG OleStdReleaseInterface(IUnknown* object);
OMX_API ULONG OleStdTraceRelease(IUnknown* object, LPCOLESTR traceText);
OMX_API IUnknown* OleStdQueryObjectInterface(IUnknown* object, REFIID iid);
OMX_API BOOL OleStdIsLinkObject(IUnknown* object);

// Method-table stubs: every slot of a fresh table reports that it is not implemented.
OMX_API void OleStdInitMethodTable(OleStdMethodSlot* table, UINT sizeInBytes);
OMX_API BOOL OleStdAllMethodsImplemented(const OleStdMethodSlot* table, UINT sizeInBytes);
OMX_API HRESULT OleStdNoteUnimplemented(void* thisPointer);

// The library lock: live enumerators and message filters and held dialogs libraries.
OMX_API HRESULT OleUICanUnloadNow();
OMX_API HRESULT DllCanUnloadNow();
OMX_API HRESULT OleUILockDialogsLibrary(DWORD lock);
}
