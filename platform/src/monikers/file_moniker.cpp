// The file moniker: a path. Binding finds the running object first, else creates the file's class
// and loads the file into it; the storage of the file is its compound file.
#include "moniker_internal.h"
#include "platform/com.h"
#include "platform/compound_file.h"
#include "platform/files.h"
#include "platform/task_memory.h"

namespace monikers {
namespace {

// Implements a moniker whose state is a single path, used to bind the file's object, open its
// storage, persist itself, compare, and work out prefixes and relative paths. Binding asks the
// running object table before it creates anything, and whatever gets bound is registered with the
// bind context. Equality and hashing both ignore case, so equal monikers hash alike. Where another
// moniker is passed in, filePathOf decides whether it is a file moniker of this area.
constexpr uint32_t kFileFormatVersion = 1;

bool isSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// The path split into its folder names and file name (empty parts dropped).
std::vector<std::u16string> pathParts(const std::u16string& path) {
    // Characters gather in part until a separator ends the name: "C:\docs//a.txt" gives "C:",
    // "docs" and "a.txt".
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (isSeparator(c)) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // A last name with no separator after it is still pending here.
    if (!part.empty()) parts.push_back(part);
    return parts;
}

class FileMoniker final : public Moniker {
public:
    explicit FileMoniker(std::u16string path) : path_(std::move(path)) {}
    const std::u16string& path() const { return path_; }

    DWORD kind() const override { return MKSYS_FILEMONIKER; }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_INVALIDARG;
        *clsid = CLSID_FileMoniker;
        return S_OK;
    }
    HRESULT saveData(IStream* stream) override {
        HRESULT hr = writeWord(stream, kFileFormatVersion);
        return SUCCEEDED(hr) ? writeText(stream, path_) : hr;
    }
    HRESULT loadData(IStream* stream) override {
        uint32_t version = 0;
        HRESULT hr = readWord(stream, version);
        if (FAILED(hr)) return hr;
        if (version != kFileFormatVersion) return STG_E_INVALIDHEADER;
        std::u16string path;
        hr = readText(stream, path);
        if (FAILED(hr)) return hr;
        if (path.empty()) return STG_E_INVALIDHEADER;
        // The member changes only after the whole record has been read and accepted, so a failed
        // load keeps the old path.
        path_ = std::move(path);
        return S_OK;
    }
    // Must agree with what saveData writes, a version word and a counted text: for "abc.txt" 4 + 4
    // + 7 * 2 = 22 bytes.
    ULONG dataSize() override { return 4 + textSize(path_); }

    HRESULT BindToObject(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        // A file moniker has to be the leftmost part, so a left part is an argument error.
        if (!bc || left) return E_INVALIDARG;
        HRESULT hr = bindThroughTable(this, riid, ppv);
        // Only a missing table entry leads on to creating an object. If a running object refuses
        // riid, its error ends the bind here instead of the file being loaded a second time.
        if (hr != MK_E_UNAVAILABLE) {
            if (SUCCEEDED(hr)) holdBound(bc, *ppv);
            return hr;
        }
        CLSID clsid;
        hr = GetClassFile(path_.c_str(), &clsid);
        if (FAILED(hr)) return hr;
        IPersistFile* file = nullptr;
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_SERVER, IID_IPersistFile, reinterpret_cast<void**>(&file));
        if (FAILED(hr)) return hr;
        // The structure's size goes in first because GetBindOptions reads it to learn how much it
        // may fill.
        BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
        bc->GetBindOptions(&options);
        hr = file->Load(path_.c_str(), options.grfMode);
        // Loading comes before the query for riid, so the caller is not handed an object that has
        // yet to read the file.
        if (SUCCEEDED(hr)) hr = file->QueryInterface(riid, ppv);
        // A successful query gave *ppv its own reference, so this one can go; after a failure it
        // is the last one held here.
        file->Release();
        if (FAILED(hr)) return hr;
        holdBound(bc, *ppv);
        return S_OK;
    }

    HRESULT BindToStorage(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        if (!bc || left) return E_INVALIDARG;
        if (!IsEqualIID(riid, IID_IStorage)) return MK_E_NOSTORAGE;
        BIND_OPTS options{sizeof(BIND_OPTS), 0, STGM_READWRITE, 0};
        bc->GetBindOptions(&options);
        IStorage* storage = nullptr;
        HRESULT hr = StgOpenStorage(path_.c_str(), nullptr, options.grfMode, nullptr, 0, &storage);
        // Callers get the moniker error for a missing file; other failures, such as denied access,
        // pass through unchanged.
        if (hr == STG_E_FILENOTFOUND || hr == STG_E_PATHNOTFOUND) return MK_E_CANTOPENFILE;
        if (FAILED(hr)) return hr;
        *ppv = storage;
        holdBound(bc, storage);
        return S_OK;
    }

