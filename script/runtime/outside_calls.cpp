// Calls into outside libraries through libffi: each argument marshalled by its declared type word
// (form 0 passes each with its exact type, forms 1 and 2 the 64-byte argument block as sixteen
// 32-bit words), the result taken by the result type word, and what the library changed copied
// back into the script's variables.
#include <ffi.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/assignment.h"
#include "runtime/declared_procedures.h"
#include "runtime/host_calls.h"
#include "runtime/host_objects.h"
#include "runtime/interpreter.h"
#include "runtime/library_records.h"
#include "runtime/object_registry.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

constexpr uint16_t CompileString = 6;
constexpr uint16_t AnyType = 8;
constexpr uint16_t NoResultWord = 10;
constexpr uint16_t CharsetBits = 0x0070;
constexpr uint16_t SecondWordBits = 0x1700;
constexpr uint16_t ByValueRequest = 0x0400;  // a call site's by-value request on an argument cell
constexpr uint16_t ResultRefusedBits = DeclaredFixedText | DeclaredArray | DeclaredList;
constexpr uint16_t TextCellType = 37;  // {string, engine}: a text the callee may refill
constexpr uint32_t BlockBytes = 64;
constexpr uint32_t BlockWords = BlockBytes / 4;

// The one block forms 1 and 2 gather their arguments in, shared by every engine: outside calls are
// not reentrant.
struct ArgumentBlock {
    uint32_t count;
    uint32_t used;
    alignas(8) uint8_t bytes[BlockBytes];
};
ArgumentBlock argumentBlock;

// Prepends the bytes; false (the block unchanged) when they do not fit.
bool pushArgument(const void* bytes, uint32_t size) {
    if (argumentBlock.used + size > BlockBytes) return false;
    std::memmove(argumentBlock.bytes + size, argumentBlock.bytes, argumentBlock.used);
    std::memcpy(argumentBlock.bytes, bytes, size);
    argumentBlock.used += size;
    ++argumentBlock.count;
    return true;
}

// What must be done with an argument after the call.
enum class After : uint8_t {
    Nothing,
    ConvertedText,  // a by-value String passed as a converted copy
    TextCell,       // a String passed by reference through a {string, engine, 37} cell
    Record,         // a user-type record passed as a converted copy
};

struct Argument {
    alignas(8) uint8_t passed[16]{};
    uint32_t size = 4;
    ffi_type* type = &ffi_type_uint32;
    After after = After::Nothing;
    int32_t set = 0;
    Value* cell = nullptr;         // the argument's cell (a host variable's value read from the host)
    Value hostVariable{};          // the reference to a host variable the argument came as
    Value hostValue{};             // that variable's value, sent back after the call
    Value held{};                  // a value read through a reference, owned here
    Value textCell{};              // {string, engine, 37} or {handle, class key, 32}
    char16_t* original = nullptr;  // the string put into textCell
    bool madeText = false;         // `original` was made for the call (from a fixed-length string)
    char16_t* copy = nullptr;      // the converted copy of a by-value String
    uint32_t copyLength = 0;
    LibraryRecord record;
    Module* typeModule = nullptr;
    uint16_t typeRecord = 0;
    uint8_t* recordStorage = nullptr;
};

// The temporaries of one call, released on every path.
struct CallTemporaries {
    Engine* engine;
    std::vector<Argument> arguments;
    ~CallTemporaries() {
        for (Argument& a : arguments) {
            releaseOperandCell(engine, &a.held);
            releaseOperandCell(engine, &a.hostValue);
            if (a.madeText) releaseString(engine, a.original);
            releaseString(engine, a.copy);
            releaseLibraryRecord(engine, &a.record);
        }
    }
};

[[noreturn]] void refuseArgument(Engine* engine) {
    raiseError(engine, run_error::IllegalArgumentTypeForOutsideProcedure);
}
[[noreturn]] void refuseResult(Engine* engine) { raiseError(engine, run_error::IllegalResultTypeForOutsideProcedure); }

int32_t selectedSet(Engine* engine, uint16_t typeWord) {
    switch (typeWord & CharsetBits) {
        case 0x00:
            return charset::hostNative;
        case 0x10:
            return charset::engine;
        case 0x20:
            return charset::multiByte;
        default:
            refuseArgument(engine);
    }
}

