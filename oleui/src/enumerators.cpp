// The format and advise-entry enumerators: records in task memory whose first word is the method
// table, each holding its own deep copy of the elements.
#include <new>
#include "library_lock.h"
#include "oleui/ole_std.h"
#include "task_allocator.h"

namespace {

// Element indices are 16-bit in the copy and release loops.
constexpr ULONG kMostElements = 0xFFFF;

// Tells Enumerator which interface and IID to expose, and how an element is deep-copied and given
// back.
struct FormatTraits {
    using Interface = IEnumFORMATETC;
    using Element = FORMATETC;
    static constexpr const IID& iid = IID_IEnumFORMATETC;
    static void copy(Element* to, const Element* from) { OleStdCopyFormatEtc(to, from); }
    // The element's own storage stays allocated; destroy frees the whole array in one piece
    // afterwards.
    static void release(IMalloc* allocator, Element& element) {
        if (element.ptd) allocator->Free(element.ptd);
    }
};

struct StatDataTraits {
    using Interface = IEnumSTATDATA;
    using Element = STATDATA;
    static constexpr const IID& iid = IID_IEnumSTATDATA;
    static void copy(Element* to, const Element* from) { OleStdCopyStatData(to, from); }
    // Undoes OleStdCopyStatData: the copied target device is freed and the reference taken on the
    // sink is dropped.
    static void release(IMalloc* allocator, Element& element) {
        if (element.formatetc.ptd) allocator->Free(element.formatetc.ptd);
        if (element.pAdvSink) element.pAdvSink->Release();
    }
};

template <class Traits>
class Enumerator final : public Traits::Interface {
public:
    using Element = typename Traits::Element;

    // A zero count is valid even with a null array, and gives an enumerator whose element pointer
    // stays null. Null is returned for a bad argument and for lack of memory alike.
    static Enumerator* create(ULONG count, const Element* elements) {
        // The loops below use a WORD index: with a count of 0x10000 it would wrap from 65535 to 0
        // and never reach the end.
        if (count > kMostElements || (count && !elements)) return nullptr;
        TaskAllocator allocator;
        if (!allocator) return nullptr;
        // Raw memory until the placement new below, so a failed array allocation has just this
        // block to free and no destructor to run.
        void* place = allocator->Alloc(sizeof(Enumerator));
        if (!place) return nullptr;
        Element* copies = nullptr;
        if (count) {
            copies = static_cast<Element*>(allocator->Alloc(SIZE_T(count) * sizeof(Element)));
            if (!copies) {
                allocator->Free(place);
                return nullptr;
            }
            for (WORD i = 0; i < count; ++i) Traits::copy(&copies[i], &elements[i]);
        }
        // Paired with the unlock in destroy; the library stays locked as long as the enumerator
        // lives.
        lockOleUILibrary();
        return new (place) Enumerator(count, copies);
    }

    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, Traits::iid)) return E_NOINTERFACE;
        *out = static_cast<typename Traits::Interface*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is kept in a local because the object may already be freed when it is
        // returned.
        ULONG left = --refs_;
        if (left == 0) destroy();
        return left;
    }

    // Copies are deep, so the caller owns the target devices and sink references it receives. With
    // 5 elements and the position at 3, asking for 4 copies 2, sets fetched to 2, leaves the
    // position at 5 and returns S_FALSE.
    HRESULT Next(ULONG wanted, Element* out, ULONG* fetched) override {
        if (!out) return E_INVALIDARG;
        ULONG copied = 0;
        while (copied < wanted && position_ < count_) Traits::copy(&out[copied++], &elements_[position_++]);
        if (fetched) *fetched = copied;
        return copied == wanted ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG wanted) override {
        // Comparing with what is left avoids overflow: at position 3 of 5, skipping 0xFFFFFFFF
        // would make the sum wrap to 2 and look valid.
        ULONG left = count_ - position_;
        if (wanted > left) {
            position_ = count_;
            return S_FALSE;
        }
        position_ += wanted;
        return S_OK;
    }
    HRESULT Reset() override {
        position_ = 0;
        return S_OK;
    }
    // Goes through create, so the clone has its own copies of all elements and its own library
    // lock, and then takes over the current position.
    HRESULT Clone(typename Traits::Interface** out) override {
        if (!out) return E_INVALIDARG;
        Enumerator* copy = create(count_, elements_);
        *out = copy;
        if (!copy) return E_OUTOFMEMORY;
        copy->position_ = position_;
        return S_OK;
    }

private:
    // Takes ownership of the array, which must come from the task allocator because destroy frees
    // it there.
    Enumerator(ULONG count, Element* elements) : count_(count), elements_(elements) {}
    ~Enumerator() = default;

    // The object lives in task memory, so delete cannot be used. Elements are released first, then
    // the array, then the object; no member may be read after that.
    void destroy() {
        {
            TaskAllocator allocator;
            if (allocator) {
                for (WORD i = 0; i < count_; ++i) Traits::release(allocator.operator->(), elements_[i]);
                if (elements_) allocator->Free(elements_);
                this->~Enumerator();
                allocator->Free(this);
            }
        }
        // Comes after the inner block so that the allocator object is gone before the library lock
        // is dropped.
        unlockOleUILibrary();
    }

    // The record's fields after the method table, in this order.
    ULONG refs_ = 1;
    ULONG position_ = 0;
    ULONG count_;
    Element* elements_;
};

// Five four-byte words, which holds only with 32-bit pointers. Adding or widening a field breaks
// the build here.
static_assert(sizeof(Enumerator<FormatTraits>) == 20, "method table, references, position, count, array");

}  // namespace

// The caller receives the single initial reference and ends the enumerator's life with Release.
extern "C" IEnumFORMATETC* OleStdEnumFormatEtc_Create(ULONG count, const FORMATETC* formats) {
    return Enumerator<FormatTraits>::create(count, formats);
}

extern "C" IEnumSTATDATA* OleStdEnumStatData_Create(ULONG count, const STATDATA* items) {
    return Enumerator<StatDataTraits>::create(count, items);
}
