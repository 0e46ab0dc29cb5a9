// Conversions between the character sets by code point: decode the source, encode the target.
#include "vkhost/text_converter.h"
#include <locale.h>
#include <cstring>
#include <wctype.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include "platform/wide_text.h"

namespace vkhost {

namespace {

using vkscript::charset::engine;
using vkscript::charset::multiByte;

constexpr char32_t replacement = 0xFFFD;

enum class Form { utf16, utf8, latin1 };
Form formOf(int32_t set) {
    if (set == engine) return Form::utf16;
    if (set == multiByte) return Form::utf8;
    return Form::latin1;
}

// Reads code points of one form from a byte range (or up to a terminator when end is null).
class Decoder {
public:
    Decoder(const void* source, Form form, const uint8_t* end = nullptr)
        : p_(static_cast<const uint8_t*>(source)), end_(end), form_(form) {}

    bool atEnd() const {
        if (end_) return p_ + unitSize() > end_;
        return form_ == Form::utf16 ? (p_[0] | p_[1]) == 0 : *p_ == 0;
    }
    // The next code point; callers test atEnd first.
    char32_t next() {
        switch (form_) {
            case Form::latin1:
                return *p_++;
            case Form::utf16: {
                char32_t unit = read16();
                if (unit >= 0xD800 && unit < 0xDC00 && !atEnd()) {
                    const uint8_t* save = p_;
                    char32_t low = read16();
                    if (low >= 0xDC00 && low < 0xE000) return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                    p_ = save;
                }
                return (unit >= 0xD800 && unit < 0xE000) ? replacement : unit;
            }
            case Form::utf8:
                return nextUtf8();
        }
        return replacement;
    }
    const uint8_t* position() const { return p_; }

private:
    size_t unitSize() const { return form_ == Form::utf16 ? 2 : 1; }
    char32_t read16() {
        char32_t unit = p_[0] | (p_[1] << 8);
        p_ += 2;
        return unit;
    }
    bool hasByte() const { return end_ ? p_ < end_ : *p_ != 0; }
    char32_t nextUtf8() {
        uint8_t lead = *p_++;
        if (lead < 0x80) return lead;
        int extra = lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 && lead < 0xE0 ? 1 : -1;
        if (extra < 0) return replacement;
        char32_t code = lead & (0x3F >> extra);
        for (int i = 0; i < extra; ++i) {
            if (!hasByte() || (*p_ & 0xC0) != 0x80) return replacement;
            code = (code << 6) | (*p_++ & 0x3F);
        }
        static const char32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code < 0xE000)) return replacement;
        return code;
    }

    const uint8_t* p_;
    const uint8_t* end_;
    Form form_;
};

// Writes code points of one form into a byte range; fails when it does not fit.
class Encoder {
public:
    Encoder(void* target, Form form, size_t capacity)
        : p_(static_cast<uint8_t*>(target)), left_(capacity), form_(form) {}

    bool put(char32_t code) {
        switch (form_) {
            case Form::latin1:
                return putByte(code < 0x100 ? static_cast<uint8_t>(code) : '?');
            case Form::utf16:
                if (code >= 0x10000) {
                    code -= 0x10000;
                    return put16(0xD800 + (code >> 10)) && put16(0xDC00 + (code & 0x3FF));
                }
                return put16(code);
            case Form::utf8:
                if (code < 0x80) return putByte(code);
                if (code < 0x800) return room(2) && putByte(0xC0 | (code >> 6)) && putByte(0x80 | (code & 0x3F));
                if (code < 0x10000)
                    return room(3) && putByte(0xE0 | (code >> 12)) && putByte(0x80 | ((code >> 6) & 0x3F)) &&
                           putByte(0x80 | (code & 0x3F));
                return room(4) && putByte(0xF0 | (code >> 18)) && putByte(0x80 | ((code >> 12) & 0x3F)) &&
                       putByte(0x80 | ((code >> 6) & 0x3F)) && putByte(0x80 | (code & 0x3F));
        }
        return false;
    }
    bool terminate() { return form_ == Form::utf16 ? put16(0) : putByte(0); }
    size_t written() const { return written_; }
    size_t units() const { return form_ == Form::utf16 ? written_ / 2 : written_; }

private:
    bool room(size_t n) const { return left_ >= n; }
    bool putByte(uint32_t b) {
        if (!left_) return false;
        *p_++ = static_cast<uint8_t>(b);
        --left_;
        ++written_;
        return true;
    }
    bool put16(uint32_t unit) { return room(2) && putByte(unit & 0xFF) && putByte(unit >> 8); }

