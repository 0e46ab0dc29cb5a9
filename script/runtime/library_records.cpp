// Records of user types converted for outside libraries and back: members walked in declaration
// order; texts converted into the library's character set; fixed-length strings one byte per
// character, after which every member moves to the next offset aligned for its type.
#include "runtime/library_records.h"

#include <cstddef>
#include <cstring>
#include <string>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Lays out a user-type record for an outside library and moves its members between the script's
// storage and that layout. memberForm and libraryForm work out sizes and alignments, calling each
// other for nested records, and convertMembers walks the same member list with the same rules, so
// both must stay in step or the buffer would be too small. Outward, convertRecordForLibrary
// allocates the buffer and records it and the made texts in the LibraryRecord. The way back needs
// that same LibraryRecord, type and set, and ends by releasing them.
constexpr uint16_t TypeFirstMember = TypeMembers + offsetof(SymbolTable, first);
constexpr uint32_t LargestAlignment = 8;
constexpr uint16_t CompileTypeString = 6;

struct MemberForm {
    uint32_t size;
    uint32_t alignment;
};

// Works only for alignments that are powers of two: alignUp(5, 4) is 8 & ~3 = 8, and alignUp(8, 4)
// stays 8.
uint32_t alignUp(uint32_t at, uint32_t alignment) { return (at + alignment - 1) & ~(alignment - 1); }

// Size of a plain member by its type (what the script form gives it).
uint32_t plainSize(Module* module, uint16_t member) {
    uint16_t type = recordWord(module, member, HeadType);
    // Array and list flags are tested before the base type, since an array of Integer still takes
    // 16 bytes and not 2.
    if (type & (DeclaredArray | DeclaredList)) return 16;
    if (type & (DeclaredScriptClass | DeclaredHostClass)) return 4;
    switch (type & CompileTypeMask) {
        case 1:
            return 2;
        case 2:
        case 3:
        case CompileTypeString:
            // For a String this is the size of its pointer. convertMembers copies pointers by
            // sizeof, so the two must agree, as they do with 4-byte pointers.
            return 4;
        case 4:
        case 5:
        case 7:
            return 8;
        case CompileTypeObject:
            return (type & DeclaredUserType)
                       ? recordWord(module, recordWord(module, member, VariableTypeRecord), TypeStorageSize)
                       : 16;
        default:
            return 16;
    }
}

bool isFixedText(uint16_t type) { return (type & DeclaredFixedText) != 0; }
// Arrays of String are left out: they cross as 16 raw bytes and their texts are not converted.
bool isText(uint16_t type) {
    return !(type & (DeclaredArray | DeclaredList)) && (type & CompileTypeMask) == CompileTypeString;
}
bool isNestedRecord(uint16_t type) {
    return !(type & (DeclaredArray | DeclaredList)) && (type & CompileTypeMask) == CompileTypeObject &&
           (type & DeclaredUserType);
}

MemberForm libraryForm(Module* module, uint16_t typeRecord);

MemberForm memberForm(Module* module, uint16_t member) {
    uint16_t type = recordWord(module, member, HeadType);
    // This test comes first because VariableTypeRecord holds the length in characters for a
    // fixed-length string, but the number of a type record for a nested record.
    if (isFixedText(type)) return {recordWord(module, member, VariableTypeRecord), 1};
    if (isNestedRecord(type)) {
        uint16_t nested = recordWord(module, member, VariableTypeRecord);
        // Only a nested record with text in it has a library layout that must be worked out;
        // another one keeps its script size and is copied whole.
        if (recordNeedsConversion(module, nested)) return libraryForm(module, nested);
    }
    uint32_t size = plainSize(module, member);
    // Alignment follows size, up to 8: a 16-byte Variant is aligned to 8, a Long to 4, an Integer
    // to 2.
    uint32_t alignment = size >= LargestAlignment ? LargestAlignment : size >= 4 ? 4 : size >= 2 ? 2 : 1;
    if (isNestedRecord(type)) {
        // An unconverted record keeps the alignment of its largest member.
        alignment = 1;
        uint16_t nested = recordWord(module, member, VariableTypeRecord);
        for (uint16_t m = recordWord(module, nested, TypeFirstMember); m; m = recordWord(module, m, HeadNextInList)) {
            MemberForm inner = memberForm(module, m);
            if (inner.alignment > alignment) alignment = inner.alignment;
        }
    }
    return {size, alignment};
}

// Adds up the members in order. An Integer, a fixed string of 5 and a Long end at 2, at 7 and,
// after moving from 7 to 8, at 12; the largest alignment is 4, so the size is 12.
MemberForm libraryForm(Module* module, uint16_t typeRecord) {
    uint32_t at = 0;
    uint32_t alignment = 1;
    for (uint16_t m = recordWord(module, typeRecord, TypeFirstMember); m; m = recordWord(module, m, HeadNextInList)) {
        MemberForm form = memberForm(module, m);
        at = alignUp(at, form.alignment) + form.size;
        if (form.alignment > alignment) alignment = form.alignment;
    }
    // The end is padded to the record's own alignment. A record that comes to no bytes counts as
    // 1, so the buffer asked for is never empty.
    return {alignUp(at ? at : 1, alignment), alignment};
}

// Characters of a fixed-length member into `length` bytes of the set, zero-filled.
void fixedToLibrary(Engine* engine, const char16_t* chars, uint32_t length, int32_t set, uint8_t* out) {
    std::memset(out, 0, length);
    if (!length) return;
    char16_t* text = newStringConverted(engine, chars, charset::engine, set, length);
    uint32_t bytes = textBytes(length, set);
    // The copy stops at the shorter of the two counts: extra converted bytes are cut off at the
    // member's length, and missing ones stay zero from the memset.
    std::memcpy(out, text, bytes < length ? bytes : length);
    releaseString(engine, text);
}

