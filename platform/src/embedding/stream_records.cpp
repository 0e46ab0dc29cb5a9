// Whole streams read and written for the handlers' records.
#include "stream_records.h"

namespace embedding {

// Moves a whole record between a named stream and a byte vector, releasing the stream on every
// path once it is open. Reading checks the size against the limit before allocating, and a short
// transfer in either direction becomes an error. Failures to open pass through unchanged, which
// lets PresentationCache::load take STG_E_FILENOTFOUND as the end of its nodes.
HRESULT readWholeStream(IStorage* storage, const char16_t* name, size_t largest, std::vector<uint8_t>& out) {
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(name, nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
    if (FAILED(hr)) return hr;
    STATSTG stat{};
    hr = stream->Stat(&stat, STATFLAG_NONAME);
    if (SUCCEEDED(hr) && stat.cbSize.QuadPart > largest) hr = STG_E_DOCFILECORRUPT;
    if (SUCCEEDED(hr)) {
        out.resize(size_t(stat.cbSize.QuadPart));
        ULONG got = 0;
        hr = out.empty() ? S_OK : stream->Read(out.data(), ULONG(out.size()), &got);
        if (SUCCEEDED(hr) && got != out.size()) hr = STG_E_READFAULT;
    }
    stream->Release();
    return hr;
}

HRESULT writeWholeStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
    IStream* stream = nullptr;
    // STGM_CREATE replaces an existing stream of that name, so a shorter record leaves no old tail
    // behind.
    HRESULT hr = storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
    if (FAILED(hr)) return hr;
    ULONG written = 0;
    hr = bytes.empty() ? S_OK : stream->Write(bytes.data(), ULONG(bytes.size()), &written);
    if (SUCCEEDED(hr) && written != bytes.size()) hr = STG_E_WRITEFAULT;
    stream->Release();
    return hr;
}

}  // namespace embedding
