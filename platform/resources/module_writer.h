// Lays a resource set out as a module file (format in platform/src/resources/module_format.h).
#pragma once
#include <cstdint>
#include <vector>
#include "resource_set.h"

namespace vkrc {

// Packs the strings into blocks of 16, refuses two resources with one key, and writes the module.
std::vector<uint8_t> buildModule(const ResourceSet& set);

}  // namespace vkrc
