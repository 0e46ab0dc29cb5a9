// Type words as the host sees them: full types, the three type-text routines with the
// localised type names and description templates, and the module, variable and procedure
// descriptions (byte layouts the host reads field by field).
#include <cstring>
#include <initializer_list>

#include "compiler/keyword_table.h"
#include "compiler/token_ids.h"
#include "engine/browse_objects.h"
#include "engine/linker.h"
#include "engine/module_manager.h"
#include "module/host_class_records.h"
#include "module/host_definition_records.h"
#include "module/module_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "runtime/wide_format.h"

namespace vkscript {

namespace {

// Template numbers (text 54652 + n).
namespace type_template {
// Each number is an index into the engine's typeTemplates table. templateText turns any number
// from TypeTemplateCount up into a null, so a new constant needs a matching entry there.
inline constexpr uint32_t arrayOf = 1;
inline constexpr uint32_t listOf = 2;
inline constexpr uint32_t array = 3;
inline constexpr uint32_t list = 4;
inline constexpr uint32_t fixedString = 5;
inline constexpr uint32_t otherRecord = 6;
inline constexpr uint32_t subRecord = 9;
inline constexpr uint32_t constantOf = 10;
}  // namespace type_template

// Counted in characters without the terminator, hence the + 1 at the buffer and at the size passed
// to wideFormat.
inline constexpr int TemplateTextLimit = 512;

// The table is loaded before it is indexed. The pointer returned belongs to the engine's table, so
// a caller that hands the text on goes through copyOf to get a string of its own.
const char16_t* templateText(Engine* engine, uint32_t n) {
    loadTypeDescriptionTemplates(engine);
    return n < TypeTemplateCount ? engine->typeTemplates[n] : nullptr;
}

// Fills one insert into a template and returns a new string that the caller must release. The
// result is null when the template is absent or the formatting fails.
char16_t* formatted(Engine* engine, uint32_t n, const FormatInsert& insert) {
    const char16_t* format = templateText(engine, n);
    if (!format) return nullptr;
    char16_t buffer[TemplateTextLimit + 1];
    // A nonzero result drops the buffer altogether, so no half-formatted text gets out.
    if (wideFormat(buffer, TemplateTextLimit + 1, format, &insert, 1) != 0) return nullptr;
    // The result of wideFormat serves purely as a success code here, so the length has to be
    // counted up to the terminator.
    uint32_t length = 0;
    while (buffer[length]) ++length;
    return newStringFromText(engine, buffer, length);
}

char16_t* copyOf(Engine* engine, const char16_t* text) {
    return text ? newStringFromText(engine, text, stringLength(text)) : nullptr;
}

// The name of the host class bound under an identifier.
char16_t* boundClassName(Engine* engine, const ClassRegistryEntry* entry) {
    // The defining module and record offset are read for a bound entry alone; without a binding
    // the class has no name to give.
    if (!isBound(entry)) return nullptr;
    return recordName(entry->definingModule, entry->recordOffset);
}

uint16_t storageClassOf(Module* module, uint16_t record) {
    return recordWord(module, record, HeadFlags) & StorageClassMask;
}

}  // namespace

char16_t* templateWithNumber(Engine* engine, uint32_t n, int32_t number) {
    return formatted(engine, n, FormatInsert::ofNumber(number));
}

char16_t* templateWithText(Engine* engine, uint32_t n, const char16_t* text) {
    return formatted(engine, n, FormatInsert::ofText(text));
}

// Returns a pointer into the module's name table, not a copy, or null when there is no usable
// name. The range check comes first because even reading the kind touches the record; the sum is
// made in a type wider than 16 bits, so a high offset cannot wrap past it.
const char16_t* recordNameChars(Module* module, uint16_t record) {
    if (!module || !record || record + SymbolHeadSize > module->dataSize) return nullptr;
    uint16_t kind = recordKind(module, record);
    // Definition records keep their name offset at byte 4, the others at HeadName, so the kind
    // must be known before the name is read.
    uint16_t name = recordWord(module, record, kind == RecordDefinition ? 4 : HeadName);
    // NoName, offsets below 2 and offsets past the used part of the table all count as having no
    // name.
    if (name == NoName || name < 2 || name >= module->nameTable.used) return nullptr;
    return nameText(&module->nameTable, name);
}

// Gives the record offset of the class's default member, or 0 for anything but a host class.
// describeMember compares it with a member offset already known to be nonzero, so that 0 never
// matches.
uint16_t hostDefaultMember(Module* module, uint16_t classRecord) {
    if (!module || !classRecord || recordKind(module, classRecord) != RecordHostClass) return 0;
    return recordWord(module, classRecord, HostClassCreator);
}

// The default member has no name of its own: it goes by the language's word for creation.
const char16_t* defaultMemberNameChars(Engine* engine) {
    return engine && engine->keywordTable ? engine->keywordTable->text(token::New).data() : nullptr;
}

// Copies the record's name into a new string owned by the caller. recordNameChars does all the
// checking; the offset is read again merely to ask the table for the length.
char16_t* recordName(Module* module, uint16_t record) {
    if (!module || !module->engine) return nullptr;
    const char16_t* chars = recordNameChars(module, record);
    if (!chars) return nullptr;
    uint16_t kind = recordKind(module, record);
    uint16_t name = recordWord(module, record, kind == RecordDefinition ? 4 : HeadName);
    char16_t* text = nullptr;
    // Creating the string can raise a script error. The trap ends it here, text is still null
    // then, and the caller sees a record without a name.
    runTrapped(errorService(module->engine),
               [&] { text = newStringFromText(module->engine, chars, nameLength(&module->nameTable, name)); });
    return text;
}

// Packs a type into 32 bits: the type word below, its extra above. An object type with extra
// 0x0120 and the flag set gets the high word 0x8120. For types that need no extra the high word is
// zero, whatever was passed in.
uint32_t fullType(uint16_t typeWord, uint16_t extra, bool flag) {
    if ((typeWord & CompileTypeMask) == CompileTypeObject)
        return typeWord | uint32_t(extra | (flag ? 0x8000 : 0)) << 16;
    // The by-value bit is masked out of the comparison but kept in the result. A fixed string of
    // length 20 gets the high word 0x0014, passed by value or not.
    if ((typeWord & ~DeclaredByValue) == (DeclaredFixedText | 6)) return typeWord | uint32_t(extra) << 16;
    return typeWord;
}

namespace {

// The extra of a record's declared type, by kind.
uint16_t declaredExtra(Module* module, uint16_t record) {
    switch (recordKind(module, record)) {
        case RecordVariable:
        case RecordAliasVariable:
        case RecordLoopState:
        case RecordHostVariable:
            return recordWord(module, record, VariableTypeRecord);
        // A property has no type record of its own to read: the extra comes from its first local,
        // which stands for the result. Without locals it is 0.
        case RecordProperty: {
            uint16_t first = recordWord(module, record, ProcedureFirstLocal);
            return first ? recordWord(module, first, VariableTypeRecord) : 0;
        }
        case RecordHostClassMember:
            return recordWord(module, record, HostPropertyTypeRecord);
        default:
            return 0;
    }
}

}  // namespace

uint32_t recordFullType(Module* module, uint16_t record) {
    // With no record the answer is 10, the same value the descriptions below store where a
    // procedure has no result.
    if (!module || !record) return 10;
    // The top bit of the stored type word doubles as the flag, which fullType repeats in the top
    // bit of the extra for object types.
    uint16_t type = recordWord(module, record, HeadType);
    return fullType(type, declaredExtra(module, record), (type & 0x8000) != 0);
}

// Builds the readable name of a type as a new string the caller releases, or null if it has none.
// What extra means depends on the type word: a length for fixed strings, a record offset for types
// known by record, and with the top bit set a class ordinal, or an index into identifiers when
// that table is given.
char16_t* typeNameString(Engine* engine, uint16_t typeWord, Module* module, uint16_t extra,
                         const GUID* const* identifiers) {
    if (!engine) return nullptr;
    if (typeWord & (DeclaredArray | DeclaredList)) {
        bool array = typeWord & DeclaredArray;
        // Both bits are cleared at once, so the recursion goes one level deep. The extra is passed
        // on unchanged because it describes the element. If both bits are set, the text says
        // array.
        char16_t* element =
            typeNameString(engine, uint16_t(typeWord & ~(DeclaredArray | DeclaredList)), module, extra, identifiers);
        // An element that cannot be named still leaves something to say: the bare array or list
        // template is used instead of failing.
        if (!element) return copyOf(engine, templateText(engine, array ? type_template::array : type_template::list));
        char16_t* text = templateWithText(engine, array ? type_template::arrayOf : type_template::listOf, element);
        // The element's characters have been formatted into the new text by now, and this function
        // owns the element, so it is released even when the template gave null.
        releaseString(engine, element);
        return text;
    }
    // By-value and the top bit play no part in choosing the name and would spoil the exact
    // comparison with the fixed string type. The top bit is still needed for host classes, which
    // is why it is tested on typeWord further down.
    uint16_t plain = typeWord & uint16_t(~(DeclaredByValue | 0x8000));
    if ((plain & CompileTypeMask) != CompileTypeObject) {
        if (plain == (DeclaredFixedText | 6)) return templateWithNumber(engine, type_template::fixedString, extra);
        // The localised names are loaded on demand, so this must come before typeNames is read.
        loadTypeNames(engine);
        // A Variant is named as one, not by the Empty it starts as.
        uint16_t compile = plain & CompileTypeMask;
        uint16_t valueType = compile == 0 ? uint16_t(ValueType::Variant) : valueTypeOfCompileType(compile);
        // A compile type whose value type lies beyond the name table has no name and gives null.
        return valueType < TypeNameCount ? copyOf(engine, engine->typeNames[valueType]) : nullptr;
    }
    // This applies to every object type, so a class given by ordinal also has no name when the
    // caller passes no module.
    if (!module) return nullptr;
    if (plain & DeclaredHostClass) {
        HostClassRegistry* registry = engine->classRegistry;
        if (!registry) return nullptr;
        // With the top bit set, extra is no record offset and must not be used to read the data
        // area.
        if (typeWord & 0x8000) {
            if (identifiers) return boundClassName(engine, classRegistryFindBound(registry, identifiers[extra]));
            return boundClassName(engine, registryFindByOrdinal(registry, extra));
        }
        // Here extra is a record offset. It must be nonzero and leave room for a whole host class
        // record before the kind is read, and the kind must fit before the identifier is taken
        // from it.
        if (!extra || extra + HostClassRecordSize > module->dataSize || recordKind(module, extra) != RecordHostClass)
            return nullptr;
        const auto* id = reinterpret_cast<const GUID*>(module->dataArea + extra + HostClassId);
        // The name comes from the module that defines the bound class, found by identifier, and
        // not from the record in this module. A class that is not bound gives null.
        return boundClassName(engine, classRegistryFindBound(registry, id));
    }
    // User types and script classes are named by their own record, with extra as its offset in
    // this module.
    if (plain & (DeclaredUserType | DeclaredScriptClass)) return recordName(module, extra);
    return nullptr;
}

// Describes a record by its type: variables, functions and properties by their declared type, type
// and class records by their own name, subs and the remaining kinds by a fixed template. The
// string is new and the caller's to release; definitions give null.
char16_t* recordTypeText(Module* module, uint16_t record) {
    if (!module || !record || !module->engine) return nullptr;
    Engine* engine = module->engine;
    uint16_t type = recordWord(module, record, HeadType);
    switch (recordKind(module, record)) {
        case RecordVariable:
        case RecordAliasVariable:
        case RecordHostVariable:
        case RecordFunction:
        case RecordProperty:
        case RecordHostClassMember:
            return typeNameString(engine, type, module, declaredExtra(module, record), nullptr);
        case RecordConstant: {
            // A constant passes 0 as the extra. Its type name is put into a second template and
            // then released, as templateWithText leaves ownership with the caller.
            char16_t* name = typeNameString(engine, type, module, 0, nullptr);
            if (!name) return nullptr;
            char16_t* text = templateWithText(engine, type_template::constantOf, name);
            releaseString(engine, name);
            return text;
        }
        case RecordSub:
            return copyOf(engine, templateText(engine, type_template::subRecord));
        case RecordUserType:
        case RecordScriptClass:
        case RecordHostClass:
            return recordName(module, record);
        case RecordHostClassMethod: {
            // A host method's type list opens with the result: its type word first, then the word
            // used as its extra.
            uint16_t result = recordWord(module, record, HostProcedureTypes);
            return typeNameString(engine, result, module, recordWord(module, record, HostProcedureTypes + 2), nullptr);
        }
        case RecordDefinition:
            return nullptr;
        default:
            return copyOf(engine, templateText(engine, type_template::otherRecord));
    }
}

// Takes a type packed as fullType packs it, splits it into type word and extra, and names it
// without regard to by-value. The text is returned in the character set asked for, and any error
// on the way gives null.
void* typeNameForHost(Engine* engine, Module* module, uint32_t type, int32_t charset) {
    if (!engine) return nullptr;
    // The global module stands in before the held check, so it has to pass that check like a
    // module the host names.
    if (!module) module = engine->globalModule;
    if (!isHeldModule(engine, module)) return nullptr;
    char16_t* text = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        text = typeNameString(engine, uint16_t(type & ~DeclaredByValue), module, uint16_t(type >> 16), nullptr);
        if (text && charset != charset::engine) {
            // Conversion makes a second string. The first is its source, so it can be released no
            // sooner than this, and text then takes over the converted one.
            char16_t* converted = newStringConverted(engine, text, charset::engine, charset, stringLength(text));
            releaseString(engine, text);
            text = converted;
        }
    });
    return trapped ? nullptr : text;
}

