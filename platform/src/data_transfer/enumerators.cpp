// Enumerators over formats and advise connections: each holds its own copies, so the source may
// change while one is in use.
#include "data_transfer_internal.h"
#include "enumerator_template.h"

namespace vkdata {

namespace {

// Supplies the copy and clear policies with which the Enumerator template owns its entries, and
// the two functions that start an enumerator at position 0. The same copy fills the enumerator's
// list and the entries Next hands out, so a caller of Next owns what it receives.
struct FormatEntries {
    static void copy(FORMATETC& to, const FORMATETC& from) {
        if (FAILED(copyFormat(to, from))) to.ptd = nullptr;
    }
    static void clear(FORMATETC& entry) { clearFormat(entry); }
};

struct StatDataEntries {
    static void copy(STATDATA& to, const STATDATA& from) {
        // This also copies the source's device pointer and sink; the next two steps turn them into
        // an own device copy and an own sink reference, which clear gives back.
        to = from;
        if (FAILED(copyFormat(to.formatetc, from.formatetc))) to.formatetc.ptd = nullptr;
        if (to.pAdvSink) to.pAdvSink->AddRef();
    }
    static void clear(STATDATA& entry) {
        clearFormat(entry.formatetc);
        if (entry.pAdvSink) entry.pAdvSink->Release();
        entry.pAdvSink = nullptr;
    }
};

}  // namespace

HRESULT newFormatEnumerator(const std::vector<FORMATETC>& formats, IEnumFORMATETC** out) {
    if (!out) return E_POINTER;
    *out = new Enumerator<IEnumFORMATETC, FORMATETC, FormatEntries, IID_IEnumFORMATETC>(formats, 0);
    return S_OK;
}

HRESULT newStatDataEnumerator(const std::vector<STATDATA>& entries, IEnumSTATDATA** out) {
    if (!out) return E_POINTER;
    *out = new Enumerator<IEnumSTATDATA, STATDATA, StatDataEntries, IID_IEnumSTATDATA>(entries, 0);
    return S_OK;
}

}  // namespace vkdata
