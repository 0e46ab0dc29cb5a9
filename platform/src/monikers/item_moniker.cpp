// The item moniker: a delimiter and an item name inside the object to its left, which finds its
// items through IOleItemContainer.
#include "moniker_internal.h"
#include "platform/task_memory.h"

namespace monikers {
namespace {

// Implements a moniker that names an item inside the object to its left. Binding, storage and
// running checks with a left part first bind that part to IOleItemContainer through containerOf,
// then pass the item name to the container. Without a left part the item can't be bound, and the
// running object table answers whether it runs and when it changed. The name alone decides
// equality and hash, while the delimiter serves the display name and the saved data.
constexpr uint32_t kItemFormatVersion = 1;

class ItemMoniker final : public Moniker {
public:
    ItemMoniker(std::u16string delimiter, std::u16string item)
        : delimiter_(std::move(delimiter)), item_(std::move(item)) {}
    const std::u16string& item() const { return item_; }

    DWORD kind() const override { return MKSYS_ITEMMONIKER; }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_INVALIDARG;
        *clsid = CLSID_ItemMoniker;
        return S_OK;
    }
    HRESULT saveData(IStream* stream) override {
        HRESULT hr = writeWord(stream, kItemFormatVersion);
        // loadData reads the two texts in this same order, delimiter first; nothing in the stream
        // labels them.
        if (SUCCEEDED(hr)) hr = writeText(stream, delimiter_);
        return SUCCEEDED(hr) ? writeText(stream, item_) : hr;
    }
    HRESULT loadData(IStream* stream) override {
        uint32_t version = 0;
        HRESULT hr = readWord(stream, version);
        if (FAILED(hr)) return hr;
        if (version != kItemFormatVersion) return STG_E_INVALIDHEADER;
        std::u16string delimiter, item;
        hr = readText(stream, delimiter);
        if (SUCCEEDED(hr)) hr = readText(stream, item);
        if (FAILED(hr)) return hr;
        // Both members change together after both texts were read, so a failed load can't leave a
        // new delimiter with an old name.
        delimiter_ = std::move(delimiter);
        item_ = std::move(item);
        return S_OK;
    }
    // Version word plus two counted texts: "!" and "Part" take 4 + (4 + 2) + (4 + 8) = 22 bytes.
    ULONG dataSize() override { return 4 + textSize(delimiter_) + textSize(item_); }

    HRESULT BindToObject(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        IOleItemContainer* container = nullptr;
        HRESULT hr = containerOf(bc, left, container);
        if (FAILED(hr)) return hr;
        // The container gets the bare name without its delimiter, and the bind speed comes from
        // the context's deadline. Using bc here is sound because containerOf fails when it is
        // null.
        hr = container->GetObject(item_.data(), bindSpeedOf(bc), bc, riid, ppv);
        // The container was needed only for the call; a file moniker on the left has also
        // registered it with the bind context, which keeps it alive for later binds.
        container->Release();
        if (SUCCEEDED(hr)) holdBound(bc, *ppv);
        return hr;
    }
    HRESULT BindToStorage(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        IOleItemContainer* container = nullptr;
        HRESULT hr = containerOf(bc, left, container);
        if (FAILED(hr)) return hr;
        hr = container->GetObjectStorage(item_.data(), bc, riid, ppv);
        container->Release();
        if (SUCCEEDED(hr)) holdBound(bc, *ppv);
        return hr;
    }

