// Class ids, format and user type, the convert mark, OLE 1 conversions and medium release.
#include <string>
#include <vector>
#include "cfb_layout.h"
#include "platform/compound_file.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "file_roots.h"
#include "../classid/class_keys.h"

namespace {

// Elements inside a storage are opened for exclusive sharing, as compound files require of their
// streams.
constexpr DWORD kOpenRead = STGM_READ | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kOpenWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
const char16_t kCompObjName[] = u"\u0001CompObj";
const char16_t kOleName[] = u"\u0001Ole";
constexpr uint32_t kUnicodeMarker = 0x71B239F4;
// A bit of the second 32-bit word of "\1Ole", the only one SetConvertStg changes.
constexpr uint32_t kConvertFlag = 0x00000004;

// What the two OLE 1 conversion calls return for non-null arguments until setOleConvertAnswers
// replaces it.
HRESULT convertToStorageAnswer = CONVERT10_E_OLESTREAM_FMT;
HRESULT convertToOleStreamAnswer = CONVERT10_E_STG_NO_STD_STREAM;

HRESULT readExactly(IStream* stream, void* out, ULONG count) {
    ULONG done = 0;
    HRESULT hr = stream->Read(out, count, &done);
    if (FAILED(hr)) return hr;
    // A short read can still carry a success code, so the count decides. Callers then need to test
    // only the result.
    return done == count ? S_OK : STG_E_READFAULT;
}

HRESULT writeAll(IStream* stream, const std::vector<uint8_t>& bytes) {
    ULONG done = 0;
    HRESULT hr = stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &done);
    if (FAILED(hr)) return hr;
    // As with reads, a short write that reports success becomes an error.
    return done == bytes.size() ? S_OK : STG_E_MEDIUMFULL;
}

void put32(std::vector<uint8_t>& out, uint32_t v) {
    // Low byte first on any host: 0x00000A03 goes out as 03 0A 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Reads the whole of a small bookkeeping stream (bounded: these are a few hundred bytes).
HRESULT readSmallStream(IStorage* storage, const char16_t* name, std::vector<uint8_t>& out) {
    IStream* stream = nullptr;
    HRESULT hr = storage->OpenStream(name, nullptr, kOpenRead, 0, &stream);
    if (FAILED(hr)) return hr;
    STATSTG st{};
    hr = stream->Stat(&st, STATFLAG_NONAME);
    // Tested before the resize, so a damaged size cannot ask for a huge buffer. Exactly 0x10000
    // bytes still passes.
    if (SUCCEEDED(hr) && st.cbSize.QuadPart > 0x10000) hr = STG_E_DOCFILECORRUPT;
    if (SUCCEEDED(hr)) {
        out.resize(static_cast<size_t>(st.cbSize.QuadPart));
        hr = readExactly(stream, out.data(), static_cast<ULONG>(out.size()));
    }
    // Reached on success and failure alike once the stream is open, so the exclusive open ends
    // before a caller replaces the same stream.
    stream->Release();
    return hr;
}

HRESULT replaceSmallStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
    IStream* stream = nullptr;
    // STGM_CREATE drops an existing stream of that name, so no tail of longer old content survives
    // a shorter rewrite.
    HRESULT hr = storage->CreateStream(name, kOpenWrite | STGM_CREATE, 0, 0, &stream);
    if (FAILED(hr)) return hr;
    hr = writeAll(stream, bytes);
    stream->Release();
    return hr;
}

// A bounded reader over a bookkeeping stream's bytes.
struct Cursor {
    const std::vector<uint8_t>& bytes;
    size_t at = 0;
    // Turns false at the first read or skip past the end and is never set back. A caller can run
    // several steps and test once, as failed reads give 0 and leave the position alone.
    bool ok = true;
    uint32_t u32() {
        if (at + 4 > bytes.size()) {
            ok = false;
            return 0;
        }
        uint32_t v = cfb::get32(&bytes[at]);
        at += 4;
        return v;
    }
    void skip(size_t n) {
        // Compares with what is left instead of adding to the position, which a huge length could
        // overflow. With 40 bytes and the position at 36, skipping 4 works and skipping 5 fails.
        if (n > bytes.size() - std::min(at, bytes.size())) {
            ok = false;
            return;
        }
        at += n;
    }
};

}  // namespace

