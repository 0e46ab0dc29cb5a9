// Resource service: language and other resource modules read through the platform's reader.
#include "vkhost/resource_service.h"
#include "vkhost/file_service.h"
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if __has_include("platform/resources.h")
#include "platform/resources.h"
#define VKHOST_HAS_RESOURCE_READER 1
#endif

namespace vkhost {

int32_t copyHostText(const char16_t* text, size_t length, char* buffer, uint32_t capacity) {
    if (!buffer || capacity == 0) return 0;
    size_t n = length < capacity - 1 ? length : capacity - 1;
    size_t i = 0;
#ifdef __SSE2__
    // Eight characters at a time while none is above 0xFF (every keyword and message text of an
    // engine's creation comes this way); the rest one by one.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF00));
    for (; i + 8 <= n; i += 8) {
        __m128i units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(units, high), _mm_setzero_si128())) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(buffer + i), _mm_packus_epi16(units, units));
    }
#endif
    for (; i < n; ++i) buffer[i] = text[i] < 0x100 ? static_cast<char>(text[i]) : '?';
    buffer[n] = 0;
    return static_cast<int32_t>(n);
}

#ifdef VKHOST_HAS_RESOURCE_READER

ResourceServiceImpl::~ResourceServiceImpl() = default;

vkscript::ResourceModuleHandle ResourceServiceImpl::loadModule(const char*, const char* fileName, uint32_t) {
    if (!fileName || !*fileName) return nullptr;
    ResourceModule* module = resourceModuleOpen(toPosixPath(fileName).c_str());
    if (module) ++open_;
    return module;
}

void ResourceServiceImpl::freeModule(vkscript::ResourceModuleHandle module) {
    if (!module) return;
    resourceModuleClose(static_cast<ResourceModule*>(module));
    --open_;
}

int32_t ResourceServiceImpl::loadText(vkscript::ResourceModuleHandle module, uint32_t number, char* buffer,
                                      uint32_t capacity, uint32_t) {
    std::u16string_view text;
    if (!module || !resourceString(static_cast<const ResourceModule*>(module), number, &text) || text.empty()) {
        if (buffer && capacity) buffer[0] = 0;
        return 0;
    }
    return copyHostText(text.data(), text.size(), buffer, capacity);
}

#else

// Without the platform's reader no module can be read: every load fails.
ResourceServiceImpl::~ResourceServiceImpl() = default;
vkscript::ResourceModuleHandle ResourceServiceImpl::loadModule(const char*, const char*, uint32_t) { return nullptr; }
void ResourceServiceImpl::freeModule(vkscript::ResourceModuleHandle) {}
int32_t ResourceServiceImpl::loadText(vkscript::ResourceModuleHandle, uint32_t, char* buffer, uint32_t capacity,
                                      uint32_t) {
    if (buffer && capacity) buffer[0] = 0;
    return 0;
}

#endif

}  // namespace vkhost
