// The running object table of the process: objects registered under monikers, found by moniker
// equality. The table holds a reference to each object (its IUnknown) and to each moniker.
#include <mutex>
#include "moniker_internal.h"

namespace monikers {
namespace {

// Keeps a process-wide list of objects by moniker: Register adds an entry and gives its cookie,
// lookups by moniker take the first entry that matches, and Revoke removes an entry by cookie. An
// entry owns one reference to its object and one to its moniker until Revoke or reset drops them.
// One lock guards the list and the cookie counter, and those references are released outside it.
// GetRunningObjectTable and bindThroughTable work on the same single table.
struct Registration {
    DWORD cookie;
    IUnknown* object;
    IMoniker* name;
    FILETIME changed;
    bool changeNoted;
};

// Lives as long as the process; its references are counted but it is never deleted.
class RunningObjectTable final : public IRunningObjectTable {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IRunningObjectTable)) {
            *ppv = this;
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // Constant answers: no count is stored, so QueryInterface can hand out the table without
    // calling AddRef.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }

    HRESULT Register(DWORD, IUnknown* object, IMoniker* name, DWORD* cookie) override {
        if (!cookie) return E_INVALIDARG;
        *cookie = 0;
        if (!object || !name) return E_INVALIDARG;
        // The entry stores the object's IUnknown, whichever interface the caller passed; the
        // reference QueryInterface returns becomes the entry's own, so no AddRef follows.
        IUnknown* identity = nullptr;
        HRESULT hr = object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity));
        if (FAILED(hr) || !identity) return FAILED(hr) ? hr : E_NOINTERFACE;
        name->AddRef();
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Asked before the new entry goes in, which would otherwise match itself. A duplicate is
        // still added with its own cookie: with cookies 1 and 2 under equal monikers, GetObject
        // answers the object of 1 until 1 is revoked, then that of 2.
        bool duplicate = find(name) != nullptr;
        Registration entry{++lastCookie_, identity, name, {}, false};
        entries_.push_back(entry);
        *cookie = entry.cookie;
        return duplicate ? MK_S_MONIKERALREADYREGISTERED : S_OK;
    }
    // The references go after the table lets go of the entry: their release may call back.
    HRESULT Revoke(DWORD cookie) override {
        Registration gone{};
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            auto it = entries_.begin();
            while (it != entries_.end() && it->cookie != cookie) ++it;
            if (cookie == 0 || it == entries_.end()) return E_INVALIDARG;
            gone = *it;
            entries_.erase(it);
        }
        gone.object->Release();
        gone.name->Release();
        return S_OK;
    }
    HRESULT IsRunning(IMoniker* name) override {
        if (!name) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return find(name) ? S_OK : S_FALSE;
    }
    HRESULT GetObject(IMoniker* name, IUnknown** object) override {
        if (!object) return E_INVALIDARG;
        *object = nullptr;
        if (!name) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        Registration* entry = find(name);
        if (!entry) return MK_E_UNAVAILABLE;
        // The caller gets a reference of its own, taken under the lock so that a Revoke on another
        // thread cannot drop the entry's reference first.
        entry->object->AddRef();
        *object = entry->object;
        return S_OK;
    }
    HRESULT NoteChangeTime(DWORD cookie, FILETIME* time) override {
        if (!time) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        for (Registration& entry : entries_) {
            if (entry.cookie == cookie) {
                entry.changed = *time;
                entry.changeNoted = true;
                return S_OK;
            }
        }
        return E_INVALIDARG;
    }
    HRESULT GetTimeOfLastChange(IMoniker* name, FILETIME* time) override {
        if (!name || !time) return E_INVALIDARG;
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // Does not use find: entries without a noted time are passed over, so a later registration
        // under an equal moniker can supply the time.
        for (Registration& entry : entries_) {
            if (entry.changeNoted && entry.name->IsEqual(name) == S_OK) {
                *time = entry.changed;
                return S_OK;
            }
        }
        return MK_E_UNAVAILABLE;
    }
    HRESULT EnumRunning(IEnumMoniker** ppenum) override {
        if (!ppenum) return E_INVALIDARG;
        std::vector<IMoniker*> names;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            for (Registration& entry : entries_) {
                // Referenced under the lock, so the names in the snapshot stay valid after their
                // entries are revoked.
                entry.name->AddRef();
                names.push_back(entry.name);
            }
        }
        return newMonikerEnumerator(std::move(names), ppenum);
    }

    long count() {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return static_cast<long>(entries_.size());
    }
    void reset() {
        // The swap empties the table first, so calls back from these releases see no entries and
        // cannot disturb the loop.
        std::vector<Registration> gone;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            gone.swap(entries_);
        }
        for (Registration& entry : gone) {
            entry.object->Release();
            entry.name->Release();
        }
    }

private:
    // The first registration under an equal moniker (the moniker registered decides equality).
    Registration* find(IMoniker* name) {
        for (Registration& entry : entries_) {
            if (entry.name == name || entry.name->IsEqual(name) == S_OK) return &entry;
        }
        return nullptr;
    }

    // Recursive because IsEqual of a registered moniker runs under it and may call the table again
    // on the same thread.
    std::recursive_mutex lock_;
    std::vector<Registration> entries_;
    DWORD lastCookie_ = 0;
};

RunningObjectTable& theTable() {
    static RunningObjectTable* table = new RunningObjectTable();  // never destroyed: used until the end
    return *table;
}

}  // namespace

IRunningObjectTable* table() { return &theTable(); }

HRESULT bindThroughTable(IMoniker* moniker, REFIID riid, void** ppv) {
    IUnknown* running = nullptr;
    // GetObject's reference is only needed for the QueryInterface; the caller is left with the one
    // for riid. When nothing is running, ppv is not written.
    HRESULT hr = table()->GetObject(moniker, &running);
    if (FAILED(hr)) return hr;
    hr = running->QueryInterface(riid, ppv);
    running->Release();
    return hr;
}

}  // namespace monikers

extern "C" HRESULT GetRunningObjectTable(DWORD reserved, IRunningObjectTable** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    if (reserved) return E_INVALIDARG;
    *out = monikers::table();
    (*out)->AddRef();
    return S_OK;
}

long runningObjectCount() { return monikers::theTable().count(); }
void runningObjectTableReset() { monikers::theTable().reset(); }
