// Containers whose items a moniker names: display-name parsing, enumeration and item lookup.
#pragma once
#include "platform/com.h"

struct IBindCtx;
struct IMoniker;

inline constexpr IID IID_IParseDisplayName = makeOleGuid(0x0000011A);
inline constexpr IID IID_IOleContainer = makeOleGuid(0x0000011B);
inline constexpr IID IID_IOleItemContainer = makeOleGuid(0x0000011C);

enum OLECONTF : DWORD {
    OLECONTF_EMBEDDINGS = 1,
    OLECONTF_LINKS = 2,
    OLECONTF_OTHERS = 4,
    OLECONTF_ONLYUSER = 8,
    OLECONTF_ONLYIFRUNNING = 16,
};

struct IParseDisplayName : IUnknown {
    virtual HRESULT ParseDisplayName(IBindCtx* bc, LPOLESTR displayName, ULONG* eaten, IMoniker** out) = 0;
};

struct IOleContainer : IParseDisplayName {
    virtual HRESULT EnumObjects(DWORD flags, IEnumUnknown** ppenum) = 0;
    virtual HRESULT LockContainer(BOOL lock) = 0;
};

struct IOleItemContainer : IOleContainer {
    // speed: how long the lookup may take (the bind context's deadline, as a bind speed).
    virtual HRESULT GetObject(LPOLESTR item, DWORD speed, IBindCtx* bc, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetObjectStorage(LPOLESTR item, IBindCtx* bc, REFIID riid, void** ppv) = 0;
    virtual HRESULT IsRunning(LPOLESTR item) = 0;
};
