// Embedded and linked objects: the object and its client site, verbs, caches, views, links,
// running and advise holders, with their constants.
#pragma once
#include "platform/data_transfer.h"
#include "platform/item_containers.h"

// Declares the calls a container and its embedded or linked object make on each other, with the
// constants their DWORD parameters take. The container passes its IOleClientSite to
// IOleObject::SetClientSite and the object calls back through it; IRunnableObject starts the
// server, IViewObject draws, and IOleCache keeps presentations for when the server is not running.
// Callers reach the methods by vtable slot, so inserting or reordering virtual methods breaks
// modules built against the old order.
struct MSG;
struct LOGPALETTE;
using LPMSG = MSG*;

inline constexpr IID IID_IEnumOLEVERB = makeOleGuid(0x00000104);
inline constexpr IID IID_IViewObject = makeOleGuid(0x0000010D);
inline constexpr IID IID_IOleAdviseHolder = makeOleGuid(0x00000111);
inline constexpr IID IID_IOleObject = makeOleGuid(0x00000112);
inline constexpr IID IID_IOleClientSite = makeOleGuid(0x00000118);
inline constexpr IID IID_IOleLink = makeOleGuid(0x0000011D);
inline constexpr IID IID_IOleCache = makeOleGuid(0x0000011E);
inline constexpr IID IID_IRunnableObject = makeOleGuid(0x00000126);
inline constexpr IID IID_IViewObject2 = makeOleGuid(0x00000127);
inline constexpr IID IID_IOleCache2 = makeOleGuid(0x00000128);

inline constexpr LONG OLEIVERB_PRIMARY = 0;
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;

enum OLECLOSE : DWORD { OLECLOSE_SAVEIFDIRTY = 0, OLECLOSE_NOSAVE = 1, OLECLOSE_PROMPTSAVE = 2 };
enum OLEWHICHMK : DWORD { OLEWHICHMK_CONTAINER = 1, OLEWHICHMK_OBJREL = 2, OLEWHICHMK_OBJFULL = 3 };
enum OLEGETMONIKER : DWORD {
    OLEGETMONIKER_ONLYIFTHERE = 1,
    OLEGETMONIKER_FORCEASSIGN = 2,
    OLEGETMONIKER_UNASSIGN = 3,
    OLEGETMONIKER_TEMPFORUSER = 4,
};
enum USERCLASSTYPE : DWORD { USERCLASSTYPE_FULL = 1, USERCLASSTYPE_SHORT = 2, USERCLASSTYPE_APPNAME = 3 };
// Bits to be combined: a static object with OLEMISC_CANTLINKINSIDE has 0x8 | 0x10 = 0x18, which
// the registry's MiscStatus holds in decimal as 24.
enum OLEMISC : DWORD {
    OLEMISC_RECOMPOSEONRESIZE = 0x1,
    OLEMISC_ONLYICONIC = 0x2,
    OLEMISC_INSERTNOTREPLACE = 0x4,
    OLEMISC_STATIC = 0x8,
    OLEMISC_CANTLINKINSIDE = 0x10,
    OLEMISC_CANLINKBYOLE1 = 0x20,
    OLEMISC_ISLINKOBJECT = 0x40,
    OLEMISC_INSIDEOUT = 0x80,
    OLEMISC_ACTIVATEWHENVISIBLE = 0x100,
    OLEMISC_RENDERINGISDEVICEINDEPENDENT = 0x200,
};
enum OLEVERBATTRIB : DWORD { OLEVERBATTRIB_NEVERDIRTIES = 1, OLEVERBATTRIB_ONCONTAINERMENU = 2 };
// One choice, not bits: OLERENDER_ASIS is 3, so masking with OLERENDER_DRAW (3 & 1 = 1) would
// mistake it for drawing. Compare for equality.
enum OLERENDER : DWORD { OLERENDER_NONE = 0, OLERENDER_DRAW = 1, OLERENDER_FORMAT = 2, OLERENDER_ASIS = 3 };
enum OLEUPDATE : DWORD { OLEUPDATE_ALWAYS = 1, OLEUPDATE_ONCALL = 3 };
enum OLELINKBIND : DWORD { OLELINKBIND_EVENIFCLASSDIFF = 1 };
inline constexpr DWORD UPDFCACHE_NODATACACHE = 0x1;
inline constexpr DWORD UPDFCACHE_ONSAVECACHE = 0x2;
inline constexpr DWORD UPDFCACHE_ONSTOPCACHE = 0x4;
inline constexpr DWORD UPDFCACHE_NORMALCACHE = 0x8;
inline constexpr DWORD UPDFCACHE_IFBLANK = 0x10;
// A condition on the other bits rather than a choice of cache entries, so UPDFCACHE_ALL leaves it
// out.
inline constexpr DWORD UPDFCACHE_ONLYIFBLANK = 0x80000000;
inline constexpr DWORD UPDFCACHE_IFBLANKORONSAVECACHE = UPDFCACHE_IFBLANK | UPDFCACHE_ONSAVECACHE;
// ~0x80000000 is 0x7FFFFFFF; taking out UPDFCACHE_NODATACACHE as well gives 0x7FFFFFFE below.
inline constexpr DWORD UPDFCACHE_ALL = ~UPDFCACHE_ONLYIFBLANK;
inline constexpr DWORD UPDFCACHE_ALLBUTNODATACACHE = UPDFCACHE_ALL & ~UPDFCACHE_NODATACACHE;
enum DISCARDCACHE : DWORD { DISCARDCACHE_SAVEIFDIRTY = 0, DISCARDCACHE_NOSAVE = 1 };

