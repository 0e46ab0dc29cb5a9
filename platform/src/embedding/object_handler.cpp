// The handler of embedded, linked and static objects: its faces, its running source, and what
// it keeps in the object's storage.
#include "object_handler.h"
#include <string>
#include <vector>
#include "../compound/com_object.h"
#include "../data_transfer/data_transfer_internal.h"
#include "../live_objects.h"
#include "platform/advise_holders.h"
#include "platform/global_memory.h"
#include "platform/ole_class_data.h"
#include "platform/task_memory.h"
#include "stream_records.h"
#include "test_switches.h"

namespace embedding {

namespace {

constexpr uint32_t linkMagic = 0x4B4C4B56;  // "VKLK"
constexpr uint32_t linkVersion = 1;
// The leading character is the control code 1, not a digit; compound files use it to mark stream
// names reserved for OLE.
constexpr char16_t linkStream[] = u"\1OleLink";
// 1,048,576 bytes. loadLink applies it to the whole stream and again to the moniker run inside it.
constexpr size_t largestLinkRecord = 1u << 20;

}  // namespace

// Notices from the running source. Its own count, so a source holding it keeps no cycle with
// the handler; the handler detaches it when it goes.
class SourceSink final : public cfb::ComObject<IAdviseSink2> {
public:
    // The owner is kept without a reference; the handler holds the sink, not the other way round.
    explicit SourceSink(ObjectHandler* owner) : owner(owner) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IAdviseSink, &IID_IAdviseSink2});
    }
    void OnDataChange(FORMATETC* format, STGMEDIUM* medium) override;
    void OnViewChange(DWORD aspect, LONG lindex) override;
    void OnRename(IMoniker* moniker) override;
    void OnSave() override;
    void OnClose() override;
    // Ignored: a link's moniker changes here through SetSourceMoniker or loadLink.
    void OnLinkSrcChange(IMoniker*) override {}
    // Null once the handler is gone. A source may keep the sink longer than that, so the notices
    // below test it first.
    ObjectHandler* owner;
};

// A client's data advise as the running source holds it: notices go on to the client's sink, and
// a once-only advise ends with its first notice, in the handler too.
class ClientAdviseForward final : public cfb::ComObject<IAdviseSink> {
public:
    // Holds a reference on the client's sink but none on the handler. undelegateAdvise clears
    // owner when the advise is cut, after which notices still reach the client but no longer touch
    // the handler.
    ClientAdviseForward(ObjectHandler* owner, DWORD connection, IAdviseSink* client, bool once)
        : owner(owner), connection(connection), client(client), once(once) {
        client->AddRef();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        return answer(riid, ppv, {&IID_IUnknown, &IID_IAdviseSink});
    }
    void OnDataChange(FORMATETC* format, STGMEDIUM* medium) override;
    void OnViewChange(DWORD, LONG) override {}
    void OnRename(IMoniker*) override {}
    void OnSave() override {}
    void OnClose() override {}
    ObjectHandler* owner;
    // The client's number in the handler's advise holder, not the one the source gave.
    DWORD connection;
    IAdviseSink* client;
    bool once;

private:
    ~ClientAdviseForward() override { client->Release(); }
};

// The faces are members of the handler and have no count of their own: each call goes to the
// controlling unknown, which is the outer object under aggregation and the handler's Inner
// otherwise. A class using this must have a member h.
#define VK_DELEGATE_UNKNOWN                                                                                        \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return h->controlling->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return h->controlling->AddRef(); }                                                   \
    ULONG Release() override { return h->controlling->Release(); }

// One object behind all the faces. It stores what must outlast a running source (storage, site,
// advises, cache, host names, moniker) and the pointers to that source, which start() or
// bindSource() fill and stop() clears. The faces answer from the source while there is one and
// mostly from the stored state otherwise.
class ObjectHandler {
public:
    ObjectHandler(HandlerKind k, REFCLSID c, IUnknown* outer) : kind(k), clsid(c) {
        // Just the address of inner is taken, as that member is built after this line's state. No
        // reference is added on outer: it owns this handler, and a count back would keep both
        // alive for good.
        controlling = outer ? outer : &inner;
        sink = new SourceSink(this);
        noteObjectMade();
    }
    ~ObjectHandler() {
        // First, while the storage, the site, the sink and the cache nodes that stop() works with
        // are still in place.
        stop(false);
        for (IUnknown* gone : retired) gone->Release();
        // The source may still hold the sink, so it is detached before our reference goes.
        sink->owner = nullptr;
        sink->Release();
        if (storage) storage->Release();
        if (site) site->Release();
        if (oleAdvise) oleAdvise->Release();
        if (dataAdvise) dataAdvise->Release();
        if (viewSink) viewSink->Release();
        if (moniker) moniker->Release();
        noteObjectGone();
    }

    // ---- state ----
    HandlerKind kind;
    // For a link this is the class of its source, not of the link. CLSID_NULL stands for not known
    // yet; bindSource, loadLink and SetSourceMoniker change it.
    CLSID clsid;
    IUnknown* controlling;
    IStorage* storage = nullptr;
    bool freshStorage = false;  // made by InitNew and not saved yet: the server starts with InitNew
    // A counted reference, released when it is replaced or the handler goes.
    IOleClientSite* site = nullptr;
    // Made on first need, so null means that nobody has advised or enumerated yet.
    IOleAdviseHolder* oleAdvise = nullptr;
    // The data advises of the handler's clients, kept while the object does not run; each is
    // passed to the running source, and the source's connection noted beside the client's.
    IDataAdviseHolder* dataAdvise = nullptr;
    struct DelegatedAdvise {
        DWORD connection;
        DWORD sourceConnection;
        // The entry owns the forward's creation reference; the source may hold others.
        ClientAdviseForward* forward;
    };
    std::vector<DelegatedAdvise> delegated;
    // There is room for one view sink; SetAdvise replaces it.
    IAdviseSink* viewSink = nullptr;
    DWORD viewAspects = 0, viewAdvf = 0;
    PresentationCache cache;
    // Kept so that connect() can repeat them to a server started later.
    std::u16string hostApp, hostObject;
    bool hostNamesSet = false;
    // the running source
    IUnknown* source = nullptr;
    // The next three come from grab() and must be given back with drop(), not with a bare Release,
    // or the counts go wrong under aggregation. sourceData may be null while the source runs, and
    // sourcePersist stays null for links.
    IOleObject* sourceOle = nullptr;
    IDataObject* sourceData = nullptr;
    IPersistStorage* sourcePersist = nullptr;
    // True when the source was created with our controlling unknown as its outer. grab() and
    // drop() depend on it, so stop() resets it after the faces are dropped.
    bool aggregated = false;
    // 0 when there is no connection.
    DWORD sourceAdvise = 0;
    SourceSink* sink;
    // Each count is matched by one CoLockObjectExternal on the controlling unknown, undone by
    // LockRunning or by stop().
    long runningLocks = 0;
    bool contained = false;
    // Set when the source itself reported its close, so that close() does not tell the clients a
    // second time.
    bool closeSent = false;
    std::vector<IUnknown*> retired;  // sources that stopped while calling us, released later
    // links
    IMoniker* moniker = nullptr;
    DWORD updateOptions = OLEUPDATE_ALWAYS;
    // Has meaning just while knowSourceTime is true.
    FILETIME sourceTime{};
    bool knowSourceTime = false;
    bool linkDirty = false;
    // Views frozen by Freeze draw the picture they showed then; the view sink hears of changes
    // made meanwhile when they thaw.
    struct FrozenView {
        DWORD cookie;
        DWORD aspect;
        CLIPFORMAT format;
        PresentationData picture;
        bool changed;
    };
    std::vector<FrozenView> frozen;
    // Raised before use, so the first cookie is 1 and 0 can stand for no freeze.
    DWORD lastFreeze = 0;

