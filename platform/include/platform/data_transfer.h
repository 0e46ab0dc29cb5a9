// Data objects: formats, target devices, advise sinks and the data-object interfaces through
// which the clipboard, drag and drop and embedded objects hand data around.
#pragma once
#include "platform/compound_file.h"
#include "platform/geometry.h"
#include "platform/metafile.h"

// Declares the structures and abstract interfaces of OLE data transfer. A caller describes the
// rendering it wants in a FORMATETC, hands it to an IDataObject and gets the data back in a
// STGMEDIUM. Change notices run the other way: a sink registered with DAdvise or an
// IDataAdviseHolder is called back until its connection number is given up. The static asserts
// hold pointers to 4 bytes, so the header compiles only for 32-bit targets.
struct IMoniker;

inline constexpr IID IID_IEnumFORMATETC = makeOleGuid(0x00000103);
inline constexpr IID IID_IEnumSTATDATA = makeOleGuid(0x00000105);
inline constexpr IID IID_IDataObject = makeOleGuid(0x0000010E);
inline constexpr IID IID_IAdviseSink = makeOleGuid(0x0000010F);
inline constexpr IID IID_IDataAdviseHolder = makeOleGuid(0x00000110);
inline constexpr IID IID_IAdviseSink2 = makeOleGuid(0x00000125);

// Standard clipboard formats; registered ones start at 0xC000.
inline constexpr CLIPFORMAT CF_TEXT = 1;
inline constexpr CLIPFORMAT CF_BITMAP = 2;
inline constexpr CLIPFORMAT CF_METAFILEPICT = 3;
inline constexpr CLIPFORMAT CF_OEMTEXT = 7;
inline constexpr CLIPFORMAT CF_DIB = 8;
inline constexpr CLIPFORMAT CF_PALETTE = 9;
inline constexpr CLIPFORMAT CF_UNICODETEXT = 13;
inline constexpr CLIPFORMAT CF_ENHMETAFILE = 14;

enum DVASPECT : DWORD { DVASPECT_CONTENT = 1, DVASPECT_THUMBNAIL = 2, DVASPECT_ICON = 4, DVASPECT_DOCPRINT = 8 };
enum DATADIR : DWORD { DATADIR_GET = 1, DATADIR_SET = 2 };
// Flags that combine by or: ADVF_PRIMEFIRST | ADVF_ONLYONCE = 6 asks for one notice at once and
// none after it.
enum ADVF : DWORD {
    ADVF_NODATA = 1,
    ADVF_PRIMEFIRST = 2,
    ADVF_ONLYONCE = 4,
    ADVFCACHE_NOHANDLER = 8,
    ADVFCACHE_FORCEBUILTIN = 16,
    ADVFCACHE_ONSAVE = 32,
    ADVF_DATAONSTOP = 64,
};

// A target device: offsets from the start of the structure to the driver, device and port
// names and the device mode, all inside tdData.
struct DVTARGETDEVICE {
    DWORD tdSize;
    WORD tdDriverNameOffset;
    WORD tdDeviceNameOffset;
    WORD tdPortNameOffset;
    WORD tdExtDevmodeOffset;
    // First byte of a variable tail. Offsets count from the structure's start, so the earliest one
    // into this array is 12, and sizeof (16 with padding) says nothing about the real length.
    BYTE tdData[1];
};
static_assert(offsetof(DVTARGETDEVICE, tdDriverNameOffset) == 4 && offsetof(DVTARGETDEVICE, tdData) == 12);

struct FORMATETC {
    // Two bytes of padding follow, so compare formats field by field rather than as raw memory.
    CLIPFORMAT cfFormat;
    // Copying the structure copies only this pointer; an independent copy needs its own target
    // device. Null means no particular device.
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    // A mask of acceptable media in a request, for example TYMED_HGLOBAL | TYMED_ISTREAM = 5,
    // whereas a filled STGMEDIUM names just one.
    DWORD tymed;
};
using LPFORMATETC = FORMATETC*;
static_assert(sizeof(FORMATETC) == 20 && offsetof(FORMATETC, ptd) == 4 && offsetof(FORMATETC, dwAspect) == 8 &&
              offsetof(FORMATETC, lindex) == 12 && offsetof(FORMATETC, tymed) == 16);

