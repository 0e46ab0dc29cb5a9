// Bitmap, icon and cursor files turned into their resources.
//
// BITMAP: a .bmp file; the resource is the file without its 14-byte file header.
// ICON:   a .ico file; each image becomes an RT_ICON of its own (ids numbered from 1 across the
//         compile) and the key names the RT_GROUP_ICON directory:
//           u16 0, u16 1, u16 count, then per image 14 bytes: u8 width, u8 height, u8 colour count,
//           u8 0, u16 planes, u16 bits per pixel, u32 image size, u16 RT_ICON id
// CURSOR: a .cur file; each image becomes an RT_CURSOR holding u16 hot-spot x, u16 hot-spot y and
//         the image; the key names the RT_GROUP_CURSOR directory:
//           u16 0, u16 2, u16 count, then per image 14 bytes: u16 width, u16 height, u16 planes,
//           u16 bits per pixel, u32 resource size (image + 4), u16 RT_CURSOR id
// Widths and heights are those of the file's directory, 0 standing for 256.
#pragma once
#include <cstdint>
#include <vector>
#include "resource_set.h"

namespace vkrc {

std::vector<uint8_t> bitmapResource(const std::vector<uint8_t>& file, const SourcePlace& place);
void addIconFile(ResourceSet& set, const ResourceKey& key, const std::vector<uint8_t>& file, const SourcePlace& place);
void addCursorFile(ResourceSet& set, const ResourceKey& key, const std::vector<uint8_t>& file,
                   const SourcePlace& place);

}  // namespace vkrc