struct OLEVERB {
    LONG lVerb;
    LPOLESTR lpszVerbName;
    DWORD fuFlags;
    DWORD grfAttribs;
};
using LPOLEVERB = OLEVERB*;
// Four 4-byte members at 0, 4, 8 and 12 make 16. With 8-byte pointers, padding would move
// grfAttribs to 20 and the size to 24, and the build would stop here.
static_assert(sizeof(OLEVERB) == 16 && offsetof(OLEVERB, grfAttribs) == 12);

struct IEnumOLEVERB : IUnknown {
    // S_FALSE means fewer than celt verbs were left; pceltFetched may be null only when celt is 1.
    // The caller frees each lpszVerbName with CoTaskMemFree.
    virtual HRESULT Next(ULONG celt, OLEVERB* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumOLEVERB** ppenum) = 0;
};

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    // assign takes an OLEGETMONIKER and whichMoniker an OLEWHICHMK; both are DWORD, so the
    // compiler accepts them swapped.
    virtual HRESULT GetMoniker(DWORD assign, DWORD whichMoniker, IMoniker** out) = 0;
    virtual HRESULT GetContainer(IOleContainer** out) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL show) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};
using LPOLECLIENTSITE = IOleClientSite*;

struct IOleObject : IUnknown {
    // The object holds a reference on the site until another, or null, is set. When the site also
    // holds the object, that cycle lasts until one side lets go.
    virtual HRESULT SetClientSite(IOleClientSite* site) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** site) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR containerApp, LPCOLESTR containerObject) = 0;
    // saveOption is an OLECLOSE. A save goes through the site's SaveObject, so the site must still
    // be set; closing does not release the caller's references.
    virtual HRESULT Close(DWORD saveOption) = 0;
    virtual HRESULT SetMoniker(DWORD whichMoniker, IMoniker* moniker) = 0;
    virtual HRESULT GetMoniker(DWORD assign, DWORD whichMoniker, IMoniker** out) = 0;
    virtual HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) = 0;
    virtual HRESULT GetClipboardData(DWORD reserved, IDataObject** out) = 0;
    virtual HRESULT DoVerb(LONG verb, LPMSG msg, IOleClientSite* activeSite, LONG lindex, HWND parent,
                           LPCRECT posRect) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** out) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* clsid) = 0;
    virtual HRESULT GetUserType(DWORD form, LPOLESTR* userType) = 0;
    // Content sizes are in HIMETRIC, 2540 to the inch: 192 pixels at 96 per inch are 192 * 2540 /
    // 96 = 5080.
    virtual HRESULT SetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT GetExtent(DWORD aspect, SIZEL* size) = 0;
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** out) = 0;
    virtual HRESULT GetMiscStatus(DWORD aspect, DWORD* status) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* palette) = 0;
};
using LPOLEOBJECT = IOleObject*;