// Never returns a null pointer: whatever is not a host class record of a held module yields the
// shared all-zero identifier. Otherwise the pointer leads into the module's data area and lasts no
// longer than that area.
const GUID* classIdentifierOfRecord(Engine* engine, Module* module, uint16_t record) {
    static const GUID nullIdentifier{};
    if (!engine || !isHeldModule(engine, module) || !record || record + HostClassRecordSize > module->dataSize ||
        recordKind(module, record) != RecordHostClass)
        return &nullIdentifier;
    return reinterpret_cast<const GUID*>(module->dataArea + record + HostClassId);
}

// ---- Descriptions ------------------------------------------------------------------------------

ApiStatus describeModule(Engine* engine, Module* module, void* description) {
    // The module pointer comes from the host, so it is looked up among the held modules before any
    // field is read through it.
    if (!engine || !module || !description || !isHeldModule(engine, module)) return status::badArgument;
    // The caller supplies the whole block. Clearing it first lets optional fields be skipped later
    // and read as zero or null.
    std::memset(description, 0, description_size::module);
    putPointer(description, 0, module->engine);
    putWord(description, 4, DescribesModule);
    putWord(description, 6, 0);
    putPointer(description, 8, module);
    putPointer(description, 12, module->name);
    // The field is one word, so the low 16 bits of the count are what the host sees: 65537 would
    // read as 1.
    putWord(description, 16, uint16_t(module->inUseCount));
    putWord(description, 18, module->flags);
    putDword(description, 20, module->hostData);
    return status::ok;
}