    // Once start() or bindSource() has returned success, running also means that sourceOle is set:
    // both fail without IOleObject. Callers use sourceOle on the strength of this test.
    bool running() const { return source != nullptr; }
    IOleAdviseHolder* adviseHolder() {
        // A failure leaves the pointer null, which callers turn into E_OUTOFMEMORY.
        if (!oleAdvise) CreateOleAdviseHolder(&oleAdvise);
        return oleAdvise;
    }
    IDataAdviseHolder* dataAdviseHolder() {
        if (!dataAdvise) CreateDataAdviseHolder(&dataAdvise);
        return dataAdvise;
    }

    // An interface of the source: with aggregation its reference went to us and is given back.
    template <class T>
    HRESULT grab(REFIID riid, T*& out) {
        HRESULT hr = source->QueryInterface(riid, reinterpret_cast<void**>(&out));
        if (FAILED(hr)) {
            out = nullptr;
            return hr;
        }
        // Under aggregation the query added its reference to the controlling unknown, that is to
        // ourselves. Kept, it would stop the handler from ever reaching zero.
        if (aggregated) controlling->Release();
        return S_OK;
    }
    template <class T>
    void drop(T*& face) {
        if (!face) return;
        // The face's Release comes back to the controlling unknown, so the reference that grab()
        // gave back is restored first: plus one, minus one, no net change.
        if (aggregated) controlling->AddRef();
        face->Release();
        face = nullptr;
    }

