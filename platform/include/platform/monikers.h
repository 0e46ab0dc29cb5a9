// Monikers, bind contexts and the running object table.
//
// Three moniker kinds exist here: a file moniker (a path), an item moniker (a delimiter and an
// item name inside the object to its left) and the generic composite (a sequence of the other
// kinds, never nested). Each saves itself into a stream in a format of this platform under a
// class identifier of its own, so OleLoadFromStream recreates it.
//
// Binding a file moniker looks in the running object table first, then asks GetClassFile for the
// file's class, creates it through the class table and loads the file with IPersistFile::Load.
// Binding an item asks the object to its left for IOleItemContainer and looks the item up there
// at the bind context's bind speed. Objects bound are held by the bind context until it goes or
// ReleaseBoundObjects is called.
#pragma once
#include "platform/export.h"
#include "platform/item_containers.h"
#include "platform/compound_file.h"
#include "platform/persist.h"

inline constexpr IID IID_IBindCtx = makeOleGuid(0x0000000E);
inline constexpr IID IID_IMoniker = makeOleGuid(0x0000000F);
inline constexpr IID IID_IRunningObjectTable = makeOleGuid(0x00000010);
inline constexpr IID IID_IEnumString = makeOleGuid(0x00000101);
inline constexpr IID IID_IEnumMoniker = makeOleGuid(0x00000102);

// The classes of this platform's monikers (their stream formats are this platform's own).
inline constexpr CLSID CLSID_FileMoniker = {
    0x5A1D0301, 0x7C3E, 0x4B21, {0x9E, 0x40, 0x6D, 0x0B, 0x4F, 0x11, 0x8A, 0x01}};
inline constexpr CLSID CLSID_ItemMoniker = {
    0x5A1D0302, 0x7C3E, 0x4B21, {0x9E, 0x40, 0x6D, 0x0B, 0x4F, 0x11, 0x8A, 0x01}};
inline constexpr CLSID CLSID_CompositeMoniker = {
    0x5A1D0303, 0x7C3E, 0x4B21, {0x9E, 0x40, 0x6D, 0x0B, 0x4F, 0x11, 0x8A, 0x01}};

inline constexpr HRESULT MK_E_CONNECTMANUALLY = VK_HR(0x800401E0);
inline constexpr HRESULT MK_E_EXCEEDEDDEADLINE = VK_HR(0x800401E1);
inline constexpr HRESULT MK_E_NEEDGENERIC = VK_HR(0x800401E2);
inline constexpr HRESULT MK_E_UNAVAILABLE = VK_HR(0x800401E3);
inline constexpr HRESULT MK_E_SYNTAX = VK_HR(0x800401E4);
inline constexpr HRESULT MK_E_NOOBJECT = VK_HR(0x800401E5);
inline constexpr HRESULT MK_E_INTERMEDIATEINTERFACENOTSUPPORTED = VK_HR(0x800401E7);
inline constexpr HRESULT MK_E_NOTBINDABLE = VK_HR(0x800401E8);
inline constexpr HRESULT MK_E_NOTBOUND = VK_HR(0x800401E9);
inline constexpr HRESULT MK_E_MUSTBOTHERUSER = VK_HR(0x800401EB);
inline constexpr HRESULT MK_E_NOINVERSE = VK_HR(0x800401EC);
inline constexpr HRESULT MK_E_NOSTORAGE = VK_HR(0x800401ED);
inline constexpr HRESULT MK_E_NOPREFIX = VK_HR(0x800401EE);
inline constexpr HRESULT MK_E_ENUMERATION_FAILED = VK_HR(0x800401EF);
inline constexpr HRESULT MK_S_REDUCED_TO_SELF = VK_HR(0x000401E2);
inline constexpr HRESULT MK_S_ME = VK_HR(0x000401E4);
inline constexpr HRESULT MK_S_HIM = VK_HR(0x000401E5);
inline constexpr HRESULT MK_S_US = VK_HR(0x000401E6);
inline constexpr HRESULT MK_S_MONIKERALREADYREGISTERED = VK_HR(0x000401E7);

enum MKSYS : DWORD {
    MKSYS_NONE = 0,
    MKSYS_GENERICCOMPOSITE = 1,
    MKSYS_FILEMONIKER = 2,
    MKSYS_ANTIMONIKER = 3,
    MKSYS_ITEMMONIKER = 4,
    MKSYS_POINTERMONIKER = 5,
};
enum MKRREDUCE : DWORD {
    MKRREDUCE_ALL = 0,
    MKRREDUCE_THROUGHUSER = 0x10000,
    MKRREDUCE_TOUSER = 0x20000,
    MKRREDUCE_ONE = 0x30000,
};
enum BINDSPEED : DWORD { BINDSPEED_INDEFINITE = 1, BINDSPEED_MODERATE = 2, BINDSPEED_IMMEDIATE = 3 };
enum BIND_FLAGS : DWORD { BIND_MAYBOTHERUSER = 1, BIND_JUSTTESTEXISTENCE = 2 };
inline constexpr DWORD ROTFLAGS_REGISTRATIONKEEPSALIVE = 1;
inline constexpr DWORD ROTFLAGS_ALLOWANYCLIENT = 2;
inline constexpr DWORD ACTIVEOBJECT_STRONG = 0;
inline constexpr DWORD ACTIVEOBJECT_WEAK = 1;

// A deadline of 0 binds without hurry; otherwise the tick count by which the bind should end.
struct BIND_OPTS {
    DWORD cbStruct;
    DWORD grfFlags;
    DWORD grfMode;
    DWORD dwTickCountDeadline;
};
static_assert(sizeof(BIND_OPTS) == 16);

