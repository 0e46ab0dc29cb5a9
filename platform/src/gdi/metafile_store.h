// The table of metafiles: each one a checked block of standard metafile bits.
#pragma once
#include <memory>
#include <vector>
#include "platform/metafile.h"

namespace vkgdi {

HMETAFILE addMetafile(std::vector<uint8_t> bits);
std::shared_ptr<const std::vector<uint8_t>> metafileBits(HMETAFILE metafile);
// The length of the bits up to and with the end record, or 0 when they are damaged: a wrong
// header, a record under 3 words or past the end, or no end record.
size_t checkedMetafileLength(const uint8_t* bits, size_t size);

}  // namespace vkgdi