struct IAdviseSink;
struct STATDATA {
    FORMATETC formatetc;
    DWORD advf;
    // A raw pointer: copying the structure adds no reference.
    IAdviseSink* pAdvSink;
    DWORD dwConnection;
};
using LPSTATDATA = STATDATA*;
static_assert(sizeof(STATDATA) == 32 && offsetof(STATDATA, advf) == 20 && offsetof(STATDATA, dwConnection) == 28);

// "Object Descriptor" and "Link Source Descriptor" data: a fixed head, then the strings it
// points to by offsets from the start of the block (0: absent).
struct OBJECTDESCRIPTOR {
    ULONG cbSize;
    CLSID clsid;
    DWORD dwDrawAspect;
    SIZEL sizel;
    POINTL pointl;
    DWORD dwStatus;
    // Counted from the block's start, so a string behind the fixed head has an offset of at least
    // 52.
    DWORD dwFullUserTypeName;
    DWORD dwSrcOfCopy;
};
using LINKSRCDESCRIPTOR = OBJECTDESCRIPTOR;
static_assert(sizeof(OBJECTDESCRIPTOR) == 52 && offsetof(OBJECTDESCRIPTOR, dwDrawAspect) == 20 &&
              offsetof(OBJECTDESCRIPTOR, sizel) == 24 && offsetof(OBJECTDESCRIPTOR, pointl) == 32 &&
              offsetof(OBJECTDESCRIPTOR, dwStatus) == 40 && offsetof(OBJECTDESCRIPTOR, dwFullUserTypeName) == 44 &&
              offsetof(OBJECTDESCRIPTOR, dwSrcOfCopy) == 48);

struct IEnumFORMATETC : IUnknown {
    // By COM convention S_FALSE reports fewer than celt items, and pceltFetched may be null only
    // when celt is 1.
    virtual HRESULT Next(ULONG celt, FORMATETC* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumFORMATETC** ppenum) = 0;
};

struct IEnumSTATDATA : IUnknown {
    // The caller releases the pAdvSink of each entry it receives.
    virtual HRESULT Next(ULONG celt, STATDATA* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATDATA** ppenum) = 0;
};

struct IAdviseSink : IUnknown {
    virtual void OnDataChange(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual void OnViewChange(DWORD aspect, LONG lindex) = 0;
    virtual void OnRename(IMoniker* moniker) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};
using LPADVISESINK = IAdviseSink*;

struct IAdviseSink2 : IAdviseSink {
    virtual void OnLinkSrcChange(IMoniker* moniker) = 0;
};

// Callers reach these methods by their position in the virtual table, so reordering or inserting
// one breaks separately built implementations.
struct IDataObject : IUnknown {
    // The object supplies the medium and the caller frees it with ReleaseStgMedium; in GetDataHere
    // the caller supplies it.
    virtual HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* format) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) = 0;
    // With release TRUE, a successful call hands the medium to the object, and the caller must not
    // free it.
    virtual HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) = 0;
    virtual HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** ppenum) = 0;
    virtual HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT DUnadvise(DWORD connection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenum) = 0;
};
using LPDATAOBJECT = IDataObject*;

struct IDataAdviseHolder : IUnknown {
    virtual HRESULT Advise(IDataObject* data, FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) = 0;
    virtual HRESULT Unadvise(DWORD connection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** ppenum) = 0;
    // The holder fetches the data from the object passed here for sinks that did not ask for
    // ADVF_NODATA.
    virtual HRESULT SendOnDataChange(IDataObject* data, DWORD reserved, DWORD advf) = 0;
};
