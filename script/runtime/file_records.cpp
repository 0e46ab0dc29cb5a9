// Put and Get: values in their binary form (little-endian numbers, UTF-16 text, counted strings,
// Variant tags, records member by member with every element of their array members) at a record
// number of a Random file or a byte position of a Binary file.
#include <algorithm>
#include <cstring>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/assignment.h"
#include "runtime/file_operations.h"
#include "runtime/file_routines.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace fm = file_mode;

namespace {

// The 0 of the default branch means that the type has no fixed-size number form. Callers either
// turn it into TypeMismatch or deal with String, Empty and Null separately.
uint32_t plainBytes(ValueType t) {
    switch (t) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return 2;
        case ValueType::Long:
        case ValueType::Single:
            return 4;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            return 8;
        default:
            return 0;
    }
}

// A compile type's value type, for record members and array elements.
ValueType memberValueType(uint16_t declared) {
    // Indexed by the compile type code, so the order of the entries must follow those codes. Codes
    // of 8 and above give Empty, which storage() refuses with TypeMismatch.
    static constexpr ValueType types[8] = {ValueType::Variant, ValueType::Integer, ValueType::Long,
                                           ValueType::Single,  ValueType::Double,  ValueType::Currency,
                                           ValueType::String,  ValueType::Date};
    uint16_t compile = declared & CompileTypeMask;
    return compile < 8 ? types[compile] : ValueType::Empty;
}

// One transfer: the open file, its buffer, and whether text at the top level is counted.
class Transfer {
public:
    // The mode is read once here and decides both how top-level text is laid out and which error a
    // shortage of bytes raises. The file must not be null.
    Transfer(OpenFile* file) : file_(file), engine_(file->engine), random_(fileMode(file) == fm::random) {}

    // ---- writing ----
    void bytes(const void* p, uint32_t n) { fileBufferWrite(file_, p, n); }
    void word(uint16_t w) {
        uint8_t b[2] = {uint8_t(w), uint8_t(w >> 8)};
        bytes(b, 2);
    }
    // The count is in bytes, not characters: three characters give the word 6 and then six bytes.
    // Without a count, the reader has to know the length from elsewhere.
    void text(const char16_t* s, uint32_t length, bool counted) {
        if (counted) word(uint16_t(2 * length));
        for (uint32_t i = 0; i < length; ++i) word(s[i]);
    }
    // Text goes without a count only when it is a plain top-level value in a Binary file. "AB" is
    // then 4 bytes; in a Random file a count word makes it 6, and inside a Variant the tag makes
    // it 8.
    void writeValue(const Value& v, bool variant, bool topLevel) {
        ValueType t = valueType(v);
        if (v.type & ContainerMask) raiseError(engine_, run_error::TypeMismatch);
        if (variant) word(uint16_t(t));
        // Empty and Null have no content: in a Variant the tag alone stands for them, elsewhere
        // nothing is written.
        if (t == ValueType::Empty || t == ValueType::Null) return;
        if (t == ValueType::String) {
            text(v.payload.string, stringLength(v.payload.string), variant || random_ || !topLevel);
            return;
        }
        uint32_t n = plainBytes(t);
        if (!n) raiseError(engine_, run_error::TypeMismatch);
        writeNumber(&v.payload, n);
    }
    // n must not exceed the 8 bytes of the local buffer; the sizes plainBytes gives keep to that.
    void writeNumber(const void* storage, uint32_t n) {
        const auto* p = static_cast<const uint8_t*>(storage);
        uint8_t b[8];
        for (uint32_t i = 0; i < n; ++i) b[i] = p[i];  // the machine is little-endian, as the file
        bytes(b, n);
    }

