// The reference host's text converter: set 1 the engine's UTF-16, set 2 UTF-8, sets 0 and 3
// Latin-1 (one byte per character; characters beyond it become '?'). Case mapping and
// comparison by the platform's 16-bit case tables.
#pragma once
#include "vkhost/service_base.h"

namespace vkhost {

class TextConverterImpl final : public CountedService<vkscript::TextConverter> {
public:
    int32_t convertTerminated(const void* source, void* target, int32_t fromSet, int32_t toSet) override;
    int32_t convertCount(const void* source, void* target, uint32_t count, int32_t fromSet, int32_t toSet) override;
    int32_t byteLength(const void* text, int32_t set) override;
    int32_t compareNoCase(const char16_t* a, const char16_t* b) override;
    int32_t compareNoCaseCount(const char16_t* a, const char16_t* b, uint32_t count) override;
    int32_t collate(const char16_t* a, const char16_t* b, uint32_t count, int32_t flag) override;
    int32_t lowerInPlace(char16_t* text) override;
    int32_t upperInPlace(char16_t* text) override;
    int32_t measure(const void* text, int32_t set) override;
    int32_t byteLengthWithTerminator(const void* text, int32_t set) override;
    int32_t nativeFormMeasurable() override;
    int32_t convertBytes(const void* source, void* target, uint32_t sourceBytes, uint32_t targetBytes, int32_t fromSet,
                         int32_t toSet) override;

    // The n-th conversion from now fails (1: the next); 0 never.
    void failConversionAt(uint32_t n) { failAt_ = n ? conversions_ + n : 0; }
    // Every conversion from the n-th on fails, until failConversionsFrom(0).
    void failConversionsFrom(uint32_t n) { failFrom_ = n ? conversions_ + n : 0; }

private:
    bool conversionFails();
    uint32_t conversions_ = 0;
    uint32_t failAt_ = 0;
    uint32_t failFrom_ = 0;
};

}  // namespace vkhost