namespace {

// A record offset the host names: inside the data area, 4-aligned, of one of the kinds given.
bool isRecordOf(Module* module, uint16_t record, std::initializer_list<uint16_t> kinds) {
    // The low two bits must be zero: offset 0x0104 can pass, 0x0106 cannot.
    if (record < DataAreaStart || record >= module->dataSize || (record & 3)) return false;
    // The whole head has to lie inside the data area, since the kind is read next.
    if (record + SymbolHeadSize > module->dataSize) return false;
    uint16_t kind = recordKind(module, record);
    for (uint16_t k : kinds)
        if (k == kind) return true;
    return false;
}

}  // namespace

// Describes a module variable, a parameter or local, or a host variable. Fields are written by
// byte offset through the put helpers because the layout is packed: the second name's pointer, for
// example, sits at 22, off a 4-byte boundary.
ApiStatus describeVariable(Engine* engine, Module* module, uint16_t record, void* description) {
    if (!engine || !module || !record || !description || !isHeldModule(engine, module) || !module->engine)
        return status::badArgument;
    if (!isRecordOf(module, record, {RecordVariable, RecordHostVariable})) return status::badArgument;
    uint16_t storage = storageClassOf(module, record);
    // Variables that are members of a class are refused here; describeMember takes them.
    if (storage == StorageMember) return status::badArgument;
    std::memset(description, 0, description_size::variable);
    putPointer(description, 0, module->engine);
    putWord(description, 4, DescribesVariable);
    putPointer(description, 8, recordNameChars(module, record));
    uint16_t type = recordWord(module, record, HeadType);
    putDword(description, 12, fullType(type, declaredExtra(module, record), (type & 0x8000) != 0));
    // The storage word is 0 for module variables, 2 for parameters and 4 for the rest.
    putWord(description, 16, storage == StorageModule ? 0 : storage == StorageParameter ? 2 : 4);
    if (recordKind(module, record) == RecordHostVariable) {
        // The host's key, its second name and word (kept with the record by the definition).
        putDword(description, 18, readDword(module->dataArea + record + 16));
        uint16_t second = recordWord(module, record, 20);
        // The second name is optional. Without a valid offset the pointer at 22 keeps the null
        // from the clearing above.
        if (second != NoName && second >= 2 && second < module->nameTable.used)
            putPointer(description, 22, nameText(&module->nameTable, second));
        putWord(description, 26, recordWord(module, record, 22));
    }
    return status::ok;
}

