// The methods all monikers of this area answer alike, text comparison and the stream primitives.
#include "moniker_internal.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"

namespace monikers {

// Supplies the answers that file and item monikers share, with the text and stream helpers they
// build on. Load and Save check the stream, then hand over to the virtual loadData and saveData,
// which call the word and text primitives in matching order. Composition goes to
// CreateGenericComposite, and kind and dataSize supply the parts of an answer that differ by
// class.
HRESULT Moniker::QueryInterface(REFIID riid, void** ppv) {
    return answer(riid, ppv, {&IID_IUnknown, &IID_IPersist, &IID_IPersistStream, &IID_IMoniker});
}

HRESULT Moniker::Load(IStream* stream) { return stream ? loadData(stream) : E_INVALIDARG; }
HRESULT Moniker::Save(IStream* stream, BOOL) { return stream ? saveData(stream) : E_INVALIDARG; }

HRESULT Moniker::GetSizeMax(ULARGE_INTEGER* size) {
    if (!size) return E_INVALIDARG;
    size->QuadPart = dataSize();
    return S_OK;
}

// Monikers of this area are already as simple as they get.
HRESULT Moniker::Reduce(IBindCtx*, DWORD, IMoniker**, IMoniker** reduced) {
    if (!reduced) return E_INVALIDARG;
    AddRef();
    *reduced = this;
    return MK_S_REDUCED_TO_SELF;
}

HRESULT Moniker::ComposeWith(IMoniker* right, BOOL onlyIfNotGeneric, IMoniker** composite) {
    if (!composite) return E_INVALIDARG;
    *composite = nullptr;
    if (!right) {
        AddRef();
        *composite = this;
        return S_OK;
    }
    // No kind here has a composition of its own, so a caller who rules out the generic one gets an
    // error.
    if (onlyIfNotGeneric) return MK_E_NEEDGENERIC;
    return CreateGenericComposite(this, right, composite);
}

HRESULT Moniker::Inverse(IMoniker** inverse) {
    if (inverse) *inverse = nullptr;
    return MK_E_NOINVERSE;
}

HRESULT Moniker::IsSystemMoniker(DWORD* kindOut) {
    if (!kindOut) return E_INVALIDARG;
    *kindOut = kind();
    return S_OK;
}

// The cast also turns null into null, so callers need no check of their own before it.
Moniker* ours(IMoniker* moniker) { return dynamic_cast<Moniker*>(moniker); }

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (toUpper16(a[i]) != toUpper16(b[i])) return false;
    }
    return true;
}

DWORD hashIgnoringCase(std::u16string_view text, DWORD seed) {
    DWORD h = seed;
    for (char16_t c : text) {
        // Folding with toUpper16, as equalIgnoringCase does, keeps the hash in step with equality.
        // Passing one text's hash as the next one's seed gives the hash of both joined.
        h ^= toUpper16(c);
        h *= 16777619u;
    }
    return h;
}

HRESULT displayNameOf(IMoniker* moniker, IBindCtx* bc, std::u16string& out) {
    LPOLESTR name = nullptr;
    HRESULT hr = moniker->GetDisplayName(bc, nullptr, &name);
    if (FAILED(hr)) return hr;
    out = name ? std::u16string(name) : std::u16string();
    // The text has been copied by now, so the task memory can be freed.
    CoTaskMemFree(name);
    return S_OK;
}

HRESULT writeWord(IStream* stream, uint32_t value) {
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    ULONG written = 0;
    HRESULT hr = stream->Write(bytes, 4, &written);
    if (FAILED(hr)) return hr;
    // A stream may report success after a partial write, so the count is checked too.
    return written == 4 ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT readWord(IStream* stream, uint32_t& value) {
    uint8_t bytes[4];
    ULONG read = 0;
    HRESULT hr = stream->Read(bytes, 4, &read);
    if (FAILED(hr)) return hr;
    if (read != 4) return STG_E_READFAULT;
    // The lowest byte comes first: 78 56 34 12 gives 0x12345678. The top byte is widened before
    // its shift because a value from 0x80 up would overflow a signed int.
    value = bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (uint32_t(bytes[3]) << 24);
    return S_OK;
}

HRESULT writeText(IStream* stream, std::u16string_view text) {
    // The count is in 16-bit units, not bytes: "AB" is stored as 2, then 41 00 42 00.
    HRESULT hr = writeWord(stream, static_cast<uint32_t>(text.size()));
    if (FAILED(hr)) return hr;
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (char16_t c : text) {
        bytes.push_back(uint8_t(c));
        bytes.push_back(uint8_t(c >> 8));
    }
    if (bytes.empty()) return S_OK;
    ULONG written = 0;
    hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written);
    if (FAILED(hr)) return hr;
    return written == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

HRESULT readText(IStream* stream, std::u16string& text) {
    uint32_t units = 0;
    HRESULT hr = readWord(stream, units);
    if (FAILED(hr)) return hr;
    // Checked before the buffer is allocated, so a damaged count can ask for at most 0x8000 * 2 =
    // 65536 bytes.
    if (units > kMaxTextUnits) return STG_E_INVALIDHEADER;
    std::vector<uint8_t> bytes(units * 2);
    if (units) {
        ULONG read = 0;
        hr = stream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &read);
        if (FAILED(hr)) return hr;
        if (read != bytes.size()) return STG_E_READFAULT;
    }
    // The caller's text is touched only after all bytes have arrived.
    text.resize(units);
    for (uint32_t i = 0; i < units; ++i) text[i] = char16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return S_OK;
}

void holdBound(IBindCtx* bc, void* object) {
    // The cast from void* requires object to be a COM interface pointer, which the riid results
    // passed here are.
    if (bc && object) bc->RegisterObjectBound(static_cast<IUnknown*>(object));
}

}  // namespace monikers