struct IRunningObjectTable;
struct IEnumMoniker;

struct IEnumString : IUnknown {
    virtual HRESULT Next(ULONG celt, LPOLESTR* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumString** ppenum) = 0;
};

struct IBindCtx : IUnknown {
    virtual HRESULT RegisterObjectBound(IUnknown* object) = 0;
    virtual HRESULT RevokeObjectBound(IUnknown* object) = 0;
    virtual HRESULT ReleaseBoundObjects() = 0;
    virtual HRESULT SetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT GetBindOptions(BIND_OPTS* options) = 0;
    virtual HRESULT GetRunningObjectTable(IRunningObjectTable** rot) = 0;
    virtual HRESULT RegisterObjectParam(LPOLESTR key, IUnknown* object) = 0;
    virtual HRESULT GetObjectParam(LPOLESTR key, IUnknown** object) = 0;
    virtual HRESULT EnumObjectParam(IEnumString** keys) = 0;
    virtual HRESULT RevokeObjectParam(LPOLESTR key) = 0;
};
using LPBC = IBindCtx*;

struct IMoniker : IPersistStream {
    virtual HRESULT BindToObject(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) = 0;
    virtual HRESULT BindToStorage(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) = 0;
    virtual HRESULT Reduce(IBindCtx* bc, DWORD howFar, IMoniker** toLeft, IMoniker** reduced) = 0;
    virtual HRESULT ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) = 0;
    virtual HRESULT Enum(BOOL forward, IEnumMoniker** ppenum) = 0;
    virtual HRESULT IsEqual(IMoniker* other) = 0;
    virtual HRESULT Hash(DWORD* hash) = 0;
    virtual HRESULT IsRunning(IBindCtx* bc, IMoniker* left, IMoniker* newlyRunning) = 0;
    virtual HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* left, FILETIME* time) = 0;
    virtual HRESULT Inverse(IMoniker** inverse) = 0;
    virtual HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) = 0;
    virtual HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) = 0;
    virtual HRESULT GetDisplayName(IBindCtx* bc, IMoniker* left, LPOLESTR* name) = 0;
    virtual HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* left, LPOLESTR name, ULONG* eaten, IMoniker** out) = 0;
    virtual HRESULT IsSystemMoniker(DWORD* kind) = 0;
};
using LPMONIKER = IMoniker*;

struct IEnumMoniker : IUnknown {
    virtual HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumMoniker** ppenum) = 0;
};

struct IRunningObjectTable : IUnknown {
    virtual HRESULT Register(DWORD flags, IUnknown* object, IMoniker* name, DWORD* cookie) = 0;
    virtual HRESULT Revoke(DWORD cookie) = 0;
    virtual HRESULT IsRunning(IMoniker* name) = 0;
    virtual HRESULT GetObject(IMoniker* name, IUnknown** object) = 0;
    virtual HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) = 0;
    virtual HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) = 0;
    virtual HRESULT EnumRunning(IEnumMoniker** ppenum) = 0;
};
using LPRUNNINGOBJECTTABLE = IRunningObjectTable*;

extern "C" {
// The path is kept as given; IsEqual and Hash ignore case.
VKPLATFORM_API HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out);
// The display name is the delimiter followed by the item; a null delimiter is empty.
VKPLATFORM_API HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out);
// The components of both sides in order (composites are flattened); a null side gives the other.
VKPLATFORM_API HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** out);

// Options start as {16, 0, STGM_READWRITE, no deadline}.
VKPLATFORM_API HRESULT CreateBindCtx(DWORD reserved, IBindCtx** out);
// The longest prefix of the name that names an existing file becomes a file moniker; the rest is
// split into items at each "\" and "!" (the character being the item's delimiter).
// MK_E_CANTOPENFILE when no prefix names a file; MK_E_SYNTAX for an empty item.
VKPLATFORM_API HRESULT MkParseDisplayName(IBindCtx* bc, LPCOLESTR name, ULONG* eaten, IMoniker** out);
VKPLATFORM_API HRESULT BindMoniker(IMoniker* moniker, DWORD reserved, REFIID riid, void** ppv);

// One table per process. Register adds a reference to the object (its IUnknown) and to the
// moniker; cookies are never 0 and never reused; a moniker already registered registers again
// and answers MK_S_MONIKERALREADYREGISTERED. Unknown cookies give E_INVALIDARG; lookups of a
// moniker not registered MK_E_UNAVAILABLE.
VKPLATFORM_API HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** out);

// The active object of a class: a registration in the running object table under an item moniker
// of the class string. Both kinds of registration hold a reference.
VKPLATFORM_API HRESULT RegisterActiveObject(IUnknown* object, REFCLSID clsid, DWORD flags, DWORD* cookie);
VKPLATFORM_API HRESULT RevokeActiveObject(DWORD cookie, void* reserved);
VKPLATFORM_API HRESULT GetActiveObject(REFCLSID clsid, void* reserved, IUnknown** out);

// The object's class identifier, then what its Save writes.
VKPLATFORM_API HRESULT OleSaveToStream(IPersistStream* object, IStream* stream);
// Recreates the object of the class read (the platform's monikers directly, other classes
// through the class table), loads it from the stream and hands out riid.
VKPLATFORM_API HRESULT OleLoadFromStream(IStream* stream, REFIID riid, void** out);
}

// Test hooks (the monikers, bind contexts and enumerators alive are among the platform's live
// objects): registrations in the table; forget every registration (references released;
// cookies still never come back).
VKPLATFORM_API long runningObjectCount();
VKPLATFORM_API void runningObjectTableReset();