namespace {

// Attribute word of a script procedure. A public property of a class gives 0x0100 + 0x0010 +
// 0x0001 = 0x0111. Host procedures and methods get 0 here, and fillOutsideProcedure then writes
// their word over it.
uint16_t procedureAttributes(Module* module, uint16_t record, uint16_t kind) {
    uint16_t flags = recordWord(module, record, HeadFlags);
    uint16_t p = (flags & SymbolPublic) ? 0x0100 : 0;
    bool member = (flags & StorageClassMask) != 0;
    switch (kind) {
        case RecordFunction:
        case RecordSub:
            return uint16_t(p | (member ? 0x0001 : 0));
        case RecordProperty:
            return uint16_t(p | 0x0010 | (member ? 0x0001 : 0));
        default:
            return 0;
    }
}

// The parameter area of a script procedure: names from offset `names`, types from `types`, the
// count word at `count`.
void fillScriptParameters(Module* module, uint16_t record, uint16_t kind, void* d, uint32_t names, uint32_t types,
                          uint32_t count) {
    uint32_t slot = 0;
    uint16_t local = recordWord(module, record, ProcedureFirstLocal);
    if (kind == RecordSub) {
        // A sub has no result, but slot 0 stays reserved for one: it gets type 10 and no name, so
        // parameters start at slot 1 for every kind.
        putDword(d, types, 10);
        slot = 1;
    }
    uint16_t parameters = recordWord(module, record, ProcedureParameterCount);
    // The 31 slots are the result and up to 30 parameters. One more would run into the next area,
    // since 50 + 31 * 4 = 174 is where the types begin and 174 + 31 * 4 = 298 is the count.
    for (; local && slot < 31; local = recordWord(module, local, HeadNextInList)) {
        uint16_t flags = recordWord(module, local, HeadFlags);
        // A function's first local is its result. It does not have parameter storage, so it must
        // be let past the test that ends the loop at the first ordinary local.
        bool result = kind != RecordSub && slot == 0;
        if (!result && (flags & StorageClassMask) != StorageParameter) break;
        putPointer(d, names + 4 * slot, recordNameChars(module, local));
        uint16_t type = recordWord(module, local, HeadType);
        if (slot == 0) type = uint16_t(type & ~DeclaredByValue);
        putDword(d, types + 4 * slot, fullType(type, declaredExtra(module, local), (type & 0x8000) != 0));
        ++slot;
    }
    // This is the count from the record, not the number of slots filled, so it can exceed the 30
    // parameters described.
    putWord(d, count, parameters);
}

// How a host or declared procedure is reached: 1..3 the calling forms of a library entry, 0 one
// the host serves (a method on its object, or a procedure of request 36).
uint16_t linkageCode(Module* module, uint16_t record, uint16_t kind) {
    if (kind == RecordHostClassMethod && (recordWord(module, record, HostMethodFlags) & HostMethodObject)) return 0;
    // The low three bits hold the form: 0, 1 and 2 become 1, 2 and 3, and the values 3 to 7 become
    // 0.
    uint16_t form = recordWord(module, record, DeclaredFlags) & 0x0007;
    return form <= 2 ? uint16_t(form + 1) : 0;
}

uint16_t outsideAttributes(Module* module, uint16_t record, uint16_t kind, uint16_t linkage) {
    uint16_t flags = recordWord(module, record, DeclaredFlags);
    bool isPublic = recordWord(module, record, HeadFlags) & SymbolPublic;
    uint16_t word = 0;
    if (kind == RecordHostProcedure) {
        uint16_t high = (flags & ProcedureHostFlagB)   ? uint16_t(0x12 + ((flags & ProcedureHostFlagA) ? 0x22 : 0))
                        : (flags & ProcedureHostFlagA) ? uint16_t(isPublic ? 0x23 : 0x22)
                                                       : uint16_t(isPublic ? 0x01 : 0);
        word = uint16_t(0x20 | high << 8);
    }
    // The rule of host methods, applied to a host procedure's word as well.
    uint16_t high = uint16_t((word >> 8) + (isPublic ? 0x01 : 0) + (linkage ? 0x02 : 0x06) +
                             ((flags & ProcedureHostFlagA) ? 0x22 : 0) + ((flags & ProcedureHostFlagB) ? 0x12 : 0));
    return uint16_t((word & 0xFF) | 0x02 | (high & 0xFF) << 8);
}

// Host procedures (15) and host methods (18): linkage, entry, library and their type list, in
// which a type naming a record takes a second word; the names follow the result's slot.
void fillOutsideProcedure(Module* module, uint16_t record, uint16_t kind, void* d) {
    uint16_t linkage = linkageCode(module, record, kind);
    putWord(d, 24, outsideAttributes(module, record, kind, linkage));
    putWord(d, 38, linkage);
    // For a method the host serves on its object, the dword at byte 16 of the record is passed on
    // as well; in the other cases the field stays zero.
    if (kind == RecordHostClassMethod && linkage == 0) putDword(d, 40, readDword(module->dataArea + record + 16));
    uint16_t entry = recordWord(module, record, DeclaredEntryName);
    if (entry != NoName && entry >= 2 && entry < module->nameTable.used)
        putPointer(d, 44, nameText(&module->nameTable, entry));
    putWord(d, 48, recordWord(module, record, DeclaredLibrary));
    uint16_t words = recordWord(module, record, HostProcedureTypeCount);
    uint32_t slot = 0;
    // i counts words while slot counts types, so they drift apart. With three words, where the
    // first type takes a second word, slot 0 uses words 0 and 1 and slot 1 uses word 2.
    for (uint16_t i = 0; i < words && slot < 31; ++slot) {
        uint16_t type = recordWord(module, record, uint16_t(HostProcedureTypes + 2 * i++));
        uint16_t extra = 0;
        // A type at the very end of the list whose second word is absent keeps extra 0 instead of
        // reading past the list.
        if ((type & DeclaredWithSecondWord) && i < words)
            extra = recordWord(module, record, uint16_t(HostProcedureTypes + 2 * i++));
        if (slot == 0) type = uint16_t(type & ~DeclaredByValue);
        putDword(d, 174 + 4 * slot, fullType(type, extra, (type & 0x8000) != 0));
    }
    uint16_t count = recordWord(module, record, HostProcedureParameterCount);
    if (kind == RecordHostProcedure) {
        uint16_t extras = recordWord(module, record, ProcedureExtras);
        // The name list is optional. Its fixed part must fit in the data area before the kind is
        // read, and the kind must be right before its count is used.
        if (extras && uint32_t(extras) + NameListFirst <= module->dataSize &&
            recordKind(module, extras) == RecordDefinition) {
            uint16_t names = recordWord(module, extras, NameListCount);
            for (uint16_t i = 0; i < names && i + 1u < 31; ++i) {
                uint16_t name = recordWord(module, extras, uint16_t(NameListFirst + 2 * i));
                // A parameter without a valid name leaves its slot null but still uses it up, so
                // later names stay in line with their types. Name 0 goes to slot 1, at offset 54.
                if (name != NoName && name >= 2 && name < module->nameTable.used)
                    putPointer(d, 50 + 4 * (i + 1u), nameText(&module->nameTable, name));
            }
        }
    }
    // A host method's count is reported one lower than stored. The test for zero keeps an empty
    // count from wrapping to 65535.
    putWord(d, 298, kind == RecordHostClassMethod && count ? uint16_t(count - 1) : count);
}

}  // namespace