extern "C" HRESULT ReadClassStg(IStorage* storage, CLSID* out) {
    if (!storage || !out) return E_INVALIDARG;
    STATSTG st{};
    // The output is set even when Stat fails, to CLSID_NULL.
    HRESULT hr = storage->Stat(&st, STATFLAG_NONAME);
    *out = SUCCEEDED(hr) ? st.clsid : CLSID_NULL;
    return hr;
}

extern "C" HRESULT WriteClassStg(IStorage* storage, REFCLSID clsid) {
    if (!storage) return E_INVALIDARG;
    return storage->SetClass(clsid);
}

extern "C" HRESULT ReadClassStm(IStream* stream, CLSID* out) {
    if (!stream || !out) return E_INVALIDARG;
    uint8_t bytes[16];
    HRESULT hr = readExactly(stream, bytes, sizeof bytes);
    // The caller's id stays as it was when the stream is too short or the read fails.
    if (FAILED(hr)) return hr;
    *out = cfb::getGuid(bytes);
    return S_OK;
}

extern "C" HRESULT WriteClassStm(IStream* stream, REFCLSID clsid) {
    if (!stream) return E_INVALIDARG;
    uint8_t bytes[16];
    cfb::putGuid(bytes, clsid);
    ULONG done = 0;
    HRESULT hr = stream->Write(bytes, sizeof bytes, &done);
    if (FAILED(hr)) return hr;
    return done == sizeof bytes ? S_OK : STG_E_MEDIUMFULL;
}

// "\1CompObj": header with the class id, the user type and clipboard format as ANSI, a marker,
// then the same as UTF-16. Formats are written by number.
extern "C" HRESULT WriteFmtUserTypeStg(IStorage* storage, CLIPFORMAT format, LPOLESTR userType) {
    if (!storage) return E_INVALIDARG;
    CLSID clsid = CLSID_NULL;
    // The id is copied from the storage as it stands now. A class set later does not reach
    // "\1CompObj" until this is called again.
    HRESULT hr = ReadClassStg(storage, &clsid);
    if (FAILED(hr)) return hr;
    std::u16string type = userType ? std::u16string(userType) : std::u16string();
    std::vector<uint8_t> out;
    // Three words and the 16-byte id make 28 bytes, the amount ReadFmtUserTypeStg skips.
    put32(out, 0xFFFE0001);
    put32(out, 0x00000A03);
    put32(out, 0xFFFFFFFF);
    uint8_t id[16];
    cfb::putGuid(id, clsid);
    out.insert(out.end(), id, id + 16);
    // The narrow copy is UTF-8, and the reader decodes it as such when there is no wide part.
    std::string ansi = utf16ToUtf8(type);
    auto putFormat = [&]() {
        // Format 13 is written as the words 0xFFFFFFFE and 13; no format is a single 0 word. The
        // reader depends on this difference in length.
        if (format) {
            put32(out, 0xFFFFFFFE);
            put32(out, format);
        } else
            put32(out, 0);
    };
    if (userType) {
        // The length counts the terminator: "Doc" gives 4. A null user type gives length 0 and no
        // bytes, while an empty string gives 1 and a lone terminator.
        put32(out, static_cast<uint32_t>(ansi.size() + 1));
        out.insert(out.end(), ansi.begin(), ansi.end());
        out.push_back(0);
    } else
        put32(out, 0);
    putFormat();
    put32(out, 0);  // program id, not kept here
    put32(out, kUnicodeMarker);
    if (userType) {
        // Counted in UTF-16 units, not bytes: "Doc" gives 4 here too, followed by 8 bytes.
        put32(out, static_cast<uint32_t>(type.size() + 1));
        for (char16_t c : type) {
            out.push_back(static_cast<uint8_t>(c));
            out.push_back(static_cast<uint8_t>(c >> 8));
        }
        out.push_back(0);
        out.push_back(0);
    } else {
        put32(out, 0);
    }
    putFormat();
    put32(out, 0);
    return replaceSmallStream(storage, kCompObjName, out);
}

