// IUnknown and IClassFactory as abstract classes, methods in the interface's order.
#pragma once
#include "platform/guid.h"
#include "platform/result_codes.h"

// Declares the root COM interface, which handles lifetime and interface lookup, and the factory
// interface that creates objects; a pointer obtained through QueryInterface or CreateInstance
// carries a reference the caller must release.
inline constexpr IID IID_IUnknown = makeOleGuid(0x00000000);
inline constexpr IID IID_IClassFactory = makeOleGuid(0x00000001);

struct IUnknown {
    virtual HRESULT QueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
};
using LPUNKNOWN = IUnknown*;

struct IClassFactory : IUnknown {
    virtual HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) = 0;
    virtual HRESULT LockServer(BOOL lock) = 0;
};
