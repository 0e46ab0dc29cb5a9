// The two error translations every part of the library uses.
#include "error_map.h"

// Answers each lookup from constant data alone: BenErrorToHResult scans this table from the front
// and takes the first match, and BenWin32ErrorToHResult sorts codes with a switch. The numbers are
// not in ascending order, so the scan must not be turned into a binary search.
const BenErrorPair BenErrorMap[30] = {
    {0, STG_E_ABNORMALAPIEXIT},    {1, STG_E_READFAULT},
    {12, STG_E_READFAULT},         {13, STG_E_READFAULT},
    {14, STG_E_READFAULT},         {2, STG_E_INSUFFICIENTMEMORY},
    {3, STG_E_INSUFFICIENTMEMORY}, {61, STG_E_ACCESSDENIED},
    {62, STG_E_ACCESSDENIED},      {63, STG_E_ACCESSDENIED},
    {1001, STG_E_FILENOTFOUND},    {1002, STG_E_ABNORMALAPIEXIT},
    {1003, STG_E_WRITEFAULT},      {1004, STG_E_INSUFFICIENTMEMORY},
    {1005, STG_E_SEEKERROR},       {1006, STG_E_SEEKERROR},
    {1007, STG_E_READFAULT},       {1008, STG_E_WRITEFAULT},
    {1009, STG_E_SEEKERROR},       {1010, STG_E_WRITEFAULT},
    {1011, STG_E_READFAULT},       {1012, STG_E_READFAULT},
    {1013, STG_E_WRITEFAULT},      {1014, STG_E_READFAULT},
    {1015, STG_E_READFAULT},       {1016, STG_E_READFAULT},
    {1017, STG_E_READFAULT},       {1018, STG_E_WRITEFAULT},
    {1019, STG_E_INVALIDNAME},     {26, STG_E_MEDIUMFULL},  // the container library's "container full"
};

// Success is 1000, not 0: 0 has a pair of its own and gives STG_E_ABNORMALAPIEXIT. 61 gives
// STG_E_ACCESSDENIED, and an unlisted 500 gives the fallback.
HRESULT BenErrorToHResult(long number, HRESULT fallback) {
    if (number == BEN_NO_ERROR) return S_OK;
    if (number < 0) return static_cast<HRESULT>(number);
    for (const BenErrorPair& pair : BenErrorMap)
        if (pair.number == number) return pair.result;
    return fallback;
}

HRESULT BenWin32ErrorToHResult(DWORD code) {
    switch (code) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 8:
        case 9:
        case 18:
        case 19:
        case 25:
        case 29:
        case 30:
        case 32:
        case 33:
        case 80:
        case 87:
        case 112:
        case 254:
        case 255:
        case 259:
            // Code 5 becomes 0x80030005, which is STG_E_ACCESSDENIED.
            return VK_HR(0x80030000u + code);
        default:
            // Code 1224 becomes 0x800004C8; even code 0 gives a failure here.
            return VK_HR(0x80000000u + code);
    }
}