// `length` bytes of the set back into the member's characters, padded with blanks.
void fixedFromLibrary(Engine* engine, const uint8_t* in, uint32_t length, int32_t set, char16_t* chars) {
    // A library may fill the member to its last byte and leave no terminating zero. The copy
    // supplies one, which the conversion needs because it is given no length.
    std::string bytes(reinterpret_cast<const char*>(in), length);
    char16_t* text = newStringFromSet(engine, bytes.c_str(), set, MeasureText);
    uint32_t n = stringLength(text);
    // The script member has room for exactly `length` characters and no terminator, so a longer
    // text is cut. A text of 2 characters in a member of 5 gets 3 blanks.
    if (n > length) n = length;
    std::memcpy(chars, text, n * sizeof(char16_t));
    for (uint32_t i = n; i < length; ++i) chars[i] = u' ';
    releaseString(engine, text);
}

// Two offsets run side by side: the script one is read from each member's record, the library one
// is built up in `at`. A nested record starts again from 0 at its own address, which is already
// aligned for its largest member.
void convertMembers(Engine* engine, Module* module, uint16_t typeRecord, int32_t set, uint8_t* record, uint8_t* buffer,
                    LibraryRecord* converted, bool back) {
    uint32_t at = 0;
    for (uint16_t m = recordWord(module, typeRecord, TypeFirstMember); m; m = recordWord(module, m, HeadNextInList)) {
        MemberForm form = memberForm(module, m);
        at = alignUp(at, form.alignment);
        uint16_t type = recordWord(module, m, HeadType);
        uint8_t* script = record + recordWord(module, m, VariableStorage);
        uint8_t* library = buffer + at;
        if (isFixedText(type)) {
            auto* chars = reinterpret_cast<char16_t*>(script);
            if (back)
                fixedFromLibrary(engine, library, form.size, set, chars);
            else
                fixedToLibrary(engine, chars, form.size, set, library);
        } else if (isText(type)) {
            char16_t* held;
            std::memcpy(&held, script, sizeof held);
            if (back) {
                void* given;
                std::memcpy(&given, library, sizeof given);
                char16_t* taken = newStringFromSet(engine, given, set, MeasureText);
                // The old string goes only after the new one is made, so the member never holds a
                // released string if the conversion raises. The library's pointer may still be one
                // from `texts`; those live until the whole record is taken back.
                releaseString(engine, held);
                std::memcpy(script, &taken, sizeof taken);
            } else {
                // The slot is added before the text exists, so a failure to grow the list cannot
                // leave a finished text without an owner.
                converted->texts.push_back(nullptr);
                char16_t* text = newStringConverted(engine, held, charset::engine, set, stringLength(held));
                converted->texts.back() = text;
                std::memcpy(library, &text, sizeof text);
            }
        } else if (isNestedRecord(type) && recordNeedsConversion(module, recordWord(module, m, VariableTypeRecord))) {
            convertMembers(engine, module, recordWord(module, m, VariableTypeRecord), set, script, library, converted,
                           back);
        } else if (back) {
            // The remaining members have the same bytes in both forms, so form.size covers the
            // script side as well.
            std::memcpy(script, library, form.size);
        } else {
            std::memcpy(library, script, form.size);
        }
        at += form.size;
    }
}

}  // namespace

bool recordNeedsConversion(Module* module, uint16_t typeRecord) {
    for (uint16_t m = recordWord(module, typeRecord, TypeFirstMember); m; m = recordWord(module, m, HeadNextInList)) {
        uint16_t type = recordWord(module, m, HeadType);
        if (isFixedText(type) || isText(type)) return true;
        // Nested records are searched to any depth; the first text found ends the search.
        if (isNestedRecord(type) && recordNeedsConversion(module, recordWord(module, m, VariableTypeRecord)))
            return true;
    }
    return false;
}

uint8_t* convertRecordForLibrary(Engine* engine, Module* module, uint16_t typeRecord, int32_t set, uint8_t* record,
                                 LibraryRecord* converted, bool back) {
    // The set is checked before anything is allocated or written, so a refusal leaves the record
    // and `converted` as they were.
    if (set != charset::hostNative && set != charset::multiByte)
        raiseError(engine, run_error::IllegalArgumentTypeForOutsideProcedure);
    if (back) {
        convertMembers(engine, module, typeRecord, set, record, converted->buffer, converted, true);
        // Must follow the member walk, which still reads the buffer and perhaps texts held by
        // `converted`.
        releaseLibraryRecord(engine, converted);
        return nullptr;
    }
    MemberForm form = libraryForm(module, typeRecord);
    // The buffer is stored in `converted` before members are converted, so the caller can release
    // a half-finished conversion. An earlier buffer still held there would be overwritten, so
    // `converted` has to come in empty.
    converted->buffer = static_cast<uint8_t*>(allocateEngineBlock(engine, form.size, true));
    convertMembers(engine, module, typeRecord, set, record, converted->buffer, converted, false);
    return converted->buffer;
}

// Leaves the list empty and the buffer null, so a second call finds nothing to release.
void releaseLibraryRecord(Engine* engine, LibraryRecord* converted) {
    for (char16_t* text : converted->texts) releaseString(engine, text);
    converted->texts.clear();
    if (converted->buffer) freeEngineBlock(engine, converted->buffer);
    converted->buffer = nullptr;
}

}  // namespace vkscript
