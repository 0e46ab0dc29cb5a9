// Helpers over common sequences of OLE calls for containers and servers: compound-file storages
// with a message on failure, rendering an object into a storage, stream or metafile, data as a
// private copy, object descriptors, embedded-object set-up and display aspects, paste entries,
// and moniker and running-object chores.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/monikers.h"
#include "platform/ole_objects.h"

// One format the Paste Special dialog offers.
struct OLEUIPASTEENTRY {
    FORMATETC fmtetc;
    LPCOLESTR lpstrFormatName;
    LPCOLESTR lpstrResultText;
    DWORD dwFlags;
    DWORD dwScratchSpace;  // 1 once the data object was found to supply the entry
};
static_assert(sizeof(OLEUIPASTEENTRY) == 36 && offsetof(OLEUIPASTEENTRY, dwScratchSpace) == 32);
using LPOLEUIPASTEENTRY = OLEUIPASTEENTRY*;
inline constexpr DWORD OLEUIPASTE_PASTEONLY = 0, OLEUIPASTE_LINKTYPE1 = 1, OLEUIPASTE_ENABLEICON = 0x100,
                       OLEUIPASTE_PASTE = 0x200, OLEUIPASTE_LINKANYTYPE = 0x400;

// The room a temporary file moniker's name needs, terminator included.
inline constexpr int OLESTD_TEMP_MONIKER_NAME_CHARS = 39;

extern "C" {
// Storages; each gives the storage or null. The root functions show the language library's
// message on failure.
OMX_API IStorage* OleStdCreateRootStorage(LPCOLESTR name, DWORD mode);
OMX_API IStorage* OleStdOpenRootStorage(LPCOLESTR name, DWORD mode);
OMX_API IStorage* OleStdOpenOrCreateRootStorage(LPCOLESTR name, DWORD mode);
OMX_API IStorage* OleStdCreateChildStorage(IStorage* parent, LPCOLESTR name);
OMX_API IStorage* OleStdOpenChildStorage(IStorage* parent, LPCOLESTR name, DWORD mode);
OMX_API IStorage* OleStdCreateStorageOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, DWORD mode);
OMX_API IStorage* OleStdCreateTempStorage(BOOL useMemory, DWORD mode);
// A full medium is committed again with overwrite; FALSE (after the message) when it still fails.
OMX_API BOOL OleStdCommitStorage(IStorage* storage);
OMX_API HRESULT OleStdDestroyAllElements(IStorage* storage);

// Media and data.
OMX_API HGLOBAL OleStdGetData(IDataObject* data, CLIPFORMAT format, DVTARGETDEVICE* device, DWORD aspect,
                              STGMEDIUM* medium);
OMX_API HRESULT OleStdGetObjectAsStorage(IPersistStorage* object, FORMATETC* format, STGMEDIUM* medium, BOOL useMemory);
OMX_API HRESULT OleStdGetObjectAsStream(IPersistStream* object, REFCLSID clsid, FORMATETC* format, STGMEDIUM* medium);
OMX_API HGLOBAL OleStdGetObjectAsMetafile(IUnknown* object, DWORD aspect, const SIZEL* extent, DVTARGETDEVICE* device);
OMX_API HRESULT OleStdSetIconInCache(IUnknown* object, HGLOBAL iconMetafile);

// Object descriptors.
OMX_API HGLOBAL OleStdGetObjectDescriptorOfObject(IUnknown* object, LPCOLESTR sourceOfCopy, DWORD drawAspect,
                                                  POINTL point, const SIZEL* extent);
OMX_API HGLOBAL OleStdFetchObjectDescriptor(IDataObject* data, STGMEDIUM* medium, CLIPFORMAT* format);

// Embedded objects.
OMX_API BOOL OleStdSetupContainedObject(IUnknown* object, DWORD drawAspect, LPCOLESTR containerApp,
                                        LPCOLESTR containerDocument, IAdviseSink* sink, BOOL primeFirst);
OMX_API HRESULT OleStdSwitchDisplayAspect(IUnknown* object, DWORD* currentAspect, DWORD newAspect, HGLOBAL iconMetafile,
                                          BOOL deleteOldAspect, BOOL setAdvise, IAdviseSink* sink, BOOL* mustUpdate);

// Paste entries.
OMX_API void OleStdMarkPasteEntries(IDataObject* data, OLEUIPASTEENTRY* entries, int count);
OMX_API int OleStdGetPasteEntryIndex(IDataObject* data, OLEUIPASTEENTRY* entries, int count);

// Monikers and running objects.
OMX_API HRESULT OleStdRegisterRunning(IUnknown* object, IMoniker* moniker, DWORD* registration);
OMX_API void OleStdRevokeRunning(DWORD* registration);
OMX_API void OleStdNoteChangeTimeNow(DWORD registration);
OMX_API void OleStdNoteChangeTimeFromFile(LPCOLESTR fileName, DWORD registration);
OMX_API HRESULT OleStdCreateTempFileMoniker(LPCOLESTR prefix, UINT* counter, LPOLESTR name, IMoniker** moniker);
OMX_API IMoniker* OleStdGetFirstComponentMoniker(IMoniker* moniker);
OMX_API ULONG OleStdGetMonikerFileNameLength(IMoniker* moniker);
OMX_API HRESULT OleStdMkParseDisplayName(REFCLSID clsid, IBindCtx* bc, LPOLESTR displayName, ULONG* eaten,
                                         IMoniker** moniker);
OMX_API int OleStdGetLeadingPathItem(LPCOLESTR displayName, LPOLESTR item, int count);
}
