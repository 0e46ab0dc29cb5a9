// Operand-stack cells and variables: push, pop, copy and dereference of cells, and the value and
// reference pushes of every storage class and declared type.
#include <cstring>

#include "module/module_records.h"
#include "core/error_ids.h"
#include "runtime/arrays.h"
#include "runtime/fused_forms.h"
#include "runtime/host_calls.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/object_operations.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {
[[noreturn]] void typeMismatch(ExecContext* context) { raiseError(context->engine, run_error::TypeMismatch); }

}  // namespace

// Takes the cheap cases first: cells owning nothing, then frame marks, then a plain String. A
// reference owns nothing and is just dropped. An owning cell is released while it is still below
// the top, which is lowered last.
void popCell(ExecContext* context) {
    Value* cell = topCell(context);
    if (ownsNothing(cell->type)) {
        context->regs.top = uint16_t(context->regs.top - CellBytes);
        return;
    }
    // A frame mark stands for a whole frame, so the top falls by FrameBytes instead of one cell.
    if ((cell->type & TypeMask) == uint16_t(ValueType::FrameMark)) {
        context->regs.top = uint16_t(context->regs.top - FrameBytes);
        return;
    }
    // The whole type word is compared, so a String with a flag set, such as InVariant or
    // ClassOnly, takes the general release, which looks at the flags.
    if (FastPaths && cell->type == uint16_t(ValueType::String)) {
        // The commonest owning cell: a plain String, released without the general switch.
        releaseString(context->engine, cell->payload.string);
        // The cell's memory stays behind above the top; without this it would keep the address of
        // a released string.
        cell->payload.string = nullptr;
    } else if (!(cell->type & ByRef)) {
        releaseOperandCell(context->engine, cell);
    }
    context->regs.top = uint16_t(context->regs.top - CellBytes);
}

// Counts pops, not cells: a frame mark uses up one of the n though it removes FrameBytes.
void popCells(ExecContext* context, uint32_t n) {
    while (n--) popCell(context);
}

void releaseStorageCell(ExecContext* context, Value* cell) {
    releaseValue(context->engine, cell);
    // releaseValue returns early for a container held directly and does not empty the cell itself,
    // so the type is cleared here for that case too.
    cell->type = 0;
}

// Reads storage in the form its type word tells: raw 2, 4 or 8 bytes for numbers, an address for
// strings and interfaces, and a whole Value for fixed strings, records and script or host objects.
// Empty and Null read nothing. What dst held is overwritten without a release, so it must own
// nothing on entry.
void copyValueByType(ExecContext* context, const void* storage, uint16_t typeWord, Value* dst) {
    Value source{};
    const uint8_t* from = static_cast<const uint8_t*>(storage);
    switch (ValueType(typeWord & TypeMask)) {
        case ValueType::Empty:
        case ValueType::Null:
            dst->payload.bits = 0;
            dst->type = typeWord;
            return;
        case ValueType::Integer:
        case ValueType::Boolean:
            // Clears the whole payload first, as the 2 bytes copied next would otherwise leave the
            // rest undefined.
            source.payload.bits = 0;
            std::memcpy(&source.payload, from, 2);
            break;
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Error:
            source.payload.bits = 0;
            std::memcpy(&source.payload, from, 4);
            break;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            std::memcpy(&source.payload, from, 8);
            break;
        case ValueType::String:
            // A fixed string lies inside its variable and cannot be shared, so the copy gets a new
            // string of its own. FixedString is dropped from the type, or that new string would
            // not be released.
            if (typeWord & FixedString) {
                const Value* fixed = static_cast<const Value*>(storage);
                dst->payload.string = newStringFromText(context->engine, fixed->payload.fixed.chars,
                                                        fixed->payload.fixed.length & 0xFFFF);
                dst->type = uint16_t(ValueType::String);
                return;
            }
            {
                // The commonest copy: one more holder of the variable's string.
                char16_t* text;
                std::memcpy(&text, from, sizeof(char16_t*));
                uint16_t type = uint16_t(typeWord & ~ByRef);
                // Takes a reference exactly where a release would later give one back: a ClassOnly
                // or container type owns no string, and a null string has no count.
                if (text && !(type & (ClassOnly | ContainerMask))) shareString(text);
                *dst = Value{};
                dst->payload.string = text;
                dst->type = type;
                return;
            }
        case ValueType::Object:
        case ValueType::Interface:
            std::memcpy(&source.payload.object, from, sizeof(void*));
            break;
        case ValueType::RecordRef:
        case ValueType::ScriptObject:
        case ValueType::HostObject: {
            const Value* cell = static_cast<const Value*>(storage);
            // Copied with its class words and without a count, as operand cells hold none for
            // these types.
            dst->payload = cell->payload;
            dst->extra = cell->extra;
            dst->pointer = cell->pointer;
            dst->type = typeWord;
            return;
        }
        default:
            // Leaves the destination Empty before the error is raised, so that a later pop of the
            // cell has nothing to release.
            dst->type = 0;
            typeMismatch(context);
    }
    // Both flags must go before copyValue, which takes no reference for a cell carrying either of
    // them.
    source.type = uint16_t(typeWord & ~(ByRef | FixedString));
    copyValue(context->engine, dst, &source);
    dst->type = source.type;
}