// The compile type standing for a value's own type, for extra and any-type arguments.
uint16_t compileTypeOfValue(const Value& cell) {
    uint16_t type = cell.type & TypeMask;
    if (cell.type & FixedString) return CompileString;
    switch (ValueType(type)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return 1;
        case ValueType::Long:
        case ValueType::Error:
            return 2;
        case ValueType::Single:
            return 3;
        case ValueType::Double:
            return 4;
        case ValueType::Currency:
            return 5;
        case ValueType::Date:
            return 7;
        case ValueType::String:
            return CompileString;
        case ValueType::HostObject:
            return uint16_t(CompileTypeObject | DeclaredHostClass);
        case ValueType::ScriptObject:
            return uint16_t(CompileTypeObject | DeclaredScriptClass);
        case ValueType::RecordRef:
            return uint16_t(CompileTypeObject | DeclaredUserType);
        case ValueType::Object:
        case ValueType::Interface:
            return CompileTypeObject;
        default:
            return 0;
    }
}

// The own type of an argument: through a reference to typed storage or a Variant.
uint16_t ownCompileType(const Value& cell) {
    if ((cell.type & ByRef) && (cell.type & TypeMask) == uint16_t(ValueType::Variant))
        return compileTypeOfValue(*static_cast<const Value*>(cell.payload.ref.target));
    Value plain = cell;
    plain.type = uint16_t(cell.type & ~ByRef);
    return compileTypeOfValue(plain);
}

bool isTextCell(const Value& cell) {
    if (cell.type & ContainerMask) return false;
    if ((cell.type & TypeMask) == uint16_t(ValueType::String)) return true;
    if ((cell.type & ByRef) && (cell.type & TypeMask) == uint16_t(ValueType::Variant))
        return (static_cast<const Value*>(cell.payload.ref.target)->type & TypeMask) == uint16_t(ValueType::String);
    return false;
}

// The characters an argument holds as text (a fixed-length string's in place).
CellText textOf(const Value& cell) {
    if (!(cell.type & ByRef)) return cellText(cell);
    if (cell.type & FixedString) {
        Value fixed{};
        fixed.payload.fixed.chars = static_cast<char16_t*>(cell.payload.ref.target);
        fixed.payload.fixed.length = uint32_t(reinterpret_cast<uintptr_t>(cell.payload.ref.owner));
        fixed.type = uint16_t(ValueType::String) | FixedString;
        return cellText(fixed);
    }
    if ((cell.type & TypeMask) == uint16_t(ValueType::Variant))
        return cellText(*static_cast<const Value*>(cell.payload.ref.target));
    char16_t* s = *static_cast<char16_t* const*>(cell.payload.ref.target);
    return {s, stringLength(s)};
}

// A by-value argument's value, read through a reference (owned by the argument) and converted
// to the compile type.
Value& valueOf(ExecContext* context, Argument& a, uint16_t compile) {
    Engine* engine = context->engine;
    if (a.cell->type & ByRef) {
        a.held = *a.cell;
        dereferenceCell(context, &a.held);
    } else {
        copyValue(engine, &a.held, a.cell);
    }
    a.held.type &= uint16_t(~InVariant);
    if (a.held.type & (ByRef | ContainerMask)) refuseArgument(engine);
    if (compile >= 1 && compile <= 5) {
        uint16_t want = valueTypeOfCompileType(compile);
        if ((a.held.type & TypeMask) != want) {
            if ((a.held.type & ~TypeMask) || isObjectLike(valueType(a.held))) refuseArgument(engine);
            coerceValue(engine, &a.held, ValueType(want));
        }
    }
    return a.held;
}

void passWord(Argument& a, uint32_t word, ffi_type* type = &ffi_type_uint32) {
    std::memcpy(a.passed, &word, 4);
    a.size = 4;
    a.type = type;
}
void passPointer(Argument& a, const void* pointer) {
    passWord(a, uint32_t(reinterpret_cast<uintptr_t>(pointer)), &ffi_type_pointer);
}

