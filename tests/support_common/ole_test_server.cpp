// The test object server: factory, objects with IOleObject, IDataObject and IPersistStorage.
#include "ole_test_server.h"
#include <atomic>
#include <cstdio>
#include "platform/advise_holders.h"
#include "platform/com.h"
#include "platform/gdi.h"
#include "platform/global_memory.h"
#include "platform/metafile.h"
#include "platform/ole_class_data.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"
#include "platform/windows.h"

const char* const testOleServerRegistry = R"(vkregistry 1
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}]
@ = sz:"Test Drawing Object"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\AuxUserType\2]
@ = sz:"Drawing"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\MiscStatus]
@ = sz:"1"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\MiscStatus\4]
@ = sz:"16"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\Verb\1]
@ = sz:"&Open,0,2"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\Verb\0]
@ = sz:"&Edit,0,2"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\ProgID]
@ = sz:"VkTest.Drawing"
[HKEY_CLASSES_ROOT\CLSID\{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}\InprocServer32]
@ = sz:"vktestserver.so"
[HKEY_CLASSES_ROOT\VkTest.Drawing\CLSID]
@ = sz:"{6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4E01}"
[HKEY_CLASSES_ROOT\VkTest.Drawing\Insertable]
[HKEY_CLASSES_ROOT\.drw]
@ = sz:"VkTest.Drawing"
)";

namespace {

std::atomic<long> alive{0};
constexpr DWORD notTestObject = 0xFFFFFFFF;
// Asked for through QueryInterface to reach the object behind any of its interfaces.
constexpr IID IID_TestOleObject = {0x6B0C7E11, 0x2D4A, 0x4F59, {0x9C, 0x61, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x01}};

HMETAFILE drawPicture(DWORD colour) {
    HDC dc = CreateMetaFileA(nullptr);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowOrgEx(dc, 0, 0, nullptr);
    SetWindowExtEx(dc, testOleServerWidth, testOleServerHeight, nullptr);
    HBRUSH brush = CreateSolidBrush(colour);
    HGDIOBJ old = SelectObject(dc, brush);
    Rectangle(dc, 0, 0, testOleServerWidth, testOleServerHeight);
    SelectObject(dc, old);
    DeleteObject(brush);
    return CloseMetaFile(dc);
}

class TestOleObject;

#define VK_TEST_DELEGATE                                                                                           \
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return o->controlling->QueryInterface(riid, ppv); } \
    ULONG AddRef() override { return o->controlling->AddRef(); }                                                   \
    ULONG Release() override { return o->controlling->Release(); }

class TestOleObject {
public:
    TestOleObject(IUnknown* outer, TestOleServer& server) : server(server), colour(server.startColour) {
        controlling = outer ? outer : &inner;
        ++alive;
    }
    ~TestOleObject() {
        if (storage) storage->Release();
        if (site) site->Release();
        if (oleAdvise) oleAdvise->Release();
        if (dataAdvise) dataAdvise->Release();
        --alive;
    }
    TestOleServer& server;
    IUnknown* controlling;
    DWORD colour;
    bool dirty = false;
    IStorage* storage = nullptr;
    IOleClientSite* site = nullptr;
    IOleAdviseHolder* oleAdvise = nullptr;
    IDataAdviseHolder* dataAdvise = nullptr;

    void changed() {
        dirty = true;
        if (dataAdvise) dataAdvise->SendOnDataChange(&data, 0, 0);
    }

    struct Inner final : IUnknown {
        TestOleObject* o;
        ULONG refs = 1;
        explicit Inner(TestOleObject* t) : o(t) {}
        HRESULT QueryInterface(REFIID riid, void** ppv) override {
            if (!ppv) return E_POINTER;
            *ppv = nullptr;
            if (IsEqualIID(riid, IID_IUnknown))
                *ppv = static_cast<IUnknown*>(this);
            else if (IsEqualIID(riid, IID_IOleObject))
                *ppv = static_cast<IOleObject*>(&o->ole);
            else if (IsEqualIID(riid, IID_IDataObject))
                *ppv = static_cast<IDataObject*>(&o->data);
            else if (IsEqualIID(riid, IID_IPersistStorage) || IsEqualIID(riid, IID_IPersist))
                *ppv = static_cast<IPersistStorage*>(&o->persist);
            else if (IsEqualIID(riid, IID_IPersistFile))
                *ppv = static_cast<IPersistFile*>(&o->file);
            else if (IsEqualIID(riid, IID_TestOleObject)) {
                *ppv = o;  // no reference: only read back at once by the helpers below
                return S_OK;
            } else
                return E_NOINTERFACE;
            static_cast<IUnknown*>(*ppv)->AddRef();
            return S_OK;
        }
        ULONG AddRef() override { return ++refs; }
        ULONG Release() override {
            ULONG n = --refs;
            if (!n) delete o;
            return n;
        }
    } inner{this};

