// Strong external locks per object identity, reported to the object's IExternalConnection as a
// stub manager would. The first lock takes a reference; the last unlock releases it only when
// asked to, otherwise the reference stays until the object is disconnected.
#include <atomic>
#include <map>
#include <mutex>
#include <vector>
#include "com_internal.h"
#include "platform/com.h"

namespace {

struct Lock {
    long count = 0;
};

struct Locks {
    std::mutex mutex;
    std::map<IUnknown*, Lock> byIdentity;  // each entry holds one reference to its identity
};

Locks& locks() {
    static Locks instance;
    return instance;
}

std::atomic<long> disconnectCalls{0};

IUnknown* identityOf(IUnknown* object) {
    IUnknown* identity = nullptr;
    if (FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity))) || !identity) return nullptr;
    identity->Release();  // only the address is kept; the lock's own reference is taken below
    return identity;
}

void report(IUnknown* identity, bool lock, bool lastUnlockReleases) {
    IExternalConnection* connection = nullptr;
    if (FAILED(identity->QueryInterface(IID_IExternalConnection, reinterpret_cast<void**>(&connection))) || !connection)
        return;
    if (lock)
        connection->AddConnection(EXTCONN_STRONG, 0);
    else
        connection->ReleaseConnection(EXTCONN_STRONG, 0, lastUnlockReleases);
    connection->Release();
}

}  // namespace

extern "C" HRESULT CoLockObjectExternal(IUnknown* object, BOOL lock, BOOL lastUnlockReleases) {
    if (!object) return E_INVALIDARG;
    IUnknown* identity = identityOf(object);
    if (!identity) return E_NOINTERFACE;
    Locks& l = locks();
    if (lock) {
        bool first = false;
        {
            std::lock_guard<std::mutex> hold(l.mutex);
            auto [entry, made] = l.byIdentity.try_emplace(identity);
            first = made;
            ++entry->second.count;
        }
        if (first) identity->AddRef();
        report(identity, true, false);
        return S_OK;
    }
    bool release = false;
    {
        std::lock_guard<std::mutex> hold(l.mutex);
        auto entry = l.byIdentity.find(identity);
        if (entry == l.byIdentity.end() || entry->second.count == 0) return S_OK;
        if (--entry->second.count == 0 && lastUnlockReleases) {
            l.byIdentity.erase(entry);
            release = true;
        }
    }
    // Told before the reference goes: the release may destroy the object.
    report(identity, false, lastUnlockReleases);
    if (release) identity->Release();
    return S_OK;
}

extern "C" HRESULT CoDisconnectObject(IUnknown* object, DWORD) {
    ++disconnectCalls;
    if (!object) return E_INVALIDARG;
    IUnknown* identity = identityOf(object);
    if (!identity) return E_NOINTERFACE;
    bool held = false;
    {
        Locks& l = locks();
        std::lock_guard<std::mutex> hold(l.mutex);
        held = l.byIdentity.erase(identity) == 1;
    }
    if (held) identity->Release();
    return S_OK;
}

long comExternalLockCount(IUnknown* object) {
    if (!object) return 0;
    IUnknown* identity = identityOf(object);
    Locks& l = locks();
    std::lock_guard<std::mutex> hold(l.mutex);
    auto entry = l.byIdentity.find(identity);
    return entry == l.byIdentity.end() ? 0 : entry->second.count;
}

long comLockedIdentities() {
    Locks& l = locks();
    std::lock_guard<std::mutex> hold(l.mutex);
    return static_cast<long>(l.byIdentity.size());
}

long comDisconnectCalls() { return disconnectCalls.load(); }

void resetExternalLocks() {
    std::map<IUnknown*, Lock> held;
    {
        Locks& l = locks();
        std::lock_guard<std::mutex> hold(l.mutex);
        held.swap(l.byIdentity);
    }
    for (auto& [identity, lock] : held) identity->Release();
}