ffi_type* valueStructType() {
    static ffi_type* elements[] = {&ffi_type_uint32, &ffi_type_uint32, &ffi_type_uint32, &ffi_type_uint32, nullptr};
    static ffi_type type{0, 0, FFI_TYPE_STRUCT, elements};
    return &type;
}

void marshalByValue(ExecContext* context, Argument& a, uint16_t typeWord) {
    Engine* engine = context->engine;
    uint16_t compile = typeWord & CompileTypeMask;
    if (compile == CompileString && !(typeWord & (DeclaredFixedText | 0x0700))) {
        a.set = selectedSet(engine, typeWord);
        CellText text;
        if (isTextCell(*a.cell)) {
            text = textOf(*a.cell);
        } else {
            Value& v = valueOf(context, a, 0);
            if (isObjectLike(valueType(v))) refuseArgument(engine);
            valueToString(&v, engine);
            text = cellText(v);
        }
        a.copyLength = text.length;
        a.copy = newStringConverted(engine, text.chars, charset::engine, a.set, text.length);
        a.after = After::ConvertedText;
        passPointer(a, a.copy);
        return;
    }
    if (compile == CompileTypeObject && (typeWord & 0x0700) == DeclaredHostClass) {
        Value& v = valueOf(context, a, CompileTypeObject);
        if ((v.type & TypeMask) != uint16_t(ValueType::HostObject)) refuseArgument(engine);
        auto* object = static_cast<HostObject*>(v.payload.object);
        passWord(a, object ? object->address.hostHandle : 0);
        return;
    }
    if (typeWord & (DeclaredFixedText | 0x0700 | DeclaredArray | DeclaredList)) refuseArgument(engine);
    if (a.cell->type & ContainerMask) refuseArgument(engine);
    Value& v = valueOf(context, a, compile);
    switch (compile) {
        case 0:
            if ((v.type & TypeMask) > uint16_t(ValueType::Interface)) refuseArgument(engine);
            std::memcpy(a.passed, &v, 16);
            a.size = 16;
            a.type = valueStructType();
            return;
        case 1:
            passWord(a, uint32_t(int32_t(v.payload.integer)), &ffi_type_sint32);
            return;
        case 2:
            passWord(a, uint32_t(v.payload.longValue), &ffi_type_sint32);
            return;
        case 3:
            std::memcpy(a.passed, &v.payload.single, 4);
            a.size = 4;
            a.type = &ffi_type_float;
            return;
        case 4:
            std::memcpy(a.passed, &v.payload.dbl, 8);
            a.size = 8;
            a.type = &ffi_type_double;
            return;
        case 5:
            std::memcpy(a.passed, &v.payload.currency, 8);
            a.size = 8;
            a.type = &ffi_type_sint64;
            return;
        default:
            refuseArgument(engine);
    }
}