struct IOleAdviseHolder : IUnknown {
    virtual HRESULT Advise(IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** out) = 0;
    virtual HRESULT SendOnRename(IMoniker* moniker) = 0;
    virtual HRESULT SendOnSave() = 0;
    virtual HRESULT SendOnClose() = 0;
};

// Drawing stops early when continueDrawing answers FALSE.
using ViewContinueProc = BOOL (*)(DWORD continueArgument);

struct IViewObject : IUnknown {
    virtual HRESULT Draw(DWORD aspect, LONG lindex, void* aspectInfo, DVTARGETDEVICE* device, HDC targetInfo, HDC draw,
                         LPCRECTL bounds, LPCRECTL windowBounds, ViewContinueProc continueDrawing,
                         DWORD continueArgument) = 0;
    virtual HRESULT GetColorSet(DWORD aspect, LONG lindex, void* aspectInfo, DVTARGETDEVICE* device, HDC targetInfo,
                                LOGPALETTE** colorSet) = 0;
    virtual HRESULT Freeze(DWORD aspect, LONG lindex, void* aspectInfo, DWORD* freeze) = 0;
    virtual HRESULT Unfreeze(DWORD freeze) = 0;
    // One sink at a time, hence no connection number: a new call replaces the sink and null
    // removes it.
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) = 0;
    virtual HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) = 0;
};

struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD aspect, LONG lindex, DVTARGETDEVICE* device, LPSIZEL size) = 0;
};

struct IOleCache : IUnknown {
    virtual HRESULT Cache(FORMATETC* format, DWORD advf, DWORD* connection) = 0;
    virtual HRESULT Uncache(DWORD connection) = 0;
    virtual HRESULT EnumCache(IEnumSTATDATA** out) = 0;
    virtual HRESULT InitCache(IDataObject* data) = 0;
    // With release TRUE the cache owns the medium once the call succeeds and frees it; with FALSE
    // the caller still owns it.
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
};

struct IOleCache2 : IOleCache {
    virtual HRESULT UpdateCache(IDataObject* data, DWORD updateFlags, void* reserved) = 0;
    virtual HRESULT DiscardCache(DWORD discardOptions) = 0;
};

struct IRunnableObject : IUnknown {
    virtual HRESULT GetRunningClass(CLSID* clsid) = 0;
    virtual HRESULT Run(IBindCtx* bc) = 0;
    // A BOOL, not an HRESULT: SUCCEEDED would hold for TRUE and FALSE alike, as both are at least
    // 0.
    virtual BOOL IsRunning() = 0;
    // Locks are counted, so each TRUE needs its FALSE; lastUnlockCloses matters only on the unlock
    // that removes the last one.
    virtual HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) = 0;
    virtual HRESULT SetContainedObject(BOOL contained) = 0;
};

struct IOleLink : IUnknown {
    virtual HRESULT SetUpdateOptions(DWORD updateOptions) = 0;
    virtual HRESULT GetUpdateOptions(DWORD* updateOptions) = 0;
    virtual HRESULT SetSourceMoniker(IMoniker* moniker, REFCLSID clsid) = 0;
    virtual HRESULT GetSourceMoniker(IMoniker** moniker) = 0;
    virtual HRESULT SetSourceDisplayName(LPCOLESTR displayName) = 0;
    virtual HRESULT GetSourceDisplayName(LPOLESTR* displayName) = 0;
    // Without OLELINKBIND_EVENIFCLASSDIFF, a source whose class differs from the one the link
    // remembers gives OLE_E_CLASSDIFF.
    virtual HRESULT BindToSource(DWORD bindFlags, IBindCtx* bc) = 0;
    virtual HRESULT BindIfRunning() = 0;
    virtual HRESULT GetBoundSource(IUnknown** source) = 0;
    // Drops the connection but keeps the moniker, so the link can bind again.
    virtual HRESULT UnbindSource() = 0;
    virtual HRESULT Update(IBindCtx* bc) = 0;
};
