// Structured-storage interfaces and their types: one definition, shared by the compound files of
// the platform and the storages kept inside a container file.
#pragma once
// glibc's <fcntl.h> defines LOCK_WRITE, a flag of the old mandatory flock locks, as a macro. It
// comes in first and the name is taken back, so LOCK_WRITE is the storage lock type below in
// whichever order a file includes this header and the POSIX ones.
#include <fcntl.h>
#undef LOCK_WRITE
#include "platform/unknown.h"

// Declares the COM interfaces through which a tree of named storages and streams is read, written
// and listed, with the flags, records and result codes their calls use. IStorage opens or creates
// elements by name, IStream moves the bytes, IEnumSTATSTG walks the elements, and ILockBytes
// offers plain byte access by offset. STATSTG is the record that both the Stat methods and the
// enumerator fill. The interfaces are reference counted, so a pointer received through an out
// parameter must be released. Method order fixes the vtable, so methods must not be moved or
// inserted.
inline constexpr IID IID_ILockBytes = makeOleGuid(0x0000000A);
inline constexpr IID IID_IStorage = makeOleGuid(0x0000000B);
inline constexpr IID IID_IStream = makeOleGuid(0x0000000C);
inline constexpr IID IID_IEnumSTATSTG = makeOleGuid(0x0000000D);
// Spelled out in full because this id does not follow the numbered pattern of its neighbours.
inline constexpr IID IID_ISequentialStream = {
    0x0C733A30, 0x2A1C, 0x11CE, {0xAD, 0xE5, 0x00, 0xAA, 0x00, 0x44, 0x77, 0x3D}};
static_assert(sizeof(IID) == 16);

// Access, share and creation modes.
inline constexpr DWORD STGM_DIRECT = 0x00000000;
// STGM_DIRECT is zero, so direct mode can be recognised only by this bit being clear.
inline constexpr DWORD STGM_TRANSACTED = 0x00010000;
inline constexpr DWORD STGM_SIMPLE = 0x08000000;
inline constexpr DWORD STGM_READ = 0x00000000;
inline constexpr DWORD STGM_WRITE = 0x00000001;
// Access is a number in two bits, not a set of flags: this value does not contain STGM_WRITE, so
// testing that bit alone misses read-write modes. Mask with STGM_ACCESS_MASK and compare.
inline constexpr DWORD STGM_READWRITE = 0x00000002;
inline constexpr DWORD STGM_SHARE_DENY_NONE = 0x00000040;
// Share modes are also values of one field: 0x30 contains the bits of both 0x20 and 0x10, so
// compare after masking with STGM_SHARE_MASK.
inline constexpr DWORD STGM_SHARE_DENY_READ = 0x00000030;
inline constexpr DWORD STGM_SHARE_DENY_WRITE = 0x00000020;
inline constexpr DWORD STGM_SHARE_EXCLUSIVE = 0x00000010;
inline constexpr DWORD STGM_PRIORITY = 0x00040000;
inline constexpr DWORD STGM_DELETEONRELEASE = 0x04000000;
inline constexpr DWORD STGM_NOSCRATCH = 0x00100000;
inline constexpr DWORD STGM_CREATE = 0x00001000;
inline constexpr DWORD STGM_CONVERT = 0x00020000;
// Zero, so it is the behaviour asked for when STGM_CREATE and STGM_CONVERT are both absent.
inline constexpr DWORD STGM_FAILIFTHERE = 0x00000000;
inline constexpr DWORD STGM_NOSNAPSHOT = 0x00200000;
// A mode of 0x12 gives 2 here, STGM_READWRITE, and 0x10 under the share mask,
// STGM_SHARE_EXCLUSIVE.
inline constexpr DWORD STGM_ACCESS_MASK = 0x00000003;
inline constexpr DWORD STGM_SHARE_MASK = 0x00000070;

// Apart from the zero default these are single bits and can be combined for Commit.
enum STGC : DWORD {
    STGC_DEFAULT = 0,
    STGC_OVERWRITE = 1,
    STGC_ONLYIFCURRENT = 2,
    STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE = 4,
    STGC_CONSOLIDATE = 8,
};
enum STGMOVE : DWORD { STGMOVE_MOVE = 0, STGMOVE_COPY = 1, STGMOVE_SHALLOWCOPY = 2 };
// STATFLAG_NONAME asks Stat to leave out the name, which spares the caller an allocation to free.
enum STATFLAG : DWORD { STATFLAG_DEFAULT = 0, STATFLAG_NONAME = 1, STATFLAG_NOOPEN = 2 };
enum STREAM_SEEK : DWORD { STREAM_SEEK_SET = 0, STREAM_SEEK_CUR = 1, STREAM_SEEK_END = 2 };
enum STGTY : DWORD { STGTY_STORAGE = 1, STGTY_STREAM = 2, STGTY_LOCKBYTES = 3, STGTY_PROPERTY = 4 };
// Single bits, so that grfLocksSupported in STATSTG can hold a combination of them.
enum LOCKTYPE : DWORD { LOCK_WRITE = 1, LOCK_EXCLUSIVE = 2, LOCK_ONLYONCE = 4 };