void marshalByReference(ExecContext* context, Argument& a, uint16_t typeWord, uint16_t typeExtra, Module* module) {
    Engine* engine = context->engine;
    Value* cell = a.cell;
    uint16_t compile = typeWord & CompileTypeMask;
    if (cell->type & ListFlag) refuseArgument(engine);
    if (cell->type & ArrayFlag) {
        if (cell->type & ArrayDescriptorFlag) {
            void* const* points = static_cast<void* const*>(cell->payload.ref.target);
            passPointer(a, points ? *points : nullptr);
        } else {
            passPointer(a, cell);
        }
        return;
    }
    if ((compile == CompileString && !(typeWord & 0x0700)) || (compile == AnyType && isTextCell(*cell))) {
        a.set = compile == CompileString ? selectedSet(engine, typeWord) : charset::engine;
        CellText text = textOf(*cell);
        // The callee may write into the text: a fixed-length string, and a string others share
        // too (a held literal, a permanent one, another variable's), go as a copy of their own
        // that comes back afterwards.
        bool shared = !(cell->type & FixedString) && text.length && stringHeader(text.chars)->refCount != 1;
        if ((cell->type & FixedString) || shared) {
            a.original = newStringFromText(engine, text.chars, text.length);
            a.madeText = true;
        } else {
            a.original = const_cast<char16_t*>(text.chars);
        }
        a.textCell.payload.string = a.original;
        a.textCell.payload.words[1] = uint32_t(reinterpret_cast<uintptr_t>(engine));
        a.textCell.type = TextCellType;
        a.after = After::TextCell;
        passPointer(a, &a.textCell);
        return;
    }
    if (cell->type & ByValueRequest) {
        Value& v = valueOf(context, a, 2);
        passWord(a, uint32_t(v.payload.longValue), &ffi_type_sint32);
        return;
    }
    switch (ValueType(cell->type & TypeMask)) {
        case ValueType::RecordRef: {
            uint8_t* storage = static_cast<uint8_t*>(cell->payload.ref.target);
            Module* typeModule = cell->pointer ? static_cast<Module*>(cell->pointer) : module;
            uint16_t typeRecord = cell->extra ? cell->extra : typeExtra;
            uint16_t setBits = typeWord & CharsetBits;
            if (typeRecord && (setBits == 0x00 || setBits == 0x20) && recordNeedsConversion(typeModule, typeRecord)) {
                a.typeModule = typeModule;
                a.typeRecord = typeRecord;
                a.recordStorage = storage;
                a.set = setBits ? charset::multiByte : charset::hostNative;
                passPointer(a,
                            convertRecordForLibrary(engine, typeModule, typeRecord, a.set, storage, &a.record, false));
                a.after = After::Record;
            } else {
                passPointer(a, storage);
            }
            return;
        }
        case ValueType::ScriptObject: {
            void* object = cell->payload.object;
            if (cell->type & ByRef) std::memcpy(&object, cell->payload.ref.target, sizeof object);
            passPointer(a, object ? static_cast<ScriptObject*>(object)->instanceData : nullptr);
            return;
        }
        case ValueType::HostObject: {
            void* object = cell->payload.object;
            if (cell->type & ByRef) std::memcpy(&object, cell->payload.ref.target, sizeof object);
            auto* host = static_cast<HostObject*>(object);
            a.textCell.payload.words[0] = host ? host->address.hostHandle : 0;
            a.textCell.payload.ref.owner = host ? host->address.classIdentifier : nullptr;
            a.textCell.type = uint16_t(ValueType::HostObjectHandle);
            passPointer(a, &a.textCell);
            return;
        }
        default:
            break;
    }
    passPointer(a, (cell->type & ByRef) ? cell->payload.ref.target : static_cast<void*>(&cell->payload));
}

// Texts back into the argument: through its reference into the variable, or into the cell itself.
void storeText(Engine* engine, Value* cell, char16_t* text) {
    if (cell->type & ByRef) {
        Value cells[2]{*cell, {}};
        cells[1].payload.string = text;
        cells[1].type = uint16_t(ValueType::String) | InVariant;
        assignVariant(cells, engine);
        return;
    }
    if ((cell->type & TypeMask) == uint16_t(ValueType::String)) {
        releaseString(engine, cell->payload.string);
        cell->payload.string = text;
        return;
    }
    releaseString(engine, text);
}

// The text a procedure left in a by-value String's copy: up to its terminator, within the copy.
char16_t* textLeftInCopy(Engine* engine, const Argument& a) {
    if (a.set == charset::engine) {
        uint32_t n = 0;
        while (n < a.copyLength && a.copy[n]) ++n;
        return newStringFromText(engine, a.copy, n);
    }
    const char* bytes = reinterpret_cast<const char*>(a.copy);
    std::string text(bytes, strnlen(bytes, textBytes(a.copyLength, a.set)));
    return newStringFromSet(engine, text.c_str(), a.set, MeasureText);
}

void copyBack(Engine* engine, Argument& a) {
    switch (a.after) {
        case After::ConvertedText: {
            storeText(engine, a.cell, textLeftInCopy(engine, a));
            return;
        }
        case After::TextCell: {
            char16_t* now = a.textCell.payload.string;
            if (now == a.original && !a.madeText) return;
            // A fixed-length string takes back what the text holds now, changed in place or not.
            char16_t* text = now == a.original ? addStringRef(engine, now) : importHostString(engine, now, a.set);
            storeText(engine, a.cell, text);
            return;
        }
        case After::Record:
            convertRecordForLibrary(engine, a.typeModule, a.typeRecord, a.set, a.recordStorage, &a.record, true);
            return;
        case After::Nothing:
            return;
    }
}

