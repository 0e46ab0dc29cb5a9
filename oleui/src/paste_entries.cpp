// Which entries of a paste list a data object can supply, and the first one a plain paste takes.
#include "resource_library.h"
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/ole_embedding.h"

// Marks the entries afresh, so earlier marks do not matter. The result is the lowest matching
// index, which makes the order of the list its priority.
extern "C" int OleStdGetPasteEntryIndex(IDataObject* data, OLEUIPASTEENTRY* entries, int count) {
    if (!entries || count < 1) return -1;
    OleStdMarkPasteEntries(data, entries, count);
    for (int i = 0; i < count; ++i) {
        DWORD flags = entries[i].dwFlags;
        // Flags of zero count as a plain paste. If entry 0 allows only linking and entry 1 has
        // OLEUIPASTE_PASTE, the answer is 1 even when both are available.
        if ((flags == 0 || (flags & OLEUIPASTE_PASTE)) && entries[i].dwScratchSpace) return i;
    }
    return -1;
}

namespace {
// How many offered formats are read at a time.
constexpr ULONG kFormatBatch = 20;
}  // namespace

extern "C" void OleStdMarkPasteEntries(IDataObject* data, OLEUIPASTEENTRY* entries, int count) {
    if (!entries || count < 1) return;
    // Cleared before the early returns, so with no data object each entry reads as unavailable.
    for (int i = 0; i < count; ++i) entries[i].dwScratchSpace = 0;
    HINSTANCE module = nullptr;
    if (!data || useResourceLibrary(&module) != OLEUI_SUCCESS) return;

    // Compared with S_OK exactly, because S_FALSE is a success code that means no.
    bool canEmbed = OleQueryCreateFromData(data) == S_OK, canLink = OleQueryLinkFromData(data) == S_OK;
    const OleUIClipboardFormats& formats = oleuiClipboardFormats();
    UINT embedded = formats.embeddedObject, embedSource = formats.embedSource, fileName = formats.fileName,
         linkSource = formats.linkSource;
    for (int i = 0; i < count; ++i) {
        CLIPFORMAT format = entries[i].fmtetc.cfFormat;
        // Embedding and linking formats are decided by the two queries, without having to appear
        // in the enumeration. An entry with format 0 is available for any data object.
        bool available =
            format == 0 ||
            (canEmbed && format != 0 && (format == embedded || format == embedSource || format == fileName)) ||
            (canLink && format != 0 && format == linkSource);
        if (available) entries[i].dwScratchSpace = 1;
    }

    IEnumFORMATETC* offered = nullptr;
    if (FAILED(data->EnumFormatEtc(DATADIR_GET, &offered)) || !offered) return;
    FORMATETC batch[kFormatBatch];
    for (;;) {
        ULONG fetched = 0;
        HRESULT hr = offered->Next(kFormatBatch, batch, &fetched);
        // A count above the batch size would make the loop below read past the array, so it ends
        // the enumeration too.
        if (FAILED(hr) || fetched == 0 || fetched > kFormatBatch) break;
        for (ULONG f = 0; f < fetched; ++f) {
            for (int i = 0; i < count; ++i)
                if (!entries[i].dwScratchSpace && OleStdCompareFormatEtc(&entries[i].fmtetc, &batch[f]) <= 0)
                    entries[i].dwScratchSpace = 1;
            // The enumerator hands over ownership of each target device. It is freed only after
            // the comparisons, which receive the whole format.
            OleStdDeleteTargetDevice(batch[f].ptd);
        }
        // Fewer formats than asked for means the enumeration has reached its end.
        if (fetched < kFormatBatch) break;
    }
    offered->Release();
}
