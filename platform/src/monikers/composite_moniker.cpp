// The generic composite: a sequence of monikers, each bound with all the ones before it as its
// left part. Composites are always flat, so the parts are never composites of ours.
#include <algorithm>
#include "moniker_internal.h"
#include "platform/com.h"
#include "platform/task_memory.h"

namespace monikers {
namespace {

// Implements a composite moniker as a flat list of parts, and the helpers that split, join and
// enumerate such lists. Most operations that need a target ask the running object table about the
// whole name first, then hand the work to the last part with everything before it as its left.
// Every vector of parts carries one reference per element: partsOf adds them, while composeParts
// and newMonikerEnumerator take them over, even when they fail. composeParts keeps lists flat and
// returns a lone part as itself, so a composite it makes has at least two parts.
constexpr uint32_t kCompositeFormatVersion = 1;
// Composites read from a stream hold at most this many parts.
constexpr uint32_t kMaxStoredParts = 1024;

// Owns one reference on each part, taken over from the vector given to the constructor and dropped
// in the destructor.
class MonikerEnumerator final : public CountedObject<IEnumMoniker> {
public:
    explicit MonikerEnumerator(std::vector<IMoniker*> parts) : parts_(std::move(parts)) {}
    ~MonikerEnumerator() override { releaseParts(parts_); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IEnumMoniker});
    }
    HRESULT Next(ULONG celt, IMoniker** rgelt, ULONG* fetched) override {
        if (!rgelt || (celt > 1 && !fetched)) return E_INVALIDARG;
        ULONG n = 0;
        for (; n < celt && next_ < parts_.size(); ++n, ++next_) {
            rgelt[n] = parts_[next_];
            // The caller gets its own reference; the enumerator keeps the one it holds.
            rgelt[n]->AddRef();
        }
        if (fetched) *fetched = n;
        return n == celt ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG celt) override {
        size_t left = parts_.size() - next_;
        next_ += celt < left ? celt : left;
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        *ppenum = nullptr;
        // The copy's destructor will release every part, so it needs references of its own; they
        // are given back if the allocation fails.
        for (IMoniker* part : parts_) part->AddRef();
        auto* copy = new (std::nothrow) MonikerEnumerator(parts_);
        if (!copy) {
            for (IMoniker* part : parts_) part->Release();
            return E_OUTOFMEMORY;
        }
        copy->next_ = next_;
        *ppenum = copy;
        return S_OK;
    }

private:
    std::vector<IMoniker*> parts_;
    size_t next_ = 0;
};

// parts_ is empty only in an object from newMonikerOfClass that has not been loaded yet. Methods
// that use parts_[0] or parts_.back() rely on loadData having succeeded first in that case.
class CompositeMoniker final : public Moniker {
public:
    explicit CompositeMoniker(std::vector<IMoniker*> parts = {}) : parts_(std::move(parts)) {}
    ~CompositeMoniker() override { releaseParts(parts_); }
    const std::vector<IMoniker*>& parts() const { return parts_; }

    DWORD kind() const override { return MKSYS_GENERICCOMPOSITE; }
    HRESULT GetClassID(CLSID* clsid) override {
        if (!clsid) return E_INVALIDARG;
        *clsid = CLSID_CompositeMoniker;
        return S_OK;
    }
    // Layout: version word, part count, then each part with its class id in front, as
    // OleSaveToStream writes it. loadData reads the same order and dataSize adds up the same
    // pieces, so the three must change together.
    HRESULT saveData(IStream* stream) override {
        HRESULT hr = writeWord(stream, kCompositeFormatVersion);
        if (SUCCEEDED(hr)) hr = writeWord(stream, static_cast<uint32_t>(parts_.size()));
        for (size_t i = 0; SUCCEEDED(hr) && i < parts_.size(); ++i) hr = OleSaveToStream(parts_[i], stream);
        return hr;
    }
    // Each part is a file or item moniker of ours: a nested composite is damaged data.
    HRESULT loadData(IStream* stream) override {
        uint32_t version = 0, count = 0;
        HRESULT hr = readWord(stream, version);
        if (SUCCEEDED(hr)) hr = readWord(stream, count);
        if (FAILED(hr)) return hr;
        // Fewer than two parts is refused because composeParts never builds such a composite; the
        // upper limit bounds how much a damaged count can make this loop allocate.
        if (version != kCompositeFormatVersion || count < 2 || count > kMaxStoredParts) return STG_E_INVALIDHEADER;
        std::vector<IMoniker*> parts;
        for (uint32_t i = 0; SUCCEEDED(hr) && i < count; ++i) {
            CLSID clsid;
            hr = ReadClassStm(stream, &clsid);
            if (FAILED(hr)) break;
            if (!IsEqualCLSID(clsid, CLSID_FileMoniker) && !IsEqualCLSID(clsid, CLSID_ItemMoniker)) {
                hr = STG_E_INVALIDHEADER;
                break;
            }
            Moniker* part = newMonikerOfClass(clsid);
            if (!part) {
                hr = E_OUTOFMEMORY;
                break;
            }
            // Stored before its data is read, so that a failed load releases this part together
            // with the earlier ones.
            parts.push_back(part);
            hr = part->loadData(stream);
        }
        if (FAILED(hr)) {
            releaseParts(parts);
            return hr;
        }
        // The old parts are replaced only after every new one has loaded; a failed load leaves
        // this moniker as it was.
        releaseParts(parts_);
        parts_ = std::move(parts);
        return S_OK;
    }
    ULONG dataSize() override {
        // 8 bytes for the version and count words. Two parts reporting 20 and 30 bytes give 8 +
        // (16 + 20) + (16 + 30) = 90.
        ULONG size = 8;
        for (IMoniker* part : parts_) {
            ULARGE_INTEGER partSize{};
            part->GetSizeMax(&partSize);
            size += sizeof(CLSID) + static_cast<ULONG>(partSize.QuadPart);
        }
        return size;
    }