// The result's ffi type; refuses (164) what cannot be returned, before any argument is touched.
ffi_type* resultType(Engine* engine, uint16_t word, uint16_t form) {
    uint16_t compile = word & CompileTypeMask;
    if (word & ResultRefusedBits) refuseResult(engine);
    if (form != 0) {
        uint16_t plain = word & ~InVariant;
        if (compile == 0 || plain == 5 || plain == 6 || plain == 22 || plain == 38) refuseResult(engine);
    }
    switch (compile) {
        case 0:
            return &ffi_type_pointer;
        case 1:
            return &ffi_type_sint16;
        case 2:
            return &ffi_type_sint32;
        case 3:
            return &ffi_type_float;
        case 4:
            return &ffi_type_double;
        case 5:
            return &ffi_type_sint64;
        case CompileString:
            if (word & 0x0700) refuseResult(engine);
            selectedSet(engine, word);
            return &ffi_type_pointer;
        case CompileTypeObject:
            if ((word & 0x0700) != DeclaredHostClass) refuseResult(engine);
            return &ffi_type_uint32;
        case NoResultWord:
            return &ffi_type_void;
        default:
            refuseResult(engine);
    }
}

// A Variant the library returned: a plain value (with or without the Variant flag); a string of
// the engine's own is taken over, any other text copied.
void takeVariantResult(Engine* engine, const Value* given, Value* result) {
    Value v = *given;
    uint16_t type = v.type & ~InVariant;
    if (type > uint16_t(ValueType::Interface) || type == uint16_t(ValueType::Variant)) refuseResult(engine);
    // What the value holds passes to the result, as a returned value's does.
    if (type == uint16_t(ValueType::String))
        v.payload.string = importHostString(engine, v.payload.string, charset::engine);
    v.type = uint16_t(type | InVariant);
    *result = v;
}

void storeResult(Engine* engine, Module* module, uint16_t word, uint16_t extra, const uint8_t* answer,
                 const Value* variantArea, Value* result) {
    uint16_t compile = word & CompileTypeMask;
    switch (compile) {
        case 0: {
            const Value* given;
            std::memcpy(&given, answer, sizeof given);
            takeVariantResult(engine, given ? given : variantArea, result);
            return;
        }
        case 1: {
            ffi_sarg wide;
            std::memcpy(&wide, answer, sizeof wide);
            setInteger(*result, int16_t(wide));
            return;
        }
        case 2: {
            ffi_sarg wide;
            std::memcpy(&wide, answer, sizeof wide);
            setLong(*result, int32_t(wide));
            return;
        }
        case 3:
            result->payload.bits = 0;
            std::memcpy(&result->payload.single, answer, 4);
            result->type = uint16_t(ValueType::Single);
            return;
        case 4:
            std::memcpy(&result->payload.dbl, answer, 8);
            result->type = uint16_t(ValueType::Double);
            return;
        case 5:
            std::memcpy(&result->payload.currency, answer, 8);
            result->type = uint16_t(ValueType::Currency);
            return;
        case CompileString: {
            const void* text;
            std::memcpy(&text, answer, sizeof text);
            result->payload.bits = 0;
            result->payload.string =
                text ? newStringFromSet(engine, text, selectedSet(engine, word), MeasureText) : emptyString(engine);
            result->type = uint16_t(ValueType::String);
            return;
        }
        case CompileTypeObject: {
            uint32_t handle;
            std::memcpy(&handle, answer, 4);
            result->payload.bits = 0;
            if (!handle) {
                result->type = uint16_t(ValueType::Object);
                return;
            }
            result->payload.object = objectMapGetOrCreate(engine->objectRegistry, module, extra, handle);
            result->type = uint16_t(ValueType::HostObject);
            result->extra = extra;
            result->pointer = module;
            return;
        }
        default:
            return;
    }
}

}  // namespace

