// Fuzz target: arbitrary bytes read back as a saved moniker (class identifier, then its data);
// whatever loads is named, hashed, compared and saved again.
#include <cstddef>
#include <cstdint>
#include "platform/compound_file.h"
#include "platform/monikers.h"
#include "platform/task_memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) return 0;
    stream->Write(data, static_cast<ULONG>(size), nullptr);
    // Writing left the position at the end, so loading without this seek would find no bytes.
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    IMoniker* moniker = nullptr;
    if (SUCCEEDED(OleLoadFromStream(stream, IID_IMoniker, reinterpret_cast<void**>(&moniker)))) {
        LPOLESTR name = nullptr;
        if (SUCCEEDED(moniker->GetDisplayName(nullptr, nullptr, &name))) CoTaskMemFree(name);
        DWORD hash = 0;
        moniker->Hash(&hash);
        // Compared with itself to run the comparison code; the answer is not checked.
        moniker->IsEqual(moniker);
        IEnumMoniker* parts = nullptr;
        // Enum may succeed and still give no enumerator when a moniker has no parts to list, hence
        // the extra null test.
        if (SUCCEEDED(moniker->Enum(TRUE, &parts)) && parts) {
            IMoniker* part = nullptr;
            while (parts->Next(1, &part, nullptr) == S_OK) part->Release();
            parts->Release();
        }
        IStream* again = nullptr;
        if (SUCCEEDED(CreateStreamOnHGlobal(nullptr, TRUE, &again))) {
            // The result is ignored, since a moniker may refuse to be saved; only the path through
            // the code matters.
            OleSaveToStream(moniker, again);
            again->Release();
        }
        moniker->Release();
    }
    stream->Release();
    return 0;
}