    // ---- reading ----
    // n more bytes from the buffer, read ahead as needed (a Random record holds what was read).
    const uint8_t* take(uint32_t n) {
        // A Random file is never read further here, so a value longer than what was read raises
        // BadRecordLength at once. For a Binary file the loop goes on through short reads until n
        // bytes are there or a read brings none.
        while (uint32_t(fileBufferAvailable(file_)) < n) {
            if (random_ || !readMore(n - uint32_t(fileBufferAvailable(file_))))
                raiseError(engine_, random_ ? run_error::BadRecordLength : run_error::InputPastEndOfFile);
        }
        // The cursor is taken after the loop, because readMore works on the same buffer. The
        // pointer leads into that buffer, so callers copy the bytes out before they call take
        // again.
        const uint8_t* at = file_->cursor;
        file_->cursor += n;
        return at;
    }
    uint16_t readWordFromFile() {
        const uint8_t* p = take(2);
        return uint16_t(p[0] | (p[1] << 8));
    }
    char16_t* readText(uint32_t length) {
        if (length == 0) return emptyString(engine_);
        // The bytes are taken before the string is allocated, so a file that ends too early raises
        // with no new string left without an owner.
        const uint8_t* p = take(2 * length);
        char16_t* s = allocString(engine_, length, 2 * length, 0);
        for (uint32_t i = 0; i < length; ++i) s[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
        return s;
    }
    char16_t* readCountedText() {
        uint16_t count = readWordFromFile();
        // Each character takes two bytes, so an odd count cannot be text: 6 gives three
        // characters, 5 raises.
        if (count & 1) raiseError(engine_, random_ ? run_error::BadRecordLength : run_error::InputPastEndOfFile);
        return readText(count / 2u);  // take never serves bytes that were not read
    }
    // A value of type t read into a cell (no Variant tag).
    Value readValue(ValueType t, bool topLevelText, uint32_t textLength) {
        Value v{};
        if (t == ValueType::Empty || t == ValueType::Null) {
            v.type = uint16_t(t);
            return v;
        }
        if (t == ValueType::String) {
            // Top-level text has no count in the file, so the caller supplies the length in
            // characters; other text brings its own count.
            v.payload.string = topLevelText ? readText(textLength) : readCountedText();
            v.type = uint16_t(t);
            return v;
        }
        uint32_t n = plainBytes(t);
        if (!n) raiseError(engine_, run_error::TypeMismatch);
        // Copied bytewise, since a number can start at an address in the buffer that is not
        // aligned for its type.
        std::memcpy(&v.payload, take(n), n);
        v.type = uint16_t(t);
        return v;
    }
    Value readVariant() {
        uint16_t tag = readWordFromFile();
        // The tag comes from the file, so it is checked before it is used as a ValueType. A tag
        // that passes but has no binary form is still refused by readValue.
        if (tag > uint16_t(ValueType::Boolean) || tag == uint16_t(ValueType::Object) ||
            tag == uint16_t(ValueType::Error))
            raiseError(engine_, run_error::TypeMismatch);
        return readValue(ValueType(tag), false, 0);
    }

    // ---- storage of records, members and elements ----
    void storage(uint8_t* at, uint16_t declared, uint16_t extra, Module* module, bool write) {
        // For fixed text, extra is the length in characters and no count is stored: 5 characters
        // are 10 bytes. The branch comes first and does not use module, which may therefore be
        // null here.
        if (declared & DeclaredFixedText) {
            auto* chars = reinterpret_cast<char16_t*>(at);
            if (write) {
                text(chars, extra, false);
            } else {
                const uint8_t* p = take(2u * extra);
                for (uint32_t i = 0; i < extra; ++i) chars[i] = char16_t(p[2 * i] | (p[2 * i + 1] << 8));
            }
            return;
        }
        uint16_t compile = declared & CompileTypeMask;
        // For a record member, extra is the offset of its type's record in the module, and the
        // walk recurses into its members. Other objects are refused below.
        if (compile == CompileTypeObject && (declared & DeclaredUserType)) {
            record(at, module, extra, write);
            return;
        }
        ValueType t = memberValueType(declared);
        if (compile == CompileTypeObject || t == ValueType::Empty) raiseError(engine_, run_error::TypeMismatch);
        if (t == ValueType::Variant) {
            auto* held = reinterpret_cast<Value*>(at);
            if (write) {
                writeValue(*held, true, false);
            } else {
                // The new value is read completely before the old one is released, so an error
                // while reading leaves the member with a value it still owns.
                Value v = readVariant();
                releaseValue(engine_, held);
                *held = v;
                // readVariant gives a plain value; storage of a Variant carries this bit, so it is
                // put back.
                held->type |= InVariant;
            }
            return;
        }
        if (t == ValueType::String) {
            char16_t* s;
            std::memcpy(&s, at, sizeof s);
            if (write) {
                text(s, stringLength(s), true);
            } else {
                // Same order as for a Variant: read, store the new pointer, then release the old
                // string. Releasing first would leave a dangling pointer if the read raised.
                char16_t* incoming = readCountedText();
                std::memcpy(at, &incoming, sizeof incoming);
                releaseString(engine_, s);
            }
            return;
        }
        // Variant, String and objects have returned or raised by now, so n is 2, 4 or 8 and needs
        // no check for 0.
        uint32_t n = plainBytes(t);
        if (write)
            writeNumber(at, n);
        else
            std::memcpy(at, take(n), n);
    }

    // Writing and reading share this walk, so the order of the symbol table is the order in the
    // file. Members are filled in place: if a later one raises during a read, the earlier ones
    // keep their new values.
    void record(uint8_t* base, Module* module, uint16_t typeRecord, bool write) {
        // A type of another module is walked through the importing module's copy, which holds every member.
        SymbolTable members;
        std::memcpy(&members, module->dataArea + typeRecord + TypeMembers, sizeof members);
        for (uint8_t* member = nextSymbolRecord(&members, module->dataArea, nullptr); member;
             member = nextSymbolRecord(&members, module->dataArea, member)) {
            if (readWord(member + HeadKind) != RecordVariable) continue;
            uint16_t declared = readWord(member + HeadType);
            uint8_t* at = base + readWord(member + VariableStorage);
            if (declared & DeclaredList) raiseError(engine_, run_error::TypeMismatch);
            if (declared & DeclaredArray) {
                arrayMember(at, module, readWord(member + VariableArrayShape), write);
                continue;
            }
            // This word is the extra of storage(): the type record for a nested record, the length
            // for fixed text.
            storage(at, declared, readWord(member + VariableTypeRecord), module, write);
        }
    }

    // Every element of a fixed array member, first subscript fastest, as the storage lays them.
    void arrayMember(uint8_t* at, Module* module, uint16_t shape, bool write) {
        if (!shape || recordWord(module, shape, HeadKind) != RecordArrayShape)
            raiseError(engine_, run_error::TypeMismatch);
        // The second word of each dimension's four-byte entry is used as its element count, so
        // dimensions of 3 and 4 make 12 elements. Element e lies e * size bytes from the start.
        uint32_t elements = 1;
        for (uint16_t i = 0; i < recordWord(module, shape, ShapeDimensions); ++i)
            elements *= recordWord(module, shape, uint16_t(ShapeBounds + 4 * i + 2));
        uint16_t size = recordWord(module, shape, ShapeElementSize);
        uint16_t type = recordWord(module, shape, ShapeElementType);
        uint16_t extra = recordWord(module, shape, ShapeElementExtra);
        for (uint32_t e = 0; e < elements; ++e) storage(at + e * size, type, extra, module, write);
    }

    bool random() const { return random_; }

private:
    // Asks for room for at least a record length, so that small values do not each cost a host
    // read, then appends after the bytes already held. False means that the host had nothing more
    // to give.
    bool readMore(uint32_t wanted) {
        fileBufferGrow(file_, std::max<uint32_t>(wanted, file_->recordLength));
        uint32_t room = uint32_t(file_->bufferSize - file_->filled);
        int32_t read = fileServiceOf(engine_)->readFile(file_->hostHandle, file_->bufferStart + file_->filled, room);
        if (read < 0) raiseError(engine_, run_error::DeviceIOError);
        file_->filled += read;
        return read > 0;
    }

    OpenFile* file_;
    Engine* engine_;
    bool random_;
};

// True for a reference to a Variant as well as for a value taken out of one; both are written with
// a tag.
bool holdsVariant(const Value& cell) {
    return ((cell.type & ByRef) && valueType(cell) == ValueType::Variant) || (cell.type & InVariant);
}

// The file of a Put or Get with its checks, and the offset its position operand selects.
OpenFile* recordFile(Engine* engine, Value* first, uint16_t restriction, uint16_t accessBit) {
    // The checks run from restriction to open file, mode and access, and the first that fails
    // decides the error. The file's position is not touched here.
    checkRestriction(engine, restriction);
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    uint16_t mode = fileMode(file);
    if (mode != fm::random && mode != fm::binary) raiseError(engine, run_error::WrongFileModeForThisStatement);
    if (!(fileAccess(file) & accessBit)) raiseError(engine, run_error::PathFileAccessError);
    return file;
}

// Seeks to the position operand (Empty: stays); answers the record number (Random) or offset.
int64_t seekToPosition(OpenFile* file, const Value* position) {
    bool random = fileMode(file) == fm::random;
    if (valueType(*position) == ValueType::Empty) {
        int64_t at = fileCurrentOffset(file);
        // With records of 128 bytes, offset 256 is record 3, and so is offset 300, as the division
        // drops the rest.
        return random ? at / file->recordLength + 1 : at;
    }
    int64_t p = cellNumber(file->engine, position);
    if (p < 1) raiseError(file->engine, run_error::BadRecordNumber);
    // Positions count from 1: record 3 of 128 bytes starts at offset 256, byte position 5 at
    // offset 4. The answer differs by mode, a record number counting from 1 or an offset counting
    // from 0, and callers must treat it accordingly.
    int64_t offset = random ? (p - 1) * file->recordLength : p - 1;
    fileSeekTo(file, offset);
    return random ? p : offset;
}

// Bytes a value needs in a Random record (a record counts as the record length).
uint32_t randomBytes(Engine* engine, const Value& cell, const Value& value, uint16_t recordLength) {
    ValueType t = valueType(value);
    if (t == ValueType::RecordRef) return recordLength;
    uint32_t content = t == ValueType::Empty || t == ValueType::Null ? 0
                       : t == ValueType::String                      ? 2 * stringLength(value.payload.string)
                                                                     : plainBytes(t);
    // A content of 0 is right for Empty, Null and an empty string; for other types it means that
    // there is no binary form.
    if (t != ValueType::String && t != ValueType::Empty && t != ValueType::Null && !content)
        raiseError(engine, run_error::TypeMismatch);
    // A fixed string's cell keeps its length in characters in the owner field, and its text is
    // written without a count.
    if (cell.type & FixedString) return 2u * uint32_t(reinterpret_cast<uintptr_t>(cell.payload.ref.owner));
    if (holdsVariant(cell)) return 2 + content + (t == ValueType::String ? 2 : 0);
    return content + (t == ValueType::String ? 2 : 0);
}

}  // namespace