void callOutsideLibrary(ExecContext* context, Value* first, uint16_t count, Module* module, uint16_t procedure,
                        Value* result) {
    Engine* engine = context->engine;
    auto entry = reinterpret_cast<void (*)()>(uintptr_t(readDword(module->dataArea + procedure + DeclaredBoundEntry)));
    if (!entry) raiseError(engine, run_error::EntryPointNotFoundInDLL);
    argumentBlock.count = 0;
    argumentBlock.used = 0;
    std::memset(argumentBlock.bytes, 0, BlockBytes);
    uint16_t form = recordWord(module, procedure, DeclaredFlags) & DeclaredCallingForm;
    if (form == 3) raiseError(engine, run_error::BadDLLCallingConvention);

    // The type words: the result's first (with its second word), then each parameter's.
    uint16_t wordCount = recordWord(module, procedure, HostProcedureTypeCount);
    auto word = [&](uint16_t i) { return recordWord(module, procedure, uint16_t(HostProcedureTypes + 2 * i)); };
    uint16_t resultWord = word(0);
    uint16_t resultExtra = (resultWord & SecondWordBits) && wordCount > 1 ? word(1) : 0;
    ffi_type* returned = resultType(engine, resultWord, form);
    uint16_t declared = recordWord(module, procedure, HostProcedureParameterCount);
    std::vector<uint16_t> parameterWord;
    std::vector<uint16_t> parameterExtra;
    for (uint16_t i = (resultWord & SecondWordBits) ? 2 : 1; parameterWord.size() < declared; ++i) {
        if (i >= wordCount) raiseError(engine, run_error::ErrorInExecuteTextOrDeclaredProcedure);
        uint16_t w = word(i);
        uint16_t extra = 0;
        if (w & SecondWordBits) {
            if (++i >= wordCount) raiseError(engine, run_error::ErrorInExecuteTextOrDeclaredProcedure);
            extra = word(i);
        }
        parameterWord.push_back(w);
        parameterExtra.push_back(extra);
    }

    CallTemporaries temporaries{engine, std::vector<Argument>(count)};
    std::vector<Argument>& arguments = temporaries.arguments;
    for (uint16_t n = count; n-- > 0;) {
        Argument& a = arguments[n];
        a.cell = first + n;
        if (isHostVariableReference(*a.cell)) {
            // Read from the host; the procedure works on the value, which goes back after it.
            a.hostVariable = *a.cell;
            readHostVariableValue(engine, a.cell, &a.hostValue);
            a.cell = &a.hostValue;
        }
        uint16_t typeWord;
        uint16_t typeExtra = 0;
        if (n < declared && !(parameterWord[n] == AnyType && (a.cell->type & ByValueRequest))) {
            typeWord = parameterWord[n];
            typeExtra = parameterExtra[n];
        } else {
            typeWord = uint16_t(ownCompileType(*a.cell) | DeclaredByValue);
        }
        if (typeWord & DeclaredByValue)
            marshalByValue(context, a, typeWord);
        else
            marshalByReference(context, a, typeWord, typeExtra, module);
        if (form != 0 && !pushArgument(a.passed, a.size)) refuseArgument(engine);
    }

    // Form 0: each argument with its type, a Variant result's area first. Forms 1 and 2: the block.
    Value variantArea{};
    const void* variantAddress = &variantArea;
    bool hiddenArea = (resultWord & CompileTypeMask) == 0;
    std::vector<ffi_type*> types;
    std::vector<void*> values;
    if (form == 0) {
        if (hiddenArea) {
            types.push_back(&ffi_type_pointer);
            values.push_back(&variantAddress);
        }
        for (Argument& a : arguments) {
            types.push_back(a.type);
            values.push_back(a.passed);
        }
    } else {
        for (uint32_t w = 0; w < BlockWords; ++w) {
            types.push_back(&ffi_type_uint32);
            values.push_back(argumentBlock.bytes + 4 * w);
        }
    }
    ffi_cif cif;
    if (ffi_prep_cif(&cif, FFI_DEFAULT_ABI, unsigned(types.size()), returned, types.data()) != FFI_OK)
        refuseArgument(engine);
    alignas(8) uint8_t answer[16]{};
    ffi_call(&cif, entry, answer, values.data());

    if (result) storeResult(engine, module, resultWord, resultExtra, answer, &variantArea, result);
    for (Argument& a : arguments) {
        copyBack(engine, a);
        if (a.hostVariable.type) sendHostVariable(engine, &a.hostVariable, &a.hostValue);
    }
}

}  // namespace vkscript
