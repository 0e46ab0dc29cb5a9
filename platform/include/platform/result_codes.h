// HRESULT helpers and the result codes the system names.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

// Packs, unpacks and tests 32-bit result codes, and names the COM, OLE and Win32 values that go
// with them. An HRESULT is signed and its top bit marks failure, so success and failure are plain
// sign checks and a positive code such as S_FALSE still counts as success. Below that bit lie a
// facility and a 16-bit code. Win32 errors are a separate unsigned numbering in which 0 means
// success; one has to pass through HRESULT_FROM_WIN32 before these checks mean anything for it.
constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
// Not for raw Win32 errors: ERROR_ACCESS_DENIED is 5, which is positive, so it would not count as
// a failure.
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
// The mask keeps 13 bits and so drops the severity bit and the two below it: 0x80070005 shifts to
// 0x8007 and yields 7.
constexpr int HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
// For a code in FACILITY_WIN32 this gives back the Win32 number: 0x80070005 yields 5,
// ERROR_ACCESS_DENIED.
constexpr int HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
constexpr int HRESULT_SEVERITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 31) & 1; }
// The fields are ORed together unmasked, so a code above 0xFFFF would spill into the facility.
// MAKE_HRESULT(1, 7, 5) gives 0x80070005.
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}

inline constexpr int FACILITY_NULL = 0;
inline constexpr int FACILITY_RPC = 1;
inline constexpr int FACILITY_DISPATCH = 2;
inline constexpr int FACILITY_STORAGE = 3;
// Codes in this facility take their meaning from the interface that returns them, so equal numbers
// from different interfaces may mean different things.
inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;

// Zero stays S_OK, and a value with the top bit set is taken for an HRESULT already and passes
// unchanged, so converting twice does no harm. Other values keep their low 16 bits: 2 becomes
// 0x80070002. A success code such as S_FALSE must not be passed, since 1 would turn into the
// failure 0x80070001.
constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
    return static_cast<int32_t>(err) <= 0 ? static_cast<HRESULT>(err) : MAKE_HRESULT(1, FACILITY_WIN32, err & 0xFFFF);
}