    HRESULT start() {
        // Asked before the class object, so a switched-off class starts nothing.
        if (classSwitchedOff(clsid)) return REGDB_E_CLASSNOTREG;
        if (serverSwitchedOff(clsid)) return CO_E_SERVER_EXEC_FAILURE;
        IClassFactory* factory = nullptr;
        HRESULT hr =
            CoGetClassObject(clsid, CLSCTX_SERVER, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
        if (FAILED(hr)) return hr;
        IUnknown* object = nullptr;
        // Aggregation is tried first, with IID_IUnknown as COM demands of an aggregated creation.
        hr = factory->CreateInstance(controlling, IID_IUnknown, reinterpret_cast<void**>(&object));
        // Set from the first attempt alone: when that one is refused and the plain creation
        // succeeds, it stays false.
        aggregated = SUCCEEDED(hr);
        if (hr == CLASS_E_NOAGGREGATION)
            hr = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
        factory->Release();
        if (FAILED(hr)) return hr;
        // Set before the queries, since grab() works on source. From here a failure must go
        // through stop().
        source = object;
        hr = grab(IID_IOleObject, sourceOle);
        if (SUCCEEDED(hr)) hr = grab(IID_IPersistStorage, sourcePersist);
        // The result is dropped on purpose: a source without IDataObject still runs, with
        // sourceData null.
        if (SUCCEEDED(hr)) grab(IID_IDataObject, sourceData);
        // A storage from InitNew holds nothing for the server to load yet, so the server gets
        // InitNew too; one that was loaded or saved gets Load. With no storage the step is
        // skipped.
        if (SUCCEEDED(hr) && storage)
            hr = freshStorage ? sourcePersist->InitNew(storage) : sourcePersist->Load(storage);
        if (FAILED(hr)) {
            stop(false);
            return hr;
        }
        connect();
        return S_OK;
    }

    // Connects a link to its source; calling it while bound does nothing. The moniker is looked up
    // among running objects first, and bound, which may start a server, just when it is not found
    // there.
    HRESULT bindSource(DWORD flags, IBindCtx* bc) {
        if (running()) return S_OK;
        if (!moniker) return OLE_E_CANT_BINDTOSOURCE;
        IUnknown* object = nullptr;
        IRunningObjectTable* table = nullptr;
        HRESULT hr = GetRunningObjectTable(0, &table);
        if (SUCCEEDED(hr)) {
            hr = table->GetObject(moniker, &object);
            table->Release();
        }
        if (FAILED(hr)) {
            IBindCtx* ctx = bc;
            // A context is made if the caller gave none, and then released here; the caller's own
            // is left alone.
            if (!ctx && FAILED(hr = CreateBindCtx(0, &ctx))) return hr;
            hr = moniker->BindToObject(ctx, nullptr, IID_IUnknown, reinterpret_cast<void**>(&object));
            if (!bc) ctx->Release();
            if (FAILED(hr)) return hr;
        }
        IOleObject* ole = nullptr;
        hr = object->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&ole));
        if (FAILED(hr)) {
            object->Release();
            return hr;
        }
        CLSID found = CLSID_NULL;
        if (FAILED(ole->GetUserClassID(&found))) found = CLSID_NULL;
        // A link of unknown class takes any source. A link that knows class A and finds class B is
        // refused with OLE_E_CLASSDIFF unless the caller passed OLELINKBIND_EVENIFCLASSDIFF.
        bool differs = linkSourcesChangeClass() || (!IsEqualCLSID(clsid, CLSID_NULL) && !IsEqualCLSID(found, clsid));
        if (differs && !(flags & OLELINKBIND_EVENIFCLASSDIFF)) {
            ole->Release();
            object->Release();
            return OLE_E_CLASSDIFF;
        }
        // The class found replaces the recorded one, so the link record has to be saved again.
        if (!IsEqualCLSID(found, clsid)) linkDirty = true;
        clsid = found;
        // A linked source is an independent object, not made with us as its outer, so plain counts
        // apply.
        aggregated = false;
        // The references held by object and ole move into the members; none are added.
        // sourcePersist is not asked for, because a link saves its own record and not the source's
        // content.
        source = object;
        sourceOle = ole;
        grab(IID_IDataObject, sourceData);
        connect();
        return S_OK;
    }

    void connectNode(CacheNode& node) {
        // Nothing to do without a data object, for a node already connected, or for one that wants
        // no data: a notice without data could not fill it.
        if (!sourceData || node.sourceConnection || (node.advf & ADVF_NODATA)) return;
        // A link updated on call takes no automatic notices; Link::Update fetches the data
        // instead.
        if (kind == HandlerKind::link && updateOptions == OLEUPDATE_ONCALL) return;
        FORMATETC format = node.format;
        // ADVF_PRIMEFIRST (2) and ADVF_ONLYONCE (4) are taken out, so flags of 6 become 0. The
        // first fill is done by cache.update, and the connection has to go on after its first
        // notice.
        DWORD advf = node.advf & ~(ADVF_PRIMEFIRST | ADVF_ONLYONCE);
        if (FAILED(sourceData->DAdvise(&format, advf, sink, &node.sourceConnection))) node.sourceConnection = 0;
    }

    // A client's data advise passed to the running source; it was primed when it was made.
    void delegateAdvise(DWORD connection, const FORMATETC& format, DWORD advf, IAdviseSink* sink) {
        // An enumerated entry may carry no sink; there is nobody to forward to then.
        if (!sourceData || !sink) return;
        FORMATETC asked = format;
        DWORD sourceConnection = 0;
        auto* forward = new ClientAdviseForward(this, connection, sink, (advf & ADVF_ONLYONCE) != 0);
        // ADVF_ONLYONCE is passed on, so the source may end the advise by itself; the forward
        // carries the same flag to end our side.
        if (SUCCEEDED(sourceData->DAdvise(&asked, advf & ~ADVF_PRIMEFIRST, forward, &sourceConnection))) {
            delegated.push_back(DelegatedAdvise{connection, sourceConnection, forward});
            return;
        }
        // The source may have kept the forward although it refused the advise, so it is detached
        // before the release.
        forward->owner = nullptr;
        forward->Release();
    }
    // Cuts the source's side of a client's advise (the source may already have dropped it).
    void undelegateAdvise(DWORD connection) {
        for (auto at = delegated.begin(); at != delegated.end(); ++at)
            if (at->connection == connection) {
                // Copied and erased before the source is called: that call may come back into the
                // handler, which must no longer find the entry or move the iterator in use.
                DelegatedAdvise gone = *at;
                delegated.erase(at);
                // The result is ignored, since a once-only connection may already be gone on the
                // source's side.
                if (sourceData) sourceData->DUnadvise(gone.sourceConnection);
                gone.forward->owner = nullptr;
                gone.forward->Release();
                return;
            }
    }
    void clientAdviseSpent(DWORD connection) {
        // Cuts the source's side and then removes the advise from the holder; otherwise the next
        // start would delegate it once more. The forward calling us stays alive by its own AddRef.
        undelegateAdvise(connection);
        if (dataAdvise) dataAdvise->Unadvise(connection);
    }
    void delegateClientAdvises() {
        IEnumSTATDATA* entries = nullptr;
        // No holder means no client has advised, and then there is nothing to pass on.
        if (!dataAdvise || FAILED(dataAdvise->EnumAdvise(&entries))) return;
        STATDATA entry{};
        while (entries->Next(1, &entry, nullptr) == S_OK) {
            delegateAdvise(entry.dwConnection, entry.formatetc, entry.advf, entry.pAdvSink);
            // The enumerator hands over the format's target device and a counted sink, so both are
            // given back on each turn. delegateAdvise has its own reference on the sink by then.
            vkdata::clearFormat(entry.formatetc);
            if (entry.pAdvSink) entry.pAdvSink->Release();
        }
        entries->Release();
    }

    // The common end of start() and bindSource(): attaches the sink, repeats the stored site and
    // host names, advises for the cache nodes and the clients, then fills blank nodes. It expects
    // the source pointers to be set.
    void connect() {
        closeSent = false;
        if (sourceOle && FAILED(sourceOle->Advise(sink, &sourceAdvise))) sourceAdvise = 0;
        // Only an embedded object belongs to our container. The source of a link has its own site
        // and host names, which must not be overwritten.
        if (kind == HandlerKind::embedding && sourceOle) {
            if (site) sourceOle->SetClientSite(site);
            if (hostNamesSet) sourceOle->SetHostNames(hostApp.c_str(), hostObject.c_str());
        }
        for (CacheNode& node : cache.nodes()) connectNode(node);
        delegateClientAdvises();
        // Nodes that already have a picture keep it, so starting an object does not redraw it from
        // this step.
        if (sourceData && cache.update(sourceData, UPDFCACHE_ONLYIFBLANK) == S_OK) viewChanged(DVASPECT_CONTENT);
    }

    // Stops the source: running locks dropped, advises cut, its interfaces released. A source
    // that tells us it closed is still on the stack: it is released later.
    void stop(bool sourceIsCalling) {
        // Makes a second call harmless, which close() and the destructor rely on.
        if (!source) return;
        while (runningLocks > 0) {
            // Lowered before the unlock, as that call may re-enter the handler and must not undo
            // the same lock twice.
            --runningLocks;
            CoLockObjectExternal(controlling, FALSE, TRUE);
        }
        for (CacheNode& node : cache.nodes())
            if (node.sourceConnection && sourceData) {
                sourceData->DUnadvise(node.sourceConnection);
                node.sourceConnection = 0;
            }
        while (!delegated.empty()) undelegateAdvise(delegated.front().connection);
        // Advises are cut while sourceData and sourceOle are still held; after the drops below
        // there would be nothing left to call.
        if (sourceAdvise && sourceOle) sourceOle->Unadvise(sourceAdvise);
        sourceAdvise = 0;
        // The source gives up its reference on the container's site; the handler keeps its own for
        // the next start.
        if (kind == HandlerKind::embedding && sourceOle && site) sourceOle->SetClientSite(nullptr);
        drop(sourceData);
        drop(sourcePersist);
        drop(sourceOle);
        IUnknown* gone = source;
        // Cleared before the last release, so a call coming back during it finds the object
        // stopped.
        source = nullptr;
        aggregated = false;
        if (sourceIsCalling)
            retired.push_back(gone);
        else
            gone->Release();
    }

    HRESULT run() {
        // Sources parked by stop(true) are let go here if neither close() nor the destructor has
        // done it.
        for (IUnknown* gone : retired) gone->Release();
        retired.clear();
        switch (kind) {
            case HandlerKind::embedding:
                return running() ? S_OK : start();
            case HandlerKind::link:
                // No flags, so a source whose class has changed is refused here too.
                return bindSource(0, nullptr);
            case HandlerKind::picture:
                return S_OK;
        }
        return E_UNEXPECTED;
    }

    void viewChanged(DWORD aspect) {
        // Frozen aspects are remembered and taken out of the notice. With content (1) and icon (4)
        // changed, aspect is 5; if content is frozen, its view is marked and 4 goes on to the
        // sink.
        for (FrozenView& view : frozen)
            if (view.aspect & aspect) {
                view.changed = true;
                aspect &= ~view.aspect;
            }
        if (!aspect || !viewSink || !(viewAspects & aspect)) return;
        IAdviseSink* told = viewSink;
        // The client may call SetAdvise from inside the notice and so release our reference.
        told->AddRef();
        // A once-only sink is removed before it is told, so a change made during the notice is not
        // reported to it again.
        if (viewAdvf & ADVF_ONLYONCE) {
            viewSink->Release();
            viewSink = nullptr;
        }
        told->OnViewChange(aspect, -1);
        told->Release();
    }

    const FrozenView* frozenView(DWORD aspect) const {
        // The result points into the vector, so it is good until the next Freeze or Unfreeze.
        for (const FrozenView& view : frozen)
            if (view.aspect & aspect) return &view;
        return nullptr;
    }

    void noteSourceTime() {
        if (!moniker) return;
        IBindCtx* bc = nullptr;
        // Without a context or a time from the moniker, the time noted earlier stays as it was.
        if (FAILED(CreateBindCtx(0, &bc))) return;
        FILETIME time{};
        if (SUCCEEDED(moniker->GetTimeOfLastChange(bc, nullptr, &time))) {
            sourceTime = time;
            knowSourceTime = true;
            linkDirty = true;
        }
        bc->Release();
    }

    void sourceDataChanged(FORMATETC* format, STGMEDIUM* medium) {
        // TYMED_NULL marks a notice without data; there is nothing to store.
        if (!format || !medium || medium->tymed == TYMED_NULL) return;
        if (SUCCEEDED(cache.store(*format, *medium))) {
            // The cache now matches the source, so the source's time is noted for linkUpToDate to
            // compare with.
            if (kind == HandlerKind::link) noteSourceTime();
            viewChanged(format->dwAspect);
        }
    }

    // Reached from the source's own OnClose, with the source still on the stack; hence stop(true),
    // which parks it.
    void sourceClosed() {
        closeSent = true;
        // stop() drops running locks and the clients' OnClose may release the object; either could
        // be the last reference.
        controlling->AddRef();
        stop(true);
        if (oleAdvise) oleAdvise->SendOnClose();
        controlling->Release();
    }

    HRESULT close(DWORD option) {
        // Closing a link just unbinds it. The source may be serving others and is not asked to
        // close.
        if (kind == HandlerKind::link) {
            stop(false);
            return S_OK;
        }
        if (!running()) return S_OK;
        // While it closes, the source may call OnClose, and stop(true) then clears source and
        // sourceOle under this call. This reference keeps the source itself alive until Close
        // returns.
        IUnknown* keep = source;
        keep->AddRef();
        controlling->AddRef();
        // Reset so that the flag speaks of this Close alone.
        closeSent = false;
        HRESULT hr = sourceOle->Close(option);
        // If the source already reported its close, stop() finds nothing to do. A failed Close
        // leaves the source running and connected.
        if (SUCCEEDED(hr)) {
            stop(false);
            // For a source that closed without telling its sink; the clients still get their one
            // notice.
            if (!closeSent && oleAdvise) oleAdvise->SendOnClose();
        }
        keep->Release();
        for (IUnknown* gone : retired) gone->Release();  // the source has returned from its Close
        retired.clear();
        controlling->Release();
        return hr;
    }

    // ---- link record ----
    HRESULT saveLink(IStorage* to) {
        // The order of the fields is the format: loadLink reads them in the same order, so a
        // change here needs one there and a new linkVersion.
        RecordWriter w;
        w.word(linkMagic);
        w.word(linkVersion);
        w.word(updateOptions);
        w.guid(clsid);
        w.word(knowSourceTime ? 1 : 0);
        w.word(sourceTime.dwLowDateTime);
        w.word(sourceTime.dwHighDateTime);
        std::vector<uint8_t> monikerBytes;
        if (moniker) {
            IStream* stream = nullptr;
            // The stream frees its memory block when released, so the bytes are copied out before
            // that.
            HRESULT hr = CreateStreamOnHGlobal(nullptr, TRUE, &stream);
            if (FAILED(hr)) return hr;
            IPersistStream* persist = nullptr;
            hr = moniker->QueryInterface(IID_IPersistStream, reinterpret_cast<void**>(&persist));
            if (SUCCEEDED(hr)) {
                hr = OleSaveToStream(persist, stream);
                persist->Release();
            }
            HGLOBAL block = nullptr;
            if (SUCCEEDED(hr)) hr = GetHGlobalFromStream(stream, &block);
            STATSTG stat{};
            // The length is taken from the stream, since the block behind it can be larger than
            // what was written.
            if (SUCCEEDED(hr)) hr = stream->Stat(&stat, STATFLAG_NONAME);
            if (SUCCEEDED(hr)) {
                const auto* bytes = static_cast<const uint8_t*>(GlobalLock(block));
                monikerBytes.assign(bytes, bytes + size_t(stat.cbSize.QuadPart));
                GlobalUnlock(block);
            }
            stream->Release();
            if (FAILED(hr)) return hr;
        }
        // Written as a flag of its own, so loadLink can refuse a record with moniker bytes but no
        // moniker.
        w.word(moniker ? 1 : 0);
        w.run(monikerBytes.data(), monikerBytes.size());
        return writeWholeStream(to, linkStream, w.bytes);
    }

    HRESULT loadLink(IStorage* from) {
        // The members stay untouched until the record has been checked and its moniker loaded; a
        // failed load leaves the link as it was.
        std::vector<uint8_t> bytes;
        HRESULT hr = readWholeStream(from, linkStream, largestLinkRecord, bytes);
        if (FAILED(hr)) return hr;
        RecordReader r{bytes.data(), bytes.size()};
        // With a wrong first word the second is not read and the later fields are out of step,
        // which does no harm since sound is already false.
        bool sound = r.word() == linkMagic && r.word() == linkVersion;
        DWORD options = r.word();
        CLSID source = r.guid();
        uint32_t known = r.word();
        // Braces evaluate from left to right, so the low half is read first, as saveLink wrote it.
        FILETIME time{r.word(), r.word()};
        uint32_t hasMoniker = r.word();
        std::vector<uint8_t> monikerBytes = r.run(largestLinkRecord);
        // Besides known values for the options and flags, the record must be used up exactly: one
        // spare byte at the end makes it corrupt.
        sound = sound && !r.failed && r.left == 0 && (options == OLEUPDATE_ALWAYS || options == OLEUPDATE_ONCALL) &&
                known <= 1 && hasMoniker <= 1 && (hasMoniker || monikerBytes.empty());
        if (!sound) return STG_E_DOCFILECORRUPT;
        IMoniker* loaded = nullptr;
        if (hasMoniker) {
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, monikerBytes.size());
            if (!block) return E_OUTOFMEMORY;
            if (!monikerBytes.empty()) {
                std::memcpy(GlobalLock(block), monikerBytes.data(), monikerBytes.size());
                GlobalUnlock(block);
            }
            IStream* stream = nullptr;
            // On success the stream owns the block and frees it; on failure it is still ours to
            // free.
            hr = CreateStreamOnHGlobal(block, TRUE, &stream);
            if (FAILED(hr)) {
                GlobalFree(block);
                return hr;
            }
            hr = OleLoadFromStream(stream, IID_IMoniker, reinterpret_cast<void**>(&loaded));
            ULARGE_INTEGER at{};
            LARGE_INTEGER none{};
            // The moniker must use up its run. If the run has 100 bytes and loading stops at 90,
            // the record is refused.
            if (SUCCEEDED(hr) && SUCCEEDED(stream->Seek(none, STREAM_SEEK_CUR, &at)) &&
                at.QuadPart != monikerBytes.size()) {
                loaded->Release();
                loaded = nullptr;
                hr = STG_E_DOCFILECORRUPT;
            }
            stream->Release();
            if (FAILED(hr)) return hr;
        }
        if (moniker) moniker->Release();
        // Takes over the reference that loading returned; null when the record has no moniker.
        moniker = loaded;
        updateOptions = options;
        clsid = source;
        knowSourceTime = known != 0;
        sourceTime = time;
        // What was just read matches the storage.
        linkDirty = false;
        return S_OK;
    }

    // ---- the faces ----
    struct Inner final : IUnknown {
        ObjectHandler* h;
        // The creation reference, which handOut or OleCreateDefaultHandler releases or passes on.
        ULONG refs = 1;
        explicit Inner(ObjectHandler* o) : h(o) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override { return h->query(riid, ppv); }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            ULONG n = --refs;
            if (!n) {
                refs = 1;  // releasing aggregated interfaces in the destructor comes back here
                // Inner is a member of the handler and goes with it, so just the local n may be
                // used afterwards.
                delete h;
            }
            return n;
        }
    };

    struct OleObject final : IOleObject {
        ObjectHandler* h;
        explicit OleObject(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        bool embeddedRunning() const { return h->kind == HandlerKind::embedding && h->running(); }
        HRESULT SetClientSite(IOleClientSite* site) override {
            // Added before the old one is released, in case both are the same site.
            if (site) site->AddRef();
            if (h->site) h->site->Release();
            h->site = site;
            // A link keeps the site to itself, as in connect().
            if (embeddedRunning()) return h->sourceOle->SetClientSite(site);
            return S_OK;
        }
        HRESULT GetClientSite(IOleClientSite** out) override {
            if (!out) return E_INVALIDARG;
            *out = h->site;
            if (h->site) h->site->AddRef();
            return S_OK;
        }
        HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR object) override {
            // A null name is kept as an empty string, while the running source gets the pointers
            // as they came.
            h->hostApp = app ? app : u"";
            h->hostObject = object ? object : u"";
            h->hostNamesSet = true;
            if (embeddedRunning()) return h->sourceOle->SetHostNames(app, object);
            return S_OK;
        }
        HRESULT Close(DWORD option) override { return h->close(option); }
        HRESULT SetMoniker(DWORD which, IMoniker* moniker) override {
            if (embeddedRunning()) return h->sourceOle->SetMoniker(which, moniker);
            return S_OK;
        }
        HRESULT GetMoniker(DWORD assign, DWORD which, IMoniker** out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (embeddedRunning()) return h->sourceOle->GetMoniker(assign, which, out);
            // Without a running server the container's site is the one able to name the object.
            if (!h->site) return OLE_E_CANT_GETMONIKER;
            return h->site->GetMoniker(assign, which, out);
        }
        HRESULT InitFromData(IDataObject* data, BOOL creation, DWORD reserved) override {
            if (!embeddedRunning()) return OLE_E_NOTRUNNING;
            return h->sourceOle->InitFromData(data, creation, reserved);
        }
        HRESULT GetClipboardData(DWORD reserved, IDataObject** out) override {
            if (!embeddedRunning()) return OLE_E_NOTRUNNING;
            return h->sourceOle->GetClipboardData(reserved, out);
        }
        HRESULT DoVerb(LONG verb, LPMSG msg, IOleClientSite* active, LONG lindex, HWND parent, LPCRECT rect) override {
            // A picture has no server to carry out a verb. The other kinds are started or bound
            // first, and sourceOle is set once run() succeeds.
            if (h->kind == HandlerKind::picture) return OLE_E_STATIC;
            HRESULT hr = h->run();
            if (FAILED(hr)) return hr;
            return h->sourceOle->DoVerb(verb, msg, active, lindex, parent, rect);
        }
        HRESULT EnumVerbs(IEnumOLEVERB** out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (h->kind == HandlerKind::picture) return OLE_E_STATIC;
            if (h->running()) {
                HRESULT hr = h->sourceOle->EnumVerbs(out);
                // OLE_S_USEREG is the server's way of asking for the registry's answer, so that
                // code falls through; other results are final. GetUserType and GetMiscStatus
                // follow the same pattern.
                if (hr != OLE_S_USEREG) return hr;
            }
            return OleRegEnumVerbs(h->clsid, out);
        }
        HRESULT Update() override {
            if (h->kind == HandlerKind::picture) return S_OK;
            // A link refreshes through its own face, which notes the source's time as well.
            if (h->kind == HandlerKind::link) return h->link.Update(nullptr);
            HRESULT hr = h->run();
            if (SUCCEEDED(hr)) hr = h->sourceOle->Update();
            // The source brings itself up to date first, and the cache then copies from it; the
            // view is told just when update returned S_OK.
            if (SUCCEEDED(hr) && h->sourceData && h->cache.update(h->sourceData, UPDFCACHE_ALL) == S_OK)
                h->viewChanged(DVASPECT_CONTENT | DVASPECT_ICON);
            return hr;
        }
        HRESULT IsUpToDate() override {
            switch (h->kind) {
                case HandlerKind::picture:
                    return S_OK;
                case HandlerKind::link:
                    return h->linkUpToDate();
                case HandlerKind::embedding:
                    break;
            }
            return h->running() ? h->sourceOle->IsUpToDate() : OLE_E_NOTRUNNING;
        }
        HRESULT GetUserClassID(CLSID* out) override {
            if (!out) return E_INVALIDARG;
            if (embeddedRunning()) return h->sourceOle->GetUserClassID(out);
            *out = h->clsid;
            return S_OK;
        }
        HRESULT GetUserType(DWORD form, LPOLESTR* out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            if (embeddedRunning()) {
                HRESULT hr = h->sourceOle->GetUserType(form, out);
                if (hr != OLE_S_USEREG) return hr;
            }
            HRESULT hr = OleRegGetUserType(h->clsid, form, out);
            // Static classes may have no registry entry, so two built-in names stand in. The text
            // is task memory that the caller frees.
            if (FAILED(hr) && h->kind == HandlerKind::picture) {
                *out = taskMemoryCopy(IsEqualCLSID(h->clsid, CLSID_Picture_Dib) ? u"Picture (Device Independent Bitmap)"
                                                                                : u"Picture (Metafile)");
                hr = *out ? S_OK : E_OUTOFMEMORY;
            }
            return hr;
        }
        HRESULT SetExtent(DWORD aspect, SIZEL* size) override {
            if (h->kind == HandlerKind::picture) return OLE_E_STATIC;
            // The size is not kept for later: it can be set just while the source runs.
            if (!h->running()) return OLE_E_NOTRUNNING;
            return h->sourceOle->SetExtent(aspect, size);
        }
        HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
            if (!size) return E_INVALIDARG;
            // A source that cannot tell is not an error yet; the cached picture may still give a
            // size.
            if (h->running() && SUCCEEDED(h->sourceOle->GetExtent(aspect, size))) return S_OK;
            return h->cache.extent(aspect, nullptr, size);
        }
        HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
            // Clients are kept in the handler's holder, so their connections outlast starts and
            // stops. The source sees just our one sink, which passes its notices on.
            IOleAdviseHolder* holder = h->adviseHolder();
            return holder ? holder->Advise(sink, connection) : E_OUTOFMEMORY;
        }
        HRESULT Unadvise(DWORD connection) override {
            return h->oleAdvise ? h->oleAdvise->Unadvise(connection) : OLE_E_NOCONNECTION;
        }
        HRESULT EnumAdvise(IEnumSTATDATA** out) override {
            IOleAdviseHolder* holder = h->adviseHolder();
            return holder ? holder->EnumAdvise(out) : E_OUTOFMEMORY;
        }
        HRESULT GetMiscStatus(DWORD aspect, DWORD* status) override {
            if (!status) return E_INVALIDARG;
            *status = 0;
            if (h->kind == HandlerKind::picture) {
                *status = OLEMISC_STATIC;
                return S_OK;
            }
            if (h->kind == HandlerKind::link) {
                // A link is a link whatever its source's class says, registered or not.
                if (FAILED(OleRegGetMiscStatus(h->clsid, aspect, status))) *status = 0;
                *status |= OLEMISC_ISLINKOBJECT;
                return S_OK;
            }
            // OLEMISC flags of a running server come first, then the registry's.
            if (embeddedRunning()) {
                HRESULT hr = h->sourceOle->GetMiscStatus(aspect, status);
                if (hr != OLE_S_USEREG) return hr;
            }
            return OleRegGetMiscStatus(h->clsid, aspect, status);
        }
        HRESULT SetColorScheme(LOGPALETTE* palette) override {
            if (!embeddedRunning()) return OLE_E_NOTRUNNING;
            return h->sourceOle->SetColorScheme(palette);
        }
    } ole{this};

    struct DataObject final : IDataObject {
        ObjectHandler* h;
        explicit DataObject(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
            if (!medium) return E_INVALIDARG;
            *medium = STGMEDIUM{};
            if (!vkdata::wellFormed(format)) return DV_E_FORMATETC;
            // A failure of the source is not final: the cache may hold the format.
            if (h->sourceData && SUCCEEDED(h->sourceData->GetData(format, medium))) return S_OK;
            HRESULT hr = h->cache.fetch(*format, *medium);
            // When the object is stopped, a missing format is reported as OLE_E_NOTRUNNING,
            // because running it might supply the data. With a live source the plain
            // DV_E_FORMATETC stands.
            return hr == DV_E_FORMATETC && !h->running() ? OLE_E_NOTRUNNING : hr;
        }
        HRESULT GetDataHere(FORMATETC* format, STGMEDIUM* medium) override {
            if (!vkdata::wellFormed(format)) return DV_E_FORMATETC;
            // The cache is not tried here; filling the caller's own medium is left to a running
            // source.
            return h->sourceData ? h->sourceData->GetDataHere(format, medium) : OLE_E_NOTRUNNING;
        }
        HRESULT QueryGetData(FORMATETC* format) override {
            if (!vkdata::wellFormed(format)) return DV_E_FORMATETC;
            if (h->sourceData && h->sourceData->QueryGetData(format) == S_OK) return S_OK;
            return h->cache.holds(*format) ? S_OK : DV_E_FORMATETC;
        }
        HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
            if (!in || !out) return E_INVALIDARG;
            if (h->sourceData) return h->sourceData->GetCanonicalFormatEtc(in, out);
            *out = *in;
            // The same format with no target device: the stopped object makes no difference
            // between devices.
            out->ptd = nullptr;
            return DATA_S_SAMEFORMATETC;
        }
        HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
            return h->sourceData ? h->sourceData->SetData(format, medium, release) : OLE_E_NOTRUNNING;
        }
        HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override {
            if (!out) return E_INVALIDARG;
            if (h->sourceData) return h->sourceData->EnumFormatEtc(direction, out);
            std::vector<FORMATETC> formats;
            // A stopped object offers the formats of its cache nodes. For the set direction the
            // list stays empty, as SetData needs the source.
            if (direction == DATADIR_GET)
                for (const CacheNode& node : h->cache.nodes()) formats.push_back(node.format);
            return vkdata::newFormatEnumerator(formats, out);
        }
        // The handler keeps its clients' data advises, primed from what it answers now (the
        // cache while the object does not run), and passes them to the source while it runs.
        HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override {
            if (connection) *connection = 0;
            if (!sink || !connection) return E_INVALIDARG;
            if (!vkdata::wellFormed(format)) return DV_E_FORMATETC;
            IDataAdviseHolder* holder = h->dataAdviseHolder();
            if (!holder) return E_OUTOFMEMORY;
            // The holder primes the client by calling GetData on this face, so a stopped object
            // answers from its cache.
            HRESULT hr = holder->Advise(this, format, advf, sink, connection);
            // Priming was the one notice such a client asked for; delegating it would bring a
            // second.
            bool spent = (advf & ADVF_PRIMEFIRST) && (advf & ADVF_ONLYONCE);
            if (SUCCEEDED(hr) && !spent) h->delegateAdvise(*connection, *format, advf, sink);
            return hr;
        }
        HRESULT DUnadvise(DWORD connection) override {
            if (!h->dataAdvise) return OLE_E_NOCONNECTION;
            // The number is the holder's, so the holder decides whether it exists; the source's
            // side is cut just when it did.
            HRESULT hr = h->dataAdvise->Unadvise(connection);
            if (SUCCEEDED(hr)) h->undelegateAdvise(connection);
            return hr;
        }
        HRESULT EnumDAdvise(IEnumSTATDATA** out) override {
            if (!out) return E_INVALIDARG;
            *out = nullptr;
            IDataAdviseHolder* holder = h->dataAdviseHolder();
            return holder ? holder->EnumAdvise(out) : E_OUTOFMEMORY;
        }
    } data{this};

    struct PersistStorage final : IPersistStorage {
        ObjectHandler* h;
        explicit PersistStorage(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT GetClassID(CLSID* out) override {
            // A link reports CLSID_StdOleLink in place of its source's class. OleSave writes this
            // value and OleLoad reads it to choose the link kind again.
            if (!out) return E_INVALIDARG;
            *out = h->kind == HandlerKind::link ? CLSID_StdOleLink : h->clsid;
            return S_OK;
        }
        HRESULT IsDirty() override {
            // The handler's own changes are asked first; the source is consulted just when they
            // are clean.
            if (h->cache.dirty() || h->linkDirty) return S_OK;
            if (h->sourcePersist) return h->sourcePersist->IsDirty();
            return S_FALSE;
        }
        HRESULT InitNew(IStorage* storage) override {
            if (!storage) return E_INVALIDARG;
            // One storage for each handler: InitNew and Load exclude each other, and neither can
            // be repeated while a storage is held.
            if (h->storage) return CO_E_ALREADYINITIALIZED;
            storage->AddRef();
            h->storage = storage;
            h->freshStorage = true;
            // For a source that was started before any storage was given; start() skipped its
            // InitNew.
            if (h->sourcePersist) return h->sourcePersist->InitNew(storage);
            return S_OK;
        }
        HRESULT Load(IStorage* storage) override {
            if (!storage) return E_INVALIDARG;
            if (h->storage) return CO_E_ALREADYINITIALIZED;
            HRESULT hr = h->cache.load(storage);
            if (SUCCEEDED(hr) && h->kind == HandlerKind::link) hr = h->loadLink(storage);
            // A static object has nothing but its picture, so one without drawable content is of
            // no use.
            if (SUCCEEDED(hr) && h->kind == HandlerKind::picture && !h->cache.drawing(DVASPECT_CONTENT, nullptr))
                hr = STG_E_DOCFILECORRUPT;
            if (FAILED(hr)) return hr;
            // The storage is kept last, so a failed load leaves the handler without one and Load
            // can be tried again.
            storage->AddRef();
            h->storage = storage;
            h->freshStorage = false;
            return S_OK;
        }
        HRESULT Save(IStorage* to, BOOL sameAsLoad) override {
            if (!to) return E_INVALIDARG;
            HRESULT hr = S_OK;
            // A running source writes its own content. For a stopped embedding the content is what
            // lies in the old storage, so it is copied when the target is another one; a fresh
            // storage has none to copy. The link record and the cache are written afterwards, so
            // they replace copied ones.
            if (h->sourcePersist)
                hr = h->sourcePersist->Save(to, sameAsLoad);
            else if (h->kind == HandlerKind::embedding && h->storage && h->storage != to && !h->freshStorage)
                hr = h->storage->CopyTo(0, nullptr, nullptr, to);
            if (SUCCEEDED(hr) && h->kind == HandlerKind::link) hr = h->saveLink(to);
            if (SUCCEEDED(hr)) hr = h->cache.save(to);
            // A copy saved elsewhere leaves the object dirty, because its own storage is still
            // behind.
            if (SUCCEEDED(hr) && (sameAsLoad || to == h->storage)) {
                h->cache.setClean();
                h->linkDirty = false;
                h->freshStorage = false;
            }
            return hr;
        }
        HRESULT SaveCompleted(IStorage* storage) override {
            HRESULT hr = h->sourcePersist ? h->sourcePersist->SaveCompleted(storage) : S_OK;
            // Null means that the storage in use stays. A new one is counted before the old is
            // released.
            if (storage && storage != h->storage) {
                storage->AddRef();
                if (h->storage) h->storage->Release();
                h->storage = storage;
                h->freshStorage = false;
            }
            return hr;
        }
        HRESULT HandsOffStorage() override {
            // The source lets go before the handler does. Afterwards storage is null until
            // SaveCompleted brings one.
            HRESULT hr = h->sourcePersist ? h->sourcePersist->HandsOffStorage() : S_OK;
            if (h->storage) h->storage->Release();
            h->storage = nullptr;
            return hr;
        }
    } persist{this};

    struct ViewObject final : IViewObject2 {
        ObjectHandler* h;
        explicit ViewObject(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE* device, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                     ViewContinueProc, DWORD) override {
            if (!dc || !bounds) return E_INVALIDARG;
            // Drawn from the frozen copy or the cache, not by the source, so drawing does not
            // start a server.
            if (const FrozenView* frozen = h->frozenView(aspect))
                return drawPresentation(frozen->picture, frozen->format, dc, bounds);
            return h->cache.draw(aspect, device, dc, bounds);
        }
        HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** colorSet) override {
            if (!colorSet) return E_INVALIDARG;
            *colorSet = nullptr;
            return S_FALSE;
        }
        HRESULT Freeze(DWORD aspect, LONG, void*, DWORD* cookie) override {
            if (!cookie) return E_INVALIDARG;
            *cookie = 0;
            // Freezing the same aspect again gives back the first cookie, so one Unfreeze ends it.
            for (const FrozenView& view : h->frozen)
                if (view.aspect == aspect) {
                    *cookie = view.cookie;
                    return VIEW_S_ALREADY_FROZEN;
                }
            const CacheNode* node = h->cache.drawing(aspect, nullptr);
            // An aspect with no picture cannot be frozen.
            if (!node) return OLE_E_BLANK;
            h->frozen.push_back(FrozenView{++h->lastFreeze, aspect, node->format.cfFormat, node->data, false});
            *cookie = h->lastFreeze;
            return S_OK;
        }
        HRESULT Unfreeze(DWORD cookie) override {
            for (auto at = h->frozen.begin(); at != h->frozen.end(); ++at)
                if (at->cookie == cookie) {
                    // Taken out of the list before the notice: while it is still there,
                    // viewChanged would hold the change back again.
                    FrozenView thawed = *at;
                    h->frozen.erase(at);
                    if (thawed.changed) h->viewChanged(thawed.aspect);
                    return S_OK;
                }
            return OLE_E_NOCONNECTION;
        }
        HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override {
            // Added before the old sink is released, since both may be the same. A null sink ends
            // the advise and clears its aspects and flags.
            if (sink) sink->AddRef();
            if (h->viewSink) h->viewSink->Release();
            h->viewSink = sink;
            h->viewAspects = sink ? aspects : 0;
            h->viewAdvf = sink ? advf : 0;
            // Goes through viewChanged, so frozen aspects stay silent and a once-only sink is used
            // up by this notice.
            if (sink && (advf & ADVF_PRIMEFIRST)) h->viewChanged(aspects);
            return S_OK;
        }
        HRESULT GetAdvise(DWORD* aspects, DWORD* advf, IAdviseSink** sink) override {
            if (aspects) *aspects = h->viewAspects;
            if (advf) *advf = h->viewAdvf;
            if (sink) {
                *sink = h->viewSink;
                // The caller gets its own reference, or null when there is no sink.
                if (h->viewSink) h->viewSink->AddRef();
            }
            return S_OK;
        }
        HRESULT GetExtent(DWORD aspect, LONG, DVTARGETDEVICE* device, LPSIZEL size) override {
            const FrozenView* frozen = h->frozenView(aspect);
            // Without a frozen picture the cache answers; a null size is passed to it as well.
            if (!frozen || !size) return h->cache.extent(aspect, device, size);
            *size = presentationExtent(frozen->picture, frozen->format);
            return S_OK;
        }
    } view{this};

    struct CacheFace final : IOleCache2 {
        ObjectHandler* h;
        explicit CacheFace(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT Cache(FORMATETC* format, DWORD advf, DWORD* connection) override {
            if (!format || !connection) return E_INVALIDARG;
            HRESULT hr = h->cache.add(*format, advf, connection);
            // Other results, success codes included, go back before anything is connected: just
            // S_OK leads to the wiring below.
            if (hr != S_OK) return hr;
            for (CacheNode& node : h->cache.nodes())
                if (node.connection == *connection) h->connectNode(node);
            // connectNode took ADVF_PRIMEFIRST out of the source's advise, so the first fill
            // happens here when a source is running.
            if (h->sourceData && (advf & ADVF_PRIMEFIRST) &&
                h->cache.update(h->sourceData, UPDFCACHE_ONLYIFBLANK) == S_OK)
                h->viewChanged(format->dwAspect);
            return hr;
        }
        HRESULT Uncache(DWORD connection) override {
            // The connection number is lost with the node, so the source's advise is cut before
            // the node is removed.
            for (CacheNode& node : h->cache.nodes())
                if (node.connection == connection && node.sourceConnection && h->sourceData) {
                    h->sourceData->DUnadvise(node.sourceConnection);
                    node.sourceConnection = 0;
                }
            return h->cache.remove(connection);
        }
        HRESULT EnumCache(IEnumSTATDATA** out) override {
            return vkdata::newStatDataEnumerator(h->cache.entries(), out);
        }
        HRESULT InitCache(IDataObject* data) override {
            if (!data) return E_INVALIDARG;
            HRESULT hr = h->cache.update(data, UPDFCACHE_ALL);
            if (hr == S_OK) h->viewChanged(DVASPECT_CONTENT | DVASPECT_ICON);
            return hr;
        }
        HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
            if (!format || !medium) return E_INVALIDARG;
            HRESULT hr = h->cache.store(*format, *medium);
            if (FAILED(hr)) return hr;
            // The medium passes to us on success alone; after a failure the caller still owns it.
            if (release) ReleaseStgMedium(medium);
            h->viewChanged(format->dwAspect);
            return S_OK;
        }
        HRESULT UpdateCache(IDataObject* data, DWORD flags, void*) override {
            // Without a data object from the caller the running source is used, and with neither
            // there is nothing to update from.
            IDataObject* from = data ? data : h->sourceData;
            if (!from) return OLE_E_NOTRUNNING;
            HRESULT hr = h->cache.update(from, flags);
            if (hr == S_OK) h->viewChanged(DVASPECT_CONTENT | DVASPECT_ICON);
            return hr;
        }
        HRESULT DiscardCache(DWORD option) override {
            if (option == DISCARDCACHE_SAVEIFDIRTY && h->storage && h->cache.dirty()) return h->cache.save(h->storage);
            return S_OK;
        }
    } cacheFace{this};

    struct Runnable final : IRunnableObject {
        ObjectHandler* h;
        explicit Runnable(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT GetRunningClass(CLSID* out) override {
            if (!out) return E_INVALIDARG;
            *out = h->clsid;
            return S_OK;
        }
        // A link goes straight to bindSource to pass on the caller's bind context, which run()
        // cannot carry.
        HRESULT Run(IBindCtx* bc) override { return h->kind == HandlerKind::link ? h->bindSource(0, bc) : h->run(); }
        BOOL IsRunning() override { return h->running(); }
        HRESULT LockRunning(BOOL lock, BOOL lastUnlockCloses) override {
            if (lock) {
                // A lock promises a running object, so it starts one; a failed start takes no
                // lock.
                HRESULT hr = h->run();
                if (FAILED(hr)) return hr;
                ++h->runningLocks;
                return CoLockObjectExternal(h->controlling, TRUE, TRUE);
            }
            // An unlock without a lock is ignored, also when stop() has already dropped the locks.
            if (h->runningLocks == 0) return S_OK;
            // The unlock may remove the last reference, and the handler is still needed for the
            // close.
            h->controlling->AddRef();
            // Lowered before the external unlock and the close, so that stop() does not undo this
            // lock a second time.
            --h->runningLocks;
            CoLockObjectExternal(h->controlling, FALSE, TRUE);
            if (h->runningLocks == 0 && lastUnlockCloses) h->close(OLECLOSE_SAVEIFDIRTY);
            h->controlling->Release();
            return S_OK;
        }
        HRESULT SetContainedObject(BOOL isContained) override {
            h->contained = isContained != FALSE;
            return S_OK;
        }
    } runnable{this};

    struct Link final : IOleLink {
        ObjectHandler* h;
        explicit Link(ObjectHandler* o) : h(o) {}
        VK_DELEGATE_UNKNOWN
        HRESULT SetUpdateOptions(DWORD options) override {
            // The same two values that loadLink accepts; another one would make the saved record
            // unreadable.
            if (options != OLEUPDATE_ALWAYS && options != OLEUPDATE_ONCALL) return E_INVALIDARG;
            h->updateOptions = options;
            h->linkDirty = true;
            return S_OK;
        }
        HRESULT GetUpdateOptions(DWORD* options) override {
            if (!options) return E_INVALIDARG;
            *options = h->updateOptions;
            return S_OK;
        }
        HRESULT SetSourceMoniker(IMoniker* moniker, REFCLSID clsid) override {
            // The old source is unbound first; the new one is not bound here.
            h->stop(false);
            // Added before the old moniker is released, because callers may pass the link its own
            // moniker, as OleCreateLinkFromData does.
            if (moniker) moniker->AddRef();
            if (h->moniker) h->moniker->Release();
            h->moniker = moniker;
            h->clsid = clsid;
            // The noted time belonged to the old source. Until a new one is noted, linkUpToDate
            // answers S_FALSE.
            h->knowSourceTime = false;
            h->linkDirty = true;
            return S_OK;
        }
        HRESULT GetSourceMoniker(IMoniker** out) override {
            if (!out) return E_INVALIDARG;
            *out = h->moniker;
            if (!h->moniker) return MK_E_UNAVAILABLE;
            h->moniker->AddRef();
            return S_OK;
        }
        HRESULT SetSourceDisplayName(LPCOLESTR name) override {
            if (!name) return E_INVALIDARG;
            IBindCtx* bc = nullptr;
            HRESULT hr = CreateBindCtx(0, &bc);
            if (FAILED(hr)) return hr;
            ULONG eaten = 0;
            IMoniker* parsed = nullptr;
            hr = MkParseDisplayName(bc, name, &eaten, &parsed);
            bc->Release();
            if (FAILED(hr)) return hr;
            // The class is kept, so binding to a source of another class is reported as a
            // difference.
            hr = SetSourceMoniker(parsed, h->clsid);
            parsed->Release();
            return hr;
        }
        HRESULT GetSourceDisplayName(LPOLESTR* name) override {
            if (!name) return E_INVALIDARG;
            *name = nullptr;
            if (!h->moniker) return MK_E_UNAVAILABLE;
            IBindCtx* bc = nullptr;
            HRESULT hr = CreateBindCtx(0, &bc);
            if (FAILED(hr)) return hr;
            hr = h->moniker->GetDisplayName(bc, nullptr, name);
            bc->Release();
            return hr;
        }
        HRESULT BindToSource(DWORD flags, IBindCtx* bc) override { return h->bindSource(flags, bc); }
        HRESULT BindIfRunning() override {
            if (h->running()) return S_OK;
            if (!h->moniker) return OLE_E_CANT_BINDTOSOURCE;
            IBindCtx* bc = nullptr;
            HRESULT hr = CreateBindCtx(0, &bc);
            if (FAILED(hr)) return hr;
            // Asks the moniker first, so a source that is not running is left alone and S_FALSE
            // returned.
            hr = h->moniker->IsRunning(bc, nullptr, nullptr) == S_OK ? h->bindSource(0, bc) : S_FALSE;
            bc->Release();
            return hr;
        }
        HRESULT GetBoundSource(IUnknown** out) override {
            if (!out) return E_INVALIDARG;
            *out = h->source;
            // An unbound link answers E_FAIL with a null pointer; OleCreateLinkFromData tells the
            // two states apart by S_OK.
            if (!h->source) return E_FAIL;
            h->source->AddRef();
            return S_OK;
        }
        HRESULT UnbindSource() override {
            h->stop(false);
            return S_OK;
        }
        HRESULT Update(IBindCtx* bc) override {
            // Binds if needed, so an explicit update also works for a link that is updated on
            // call.
            HRESULT hr = h->bindSource(0, bc);
            if (FAILED(hr)) return hr;
            if (!h->sourceData) return E_NOINTERFACE;
            hr = h->cache.update(h->sourceData, UPDFCACHE_ALL);
            h->noteSourceTime();
            if (hr == S_OK) h->viewChanged(DVASPECT_CONTENT | DVASPECT_ICON);
            return hr;
        }
    } link{this};

    // Declared after the faces; its starting count of 1 is the handler's life.
    Inner inner{this};

    HRESULT linkUpToDate() {
        if (!moniker) return OLE_E_CANT_BINDTOSOURCE;
        // With no time to compare, the link counts as out of date.
        if (!knowSourceTime) return S_FALSE;
        IBindCtx* bc = nullptr;
        HRESULT hr = CreateBindCtx(0, &bc);
        if (FAILED(hr)) return hr;
        FILETIME now{};
        hr = moniker->GetTimeOfLastChange(bc, nullptr, &now);
        bc->Release();
        if (FAILED(hr)) return S_FALSE;
        // Any difference counts, an earlier time too: a source replaced by an older file is also
        // out of date.
        return now.dwLowDateTime == sourceTime.dwLowDateTime && now.dwHighDateTime == sourceTime.dwHighDateTime
                   ? S_OK
                   : S_FALSE;
    }

    HRESULT query(REFIID riid, void** ppv) {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        void* face = nullptr;
        // IUnknown leads to inner even under aggregation, as the outer object needs a way to the
        // handler's own count. Each other face is cast to its exact interface before it becomes a
        // void pointer, or callers would get the wrong table.
        if (IsEqualIID(riid, IID_IUnknown))
            face = static_cast<IUnknown*>(&inner);
        else if (IsEqualIID(riid, IID_IOleObject))
            face = static_cast<IOleObject*>(&ole);
        else if (IsEqualIID(riid, IID_IDataObject))
            face = static_cast<IDataObject*>(&data);
        else if (IsEqualIID(riid, IID_IPersistStorage) || IsEqualIID(riid, IID_IPersist))
            face = static_cast<IPersistStorage*>(&persist);
        else if (IsEqualIID(riid, IID_IViewObject) || IsEqualIID(riid, IID_IViewObject2))
            face = static_cast<IViewObject2*>(&view);
        else if (IsEqualIID(riid, IID_IOleCache) || IsEqualIID(riid, IID_IOleCache2))
            face = static_cast<IOleCache2*>(&cacheFace);
        else if (IsEqualIID(riid, IID_IRunnableObject) && kind != HandlerKind::picture)
            face = static_cast<IRunnableObject*>(&runnable);
        else if (IsEqualIID(riid, IID_IOleLink) && kind == HandlerKind::link)
            face = static_cast<IOleLink*>(&link);
        if (face) {
            // The call goes through the face, so the reference lands where that face counts: on
            // inner for IUnknown, on the controlling unknown for the rest.
            static_cast<IUnknown*>(face)->AddRef();
            *ppv = face;
            return S_OK;
        }
        // Interfaces the handler does not know are passed to a running embedded server, so the
        // answer can change between stopped and running. Links and pictures do not do this.
        if (kind == HandlerKind::embedding && source) return source->QueryInterface(riid, ppv);
        return E_NOINTERFACE;
    }
};