    struct Ole final : IOleObject {
        TestOleObject* o;
        explicit Ole(TestOleObject* t) : o(t) {}
        VK_TEST_DELEGATE
        HRESULT SetClientSite(IOleClientSite* s) override {
            if (s) s->AddRef();
            if (o->site) o->site->Release();
            o->site = s;
            o->server.log.lastSite = s;
            return S_OK;
        }
        HRESULT GetClientSite(IOleClientSite** out) override {
            *out = o->site;
            if (o->site) o->site->AddRef();
            return S_OK;
        }
        HRESULT SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
        HRESULT Close(DWORD option) override {
            ++o->server.log.closes;
            if (option == OLECLOSE_SAVEIFDIRTY && o->dirty && o->site) o->site->SaveObject();
            if (o->oleAdvise) o->oleAdvise->SendOnClose();
            return S_OK;
        }
        HRESULT SetMoniker(DWORD, IMoniker*) override { return S_OK; }
        HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override {
            *out = nullptr;
            return E_FAIL;
        }
        HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
        HRESULT GetClipboardData(DWORD, IDataObject** out) override {
            *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override {
            ++o->server.log.verbs;
            o->server.log.lastVerb = verb;
            return S_OK;
        }
        HRESULT EnumVerbs(IEnumOLEVERB** out) override {
            *out = nullptr;
            return OLE_S_USEREG;
        }
        HRESULT Update() override { return S_OK; }
        HRESULT IsUpToDate() override { return S_OK; }
        HRESULT GetUserClassID(CLSID* out) override {
            *out = CLSID_TestOleServer;
            return S_OK;
        }
        HRESULT GetUserType(DWORD, LPOLESTR* out) override {
            *out = nullptr;
            return OLE_S_USEREG;
        }
        HRESULT SetExtent(DWORD, SIZEL*) override { return E_FAIL; }
        HRESULT GetExtent(DWORD aspect, SIZEL* size) override {
            if (aspect != DVASPECT_CONTENT) return E_INVALIDARG;
            *size = SIZEL{testOleServerWidth, testOleServerHeight};
            return S_OK;
        }
        HRESULT Advise(IAdviseSink* sink, DWORD* connection) override {
            if (!o->oleAdvise) CreateOleAdviseHolder(&o->oleAdvise);
            return o->oleAdvise->Advise(sink, connection);
        }
        HRESULT Unadvise(DWORD connection) override {
            return o->oleAdvise ? o->oleAdvise->Unadvise(connection) : OLE_E_NOCONNECTION;
        }
        HRESULT EnumAdvise(IEnumSTATDATA** out) override {
            *out = nullptr;
            return E_NOTIMPL;
        }
        HRESULT GetMiscStatus(DWORD, DWORD* status) override {
            *status = 0;
            return OLE_S_USEREG;
        }
        HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
    } ole{this};

    struct Data final : IDataObject {
        TestOleObject* o;
        explicit Data(TestOleObject* t) : o(t) {}
        VK_TEST_DELEGATE
        static bool picture(const FORMATETC* f) {
            return f && f->cfFormat == CF_METAFILEPICT && (f->dwAspect & DVASPECT_CONTENT) && (f->tymed & TYMED_MFPICT);
        }
        HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override {
            if (!picture(format)) return DV_E_FORMATETC;
            HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
            auto* p = static_cast<METAFILEPICT*>(GlobalLock(block));
            *p = METAFILEPICT{MM_ANISOTROPIC, testOleServerWidth, testOleServerHeight, drawPicture(o->colour)};
            GlobalUnlock(block);
            *medium = STGMEDIUM{};
            medium->tymed = TYMED_MFPICT;
            medium->hMetaFilePict = block;
            return S_OK;
        }
        HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return DV_E_FORMATETC; }
        HRESULT QueryGetData(FORMATETC* format) override { return picture(format) ? S_OK : DV_E_FORMATETC; }
        HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override {
            *out = *in;
            out->ptd = nullptr;
            return DATA_S_SAMEFORMATETC;
        }
        HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
        HRESULT EnumFormatEtc(DWORD, IEnumFORMATETC** out) override {
            *out = nullptr;
            return OLE_S_USEREG;
        }
        HRESULT DAdvise(FORMATETC* format, DWORD advf, IAdviseSink* sink, DWORD* connection) override {
            if (!o->dataAdvise) CreateDataAdviseHolder(&o->dataAdvise);
            return o->dataAdvise->Advise(this, format, advf, sink, connection);
        }
        HRESULT DUnadvise(DWORD connection) override {
            return o->dataAdvise ? o->dataAdvise->Unadvise(connection) : OLE_E_NOCONNECTION;
        }
        HRESULT EnumDAdvise(IEnumSTATDATA** out) override {
            *out = nullptr;
            return o->dataAdvise ? o->dataAdvise->EnumAdvise(out) : OLE_E_ADVISENOTSUPPORTED;
        }
    } data{this};

