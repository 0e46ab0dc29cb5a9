// What the areas that hand data around share: deep copies of formats, target devices and media,
// format matching, and enumerators over formats and advise connections.
#pragma once
#include <vector>
#include "platform/data_transfer.h"

namespace vkdata {

// A copy of the target device in task memory (null for null); null when it is damaged (a size
// under its head or offsets past its end) or memory runs out.
DVTARGETDEVICE* copyTargetDevice(const DVTARGETDEVICE* device);
// Byte-equal devices (both null counts as equal).
bool sameTargetDevice(const DVTARGETDEVICE* a, const DVTARGETDEVICE* b);
// A copy whose target device is its own (task memory); E_OUTOFMEMORY or DV_E_DVTARGETDEVICE.
HRESULT copyFormat(FORMATETC& to, const FORMATETC& from);
void clearFormat(FORMATETC& format);
// What a data source must check of a request: a format, an aspect and at least one medium.
bool wellFormed(const FORMATETC* format);
// The offered format answers the request: same format, aspect, index and device, and a medium in common.
bool answers(const FORMATETC& offered, const FORMATETC& asked);

// An independent copy of the medium: a global block of the same size, a new metafile picture
// with its own metafile, a new bitmap, a stream or storage copied into global memory. The copy
// never has a release owner. DV_E_TYMED for a medium that cannot be copied.
HRESULT copyMedium(const STGMEDIUM& from, STGMEDIUM& to);
// The same, rendered into global memory where the medium allows (streams, storages); used where
// a copy must outlive its source.
HRESULT copyMediumToGlobal(const STGMEDIUM& from, DWORD offered, STGMEDIUM& to);

// Enumerators over copies of the entries (target devices copied, sinks referenced).
HRESULT newFormatEnumerator(const std::vector<FORMATETC>& formats, IEnumFORMATETC** out);
HRESULT newStatDataEnumerator(const std::vector<STATDATA>& entries, IEnumSTATDATA** out);

}  // namespace vkdata