void copyDeclaredValue(ExecContext* context, Value* destination, const void* storage, uint16_t declaredType) {
    uint16_t type;
    if ((declaredType & ~0x170Fu) != 0)
        type = 0;
    else if ((declaredType & (DeclaredFixedText | CompileTypeMask)) == (DeclaredFixedText | 6))
        type = uint16_t(ValueType::String) | FixedString;
    else if ((declaredType & CompileTypeMask) == CompileTypeObject)
        type = declaredValueType(declaredType);
    else
        type = valueTypeOfCompileType(declaredType & CompileTypeMask);
    // Type 0 alone does not mean a Variant: a declaration with bits outside the mask gets it too.
    // Such a one goes on to copyValueByType, which leaves the destination Empty, while a
    // declaration of 0 is copied as a full Value.
    if (type == 0 && declaredType == 0) {
        copyValue(context->engine, destination, static_cast<const Value*>(storage));
        return;
    }
    copyValueByType(context, storage, type, destination);
}

// Records and script or host objects are copied whole, class words included, with no count taken;
// the range test relies on RecordRef to HostObject being adjacent types. The other types go
// through copyValue, which takes references for strings and interfaces.
void copyCell(ExecContext* context, Value* destination, const Value* source) {
    uint16_t type = source->type & TypeMask;
    if (type >= uint16_t(ValueType::RecordRef) && type <= uint16_t(ValueType::HostObject)) {
        *destination = *source;
        return;
    }
    copyValue(context->engine, destination, source);
}

// Overwrites the top cell without releasing it, so the cell must own nothing when this is called.
void copyIntoTop(ExecContext* context, const void* source, uint16_t typeWord) {
    copyValueByType(context, source, typeWord, topCell(context));
}

uint8_t* objectBaseOfCell(ExecContext* context, const Value* cell) {
    uint16_t type = cell->type & TypeMask;
    if (type == uint16_t(ValueType::RecordRef)) {
        if (!cell->payload.ref.target) raiseError(context->engine, run_error::ObjectVariableNotSet);
        return static_cast<uint8_t*>(cell->payload.ref.target);
    }
    // Instance data of script objects, and host-class members, come with the objects of the run time.
    if ((type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) && cell->payload.object)
        raiseUnbuiltOpcode(context, opPushObjectMemberA);
    // Reached for a script or host object cell whose object is null, and for cells of other types.
    raiseError(context->engine, run_error::ObjectVariableNotSet);
}

// Looks at the type alone: a cell of an object type passes even when its pointer is null.
void requireObjectCell(ExecContext* context, const Value* cell) {
    uint16_t type = cell->type & TypeMask;
    if (type != uint16_t(ValueType::Object) &&
        (type < uint16_t(ValueType::RecordRef) || type > uint16_t(ValueType::HostObject)))
        raiseError(context->engine, run_error::ObjectVariableNotSet);
}

// Depth counts from 1 at the top: depth 2 becomes index 1, the cell just below the top.
void duplicateCell(ExecContext* context, int depth) {
    ensureStackRoom(context, 1);
    // Found before the push, because the index counts from the top and would be one cell off after
    // it.
    Value* source = stackCellFromTop(context, uint32_t(depth - 1));
    Value* copy = pushCell(context);
    // A reference owns nothing, so its words are copied as they are, and both cells then point at
    // the same storage.
    if (source->type & ByRef) {
        *copy = *source;
        return;
    }
    copyValue(context->engine, copy, source);
}

