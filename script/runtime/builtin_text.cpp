// The text functions of the built-in library: cuts in characters, bytes of the 16-bit text and
// bytes of the host code page; case, trims, repeats, characters and codes, finds, comparison
// and lengths.
#include <cstring>
#include <vector>

#include "core/error_ids.h"
#include "platform/code_page.h"
#include "module/module_records.h"
#include "runtime/builtin_routines.h"
#include "runtime/interpreter.h"
#include "runtime/compare_text.h"
#include "runtime/fused_forms.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"
#include "runtime/string_heap.h"
#include "runtime/text_conversion.h"
#include "runtime/wide_text_library.h"

namespace vkscript {

namespace {

// Cuts, builds, searches and measures script text. A builtin finds its operands in consecutive
// cells starting at first, and its result replaces the content of first. The cuts and lengths
// share helpers steered by a Form: Bytes splits the 16-bit characters themselves, while HostBytes
// works on a copy converted to the host code page. A text taken with cellText may point into an
// operand cell, so a result has to be computed before that cell is released or overwritten.
// Operand positions count from 1, buffer offsets from 0.
constexpr int32_t MaxCharacters = 32000;
// Two bytes for each of the 32000 characters, so byte operands can reach the same furthest text.
constexpr int32_t MaxBytes = 64000;

[[noreturn]] void illegalCall(Engine* engine) { raiseError(engine, run_error::IllegalFunctionCall); }

// The ordinary space and the full-width space U+3000 count as blank; a tab or a no-break space
// stays in the text when it is trimmed.
bool isBlank(char16_t c) { return c == u' ' || c == u'\u3000'; }

// ---- Byte form: the 16-bit text as bytes, low byte first -----------------------------------

uint8_t byteAt(const char16_t* chars, uint32_t i) {
    // Bytes 2k and 2k+1 share character k: for U+3042 at the front, byte 0 is 0x42 and byte 1 is
    // 0x30.
    char16_t c = chars[i / 2];
    return uint8_t(i % 2 ? c >> 8 : c);
}

// `count` bytes of the text from byte `start`, packed two to a character (an odd last byte
// gets a zero second byte).
void setByteSlice(Value* first, Engine* engine, CellText text, uint32_t start, uint32_t count) {
    // Rounded up, so 3 bytes take 2 characters.
    uint32_t length = (count + 1) / 2;
    // With an even start the source and result characters line up, so whole characters are copied
    // straight into the new string. The copy is finished before the result replaces the cell the
    // text came from.
    if (start % 2 == 0) {
        char16_t* s = allocString(engine, length, textBytes(length, 1), 0);
        std::memcpy(s, text.chars + start / 2, count / 2 * 2);
        // With an even start and an odd count the last byte is the low half of its character:
        // start 2 and count 3 end on byte 4, the low byte of character 2.
        if (count % 2) s[length - 1] = char16_t(byteAt(text.chars, start + count - 1));
        setOwnedStringResult(first, engine, s);
        return;
    }
    // With an odd start a result character joins halves of two source characters, so it is put
    // together byte by byte. The buffer has at least one element so that data() can be used for an
    // empty slice too.
    std::vector<char16_t> out(length ? length : 1);
    for (uint32_t k = 0; k < count; ++k) {
        uint8_t b = byteAt(text.chars, start + k);
        // The low byte is stored first and the high byte added to it. Bytes 1 and 2 of "AB" (41 00
        // 42 00) are 00 and 42, which give the character 0x4200.
        out[k / 2] = char16_t(k % 2 ? out[k / 2] | (b << 8) : b);
    }
    setStringResult(first, engine, out.data(), length);
}

// ---- Host byte form ----------------------------------------------------------------------

struct HostText {
    // Larger than the converted text; length, not bytes.size(), tells how many bytes are valid.
    std::vector<char> bytes;
    uint32_t length = 0;
};

// Gives an independent copy, so the cell the text came from may be overwritten while the copy is
// in use. An empty text skips the conversion and has length 0; a negative answer from the
// converter raises an illegal function call.
HostText toHostText(Engine* engine, CellText text) {
    HostText host;
    host.bytes.resize(textBytes(text.length, 0) + 2);
    int32_t n = text.length ? wideToHostText(text.chars, host.bytes.data(), text.length, engine->stringConverter) : 0;
    if (n < 0) illegalCall(engine);
    host.length = uint32_t(n);
    return host;
}

// The range must begin and end on character boundaries, because its bytes are converted apart from
// their neighbours. The result can be shorter than count: 4 bytes holding two double-byte
// characters become 2 characters.
void setHostSlice(Value* first, Engine* engine, const HostText& host, uint32_t start, uint32_t count) {
    std::vector<char16_t> out(count + 1);
    int32_t n = count ? hostTextToWide(host.bytes.data() + start, out.data(), count, engine->stringConverter) : 0;
    if (n < 0) illegalCall(engine);
    setStringResult(first, engine, out.data(), uint32_t(n));
}

// The character boundary at or before byte `at` (a cut never ends inside a pair).
uint32_t boundaryAtOrBefore(const HostText& host, uint32_t at) {
    // The walk starts at byte 0 because a trail byte can have a value that is also a lead byte, so
    // a byte looked at alone does not tell its role. Callers keep at within host.length.
    uint32_t i = 0;
    while (i < at) {
        // A lead byte in the last position has no partner and counts as a character of one byte.
        uint32_t step = IsDBCSLeadByte(uint8_t(host.bytes[i])) && i + 1 < host.length ? 2 : 1;
        // For "A" followed by a pair, at 2 falls inside the pair: from i = 1 a step of 2 would
        // reach 3, so the answer is 1.
        if (i + step > at) break;
        i += step;
    }
    return i;
}
// The character boundary at or after byte `at` (a cut never begins on a trail byte).
uint32_t boundaryAtOrAfter(const HostText& host, uint32_t at) {
    // Rounds the other way from boundaryAtOrBefore: for "A" followed by a pair, at 2 goes 0, 1, 3
    // and answers 3.
    uint32_t i = 0;
    while (i < at) i += IsDBCSLeadByte(uint8_t(host.bytes[i])) && i + 1 < host.length ? 2 : 1;
    return i < host.length ? i : host.length;
}

// Chooses the unit in which counts and positions are measured, and with it the upper limit of
// those operands.
enum class Form { Characters, Bytes, HostBytes };

// Without a double-byte code page the host form cuts by character, with no conversion. Callers
// take the operand limit from the form asked for, so such a cut still accepts counts up to 64000.
Form effective(Form form) { return form == Form::HostBytes && !isDoubleByteSystem() ? Form::Characters : form; }

void cutText(Value* first, Engine* engine, Form form, bool right) {
    // A Null text ends the cut here with no error, before the count is looked at.
    if (!textOperand(first, engine)) return;
    int32_t count = countOperand(first + 1, engine, 0, form == Form::Characters ? MaxCharacters : MaxBytes);
    CellText text = cellText(*first);
    switch (effective(form)) {
        case Form::Characters: {
            // A count beyond the text means the whole text. The lower bound of 0 given to
            // countOperand keeps the cast to unsigned from turning a negative count into a huge
            // one.
            uint32_t n = uint32_t(count) < text.length ? uint32_t(count) : text.length;
            // The whole text is wanted and the cell is already a plain String, so it stays as it
            // is without a copy. A cell with further type flags goes on to setStringResult, which
            // gives it a String of its own.
            if (n == text.length && !(first->type & FixedString) && first->type == uint16_t(ValueType::String)) return;
            setStringResult(first, engine, text.chars + (right ? text.length - n : 0), n);
            return;
        }
        case Form::Bytes: {
            uint32_t total = text.length * 2;
            uint32_t n = uint32_t(count) < total ? uint32_t(count) : total;
            // The right cut can start on an odd byte: 3 bytes from the right of "AB" (4 bytes)
            // start at byte 1 and take the slower path of setByteSlice.
            setByteSlice(first, engine, text, right ? total - n : 0, n);
            return;
        }
        case Form::HostBytes: {
            HostText host = toHostText(engine, text);
            uint32_t n = uint32_t(count) < host.length ? uint32_t(count) : host.length;
            // Both sides round inwards, so a split pair is dropped and the result may hold fewer
            // bytes than asked. For "A" followed by a pair, the left 2 bytes give "A" and the
            // right 1 byte gives an empty text.
            if (right) {
                uint32_t start = boundaryAtOrAfter(host, host.length - n);
                setHostSlice(first, engine, host, start, host.length - start);
            } else {
                setHostSlice(first, engine, host, 0, boundaryAtOrBefore(host, n));
            }
            return;
        }
    }
}

// Mid of a String by character with typed numbers, the commonest cut: the checks and the
// result of the general path below, taken directly. False when the operands are of another kind.
bool midOfPlainOperands(Value* first, Engine* engine) {
    // plainMidOperands has to deliver a zero-based start and a count that fits the text, since
    // both are used below without another clamp.
    uint32_t start, count;
    if (!plainMidOperands(first, engine, &start, &count)) return false;
    char16_t* source = first->payload.string;
    if (count == stringLength(source)) return true;  // the whole text: the same string
    // The count is tested first, so no character is read for an empty cut. One character below 256
    // comes from characterString instead of a new string.
    char16_t* result = count == 1 && source[start] < 256 ? characterString(engine, source[start])
                                                         : newStringFromText(engine, source + start, count);
    // Released only after the copy, which reads from source. The type of the cell is not
    // rewritten, as it holds a String before and after.
    releaseString(engine, source);
    first->payload.bits = 0;
    first->payload.string = result;
    return true;
}

void midText(Value* first, Engine* engine, Form form) {
    if (FastPaths && form == Form::Characters && midOfPlainOperands(first, engine)) return;
    if (!textOperand(first, engine)) return;
    int32_t limit = form == Form::Characters ? MaxCharacters : MaxBytes;
    // The lower bound of 1 keeps the subtraction from wrapping below zero.
    uint32_t start = uint32_t(countOperand(first + 1, engine, 1, limit)) - 1;
    // A type of zero, leaving InVariant aside, marks a length that was not given. The limit then
    // stands in for it and the clamp reduces it to the rest of the text.
    bool all = (first[2].type & ~InVariant) == 0;
    uint32_t count = all ? uint32_t(limit) : uint32_t(countOperand(first + 2, engine, 0, limit));
    CellText text = cellText(*first);
    // The start is pulled back first, so total - from cannot wrap. With total 5, a start operand
    // of 8 gives from 5 and n 0, while a start operand of 3 with length 10 gives from 2 and n 3.
    auto clamp = [](uint32_t total, uint32_t& from, uint32_t& n) {
        if (from > total) from = total;
        if (n > total - from) n = total - from;
    };
    switch (effective(form)) {
        case Form::Characters:
            clamp(text.length, start, count);
            setStringResult(first, engine, text.chars + start, count);
            return;
        case Form::Bytes:
            clamp(text.length * 2, start, count);
            setByteSlice(first, engine, text, start, count);
            return;
        case Form::HostBytes: {
            HostText host = toHostText(engine, text);
            clamp(host.length, start, count);
            uint32_t from = boundaryAtOrAfter(host, start);
            // The end is counted from the start asked for, not from the moved one. In "A", a pair,
            // "B", offset 2 with count 2 moves from to 3 and ends at 4, giving "B" alone. A count
            // of 0 inside a pair would end before from, hence the first test.
            uint32_t end = start + count < from ? from : boundaryAtOrBefore(host, start + count);
            setHostSlice(first, engine, host, from, end > from ? end - from : 0);
            return;
        }
    }
}

// The character operand of the repeats: its 16-bit character.
char16_t hostCodeCharacter(Value* cell, Engine* engine);

char16_t codeOperandCharacter(Value* cell, Engine* engine, bool host) {
    if (host) return hostCodeCharacter(cell, engine);
    // The range takes both the signed and the unsigned spelling of a 16-bit code: -1 and 65535
    // both become 0xFFFF.
    int32_t code = countOperand(cell, engine, -32768, 65535);
    return char16_t(code);
}

char16_t hostCodeCharacter(Value* cell, Engine* engine) {
    int32_t code = countOperand(cell, engine, -32768, 65535);
    uint16_t word = uint16_t(code);
    // A plain character is its own host byte: the conversion below gives it back by value.
    if (FastPaths && word && isPlainCharacter(word)) return char16_t(word);
    char bytes[3] = {};
    uint32_t n;
    // Codes below 256 are one host byte; larger ones are a pair with the lead byte in the high
    // half. 33088 (0x8140), or the same code written as -32448, splits into 0x81 and 0x40.
    if (word < 256) {
        bytes[0] = char(word);
        n = 1;
    } else {
        // Where the code page has no lead bytes, this refuses codes above 255.
        if (!IsDBCSLeadByte(uint8_t(word >> 8))) illegalCall(engine);
        bytes[0] = char(word >> 8);
        bytes[1] = char(word);
        n = 2;
    }
    char16_t out[4] = {};
    int32_t written = hostTextToWide(bytes, out, n, engine->stringConverter);
    // The bytes must make exactly one 16-bit character; a failed conversion or another count is
    // refused.
    if (written != 1) illegalCall(engine);
    return out[0];
}

// The count is in first and the character in first + 1, given either as text or as a code. A count
// of 3 with "xy" gives "xxx".
void repeat(Value* first, Engine* engine, bool host) {
    requireScalarOperand(first + 1, engine);
    int32_t count = countOperand(first, engine, 0, MaxCharacters);
    Value* character = first + 1;
    const Value* held = followVariantReference(character);
    char16_t c;
    switch (held->type & TypeMask) {
        case uint16_t(ValueType::Null):
            // raiseError does not return, so control does not run on into the String case.
            raiseError(engine, run_error::InvalidUseOfNull);
        case uint16_t(ValueType::String): {
            CellText text = cellText(*held);
            // Checked whatever the count is, so an empty text is refused even when nothing is to
            // be repeated.
            if (!text.length) illegalCall(engine);
            c = text.chars[0];
            break;
        }
        default:
            c = codeOperandCharacter(character, engine, host);
    }
    char16_t* s = allocString(engine, uint32_t(count), textBytes(uint32_t(count), 1), 0);
    for (int32_t i = 0; i < count; ++i) s[i] = c;
    setOwnedStringResult(first, engine, s);
}

// The 1-based position of pattern in text at or after start (1-based), 0 when none.
uint32_t findFrom(const char16_t* text, uint32_t length, const char16_t* pattern, uint32_t patternLength,
                  uint32_t start) {
    // Comes before the test for an empty pattern, so an empty pattern is found at start only if
    // start lies within the text; in an empty text the answer is 0.
    if (start > length) return 0;
    if (!patternLength) return start;
    if (patternLength > length) return 0;
    char16_t head = pattern[0];
    // The bound keeps the comparison inside the text. The first character is tested before memcmp,
    // and for a pattern of one character memcmp compares zero bytes and agrees. "b" in "abcb" from
    // start 3 is found at i = 3, position 4.
    for (uint32_t i = start - 1; i + patternLength <= length; ++i)
        if (text[i] == head && std::memcmp(text + i + 1, pattern + 1, (patternLength - 1) * 2) == 0) return i + 1;
    return 0;
}

// The find operands: [start], text, pattern; false when either text is Null (the result then
// is Null).
bool findOperands(Value* first, Engine* engine, int32_t limit, uint32_t* start) {
    *start = (first->type & ~InVariant) == 0 ? 1 : uint32_t(countOperand(first, engine, 1, limit));
    requireScalarOperand(first + 1, engine);
    requireScalarOperand(first + 2, engine);
    // Both texts are taken before either answer is tested, so the second is processed even when
    // the first is Null.
    bool textGiven = textOperand(first + 1, engine);
    bool patternGiven = textOperand(first + 2, engine);
    if (!textGiven || !patternGiven) {
        // On false the Null result is already in first, so the caller has only to return.
        releaseOperandCell(engine, first);
        first->payload.bits = 0;
        first->type = uint16_t(ValueType::Null);
        return false;
    }
    return true;
}

void setLongResult(Value* first, Engine* engine, int32_t n, uint16_t flags = 0) {
    // Frees what first held, so texts read from that cell must not be used after this call; n has
    // to be computed beforehand.
    releaseOperandCell(engine, first);
    setLong(*first, n, flags);
}

// Measures either storage or text. Records, fixed strings and typed numeric variables report their
// declared size, while other values are turned into text and measured in the given form.
void textLengthOf(Value* first, Engine* engine, Form form) {
    Value* cell = first;
    const Value* v = followVariantReference(cell);
    uint16_t type = v->type;
    // True for a reference to a typed variable, not for one to a Variant. Variants are followed to
    // the value they hold.
    bool variable = (cell->type & ByRef) && cell->type != (uint16_t(ValueType::Variant) | ByRef);
    if ((type & TypeMask) == uint16_t(ValueType::Null)) raiseError(engine, run_error::InvalidUseOfNull);
    if ((type & TypeMask) == uint16_t(ValueType::RecordRef) && !(type & ContainerMask)) {
        // A record: the length word of its user-defined type.
        auto* module = static_cast<Module*>(v->pointer);
        // A record reference without a module has no type to look up and reports 0.
        uint16_t length = module ? recordWord(module, v->extra, TypeLength) : 0;
        setLongResult(first, engine, length, InVariant);
        return;
    }
    if (variable) {
        uint16_t t = type & TypeMask;
        if (type & FixedString) {
            // The length is in the low 16 bits, counted in characters: a fixed string of 10
            // reports 10, or 20 in the Bytes form, whatever it contains.
            setLongResult(first, engine, int32_t(cell->payload.fixed.length & 0xFFFF) * (form == Form::Bytes ? 2 : 1),
                          InVariant);
            return;
        }
        // Storage sizes in bytes, indexed by the number of the value type. A variable of type 5
        // reports 8 whatever number it holds, and in every form.
        static constexpr int32_t sizes[7] = {0, 0, 2, 4, 4, 8, 8};
        if (t >= 2 && t <= 6) {
            setLongResult(first, engine, sizes[t], InVariant);
            return;
        }
        // Any other variable: its value, measured as text.
        Value copy;
        // The value is copied out because the conversion to text below rewrites the cell; the
        // variable itself must keep its value and type. The cell held only a reference, so nothing
        // is released before it is overwritten.
        copyValueByType(engine->currentContext, cell->payload.ref.target, uint16_t(type & ~ByRef), &copy);
        *cell = copy;
    } else if (cell != v) {
        Value copy;
        copyValue(engine, &copy, v);
        *cell = copy;
        // The flag lets a number from a Variant pass the test for mere values below and be
        // measured as text: 123 gives 3 characters or 6 bytes.
        cell->type |= InVariant;  // held in a Variant variable
    }
    requireScalarOperand(cell, engine);
    uint16_t t = cell->type & TypeMask;
    if (t == uint16_t(ValueType::Empty)) {
        setLongResult(first, engine, 0, InVariant);
        return;
    }
    // A typed number given as a mere value has no size to report.
    if (!(cell->type & InVariant) && !variable && t >= 2 && t <= 6) illegalCall(engine);
    if (t != uint16_t(ValueType::String)) valueToString(cell, engine);
    CellText text = cellText(*cell);
    int32_t n = int32_t(text.length);
    if (form == Form::Bytes) {
        n *= 2;
    } else if (form == Form::HostBytes) {
        // The converted text is needed only for its length and is discarded at once.
        n = int32_t(toHostText(engine, text).length);
    }
    setLongResult(first, engine, n, InVariant);
}

}  // namespace

void builtinLeftText(Value* first, Engine* engine) { cutText(first, engine, Form::Characters, false); }
void builtinRightText(Value* first, Engine* engine) { cutText(first, engine, Form::Characters, true); }
void builtinLeftBytes(Value* first, Engine* engine) { cutText(first, engine, Form::Bytes, false); }
void builtinRightBytes(Value* first, Engine* engine) { cutText(first, engine, Form::Bytes, true); }
void builtinLeftHostBytes(Value* first, Engine* engine) { cutText(first, engine, Form::HostBytes, false); }
void builtinRightHostBytes(Value* first, Engine* engine) { cutText(first, engine, Form::HostBytes, true); }
void builtinMidText(Value* first, Engine* engine) { midText(first, engine, Form::Characters); }
void builtinMidBytes(Value* first, Engine* engine) { midText(first, engine, Form::Bytes); }
void builtinMidHostBytes(Value* first, Engine* engine) { midText(first, engine, Form::HostBytes); }

namespace {
// The case is mapped in a string of its own: a one-character result may be a shared permanent one.
void mapCase(Value* first, Engine* engine, bool upper) {
    // A Null text is left as the result rather than raising an error.
    if (!textOperand(first, engine)) return;
    CellText text = cellText(*first);
    char16_t* s = newStringFromText(engine, text.chars, text.length);
    // An empty text has nothing to map and goes straight to the result.
    if (text.length)
        upper ? wideUpperInPlace(s, engine->stringConverter) : wideLowerInPlace(s, engine->stringConverter);
    setOwnedStringResult(first, engine, s);
}
}  // namespace

void builtinLowerCase(Value* first, Engine* engine) { mapCase(first, engine, false); }
void builtinUpperCase(Value* first, Engine* engine) { mapCase(first, engine, true); }

namespace {
void trim(Value* first, Engine* engine, bool left, bool right) {
    if (!textOperand(first, engine)) return;
    CellText text = cellText(*first);
    // The kept part is from up to but not including to. "  ab " gives from 2 and to 4. The right
    // scan stops at from, so a text of blanks alone ends with both equal and an empty result.
    uint32_t from = 0, to = text.length;
    if (left)
        while (from < to && isBlank(text.chars[from])) ++from;
    if (right)
        while (to > from && isBlank(text.chars[to - 1])) --to;
    // With nothing to trim, the string stays in the cell and is not copied. A fixed string is
    // excluded because its payload is not an ordinary string pointer.
    if (from == 0 && to == text.length && !(first->type & FixedString) &&
        (first->type & TypeMask) == uint16_t(ValueType::String)) {
        // Drops flags such as InVariant, so the result is a plain String as on the other path.
        first->type = uint16_t(ValueType::String);
        return;
    }
    setStringResult(first, engine, text.chars + from, to - from);
}
}  // namespace

void builtinTrimLeft(Value* first, Engine* engine) { trim(first, engine, true, false); }
void builtinTrimRight(Value* first, Engine* engine) { trim(first, engine, false, true); }
void builtinTrimBoth(Value* first, Engine* engine) { trim(first, engine, true, true); }

void builtinSpaceText(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    // The count is bounded before anything is allocated; 0 gives an empty text.
    int32_t count = countOperand(first, engine, 0, MaxCharacters);
    char16_t* s = allocString(engine, uint32_t(count), textBytes(uint32_t(count), 1), 0);
    for (int32_t i = 0; i < count; ++i) s[i] = u' ';
    setOwnedStringResult(first, engine, s);
}

void builtinRepeatHostChar(Value* first, Engine* engine) { repeat(first, engine, true); }
void builtinRepeatChar(Value* first, Engine* engine) { repeat(first, engine, false); }

void builtinHostCharText(Value* first, Engine* engine) {
    int32_t code;
    // The value put in code is not used: the test only shows that the cell holds a typed number.
    // hostCodeCharacter reads the cell again and applies the range checks.
    if (FastPaths && typedCount(*first, &code)) {
        // A typed code (a cell that owns nothing): the checks and the result of the path below.
        char16_t c = hostCodeCharacter(first, engine);
        first->payload.bits = 0;
        // The choice depends on the converted character, not on the code: on a Western European
        // code page 128 becomes U+20AC and needs a new string.
        first->payload.string = c < 256 ? characterString(engine, c) : newStringFromText(engine, &c, 1);
        first->type = uint16_t(ValueType::String);
        return;
    }
    requireScalarOperand(first, engine);
    char16_t c = hostCodeCharacter(first, engine);
    setStringResult(first, engine, &c, 1);
}

void builtinCharText(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    // The code is taken directly as a 16-bit character with no code page involved, so half of a
    // surrogate pair is accepted as well.
    char16_t c = char16_t(countOperand(first, engine, -32768, 65535));
    setStringResult(first, engine, &c, 1);
}

void builtinHostCharCode(Value* first, Engine* engine) {
    // A code cannot be Null, so here Null is an error, unlike in the cuts and case functions.
    if (!textOperand(first, engine)) raiseError(engine, run_error::InvalidUseOfNull);
    CellText text = cellText(*first);
    if (!text.length) illegalCall(engine);
    char bytes[8] = {};
    // Only the first character is converted; the rest of the text has no influence.
    int32_t n = wideToHostText(text.chars, bytes, 1, engine->stringConverter);
    if (n <= 0) illegalCall(engine);
    // The casts to uint8_t stop bytes from 0x80 up from counting as negative. Bytes 0x81 and 0x40
    // give 129 * 256 + 64 = 33088, which the host character function accepts back.
    int32_t code = n == 1 ? uint8_t(bytes[0]) : uint8_t(bytes[0]) * 256 + uint8_t(bytes[1]);
    setLongResult(first, engine, code);
}

void builtinCharCode(Value* first, Engine* engine) {
    if (!textOperand(first, engine)) raiseError(engine, run_error::InvalidUseOfNull);
    CellText text = cellText(*first);
    if (!text.length) illegalCall(engine);
    // The character is unsigned, so U+FFFF gives 65535 and not -1.
    setLongResult(first, engine, text.chars[0]);
}

void builtinFindText(Value* first, Engine* engine) {
    uint32_t start;
    if (!findOperands(first, engine, MaxCharacters, &start)) return;
    // Read only after the Null test, so with a Null text the compare operand is not checked. Left
    // out, it means 0, an exact comparison.
    int32_t compare = (first[3].type & ~InVariant) == 0 ? 0 : countOperand(first + 3, engine, 0, 1);
    CellText text = cellText(first[1]);
    CellText pattern = cellText(first[2]);
    uint32_t at;
    // Upper-casing is done only when findFrom will really compare characters; its other answers
    // depend on start and the lengths alone.
    if (compare == 1 && start <= text.length && pattern.length) {
        // The mapping works in place, so it gets copies and the operands' own strings stay
        // unchanged. The buffers keep their length, so a position found in them is also the
        // position in the original text.
        std::vector<char16_t> a(text.chars, text.chars + text.length), b(pattern.chars, pattern.chars + pattern.length);
        a.push_back(0);
        b.push_back(0);
        wideUpperSegments(a.data(), text.length, engine->stringConverter);
        wideUpperSegments(b.data(), pattern.length, engine->stringConverter);
        at = findFrom(a.data(), text.length, b.data(), pattern.length, start);
    } else {
        at = findFrom(text.chars, text.length, pattern.chars, pattern.length, start);
    }
    setLongResult(first, engine, int32_t(at));
}

void builtinFindBytes(Value* first, Engine* engine) {
    uint32_t start;
    if (!findOperands(first, engine, MaxBytes, &start)) return;
    CellText text = cellText(first[1]);
    CellText pattern = cellText(first[2]);
    uint32_t total = text.length * 2, patternBytes = pattern.length * 2;
    uint32_t at = 0;
    if (start > total) {
        at = 0;
    } else if (!patternBytes) {
        at = start;
    } else {
        // Steps by single bytes, so a match may begin in the middle of a character: the character
        // 0x4200 (bytes 00 42) is found in "AB" (41 00 42 00) at position 2. A pattern longer than
        // the text never enters the loop.
        for (uint32_t i = start - 1; i + patternBytes <= total && !at; ++i) {
            uint32_t k = 0;
            while (k < patternBytes && byteAt(text.chars, i + k) == byteAt(pattern.chars, k)) ++k;
            if (k == patternBytes) at = i + 1;
        }
    }
    setLongResult(first, engine, int32_t(at));
}

void builtinFindHostBytes(Value* first, Engine* engine) {
    // Handed over before any operand is touched, because builtinFindText reads and checks them
    // itself.
    if (!isDoubleByteSystem()) {
        builtinFindText(first, engine);
        return;
    }
    uint32_t start;
    if (!findOperands(first, engine, MaxBytes, &start)) return;
    // Start and result count host bytes, so both texts are converted before the search. On the
    // Japanese code page U+30A2 is 0x83 0x41; "A" (0x41) sought in that character followed by "A"
    // is found at 3, not at the trail byte at 2.
    HostText text = toHostText(engine, cellText(first[1]));
    HostText pattern = toHostText(engine, cellText(first[2]));
    uint32_t at = 0;
    if (start > text.length) {
        at = 0;
    } else if (!pattern.length) {
        at = start;
    } else {
        // Matches begin at character boundaries only.
        for (uint32_t i = boundaryAtOrAfter(text, start - 1); i + pattern.length <= text.length && !at;
             i += IsDBCSLeadByte(uint8_t(text.bytes[i])) && i + 1 < text.length ? 2 : 1)
            if (std::memcmp(text.bytes.data() + i, pattern.bytes.data(), pattern.length) == 0) at = i + 1;
    }
    setLongResult(first, engine, int32_t(at));
}

void builtinCompareText(Value* first, Engine* engine) {
    requireScalarOperand(first, engine);
    requireScalarOperand(first + 1, engine);
    bool a = textOperand(first, engine);
    bool b = textOperand(first + 1, engine);
    // Checked before the Null test, so an invalid mode is refused even when one of the texts is
    // Null.
    int32_t mode = (first[2].type & ~InVariant) == 0 ? 0 : countOperand(first + 2, engine, 0, 2);
    if (!a || !b) {
        releaseOperandCell(engine, first);
        first->payload.bits = 0;
        first->type = uint16_t(ValueType::Null);
        return;
    }
    CellText x = cellText(first[0]);
    CellText y = cellText(first[1]);
    // The comparison comes before the release, since x may point into the string that first holds.
    int r = compareText(engine, x.chars, x.length, y.chars, y.length, mode);
    releaseOperandCell(engine, first);
    setInteger(*first, int16_t(r));
}

void builtinTextLength(Value* first, Engine* engine) { textLengthOf(first, engine, Form::Characters); }
void builtinByteLength(Value* first, Engine* engine) { textLengthOf(first, engine, Form::Bytes); }

void builtinHostByteLength(Value* first, Engine* engine) {
    // Always the host code-page form, also where double-byte sets are off.
    textLengthOf(first, engine, Form::HostBytes);
}

}  // namespace vkscript
