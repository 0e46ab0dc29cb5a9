// A small test class for the class table: an object with IPersist and IExternalConnection that
// can be aggregated, and its factory, both counting what is done to them.
#pragma once
#include <atomic>
#include "platform/com.h"
#include "platform/persist.h"

struct ConnectionLog {
    long added = 0;
    long released = 0;
    BOOL lastReleaseCloses = FALSE;
};

class TestClassFactory final : public IClassFactory {
public:
    explicit TestClassFactory(REFCLSID clsid) : clsid_(clsid) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override;
    HRESULT LockServer(BOOL lock) override;

    // Held on the stack by tests: the count shows what the platform still holds.
    std::atomic<ULONG> refs{1};
    long created = 0;
    long serverLocks = 0;
    IUnknown* lastOuter = nullptr;
    // Where the objects made report their connections.
    ConnectionLog connections;

private:
    CLSID clsid_;
};

// Objects made by any TestClassFactory and not yet destroyed.
long testObjectsAlive();