struct STATSTG {
    // Allocated with the task allocator; whoever receives the record frees it with CoTaskMemFree.
    LPOLESTR pwcsName;
    // Holds an STGTY value.
    DWORD type;
    ULARGE_INTEGER cbSize;
    FILETIME mtime;
    FILETIME ctime;
    FILETIME atime;
    DWORD grfMode;
    DWORD grfLocksSupported;
    CLSID clsid;
    DWORD grfStateBits;
    DWORD reserved;
};
static_assert(sizeof(STATSTG) == 72);
// The size check alone would not notice two fields of equal size changing places, such as mtime
// and ctime; the offsets do.
static_assert(offsetof(STATSTG, cbSize) == 8 && offsetof(STATSTG, mtime) == 16 && offsetof(STATSTG, ctime) == 24 &&
              offsetof(STATSTG, atime) == 32 && offsetof(STATSTG, grfMode) == 40 && offsetof(STATSTG, clsid) == 48 &&
              offsetof(STATSTG, grfStateBits) == 64);

using SNB = OLECHAR**;

struct ISequentialStream : IUnknown {
    // Fewer than cb bytes may arrive at the end of the stream, so go by the count in pcbRead and
    // not by the result alone.
    virtual HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
};

struct IStream : ISequentialStream {
    // The distance is signed so that it can go backwards. Moving by 0 from STREAM_SEEK_CUR just
    // reports the current position.
    virtual HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER newSize) = 0;
    // Copies from this stream's current position to the target's current position, and moves both
    // on.
    virtual HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) = 0;
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    // Offset, length and lock type must match those of the earlier LockRegion call.
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) = 0;
    // The clone shares the bytes but has a seek position of its own.
    virtual HRESULT Clone(IStream** ppstm) = 0;
};
using LPSTREAM = IStream*;

struct IEnumSTATSTG : IUnknown {
    // Returns S_FALSE when fewer than celt entries are left. That passes SUCCEEDED, so a loop must
    // test for S_OK or look at the count.
    virtual HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumSTATSTG** ppenum) = 0;
};

struct IStorage : IUnknown {
    virtual HRESULT CreateStream(const OLECHAR* name, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                 IStream** ppstm) = 0;
    // The mode comes after a reserved pointer here, while CreateStream takes it straight after the
    // name.
    virtual HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD grfMode, DWORD reserved2,
                               IStream** ppstm) = 0;
    virtual HRESULT CreateStorage(const OLECHAR* name, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                  IStorage** ppstg) = 0;
    virtual HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD grfMode, SNB exclude, DWORD reserved,
                                IStorage** ppstg) = 0;
    virtual HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) = 0;
    virtual HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD grfFlags) = 0;
    // In transacted mode this hands changes to the parent only; they reach the file once the
    // storages above are committed too.
    virtual HRESULT Commit(DWORD grfCommitFlags) = 0;
    virtual HRESULT Revert() = 0;
    virtual HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) = 0;
    virtual HRESULT DestroyElement(const OLECHAR* name) = 0;
    virtual HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) = 0;
    // The times come as creation, access, modification, while STATSTG holds modification,
    // creation, access. All three share one type, so the compiler does not catch a swap.
    virtual HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                    const FILETIME* mtime) = 0;
    virtual HRESULT SetClass(REFCLSID clsid) = 0;
    // Only bits set in grfMask change: with state 5, bits 2 and mask 3 the new state is 6.
    virtual HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) = 0;
};
using LPSTORAGE = IStorage*;

// Each read or write carries its own offset, so there is no seek position to keep.
struct ILockBytes : IUnknown {
    virtual HRESULT ReadAt(ULARGE_INTEGER offset, void* pv, ULONG cb, ULONG* pcbRead) = 0;
    virtual HRESULT WriteAt(ULARGE_INTEGER offset, const void* pv, ULONG cb, ULONG* pcbWritten) = 0;
    virtual HRESULT Flush() = 0;
    virtual HRESULT SetSize(ULARGE_INTEGER cb) = 0;
    virtual HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) = 0;
    virtual HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) = 0;
};

