// Compound files: storages and streams in the standard compound file format, on files or on
// ILockBytes (memory included), and the helper calls that work on storages and streams.
#pragma once
#include "platform/export.h"
#include "platform/storage.h"

struct DVTARGETDEVICE;

using CLIPFORMAT = WORD;

// Storage media handed between data sources and their users.
enum TYMED : DWORD {
    TYMED_NULL = 0,
    TYMED_HGLOBAL = 1,
    TYMED_FILE = 2,
    TYMED_ISTREAM = 4,
    TYMED_ISTORAGE = 8,
    TYMED_GDI = 16,
    TYMED_MFPICT = 32,
    TYMED_ENHMF = 64,
};

struct STGMEDIUM {
    DWORD tymed;
    union {
        HGDIOBJ hBitmap;
        HANDLE hMetaFilePict;
        HANDLE hEnhMetaFile;
        HGLOBAL hGlobal;
        LPOLESTR lpszFileName;
        IStream* pstm;
        IStorage* pstg;
    };
    IUnknown* pUnkForRelease;
};
static_assert(sizeof(STGMEDIUM) == 12 && offsetof(STGMEDIUM, pUnkForRelease) == 8);

// OLE 1 streams: callbacks through which the conversion functions would read and write.
struct OLESTREAM;
struct OLESTREAMVTBL {
    DWORD (*Get)(OLESTREAM* stream, void* buffer, DWORD count);
    DWORD (*Put)(OLESTREAM* stream, const void* buffer, DWORD count);
};
struct OLESTREAM {
    OLESTREAMVTBL* lpstbl;
};
using LPOLESTREAM = OLESTREAM*;

inline constexpr HRESULT CONVERT10_S_NO_PRESENTATION = VK_HR(0x000401C0);
inline constexpr HRESULT CONVERT10_E_OLESTREAM_GET = VK_HR(0x800401C0);
inline constexpr HRESULT CONVERT10_E_OLESTREAM_PUT = VK_HR(0x800401C1);
inline constexpr HRESULT CONVERT10_E_OLESTREAM_FMT = VK_HR(0x800401C2);
inline constexpr HRESULT CONVERT10_E_STG_NO_STD_STREAM = VK_HR(0x800401C5);
inline constexpr HRESULT MK_E_CANTOPENFILE = VK_HR(0x800401EA);
inline constexpr HRESULT MK_E_INVALIDEXTENSION = VK_HR(0x800401E6);

// A direct root writes its changes to the file at Commit and when its last reference goes; a
// transacted root only at Commit. Each commit leaves the file either as it was or as committed.
extern "C" {
VKPLATFORM_API HRESULT StgCreateDocfile(const OLECHAR* name, DWORD mode, DWORD reserved, IStorage** out);
VKPLATFORM_API HRESULT StgOpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                                      IStorage** out);
// S_OK for a compound file, S_FALSE for another file, STG_E_FILENOTFOUND when missing.
VKPLATFORM_API HRESULT StgIsStorageFile(const OLECHAR* name);
VKPLATFORM_API HRESULT StgCreateDocfileOnILockBytes(ILockBytes* bytes, DWORD mode, DWORD reserved, IStorage** out);
VKPLATFORM_API HRESULT StgOpenStorageOnILockBytes(ILockBytes* bytes, IStorage* priority, DWORD mode, SNB exclude,
                                                  DWORD reserved, IStorage** out);
VKPLATFORM_API HRESULT StgIsStorageILockBytes(ILockBytes* bytes);
VKPLATFORM_API HRESULT StgSetTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                   const FILETIME* mtime);

// Byte arrays and streams in movable global memory; a null handle makes a new block.
VKPLATFORM_API HRESULT CreateILockBytesOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, ILockBytes** out);
VKPLATFORM_API HRESULT GetHGlobalFromILockBytes(ILockBytes* bytes, HGLOBAL* out);
VKPLATFORM_API HRESULT CreateStreamOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, IStream** out);
VKPLATFORM_API HRESULT GetHGlobalFromStream(IStream* stream, HGLOBAL* out);

VKPLATFORM_API HRESULT ReadClassStg(IStorage* storage, CLSID* out);
VKPLATFORM_API HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid);
VKPLATFORM_API HRESULT ReadClassStm(IStream* stream, CLSID* out);
VKPLATFORM_API HRESULT WriteClassStm(IStream* stream, REFCLSID clsid);
// Format and user type kept in the storage's "\1CompObj" stream; the type comes in task memory.
VKPLATFORM_API HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, LPOLESTR* userType);
VKPLATFORM_API HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, LPOLESTR userType);
// Sets or clears the convert mark in the storage's "\1Ole" stream.
VKPLATFORM_API HRESULT SetConvertStg(IStorage* storage, BOOL convert);
VKPLATFORM_API HRESULT GetClassFile(const OLECHAR* name, CLSID* out);

// No OLE 1 streams are written here: both answer a failure (replaceable for tests).
VKPLATFORM_API HRESULT OleConvertOLESTREAMToIStorage(LPOLESTREAM stream, IStorage* storage,
                                                     const DVTARGETDEVICE* device);
VKPLATFORM_API HRESULT OleConvertIStorageToOLESTREAM(IStorage* storage, LPOLESTREAM stream);

VKPLATFORM_API void ReleaseStgMedium(STGMEDIUM* medium);
}

// Tests choose what the OLE 1 conversions answer (a failure by default).
VKPLATFORM_API void setOleConvertAnswers(HRESULT toStorage, HRESULT toOleStream);
// Tests make the n-th commit of a compound file from now answer STG_E_MEDIUMFULL (0: off).
VKPLATFORM_API void compoundFileFailCommitAfter(unsigned n);
