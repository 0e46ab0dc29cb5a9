// Small interface conveniences and the stubs that fill hand-built method tables.
#include "oleui/ole_std.h"
#include "platform/code_page.h"
#include "platform/ole_objects.h"
#include "platform/user_prompts.h"

// Wraps single IUnknown calls and fills hand-built method tables with one stub, so a slot nobody
// replaced still has something to call. OleStdInitMethodTable has to run first; the table's
// builder then stores its own methods, and OleStdAllMethodsImplemented compares the slots with the
// same stub address to find any left over.
extern "C" ULONG OleStdReleaseInterface(IUnknown* object) { return object->Release(); }

extern "C" ULONG OleStdTraceRelease(IUnknown* object, LPCOLESTR traceText) {
    // The text is converted as a trace line would be, but not printed.
    char ansi[260] = {};
    if (traceText) WideCharToMultiByte(CP_ACP, 0, traceText, -1, ansi, sizeof ansi - 1, nullptr, nullptr);
    return object->Release();
}

extern "C" IUnknown* OleStdQueryObjectInterface(IUnknown* object, REFIID iid) {
    void* found = nullptr;
    if (FAILED(object->QueryInterface(iid, &found))) return nullptr;
    return static_cast<IUnknown*>(found);
}

extern "C" BOOL OleStdIsLinkObject(IUnknown* object) {
    // The query is only a probe: the reference it adds is dropped at once.
    IUnknown* link = OleStdQueryObjectInterface(object, IID_IOleLink);
    if (!link) return FALSE;
    link->Release();
    return TRUE;
}

extern "C" HRESULT OleStdNoteUnimplemented(void* /*thisPointer*/) {
    MessageBoxA(nullptr, "ERROR: INTERFACE METHOD NOT IMPLEMENTED!\r\n", nullptr, MB_SYSTEMMODAL | MB_ICONHAND);
    return E_NOTIMPL;
}

extern "C" void OleStdInitMethodTable(OleStdMethodSlot* table, UINT sizeInBytes) {
    // The size is in bytes, and the division drops a partial slot: with 4-byte slots, 14 bytes
    // fill slots 0 to 2.
    for (UINT i = 0; i < sizeInBytes / sizeof(OleStdMethodSlot); ++i)
        table[i] = reinterpret_cast<OleStdMethodSlot>(&OleStdNoteUnimplemented);
}

extern "C" BOOL OleStdAllMethodsImplemented(const OleStdMethodSlot* table, UINT sizeInBytes) {
    const auto stub = reinterpret_cast<OleStdMethodSlot>(&OleStdNoteUnimplemented);
    for (UINT i = 0; i < sizeInBytes / sizeof(OleStdMethodSlot); ++i)
        if (!table[i] || table[i] == stub) return FALSE;
    return TRUE;
}