// Replaces a reference by the value it points at, in the same cell. A cell that is no reference is
// left as it is, and so is a reference to a container, which stays one.
void dereferenceCell(ExecContext* context, Value* cell) {
    if (!(cell->type & ByRef)) return;
    if (cell->type & HostValue) {
        fetchHostVariable(context, cell);  // a host variable is read from the host
        return;
    }
    if (cell->type & ContainerMask) return;
    uint16_t type = cell->type & TypeMask;
    // Kept in a local because the branches below overwrite the payload this address lies in.
    void* storage = cell->payload.ref.target;
    if (type == uint16_t(ValueType::Variant)) {
        const Value* held = static_cast<const Value*>(storage);
        if (held->type & ContainerMask) {
            // The Variant holds a container: the cell goes on pointing at the Variant's storage
            // and takes over the container's type word, so it now reads as a reference to a
            // container.
            cell->type = uint16_t(held->type | ByRef);
            return;
        }
        copyValue(context->engine, cell, held);
        return;
    }
    if (type == uint16_t(ValueType::DeferredProperty)) raiseUnbuiltOpcode(context, opCall);
    if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
        // The variable's storage holds the object's address; the cell keeps the class words.
        void* object;
        // The address is taken without a count, as operand cells hold none for script and host
        // objects.
        std::memcpy(&object, storage, sizeof object);
        cell->payload.bits = 0;
        cell->payload.object = object;
        cell->type = type;
        return;
    }
    uint16_t typeWord = uint16_t(cell->type & ~ByRef);
    if (typeWord & FixedString) {
        Value fixed{};
        fixed.payload.fixed.chars = static_cast<char16_t*>(storage);
        // For a fixed string the owner field carries the length, put there by
        // pushVariableReference, and not an address: a text of 10 characters has owner 10. The
        // temporary cell gives copyValueByType the address and length it expects.
        fixed.payload.fixed.length = cell->payload.ref.owner ? reinterpret_cast<uintptr_t>(cell->payload.ref.owner) : 0;
        copyValueByType(context, &fixed, uint16_t(ValueType::String) | FixedString, cell);
        return;
    }
    copyValueByType(context, storage, typeWord, cell);
}

// Answers the finished address with the record's offset already added. pushVariableValue and
// pushVariableReference add that offset themselves and want the base, whereas pushObjectVariable
// takes an address such as this one.
uint8_t* variableStorage(ExecContext* context, Module* module, uint16_t record) {
    uint16_t flags = recordWord(module, record, HeadFlags);
    if (flags & SymbolDefinedElsewhere) raiseUnbuiltOpcode(context, opPushVariable);
    uint16_t offset = recordWord(module, record, VariableStorage);
    RegisterBlock& r = context->regs;
    switch (flags & StorageClassMask) {
        case StorageModule:
            return module->variableArea + offset;
        case StorageParameter:
            // For a parameter the offset is the index of an argument cell; for a local below it is
            // a number of bytes.
            return reinterpret_cast<uint8_t*>(stackCellByIndex(context, r.argumentBase, offset));
        case StorageLocal:
            return reinterpret_cast<uint8_t*>(stackCellAt(context, r.localBase)) + offset;
        default:
            return currentObjectData(context) + offset;
    }
}

