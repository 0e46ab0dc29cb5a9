// The test class: a non-delegating inner unknown and two faces that delegate to whoever
// controls the object (itself, or the outer object of an aggregate).
#include "test_class.h"

namespace {

// Makes COM objects through a factory and counts what happens to them, so a test can check
// references, aggregation and connections. CreateInstance builds a TestObject whose inner unknown
// holds its reference count; at zero the whole object is deleted and this counter drops. The other
// two interfaces send their IUnknown calls to the controlling unknown. Objects write into their
// factory's log by reference, so the factory must outlive them.
std::atomic<long> alive{0};

class TestObject {
public:
    // Without an outer object the inner unknown controls, so the delegating interfaces need no
    // separate case for a plain object.
    TestObject(IUnknown* outer, REFCLSID clsid, ConnectionLog& log)
        : controlling_(outer ? outer : &inner_), clsid_(clsid), log_(log) {
        ++alive;
    }
    ~TestObject() { --alive; }
    IUnknown* innerUnknown() { return &inner_; }

private:
    struct Inner final : IUnknown {
        explicit Inner(TestObject* o) : owner(o) {}
        TestObject* owner;
        TestObject& self() { return *owner; }
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            TestObject& o = self();
            if (IsEqualIID(riid, IID_IUnknown))
                *ppv = static_cast<IUnknown*>(this);
            else if (IsEqualIID(riid, IID_IPersist))
                *ppv = static_cast<IPersist*>(&o.persist_);
            else if (IsEqualIID(riid, IID_IExternalConnection))
                *ppv = static_cast<IExternalConnection*>(&o.connection_);
            else {
                *ppv = nullptr;
                return E_NOINTERFACE;
            }
            // The count goes through the interface handed out: IUnknown counts on the inner
            // object, while the other two count on the controlling unknown, as aggregation
            // requires.
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            ULONG n = --refs;
            // Deletes the object that contains this Inner, so the result has to come from the
            // local n and not from refs.
            if (!n) delete &self();
            return n;
        }
        ULONG refs = 1;
    };
    struct Persist final : IPersist {
        explicit Persist(TestObject* o) : owner(o) {}
        TestObject* owner;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner->controlling_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner->controlling_->AddRef(); }
        ULONG Release() override { return owner->controlling_->Release(); }
        HRESULT GetClassID(CLSID* clsid) override {
            if (!clsid) return E_POINTER;
            *clsid = owner->clsid_;
            return S_OK;
        }
    };
    struct Connection final : IExternalConnection {
        explicit Connection(TestObject* o) : owner(o) {}
        TestObject* owner;
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            return owner->controlling_->QueryInterface(riid, ppv);
        }
        ULONG AddRef() override { return owner->controlling_->AddRef(); }
        ULONG Release() override { return owner->controlling_->Release(); }
        DWORD AddConnection(DWORD type, DWORD) override {
            if (type == EXTCONN_STRONG) ++owner->log_.added;
            // Gives the strong connections still open over all objects of the factory: after two
            // added and one released it is 1. Other connection types leave the count as it was.
            return static_cast<DWORD>(owner->log_.added - owner->log_.released);
        }
        DWORD ReleaseConnection(DWORD type, DWORD, BOOL lastReleaseCloses) override {
            if (type == EXTCONN_STRONG) ++owner->log_.released;
            owner->log_.lastReleaseCloses = lastReleaseCloses;
            return static_cast<DWORD>(owner->log_.added - owner->log_.released);
        }
    };

    Inner inner_{this};
    Persist persist_{this};
    Connection connection_{this};
    IUnknown* controlling_;
    CLSID clsid_;
    ConnectionLog& log_;
};

}  // namespace

HRESULT TestClassFactory::QueryInterface(REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT TestClassFactory::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    lastOuter = outer;
    // An outer object must ask for IUnknown, since that is how it gets the non-delegating inner
    // one.
    if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
    auto* object = new TestObject(outer, clsid_, connections);
    IUnknown* inner = object->innerUnknown();
    // An aggregate hands its first reference to the outer object. A plain object gains a second
    // one from QueryInterface, and the Release below drops the first, which also deletes the
    // object when the interface was refused.
    HRESULT hr = outer ? (*ppv = inner, S_OK) : inner->QueryInterface(riid, ppv);
    if (!outer) inner->Release();
    if (SUCCEEDED(hr)) ++created;
    return hr;
}

HRESULT TestClassFactory::LockServer(BOOL lock) {
    serverLocks += lock ? 1 : -1;
    return S_OK;
}

long testObjectsAlive() { return alive.load(); }
