// Text transfer of numbered files: Print # and Write # (lines ended by CR LF), Input # with its
// field scanner, Line Input #, Input$ and InputB$. Input reads ahead into the buffer and then
// sets the file's position just after what it consumed, so the host's position stays the truth.
#include <algorithm>
#include <cstring>
#include <string>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "platform/code_page.h"
#include "runtime/host_calls.h"
#include "runtime/assignment.h"
#include "runtime/date_text.h"
#include "runtime/file_operations.h"
#include "runtime/file_routines.h"
#include "runtime/number_text.h"
#include "runtime/print_items.h"
#include "runtime/script_string.h"
#include "runtime/text_conversion.h"
#include "runtime/wide_text_library.h"

namespace vkscript {

namespace fm = file_mode;

namespace {

// Output routines collect converted text in the file's buffer and flush it once at the end of the
// statement. Input routines first check restriction, number and mode, then build a FileReader,
// which notes the host offset and empties the buffer, and pull bytes through peek and advance or
// through readAhead. The field readers sit on scan, which stops at a chosen set of character
// classes, and pass their result to storeInto. A successful read ends with settle, because
// read-ahead leaves the host position beyond the bytes used. The OpenFile buffer and cursor are
// shared state, so one statement must finish with them before the next one resets them.
constexpr char CR = 13, LF = 10;

// ---- Output ----------------------------------------------------------------------------------------

uint16_t writeFileText(ExecContext*, const char16_t* text, uint16_t length, bool continueLine, void* target) {
    // Matches the callback that filePrint hands to printItems; target is the OpenFile given there.
    // It leaves file->column alone, since filePrint copies the column back itself.
    auto* file = static_cast<OpenFile*>(target);
    // Room for the converted text and for CR LF is claimed in one step, before the cursor is used,
    // so the writes below need no further check.
    fileBufferGrow(file, textBytes(length, charset::hostNative) + 2u);
    if (length) {
        int32_t bytes =
            wideToHostText(text, reinterpret_cast<char*>(file->cursor), length, file->engine->stringConverter);
        // A negative count reports a failed conversion; it must be caught before it is added, or
        // the cursor would move backwards.
        if (bytes < 0) raiseError(file->engine, run_error::DeviceIOError);
        file->cursor += bytes;
    }
    if (!continueLine) {
        file->cursor[0] = uint8_t(CR);
        file->cursor[1] = uint8_t(LF);
        file->cursor += 2;
    }
    return 0;
}

// ---- Input: reading ahead from the current offset -------------------------------------------------

class FileReader {
public:
    // The offset is taken before any fill moves the host position; settle counts from it.
    explicit FileReader(OpenFile* file) : file_(file), start_(fileCurrentOffset(file)) { fileBufferReset(file); }