    // The whole composite may be running under its own name; else the last part is bound with
    // everything before it (and the caller's left part) as its left.
    HRESULT BindToObject(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        if (!bc) return E_INVALIDARG;
        if (!left) {
            HRESULT hr = bindThroughTable(this, riid, ppv);
            // Only MK_E_UNAVAILABLE leads on to binding through the parts; any other result,
            // success or failure, is final.
            if (hr != MK_E_UNAVAILABLE) {
                if (SUCCEEDED(hr)) holdBound(bc, *ppv);
                return hr;
            }
        }
        IMoniker* rest = nullptr;
        // For parts A, B, C and a left part L, rest becomes L, A, B and C does the binding.
        HRESULT hr = allButLast(left, rest);
        if (FAILED(hr)) return hr;
        hr = parts_.back()->BindToObject(bc, rest, riid, ppv);
        rest->Release();
        return hr;
    }
    // Unlike BindToObject, this does not look in the running object table and goes straight to the
    // last part.
    HRESULT BindToStorage(IBindCtx* bc, IMoniker* left, REFIID riid, void** ppv) override {
        if (!ppv) return E_INVALIDARG;
        *ppv = nullptr;
        if (!bc) return E_INVALIDARG;
        IMoniker* rest = nullptr;
        HRESULT hr = allButLast(left, rest);
        if (FAILED(hr)) return hr;
        hr = parts_.back()->BindToStorage(bc, rest, riid, ppv);
        rest->Release();
        return hr;
    }