#undef VK_DELEGATE_UNKNOWN

void ClientAdviseForward::OnDataChange(FORMATETC* format, STGMEDIUM* medium) {
    AddRef();  // the handler may let go of this forward while it passes the notice on
    client->OnDataChange(format, medium);
    // After the client has been told. This removes the advise from the source and the holder and
    // clears owner, so a later notice does not end it twice.
    if (once && owner) owner->clientAdviseSpent(connection);
    Release();
}

void SourceSink::OnDataChange(FORMATETC* format, STGMEDIUM* medium) {
    if (owner) owner->sourceDataChanged(format, medium);
}
void SourceSink::OnViewChange(DWORD aspect, LONG) {
    if (owner) owner->viewChanged(aspect);
}
void SourceSink::OnRename(IMoniker* moniker) {
    // Passed to the clients of the handler's holder; without a holder there is nobody to tell.
    if (owner && owner->oleAdvise) owner->oleAdvise->SendOnRename(moniker);
}
void SourceSink::OnSave() {
    if (owner && owner->oleAdvise) owner->oleAdvise->SendOnSave();
}
void SourceSink::OnClose() {
    if (owner) owner->sourceClosed();
}

ObjectHandler* newObjectHandler(HandlerKind kind, REFCLSID clsid, IUnknown* outer) {
    // Comes back with one reference, counted in inner, that the caller must release through
    // innerUnknownOf.
    return new ObjectHandler(kind, clsid, outer);
}
// Adds no reference: the pointer is borrowed from the handler.
IUnknown* innerUnknownOf(ObjectHandler* handler) { return &handler->inner; }
HRESULT handlerInitNew(ObjectHandler* handler, IStorage* storage) { return handler->persist.InitNew(storage); }

