// Base types of the platform layer: fixed 32-bit layouts on x86 32-bit.
#pragma once
#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using INT = int32_t;
using UINT = uint32_t;
using BOOL = int32_t;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using WCHAR = char16_t;
using OLECHAR = char16_t;
using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = char16_t*;
using LPCWSTR = const char16_t*;
using LPOLESTR = char16_t*;
using LPCOLESTR = const char16_t*;
using LPVOID = void*;
using LPCVOID = const void*;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using WPARAM = uint32_t;
using LPARAM = int32_t;
using LRESULT = int32_t;
using HRESULT = int32_t;
using SCODE = int32_t;
using LCID = uint32_t;
using LANGID = uint16_t;
using DATE = double;
using VARIANT_BOOL = int16_t;
using SIZE_T = uint32_t;
using ATOM = uint16_t;

// Other nonzero values count as true as well, so test a BOOL against FALSE rather than for
// equality with this.
inline constexpr BOOL TRUE = 1;
inline constexpr BOOL FALSE = 0;
// All 16 bits are set, so a bitwise NOT turns it into VARIANT_FALSE. Storing TRUE in a
// VARIANT_BOOL gives 1, which does not equal this.
inline constexpr VARIANT_BOOL VARIANT_TRUE = -1;
inline constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// The alignment is stated because 32-bit x86 Linux aligns a 64-bit struct member to only 4 bytes.
// The low half comes first to match little-endian order.
union alignas(8) LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    LONGLONG QuadPart;
};
union alignas(8) ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    } u;
    ULONGLONG QuadPart;
};
static_assert(sizeof(LARGE_INTEGER) == 8 && sizeof(ULARGE_INTEGER) == 8);

// Aligned to 4 bytes only, so build the 64-bit count from the two halves instead of casting the
// pointer.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};
static_assert(sizeof(FILETIME) == 8);

// Currency: a 64-bit integer scaled by 10,000.
union alignas(8) CY {
    struct {
        DWORD Lo;
        LONG Hi;
    } s;
    // An amount of 1.5 is stored as 15000.
    LONGLONG int64;
};
static_assert(sizeof(CY) == 8);

// Handles are opaque tokens handed out by per-kind tables, never raw pointers or descriptors.
#define VK_DECLARE_HANDLE(name) \
    struct name##__ {           \
        int unused;             \
    };                          \
    using name = name##__*
// Each handle kind gets its own struct type, so passing an HWND where an HMENU is expected does
// not compile.
VK_DECLARE_HANDLE(HWND);
VK_DECLARE_HANDLE(HMENU);
VK_DECLARE_HANDLE(HDC);
VK_DECLARE_HANDLE(HICON);
VK_DECLARE_HANDLE(HINSTANCE);
VK_DECLARE_HANDLE(HRSRC);
VK_DECLARE_HANDLE(HKEY);
VK_DECLARE_HANDLE(HACCEL);
VK_DECLARE_HANDLE(HMETAFILE);
VK_DECLARE_HANDLE(HTASK_);
#undef VK_DECLARE_HANDLE
using HANDLE = void*;
using HMODULE = HINSTANCE;
using HCURSOR = HICON;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HGDIOBJ = void*;
using HTASK = DWORD;  // a thread id

// Differs from null, so a null check does not catch it. It is const because reinterpret_cast is
// not allowed in a constant expression.
inline HANDLE const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));

static_assert(sizeof(void*) == 4, "the platform layer is built for x86 32-bit");
static_assert(sizeof(long) == 4 && sizeof(wchar_t) == 4);
