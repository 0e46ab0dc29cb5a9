// Recording stand-ins for the parts of a container and of data transfer that tests play: a client
// site that is also an advise sink, a data object offering scripted formats, and a drop source
// and target. Each is held on the test's stack: its count shows what others still hold.
#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/drag_drop.h"
#include "platform/ole_objects.h"

struct RecordingSite final : IOleClientSite, IAdviseSink {
    std::vector<std::string> log;
    // Each data notice as the colour of its metafile picture, or -1 for one without a picture.
    std::vector<LONG> pictureColours;
    ULONG refs = 1;
    // What SaveObject does (the test saves the object through it).
    std::function<HRESULT()> onSave;
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT SaveObject() override;
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** out) override;
    HRESULT GetContainer(IOleContainer** out) override;
    HRESULT ShowObject() override;
    HRESULT OnShowWindow(BOOL show) override;
    HRESULT RequestNewObjectLayout() override;
    void OnDataChange(FORMATETC* format, STGMEDIUM* medium) override;
    void OnViewChange(DWORD aspect, LONG lindex) override;
    void OnRename(IMoniker*) override;
    void OnSave() override;
    void OnClose() override;
};

// Offers the formats given, each rendered fresh by its function at every GetData.
struct ScriptedDataObject final : IDataObject {
    struct Offer {
        FORMATETC format;
        std::function<HRESULT(STGMEDIUM&)> render;
    };
    std::vector<Offer> offers;
    ULONG refs = 1;
    long fetches = 0;

    // A metafile picture of a filled rectangle of the colour (CF_METAFILEPICT, TYMED_MFPICT).
    void offerPicture(DWORD colour, DWORD aspect = DVASPECT_CONTENT);
    // The bytes in a global block under the format (TYMED_HGLOBAL).
    void offerBytes(CLIPFORMAT format, std::vector<uint8_t> bytes);
    // A monochrome 8 x 8 bitmap, a black frame round a white inside (CF_BITMAP, TYMED_GDI).
    void offerBitmap();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetData(FORMATETC* format, STGMEDIUM* medium) override;
    HRESULT GetDataHere(FORMATETC*, STGMEDIUM*) override { return E_NOTIMPL; }
    HRESULT QueryGetData(FORMATETC* format) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* in, FORMATETC* out) override;
    HRESULT SetData(FORMATETC*, STGMEDIUM*, BOOL) override { return E_NOTIMPL; }
    HRESULT EnumFormatEtc(DWORD direction, IEnumFORMATETC** out) override;
    HRESULT DAdvise(FORMATETC*, DWORD, IAdviseSink*, DWORD*) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT DUnadvise(DWORD) override { return OLE_E_ADVISENOTSUPPORTED; }
    HRESULT EnumDAdvise(IEnumSTATDATA**) override { return OLE_E_ADVISENOTSUPPORTED; }

private:
    const Offer* find(const FORMATETC* format) const;
};

struct RecordingDropSource final : IDropSource {
    std::vector<std::string> log;
    ULONG refs = 1;
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    // Escape cancels; the left button let go drops; otherwise the drag goes on.
    HRESULT QueryContinueDrag(BOOL escape, DWORD keys) override;
    HRESULT GiveFeedback(DWORD effect) override;
};

struct RecordingDropTarget final : IDropTarget {
    explicit RecordingDropTarget(std::string name, DWORD answer = DROPEFFECT_COPY)
        : name(std::move(name)), answer(answer) {}
    std::string name;
    DWORD answer;                             // the effect it accepts (within what is allowed)
    std::vector<std::string>* log = nullptr;  // shared with other targets when set, else its own
    std::vector<std::string> own;
    ULONG refs = 1;
    IDataObject* dropped = nullptr;  // what Drop received (no reference kept)
    std::function<void()> onDrop;    // runs inside Drop (a nested drag, for instance)
    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override;

private:
    std::vector<std::string>& out() { return log ? *log : own; }
};
