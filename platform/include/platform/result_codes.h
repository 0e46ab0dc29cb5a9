// HRESULT helpers and the result codes the system names.
#pragma once
#include "platform/export.h"
#include "platform/types.h"

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }
constexpr int HRESULT_FACILITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 16) & 0x1FFF; }
constexpr int HRESULT_CODE(HRESULT hr) { return static_cast<uint32_t>(hr) & 0xFFFF; }
constexpr int HRESULT_SEVERITY(HRESULT hr) { return (static_cast<uint32_t>(hr) >> 31) & 1; }
constexpr HRESULT MAKE_HRESULT(uint32_t sev, uint32_t fac, uint32_t code) {
    return static_cast<HRESULT>((sev << 31) | (fac << 16) | code);
}

inline constexpr int FACILITY_NULL = 0;
inline constexpr int FACILITY_RPC = 1;
inline constexpr int FACILITY_DISPATCH = 2;
inline constexpr int FACILITY_STORAGE = 3;
inline constexpr int FACILITY_ITF = 4;
inline constexpr int FACILITY_WIN32 = 7;

constexpr HRESULT HRESULT_FROM_WIN32(uint32_t err) {
    return static_cast<int32_t>(err) <= 0 ? static_cast<HRESULT>(err)
                                          : MAKE_HRESULT(1, FACILITY_WIN32, err & 0xFFFF);
}

#define VK_HR(v) static_cast<HRESULT>(static_cast<uint32_t>(v))
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT NOERROR = 0;
inline constexpr HRESULT E_NOTIMPL = VK_HR(0x80004001);
inline constexpr HRESULT E_NOINTERFACE = VK_HR(0x80004002);
inline constexpr HRESULT E_POINTER = VK_HR(0x80004003);
inline constexpr HRESULT E_ABORT = VK_HR(0x80004004);
inline constexpr HRESULT E_FAIL = VK_HR(0x80004005);
inline constexpr HRESULT E_UNEXPECTED = VK_HR(0x8000FFFF);
inline constexpr HRESULT E_ACCESSDENIED = VK_HR(0x80070005);
inline constexpr HRESULT E_HANDLE = VK_HR(0x80070006);
inline constexpr HRESULT E_OUTOFMEMORY = VK_HR(0x8007000E);
inline constexpr HRESULT E_INVALIDARG = VK_HR(0x80070057);
inline constexpr HRESULT CLASS_E_NOAGGREGATION = VK_HR(0x80040110);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = VK_HR(0x80040111);
inline constexpr HRESULT REGDB_E_CLASSNOTREG = VK_HR(0x80040154);
inline constexpr HRESULT CO_E_DLLNOTFOUND = VK_HR(0x800401F8);
inline constexpr HRESULT RPC_E_CALL_REJECTED = VK_HR(0x80010001);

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

extern "C" {
VKPLATFORM_API DWORD GetLastError();
VKPLATFORM_API void SetLastError(DWORD err);
}
