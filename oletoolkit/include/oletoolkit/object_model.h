// The toolkit's object model: COmxBase (a session and one-time set-up and shut-down), COmxComBase
// (one IUnknown for a whole object, answered from a per-class interface map, with aggregation and
// inner objects), and interface parts (embedded implementations of one interface each).
#pragma once
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "oletoolkit/omx_api.h"
#include "oletoolkit/omx_result.h"
#include "platform/unknown.h"

class COmxControl;
class COmxRetainPtr;
class COmxShutdownGuard;

class OMX_API COmxBase {
public:
    COmxBase(COmxControl* control, uint32_t unused = 0) : control(control) {}
    virtual ~COmxBase() = default;
    COmxBase(const COmxBase&) = delete;
    COmxBase& operator=(const COmxBase&) = delete;

    // Toolkit objects are allocated through the hooks the host may attach per thread.
    static void* operator new(size_t size);
    static void operator delete(void* block);

    // Every derived set-up calls it first.
    OMXRESULT Setup() { return OMX_S_OK; }

    virtual OMXRESULT Shutdown(BOOL force);
    // The holder of the one interface a wrapping class keeps.
    virtual OMXRESULT GetInterface(COmxRetainPtr** holder);
    virtual const IID* GetIID();
    virtual OMXRESULT AttachInterface(COmxBase* source, BOOL byQuery);
    virtual OMXRESULT AttachInterface(IUnknown** source, BOOL byQuery);
    virtual OMXRESULT ReleaseInterface();
    virtual OMXRESULT AttachPointer(IUnknown* p);
    virtual OMXRESULT AttachReference(IUnknown* p);
    virtual OMXRESULT AttachViaQuery(IUnknown* p);
    virtual BOOL IsIdle();
    // Called by the object's guard: 0 when it becomes busy, 1 when idle again.
    virtual void Signal(BOOL idle) {}
    virtual COmxShutdownGuard* GetGuard() { return nullptr; }
    // The object whose guard is the parent of this object's guard.
    virtual COmxBase* GetContext() { return nullptr; }

    COmxControl* const control;

private:
    // The holder and identifier every attach operation starts from.
    OMXRESULT attachTarget(COmxRetainPtr** holder, const IID** iid);
    OMXRESULT attachFrom(IUnknown* source, BOOL byQuery);
};

// One class's table of interfaces: identifier, one-byte hash and the part's offset in the object.
// Filled by the part constructors of the first instances, frozen by the first Setup.
class OMX_API COmxInterfaceMap {
public:
    struct Entry {
        IID iid;
        int32_t offset;
    };
    static_assert(sizeof(Entry) == 20);

    constexpr COmxInterfaceMap(Entry* entries, uint8_t* hashes, int32_t capacity)
        : entries_(entries), hashes_(hashes), capacity_(capacity) {}

    void Add(const IID& iid, int32_t offset);
    void Freeze() { count_ = count_ < 0 ? -count_ : count_; }
    // The offset of the part answering `iid`, or -1.
    int32_t Find(const IID& iid) const;
    int32_t EntryCount() const { return count_ < 0 ? -count_ : count_; }
    bool IsFrozen() const { return count_ > 0; }

    // The XOR of the identifier's sixteen bytes.
    static constexpr uint8_t HashOf(const IID& iid) {
        uint32_t folded = iid.Data1 ^ iid.Data2 ^ iid.Data3;
        uint8_t hash = static_cast<uint8_t>(folded ^ (folded >> 8) ^ (folded >> 16) ^ (folded >> 24));
        for (uint8_t b : iid.Data4) hash ^= b;
        return hash;
    }

private:
    Entry* entries_;
    uint8_t* hashes_;
    int32_t capacity_;
    int32_t count_ = 0;  // minus the entries while open, plus them once frozen
};

// A map with its own storage, for one static instance per class.
template <int Capacity>
class COmxInterfaceMapOf : public COmxInterfaceMap {
public:
    constexpr COmxInterfaceMapOf() : COmxInterfaceMap(storage_, hashStorage_, Capacity) {}

private:
    Entry storage_[Capacity] = {};
    uint8_t hashStorage_[Capacity] = {};
};

class OMX_API COmxComBase : public COmxBase, public IUnknown {
public:
    COmxComBase(COmxControl* control, COmxInterfaceMap* map, IUnknown* aggregating);
    ~COmxComBase() override;

    // The object's IUnknown face; plain HRESULTs and counts.
    HRESULT QueryInterface(REFIID iid, void** out) override;
    ULONG AddRef() override;
    ULONG Release() override;

    OMXRESULT Shutdown(BOOL force) override;
    virtual OMXRESULT Setup();
    virtual void OnLastRelease() {}

    OMXRESULT SetDelegate(IUnknown* inner);
    // The array is kept, not copied: it must outlive the object's use of it.
    OMXRESULT SetDelegates(int count, IUnknown** inners);

    IUnknown* OwnUnknown() { return static_cast<IUnknown*>(this); }
    IUnknown* ControllingUnknown() const { return outer; }
    COmxInterfaceMap* InterfaceMap() const { return map; }
    LONG ReferenceCount() const { return refCount; }

private:
    void releaseDelegates();

    COmxInterfaceMap* map;
    IUnknown* outer;
    int delegateCount = 0;
    union {
        IUnknown* single;
        IUnknown** array;
    } delegates = {nullptr};
    LONG refCount = 0;
};

// What every interface part shares: the owner's control and controlling unknown, and the entries
// it adds to the owner's map.
class OMX_API COmxInterfacePart {
public:
    OMXRESULT Setup() { return OMX_S_OK; }
    OMXRESULT Shutdown(BOOL force) { return OMX_S_OK; }

protected:
    COmxInterfacePart(COmxComBase* owner, const void* self, std::initializer_list<const IID*> iids);
    ~COmxInterfacePart() = default;

    COmxControl* const control;
    IUnknown* const outer;
};

// A part implementing `Interface` (and the interfaces it derives from) for its owner: its IUnknown
// reaches the owner's controlling unknown; concrete parts write only the interface's own methods.
template <class Interface>
class COmxPart : public Interface, public COmxInterfacePart {
public:
    HRESULT QueryInterface(REFIID iid, void** out) override { return outer->QueryInterface(iid, out); }
    ULONG AddRef() override { return outer->AddRef(); }
    ULONG Release() override { return outer->Release(); }

protected:
    COmxPart(COmxComBase* owner, std::initializer_list<const IID*> iids)
        : COmxInterfacePart(owner, static_cast<Interface*>(this), iids) {}
};

// The session object derives from COmxBase, so it comes after it; users of the object model get it too.
#include "oletoolkit/control.h"