uint16_t filePutRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = recordFile(engine, first, RestrictWriting, fm::writeAccess);
    const Value& cell = first[2];
    if (cell.type & ContainerMask) return run_error::TypeMismatch;
    bool byRef = cell.type & ByRef;
    // A reference is read through to its value, except for fixed strings and records: their cells
    // hold the address together with the length or the type record, which the writing below needs.
    Value value = byRef && !(cell.type & FixedString) && valueType(cell) != ValueType::RecordRef
                      ? readStorage(cell.payload.ref.target, cell.type)
                      : cell;
    if (value.type & ContainerMask) return run_error::TypeMismatch;
    // Checked before the seek, so a value that is too long leaves the file's position and content
    // alone.
    if (fileMode(file) == fm::random && randomBytes(engine, cell, value, file->recordLength) > file->recordLength)
        return run_error::BadRecordLength;
    int64_t record = seekToPosition(file, &first[1]);
    fileBufferReset(file);
    Transfer out(file);
    if (valueType(cell) == ValueType::RecordRef) {
        out.record(static_cast<uint8_t*>(cell.payload.ref.target), static_cast<Module*>(cell.pointer), cell.extra,
                   true);
    } else if (cell.type & FixedString) {
        out.text(static_cast<char16_t*>(cell.payload.ref.target),
                 uint32_t(reinterpret_cast<uintptr_t>(cell.payload.ref.owner)), false);
    } else {
        out.writeValue(value, holdsVariant(cell), true);
    }
    fileBufferFlush(file);
    // A Random file moves on to the next record however few bytes were written: after record 3 of
    // 128 bytes it stands at offset 384.
    if (out.random()) fileSeekTo(file, record * file->recordLength);
    return 0;
}

