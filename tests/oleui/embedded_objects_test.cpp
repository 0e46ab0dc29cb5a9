// Embedded-object helpers over a scripted object: display aspects and their cache nodes, the
// view advise and host names, icon pictures in the cache, metafile renderings and descriptors.
#include <cstring>
#include <string>
#include <vector>
#include <gtest/gtest.h>
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "platform/task_memory.h"
#include "leak_check.h"

namespace {

// Runs the embedded-object helpers against ScriptedObject, which plays an object with a cache, a
// view and, if wanted, a link, and writes down what it is asked. Flags on it switch interfaces on
// or off, so a test can reach the helpers' fallback paths. The tests then compare the recorded
// cache nodes, advises, host names and drawing bounds with the expected ones, and check that the
// reference count is back at 1. Memory the helpers return belongs to the test, which frees it.
class OleStdEmbedded : public LeakCheckTest {};

struct CacheNode {
    FORMATETC format;
    DWORD advf;
    DWORD connection;
};

// An object with a cache, a view and IOleObject; each face records what it was asked.
struct ScriptedObject final : IOleObject, IOleCache, IViewObject2, IOleLink {
    HRESULT QueryInterface(REFIID iid, void** out) override {
        *out = nullptr;
        // IUnknown is answered with the same IOleObject pointer each time, as COM identity asks.
        // The static casts matter because each base has its own position inside the object, so an
        // uncast this pointer would lead to the wrong vtable.
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IOleObject)) *out = static_cast<IOleObject*>(this);
        if (IsEqualGUID(iid, IID_IOleCache) && hasCache) *out = static_cast<IOleCache*>(this);
        if ((IsEqualGUID(iid, IID_IViewObject) || IsEqualGUID(iid, IID_IViewObject2)) && hasView)
            *out = static_cast<IViewObject2*>(this);
        if (IsEqualGUID(iid, IID_IOleLink) && isLink) *out = static_cast<IOleLink*>(this);
        if (!*out) return E_NOINTERFACE;
        ++refs;
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    // Does not delete at zero, because the tests keep the object on the stack. The count starts at
    // 1 and serves to check that a helper released what it queried.
    ULONG Release() override { return --refs; }

