// The persistence interfaces: an object saved into a stream, a storage or a file.
#pragma once
#include "platform/storage.h"

// Declares how an object is written to and read back from a stream, a storage or a file. Each
// interface builds on IPersist, whose GetClassID gives the class a loader must create before it
// can call Load.
inline constexpr IID IID_IPersistStream = makeOleGuid(0x00000109);
inline constexpr IID IID_IPersistStorage = makeOleGuid(0x0000010A);
inline constexpr IID IID_IPersistFile = makeOleGuid(0x0000010B);
inline constexpr IID IID_IPersist = makeOleGuid(0x0000010C);

struct IPersist : IUnknown {
    virtual HRESULT GetClassID(CLSID* clsid) = 0;
};

struct IPersistStream : IPersist {
    // S_FALSE means unchanged and is a success code, so compare with S_OK.
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(IStream* stream) = 0;
    virtual HRESULT Save(IStream* stream, BOOL clearDirty) = 0;
    virtual HRESULT GetSizeMax(ULARGE_INTEGER* size) = 0;
};
using LPPERSISTSTREAM = IPersistStream*;

struct IPersistStorage : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT InitNew(IStorage* storage) = 0;
    virtual HRESULT Load(IStorage* storage) = 0;
    virtual HRESULT Save(IStorage* storage, BOOL sameAsLoad) = 0;
    virtual HRESULT SaveCompleted(IStorage* storage) = 0;
    // After this the object holds no storage and must neither read nor write one until
    // SaveCompleted passes it a storage.
    virtual HRESULT HandsOffStorage() = 0;
};
using LPPERSISTSTORAGE = IPersistStorage*;

struct IPersistFile : IPersist {
    virtual HRESULT IsDirty() = 0;
    virtual HRESULT Load(LPCOLESTR fileName, DWORD mode) = 0;
    virtual HRESULT Save(LPCOLESTR fileName, BOOL remember) = 0;
    virtual HRESULT SaveCompleted(LPCOLESTR fileName) = 0;
    virtual HRESULT GetCurFile(LPOLESTR* fileName) = 0;
};
using LPPERSISTFILE = IPersistFile*;
