// The link-source document: IPersistFile and IOleItemContainer over a list of named items.
#include "link_source_document.h"
#include <map>
#include "ole_test_server.h"
#include "platform/com.h"
#include "platform/persist.h"

namespace {

class Document final : public IOleItemContainer, public IPersistFile {
public:
    ULONG refs = 1;
    long lookups = 0;
    std::map<std::u16string, IUnknown*> items;
    std::u16string path;

    ~Document() {
        for (auto& item : items) item.second->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IOleItemContainer) ||
            IsEqualIID(riid, IID_IOleContainer) || IsEqualIID(riid, IID_IParseDisplayName))
            *ppv = static_cast<IOleItemContainer*>(this);
        else if (IsEqualIID(riid, IID_IPersistFile) || IsEqualIID(riid, IID_IPersist))
            *ppv = static_cast<IPersistFile*>(this);
        else {
            *ppv = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        ULONG n = --refs;
        if (!n) delete this;
        return n;
    }
    // IOleItemContainer
    HRESULT ParseDisplayName(IBindCtx*, LPOLESTR, ULONG*, IMoniker**) override { return E_NOTIMPL; }
    HRESULT EnumObjects(DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT LockContainer(BOOL) override { return S_OK; }
    HRESULT GetObject(LPOLESTR item, DWORD, IBindCtx*, REFIID riid, void** ppv) override {
        ++lookups;
        *ppv = nullptr;
        auto found = items.find(item);
        if (found == items.end()) return MK_E_NOOBJECT;
        return found->second->QueryInterface(riid, ppv);
    }
    HRESULT GetObjectStorage(LPOLESTR, IBindCtx*, REFIID, void** ppv) override {
        *ppv = nullptr;
        return MK_E_NOSTORAGE;
    }
    HRESULT IsRunning(LPOLESTR item) override { return items.count(item) ? S_OK : MK_E_NOOBJECT; }
    // IPersistFile
    HRESULT GetClassID(CLSID* clsid) override {
        *clsid = CLSID_TestLinkDocument;
        return S_OK;
    }
    HRESULT IsDirty() override { return S_FALSE; }
    HRESULT Load(LPCOLESTR name, DWORD) override {
        path = name;
        return S_OK;
    }
    HRESULT Save(LPCOLESTR, BOOL) override { return S_OK; }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    HRESULT GetCurFile(LPOLESTR*) override { return E_NOTIMPL; }
};

Document* documentOf(IUnknown* unknown) { return static_cast<Document*>(static_cast<IOleItemContainer*>(unknown)); }

}  // namespace

TestLinkDocument::TestLinkDocument(std::u16string path)
    : path_(std::move(path)), document_(static_cast<IOleItemContainer*>(new Document)) {
    documentOf(document_)->path = path_;
}

TestLinkDocument::~TestLinkDocument() {
    revokeRunning();
    document_->Release();
}

IUnknown* TestLinkDocument::addItem(const std::u16string& name, DWORD colour) {
    IUnknown* object = nullptr;
    if (FAILED(CoCreateInstance(CLSID_TestOleServer, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                                reinterpret_cast<void**>(&object))))
        return nullptr;
    setTestObjectColour(object, colour);
    auto& items = documentOf(document_)->items;
    if (items.count(name)) items[name]->Release();
    items[name] = object;
    return object;
}

HRESULT TestLinkDocument::registerRunning() {
    if (cookie_) return S_OK;
    IRunningObjectTable* table = nullptr;
    HRESULT hr = GetRunningObjectTable(0, &table);
    if (FAILED(hr)) return hr;
    IMoniker* file = nullptr;
    hr = CreateFileMoniker(path_.c_str(), &file);
    if (SUCCEEDED(hr)) {
        hr = table->Register(0, document_, file, &cookie_);
        file->Release();
    }
    table->Release();
    return hr;
}

void TestLinkDocument::revokeRunning() {
    if (!cookie_) return;
    IRunningObjectTable* table = nullptr;
    if (SUCCEEDED(GetRunningObjectTable(0, &table))) {
        table->Revoke(cookie_);
        table->Release();
    }
    cookie_ = 0;
}

void TestLinkDocument::noteChange(FILETIME time) {
    IRunningObjectTable* table = nullptr;
    if (!cookie_ || FAILED(GetRunningObjectTable(0, &table))) return;
    table->NoteChangeTime(cookie_, &time);
    table->Release();
}

IMoniker* TestLinkDocument::itemMoniker(const std::u16string& name) const {
    IMoniker* file = nullptr;
    IMoniker* item = nullptr;
    IMoniker* whole = nullptr;
    if (SUCCEEDED(CreateFileMoniker(path_.c_str(), &file)) && SUCCEEDED(CreateItemMoniker(u"\\", name.c_str(), &item)))
        CreateGenericComposite(file, item, &whole);
    if (file) file->Release();
    if (item) item->Release();
    return whole;
}

long TestLinkDocument::itemLookups() const { return documentOf(document_)->lookups; }
