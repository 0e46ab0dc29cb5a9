// Class entries of the registry: program ids, OLE 1 classes, emulation and file extensions.
#include "class_keys.h"
#include "../registry/registry_tree.h"
#include "platform/code_page.h"
#include "platform/task_memory.h"

using vkregistry::Root;

namespace vkclassid {

// Looks up class entries under the classes root of the registry and follows the links between
// them. A file name leads by its extension to a program id, and classOfProgId turns that into a
// class through its CLSID subkey. The exported functions wrap these lookups, and the TreatAs pair
// writes and follows the entry by which one class stands in for another. Missing or unreadable
// entries come back as an empty optional or an error code.
std::optional<CLSID> classOfProgId(std::string_view progId) {
    if (progId.empty() || progId.find('\\') != std::string_view::npos) return std::nullopt;
    std::string text;
    if (!vkregistry::readDefaultText(Root::classes, std::string(progId) + "\\CLSID", text)) return std::nullopt;
    return parseBraced(std::string_view(text));
}

std::optional<CLSID> classOfExtension(std::u16string_view fileName) {
    size_t folder = fileName.find_last_of(u"/\\");
    size_t dot = fileName.rfind(u'.');
    // A dot before the last separator belongs to a folder: "a.b/file" has no extension.
    if (dot == std::u16string_view::npos || (folder != std::u16string_view::npos && dot < folder)) return std::nullopt;
    std::string extension = wideToAnsi(fileName.substr(dot));
    // A name ending in a dot yields just ".", which is no extension. Otherwise the dot stays, as
    // in ".txt", and is part of the key name.
    if (extension.size() < 2) return std::nullopt;
    std::string progId;
    if (!vkregistry::readDefaultText(Root::classes, extension, progId)) return std::nullopt;
    return classOfProgId(progId);
}

}  // namespace vkclassid

using namespace vkclassid;

extern "C" HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out) {
    if (!progId || !out) return E_INVALIDARG;
    *out = CLSID_NULL;
    auto clsid = classOfProgId(wideToAnsi(progId));
    if (!clsid) return CO_E_CLASSSTRING;
    *out = *clsid;
    return S_OK;
}

extern "C" HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    std::string progId;
    if (!vkregistry::readDefaultText(Root::classes, classKey(clsid, "ProgID"), progId) || progId.empty())
        return REGDB_E_CLASSNOTREG;
    *out = taskMemoryCopy(ansiToWide(progId));
    return *out ? S_OK : E_OUTOFMEMORY;
}

extern "C" BOOL CoIsOle1Class(REFCLSID clsid) {
    return vkregistry::keyExists(Root::classes, classKey(clsid, "Ole1Class")) ? TRUE : FALSE;
}

extern "C" HRESULT CoTreatAsClass(REFCLSID oldClass, REFCLSID newClass) {
    if (!vkregistry::keyExists(Root::classes, classKey(oldClass))) return REGDB_E_CLASSNOTREG;
    // Naming no class, or the class itself, means the end of emulation, so the entry is removed
    // instead of written. Success is returned whether or not there was one.
    if (IsEqualCLSID(newClass, CLSID_NULL) || IsEqualCLSID(newClass, oldClass)) {
        vkregistry::removeKey(Root::classes, classKey(oldClass, "TreatAs"));
        return S_OK;
    }
    vkregistry::writeDefaultText(Root::classes, classKey(oldClass, "TreatAs"), braced(newClass));
    return S_OK;
}

extern "C" HRESULT CoGetTreatAsClass(REFCLSID oldClass, CLSID* out) {
    if (!out) return E_INVALIDARG;
    *out = oldClass;
    // Emulation may chain; a loop or a damaged entry ends the walk at the last sound class.
    constexpr int kMaxHops = 16;
    bool moved = false;
    // Each hop looks up the class reached by the one before. Two classes naming each other use up
    // the sixteen hops and end back on oldClass, with S_OK because moved is set.
    for (int hop = 0; hop < kMaxHops; ++hop) {
        std::string text;
        if (!vkregistry::readDefaultText(Root::classes, classKey(*out, "TreatAs"), text)) break;
        auto next = parseBraced(std::string_view(text));
        if (!next || IsEqualCLSID(*next, *out) || IsEqualCLSID(*next, CLSID_NULL)) break;
        *out = *next;
        moved = true;
    }
    // S_FALSE tells the caller that no entry was followed and *out is simply oldClass.
    return moved ? S_OK : S_FALSE;
}
