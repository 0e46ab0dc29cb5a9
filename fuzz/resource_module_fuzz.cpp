// Fuzz target: any bytes given to the resource module reader are refused or read safely.
#include <cstddef>
#include <cstdint>
#include <vector>
#include "platform/resources.h"

namespace {

volatile uint32_t sink;

void touch(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size; ++i) sum += data[i];
    sink = sum;
}

void touchText(std::u16string_view text) {
    uint32_t sum = 0;
    for (char16_t c : text) sum += c;
    sink = sum;
}

void exercise(const uint8_t* data, size_t size) {
    ResourceModule* m = resourceModuleFromMemory(data, size);
    if (!m) return;
    for (size_t i = 0; i < resourceCount(m); ++i) {
        ResourceEntry e;
        if (!resourceAt(m, i, &e)) __builtin_trap();
        touch(e.data, e.size);
        const uint8_t* found = nullptr;
        size_t foundSize = 0;
        bool ok = e.named ? resourceFindNamed(m, e.type, e.name, &found, &foundSize)
                          : resourceFind(m, e.type, e.id, &found, &foundSize);
        if (!ok || found != e.data || foundSize != e.size) __builtin_trap();
        if (e.named) touchText(e.name);
        if (e.type == RT_STRING && !e.named && e.id >= 1 && e.id <= 0x1000) {
            for (uint32_t k = 0; k < STRINGS_PER_BLOCK; ++k) {
                std::u16string_view text;
                if (resourceString(m, (e.id - 1) * STRINGS_PER_BLOCK + k, &text)) touchText(text);
            }
        }
    }
    resourceFindNamed(m, RT_RCDATA, u"VERIFICATION", nullptr, nullptr);
    resourceModuleClose(m);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(data, size);
    // Most mutations change the length; with the header's size word set to match, they reach the
    // directory checks instead of stopping at the first one.
    if (size >= 16) {
        std::vector<uint8_t> fixed(data, data + size);
        for (int i = 0; i < 4; ++i) fixed[12 + i] = static_cast<uint8_t>(size >> (8 * i));
        exercise(fixed.data(), fixed.size());
    }
    return 0;
}