    uint8_t* p_;
    size_t left_;
    Form form_;
    size_t written_ = 0;
};

// The engine gives no target size for these two; its buffers are made for the text.
constexpr size_t unboundedTarget = SIZE_MAX / 2;

// Case mapping by Unicode's tables whatever the process's locale is (the "C" locale maps only
// plain letters); the platform's own mapping when no Unicode locale is installed.
locale_t unicodeCase() {
    static locale_t unicode = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return unicode;
}
char16_t upperOf(char16_t c) {
    if (c < 0x80 || (c >= 0xD800 && c < 0xE000) || !unicodeCase()) return toUpper16(c);
    wint_t mapped = towupper_l(c, unicodeCase());
    return mapped < 0x10000 ? static_cast<char16_t>(mapped) : c;
}
char16_t lowerOf(char16_t c) {
    if (c < 0x80 || (c >= 0xD800 && c < 0xE000) || !unicodeCase()) return toLower16(c);
    wint_t mapped = towlower_l(c, unicodeCase());
    return mapped < 0x10000 ? static_cast<char16_t>(mapped) : c;
}

int32_t compareUpper(const char16_t* a, const char16_t* b, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        char16_t x = upperOf(a[i]), y = upperOf(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (!x) return 0;
    }
    return 0;
}

}  // namespace

bool TextConverterImpl::conversionFails() {
    ++conversions_;
    return (failAt_ && conversions_ == failAt_) || (failFrom_ && conversions_ >= failFrom_);
}

// A one-byte text that is plain ASCII into UTF-16, unit by unit (every keyword and message text
// goes this way at each engine's creation); -1 when it is not plain ASCII, left to the general path.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the engine's 16-bit text is little-endian");

namespace {
#ifdef __SSE2__
// Sixteen bytes at a time while the sixteen lie in one page: reading past the terminator in the
// group that holds it is then safe, though outside the text (hence no address checks here; the
// bytes past the terminator are never used). Returns where the plain run ends or stops.
constexpr uintptr_t PageBytes = 4096;
__attribute__((no_sanitize("address"))) int32_t asciiRunToUtf16(const uint8_t* source, uint8_t* target) {
    int32_t n = 0;
    for (; reinterpret_cast<uintptr_t>(source + n) % PageBytes <= PageBytes - 16; n += 16) {
        __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + n));
        if (_mm_movemask_epi8(bytes) | _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_setzero_si128()))) return n;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 2 * n), _mm_unpacklo_epi8(bytes, _mm_setzero_si128()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(target + 2 * n + 16),
                         _mm_unpackhi_epi8(bytes, _mm_setzero_si128()));
    }
    return n;
}
#endif

int32_t asciiToUtf16(const uint8_t* source, uint8_t* target) {
    int32_t n = 0;
#ifdef __SSE2__
    n = asciiRunToUtf16(source, target);
#endif
    for (uint8_t c; (c = source[n]) != 0; ++n) {
        if (c >= 0x80) return -1;
        uint16_t unit = c;
        std::memcpy(target + 2 * n, &unit, 2);
    }
    target[2 * n] = target[2 * n + 1] = 0;
    return n;
}
}  // namespace