extern "C" HRESULT ReadFmtUserTypeStg(IStorage* storage, CLIPFORMAT* format, LPOLESTR* userType) {
    // Both outputs are cleared before any check, so each failure leaves a format of 0 and a null
    // string.
    if (format) *format = 0;
    if (userType) *userType = nullptr;
    if (!storage) return E_INVALIDARG;
    std::vector<uint8_t> bytes;
    HRESULT hr = readSmallStream(storage, kCompObjName, bytes);
    if (FAILED(hr)) return hr;
    Cursor in{bytes};
    in.skip(28);
    size_t ansiType = in.u32();
    in.skip(ansiType);
    // Clipboard format: 0 none; -1 or -2 a number follows; otherwise a name of that length.
    auto readFormat = [&](size_t unit) -> CLIPFORMAT {
        // The unit is the bytes per character of a format name, 1 in the narrow part and 2 in the
        // wide one. A named format is skipped and reported as 0, and a marker of 0 skips nothing.
        uint32_t marker = in.u32();
        if (marker == 0xFFFFFFFF || marker == 0xFFFFFFFE) return static_cast<CLIPFORMAT>(in.u32());
        in.skip(static_cast<size_t>(marker) * unit);
        return 0;
    };
    CLIPFORMAT ansiFormat = readFormat(1);
    in.skip(in.u32());
    // One test covers all the steps above, because a failed one leaves the cursor marked.
    if (!in.ok) return STG_E_DOCFILECORRUPT;
    std::u16string type;
    CLIPFORMAT wideFormat = ansiFormat;
    // The wide part is optional. When present, its user type and format replace the narrow ones.
    bool haveWide = in.at + 4 <= bytes.size() && cfb::get32(&bytes[in.at]) == kUnicodeMarker;
    if (haveWide) {
        in.u32();
        uint32_t count = in.u32();
        size_t start = in.at;
        // The whole text is checked against the stream before the loop indexes into it.
        in.skip(static_cast<size_t>(count) * 2);
        if (!in.ok) return STG_E_DOCFILECORRUPT;
        for (uint32_t i = 0; i < count; ++i) {
            char16_t c = cfb::get16(&bytes[start + 2 * i]);
            // The stored count includes the terminator, so the text ends at the first zero unit.
            if (!c) break;
            type.push_back(c);
        }
        wideFormat = readFormat(2);
        if (!in.ok) return STG_E_DOCFILECORRUPT;
    } else {
        // The narrow text starts after the 28-byte header and its 4-byte length. Its extent was
        // checked above, and strnlen keeps to it even without a terminator.
        const char* ansi = reinterpret_cast<const char*>(&bytes[32]);
        type = utf8ToUtf16(std::string(ansi, strnlen(ansi, ansiType)));
    }
    if (userType) {
        *userType = taskMemoryCopy(type);
        // Allocation comes before the format is stored, so running out of memory leaves the format
        // at 0.
        if (!*userType) return E_OUTOFMEMORY;
    }
    if (format) *format = wideFormat;
    return S_OK;
}

// "\1Ole": version, flags (the convert mark among them), link update option and two reserved words.
extern "C" HRESULT SetConvertStg(IStorage* storage, BOOL convert) {
    if (!storage) return E_INVALIDARG;
    std::vector<uint8_t> bytes;
    HRESULT hr = readSmallStream(storage, kOleName, bytes);
    // A storage without the stream gets a new one of 20 bytes: the version and four zero words,
    // the first of them the flags.
    if (hr == STG_E_FILENOTFOUND) {
        bytes.clear();
        put32(bytes, 0x02000001);
        for (int i = 0; i < 4; ++i) put32(bytes, 0);
    } else if (FAILED(hr)) {
        return hr;
    }
    // The flags fill bytes 4 to 7, so anything shorter cannot be edited.
    if (bytes.size() < 8) return STG_E_DOCFILECORRUPT;
    uint32_t flags = cfb::get32(&bytes[4]);
    // The other flags are kept: 0x5 becomes 0x1 when the mark is cleared, and 0x1 becomes 0x5 when
    // it is set.
    flags = convert ? (flags | kConvertFlag) : (flags & ~kConvertFlag);
    cfb::put32(&bytes[4], flags);
    return replaceSmallStream(storage, kOleName, bytes);
}