    HRESULT Enum(BOOL forward, IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        *ppenum = nullptr;
        std::vector<IMoniker*> parts = partsOf(this);
        // Only the pointers change places; their references pass to the enumerator in either
        // order.
        if (!forward) std::reverse(parts.begin(), parts.end());
        return newMonikerEnumerator(std::move(parts), ppenum);
    }
    // Part by part.
    HRESULT IsEqual(IMoniker* other) override {
        auto* composite = dynamic_cast<CompositeMoniker*>(ours(other));
        if (!composite || composite->parts_.size() != parts_.size()) return S_FALSE;
        for (size_t i = 0; i < parts_.size(); ++i) {
            if (parts_[i]->IsEqual(composite->parts_[i]) != S_OK) return S_FALSE;
        }
        return S_OK;
    }
    HRESULT Hash(DWORD* hash) override {
        if (!hash) return E_INVALIDARG;
        DWORD h = 0;
        for (IMoniker* part : parts_) {
            DWORD partHash = 0;
            part->Hash(&partHash);
            // The multiplication makes order count: part hashes 2 and 3 give 2 * 31 + 3 = 65, the
            // reverse order gives 95. Composites that IsEqual accepts get the same hash as long as
            // their equal parts do.
            h = h * 31 + partHash;
        }
        *hash = h;
        return S_OK;
    }
    HRESULT IsRunning(IBindCtx* bc, IMoniker* left, IMoniker* newlyRunning) override {
        // With a left part the question concerns the joined name, so that is composed and asked
        // again without a left part.
        if (left) {
            IMoniker* whole = nullptr;
            HRESULT hr = CreateGenericComposite(left, this, &whole);
            if (FAILED(hr)) return hr;
            hr = whole->IsRunning(bc, nullptr, newlyRunning);
            whole->Release();
            return hr;
        }
        // When the caller names the moniker that just started running, comparing with it is the
        // whole answer and the table is not asked.
        if (newlyRunning) return IsEqual(newlyRunning);
        if (table()->IsRunning(this) == S_OK) return S_OK;
        IMoniker* rest = nullptr;
        HRESULT hr = allButLast(nullptr, rest);
        if (FAILED(hr)) return hr;
        hr = parts_.back()->IsRunning(bc, rest, nullptr);
        rest->Release();
        return hr;
    }
    HRESULT GetTimeOfLastChange(IBindCtx* bc, IMoniker* left, FILETIME* time) override {
        if (!time) return E_INVALIDARG;
        // A time recorded in the running object table is preferred, but it is filed under the full
        // name, so it is looked up only when no left part is given.
        if (!left && table()->GetTimeOfLastChange(this, time) == S_OK) return S_OK;
        IMoniker* rest = nullptr;
        HRESULT hr = allButLast(left, rest);
        if (FAILED(hr)) return hr;
        hr = parts_.back()->GetTimeOfLastChange(bc, rest, time);
        rest->Release();
        return hr;
    }
    // The leading parts both share: all of both is "us", all of this "me", all of the other "him".
    HRESULT CommonPrefixWith(IMoniker* other, IMoniker** prefix) override {
        if (!prefix || !other) return E_INVALIDARG;
        *prefix = nullptr;
        std::vector<IMoniker*> theirs = partsOf(other);
        size_t same = 0;
        while (same < parts_.size() && same < theirs.size() && parts_[same]->IsEqual(theirs[same]) == S_OK) ++same;
        HRESULT hr;
        if (same == 0) {
            // Two files may still share their folders.
            hr = parts_[0]->CommonPrefixWith(theirs[0], prefix);
            // These codes describe the two first parts alone, not the whole composites, so they
            // are reported as a plain common prefix.
            if (hr == MK_S_US || hr == MK_S_ME || hr == MK_S_HIM) hr = S_OK;
        } else if (same == parts_.size() && same == theirs.size()) {
            AddRef();
            *prefix = this;
            hr = MK_S_US;
        } else {
            std::vector<IMoniker*> shared(theirs.begin(), theirs.begin() + same);
            // theirs is released separately below, and composeParts takes over the references in
            // shared, so the shared parts need a second one.
            for (IMoniker* part : shared) part->AddRef();
            hr = composeParts(std::move(shared), prefix);
            // A, B against A, B, C shares 2 parts, all of this one: MK_S_ME. A, B, C against A, B
            // gives MK_S_HIM, and A, B against A, C gives S_OK with A as the prefix.
            if (SUCCEEDED(hr)) hr = same == parts_.size() ? MK_S_ME : same == theirs.size() ? MK_S_HIM : S_OK;
        }
        releaseParts(theirs);
        return hr;
    }
    // From a composite starting with a file, the way to another one: the first files' relative
    // path followed by the other's remaining parts.
    HRESULT RelativePathTo(IMoniker* other, IMoniker** relative) override {
        if (!relative || !other) return E_INVALIDARG;
        *relative = nullptr;
        std::vector<IMoniker*> theirs = partsOf(other);
        IMoniker* head = nullptr;
        HRESULT hr = S_OK;
        // Unless both composites start with a file, head stays null and the other moniker is
        // returned whole with MK_S_HIM.
        if (filePathOf(parts_[0]) && filePathOf(theirs[0])) hr = parts_[0]->RelativePathTo(theirs[0], &head);
        if (!head || FAILED(hr)) {
            releaseParts(theirs);
            if (FAILED(hr)) return hr;
            other->AddRef();
            *relative = other;
            return MK_S_HIM;
        }
        // head takes this slot along with its reference, so the part it replaces must be released
        // first. From F1, I1 to F2, I2 the result is the path from F1 to F2, then I2.
        theirs[0]->Release();
        theirs[0] = head;
        return composeParts(std::move(theirs), relative);
    }
    HRESULT GetDisplayName(IBindCtx* bc, IMoniker*, LPOLESTR* name) override {
        if (!name) return E_INVALIDARG;
        *name = nullptr;
        std::u16string whole;
        // Names are joined with nothing between them, so any separator has to come from the parts'
        // own names.
        for (IMoniker* part : parts_) {
            std::u16string text;
            HRESULT hr = displayNameOf(part, bc, text);
            if (FAILED(hr)) return hr;
            whole += text;
        }
        *name = taskMemoryCopy(whole);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT ParseDisplayName(IBindCtx* bc, IMoniker* left, LPOLESTR name, ULONG* eaten, IMoniker** out) override {
        if (!out || !eaten || !name) return E_INVALIDARG;
        *out = nullptr;
        *eaten = 0;
        IMoniker* rest = nullptr;
        // The last part does the parsing and sets eaten and out itself, with the rest as its left.
        HRESULT hr = allButLast(left, rest);
        if (FAILED(hr)) return hr;
        hr = parts_.back()->ParseDisplayName(bc, rest, name, eaten, out);
        rest->Release();
        return hr;
    }

private:
    // The caller's left part followed by all parts but the last, as one moniker.
    HRESULT allButLast(IMoniker* left, IMoniker*& rest) {
        rest = nullptr;
        std::vector<IMoniker*> leading;
        if (left) {
            leading = partsOf(left);
        }
        for (size_t i = 0; i + 1 < parts_.size(); ++i) {
            parts_[i]->AddRef();
            leading.push_back(parts_[i]);
        }
        return composeParts(std::move(leading), &rest);
    }

    std::vector<IMoniker*> parts_;
};

}  // namespace