void pushVariableValue(ExecContext* context, uint8_t* base, Module* module, uint16_t record) {
    uint16_t kind = recordKind(module, record);
    if (kind != RecordVariable && kind != RecordLoopState) raiseUnbuiltOpcode(context, opPushVariable);
    uint16_t declared = recordWord(module, record, HeadType);
    // An array or List has no value form on the stack, so its reference is pushed instead.
    if (declared & (DeclaredArray | DeclaredList)) {
        pushVariableReference(context, base, module, record);
        return;
    }
    uint8_t* storage = base + recordWord(module, record, VariableStorage);
    // Done after the container branch, which makes its own room, and before the object branch,
    // because pushObjectVariable pushes without making room.
    ensureStackRoom(context, 1);
    if ((declared & CompileTypeMask) == CompileTypeObject) {
        pushObjectVariable(context, storage, module, record);
        return;
    }
    Value* top = pushCell(context);
    // Keeps the new cell Empty until its content is complete, since making a string or copying can
    // stop part way.
    top->type = 0;
    if (declared & DeclaredFixedText) {
        // For a fixed text the type-record word holds its length in characters. The storage is the
        // bare characters and not a cell, so copyValueByType could not read it.
        uint16_t length = recordWord(module, record, VariableTypeRecord);
        top->payload.string = newStringFromText(context->engine, reinterpret_cast<char16_t*>(storage), length);
        top->type = uint16_t(ValueType::String);
        return;
    }
    if (declared == 0) {
        const Value* held = reinterpret_cast<const Value*>(storage);
        if (held->type & ContainerMask) {
            // The container is not copied: the cell becomes a reference to the Variant's storage
            // under the container's type.
            top->type = uint16_t(held->type | ByRef);
            top->payload.ref.target = storage;
            top->payload.ref.owner = module;
            top->extra = 0;  // no declaration goes with the container a Variant holds
            top->pointer = nullptr;
            return;
        }
        uint16_t type = held->type & TypeMask;
        // These cells are copied whole and uncounted, and return before the InVariant mark is set.
        if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
            *top = *held;
            return;
        }
        copyValue(context->engine, top, held);
        // Marks the value as read from a Variant; the typed path below leaves the mark off.
        top->type |= InVariant;
        return;
    }
    copyValueByType(context, storage, valueTypeOfCompileType(declared & CompileTypeMask), top);
}

void pushVariableReference(ExecContext* context, uint8_t* base, Module* module, uint16_t record) {
    uint16_t declared = recordWord(module, record, HeadType);
    uint8_t* storage = base + recordWord(module, record, VariableStorage);
    if (declared & (DeclaredArray | DeclaredList)) {
        pushContainerReference(context, storage, module, record);
        return;
    }
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    top->payload.ref.target = storage;
    top->payload.ref.owner = module;
    // The record and its module go with the reference, so the variable's declaration can be found
    // from the cell.
    top->extra = record;
    top->pointer = module;
    uint16_t compile = declared & CompileTypeMask;
    if (declared & DeclaredFixedText) {
        top->type = uint16_t(ValueType::String) | FixedString | ByRef;
        // Replaces the module stored above by the text's length, which dereferenceCell reads back
        // from this field.
        top->payload.ref.owner = reinterpret_cast<void*>(uintptr_t(recordWord(module, record, VariableTypeRecord)));
    } else if (compile == CompileTypeObject && (declared & 0x0700)) {
        top->type = uint16_t(declaredValueType(declared) | ByRef);
        // A class or record reference carries the record of its type here, in place of the
        // variable's own.
        top->extra = recordWord(module, record, VariableTypeRecord);
    } else if (compile <= 6 || compile == 7) {
        top->type =
            uint16_t(((declared == 0) ? uint16_t(ValueType::Variant) : valueTypeOfCompileType(compile)) | ByRef);
    } else if (compile == CompileTypeObject) {
        top->type = uint16_t(ValueType::Object) | ByRef;
    } else {
        // A compile type outside the cases above gives an Empty cell and raises no error.
        top->type = 0;
        top->payload.bits = 0;
    }
}

