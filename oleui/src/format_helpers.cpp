// Deep copies and comparisons of target devices, formats and advise entries.
#include <cstring>
#include "oleui/ole_std.h"
#include "platform/pointer_probes.h"

namespace {
// Size of the fixed fields in front of the variable data; a device with a smaller size word is
// rejected.
constexpr DWORD kTargetDeviceHead = offsetof(DVTARGETDEVICE, tdData);

// Another program's device: its size word must cover the fixed fields and be readable in full.
bool isSoundTargetDevice(const DVTARGETDEVICE* device) {
    // The size word is probed by itself first, since it must be readable before it can say how
    // much more to probe.
    if (IsBadReadPtr(device, sizeof(DWORD))) return false;
    return device->tdSize >= kTargetDeviceHead && !IsBadReadPtr(device, device->tdSize);
}
}  // namespace

// Null means no device, an unsound one or no memory; callers cannot tell which. The names and mode
// data are located by offsets inside the block, so a plain byte copy stays valid.
extern "C" DVTARGETDEVICE* OleStdCopyTargetDevice(const DVTARGETDEVICE* source) {
    if (!source || !isSoundTargetDevice(source)) return nullptr;
    auto* copy = static_cast<DVTARGETDEVICE*>(OleStdMallocBlock(source->tdSize));
    if (copy) std::memcpy(copy, source, source->tdSize);
    return copy;
}

extern "C" BOOL OleStdDeleteTargetDevice(DVTARGETDEVICE* device) {
    OleStdFreeBlock(device);
    return TRUE;
}

extern "C" BOOL OleStdCopyFormatEtc(FORMATETC* destination, const FORMATETC* source) {
    if (!destination || !source) return FALSE;
    destination->cfFormat = source->cfFormat;
    // The destination's former device pointer is overwritten without being freed, so the
    // destination should not own one.
    destination->ptd = OleStdCopyTargetDevice(source->ptd);
    destination->dwAspect = source->dwAspect;
    destination->lindex = source->lindex;
    destination->tymed = source->tymed;
    return TRUE;
}

// Two null pointers are equal, while a null and a real device differ. Otherwise the sizes must
// match before the bytes are compared.
extern "C" BOOL OleStdCompareTargetDevice(const DVTARGETDEVICE* a, const DVTARGETDEVICE* b) {
    if (a == b) return TRUE;
    if (!a || !b || a->tdSize != b->tdSize) return FALSE;
    return std::memcmp(a, b, a->tdSize) == 0;
}

// Gives 0 for a match, -1 when the first format asks for a subset of the second's aspects or
// media, and 1 otherwise. With media bits 1 against 3 the result is -1; with 3 against 1, bit 2 is
// left over and it is 1.
extern "C" int OleStdCompareFormatEtc(const FORMATETC* a, const FORMATETC* b) {
    if (a->cfFormat != b->cfFormat) return 1;
    if (!OleStdCompareTargetDevice(a->ptd, b->ptd)) return 1;
    bool contained = false;
    if (a->dwAspect != b->dwAspect) {
        if (a->dwAspect & ~b->dwAspect) return 1;
        contained = true;
    }
    // lindex is deliberately not compared.
    if (a->tymed == b->tymed) return contained ? -1 : 0;
    return (a->tymed & ~b->tymed) ? 1 : -1;
}

// Needs an exact match; a mere subset, -1, does not count. An empty array gives FALSE.
extern "C" BOOL OleStdIsFormatEtcInArray(const FORMATETC* format, const FORMATETC* array, int count) {
    for (int i = 0; i < count; ++i)
        if (OleStdCompareFormatEtc(format, &array[i]) == 0) return TRUE;
    return FALSE;
}

extern "C" BOOL OleStdCopyStatData(STATDATA* destination, const STATDATA* source) {
    if (!destination || !source) return FALSE;
    OleStdCopyFormatEtc(&destination->formatetc, &source->formatetc);
    destination->advf = source->advf;
    destination->pAdvSink = source->pAdvSink;
    // The copy holds its own reference, to be released with the entry.
    if (destination->pAdvSink) destination->pAdvSink->AddRef();
    destination->dwConnection = source->dwConnection;
    return TRUE;
}