// A literal such as 0x80004005 does not fit a signed 32-bit integer; the casts keep its bits and
// make it negative (-2147467259), which FAILED relies on.
#define VK_HR(v) static_cast<HRESULT>(static_cast<uint32_t>(v))
inline constexpr HRESULT S_OK = 0;
// Passes SUCCEEDED, so a caller that must tell it from S_OK has to compare the value itself.
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_NOTIMPL = VK_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VK_HR(0x80004002);
inline constexpr HRESULT E_POINTER = VK_HR(0x80004003);
inline constexpr HRESULT E_ABORT = VK_HR(0x80004004);
inline constexpr HRESULT E_FAIL = VK_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = VK_HR(0x8000FFFF);
// Equal to HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED).
inline constexpr HRESULT E_ACCESSDENIED = VK_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = VK_HR(0x80070006);
// The code is 14, not ERROR_NOT_ENOUGH_MEMORY (8): converting that error gives 0x80070008, which
// does not compare equal to this.
inline constexpr HRESULT E_OUTOFMEMORY = VK_HR(0x8007000E);
// The code 0x57 is 87, so this equals HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER).
inline constexpr HRESULT E_INVALIDARG = VK_HR(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = VK_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VK_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VK_HR(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VK_HR(0x800401F8);
inline constexpr HRESULT RPC_E_CALL_REJECTED = VK_HR(0x80010001);
inline constexpr HRESULT REGDB_E_READREGDB = VK_HR(0x80040150);
inline constexpr HRESULT REGDB_E_WRITEREGDB = VK_HR(0x80040151);
inline constexpr HRESULT REGDB_E_KEYMISSING = VK_HR(0x80040152);
inline constexpr HRESULT REGDB_E_INVALIDVALUE = VK_HR(0x80040153);
inline constexpr HRESULT REGDB_E_IIDNOTREG = VK_HR(0x80040155);
inline constexpr HRESULT CO_E_NOTINITIALIZED = VK_HR(0x800401F0);
inline constexpr HRESULT CO_E_ALREADYINITIALIZED = VK_HR(0x800401F1);
inline constexpr HRESULT CO_E_CLASSSTRING = VK_HR(0x800401F3);
inline constexpr HRESULT CO_E_APPNOTFOUND = VK_HR(0x800401F5);
inline constexpr HRESULT CO_E_OBJNOTREG = VK_HR(0x800401FB);
inline constexpr HRESULT CO_E_OBJISREG = VK_HR(0x800401FC);
inline constexpr HRESULT CO_E_OBJNOTCONNECTED = VK_HR(0x800401FD);
inline constexpr HRESULT CO_E_SERVER_EXEC_FAILURE = VK_HR(0x80080005);

// OLE objects, data transfer, in-place activation and drag and drop.
inline constexpr HRESULT OLE_S_USEREG = VK_HR(0x00040000);
inline constexpr HRESULT OLE_S_STATIC = VK_HR(0x00040001);
inline constexpr HRESULT OLE_S_MAC_CLIPFORMAT = VK_HR(0x00040002);
// Differs from OLE_S_USEREG in the severity bit alone, so the low 16 bits cannot identify a code
// without its severity.
inline constexpr HRESULT OLE_E_OLEVERB = VK_HR(0x80040000);
inline constexpr HRESULT OLE_E_ADVF = VK_HR(0x80040001);
inline constexpr HRESULT OLE_E_ENUM_NOMORE = VK_HR(0x80040002);
inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = VK_HR(0x80040003);
inline constexpr HRESULT OLE_E_NOCONNECTION = VK_HR(0x80040004);
inline constexpr HRESULT OLE_E_NOTRUNNING = VK_HR(0x80040005);
inline constexpr HRESULT OLE_E_NOCACHE = VK_HR(0x80040006);
inline constexpr HRESULT OLE_E_BLANK = VK_HR(0x80040007);
inline constexpr HRESULT OLE_E_CLASSDIFF = VK_HR(0x80040008);
inline constexpr HRESULT OLE_E_CANT_GETMONIKER = VK_HR(0x80040009);
inline constexpr HRESULT OLE_E_CANT_BINDTOSOURCE = VK_HR(0x8004000A);
inline constexpr HRESULT OLE_E_STATIC = VK_HR(0x8004000B);
inline constexpr HRESULT OLE_E_PROMPTSAVECANCELLED = VK_HR(0x8004000C);
inline constexpr HRESULT OLE_E_INVALIDRECT = VK_HR(0x8004000D);
inline constexpr HRESULT OLE_E_WRONGCOMPOBJ = VK_HR(0x8004000E);
inline constexpr HRESULT OLE_E_INVALIDHWND = VK_HR(0x8004000F);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = VK_HR(0x80040010);
inline constexpr HRESULT OLE_E_CANTCONVERT = VK_HR(0x80040011);
inline constexpr HRESULT OLE_E_NOSTORAGE = VK_HR(0x80040012);
inline constexpr HRESULT DV_E_FORMATETC = VK_HR(0x80040064);
inline constexpr HRESULT DV_E_DVTARGETDEVICE = VK_HR(0x80040065);
inline constexpr HRESULT DV_E_STGMEDIUM = VK_HR(0x80040066);
inline constexpr HRESULT DV_E_STATDATA = VK_HR(0x80040067);
inline constexpr HRESULT DV_E_LINDEX = VK_HR(0x80040068);
inline constexpr HRESULT DV_E_TYMED = VK_HR(0x80040069);
inline constexpr HRESULT DV_E_CLIPFORMAT = VK_HR(0x8004006A);
inline constexpr HRESULT DV_E_DVASPECT = VK_HR(0x8004006B);
inline constexpr HRESULT DV_E_DVTARGETDEVICE_SIZE = VK_HR(0x8004006C);
inline constexpr HRESULT DV_E_NOIVIEWOBJECT = VK_HR(0x8004006D);
inline constexpr HRESULT DRAGDROP_E_NOTREGISTERED = VK_HR(0x80040100);
inline constexpr HRESULT DRAGDROP_E_ALREADYREGISTERED = VK_HR(0x80040101);
inline constexpr HRESULT DRAGDROP_E_INVALIDHWND = VK_HR(0x80040102);
// This and DRAGDROP_S_CANCEL both pass SUCCEEDED, so the outcome of a drag can be told only by
// comparing the exact value.
inline constexpr HRESULT DRAGDROP_S_DROP = VK_HR(0x00040100);
inline constexpr HRESULT DRAGDROP_S_CANCEL = VK_HR(0x00040101);
inline constexpr HRESULT DRAGDROP_S_USEDEFAULTCURSORS = VK_HR(0x00040102);
inline constexpr HRESULT DATA_S_SAMEFORMATETC = VK_HR(0x00040130);
inline constexpr HRESULT VIEW_E_DRAW = VK_HR(0x80040140);
inline constexpr HRESULT VIEW_S_ALREADY_FROZEN = VK_HR(0x00040140);
inline constexpr HRESULT CACHE_E_NOCACHE_UPDATED = VK_HR(0x80040170);
inline constexpr HRESULT CACHE_S_FORMATETC_NOTSUPPORTED = VK_HR(0x00040170);
inline constexpr HRESULT CACHE_S_SAMECACHE = VK_HR(0x00040171);
inline constexpr HRESULT CACHE_S_SOMECACHES_NOTUPDATED = VK_HR(0x00040172);
inline constexpr HRESULT OLEOBJ_E_NOVERBS = VK_HR(0x80040180);
inline constexpr HRESULT OLEOBJ_E_INVALIDVERB = VK_HR(0x80040181);
// Shares its low bits with OLEOBJ_E_NOVERBS, not with OLEOBJ_E_INVALIDVERB, so flipping the
// severity bit does not lead from one invalid-verb code to the other.
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = VK_HR(0x00040180);
inline constexpr HRESULT OLEOBJ_S_CANNOT_DOVERB_NOW = VK_HR(0x00040181);
inline constexpr HRESULT OLEOBJ_S_INVALIDHWND = VK_HR(0x00040182);
inline constexpr HRESULT INPLACE_E_NOTUNDOABLE = VK_HR(0x800401A0);
inline constexpr HRESULT INPLACE_E_NOTOOLSPACE = VK_HR(0x800401A1);
inline constexpr HRESULT INPLACE_S_TRUNCATED = VK_HR(0x000401A0);
inline constexpr HRESULT CLIPBRD_E_CANT_OPEN = VK_HR(0x800401D0);
inline constexpr HRESULT CLIPBRD_E_CANT_EMPTY = VK_HR(0x800401D1);
inline constexpr HRESULT CLIPBRD_E_CANT_SET = VK_HR(0x800401D2);
inline constexpr HRESULT CLIPBRD_E_BAD_DATA = VK_HR(0x800401D3);
inline constexpr HRESULT CLIPBRD_E_CANT_CLOSE = VK_HR(0x800401D4);

// Win32 error numbers (GetLastError).
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
inline constexpr DWORD ERROR_TOO_MANY_OPEN_FILES = 4;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_BAD_FORMAT = 11;
inline constexpr DWORD ERROR_WRITE_PROTECT = 19;
inline constexpr DWORD ERROR_SEEK = 25;
inline constexpr DWORD ERROR_WRITE_FAULT = 29;
inline constexpr DWORD ERROR_READ_FAULT = 30;
inline constexpr DWORD ERROR_SHARING_VIOLATION = 32;
inline constexpr DWORD ERROR_LOCK_VIOLATION = 33;
inline constexpr DWORD ERROR_FILE_EXISTS = 80;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_DISK_FULL = 112;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
inline constexpr DWORD ERROR_NEGATIVE_SEEK = 131;
inline constexpr DWORD ERROR_ALREADY_EXISTS = 183;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// Marks the normal end of an enumeration, so a loop should treat it as completion and not as a
// fault.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
// Window system errors.
inline constexpr DWORD ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr DWORD ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr DWORD ERROR_INVALID_CURSOR_HANDLE = 1402;
inline constexpr DWORD ERROR_INVALID_ACCEL_HANDLE = 1403;
inline constexpr DWORD ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr DWORD ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr DWORD ERROR_CLASS_DOES_NOT_EXIST = 1411;
inline constexpr DWORD ERROR_INVALID_INDEX = 1413;
inline constexpr DWORD ERROR_TIMEOUT = 1460;
inline constexpr DWORD ERROR_RESOURCE_TYPE_NOT_FOUND = 1813;
inline constexpr DWORD ERROR_RESOURCE_NAME_NOT_FOUND = 1814;
// Numbers above 255 convert the same way: 1816 is 0x718 and becomes 0x80070718.
inline constexpr DWORD ERROR_NOT_ENOUGH_QUOTA = 1816;

extern "C" {
// The result is a Win32 number, not an HRESULT. Read it straight after the failing call, before
// another call can replace it.
VKPLATFORM_API DWORD GetLastError();
VKPLATFORM_API void SetLastError(DWORD err);
}