// Pushes what an argument stands for, following a reference to the caller's variable. Strings and
// interfaces get a reference of their own. At the end the InVariant mark is fitted to the
// parameter: set for an undeclared one, removed for a declared one. Branches that return early
// skip that step.
void pushArgumentValue(ExecContext* context, Value* argument, uint16_t declaredType) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    if (argument->type & ByRef) {
        if (argument->type & HostValue) {
            *top = *argument;
            // Works on the pushed copy, so the argument cell stays a reference and the host is
            // asked again at the next read.
            fetchHostVariable(context, top);
            if (!declaredType && (top->type & TypeMask) < 15) top->type |= InVariant;
            return;
        }
        if ((argument->type & TypeMask) == uint16_t(ValueType::Variant)) {
            const Value* held = static_cast<const Value*>(argument->payload.ref.target);
            if (held->type & ContainerMask) {
                *top = *argument;
                // The target stays the caller's Variant, with the type word of the container in
                // it.
                top->type = uint16_t(held->type | ByRef);
                return;
            }
            copyValue(context->engine, top, held);
            if ((top->type & TypeMask) < 15) top->type |= InVariant;
            return;
        }
        uint16_t held = argument->type & TypeMask;
        if (!(argument->type & ContainerMask) &&
            (held == uint16_t(ValueType::ScriptObject) || held == uint16_t(ValueType::HostObject))) {
            // An object parameter's value is the object its caller's variable holds.
            *top = *argument;
            void* object;
            std::memcpy(&object, argument->payload.ref.target, sizeof object);
            // The words copied from the argument keep the class; just the payload changes, from
            // the variable's address to the object in it. No count is taken.
            top->payload.bits = 0;
            top->payload.object = object;
            top->type = uint16_t(argument->type & ~ByRef);
            return;
        }
        // Containers, fixed strings and the remaining types from RecordRef up stay references to
        // the caller's storage.
        if (argument->type & (ContainerMask | FixedString) || held >= uint16_t(ValueType::RecordRef)) {
            *top = *argument;
            return;
        }
        copyValueByType(context, argument->payload.ref.target, uint16_t(argument->type & ~ByRef), top);
    } else {
        uint16_t type = argument->type & TypeMask;
        if (type >= uint16_t(ValueType::RecordRef) && type <= uint16_t(ValueType::HostObject)) {
            *top = *argument;
            return;
        }
        copyValue(context->engine, top, argument);
    }
    // A Long given to an undeclared parameter reads as Long with InVariant; given to one declared
    // with a type, the same value loses the mark.
    if (declaredType == 0 && (top->type & TypeMask) < 15)
        top->type |= InVariant;
    else if (declaredType != 0)
        top->type &= uint16_t(~InVariant);
}

// Pushes a reference through which a parameter can be assigned. An argument that is a reference
// already is passed on unchanged, so the new cell points at the caller's variable and not at the
// argument cell.
void pushArgumentReference(ExecContext* context, Value* argument, uint16_t declaredType) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    if ((argument->type & ByRef) && !(argument->type & (ContainerMask | FixedString))) {
        *top = *argument;
        return;
    }
    // An array or List argument is a reference to the caller's container already.
    if (argument->type & ContainerMask) {
        *top = *argument;
        return;
    }
    uint16_t type = argument->type & TypeMask;
    // An argument given as a value has no variable behind it, so its own stack cell serves as the
    // storage; the reference holds as long as that cell does.
    top->payload.ref.target = argument;
    top->payload.ref.owner = nullptr;
    if (type >= uint16_t(ValueType::RecordRef) && type <= uint16_t(ValueType::HostObject)) {
        // A record given as a value refers to its storage already; an object's storage is the cell.
        if (type == uint16_t(ValueType::RecordRef)) top->payload.ref.target = argument->payload.ref.target;
        top->extra = argument->extra;
        top->pointer = argument->pointer;
        top->type = uint16_t(type | ByRef);
        return;
    }
    // Without a declared type or class bits the parameter is a Variant, whose storage is the whole
    // argument cell; otherwise the reference takes the declared type.
    uint16_t compile = declaredType & CompileTypeMask;
    top->type = uint16_t(
        (compile <= 1 && !(declaredType & 0x0700) ? uint16_t(ValueType::Variant) : declaredValueType(declaredType)) |
        ByRef);
}

// An object-typed variable's storage holds the object pointer; a Variant's holds a Value.
void pushObjectVariable(ExecContext* context, uint8_t* storage, Module* module, uint16_t record) {
    // Pushes without making room, so the caller must have called ensureStackRoom. A plain Object
    // gets a counted reference, while records and script or host objects are pushed uncounted with
    // their type record and module.
    uint16_t declared = recordWord(module, record, HeadType);
    uint16_t typeRecord = recordWord(module, record, VariableTypeRecord);
    void* object;
    std::memcpy(&object, storage, sizeof object);
    if (!(declared & 0x0700)) {
        Value held{};
        held.type = uint16_t(ValueType::Object);
        held.payload.object = object;
        // Goes through copyValue for the added reference that popping the cell gives back; a null
        // object passes and is not counted.
        copyValue(context->engine, pushCell(context), &held);
        return;
    }
    // The kind of the type record must agree with the class bit of the declaration; a mismatch
    // ends in the internal error below.
    uint16_t kind = recordKind(module, typeRecord);
    Value* top = pushCell(context);
    top->payload.bits = 0;
    top->extra = typeRecord;
    top->pointer = module;
    if ((declared & DeclaredUserType) && kind == RecordUserType) {
        top->type = uint16_t(ValueType::RecordRef);
        // A record lies in the variable itself, so the cell points at the storage and not at an
        // address read from it.
        top->payload.ref.target = storage;
    } else if ((declared & DeclaredScriptClass) && kind == RecordScriptClass) {
        top->type = uint16_t(ValueType::ScriptObject);
        top->payload.object = object;
    } else if ((declared & DeclaredHostClass) && kind == RecordHostClass) {
        top->type = uint16_t(ValueType::HostObject);
        top->payload.object = object;
    } else {
        // Empties the pushed cell before raising, so that no half-made object cell is left on the
        // stack.
        top->type = 0;
        raiseInterpreterInternalError(context, 3, 5);
    }
}