    struct Persist final : IPersistStorage {
        TestOleObject* o;
        explicit Persist(TestOleObject* t) : o(t) {}
        VK_TEST_DELEGATE
        HRESULT GetClassID(CLSID* out) override {
            *out = CLSID_TestOleServer;
            return S_OK;
        }
        HRESULT IsDirty() override { return o->dirty ? S_OK : S_FALSE; }
        void hold(IStorage* s) {
            s->AddRef();
            if (o->storage) o->storage->Release();
            o->storage = s;
        }
        HRESULT InitNew(IStorage* s) override {
            ++o->server.log.initNew;
            hold(s);
            return S_OK;
        }
        HRESULT Load(IStorage* s) override {
            ++o->server.log.loads;
            IStream* stream = nullptr;
            HRESULT hr = s->OpenStream(u"Contents", nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, 0, &stream);
            if (FAILED(hr)) return hr;
            DWORD colour = 0;
            ULONG got = 0;
            hr = stream->Read(&colour, sizeof colour, &got);
            stream->Release();
            if (FAILED(hr) || got != sizeof colour) return STG_E_READFAULT;
            o->colour = colour;
            hold(s);
            return S_OK;
        }
        HRESULT Save(IStorage* s, BOOL) override {
            ++o->server.log.saves;
            IStream* stream = nullptr;
            HRESULT hr =
                s->CreateStream(u"Contents", STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream);
            if (FAILED(hr)) return hr;
            hr = stream->Write(&o->colour, sizeof o->colour, nullptr);
            stream->Release();
            return hr;
        }
        HRESULT SaveCompleted(IStorage* s) override {
            if (s) hold(s);
            o->dirty = false;
            if (o->oleAdvise) o->oleAdvise->SendOnSave();
            return S_OK;
        }
        HRESULT HandsOffStorage() override {
            if (o->storage) o->storage->Release();
            o->storage = nullptr;
            return S_OK;
        }
    } persist{this};

    // A drawing file holds its colour as four bytes.
    struct File final : IPersistFile {
        TestOleObject* o;
        explicit File(TestOleObject* t) : o(t) {}
        VK_TEST_DELEGATE
        HRESULT GetClassID(CLSID* out) override {
            *out = CLSID_TestOleServer;
            return S_OK;
        }
        HRESULT IsDirty() override { return o->dirty ? S_OK : S_FALSE; }
        HRESULT Load(LPCOLESTR name, DWORD) override {
            std::FILE* f = std::fopen(utf16ToUtf8(name).c_str(), "rb");
            if (!f) return STG_E_FILENOTFOUND;
            DWORD colour = 0;
            size_t got = std::fread(&colour, 1, sizeof colour, f);
            std::fclose(f);
            if (got != sizeof colour) return STG_E_READFAULT;
            o->colour = colour;
            o->dirty = true;
            return S_OK;
        }
        HRESULT Save(LPCOLESTR, BOOL) override { return E_NOTIMPL; }
        HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
        HRESULT GetCurFile(LPOLESTR* out) override {
            *out = nullptr;
            return E_NOTIMPL;
        }
    } file{this};
};

#undef VK_TEST_DELEGATE

class Factory final : public IClassFactory {
public:
    explicit Factory(TestOleServer& server) : server_(server) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *ppv = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        ULONG n = --refs_;
        if (!n) delete this;
        return n;
    }
    HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        *ppv = nullptr;
        if (outer && !IsEqualIID(riid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        auto* object = new TestOleObject(outer, server_);
        if (outer) {
            *ppv = &object->inner;
            return S_OK;
        }
        HRESULT hr = object->inner.QueryInterface(riid, ppv);
        object->inner.Release();
        return hr;
    }
    HRESULT LockServer(BOOL) override { return S_OK; }

private:
    TestOleServer& server_;
    ULONG refs_ = 1;
};

TestOleObject* objectBehind(IUnknown* unknown) {
    void* object = nullptr;
    if (!unknown || FAILED(unknown->QueryInterface(IID_TestOleObject, &object))) return nullptr;
    return static_cast<TestOleObject*>(object);
}

}  // namespace

TestOleServer::TestOleServer() : factory_(new Factory(*this)) {
    CoRegisterClassObject(CLSID_TestOleServer, factory_, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie_);
}

TestOleServer::~TestOleServer() {
    CoRevokeClassObject(cookie_);
    factory_->Release();
}

DWORD testObjectColour(IUnknown* object) {
    TestOleObject* o = objectBehind(object);
    return o ? o->colour : notTestObject;
}

void setTestObjectColour(IUnknown* object, DWORD colour) {
    if (TestOleObject* o = objectBehind(object)) {
        o->colour = colour;
        o->changed();
    }
}

long testOleObjectsAlive() { return alive.load(); }

bool writeTestDrawingFile(const std::string& path, DWORD colour) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool written = std::fwrite(&colour, 1, sizeof colour, f) == sizeof colour;
    return std::fclose(f) == 0 && written;
}

DWORD colourOfPicture(HMETAFILE metafile, LONG xExt, LONG yExt) {
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 64, 32);
    ReleaseDC(nullptr, screen);
    HGDIOBJ old = SelectObject(dc, bitmap);
    SetMapMode(dc, MM_ANISOTROPIC);
    SetWindowExtEx(dc, xExt, yExt, nullptr);
    SetViewportExtEx(dc, 64, 32, nullptr);
    PlayMetaFile(dc, metafile);
    DWORD colour = DWORD(rasterPixel(dc, 32, 16));
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return colour;
}