extern "C" HRESULT GetClassFile(const OLECHAR* name, CLSID* out) {
    if (!name || !out) return E_INVALIDARG;
    *out = CLSID_NULL;
    HRESULT hr = StgIsStorageFile(name);
    if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) return MK_E_CANTOPENFILE;
    if (FAILED(hr)) return hr;
    // S_FALSE, a file that is not a compound one, skips this block and is judged by its extension.
    if (hr == S_OK) {
        IStorage* storage = nullptr;
        // Transacted reading is what allows deny-none sharing, so others may have the file open
        // meanwhile.
        hr = StgOpenStorage(name, nullptr, STGM_READ | STGM_SHARE_DENY_NONE | STGM_TRANSACTED, nullptr, 0, &storage);
        if (FAILED(hr)) return hr;
        hr = ReadClassStg(storage, out);
        storage->Release();
        // A null class is not an answer yet, so the search goes on with the extension. A failed
        // read ends it.
        if (FAILED(hr) || !IsEqualCLSID(*out, CLSID_NULL)) return hr;
    }
    // A plain file, or a compound file without a root class: the registry's .ext → ProgID → CLSID.
    if (auto clsid = vkclassid::classOfExtension(name)) {
        *out = *clsid;
        return S_OK;
    }
    return MK_E_INVALIDEXTENSION;
}

extern "C" HRESULT OleConvertOLESTREAMToIStorage(LPOLESTREAM stream, IStorage* storage, const DVTARGETDEVICE*) {
    if (!stream || !storage) return E_INVALIDARG;
    return convertToStorageAnswer;
}

extern "C" HRESULT OleConvertIStorageToOLESTREAM(IStorage* storage, LPOLESTREAM stream) {
    if (!stream || !storage) return E_INVALIDARG;
    return convertToOleStreamAnswer;
}

void setOleConvertAnswers(HRESULT toStorage, HRESULT toOleStream) {
    convertToStorageAnswer = toStorage;
    convertToOleStreamAnswer = toOleStream;
}

extern "C" void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    // With a release object set, its provider owns the handles and the file, and they are left
    // alone here. Stream and storage pointers are released either way, since the medium holds its
    // own reference to them.
    const bool own = medium->pUnkForRelease == nullptr;
    switch (medium->tymed) {
        case TYMED_HGLOBAL:
            if (own && medium->hGlobal) GlobalFree(medium->hGlobal);
            break;
        case TYMED_FILE:
            if (own && medium->lpszFileName) {
                // The file goes first, because its name is freed on the next line.
                cfb::deleteMediumFile(medium->lpszFileName);
                CoTaskMemFree(medium->lpszFileName);
            }
            break;
        case TYMED_ISTREAM:
            if (medium->pstm) medium->pstm->Release();
            break;
        case TYMED_ISTORAGE:
            if (medium->pstg) medium->pstg->Release();
            break;
        case TYMED_GDI:
            if (own && medium->hBitmap) DeleteObject(medium->hBitmap);
            break;
        case TYMED_MFPICT:
            // The picture's block is global memory holding the metafile.
            if (own && medium->hMetaFilePict) {
                // The metafile's handle is inside the block, so it must be deleted before the
                // block is freed.
                if (auto* picture = static_cast<METAFILEPICT*>(GlobalLock(medium->hMetaFilePict))) {
                    if (picture->hMF) DeleteMetaFile(picture->hMF);
                    GlobalUnlock(medium->hMetaFilePict);
                }
                GlobalFree(medium->hMetaFilePict);
            }
            break;
        default:
            break;
    }
    // Called last, after the medium's own content is finished with.
    if (medium->pUnkForRelease) medium->pUnkForRelease->Release();
    // With the type and release object cleared, a second call on the same medium does nothing.
    medium->tymed = TYMED_NULL;
    medium->hGlobal = nullptr;
    medium->pUnkForRelease = nullptr;
}