// Selector 0 asks for the module's init procedure, 1 for its term procedure, and a larger value is
// a record offset. The block must hold description_size::procedure bytes; it is left untouched
// unless a procedure is found.
ApiStatus describeProcedure(Engine* engine, Module* module, uint32_t selector, void* description) {
    if (!engine || !module || !description) return status::badArgument;
    // The value 1 in place of a module means the one now running. With no current context there is
    // none, and the call is refused.
    if (module == reinterpret_cast<Module*>(1))
        module = engine->currentContext ? engine->currentContext->regs.module : nullptr;
    if (!module || !isHeldModule(engine, module)) return status::badArgument;
    uint16_t record = selector == 0   ? module->initProcedure
                      : selector == 1 ? module->termProcedure
                                      : uint16_t(selector);
    // A module may have no init or term procedure, which is reported as not found and not as a bad
    // argument.
    if (!record) return status::notFound;
    // The list is wider than what can be described. Imports are let in because they may resolve to
    // a procedure; variables, constants and types pass as proper records and then end in notFound.
    // Selectors 0 and 1 skip the test because their offsets come from the module itself.
    if (selector > 1 && !isRecordOf(module, record,
                                    {RecordFunction,
                                     RecordSub,
                                     RecordProperty,
                                     RecordHostProcedure,
                                     RecordHostClassMethod,
                                     RecordFirstImport,
                                     28,
                                     29,
                                     30,
                                     31,
                                     32,
                                     33,
                                     34,
                                     35,
                                     36,
                                     37,
                                     RecordLastImport,
                                     RecordVariable,
                                     RecordConstant,
                                     RecordUserType,
                                     RecordScriptClass}))
        return status::badArgument;
    ApiStatus result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        Module* defining = module;
        uint16_t at = record;
        // A reference to another module is followed first, which can change both the module and
        // the offset. From here on everything is read from defining and at; mixing in the original
        // pair would read the wrong data area.
        if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere)
            resolveExternalReference(module, &at, &defining);
        if (!defining || !at) {
            result = status::notFound;
            return;
        }
        uint16_t kind = recordKind(defining, at);
        // The kind is tested again because the resolved record may differ from the one the host
        // named.
        if (kind != RecordFunction && kind != RecordSub && kind != RecordProperty && kind != RecordHostProcedure &&
            kind != RecordHostClassMethod) {
            result = status::notFound;
            return;
        }
        std::memset(description, 0, description_size::procedure);
        putPointer(description, 0, defining->engine);
        putWord(description, 4, DescribesProcedure);
        putPointer(description, 8, recordNameChars(defining, at));
        putPointer(description, 12, defining);
        putWord(description, 20, at);
        putWord(description, 24, procedureAttributes(defining, at, kind));
        // A property's second procedure record follows directly after the first, so its offset is
        // computed, not looked up.
        if (kind == RecordProperty) putWord(description, 26, uint16_t(at + ProcedureRecordSize));
        if (kind == RecordFunction || kind == RecordSub || kind == RecordProperty) {
            // A property is laid out like a function: its first local is the result and fills slot
            // 0.
            fillScriptParameters(defining, at, kind == RecordProperty ? RecordFunction : kind, description, 50, 174,
                                 298);
        } else {
            fillOutsideProcedure(defining, at, kind, description);
        }
    });
    // An error raised inside the trap takes precedence over the status set there.
    return trapped ? trapped : result;
}