    HRESULT Enum(BOOL, IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        *ppenum = nullptr;
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        const std::u16string* path = filePathOf(other);
        return path && equalIgnoringCase(*path, path_) ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash) return E_INVALIDARG;
        *hash = hashIgnoringCase(path_);
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx*, IMoniker* left, IMoniker* newlyRunning) override {
        if (left) return E_INVALIDARG;
        // With a newly running moniker given, the question is only whether it is this one, so the
        // table isn't consulted.
        if (newlyRunning) return IsEqual(newlyRunning);
        return table()->IsRunning(this);
    }
    // The table's note when the object is running, else the file's last write.
    HRESULT GetTimeOfLastChange(IBindCtx*, IMoniker* left, FILETIME* time) override {
        if (!time || left) return E_INVALIDARG;
        if (table()->GetTimeOfLastChange(this, time) == S_OK) return S_OK;
        WIN32_FIND_DATAW found;
        HANDLE find = FindFirstFileW(path_.c_str(), &found);
        if (find == INVALID_HANDLE_VALUE) return MK_E_NOOBJECT;
        FindClose(find);
        *time = found.ftLastWriteTime;
        return S_OK;
    }

    // The longest common folder path (whole names, ignoring case); the same path is "us".
    HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) override {
        if (!prefix || !other) return E_INVALIDARG;
        *prefix = nullptr;
        const std::u16string* otherPath = filePathOf(other);
        if (!otherPath) {
            std::vector<IMoniker*> parts = partsOf(other);
            // A composite that starts with this file has this whole moniker as its prefix: for
            // "C:\a.doc" against "C:\a.doc!Part" the answer is MK_S_ME.
            HRESULT hr = parts.size() > 1 && IsEqual(parts[0]) == S_OK ? MK_S_ME : MK_E_NOPREFIX;
            if (hr == MK_S_ME) {
                AddRef();
                *prefix = this;
            }
            // partsOf gave a reference with each part, so they are released on both outcomes.
            releaseParts(parts);
            return hr;
        }
        if (IsEqual(other) == S_OK) {
            AddRef();
            *prefix = this;
            return MK_S_US;
        }
        // The prefix is cut from this path and so keeps its spelling. Files in no common folder,
        // such as "a.txt" and "b.txt", give 0 and have no prefix.
        size_t length = commonFolderLength(path_, *otherPath);
        if (!length) return MK_E_NOPREFIX;
        Moniker* made = newFileMoniker(path_.substr(0, length));
        if (!made) return E_OUTOFMEMORY;
        *prefix = made;
        return S_OK;
    }

    // The other file's path from this file's folder ("../" for each folder to leave).
    HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) override {
        if (!relative || !other) return E_INVALIDARG;
        *relative = nullptr;
        const std::u16string* otherPath = filePathOf(other);
        if (!otherPath) {
            other->AddRef();
            *relative = other;
            return MK_S_HIM;
        }
        std::vector<std::u16string> from = pathParts(path_), to = pathParts(*otherPath);
        // An empty path, or one made of separators alone, has no parts, and pop_back on an empty
        // vector is undefined.
        if (from.empty()) return E_INVALIDARG;
        from.pop_back();  // the folder holding this file
        size_t same = 0;
        while (same < from.size() && same < to.size() && equalIgnoringCase(from[same], to[same])) ++same;
        std::u16string path;
        // From "C:/a/b/c.txt" to "C:/a/d.txt" the folders "C:" and "a" are shared, leaving "b" to
        // climb out of, so the result is "../d.txt".
        for (size_t i = same; i < from.size(); ++i) path += u"../";
        for (size_t i = same; i < to.size(); ++i) {
            path += to[i];
            if (i + 1 < to.size()) path += u'/';
        }
        Moniker* made = newFileMoniker(path);
        if (!made) return E_OUTOFMEMORY;
        *relative = made;
        return S_OK;
    }

    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = taskMemoryCopy(path_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }

    // The rest of a display name is the file's object's to parse.
    HRESULT ParseDisplayName(IBindCtx* bc, IMoniker*, LPOLESTR name, ULONG* eaten, IMoniker** out) override {
        if (!out || !eaten || !name) return E_INVALIDARG;
        *out = nullptr;
        *eaten = 0;
        IParseDisplayName* parser = nullptr;
        // The left part is null because BindToObject rejects any other value.
        HRESULT hr = BindToObject(bc, nullptr, IID_IParseDisplayName, reinterpret_cast<void**>(&parser));
        if (FAILED(hr)) return hr;
        hr = parser->ParseDisplayName(bc, name, eaten, out);
        parser->Release();
        return hr;
    }

private:
    // The length of the common leading folders of two paths, ending after a separator.
    static size_t commonFolderLength(const std::u16string& a, const std::u16string& b) {
        // end moves only past a matching separator, so names count whole: "C:\docs\a" and
        // "C:\docs2\b" differ at index 7 and give 3, the length of "C:\".
        size_t end = 0;
        for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
            bool sa = isSeparator(a[i]), sb = isSeparator(b[i]);
            if (sa != sb || (!sa && !equalIgnoringCase(a.substr(i, 1), b.substr(i, 1)))) break;
            if (sa) end = i + 1;
        }
        return end;
    }

    // Kept as given, with its case and separators; comparisons fold case as they read it.
    std::u16string path_;
};

}  // namespace

Moniker* newFileMoniker(std::u16string path) { return new (std::nothrow) FileMoniker(std::move(path)); }

const std::u16string* filePathOf(IMoniker* moniker) {
    // The pointer leads into the moniker itself, so it holds only while the moniker lives and
    // isn't loaded again.
    auto* file = dynamic_cast<FileMoniker*>(ours(moniker));
    return file ? &file->path() : nullptr;
}

}  // namespace monikers

extern "C" HRESULT CreateFileMoniker(LPCOLESTR path, IMoniker** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!path) return E_INVALIDARG;
    if (!*path) return MK_E_SYNTAX;
    monikers::Moniker* made = monikers::newFileMoniker(path);
    if (!made) return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}