int32_t TextConverterImpl::convertTerminated(const void* source, void* target, int32_t fromSet, int32_t toSet) {
    if (!source || !target || conversionFails()) return -1;
    if (formOf(fromSet) != Form::utf16 && formOf(toSet) == Form::utf16) {
        int32_t units = asciiToUtf16(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target));
        if (units >= 0) return units;
    }
    Decoder in(source, formOf(fromSet));
    Encoder out(target, formOf(toSet), unboundedTarget);
    while (!in.atEnd())
        if (!out.put(in.next())) return -1;
    out.terminate();
    return static_cast<int32_t>(out.units() - 1);
}

int32_t TextConverterImpl::convertCount(const void* source, void* target, uint32_t count, int32_t fromSet,
                                        int32_t toSet) {
    if (!source || !target || conversionFails()) return -1;
    // A count of characters: units for UTF-16 and the one-byte sets, code points for UTF-8.
    Form from = formOf(fromSet);
    const uint8_t* end = from == Form::utf16    ? static_cast<const uint8_t*>(source) + 2 * size_t(count)
                         : from == Form::latin1 ? static_cast<const uint8_t*>(source) + count
                                                : nullptr;
    Decoder in(source, from, end);
    Encoder out(target, formOf(toSet), unboundedTarget);
    for (uint32_t i = 0; !in.atEnd() && (end || i < count); ++i)
        if (!out.put(in.next())) return -1;
    return static_cast<int32_t>(out.units());
}

int32_t TextConverterImpl::byteLength(const void* text, int32_t set) {
    if (!text) return 0;
    Decoder in(text, formOf(set));
    while (!in.atEnd()) in.next();
    return static_cast<int32_t>(in.position() - static_cast<const uint8_t*>(text));
}

int32_t TextConverterImpl::byteLengthWithTerminator(const void* text, int32_t set) {
    return byteLength(text, set) + (formOf(set) == Form::utf16 ? 2 : 1);
}

int32_t TextConverterImpl::measure(const void* text, int32_t set) {
    if (!text) return 0;
    Decoder in(text, formOf(set));
    int32_t characters = 0;
    while (!in.atEnd()) {
        // In engine characters: a code point beyond the basic plane takes two.
        characters += in.next() >= 0x10000 ? 2 : 1;
    }
    return characters;
}

int32_t TextConverterImpl::compareNoCase(const char16_t* a, const char16_t* b) {
    if (!a || !b) return a == b ? 0 : 1;
    return compareUpper(a, b, UINT32_MAX);
}

int32_t TextConverterImpl::compareNoCaseCount(const char16_t* a, const char16_t* b, uint32_t count) {
    if (!a || !b) return a == b ? 0 : 1;
    return compareUpper(a, b, count);
}

int32_t TextConverterImpl::collate(const char16_t* a, const char16_t* b, uint32_t count, int32_t flag) {
    if (!a || !b) return a == b ? 0 : (a ? 1 : -1);
    if (flag) return compareUpper(a, b, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
        if (!a[i]) return 0;
    }
    return 0;
}

int32_t TextConverterImpl::lowerInPlace(char16_t* text) {
    if (!text) return 0;
    for (char16_t* p = text; *p; ++p) *p = lowerOf(*p);
    return 0;
}

int32_t TextConverterImpl::upperInPlace(char16_t* text) {
    if (!text) return 0;
    for (char16_t* p = text; *p; ++p) *p = upperOf(*p);
    return 0;
}

int32_t TextConverterImpl::nativeFormMeasurable() { return 1; }

int32_t TextConverterImpl::convertBytes(const void* source, void* target, uint32_t sourceBytes, uint32_t targetBytes,
                                        int32_t fromSet, int32_t toSet) {
    if (!source || !target || conversionFails()) return -1;
    Decoder in(source, formOf(fromSet), static_cast<const uint8_t*>(source) + sourceBytes);
    Encoder out(target, formOf(toSet), targetBytes);
    while (!in.atEnd())
        if (!out.put(in.next())) return -1;
    return static_cast<int32_t>(out.written());
}

}  // namespace vkhost
