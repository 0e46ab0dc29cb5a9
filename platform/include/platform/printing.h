// Printer settings as the print dialog hands them out: the device mode and the three device names.
#pragma once
#include <cstddef>
#include "platform/windows.h"

inline constexpr int CCHDEVICENAME = 32;
inline constexpr int CCHFORMNAME = 32;

struct DEVMODEA {
    BYTE dmDeviceName[CCHDEVICENAME];
    WORD dmSpecVersion, dmDriverVersion;
    WORD dmSize;         // the public part, these fields
    WORD dmDriverExtra;  // the driver's private bytes that follow them
    DWORD dmFields;
    short dmOrientation, dmPaperSize, dmPaperLength, dmPaperWidth, dmScale, dmCopies, dmDefaultSource, dmPrintQuality,
        dmColor, dmDuplex, dmYResolution, dmTTOption, dmCollate;
    BYTE dmFormName[CCHFORMNAME];
    WORD dmLogPixels;
    DWORD dmBitsPerPel, dmPelsWidth, dmPelsHeight, dmDisplayFlags, dmDisplayFrequency;
};
static_assert(sizeof(DEVMODEA) == 124 && offsetof(DEVMODEA, dmSize) == 36 && offsetof(DEVMODEA, dmDriverExtra) == 38);

// Offsets in bytes from the start of the block to the driver, device and output names.
struct DEVNAMES {
    WORD wDriverOffset, wDeviceOffset, wOutputOffset, wDefault;
};
static_assert(sizeof(DEVNAMES) == 8);

struct PRINTDLGA {
    DWORD lStructSize;
    HWND hwndOwner;
    HGLOBAL hDevMode;   // a DEVMODEA
    HGLOBAL hDevNames;  // a DEVNAMES and its names
    HDC hDC;
    DWORD Flags;
    WORD nFromPage, nToPage, nMinPage, nMaxPage, nCopies;
    HINSTANCE hInstance;
    LPARAM lCustData;
    void* lpfnPrintHook;
    void* lpfnSetupHook;
    LPCSTR lpPrintTemplateName, lpSetupTemplateName;
    HGLOBAL hPrintTemplate, hSetupTemplate;
};
static_assert(offsetof(PRINTDLGA, hDevMode) == 8 && offsetof(PRINTDLGA, hDevNames) == 12);