HRESULT handlerAddCache(ObjectHandler* handler, DWORD render, FORMATETC* format) {
    // The node used for OLERENDER_DRAW when the caller names no format; its clipboard format of 0
    // leaves the choice open.
    FORMATETC drawing{0, nullptr, DVASPECT_CONTENT, -1, TYMED_MFPICT};
    DWORD connection = 0;
    switch (render) {
        case OLERENDER_NONE:
        case OLERENDER_ASIS:
            return S_OK;
        case OLERENDER_DRAW:
            // Any success code will do, a node that was already there included; failures are all
            // reported as DV_E_FORMATETC.
            return handler->cacheFace.Cache(format ? format : &drawing, ADVF_PRIMEFIRST, &connection) >= 0
                       ? S_OK
                       : DV_E_FORMATETC;
        case OLERENDER_FORMAT:
            // OLERENDER_FORMAT has no default, unlike OLERENDER_DRAW.
            if (!format) return E_INVALIDARG;
            return handler->cacheFace.Cache(format, ADVF_PRIMEFIRST, &connection) >= 0 ? S_OK : DV_E_FORMATETC;
        default:
            return E_INVALIDARG;
    }
}

HRESULT handlerRun(ObjectHandler* handler) { return handler->run(); }

HRESULT handlerLoadFile(ObjectHandler* handler, LPCOLESTR fileName) {
    // handlerRun must have succeeded before this.
    if (!handler->source) return OLE_E_NOTRUNNING;
    IPersistFile* file = nullptr;
    HRESULT hr = handler->source->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
    if (FAILED(hr)) return hr;
    hr = file->Load(fileName, STGM_READ);
    file->Release();
    // Blank nodes were filled when the source started, before the file was read, so the whole
    // cache is fetched again. A failure here does not fail the load.
    if (SUCCEEDED(hr) && handler->sourceData) handler->cache.update(handler->sourceData, UPDFCACHE_ALL);
    return hr;
}

HRESULT handlerSetPicture(ObjectHandler* handler, const FORMATETC& format, const STGMEDIUM& medium) {
    DWORD connection = 0;
    FORMATETC node = format;
    // The node is kept without a target device, so it serves drawing on any.
    node.ptd = nullptr;
    // The node has to exist before store can put the picture in it. It gets no advise flags, as a
    // static object has no source to send notices.
    HRESULT hr = handler->cache.add(node, 0, &connection);
    if (FAILED(hr)) return hr;
    return handler->cache.store(node, medium);
}

}  // namespace embedding