uint16_t fileGetRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    Value* target = first + 2;
    ValueType t = valueType(*target);
    // The target must be a reference, since the value read is stored through it. A wrong target is
    // answered before the file number is looked up.
    bool allowed = (target->type & ByRef) && !(target->type & ContainerMask) &&
                   (t == ValueType::Empty || isNumericType(t) || t == ValueType::String || t == ValueType::Error ||
                    t == ValueType::Boolean || t == ValueType::Variant || t == ValueType::RecordRef);
    if (!allowed) return run_error::TypeMismatch;
    OpenFile* file = recordFile(engine, first, RestrictReading, fm::readAccess);
    int64_t record = seekToPosition(file, &first[1]);
    // seekToPosition answered a record number for a Random file, which is turned back into its
    // offset here; for a Binary file the answer is the offset already.
    int64_t start = fileMode(file) == fm::random ? (record - 1) * file->recordLength : record;
    fileBufferReset(file);
    int32_t read = fileServiceOf(engine)->readFile(file->hostHandle, file->bufferStart, uint32_t(file->bufferSize));
    if (read < 0) return run_error::DeviceIOError;
    if (read == 0) return 0;  // nothing there: the target stays as it was
    file->filled = read;
    Transfer in(file);
    if (t == ValueType::RecordRef) {
        in.record(static_cast<uint8_t*>(target->payload.ref.target), static_cast<Module*>(target->pointer),
                  target->extra, false);
    } else if (target->type & FixedString) {
        // Passing DeclaredFixedText selects the branch that fills the characters in place, so no
        // module is needed.
        in.storage(static_cast<uint8_t*>(target->payload.ref.target), DeclaredFixedText,
                   uint16_t(reinterpret_cast<uintptr_t>(target->payload.ref.owner)), nullptr, false);
    } else if (t == ValueType::Variant) {
        Value v = in.readVariant();
        v.type |= InVariant;
        Value cells[2] = {*target, v};
        assignVariant(cells, engine);
    } else {
        Value old = readStorage(target->payload.ref.target, target->type);
        // In a Binary file the string's present length decides how much is read: one of 10
        // characters takes 20 bytes, an empty one takes none. In a Random file the stored count is
        // used instead.
        uint32_t length = t == ValueType::String ? stringLength(old.payload.string) : 0;
        Value v = in.readValue(t == ValueType::Empty ? ValueType::Empty : t, !in.random(), length);
        Value cells[2] = {*target, v};
        assignVariant(cells, engine);
    }
    // The host read usually runs past the value, so the position is set explicitly: to the next
    // record, or for a Binary file just behind the bytes used. A start of 4 with 10 bytes taken
    // gives 14.
    if (in.random())
        fileSeekTo(file, record * file->recordLength);
    else
        fileSeekTo(file, start + (file->cursor - file->bufferStart));
    return 0;
}

}  // namespace vkscript