// The class kinds as descriptions number them (0 user type, 1 script class, 2 host class), from
// the member browser's numbering (0 script class, 1 host class, 2 user type): the one mapping.
uint32_t descriptionClassKind(int32_t browserClassKind) {
    static constexpr uint32_t byBrowserKind[3] = {1, 2, 0};
    // A number outside 0 to 2 gives 0, which is also the number of a user type, so callers cannot
    // tell the two apart.
    return browserClassKind >= 0 && browserClassKind < 3 ? byBrowserKind[browserClassKind] : 0;
}

// Whatever is neither a script class nor a host class counts as a user type. describeMember checks
// the record's kind beforehand, so nothing else reaches this from there.
int32_t browserClassKindOfRecord(uint16_t recordKind) {
    return recordKind == RecordScriptClass ? 0 : recordKind == RecordHostClass ? 1 : 2;
}

namespace {

const char16_t* nameChars(Module* module, uint16_t nameOffset) {
    if (nameOffset == NoName || nameOffset < 2 || nameOffset >= module->nameTable.used) return nullptr;
    return nameText(&module->nameTable, nameOffset);
}

}  // namespace

// Finds a class by identifier in the registry and describes it from the record in its defining
// module. The caller passes no module, so the one found is written to the block along with the
// record offset.
ApiStatus describeHostClass(Engine* engine, const GUID* classId, void* description) {
    if (!engine || !description || !classId || !engine->classRegistry) return status::badArgument;
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, classId);
    if (!isBound(entry)) return status::badArgument;
    Module* m = entry->definingModule;
    uint16_t r = entry->recordOffset;
    // The registry entry is checked against the held modules and the data area before the block is
    // cleared, so a refused call leaves the block as it was.
    if (!isHeldModule(engine, m) || uint32_t(r) + HostClassRecordSize > m->dataSize) return status::badArgument;
    std::memset(description, 0, description_size::hostClass);
    putPointer(description, 0, engine);
    putWord(description, 4, DescribesHostClass);
    // A class without a library leaves offsets 8 to 19 zero.
    if (uint16_t library = recordWord(m, r, HostClassLibrary)) {
        putPointer(description, 8, nameChars(m, recordWord(m, library, LibraryName)));
        bool byOrdinal = recordWord(m, r, HostClassCallbackFlags) & 0x01;
        // This value tells the host how to read the field at 16: 32 means it holds an ordinal, 1
        // means it points to an entry name.
        putDword(description, 12, byOrdinal ? 32 : 1);
        uint16_t entryWord = recordWord(m, r, HostClassCallbackEntry);
        if (byOrdinal)
            putDword(description, 16, entryWord);
        else
            putPointer(description, 16, nameChars(m, entryWord));
    }
    putPointer(description, 20, recordNameChars(m, r));
    std::memcpy(static_cast<uint8_t*>(description) + 24, m->dataArea + r + HostClassId, 16);
    std::memcpy(static_cast<uint8_t*>(description) + 40, m->dataArea + r + HostClassParentId, 16);
    putDword(description, 56, readDword(m->dataArea + r + HostClassVersion));
    putPointer(description, 60, m);
    putWord(description, 64, r);
    uint16_t flags = recordWord(m, r, HostClassFlags);
    // The two bits combine: a collection that also asks the host gives 3.
    putWord(description, 66, uint16_t(((flags & HostClassCollection) ? 1 : 0) | ((flags & HostClassAsksHost) ? 2 : 0)));
    // This value comes from the registry entry, while most of the neighbouring fields come from
    // the class record.
    putDword(description, 68, entry->classValue);
    // Item and key types have meaning for collections; for other classes both fields stay zero.
    if (flags & HostClassCollection) {
        uint16_t item = recordWord(m, r, HostClassItemType);
        uint16_t key = recordWord(m, r, HostClassKeyType);
        putDword(description, 72, fullType(item, recordWord(m, r, HostClassItemExtra), (item & 0x8000) != 0));
        putDword(description, 76, fullType(key, recordWord(m, r, HostClassKeyExtra), (key & 0x8000) != 0));
    }
    putPointer(description, 80, nameChars(m, recordWord(m, r, HostClassDefaultName)));
    putWord(description, 84, recordWord(m, r, HostClassDefaultValue));
    // The same word that hostDefaultMember returns, widened to a dword.
    putDword(description, 86, recordWord(m, r, HostClassCreator));
    return status::ok;
}