    HRESULT Enum(BOOL, IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        *ppenum = nullptr;
        return S_OK;
    }
    HRESULT IsEqual(IMoniker* other) override {
        auto* item = dynamic_cast<ItemMoniker*>(ours(other));
        // The delimiter is left out, so "!Part" and "\part" are equal. Hash must leave it out too,
        // or equal monikers would hash apart.
        return item && equalIgnoringCase(item->item_, item_) ? S_OK : S_FALSE;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash) return E_INVALIDARG;
        *hash = hashIgnoringCase(item_);
        return S_OK;
    }
    // Without a left part: registered in the table. With one: the left must run, and its
    // container tells whether the item does.
    HRESULT IsRunning(IBindCtx* bc, IMoniker* left, IMoniker* newlyRunning) override {
        if (newlyRunning) {
            if (!left) return IsEqual(newlyRunning);
            IMoniker* whole = nullptr;
            // The newly running moniker names the full path to an object, so it is compared with
            // left and item joined, not with the item alone.
            HRESULT hr = CreateGenericComposite(left, this, &whole);
            if (FAILED(hr)) return hr;
            hr = whole->IsEqual(newlyRunning);
            whole->Release();
            return hr;
        }
        if (!left) return table()->IsRunning(this);
        // This check must precede containerOf, because binding the left part can start its object,
        // and asking whether something runs should not launch it. An error from the left also
        // counts as not running.
        if (left->IsRunning(bc, nullptr, nullptr) != S_OK) return S_FALSE;
        IOleItemContainer* container = nullptr;
        HRESULT hr = containerOf(bc, left, container);
        if (FAILED(hr)) return hr;
        hr = container->IsRunning(item_.data());
        container->Release();
        return hr;
    }
    // An item changes with the object holding it.
    HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* left, FILETIME* time) override {
        if (!time) return E_INVALIDARG;
        // Whatever the table reports other than S_OK becomes MK_E_NOTBINDABLE, as there is no left
        // part to ask instead.
        if (!left) return table()->GetTimeOfLastChange(this, time) == S_OK ? S_OK : MK_E_NOTBINDABLE;
        return left->GetTimeOfLastChange(bc, nullptr, time);
    }
    HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) override {
        if (!prefix || !other) return E_INVALIDARG;
        *prefix = nullptr;
        if (IsEqual(other) != S_OK) return MK_E_NOPREFIX;
        AddRef();
        *prefix = this;
        return MK_S_US;
    }
    // Items have no path between them: the way to the other is the other itself.
    HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) override {
        if (!relative || !other) return E_INVALIDARG;
        // The same moniker goes out a second time, so the caller needs a reference of its own to
        // release.
        other->AddRef();
        *relative = other;
        return MK_S_HIM;
    }
    HRESULT GetDisplayName(IBindCtx*, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = taskMemoryCopy(delimiter_ + item_);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    // The rest of a display name is the item's own container's to parse.
    HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* left, LPOLESTR name, ULONG* eaten, IMoniker** out) override {
        if (!out || !eaten || !name) return E_INVALIDARG;
        *out = nullptr;
        *eaten = 0;
        IParseDisplayName* parser = nullptr;
        // Unlike a file moniker, an item passes its left part on, since its object can be reached
        // only through that container.
        HRESULT hr = BindToObject(bc, left, IID_IParseDisplayName, reinterpret_cast<void**>(&parser));
        if (FAILED(hr)) return hr;
        hr = parser->ParseDisplayName(bc, name, eaten, out);
        parser->Release();
        return hr;
    }

private:
    // On success the caller owns one reference to the container and must release it. A null
    // context or left part is refused before any binding.
    static HRESULT containerOf(IBindCtx* bc, IMoniker* left, IOleItemContainer*& container) {
        container = nullptr;
        if (!bc || !left) return E_INVALIDARG;
        return left->BindToObject(bc, nullptr, IID_IOleItemContainer, reinterpret_cast<void**>(&container));
    }

    // Read only by saveData, dataSize and GetDisplayName.
    std::u16string delimiter_;
    std::u16string item_;
};

}  // namespace

Moniker* newItemMoniker(std::u16string delimiter, std::u16string item) {
    return new (std::nothrow) ItemMoniker(std::move(delimiter), std::move(item));
}

}  // namespace monikers

extern "C" HRESULT CreateItemMoniker(LPCOLESTR delimiter, LPCOLESTR item, IMoniker** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!item) return E_INVALIDARG;
    // A null delimiter is accepted, but a null item was refused above, since a string can't be
    // built from a null pointer.
    monikers::Moniker* made = monikers::newItemMoniker(delimiter ? delimiter : u"", item);
    if (!made) return E_OUTOFMEMORY;
    *out = made;
    return S_OK;
}
