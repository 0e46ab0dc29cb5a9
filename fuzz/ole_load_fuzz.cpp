// Fuzz target: arbitrary bytes as the presentation or link stream of an object's storage, loaded
// with OleLoad; whatever loads is drawn, measured, saved again and released.
#include <cstddef>
#include <cstdint>
#include "platform/compound_file.h"
#include "platform/gdi.h"
#include "platform/ole_embedding.h"
#include "platform/windows.h"

namespace {
// {6B0C7E10-2D4A-4F59-9C61-0A1B2C3D4EF0}: a class nobody serves, so nothing runs.
constexpr CLSID someClass = {0x6B0C7E10, 0x2D4A, 0x4F59, {0x9C, 0x61, 0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0xF0}};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the stream: even bytes a presentation of an embedding, odd ones the record of a link.
    bool link = data[0] & 1;
    IStorage* storage = nullptr;
    if (FAILED(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &storage))) return 0;
    WriteClassStg(storage, link ? CLSID_StdOleLink : someClass);
    IStream* stream = nullptr;
    const char16_t* name = link ? u"\1OleLink" : u"\2OlePres000";
    if (SUCCEEDED(storage->CreateStream(name, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, 0, &stream))) {
        stream->Write(data + 1, static_cast<ULONG>(size - 1), nullptr);
        stream->Release();
    }
    IOleObject* object = nullptr;
    if (SUCCEEDED(OleLoad(storage, IID_IOleObject, nullptr, reinterpret_cast<void**>(&object)))) {
        SIZEL extent{};
        object->GetExtent(DVASPECT_CONTENT, &extent);
        HDC screen = GetDC(nullptr);
        HDC dc = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        RECT bounds{0, 0, 16, 16};
        OleDraw(object, DVASPECT_CONTENT, dc, &bounds);
        DeleteDC(dc);
        IPersistStorage* persist = nullptr;
        if (SUCCEEDED(object->QueryInterface(IID_IPersistStorage, reinterpret_cast<void**>(&persist)))) {
            IStorage* copy = nullptr;
            if (SUCCEEDED(StgCreateDocfile(nullptr, STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE, 0, &copy))) {
                OleSave(persist, copy, FALSE);
                copy->Release();
            }
            persist->Release();
        }
        object->Release();
    }
    storage->Release();
    return 0;
}
