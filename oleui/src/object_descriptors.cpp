// Object descriptors of a live object, and of what a data object offers: its own descriptor, or
// one built from OLE 1 "OwnerLink" or "FileName" data.
#include <cstring>
#include <string>
#include <string_view>
#include "dialog_framework.h"
#include "resource_library.h"
#include "oleui/ole_std.h"
#include "oleui/storage_and_monikers.h"
#include "oleui/units_and_classes.h"
#include "platform/class_ids.h"
#include "platform/code_page.h"
#include "platform/registry.h"
#include "platform/task_memory.h"

namespace {

// "Linked %s": the user type of a link.
constexpr UINT kLinkedTypeString = 32311;
// The longest format of that text, with its terminator.
constexpr int kLinkedFormatBytes = 80;
// The longest user type of a link, in bytes.
constexpr size_t kLinkedTypeLimit = 255;
// The longest user type read for OLE 1 data, with its terminator.
constexpr UINT kUserTypeBytes = 256;

// Frees a task-memory string at the end of a scope.
struct TaskText {
    // Stays null until a call fills it. CoTaskMemFree accepts null, so the destructor needs no
    // test.
    LPOLESTR text = nullptr;
    ~TaskText() { CoTaskMemFree(text); }
    // Use each instance for one string only: a second call through this pointer would overwrite
    // the first string without freeing it.
    LPOLESTR* out() { return &text; }
};

// The interface comes back with a reference the caller must release, and null stands for an object
// without it. T has to be the interface that iid names, because the cast from void* checks
// nothing.
template <class T>
T* query(IUnknown* object, REFIID iid) {
    void* out = nullptr;
    if (FAILED(object->QueryInterface(iid, &out))) return nullptr;
    return static_cast<T*>(out);
}

// Leaves the name null when the moniker, the bind context or the display name cannot be had, which
// the caller reads as an empty source. The moniker only serves to produce text, so a temporary one
// is enough.
void displayNameOfFullMoniker(IOleObject* object, TaskText* name) {
    IMoniker* moniker = nullptr;
    if (FAILED(object->GetMoniker(OLEGETMONIKER_TEMPFORUSER, OLEWHICHMK_OBJFULL, &moniker)) || !moniker) return;
    IBindCtx* bc = nullptr;
    if (SUCCEEDED(CreateBindCtx(0, &bc))) {
        moniker->GetDisplayName(bc, nullptr, name->out());
        bc->Release();
    }
    moniker->Release();
}

// The strings of another program's block, each ending inside it; false when one runs past the end.
bool takeStrings(const char* bytes, size_t size, std::string* out, int count) {
    size_t at = 0;
    for (int i = 0; i < count; ++i) {
        // For the 5 bytes "ab\0c\0" the first search ends at 2 and moves on to 3, the second ends
        // at 4 and moves on to 5. A third string would start at 5, which is not below the size, so
        // the call fails without reading there.
        const void* end = at < size ? std::memchr(bytes + at, '\0', size - at) : nullptr;
        if (!end) return false;
        out[i].assign(bytes + at, static_cast<const char*>(end));
        at = size_t(static_cast<const char*>(end) - bytes) + 1;
    }
    return true;
}

// The strings of a medium's global block.
bool stringsOfMedium(HGLOBAL handle, std::string* out, int count) {
    auto* bytes = static_cast<const char*>(GlobalLock(handle));
    if (!bytes) return false;
    // GlobalSize can exceed the size asked for at allocation. It bounds the search, while the
    // terminators decide where the strings end.
    bool ok = takeStrings(bytes, GlobalSize(handle), out, count);
    GlobalUnlock(handle);
    return ok;
}

// Extent, point and status are zero because the OLE 1 formats used here supply none of them. Both
// strings go in as non-null pointers, so an empty source stays empty and is not replaced by the
// user type.
HGLOBAL descriptorOfContent(REFCLSID clsid, const std::u16string& userType, const std::u16string& source) {
    return OleStdGetObjectDescriptor(clsid, DVASPECT_CONTENT, SIZEL{0, 0}, POINTL{0, 0}, 0, userType.c_str(),
                                     source.c_str());
}

HGLOBAL descriptorOfOwnerLink(HGLOBAL data) {
    std::string parts[3];  // program identifier, document, item
    if (!stringsOfMedium(data, parts, 3)) return nullptr;
    std::string userType;
    // In and out: the room in the buffer before the call, the size of the value after it.
    LONG bytes = kUserTypeBytes;
    char buffer[kUserTypeBytes] = "";
    // The default value under the program identifier's key is its readable name. The copy stops at
    // the first terminator or at 255 characters, whichever comes first, and a failed query leaves
    // the user type empty.
    if (RegQueryValueA(HKEY_CLASSES_ROOT, parts[0].c_str(), buffer, &bytes) == ERROR_SUCCESS)
        userType.assign(buffer, strnlen(buffer, std::min<size_t>(size_t(bytes), sizeof buffer - 1)));
    CLSID clsid = CLSID_NULL;
    // An unregistered program identifier does not fail the descriptor; it only gets the null
    // class.
    if (FAILED(CLSIDFromProgID(ansiToWide(parts[0]).c_str(), &clsid))) clsid = CLSID_NULL;
    std::u16string type = ansiToWide(userType);
    // The source is type, document and item joined by spaces: "Sheet", "C:\A.XLS" and "R1C1" give
    // "Sheet C:\A.XLS R1C1". An empty part still leaves its space.
    return descriptorOfContent(clsid, type, type + u" " + ansiToWide(parts[1]) + u" " + ansiToWide(parts[2]));
}

HGLOBAL descriptorOfFileName(HGLOBAL data) {
    std::string file;
    if (!stringsOfMedium(data, &file, 1)) return nullptr;
    std::u16string wideFile = ansiToWide(file);
    CLSID clsid = CLSID_NULL;
    // The Package class is looked up only when the file has no class of its own, and the null
    // class remains only when both lookups fail.
    if (FAILED(GetClassFile(wideFile.c_str(), &clsid)) && FAILED(CLSIDFromProgID(u"Package", &clsid)))
        clsid = CLSID_NULL;
    char16_t userType[kUserTypeBytes] = u"";
    // The buffer starts out empty, so if no name is written the user type is an empty string.
    OleStdGetUserTypeName(clsid, userType, kUserTypeBytes, nullptr);
    return descriptorOfContent(clsid, userType, wideFile);
}

}  // namespace

