// Stand-ins for platform calls the platform layer does not offer yet.
#include "platform_gaps.h"
#include <cstdint>
#include <ctime>

namespace {
constexpr uintptr_t lowestValidAddress = 0x10000;
constexpr uint64_t secondsFrom1601To1970 = 11644473600ull;
}  // namespace

FILETIME benFileTimeNow() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t ticks = (static_cast<uint64_t>(now.tv_sec) + secondsFrom1601To1970) * 10000000ull +
                     static_cast<uint64_t>(now.tv_nsec) / 100;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool benReadable(const void* p, std::size_t size) {
    if (size == 0) return true;
    auto address = reinterpret_cast<uintptr_t>(p);
    return address >= lowestValidAddress && address + size - 1 >= address;
}

bool benWritable(void* p, std::size_t size) { return benReadable(p, size); }
