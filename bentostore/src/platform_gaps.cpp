// Stand-ins for platform calls the platform layer does not offer yet.
#include "platform_gaps.h"
#include <cstdint>

namespace {
constexpr uintptr_t lowestValidAddress = 0x10000;
}  // namespace

bool benReadable(const void* p, std::size_t size) {
    if (size == 0) return true;
    auto address = reinterpret_cast<uintptr_t>(p);
    return address >= lowestValidAddress && address + size - 1 >= address;
}

bool benWritable(void* p, std::size_t size) { return benReadable(p, size); }
