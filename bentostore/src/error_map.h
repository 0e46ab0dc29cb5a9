// Translation of container-library, handler and Win32 error numbers into HRESULTs.
#pragma once
#include "platform/storage.h"

// The container library's "no error" word; every call starts with it.
inline constexpr long BEN_NO_ERROR = 1000;

struct BenErrorPair {
    long number;
    HRESULT result;
};
// Searched in this order; numbers below 1000 are the library's own, 1001-1019 the handlers'.
// The last pair maps the container library's "container full".
extern const BenErrorPair BenErrorMap[30];

// 1000 gives S_OK, a negative number is already an HRESULT, a mapped number its pair, else the default.
HRESULT BenErrorToHResult(long number, HRESULT fallback);
// 0x80030000 + code for the codes with a STG_E_ of that number, else 0x80000000 + code.
HRESULT BenWin32ErrorToHResult(DWORD code);
