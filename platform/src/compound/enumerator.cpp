// IEnumSTATSTG over a snapshot of one storage's elements; names are handed out in task memory.
#include "storage_objects.h"
#include "platform/task_memory.h"

namespace cfb {

namespace {

struct Entry {
    std::shared_ptr<const Node> node;
};

// Walks a fixed list of node copies. Clones share that list through the shared_ptr, and each one
// keeps its own position.
class Enumerator final : public ComObject<IEnumSTATSTG> {
public:
    explicit Enumerator(std::shared_ptr<const std::vector<Entry>> entries, size_t at = 0)
        : entries_(std::move(entries)), at_(at) {}

    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IEnumSTATSTG});
    }
    // Returns S_FALSE when fewer than celt elements were left. With 5 entries and at_ at 3,
    // Next(4) fills two, sets fetched to 2 and leaves at_ at 5. A null fetched is accepted only
    // for celt up to 1, since a larger request could come up short unnoticed.
    HRESULT Next(ULONG celt, STATSTG* rgelt, ULONG* fetched) override {
        if (fetched) *fetched = 0;
        if (!rgelt || (celt > 1 && !fetched)) return STG_E_INVALIDPOINTER;
        ULONG done = 0;
        while (done < celt && at_ < entries_->size()) {
            const Node& node = *(*entries_)[at_].node;
            HRESULT hr = fillStat(node, &node.name, 0, STATFLAG_DEFAULT, &rgelt[done]);
            if (FAILED(hr)) {
                for (ULONG i = 0; i < done; ++i) CoTaskMemFree(rgelt[i].pwcsName);
                return hr;
            }
            ++done;
            ++at_;
        }
        if (fetched) *fetched = done;
        return done == celt ? S_OK : S_FALSE;
    }
    // The move is clamped to the end, so at_ never passes the entry count and the subtraction
    // cannot wrap.
    HRESULT Skip(ULONG celt) override {
        size_t left = entries_->size() - at_;
        at_ += std::min<size_t>(left, celt);
        return celt <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        at_ = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumSTATSTG** out) override {
        if (!out) return STG_E_INVALIDPOINTER;
        *out = new (std::nothrow) Enumerator(entries_, at_);
        return *out ? S_OK : E_OUTOFMEMORY;
    }

private:
    ~Enumerator() override = default;
    std::shared_ptr<const std::vector<Entry>> entries_;
    size_t at_;
};

}  // namespace

// Copies each child up front, in the order of the children map. Returns null when the enumerator
// cannot be allocated, which EnumElements turns into an error code.
IEnumSTATSTG* makeEnumerator(const Node& storage) {
    auto entries = std::make_shared<std::vector<Entry>>();
    entries->reserve(storage.children.size());
    for (const auto& [key, child] : storage.children)
        entries->push_back(Entry{copyElement(*child)});  // later changes do not show
    return new (std::nothrow) Enumerator(std::move(entries));
}

}  // namespace cfb