    // The next byte, or -1 at the end of the data.
    int peek() {
        // Refills only when the buffer is used up. A byte comes back as 0 to 255, so -1 cannot be
        // mistaken for data.
        if (fileBufferAvailable(file_) <= 0 && !fileBufferFill(file_)) return -1;
        return *file_->cursor;
    }
    // Makes no bounds check: call it only after peek has returned a byte.
    void advance() { ++file_->cursor; }
    // An offset from the buffer's start, not a pointer. It equals the bytes used since
    // construction as long as nothing resets the buffer in between.
    uint32_t consumed() const { return uint32_t(file_->cursor - file_->bufferStart); }
    const uint8_t* at(uint32_t offset) const { return file_->bufferStart + offset; }
    // Sets the file's position just after what was consumed.
    void settle() { fileSeekTo(file_, int64_t(start_) + consumed()); }
    // Lets readAhead work on the buffer directly instead of byte by byte.
    OpenFile* file() const { return file_; }

private:
    OpenFile* file_;
    int32_t start_;
};

// Classes of the field scanner.
enum : int {
    // Each class is a bit of its own so that callers can combine them into a stop mask. EndOfData
    // is in no caller's mask: scan returns it whatever the mask is. Carriage return has no class
    // because scan drops it before classifying.
    LineEnd = 1,
    Blank = 2,
    Quote = 4,
    Hash = 8,
    Comma = 16,
    Other = 32,
    EndOfData = 64,
};

int classify(int c) {
    switch (c) {
        case LF:
            return LineEnd;
        case ' ':
        case '\t':
            return Blank;
        case '"':
            return Quote;
        case '#':
            return Hash;
        case ',':
            return Comma;
        default:
            return Other;
    }
}

// Reads until a character of a class in mask (consumed and not copied; an Other stays unread);
// carriage returns are skipped. Answers the class that ended the scan.
int scan(FileReader& in, int mask, std::string* out) {
    // A character outside the mask is copied if out is given and otherwise dropped, which is how
    // leading blanks vanish when Blank is not in the mask. Carriage returns are dropped inside
    // quoted text too, so a quoted CR LF arrives as LF alone.
    for (;;) {
        int c = in.peek();
        if (c < 0) return EndOfData;
        if (c == CR) {
            in.advance();
            continue;
        }
        int cls = classify(c);
        if (cls & mask) {
            // An Other character is the first one of a field, so it stays in the buffer for the
            // next scan to copy. Delimiters have done their work and are consumed.
            if (cls != Other) in.advance();
            return cls;
        }
        if (out) out->push_back(char(c));
        in.advance();
    }
}

// After a field: blanks, then the comma or line end that ends it.
void skipToDelimiter(FileReader& in) { scan(in, Other | Comma | LineEnd, nullptr); }

// Goes by the explicit size, so the text does not have to end at a zero byte.
char16_t* hostText(Engine* engine, const std::string& text) {
    return newStringFromHostText(engine, text.data(), uint32_t(text.size()));
}

void storeInto(Engine* engine, Value* target, Value value) {
    if (isHostVariableReference(*target)) {  // the field goes to the host (request 38)
        // The value still belongs to this function after sending, so it is released here; on the
        // other path assignVariant consumes it.
        sendHostVariable(engine, target, &value);
        releaseOperandCell(engine, &value);
        return;
    }
    Value cells[2] = {*target, value};
    assignVariant(cells, engine);
}

// Wraps the string without copying it; whoever takes the cell takes over the string.
Value stringValue(char16_t* s) {
    Value v{};
    v.payload.string = s;
    v.type = uint16_t(ValueType::String);
    return v;
}

// The number a field's text gives as the target type (1: the smallest type that holds it), or
// false when it is no number.
bool numberOf(Engine* engine, const std::string& text, int target, Value* out) {
    std::u16string wide(text.begin(), text.end());
    // Where char is signed, the constructor above sign-extends bytes from 128 up: 0xE9 would
    // become 0xFFE9. This pass stores them again as 0x00E9.
    for (size_t i = 0; i < text.size(); ++i) wide[i] = char16_t(uint8_t(text[i]));
    setEmpty(*out);
    // Empty and overlong texts are turned away before the parser sees them; callers then fall back
    // to a string or to zero.
    return !wide.empty() && wide.size() <= size_t(NumberTextLimit) &&
           parseNumberText(wide.data(), int(wide.size()), out, target, NumberForm::Plain, numberLocale(engine)) ==
               NumberParsed;
}

void readVariantField(Engine* engine, FileReader& in, Value* target) {
    // Blank is missing from the mask, so leading blanks are skipped. The class that stops the scan
    // decides the kind of field.
    int cls = scan(in, Other | Comma | LineEnd | Quote | Hash, nullptr);
    std::string text;
    Value v{};
    switch (cls) {
        case EndOfData:
            // Has no break: the case relies on raiseError not returning.
            raiseError(engine, run_error::InputPastEndOfFile);
        case Comma:
        case LineEnd:
            break;  // Empty
        case Quote:
            // Only the closing quote ends this scan, so commas and line feeds inside the quotes
            // belong to the text.
            scan(in, Quote, &text);
            v = stringValue(hostText(engine, text));
            skipToDelimiter(in);
            break;
        case Hash: {
            scan(in, Hash, &text);
            char16_t* s = hostText(engine, text);
            Value date{};
            if (parseDateText(engine, s, nullptr, 0, &date)) {
                // The date has replaced the text, so the string is freed. In the other branch the
                // string itself becomes the value, without its hash marks.
                releaseString(engine, s);
                v.payload.date = date.payload.date;
                v.type = uint16_t(ValueType::Date);
            } else {
                v = stringValue(s);
            }
            skipToDelimiter(in);
            break;
        }
        default: {
            // A blank ends an unquoted field here, unlike in readStringField.
            int end = scan(in, Blank | Comma | LineEnd, &text);
            if (text.empty()) {
                v.type = uint16_t(ValueType::Null);
            } else if (!numberOf(engine, text, 1, &v)) {
                v = stringValue(hostText(engine, text));
            }
            // After a comma or line end the delimiter is already consumed; skipping again would
            // swallow the next field's delimiter.
            if (end == Blank) skipToDelimiter(in);
            break;
        }
    }
    storeInto(engine, target, v);
}

void readNumberField(Engine* engine, FileReader& in, Value* target, ValueType type) {
    // LineEnd is not in the mask, so empty lines before a number are passed over, whereas the
    // Variant and String readers take them as empty fields.
    int cls = scan(in, Other | Comma | Quote, nullptr);
    if (cls == EndOfData) raiseError(engine, run_error::InputPastEndOfFile);
    std::string text;
    int end = cls;
    if (cls == Other || cls == Quote) end = scan(in, Blank | Comma | LineEnd, &text);
    Value v{};
    // Boolean and Error are parsed as the smallest fitting number and left to the assignment to
    // convert.
    int parseType = type == ValueType::Boolean || type == ValueType::Error ? 1 : int(type);
    // Text that is no number, and an empty field before a comma, store 0 instead of raising an
    // error.
    if (!numberOf(engine, text, parseType, &v)) setInteger(v, 0);
    storeInto(engine, target, v);
    // Blanks alone can separate numbers. With "12 34,5" the first field ends at the blank, this
    // skip stops at the unread 3, and the next two fields give 34 and 5.
    if (end == Blank) skipToDelimiter(in);
}

void readStringField(Engine* engine, FileReader& in, Value* target) {
    int cls = scan(in, Other | Comma | LineEnd | Quote, nullptr);
    std::string text;
    switch (cls) {
        case EndOfData:
            raiseError(engine, run_error::InputPastEndOfFile);
        case Quote:
            scan(in, Quote, &text);
            skipToDelimiter(in);
            break;
        case Comma:
        case LineEnd:
            break;
        default:
            // Blank is not in the mask, so inner and trailing blanks are kept: "a b ,c" gives "a b
            // " and then "c". A quote inside the text ends the field.
            if (scan(in, Comma | LineEnd | Quote, &text) == Quote) skipToDelimiter(in);
            break;
    }
    storeInto(engine, target, stringValue(text.empty() ? emptyString(engine) : hostText(engine, text)));
}

OpenFile* inputFile(Engine* engine, const Value* number) {
    // Comes before the number is looked up, so a restricted engine reports the restriction even
    // for a number that is not open.
    checkRestriction(engine, RestrictReading);
    OpenFile* file = openFileOf(engine, cellNumber(engine, number));
    if (fileMode(file) != fm::input) raiseError(engine, run_error::WrongFileModeForThisStatement);
    return file;
}

// Variables Input # and Line Input # may fill: a reference to typed or Variant storage.
bool isTextTarget(const Value& target) {
    ValueType t = valueType(target);
    return (target.type & ByRef) && !(target.type & ContainerMask) &&
           (t == ValueType::String || t == ValueType::Variant);
}

}  // namespace

void filePrint(ExecContext* context, Value* number, uint16_t count, bool continueLine, bool writeMode) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, number));
    uint16_t mode = fileMode(file);
    // The two refusals differ: Random and Binary files do not suit the statement at all, while an
    // Input file is merely open in the wrong mode.
    if (mode == fm::random || mode == fm::binary) raiseError(engine, run_error::WrongFileModeForThisStatement);
    if (mode == fm::input) raiseError(engine, run_error::BadFileMode);
    fileBufferReset(file);
    PrintFile target{file, file->column, writeFileText};
    // Write # passes width 0, meaning none, so its lines are not broken at the file's width.
    printItems(context, count, continueLine, &target, writeMode ? 0 : file->width, writeMode);
    // Copied back only after printItems returns, so an error raised there leaves the stored column
    // as it was.
    file->column = target.column;
    fileBufferFlush(file);
}