// Describes one member of a class or type. Member and class come with a module each, since they
// need not lie in the same one. The fields up to 53 are common; from 54 on the layout depends on
// the member kind, being a type and attributes for variables and a procedure block for the rest.
ApiStatus describeMember(Engine* engine, Module* memberModule, uint16_t member, Module* classModule,
                         uint16_t classRecord, void* description) {
    if (!engine || !memberModule || !member || !classModule || !classRecord || !description) return status::badArgument;
    if (!isHeldModule(engine, memberModule) || !isHeldModule(engine, classModule)) return status::badArgument;
    if (!isRecordOf(classModule, classRecord, {RecordUserType, RecordScriptClass, RecordHostClass}))
        return status::badArgument;
    if (!isRecordOf(memberModule, member,
                    {RecordVariable, RecordHostClassMember, RecordProperty, RecordFunction, RecordSub,
                     RecordHostClassMethod, RecordDefinition}))
        return status::badArgument;
    uint16_t kind = recordKind(memberModule, member);
    // Functions, subs and properties must have member storage to be accepted below. Variables and
    // host records are not held to that.
    bool classMember = kind && (recordWord(memberModule, member, HeadFlags) & StorageClassMask) == StorageMember;
    uint32_t memberKind = 0;
    switch (kind) {
        case RecordVariable:
        case RecordHostClassMember:
            memberKind = 0;
            break;
        case RecordProperty:
            if (!classMember) return status::badArgument;
            memberKind = 1;
            break;
        case RecordFunction:
        case RecordSub:
            if (!classMember) return status::badArgument;
            memberKind = 2;
            break;
        case RecordHostClassMethod:
            memberKind = 2;
            break;
        case RecordDefinition:
            memberKind = 3;
            break;
        default:
            return status::badArgument;
    }
    ApiStatus result = status::ok;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        std::memset(description, 0, description_size::member);
        putPointer(description, 0, engine);
        putWord(description, 4, DescribesMember);
        putDword(description, 8, descriptionClassKind(browserClassKindOfRecord(recordKind(classModule, classRecord))));
        putDword(description, 12, memberKind);
        // Record offsets can be compared within one module only, so the modules must match before
        // the offsets do.
        bool defaultMember = memberModule == classModule && member == hostDefaultMember(classModule, classRecord);
        putPointer(description, 16,
                   defaultMember ? defaultMemberNameChars(engine) : recordNameChars(memberModule, member));
        putPointer(description, 20, memberModule);
        putWord(description, 24, member);
        putWord(description, 26, classRecord);
        bool host = kind == RecordHostClassMember || kind == RecordHostClassMethod || kind == RecordDefinition;
        if (host) {
            // A host property carries a class identifier in its own record; methods and events
            // take that of the class passed in.
            const uint8_t* definingId = kind == RecordHostClassMember
                                            ? memberModule->dataArea + member + HostPropertyClassId
                                            : classModule->dataArea + classRecord + HostClassId;
            std::memcpy(static_cast<uint8_t*>(description) + 28, definingId, 16);
            uint32_t dispatch =
                kind == RecordHostClassMember   ? readDword(memberModule->dataArea + member + HostPropertyMember)
                : kind == RecordHostClassMethod ? readDword(memberModule->dataArea + member + HostMethodMember)
                                                : readDword(memberModule->dataArea + member + HostEventNumber);
            putDword(description, 44, dispatch);
            if (recordKind(classModule, classRecord) == RecordHostClass)
                putPointer(description, 48,
                           nameChars(classModule, recordWord(classModule, classRecord, HostClassDefaultName)));
            if (kind == RecordHostClassMember)
                putWord(description, 52, recordWord(memberModule, member, HostPropertyValue));
        }
        if (memberKind == 0) {
            uint16_t flags = recordWord(memberModule, member, HeadFlags);
            putDword(description, 54, recordFullType(memberModule, member));
            uint16_t attributes = uint16_t(((flags & 0x0100) ? 0x0001 : 0) | ((flags & SymbolPublic) ? 0x0010 : 0));
            // The top two flag bits are carried over for host class members alone. For a plain
            // variable the word is made up of 0x0001 and 0x0010.
            if (kind == RecordHostClassMember)
                attributes = uint16_t(attributes | ((flags & 0x8000) ? 0x0100 : 0) | ((flags & 0x4000) ? 0x0200 : 0));
            putWord(description, 58, attributes);
            return;
        }
        if (memberKind == 3) {
            // An event: no result, the object raising it, then its parameters.
            putDword(description, 204, 10);
            putDword(description, 208, fullType(DeclaredHostClass | CompileTypeObject, classRecord, false));
            uint16_t count = recordWord(memberModule, member, HostEventTypeCount);
            // Parameter i goes to slot i + 2, behind the result and the object: 204 + 4 * 2 = 212
            // for the first. The limit of 31 slots ends the types at 328, where the count is
            // stored.
            for (uint16_t i = 0; i < count && i + 2 < 31; ++i)
                putDword(description, 212 + 4 * i, recordWord(memberModule, member, uint16_t(HostEventTypes + 2 * i)));
            putWord(description, 328, uint16_t(count + 2));
            return;
        }
        // Procedures and methods: the procedure block from its attribute word on.
        uint8_t procedure[description_size::procedure];
        // Works on a local block because the procedure layout has a different beginning. The call
        // has its own trap, so its errors come back as a status.
        result = describeProcedure(engine, memberModule, member, procedure);
        // Bytes 24 to 299 move to 54, a shift of 30: the types go from 174 to 204 and the count
        // from 298 to 328, matching the places used for events above. On failure the part from 54
        // on stays zero.
        if (result == status::ok) std::memcpy(static_cast<uint8_t*>(description) + 54, procedure + 24, 276);
    });
    return trapped ? trapped : result;
}

}  // namespace vkscript