// Gives the parts of one of our composites, any other moniker as a single part, and an empty list
// for null. Each element carries a new reference that the caller must release or pass on.
std::vector<IMoniker*> partsOf(IMoniker* moniker) {
    std::vector<IMoniker*> parts;
    if (auto* composite = dynamic_cast<CompositeMoniker*>(ours(moniker))) {
        parts = composite->parts();
    } else if (moniker) {
        parts.push_back(moniker);
    }
    for (IMoniker* part : parts) part->AddRef();
    return parts;
}

void releaseParts(std::vector<IMoniker*>& parts) {
    for (IMoniker* part : parts) part->Release();
    parts.clear();
}

HRESULT composeParts(std::vector<IMoniker*> parts, IMoniker** out) {
    *out = nullptr;
    std::vector<IMoniker*> flat;
    for (IMoniker* part : parts) {
        // The inner parts get their references before the outer moniker is released, since that
        // release may destroy a composite and its hold on them. One level is enough because
        // composites are already flat: (A, B) and C become A, B, C.
        std::vector<IMoniker*> inner = partsOf(part);
        part->Release();
        flat.insert(flat.end(), inner.begin(), inner.end());
    }
    if (flat.empty()) return E_INVALIDARG;
    // The reference held by the list passes to the caller with the part.
    if (flat.size() == 1) {
        *out = flat[0];
        return S_OK;
    }
    auto* made = new (std::nothrow) CompositeMoniker(std::move(flat));
    if (!made) {
        releaseParts(flat);  // a failed allocation never reaches the constructor
        return E_OUTOFMEMORY;
    }
    *out = made;
    return S_OK;
}

HRESULT newMonikerEnumerator(std::vector<IMoniker*> monikers, IEnumMoniker** out) {
    // The vector is copied rather than moved, so monikers still lists the references to release if
    // the allocation fails.
    auto* made = new (std::nothrow) MonikerEnumerator(monikers);
    if (!made) {
        releaseParts(monikers);
        *out = nullptr;
        return E_OUTOFMEMORY;
    }
    *out = made;
    return S_OK;
}

// Makes a blank moniker to be filled by loadData. Null means either an unknown class or a failed
// allocation; the composite's loadData checks the class beforehand, so there it can only mean out
// of memory.
Moniker* newMonikerOfClass(REFCLSID clsid) {
    if (IsEqualCLSID(clsid, CLSID_FileMoniker)) return newFileMoniker(u"");
    if (IsEqualCLSID(clsid, CLSID_ItemMoniker)) return newItemMoniker(u"", u"");
    if (IsEqualCLSID(clsid, CLSID_CompositeMoniker)) return new (std::nothrow) CompositeMoniker();
    return nullptr;
}

}  // namespace monikers

extern "C" HRESULT CreateGenericComposite(IMoniker* left, IMoniker* right, IMoniker** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (!left && !right) return E_INVALIDARG;
    std::vector<IMoniker*> parts;
    // Either side may be null; the result is then the other side's moniker, with no composite
    // wrapped around a single part. The added references are the ones composeParts consumes, so
    // the caller keeps its own.
    for (IMoniker* side : {left, right}) {
        if (side) {
            side->AddRef();
            parts.push_back(side);
        }
    }
    return monikers::composeParts(std::move(parts), out);
}