void fileInputList(ExecContext* context, Value* number, uint16_t count) {
    Engine* engine = context->engine;
    OpenFile* file = inputFile(engine, number);
    // Cell 0 holds the file number and cells 1 to count the targets. All are checked before the
    // first read, so a mismatch in the last one leaves the earlier variables and the file
    // untouched.
    for (uint16_t i = 1; i <= count; ++i) {
        const Value& target = number[i];
        ValueType t = valueType(target);
        bool allowed = (target.type & ByRef) && !(target.type & ContainerMask) &&
                       (t == ValueType::Empty || isNumericType(t) || t == ValueType::String || t == ValueType::Error ||
                        t == ValueType::Boolean || t == ValueType::Variant);
        if (!allowed) raiseError(engine, run_error::TypeMismatch);
    }
    // One reader serves the whole list, so bytes read ahead for one field are there for the next.
    FileReader in(file);
    for (uint16_t i = 1; i <= count; ++i) {
        Value* target = number + i;
        ValueType t = valueType(*target);
        if (t == ValueType::Variant || t == ValueType::Empty)
            readVariantField(engine, in, target);
        else if (t == ValueType::String)
            readStringField(engine, in, target);
        else
            readNumberField(engine, in, target, t);
    }
    in.settle();
}

uint16_t fileLineInputRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    Value* target = first + 1;
    if (!isTextTarget(*target)) return run_error::TypeMismatch;
    OpenFile* file = inputFile(engine, first);
    FileReader in(file);
    // Tells the end of the file from an empty line; once one byte exists, a last line without CR
    // LF is accepted.
    if (in.peek() < 0) return run_error::InputPastEndOfFile;
    uint32_t length = 0;
    for (;;) {
        int c = in.peek();
        if (c < 0) {
            length = in.consumed();
            break;
        }
        in.advance();
        // Only the pair CR LF ends the line; a lone CR or LF stays in the text. For "ab", CR, LF,
        // consumed is 4 and length 2. The test for at least 2 keeps the index from going below
        // zero when the first byte is LF.
        if (c == LF && in.consumed() >= 2 && *in.at(in.consumed() - 2) == uint8_t(CR)) {
            length = in.consumed() - 2;
            break;
        }
    }
    std::string text(reinterpret_cast<const char*>(in.at(0)), length);
    storeInto(engine, target, stringValue(text.empty() ? emptyString(engine) : hostText(engine, text)));
    in.settle();
    return 0;
}