    // IOleObject
    HRESULT SetClientSite(IOleClientSite*) override { return E_NOTIMPL; }
    HRESULT GetClientSite(IOleClientSite**) override { return E_NOTIMPL; }
    HRESULT SetHostNames(LPCOLESTR app, LPCOLESTR document) override {
        hostNames = std::u16string(app) + u"|" + document;
        return S_OK;
    }
    HRESULT Close(DWORD) override { return E_NOTIMPL; }
    HRESULT SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
    // Having no moniker forces the descriptor helper to look elsewhere for the source name.
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override {
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
    HRESULT GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
    HRESULT DoVerb(LONG, LPMSG, IOleClientSite*, LONG, HWND, LPCRECT) override { return E_NOTIMPL; }
    HRESULT EnumVerbs(IEnumOLEVERB**) override { return E_NOTIMPL; }
    HRESULT Update() override { return E_NOTIMPL; }
    HRESULT IsUpToDate() override { return E_NOTIMPL; }
    HRESULT GetUserClassID(CLSID* clsid) override {
        *clsid = kClass;
        return S_OK;
    }
    HRESULT GetUserType(DWORD, LPOLESTR* type) override {
        *type = OleStdCopyString(u"Veskor Chart", nullptr);
        return S_OK;
    }
    HRESULT SetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT GetExtent(DWORD, SIZEL*) override { return E_NOTIMPL; }
    HRESULT Advise(IAdviseSink*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unadvise(DWORD) override { return E_NOTIMPL; }
    HRESULT EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
    HRESULT GetMiscStatus(DWORD, DWORD* status) override {
        *status = 0x210;
        return S_OK;
    }
    HRESULT SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

    // IOleCache
    HRESULT Cache(FORMATETC* format, DWORD advf, DWORD* connection) override {
        // Connections count from 1, so a 0 in a test means that none was given yet.
        nodes.push_back({*format, advf, ++lastConnection});
        *connection = lastConnection;
        return S_OK;
    }
    HRESULT Uncache(DWORD connection) override {
        // Notes the request but leaves the node in the list, so nodes tells what was ever added
        // and uncached what was dropped.
        uncached.push_back(connection);
        return S_OK;
    }
    HRESULT EnumCache(IEnumSTATDATA** out) override {
        std::vector<STATDATA> items;
        for (const CacheNode& node : nodes) items.push_back({node.format, node.advf, nullptr, node.connection});
        *out = OleStdEnumStatData_Create(ULONG(items.size()), items.data());
        return *out ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT InitCache(IDataObject*) override { return E_NOTIMPL; }
    HRESULT SetData(FORMATETC* format, STGMEDIUM* medium, BOOL release) override {
        // Keeps the handle without releasing the medium, whatever the flag says, so the test still
        // has to free the picture.
        setData.push_back(*format);
        setDataHandle = medium->hMetaFilePict;
        setDataReleases = release;
        return S_OK;
    }

    // IViewObject2
    HRESULT Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC draw, LPCRECTL bounds, LPCRECTL, ViewContinueProc,
                 DWORD) override {
        // The bounds show which extent the helper worked with, and the rectangle puts a record
        // into the metafile.
        drawnBounds = *bounds;
        Rectangle(draw, bounds->left, bounds->top, bounds->right, bounds->bottom);
        return S_OK;
    }
    HRESULT GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override { return E_NOTIMPL; }
    HRESULT Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
    HRESULT Unfreeze(DWORD) override { return E_NOTIMPL; }
    HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* sink) override {
        advised.push_back({aspects, advf});
        adviseSink = sink;
        return S_OK;
    }
    HRESULT GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
    // In HIMETRIC units this is one inch by half an inch. IOleObject::GetExtent is not implemented
    // here, so a 2540 in a result must have come from the view.
    HRESULT GetExtent(DWORD, LONG, DVTARGETDEVICE*, LPSIZEL size) override {
        *size = {2540, 1270};
        return S_OK;
    }

    // IOleLink
    HRESULT SetUpdateOptions(DWORD) override { return E_NOTIMPL; }
    HRESULT GetUpdateOptions(DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSourceMoniker(IMoniker*, REFCLSID) override { return E_NOTIMPL; }
    HRESULT GetSourceMoniker(IMoniker**) override { return E_NOTIMPL; }
    HRESULT SetSourceDisplayName(LPCOLESTR) override { return E_NOTIMPL; }
    HRESULT GetSourceDisplayName(LPOLESTR* name) override {
        *name = OleStdCopyString(u"C:\\docs\\q.cht!Sheet1", nullptr);
        return S_OK;
    }
    HRESULT BindToSource(DWORD, IBindCtx*) override { return E_NOTIMPL; }
    HRESULT BindIfRunning() override { return E_NOTIMPL; }
    HRESULT GetBoundSource(IUnknown**) override { return E_NOTIMPL; }
    HRESULT UnbindSource() override { return E_NOTIMPL; }
    HRESULT Update(IBindCtx*) override { return E_NOTIMPL; }

    static constexpr CLSID kClass = {0x0A, 0x0B, 0x0C, {1, 2, 3, 4, 5, 6, 7, 8}};
    bool hasCache = true, hasView = true, isLink = false;
    ULONG refs = 1;
    std::vector<CacheNode> nodes;
    std::vector<DWORD> uncached;
    DWORD lastConnection = 0;
    std::vector<FORMATETC> setData;
    HGLOBAL setDataHandle = nullptr;
    BOOL setDataReleases = TRUE;
    std::vector<std::pair<DWORD, DWORD>> advised;
    IAdviseSink* adviseSink = nullptr;
    std::u16string hostNames;
    RECTL drawnBounds{};
};

// A made-up address that serves as a recognisable value: ScriptedObject stores it but does not
// call through it.
IAdviseSink* const kSink = reinterpret_cast<IAdviseSink*>(0x10000);

HGLOBAL iconPicture() {
    HGLOBAL picture = GlobalAlloc(GMEM_MOVEABLE, sizeof(METAFILEPICT));
    *static_cast<METAFILEPICT*>(GlobalLock(picture)) = {MM_ANISOTROPIC, 32, 32,
                                                        CloseMetaFile(CreateMetaFileA(nullptr))};
    GlobalUnlock(picture);
    return picture;
}

void freePicture(HGLOBAL picture) {
    STGMEDIUM medium{};
    medium.tymed = TYMED_MFPICT;
    medium.hMetaFilePict = picture;
    // For TYMED_MFPICT this deletes the metafile inside the block and then frees the block;
    // GlobalFree alone would leave the metafile behind.
    ReleaseStgMedium(&medium);
}

TEST_F(OleStdEmbedded, SwitchingToAnIconPutsThePictureInTheCacheAndDropsTheOldNodes) {
    ScriptedObject object;
    DWORD connection = 0;
    FORMATETC content{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    object.Cache(&content, ADVF_PRIMEFIRST, &connection);
    HGLOBAL icon = iconPicture();
    // The helper reads the old aspect from here and writes the new one back. mustUpdate starts
    // TRUE so that the FALSE below must come from the helper: with a picture supplied, the object
    // need not be updated.
    DWORD aspect = DVASPECT_CONTENT;
    BOOL mustUpdate = TRUE;
    ASSERT_EQ(OleStdSwitchDisplayAspect(static_cast<IOleObject*>(&object), &aspect, DVASPECT_ICON, icon, TRUE, TRUE,
                                        kSink, &mustUpdate),
              S_OK);
    EXPECT_EQ(aspect, DWORD(DVASPECT_ICON));
    EXPECT_FALSE(mustUpdate);
    // Both nodes are still listed because Uncache just takes notes. The new one carries
    // ADVF_NODATA, as its picture comes from the caller and not from the object.
    ASSERT_EQ(object.nodes.size(), 2u);
    EXPECT_EQ(object.nodes[1].format.dwAspect, DWORD(DVASPECT_ICON));
    EXPECT_EQ(object.nodes[1].advf, DWORD(ADVF_NODATA));
    ASSERT_EQ(object.setData.size(), 1u);
    EXPECT_EQ(object.setData[0].cfFormat, CF_METAFILEPICT);
    EXPECT_EQ(object.setData[0].dwAspect, DWORD(DVASPECT_ICON));
    EXPECT_EQ(object.setDataHandle, icon);
    EXPECT_FALSE(object.setDataReleases) << "the picture stays the caller's";
    EXPECT_EQ(object.advised, (std::vector<std::pair<DWORD, DWORD>>{{DVASPECT_ICON, 0}}));
    // Node 1, the old content view, is the one dropped; the new icon node has connection 2 and
    // must stay.
    EXPECT_EQ(object.uncached, std::vector<DWORD>{connection});
    EXPECT_EQ(object.refs, 1u);
    freePicture(icon);
}

TEST_F(OleStdEmbedded, SwitchingToTheSameAspectKeepsItsNewNode) {
    ScriptedObject object;
    DWORD aspect = DVASPECT_CONTENT;
    BOOL mustUpdate = FALSE;
    ASSERT_EQ(OleStdSwitchDisplayAspect(static_cast<IOleObject*>(&object), &aspect, DVASPECT_CONTENT, nullptr, TRUE,
                                        FALSE, kSink, &mustUpdate),
              S_OK);
    EXPECT_TRUE(mustUpdate) << "no picture given";
    ASSERT_EQ(object.nodes.size(), 1u);
    EXPECT_EQ(object.nodes[0].advf, DWORD(ADVF_PRIMEFIRST));
    // Old and new aspect are equal, so dropping all nodes of the old aspect would also remove the
    // one just added; the helper has to keep it.
    EXPECT_TRUE(object.uncached.empty());
    EXPECT_TRUE(object.advised.empty()) << "no advise asked";

    // Without a cache the switch fails with E_INVALIDARG, and mustUpdate, TRUE from the call
    // above, is reset. The 1 passed next as a picture is no real handle, and does no harm because
    // there is no cache to put it in.
    object.hasCache = false;
    EXPECT_EQ(OleStdSwitchDisplayAspect(static_cast<IOleObject*>(&object), &aspect, DVASPECT_ICON, nullptr, TRUE, TRUE,
                                        kSink, &mustUpdate),
              E_INVALIDARG);
    EXPECT_FALSE(mustUpdate);
    EXPECT_EQ(OleStdSetIconInCache(static_cast<IOleObject*>(&object), reinterpret_cast<HGLOBAL>(1)), S_OK)
        << "no cache: nothing";
    EXPECT_TRUE(object.setData.empty());
}

TEST_F(OleStdEmbedded, SetupAdvisesNamesTheHostAndAnswersByTheView) {
    ScriptedObject object;
    EXPECT_TRUE(OleStdSetupContainedObject(static_cast<IOleObject*>(&object), DVASPECT_CONTENT, u"Chart", u"Report",
                                           kSink, TRUE));
    EXPECT_EQ(object.advised, (std::vector<std::pair<DWORD, DWORD>>{{DVASPECT_CONTENT, ADVF_PRIMEFIRST}}));
    EXPECT_EQ(object.adviseSink, kSink);
    EXPECT_EQ(object.hostNames, u"Chart|Report");
    // The result tells whether the object has a view. Without one it is FALSE, and the reference
    // count still has to come back to 1.
    object.hasView = false;
    EXPECT_FALSE(OleStdSetupContainedObject(static_cast<IOleObject*>(&object), DVASPECT_CONTENT, u"Chart", u"Report",
                                            kSink, FALSE));
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(OleStdEmbedded, MetafileRenderingUsesTheGivenOrTheViewsExtent) {
    ScriptedObject object;
    // An extent from the caller takes precedence and sets both the picture's size and the drawing
    // bounds. With null, the view's 2540 is used instead, and with no view there is nothing to
    // draw, so the result is null.
    SIZEL extent{400, 300};
    HGLOBAL picture = OleStdGetObjectAsMetafile(static_cast<IOleObject*>(&object), DVASPECT_CONTENT, &extent, nullptr);
    ASSERT_NE(picture, nullptr);
    auto* mfp = static_cast<METAFILEPICT*>(GlobalLock(picture));
    EXPECT_EQ(mfp->mm, MM_ANISOTROPIC);
    EXPECT_EQ(mfp->xExt, 400);
    EXPECT_EQ(mfp->yExt, 300);
    EXPECT_NE(mfp->hMF, nullptr);
    GlobalUnlock(picture);
    EXPECT_EQ(object.drawnBounds.right, 400);
    EXPECT_EQ(object.drawnBounds.bottom, 300);
    freePicture(picture);

    picture = OleStdGetObjectAsMetafile(static_cast<IOleObject*>(&object), DVASPECT_CONTENT, nullptr, nullptr);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(static_cast<METAFILEPICT*>(GlobalLock(picture))->xExt, 2540);
    GlobalUnlock(picture);
    freePicture(picture);
    object.hasView = false;
    EXPECT_EQ(OleStdGetObjectAsMetafile(static_cast<IOleObject*>(&object), DVASPECT_CONTENT, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(object.refs, 1u);
}

TEST_F(OleStdEmbedded, DescriptorOfALiveObject) {
    ScriptedObject object;
    POINTL point{5, 6};
    // The null extent makes the helper ask the view for the size. The result is a single block
    // that holds both strings as well as the structure, so one GlobalFree releases it all.
    HGLOBAL block = OleStdGetObjectDescriptorOfObject(static_cast<IOleObject*>(&object), u"Report.doc",
                                                      DVASPECT_CONTENT, point, nullptr);
    ASSERT_NE(block, nullptr);
    auto* descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    EXPECT_TRUE(IsEqualGUID(descriptor->clsid, ScriptedObject::kClass));
    EXPECT_EQ(descriptor->sizel.cx, 2540) << "the view's extent";
    EXPECT_EQ(descriptor->pointl.y, 6);
    EXPECT_EQ(descriptor->dwStatus, 0x210u);
    // The string fields are offsets in bytes from the start of the block, so the address is worked
    // out on a byte pointer before the cast to char16_t.
    auto* bytes = reinterpret_cast<const BYTE*>(descriptor);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + descriptor->dwFullUserTypeName)),
              u"Veskor Chart");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + descriptor->dwSrcOfCopy)), u"Report.doc");
    GlobalUnlock(block);
    GlobalFree(block);

