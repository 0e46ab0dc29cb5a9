// Display names into monikers: the longest leading part that names an existing file becomes a
// file moniker, and the rest items, each starting at a "\" or "!" that is its delimiter.
#include "moniker_internal.h"
#include "platform/files.h"

namespace monikers {
namespace {

bool isItemDelimiter(char16_t c) { return c == u'\\' || c == u'!'; }

bool namesExistingFile(const std::u16string& path) {
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The length of the longest prefix naming a file, ending at the end or before a delimiter; 0
// when there is none.
size_t filePrefixLength(const std::u16string& name) {
    for (size_t end = name.size(); end > 0; --end) {
        if (end < name.size() && !isItemDelimiter(name[end])) continue;
        if (namesExistingFile(name.substr(0, end))) return end;
    }
    return 0;
}

}  // namespace
}  // namespace monikers

extern "C" HRESULT MkParseDisplayName(IBindCtx* bc, LPCOLESTR name, ULONG* eaten, IMoniker** out) {
    using namespace monikers;
    if (!out || !eaten) return E_INVALIDARG;
    *out = nullptr;
    *eaten = 0;
    if (!bc || !name) return E_INVALIDARG;
    std::u16string text(name);
    size_t fileLength = filePrefixLength(text);
    if (!fileLength) return MK_E_CANTOPENFILE;
    std::vector<IMoniker*> parts;
    Moniker* file = newFileMoniker(text.substr(0, fileLength));
    if (!file) return E_OUTOFMEMORY;
    parts.push_back(file);
    HRESULT hr = S_OK;
    size_t at = fileLength;
    while (at < text.size()) {
        size_t end = at + 1;
        while (end < text.size() && !isItemDelimiter(text[end])) ++end;
        if (end == at + 1) {
            hr = MK_E_SYNTAX;  // a delimiter without an item
            break;
        }
        Moniker* item = newItemMoniker(text.substr(at, 1), text.substr(at + 1, end - at - 1));
        if (!item) {
            hr = E_OUTOFMEMORY;
            break;
        }
        parts.push_back(item);
        at = end;
    }
    if (FAILED(hr)) {
        *eaten = static_cast<ULONG>(at);
        releaseParts(parts);
        return hr;
    }
    hr = composeParts(std::move(parts), out);
    if (SUCCEEDED(hr)) *eaten = static_cast<ULONG>(text.size());
    return hr;
}
