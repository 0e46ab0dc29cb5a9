// The object-descriptor block handed to the clipboard: the fixed head, then the user type and the
// source of copy as terminated wide strings.
#include <cstring>
#include <string_view>
#include "oleui/ole_std.h"

extern "C" HGLOBAL OleStdGetObjectDescriptor(REFCLSID clsid, DWORD drawAspect, SIZEL extent, POINTL point, DWORD status,
                                             LPCOLESTR fullUserType, LPCOLESTR sourceOfCopy) {
    // Without a source of copy the user type stands for it too.
    if (!sourceOfCopy) sourceOfCopy = fullUserType;
    auto bytesOf = [](LPCOLESTR text) {
        return text ? (std::u16string_view(text).size() + 1) * sizeof(char16_t) : size_t(0);
    };
    size_t typeBytes = bytesOf(fullUserType), sourceBytes = bytesOf(sourceOfCopy);
    size_t total = sizeof(OBJECTDESCRIPTOR) + typeBytes + sourceBytes;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE | GMEM_ZEROINIT, total);
    if (!block) return nullptr;
    auto* descriptor = static_cast<OBJECTDESCRIPTOR*>(GlobalLock(block));
    if (!descriptor) {
        GlobalFree(block);
        return nullptr;
    }
    descriptor->cbSize = ULONG(total);
    descriptor->clsid = clsid;
    descriptor->dwDrawAspect = drawAspect;
    descriptor->sizel = extent;
    descriptor->pointl = point;
    descriptor->dwStatus = status;
    auto* bytes = reinterpret_cast<BYTE*>(descriptor);
    if (fullUserType) {
        descriptor->dwFullUserTypeName = sizeof(OBJECTDESCRIPTOR);
        std::memcpy(bytes + sizeof(OBJECTDESCRIPTOR), fullUserType, typeBytes);
    }
    if (sourceOfCopy) {
        descriptor->dwSrcOfCopy = DWORD(sizeof(OBJECTDESCRIPTOR) + typeBytes);
        std::memcpy(bytes + sizeof(OBJECTDESCRIPTOR) + typeBytes, sourceOfCopy, sourceBytes);
    }
    GlobalUnlock(block);
    return block;
}
