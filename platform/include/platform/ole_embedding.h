// Embedded, linked and static objects: creation, loading and saving, running, and the handler
// the platform wraps round an object's server.
//
// The handler aggregates the server's object while it runs and adds IViewObject2, IOleCache2 and
// IRunnableObject. IOleObject, IDataObject and IPersistStorage pass through to the server while it
// runs; otherwise they answer from the registry and from the cache, whose presentations are kept
// in the object's storage, so a loaded object draws and gives its extent before it runs. A link
// object binds to its source through its moniker (the running object table first) and keeps the
// moniker and update option in its storage. Closing an object stops its server and drops its
// running locks.
#pragma once
#include "platform/export.h"
#include "platform/monikers.h"
#include "platform/ole_objects.h"

// The classes of the platform's link and static objects.
inline constexpr CLSID CLSID_StdOleLink = makeOleGuid(0x00000300);
inline constexpr CLSID CLSID_Picture_Metafile = makeOleGuid(0x00000315);
inline constexpr CLSID CLSID_Picture_Dib = makeOleGuid(0x00000316);

extern "C" {
// The class's object in the handler, InitNew into the storage, running; the cache made as the
// render option asks (OLERENDER_DRAW: the content as a metafile picture).
VKPLATFORM_API HRESULT OleCreate(REFCLSID clsid, REFIID riid, DWORD render, FORMATETC* format, IOleClientSite* site,
                                 IStorage* storage, void** out);
// The file's class (GetClassFile), InitNew into the storage, then the file loaded into it.
VKPLATFORM_API HRESULT OleCreateFromFile(REFCLSID clsid, LPCOLESTR fileName, REFIID riid, DWORD render,
                                         FORMATETC* format, IOleClientSite* site, IStorage* storage, void** out);
VKPLATFORM_API HRESULT OleCreateLinkToFile(LPCOLESTR fileName, REFIID riid, DWORD render, FORMATETC* format,
                                           IOleClientSite* site, IStorage* storage, void** out);
// A link object on the moniker; it binds to its source when it can (not being able to is no failure).
VKPLATFORM_API HRESULT OleCreateLink(IMoniker* moniker, REFIID riid, DWORD render, FORMATETC* format,
                                     IOleClientSite* site, IStorage* storage, void** out);
// From a data object offering "Embedded Object" (or "Embed Source"): the storage it gives copied
// in, loaded and run; from "FileName": the file's object (OleCreateFromFile); from a picture
// only: a static object. "Link Source" data makes a link on the moniker it holds.
VKPLATFORM_API HRESULT OleCreateFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                         IOleClientSite* site, IStorage* storage, void** out);
VKPLATFORM_API HRESULT OleCreateLinkFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                             IOleClientSite* site, IStorage* storage, void** out);
// A picture of the data (CF_METAFILEPICT as TYMED_MFPICT or CF_BITMAP as TYMED_GDI): OLEMISC_STATIC,
// it draws and saves its picture and refuses verbs with OLE_E_STATIC.
VKPLATFORM_API HRESULT OleCreateStaticFromData(IDataObject* data, REFIID riid, DWORD render, FORMATETC* format,
                                               IOleClientSite* site, IStorage* storage, void** out);
// S_OK when an object can be made from the data ("Embedded Object", "Embed Source", "FileName"),
// OLE_S_STATIC when only a static picture can, S_FALSE otherwise.
VKPLATFORM_API HRESULT OleQueryCreateFromData(IDataObject* data);
// S_OK when the data offers "Link Source"; S_FALSE otherwise.
VKPLATFORM_API HRESULT OleQueryLinkFromData(IDataObject* data);
// The object of the storage's class in its handler, loaded and not running.
VKPLATFORM_API HRESULT OleLoad(IStorage* storage, REFIID riid, IOleClientSite* site, void** out);
// WriteClassStg, then IPersistStorage::Save (which saves the cache's presentations); the caller
// calls SaveCompleted.
VKPLATFORM_API HRESULT OleSave(IPersistStorage* persist, IStorage* storage, BOOL sameAsLoad);

// Through IRunnableObject; objects without one run already.
VKPLATFORM_API HRESULT OleRun(IUnknown* object);
VKPLATFORM_API BOOL OleIsRunning(IOleObject* object);
VKPLATFORM_API HRESULT OleLockRunning(IUnknown* object, BOOL lock, BOOL lastUnlockCloses);
VKPLATFORM_API HRESULT OleSetContainedObject(IUnknown* object, BOOL contained);
// A handler for the class, not running, aggregated by `outer` when one is given (riid must then
// be IID_IUnknown).
VKPLATFORM_API HRESULT OleCreateDefaultHandler(REFCLSID clsid, IUnknown* outer, REFIID riid, void** out);
// Draws the object's IViewObject into the rectangle.
VKPLATFORM_API HRESULT OleDraw(IUnknown* object, DWORD aspect, HDC dc, LPCRECT bounds);
}

// Tests: make a class answer REGDB_E_CLASSNOTREG, its server fail to start
// (CO_E_SERVER_EXEC_FAILURE), or every link's source look like another class when bound
// (OLE_E_CLASSDIFF); forget every switch.
VKPLATFORM_API void oleSwitchClassNotRegistered(REFCLSID clsid, bool on);
VKPLATFORM_API void oleSwitchServerCannotStart(REFCLSID clsid, bool on);
VKPLATFORM_API void oleSwitchLinkSourceChangesClass(bool on);
VKPLATFORM_API void oleSwitchesReset();
