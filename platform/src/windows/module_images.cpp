// Icons, cursors and bitmaps read from the resources of a module: group directories, the
// images they name (a colour DIB of double height followed by its mask) and bitmaps.
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include "module_images.h"
#include "../gdi/icon_table.h"
#include "../module_resources/module_resources_internal.h"
#include "platform/little_endian.h"
#include "platform/result_codes.h"

namespace vkwin {
namespace {

using littleEndian::get16;
using littleEndian::get32;

// An icon image: the header's height counts the colour image and the mask.
std::shared_ptr<vkgdi::Icon> readImage(const uint8_t* data, size_t size, bool cursor) {
    POINT hotspot{0, 0};
    // Cursor images start with four bytes of hotspot, x then y, ahead of the header.
    if (cursor) {
        if (size < 4) return nullptr;
        hotspot = POINT{get16(data), get16(data + 2)};
        data += 4, size -= 4;
    }
    if (size < 40) return nullptr;
    // The height must be changed and the resource is read-only, so a copy is made, at most 1064
    // bytes: the header and 256 colours.
    std::vector<uint8_t> header(data, data + std::min<size_t>(size, 40 + 256 * 4));
    int32_t height = int32_t(get32(data + 8)) / 2;
    littleEndian::put32(header.data() + 8, uint32_t(height));
    // The colour table follows the header; the bits follow the table.
    uint16_t bpp = get16(data + 14);
    uint32_t used = get32(data + 32);
    // Up to 8 bits per pixel, a count of 0 stands for the full table: 4 bits give 16 colours.
    size_t colours = bpp <= 8 ? (used ? used : 1u << bpp) : used;
    size_t headerBytes = get32(data) + colours * 4;
    if (headerBytes > size || colours > 256) return nullptr;
    header.resize(std::min(header.size(), headerBytes));
    int32_t width = int32_t(get32(data + 4));
    // Rows are padded to whole 32-bit units. At 32 pixels and 4 bits a colour row takes 16 bytes
    // and a mask row 4. The range and size tests below must pass before these are used to reach
    // into the data.
    size_t stride = (size_t(width) * bpp + 31) / 32 * 4, maskStride = (size_t(width) + 31) / 32 * 4;
    if (width <= 0 || width > 256 || height <= 0 || height > 256 ||
        headerBytes + stride * size_t(height) + maskStride * size_t(height) > size)
        return nullptr;
    // Header, colour table and bits now form one block, as surfaceFromDib is given no separate
    // bits.
    header.insert(header.end(), data + headerBytes, data + headerBytes + stride * size_t(height));
    std::shared_ptr<vkgdi::Surface> colour =
        vkgdi::surfaceFromDib(reinterpret_cast<const BITMAPINFO*>(header.data()), nullptr, header.size());
    if (!colour) return nullptr;
    auto icon = std::make_shared<vkgdi::Icon>();
    icon->colour = colour;
    icon->mask = std::make_shared<vkgdi::Surface>(width, height, false, 0);
    const uint8_t* mask = data + headerBytes + stride * size_t(height);
    for (int row = 0; row < height; ++row)
        for (int x = 0; x < width; ++x) {
            // The highest bit is the leftmost pixel, and a set bit becomes white in the mask. Rows
            // are stored bottom up, hence the flipped row on writing.
            bool through = mask[size_t(row) * maskStride + size_t(x / 8)] & (0x80 >> (x % 8));
            icon->mask->at(x, height - 1 - row) = through ? RGB(255, 255, 255) : 0;
        }
    icon->cursor = cursor;
    icon->hotspot = hotspot;
    return icon;
}

std::mutex cacheLock;
// Keyed by the address of the group data and whether a cursor was asked for.
std::map<std::pair<const uint8_t*, bool>, HICON>& loaded() {
    static std::map<std::pair<const uint8_t*, bool>, HICON> icons;
    return icons;
}

// A name may be a number in pointer form or text such as "#42", which gives 42. Other names give
// 0.
DWORD idOf(LPCSTR name) {
    if (IS_INTRESOURCE(name)) return DWORD(reinterpret_cast<uintptr_t>(name));
    return name && name[0] == '#' ? DWORD(std::strtoul(name + 1, nullptr, 10)) : 0;
}

}  // namespace

HICON iconFromGroup(const ResourceModule* module, const uint8_t* group, size_t size, bool cursor, DWORD id,
                    bool shared) {
    // The directory is a 6-byte header, with type and count, then 14 bytes per image: three images
    // need 48 bytes.
    if (size < 6 || get16(group + 2) != (cursor ? 2 : 1)) return nullptr;
    size_t count = get16(group + 4);
    if (count == 0 || 6 + count * 14 > size) return nullptr;
    // The 32 x 32 image when there is one, else the first.
    size_t pick = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* e = group + 6 + i * 14;
        // Cursor entries hold the width in 16 bits, icon entries in one byte.
        if ((cursor ? get16(e) : e[0]) == 32) {
            pick = i;
            break;
        }
    }
    // The last two bytes of an entry are the id of the image resource.
    uint16_t image = get16(group + 6 + pick * 14 + 12);
    const uint8_t* data = nullptr;
    size_t bytes = 0;
    if (!resourceFind(module, cursor ? RT_CURSOR : RT_ICON, image, &data, &bytes)) return nullptr;
    std::shared_ptr<vkgdi::Icon> icon = readImage(data, bytes, cursor);
    if (!icon) return nullptr;
    icon->resourceId = id;
    icon->shared = shared;
    return vkgdi::addIcon(std::move(icon));
}

HICON loadModuleImage(HINSTANCE instance, LPCSTR name, bool cursor) {
    const ResourceModule* m = vkres::resourcesOf(instance);
    const uint8_t* group = nullptr;
    size_t size = 0;
    if (!vkres::findResource(m, cursor ? RT_GROUP_CURSOR : RT_GROUP_ICON, name, &group, &size)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Held until the new icon is stored, so two threads asking for the same one cannot both build
    // it.
    std::lock_guard<std::mutex> hold(cacheLock);
    auto key = std::make_pair(group, cursor);
    auto at = loaded().find(key);
    // A cached handle counts only while its icon exists; otherwise the icon is built again and its
    // entry replaced.
    if (at != loaded().end() && vkgdi::iconOf(at->second)) return at->second;
    HICON icon = iconFromGroup(m, group, size, cursor, idOf(name), true);
    if (!icon) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    // Only a real text name is kept; numeric ones are already covered by the resource id.
    if (!IS_INTRESOURCE(name) && name[0] != '#')
        if (std::shared_ptr<vkgdi::Icon> i = vkgdi::iconOf(icon))
            i->resourceName = std::u16string(name, name + std::strlen(name));
    loaded()[key] = icon;
    return icon;
}

HBITMAP loadModuleBitmap(HINSTANCE instance, LPCSTR name) {
    const ResourceModule* m = vkres::resourcesOf(instance);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!vkres::findResource(m, RT_BITMAP, name, &data, &size)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::shared_ptr<vkgdi::Surface> s = vkgdi::surfaceFromDib(reinterpret_cast<const BITMAPINFO*>(data), nullptr, size);
    if (!s) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    // Created without bits, then filled by copying the decoded surface over its own. The bitmap is
    // 32 bits deep whatever depth the resource had.
    HBITMAP bitmap = CreateBitmap(s->width, s->height, 1, 32, nullptr);
    if (std::shared_ptr<vkgdi::Object> o = vkgdi::objectOf(bitmap)) {
        *o->surface = *s;
        o->resourceId = idOf(name);
    }
    return bitmap;
}

}  // namespace vkwin