// Storage result codes: 0x80030000 + the Win32 error for the mapped ones.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = VK_HR(0x80030001);
inline constexpr HRESULT STG_E_FILENOTFOUND = VK_HR(0x80030002);
inline constexpr HRESULT STG_E_PATHNOTFOUND = VK_HR(0x80030003);
inline constexpr HRESULT STG_E_TOOMANYOPENFILES = VK_HR(0x80030004);
inline constexpr HRESULT STG_E_ACCESSDENIED = VK_HR(0x80030005);
inline constexpr HRESULT STG_E_INVALIDHANDLE = VK_HR(0x80030006);
inline constexpr HRESULT STG_E_INSUFFICIENTMEMORY = VK_HR(0x80030008);
inline constexpr HRESULT STG_E_INVALIDPOINTER = VK_HR(0x80030009);
inline constexpr HRESULT STG_E_NOMOREFILES = VK_HR(0x80030012);
inline constexpr HRESULT STG_E_DISKISWRITEPROTECTED = VK_HR(0x80030013);
inline constexpr HRESULT STG_E_SEEKERROR = VK_HR(0x80030019);
inline constexpr HRESULT STG_E_WRITEFAULT = VK_HR(0x8003001D);
inline constexpr HRESULT STG_E_READFAULT = VK_HR(0x8003001E);
inline constexpr HRESULT STG_E_SHAREVIOLATION = VK_HR(0x80030020);
inline constexpr HRESULT STG_E_LOCKVIOLATION = VK_HR(0x80030021);
// 0x50 is 80, ERROR_FILE_EXISTS. HRESULT_FROM_WIN32 would give 0x80070050 instead, so the two
// forms never compare equal.
inline constexpr HRESULT STG_E_FILEALREADYEXISTS = VK_HR(0x80030050);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = VK_HR(0x80030057);
inline constexpr HRESULT STG_E_MEDIUMFULL = VK_HR(0x80030070);
inline constexpr HRESULT STG_E_PROPSETMISMATCHED = VK_HR(0x800300F0);
inline constexpr HRESULT STG_E_ABNORMALAPIEXIT = VK_HR(0x800300FA);
inline constexpr HRESULT STG_E_INVALIDHEADER = VK_HR(0x800300FB);
inline constexpr HRESULT STG_E_INVALIDNAME = VK_HR(0x800300FC);
inline constexpr HRESULT STG_E_UNKNOWN = VK_HR(0x800300FD);
inline constexpr HRESULT STG_E_UNIMPLEMENTEDFUNCTION = VK_HR(0x800300FE);
inline constexpr HRESULT STG_E_INVALIDFLAG = VK_HR(0x800300FF);
inline constexpr HRESULT STG_E_INUSE = VK_HR(0x80030100);
inline constexpr HRESULT STG_E_NOTCURRENT = VK_HR(0x80030101);
inline constexpr HRESULT STG_E_REVERTED = VK_HR(0x80030102);
inline constexpr HRESULT STG_E_CANTSAVE = VK_HR(0x80030103);
inline constexpr HRESULT STG_E_OLDFORMAT = VK_HR(0x80030104);
inline constexpr HRESULT STG_E_OLDDLL = VK_HR(0x80030105);
inline constexpr HRESULT STG_E_SHAREREQUIRED = VK_HR(0x80030106);
inline constexpr HRESULT STG_E_NOTFILEBASEDSTORAGE = VK_HR(0x80030107);
inline constexpr HRESULT STG_E_EXTANTMARSHALLINGS = VK_HR(0x80030108);
inline constexpr HRESULT STG_E_DOCFILECORRUPT = VK_HR(0x80030109);
inline constexpr HRESULT STG_E_BADBASEADDRESS = VK_HR(0x80030110);
inline constexpr HRESULT STG_E_INCOMPLETE = VK_HR(0x80030201);
inline constexpr HRESULT STG_E_TERMINATED = VK_HR(0x80030202);
// The severity bit is clear from here on, so these pass SUCCEEDED.
inline constexpr HRESULT STG_S_CONVERTED = VK_HR(0x00030200);
inline constexpr HRESULT STG_S_BLOCK = VK_HR(0x00030201);
inline constexpr HRESULT STG_S_RETRYNOW = VK_HR(0x00030202);
inline constexpr HRESULT STG_S_MONITORING = VK_HR(0x00030203);