extern "C" HGLOBAL OleStdGetObjectDescriptorOfObject(IUnknown* object, LPCOLESTR sourceOfCopy, DWORD drawAspect,
                                                     POINTL point, const SIZEL* extent) {
    if (!object) return nullptr;
    HINSTANCE module = nullptr;
    if (useResourceLibrary(&module) != OLEUI_SUCCESS) return nullptr;
    IOleObject* ole = query<IOleObject>(object, IID_IOleObject);
    if (!ole) return nullptr;
    // Only IOleObject is required. Having IOleLink is what makes the object count as a link below,
    // and without IViewObject2 the extent falls back to zero.
    IOleLink* link = query<IOleLink>(object, IID_IOleLink);
    IViewObject2* view = query<IViewObject2>(object, IID_IViewObject2);

    CLSID clsid = CLSID_NULL;
    if (FAILED(ole->GetUserClassID(&clsid))) clsid = CLSID_NULL;
    TaskText fullType, linkSource, moniker;
    ole->GetUserType(USERCLASSTYPE_FULL, fullType.out());
    std::u16string userType = fullType.text ? fullType.text : u"";
    std::u16string source = sourceOfCopy ? sourceOfCopy : u"";
    // For a link the caller's source of copy is overridden by the link's own source name. For
    // other objects the caller's text wins, and the moniker is asked only when the caller passed
    // null.
    if (link) {
        char format[kLinkedFormatBytes];
        // The built-in text keeps the user type usable when the string cannot be loaded. With it,
        // "Worksheet" becomes "Linked Worksheet".
        if (OleUILoadString(kLinkedTypeString, format, kLinkedFormatBytes) <= 0) std::strcpy(format, "Linked %s");
        userType = ansiToWide(formatWithOneString(format, wideToAnsi(userType), kLinkedTypeLimit));
        link->GetSourceDisplayName(linkSource.out());
        source = linkSource.text ? linkSource.text : u"";
    } else if (!sourceOfCopy) {
        displayNameOfFullMoniker(ole, &moniker);
        source = moniker.text ? moniker.text : u"";
    }

    SIZEL size{0, 0};
    // The caller's extent is taken without asking the object. Otherwise the view reports the
    // extent for the aspect, with -1 meaning the whole object, and a failure resets the size in
    // case the call had written part of it.
    if (extent) {
        size = *extent;
    } else if (!view || FAILED(view->GetExtent(drawAspect, -1, nullptr, &size))) {
        size = {0, 0};
    }
    DWORD status = 0;
    if (FAILED(ole->GetMiscStatus(drawAspect, &status))) status = 0;
    // Without any source of copy the descriptor names the user type there.
    HGLOBAL descriptor = OleStdGetObjectDescriptor(clsid, drawAspect, size, point, status, userType.c_str(),
                                                   source.empty() ? nullptr : source.c_str());
    // The block holds copies of the strings, so the interfaces can go now and the TaskText strings
    // at the end of the function.
    if (view) view->Release();
    if (link) link->Release();
    ole->Release();
    return descriptor;
}

// Who owns the result depends on the path taken. With a native descriptor the medium stays filled
// and the caller must release it; with a built one the medium comes back empty and the returned
// block is a separate allocation that the caller frees.
extern "C" HGLOBAL OleStdFetchObjectDescriptor(IDataObject* data, STGMEDIUM* medium, CLIPFORMAT* format) {
    if (!data || !medium) return nullptr;
    HINSTANCE module = nullptr;
    // Loading a library is what registers the clipboard formats, so this has to come before they
    // are read.
    if (useResourceLibrary(&module) != OLEUI_SUCCESS) return nullptr;
    const OleUIClipboardFormats& formats = oleuiClipboardFormats();
    CLIPFORMAT descriptorFormat = CLIPFORMAT(formats.objectDescriptor);
    if (HGLOBAL descriptor = OleStdGetData(data, descriptorFormat, nullptr, DVASPECT_CONTENT, medium)) {
        if (format) *format = descriptorFormat;
        return descriptor;
    }
    struct Fallback {
        UINT format;
        HGLOBAL (*build)(HGLOBAL);
    };
    // OwnerLink is tried before FileName because it also names the program and the item. Only a
    // format that cannot be fetched leads on to the next: once data has arrived its result is
    // final, even a null one.
    for (Fallback fallback :
         {Fallback{formats.ownerLink, descriptorOfOwnerLink}, Fallback{formats.fileName, descriptorOfFileName}}) {
        CLIPFORMAT offered = CLIPFORMAT(fallback.format);
        HGLOBAL fetched = OleStdGetData(data, offered, nullptr, DVASPECT_CONTENT, medium);
        if (!fetched) continue;
        HGLOBAL descriptor = fallback.build(fetched);
        // The builder copied what it needs, so the fetched data can be released here. The medium
        // is then reset to its empty state, so that a caller releasing it again frees nothing
        // twice.
        ReleaseStgMedium(medium);
        *medium = STGMEDIUM{};
        if (format) *format = offered;
        return descriptor;
    }
    return nullptr;
}
