// The 16-bit formatter. Numbers are printed by snprintf into a bounded buffer from a narrow
// format rebuilt from the parsed conversion, so no size letter or conversion the inserts
// cannot satisfy (such as %n or a long double) ever reaches the run-time library.
#include "runtime/wide_format.h"

#include <cstdio>

namespace vkscript {
namespace {

// Turns a 16-bit printf-style format and typed inserts into 16-bit text. wideFormat walks the
// format once: ordinary cells are copied, and parseSpec reads what follows a '%' into a Spec,
// which sends s and c to writePadded and the rest to writeNumber. Each parsed conversion uses up
// one insert, in order. Both writers put their cells through one Output, which enforces the
// capacity, and wideFormat adds the terminator last.
constexpr int NumberBuffer = 256;
// Widths and precisions beyond this only pad or truncate; they are cut to keep printing bounded.
constexpr int FieldLimit = 240;

struct Spec {
    int flags = 0;  // 1 '-', 2 '+', 4 ' ', 8 '#'
    int width = -1;
    int precision = -1;  // -1: unlimited
    bool shortSize = false;
    char16_t conversion = 0;
};

bool isConversion(char16_t c) {
    // The loop stops at the list's own terminator without comparing it, so a 0 cell is no
    // conversion and a '%' ending the format is rejected.
    for (const char* k = "EGefgXdiouxpsc"; *k; ++k)
        if (c == char16_t(*k)) return true;
    return false;
}

// Parses the conversion after '%'; answers the index after it, or -1 when it is not one.
int parseSpec(const char16_t* f, int i, Spec* spec) {
    for (;; ++i) {
        if (f[i] == u'-')
            spec->flags |= 1;
        else if (f[i] == u'+')
            spec->flags |= 2;
        else if (f[i] == u' ')
            spec->flags |= 4;
        else if (f[i] == u'#')
            spec->flags |= 8;
        else
            break;
    }
    auto number = [&](int* out) {
        *out = 0;
        while (f[i] >= u'0' && f[i] <= u'9') {
            // Digits past this bound are skipped but not added, so a long run cannot overflow int;
            // the largest result is 999999.
            if (*out < 100000) *out = *out * 10 + (f[i] - u'0');
            ++i;
        }
    };
    // There is no 0 flag: in %05d the 0 is the first width digit, giving width 5 padded with
    // blanks.
    if (f[i] >= u'0' && f[i] <= u'9') number(&spec->width);
    if (f[i] == u'.') {
        ++i;
        number(&spec->precision);
    }
    if (f[i] == u'h')
        spec->shortSize = true, ++i;
    else if (f[i] == u'l' || f[i] == u'L')
        ++i;
    if (!isConversion(f[i])) return -1;
    spec->conversion = f[i];
    return i + 1;
}

struct Output {
    char16_t* dst;
    int capacity;
    int length = 0;
    void put(char16_t c) {
        if (length < capacity - 1) dst[length++] = c;
    }
};

int32_t insertNumber(const FormatInsert* insert) {
    if (!insert) return 0;
    if (insert->kind == FormatInsert::Kind::Number) return insert->number;
    // The open bounds lie one outside int32_t because the cast drops the fraction: 2147483647.9
    // still gives 2147483647. NaN fails both comparisons and yields 0.
    if (insert->kind == FormatInsert::Kind::Real && insert->real > -2147483649.0 && insert->real < 2147483648.0)
        return int32_t(insert->real);
    return 0;
}

double insertReal(const FormatInsert* insert) {
    if (!insert) return 0;
    if (insert->kind == FormatInsert::Kind::Real) return insert->real;
    if (insert->kind == FormatInsert::Kind::Number) return insert->number;
    return 0;
}

// Precision cuts before the padding is worked out: %5.2s with abc gives three blanks and ab. The
// width is not held to FieldLimit here; Output drops what does not fit.
void writePadded(Output* out, const char16_t* text, int length, const Spec& spec) {
    if (spec.precision >= 0 && spec.precision < length) length = spec.precision;
    int pad = spec.width > length ? spec.width - length : 0;
    bool left = spec.flags & 1;
    if (!left)
        for (int i = 0; i < pad; ++i) out->put(u' ');
    for (int i = 0; i < length; ++i) out->put(text[i]);
    if (left)
        for (int i = 0; i < pad; ++i) out->put(u' ');
}

void writeNumber(Output* out, const Spec& spec, const FormatInsert* insert) {
    char narrow[24];
    int n = 0;
    narrow[n++] = '%';
    if (spec.flags & 1) narrow[n++] = '-';
    if (spec.flags & 2) narrow[n++] = '+';
    if (spec.flags & 4) narrow[n++] = ' ';
    if (spec.flags & 8) narrow[n++] = '#';
    if (spec.width >= 0) n += std::snprintf(narrow + n, 8, "%d", spec.width < FieldLimit ? spec.width : FieldLimit);
    if (spec.precision >= 0)
        n += std::snprintf(narrow + n, 8, ".%d", spec.precision < FieldLimit ? spec.precision : FieldLimit);
    char conversion = char(spec.conversion);
    bool real = conversion == 'E' || conversion == 'G' || conversion == 'e' || conversion == 'f' || conversion == 'g';
    // The value is passed as int, and h makes snprintf narrow it to short: 70000 under %hd prints
    // 4464.
    if (spec.shortSize && !real && conversion != 'p') narrow[n++] = 'h';
    narrow[n++] = conversion;
    narrow[n] = 0;
    char buffer[NumberBuffer];
    int written;
    if (real)
        written = std::snprintf(buffer, sizeof buffer, narrow, insertReal(insert));
    else if (conversion == 'p')
        written = std::snprintf(buffer, sizeof buffer, narrow,
                                reinterpret_cast<void*>(uintptr_t(uint32_t(insertNumber(insert)))));
    else
        written = std::snprintf(buffer, sizeof buffer, narrow, insertNumber(insert));
    // snprintf returns the length it wanted, so only a negative result matters here. The copy runs
    // to the terminator and gives at most 255 cells: 1e300 under %f needs 308 and is cut.
    if (written < 0) return;
    for (int i = 0; buffer[i]; ++i) out->put(char16_t(uint8_t(buffer[i])));
}

}  // namespace

int wideFormat(char16_t* dst, int capacity, const char16_t* format, const FormatInsert* inserts, int insertCount) {
    if (!dst || !format || capacity <= 0) return WideFormatNothingWritten;
    Output out{dst, capacity};
    int next = 0;
    bool wroteAny = false;
    for (int i = 0; format[i];) {
        if (format[i] != u'%') {
            out.put(format[i++]);
            wroteAny = true;
            continue;
        }
        if (format[i + 1] == u'%') {
            out.put(u'%');
            wroteAny = true;
            i += 2;
            continue;
        }
        Spec spec;
        int after = parseSpec(format, i + 1, &spec);
        // Only the '%' is written and no insert is used; the cells after it are then read as
        // ordinary text, so %5q comes out unchanged.
        if (after < 0) {
            out.put(u'%');
            wroteAny = true;
            ++i;
            continue;
        }
        const FormatInsert* insert = next < insertCount && inserts ? &inserts[next] : nullptr;
        ++next;
        // Set even if the conversion yields no cells: %s with null text returns 0 and an empty
        // dst, while an empty format leaves dst untouched.
        wroteAny = true;
        if (spec.conversion == u's') {
            const char16_t* text = insert && insert->kind == FormatInsert::Kind::Text ? insert->text : nullptr;
            int length = 0;
            if (text)
                while (text[length]) ++length;
            writePadded(&out, text ? text : u"", length, spec);
        } else if (spec.conversion == u'c') {
            char16_t c = char16_t(uint32_t(insertNumber(insert)) & 0xFFFF);
            writePadded(&out, &c, 1, spec);
        } else {
            writeNumber(&out, spec, insert);
        }
        i = after;
    }
    if (!wroteAny) return WideFormatNothingWritten;
    dst[out.length] = 0;
    return 0;
}

}  // namespace vkscript