namespace {

OpenFile* charInputFile(Engine* engine, const Value* number) {
    checkRestriction(engine, RestrictReading);
    OpenFile* file = openFileOf(engine, cellNumber(engine, number));
    uint16_t mode = fileMode(file);
    if (mode != fm::input && mode != fm::binary) raiseError(engine, run_error::WrongFileModeForThisStatement);
    // The mode alone is not enough, since access is a separate part of the mode word.
    if (!(fileAccess(file) & fm::readAccess)) raiseError(engine, run_error::PathFileAccessError);
    return file;
}

// Reads ahead until count bytes are available or the data ends; the bytes available.
uint32_t readAhead(FileReader& in, uint32_t count) {
    OpenFile* file = in.file();
    // Needs a freshly reset buffer, since it compares the total filled with count. With count 300
    // and full reads of 128 bytes it fills 128, 256, then 384, and answers 300.
    while (uint32_t(file->filled) < count && fileBufferFill(file)) {
    }
    return std::min<uint32_t>(count, uint32_t(file->filled));
}

}  // namespace

uint16_t fileInputBytesRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    // The count must be read first, because the result is later written over the same cell.
    int32_t count = cellNumber(engine, first);
    OpenFile* file = charInputFile(engine, first + 1);
    if (count < 0 || count > int32_t(MaxFileBuffer)) return run_error::IllegalFunctionCall;
    FileReader in(file);
    if (readAhead(in, uint32_t(count)) < uint32_t(count)) return run_error::InputPastEndOfFile;
    // Rounds up to whole 16-bit units: 5 bytes need 3.
    uint32_t characters = (uint32_t(count) + 1) / 2;
    char16_t* s = characters ? allocString(engine, characters, 2 * characters, 0) : emptyString(engine);
    if (characters) {
        // Cleared before the copy, so with an odd count the unused half of the last unit is zero;
        // clearing it afterwards would erase the last byte.
        s[characters - 1] = 0;
        std::memcpy(s, in.at(0), uint32_t(count));
    }
    // readAhead does not move the cursor, so it is moved here for settle to count these bytes.
    file->cursor += count;
    setFileResult(context, first, stringValue(s));
    in.settle();
    return 0;
}

uint16_t fileInputCharsRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    int32_t count = cellNumber(engine, first);
    OpenFile* file = charInputFile(engine, first + 1);
    if (count < 0 || count > int32_t(MaxStringLength)) return run_error::IllegalFunctionCall;
    FileReader in(file);
    uint32_t bytes = uint32_t(count);
    if (isDoubleByteSystem()) {
        // Up to two bytes a character: count the characters the platform's step finds.
        uint32_t available = readAhead(in, 2u * uint32_t(count));
        std::string ahead(reinterpret_cast<const char*>(in.at(0)), available);
        // CharNextA expects zero-terminated text, which the copy provides and the raw buffer does
        // not.
        const char* p = ahead.c_str();
        int32_t found = 0;
        while (found < count && uint32_t(p - ahead.c_str()) < available) {
            p = CharNextA(p);
            ++found;
        }
        if (found < count) return run_error::InputPastEndOfFile;
        // The bytes the characters really took: for count 2 and one double-byte character followed
        // by "AB", p has moved 3 bytes, and B stays for the next read.
        bytes = uint32_t(p - ahead.c_str());
    } else if (readAhead(in, bytes) < bytes) {
        return run_error::InputPastEndOfFile;
    }
    std::string text(reinterpret_cast<const char*>(in.at(0)), bytes);
    file->cursor += bytes;
    setFileResult(context, first, stringValue(text.empty() ? emptyString(engine) : hostText(engine, text)));
    in.settle();
    return 0;
}

}  // namespace vkscript