// Stricter than pushObjectVariable: a null object raises ObjectVariableNotSet, and a variable that
// can hold no object, or a Variant holding something else, raises NotObjectVariable. The checks
// come before the push, so a failure leaves no new cell behind.
void pushObjectOfVariable(ExecContext* context, uint8_t* storage, Module* module, uint16_t record) {
    uint16_t declared = recordWord(module, record, HeadType);
    ensureStackRoom(context, 1);
    if (declared & (DeclaredArray | DeclaredList)) raiseError(context->engine, run_error::NotObjectVariable);
    // A user-type variable is kept out here and, its declaration not being 0, is refused by the
    // next test.
    if ((declared & CompileTypeMask) == CompileTypeObject && !(declared & DeclaredUserType)) {
        void* object;
        std::memcpy(&object, storage, sizeof object);
        if (!object) raiseError(context->engine, run_error::ObjectVariableNotSet);
        pushObjectVariable(context, storage, module, record);
        return;
    }
    if (declared != 0) raiseError(context->engine, run_error::NotObjectVariable);
    const Value* held = reinterpret_cast<const Value*>(storage);
    if (held->type & ContainerMask) raiseError(context->engine, run_error::NotObjectVariable);
    switch (ValueType(held->type & TypeMask)) {
        case ValueType::Object:
            if (!held->payload.object) raiseError(context->engine, run_error::ObjectVariableNotSet);
            // An Object gets its counted reference through copyValue; the script and host objects
            // below are copied without one.
            copyValue(context->engine, pushCell(context), held);
            return;
        case ValueType::ScriptObject:
        case ValueType::HostObject:
            if (!held->payload.object) raiseError(context->engine, run_error::ObjectVariableNotSet);
            *pushCell(context) = *held;
            return;
        default:
            raiseError(context->engine, run_error::NotObjectVariable);
    }
}

void pushOmittedArgument(ExecContext* context, uint8_t type) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    std::memset(top, 0, sizeof(Value));
    // ClassOnly makes the cell own nothing, so popping it does not release the engine's shared
    // empty string set below.
    top->type = uint16_t(type | ClassOnly);
    if (type == uint8_t(ValueType::String)) top->payload.string = context->engine->emptyString;
}

// Makes a cell that names a class without an instance: the record and module tell which class, and
// ClassOnly keeps a pop from releasing the payload. A record of a kind other than
// RecordScriptClass is taken as a host class.
void pushClassOnlyCell(ExecContext* context, Module* module, uint16_t classRecord) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    top->payload.bits = 0;
    top->payload.ref.owner = module;
    top->extra = classRecord;
    top->pointer = module;
    bool scriptClass = recordKind(module, classRecord) == RecordScriptClass;
    top->type =
        uint16_t((scriptClass ? uint16_t(ValueType::ScriptObject) : uint16_t(ValueType::HostObject)) | ClassOnly);
}

void eraseItem(ExecContext* context) {
    Value* top = topCell(context);
    uint16_t type = top->type;
    if (type == (uint16_t(ValueType::Variant) | ByRef)) {
        context->lastVariableModule = nullptr;
        // For a Variant the type to judge is that of the value held in it, while the stack cell
        // remains what eraseContainer is given.
        type = static_cast<const Value*>(top->payload.ref.target)->type;
    }
    if (!(type & ContainerMask)) {
        // The refused operand is popped, and released if it owns something, before the error
        // leaves this function.
        popCell(context);
        typeMismatch(context);
    }
    eraseContainer(context, top);
    // Lowers the top directly: the container has been dealt with, and popCell would look at the
    // cell again for something to release.
    context->regs.top = uint16_t(context->regs.top - CellBytes);
}

}  // namespace vkscript
