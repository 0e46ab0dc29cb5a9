// Pixels and HIMETRIC units (hundredths of a millimetre, 2540 an inch), the HIMETRIC mapping of a
// device context, contexts for target devices, the standard palette, a class's registry
// information, the conversion and treat-as steps of the Convert dialog, and a server's command line.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/compound_file.h"
#include "platform/data_transfer.h"
#include "platform/printing.h"
#include "platform/registry.h"

// HIMETRIC per inch.
inline constexpr int HIMETRIC_PER_INCH = 2540;

// One half of a context's saved mapping: the window's or the viewport's origin and extent.
struct OleStdSavedMapping {
    POINT origin;
    SIZE extent;
};

extern "C" {
// A null context means the screen. The rectangle and size forms also use the screen for a metafile
// context or one that reports 0 pixels per inch. A rectangle converted from device units is
// {0, height, width, 0}: y grows upwards.
OMX_API int XformWidthPixelsToHimetric(HDC dc, int pixels);
OMX_API int XformHeightPixelsToHimetric(HDC dc, int pixels);
OMX_API int XformWidthHimetricToPixels(HDC dc, int himetric);
OMX_API int XformHeightHimetricToPixels(HDC dc, int himetric);
OMX_API void XformRectPixelsToHimetric(HDC dc, const RECT* device, RECT* himetric);
OMX_API void XformRectHimetricToPixels(HDC dc, const RECT* himetric, RECT* device);
// Truncating toward zero, where the width and height forms round.
OMX_API void XformSizePixelsToHimetric(HDC dc, const SIZEL* device, SIZEL* himetric);
OMX_API void XformSizeHimetricToPixels(HDC dc, const SIZEL* himetric, SIZEL* device);

// Maps the HIMETRIC rectangle onto the device rectangle (MM_ANISOTROPIC); the previous origins
// and extents go to the out records, the previous mapping mode is returned.
OMX_API int SetDCHimetricMapping(HDC dc, const RECT* device, const RECT* himetric, OleStdSavedMapping* savedWindow,
                                 OleStdSavedMapping* savedViewport);
// The same with the HIMETRIC rectangle computed from the device one; with a null context only
// that rectangle is worth anything.
OMX_API int SetDCHimetricMappingForRect(HDC dc, const RECT* device, RECT* himetric, OleStdSavedMapping* savedWindow,
                                        OleStdSavedMapping* savedViewport);
OMX_API int RestoreDCMapping(HDC dc, int mapMode, const OleStdSavedMapping* savedWindow,
                             const OleStdSavedMapping* savedViewport);

// Contexts for a target device (null: the display). A device whose offsets or names do not lie
// within its own block gives null.
OMX_API HDC OleStdCreateDCForTarget(const DVTARGETDEVICE* device);
OMX_API HDC OleStdCreateICForTarget(const DVTARGETDEVICE* device);
// A new target device in task memory from the print dialog's device mode and names; null when a
// handle cannot be locked, the blocks are damaged or memory is short.
OMX_API DVTARGETDEVICE* OleStdCreateTargetDevice(const PRINTDLGA* print);
// 256 entries for palette screens; null on other screens.
OMX_API HPALETTE OleStdCreateStandardPalette();

// Class information under HKEY_CLASSES_ROOT, or under the key the caller passes.
// The user type name; the length of the result plus 1, 0 for a null buffer or when neither the
// registry nor the fallback text can be had.
OMX_API UINT OleStdGetUserTypeName(REFCLSID clsid, LPOLESTR buffer, UINT bufferChars, HKEY key);
OMX_API UINT OleStdGetAuxUserType(REFCLSID clsid, WORD form, LPOLESTR buffer, UINT bufferChars, HKEY key);
// `classesKey` is the "CLSID" key (null: HKEY_CLASSES_ROOT's).
OMX_API BOOL OleStdGetClassMiscStatus(REFCLSID clsid, HKEY classesKey, DWORD* status);
OMX_API CLIPFORMAT OleStdGetDefaultFileFormat(REFCLSID clsid, HKEY key);
// The storage's class, format and user type (task memory, the caller frees it); FALSE when the
// class cannot be read, is null or equals `compareWith`, or format or user type is missing.
OMX_API BOOL OleStdGetStorageClassInfo(REFCLSID compareWith, IStorage* storage, CLSID* clsid, CLIPFORMAT* format,
                                       LPOLESTR* userType);
// Marks the storage as converted to the new class; a failed write puts the old class, format and
// user type back.
OMX_API HRESULT OleStdDoStorageConvert(IStorage* storage, REFCLSID newClass);
OMX_API HRESULT OleStdDoTreatAs(LPCOLESTR userType, REFCLSID oldClass, REFCLSID newClass);

// A server's command line: the "-Embedding" or "/Embedding" switch and the file name after it
// (spaces kept, cut to the buffer).
OMX_API void ParseCommandLine(LPCSTR commandLine, BOOL* embedding, LPSTR fileName, int fileNameSize);
}