    // Without a source and without a moniker, the user type stands for the source.
    SIZEL extent{10, 20};
    block =
        OleStdGetObjectDescriptorOfObject(static_cast<IOleObject*>(&object), nullptr, DVASPECT_ICON, point, &extent);
    ASSERT_NE(block, nullptr);
    descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    // 20 rather than the view's 1270: a given extent wins.
    EXPECT_EQ(descriptor->sizel.cy, 20);
    bytes = reinterpret_cast<const BYTE*>(descriptor);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + descriptor->dwSrcOfCopy)), u"Veskor Chart");
    GlobalUnlock(block);
    GlobalFree(block);

    // A link: "Linked" and the type, and the link's source whatever the caller gave.
    object.isLink = true;
    // QueryInterface now answers for IOleLink too, and that is what makes the helper treat the
    // object as a link.
    block = OleStdGetObjectDescriptorOfObject(static_cast<IOleObject*>(&object), u"ignored", DVASPECT_CONTENT, point,
                                              &extent);
    ASSERT_NE(block, nullptr);
    descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    bytes = reinterpret_cast<const BYTE*>(descriptor);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + descriptor->dwFullUserTypeName)),
              u"Linked Veskor Chart");
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(bytes + descriptor->dwSrcOfCopy)),
              u"C:\\docs\\q.cht!Sheet1");
    GlobalUnlock(block);
    GlobalFree(block);
    // Three descriptors have been made by now, the last through the link as well; a count of 1
    // means that the references taken on the way were given back.
    EXPECT_EQ(object.refs, 1u);
}

}  // namespace
