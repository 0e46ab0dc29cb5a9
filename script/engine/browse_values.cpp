// Values of browsed variables and constants for the host, and back: cells read by their declared
// type (strings get their own reference, script and host objects are lent), stores that release
// what the cell held, fixed-length texts cut or padded, and the text forms of a value.
#include "engine/browse_values.h"

#include <cstring>

#include "core/error_raise.h"
#include "engine/engine_internal.h"
#include "engine/linker.h"
#include "module/host_definition_records.h"
#include "module/module_records.h"
#include "runtime/assignment.h"
#include "runtime/class_registry.h"
#include "runtime/forall.h"
#include "runtime/host_objects.h"
#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/object_registry.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Values are carried between script storage and a host's Value, in both directions. A variable
// record is first resolved to the module that defines it, then its storage class picks the cell.
// Host variables, parameters that stand for something in the host, and loop variables branch off
// on the way, and the rest goes by the declared type word to the cell reader or writer. Calls into
// the host run under a guard that swaps the engine's hooks and traps errors into a status. Strings
// that are read out carry a reference the receiver must release, while objects are lent. The two
// text functions at the end work through a browse object's own operations, not on cells directly.
ExecContext* anyContext(Engine* engine) {
    return engine->currentContext ? engine->currentContext : engine->defaultContext;
}

// The cell of a variable record; for a parameter the argument cell itself.
uint8_t* cellOf(Module* module, uint16_t record, const ValueBases& bases, bool* argument) {
    uint16_t flags = recordWord(module, record, HeadFlags);
    // The same word is a byte offset for module and local storage but a cell index for parameters,
    // because the arguments base is a Value pointer. An offset of 3 means byte 3 of the module
    // area, yet byte 48 of the arguments with their 16-byte cells.
    uint16_t offset = recordWord(module, record, VariableStorage);
    *argument = false;
    switch (flags & StorageClassMask) {
        case StorageModule:
            // A base the caller left null gives a null cell, which readVariable and writeVariable
            // answer with notFound. The offset is added after that test, so a missing base does
            // not turn into a small bogus address.
            return bases.moduleArea ? bases.moduleArea + offset : nullptr;
        case StorageParameter:
            *argument = true;
            return bases.arguments ? reinterpret_cast<uint8_t*>(bases.arguments + offset) : nullptr;
        case StorageLocal:
            return bases.locals ? bases.locals + offset : nullptr;
        default:
            return nullptr;
    }
}

// A parameter's cell: a reference to the caller's storage of the declared type, or a Value. A
// fixed array's cell refers to the caller's elements without the flag: it is the array parameter's
// own, as a dynamic array's reference is.
uint8_t* followArgument(uint8_t* cell, uint16_t declared, bool* holdsValue) {
    auto* value = reinterpret_cast<Value*>(cell);
    *holdsValue = false;
    // When holdsValue stays false the caller goes on with the declared type, so the pointer
    // returned here must address storage laid out that way, such as the bare number of the
    // caller's variable.
    if (value->type & ByRef) return static_cast<uint8_t*>(value->payload.ref.target);
    if ((declared & DeclaredArray) && (value->type & ArrayFlag)) return cell;
    // A parameter declared as a Variant needs no special case: its cell already is a Value, which
    // is how readCell and writeCell treat a declared word of 0.
    if (declared == 0 || !(value->type & ~InVariant)) return cell;
    *holdsValue = true;
    return cell;
}

// The call hook of a guarded host call: the error goes to the browse operation's frame.
ApiStatus raiseIntoBrowseFrame(Engine* engine, uintptr_t, uint16_t errorNumber, const void*, int32_t) {
    // Zero would look like success to the code that trapped the error, so an error without a
    // number is raised as notFound.
    raiseError(engine, errorNumber ? errorNumber : status::notFound);
}

}  // namespace

// Each hook setter hands back the hook it replaced, and the guard keeps it for the destructor.
// Guards can therefore nest, as long as they end in the reverse order of their start, which
// scoping ensures.
HostCallGuard::HostCallGuard(Engine* engine, bool refuseRuns) : engine_(engine), runsRefused_(refuseRuns) {
    const EngineOperationTable& ops = *engine->operations;
    if (refuseRuns) runHook_ = ops.setRunHook(engine, hookRefuse);
    callHook_ = ops.setCallHook(engine, reinterpret_cast<uintptr_t>(&raiseIntoBrowseFrame));
}

HostCallGuard::~HostCallGuard() {
    const EngineOperationTable& ops = *engine_->operations;
    ops.setCallHook(engine_, callHook_);
    // The test is on runsRefused_ and not on the saved hook, so that a previous hook of 0 is put
    // back too. A guard that left runs allowed did not touch the run hook and must not overwrite
    // it with its own 0.
    if (runsRefused_) ops.setRunHook(engine_, runHook_);
}

ApiStatus readHostVariable(Engine* engine, uint32_t key, Value* value) {
    std::memset(value, 0, sizeof *value);
    // The request record points at the caller's Value, so the host writes its result straight into
    // it. This is why it is zeroed first: whatever the host leaves unset reads as empty.
    GetHostVariableRecord asked{key, value};
    uint16_t answer = 0;
    uint16_t trapped = guardedHostCall(engine, true, [&] {
        answer = sendHostRequest(*engine, RequestGetHostVariable, 0, &asked);
        // An object in the host's form is lent to the host as the engine's object.
        if (!answer && (value->type & TypeMask) == uint16_t(ValueType::HostObjectHandle))
            hostValueToObject(engine, value, false);
    });
    // There are two ways to fail. An answer other than 0 is the host's refusal, and what it had
    // already placed in the Value is released. After a trapped error the Value is cleared without
    // a release, and the error number outranks the answer.
    if (trapped || answer) {
        if (!trapped) releaseOperandCell(engine, value);
        std::memset(value, 0, sizeof *value);
        return trapped ? trapped : answer;
    }
    value->type &= uint16_t(~InVariant);
    return status::ok;
}

ApiStatus writeHostVariable(Engine* engine, uint32_t key, uint16_t declared, const Value* value) {
    // Arrays, lists and references are turned away before anything is copied, so the code below
    // deals with single values alone.
    if (value->type & (ContainerMask | ByRef)) return status::notFound;
    // This lives outside the lambda so that the copy can still be released when the coercion or
    // the host's answer ends in a trapped error.
    Value passed{};
    bool object = (value->type & TypeMask) == uint16_t(ValueType::HostObject);
    uint16_t answer = 0;
    uint16_t trapped = guardedHostCall(engine, true, [&] {
        if (object) {
            // An object is copied bit for bit without a new reference and then put into the host's
            // form. That is why the release after the call leaves objects out: it would drop a
            // count that was not taken here.
            passed = *value;
            objectToHostValue(&passed);
        } else {
            copyValue(engine, &passed, value);
            uint16_t compile = declared & CompileTypeMask;
            // The value is coerced for the plain compile types 1 to 6 when its type differs from
            // the declared one. A declared word of 0, a Variant, has compile type 0 and passes as
            // given.
            if (!(declared & 0x0F00) && compile >= 1 && compile <= 6 &&
                (passed.type & TypeMask) != valueTypeOfCompileType(compile))
                coerceValue(engine, &passed, ValueType(valueTypeOfCompileType(compile)));
        }
        passed.type &= uint16_t(~InVariant);
        SetHostVariableRecord record{key, &passed};
        answer = sendHostRequest(*engine, RequestSetHostVariable, 0, &record);
    });
    if (!object) releaseOperandCell(engine, &passed);
    return trapped ? trapped : answer;
}

namespace {

uint32_t hostKeyOf(Module* module, uint16_t record) { return readDword(module->dataArea + record + HostVariableValue); }

// A parameter cell that stands for a host variable (a reference to its record).
bool namesHostVariable(const Value& cell) { return (cell.type & (ByRef | HostValue)) == (ByRef | HostValue); }
// This is the field hostKeyOf reads, reached through the record's address because a parameter cell
// holds a pointer and not a module and offset.
uint32_t keyOfReference(const Value& cell) {
    return readDword(static_cast<const uint8_t*>(cell.payload.ref.target) + HostVariableValue);
}
// A parameter cell that stands for a host object's property.
bool namesDeferredProperty(const Value& cell) {
    return (cell.type & TypeMask) == uint16_t(ValueType::DeferredProperty) && (cell.type & ByRef);
}

ApiStatus readDeferredProperty(Engine* engine, const Value& cell, Value* value) {
    // The cell carries all that the late property read needs: the object as the reference's
    // target, the module in pointer, and the property's record in extra.
    auto* object = static_cast<HostObject*>(cell.payload.ref.target);
    auto* module = static_cast<Module*>(cell.pointer);
    // The object may have been detached since the argument was passed, so this is tested before
    // its operation table is used.
    if (!object || isDetachedObject(object)) return status::notLive;
    std::memset(value, 0, sizeof *value);
    uint16_t trapped = guardedHostCall(
        engine, true, [&] { object->operations->getPropertyByRecord(object, module, cell.extra, value); });
    if (trapped) {
        std::memset(value, 0, sizeof *value);
        return trapped;
    }
    // The property read counted the object it returned. That count is dropped here, and just on
    // the path without a trap, since a trapped read leaves a zeroed Value.
    lendResultObject(value);
    return status::ok;
}

ApiStatus writeDeferredProperty(Engine* engine, const Value& cell, const Value* value) {
    auto* object = static_cast<HostObject*>(cell.payload.ref.target);
    if (!object || isDetachedObject(object)) return status::notLive;
    // The host gets a working copy and not the caller's const Value. The copy takes no references,
    // so there is nothing to release afterwards.
    Value passed = *value;
    // Runs stay allowed here, unlike in the read, so script code may execute while the property is
    // being set.
    return guardedHostCall(engine, false,
                           [&] { object->operations->setPropertyByRecord(object, cell.extra, &passed); });
}

// The current element of a ForAll loop whose loop variable is browsed, by the loop's state.
ApiStatus readLoopVariable(Engine* engine, Module* module, uint8_t* cell, Value* value) {
    // The cell of a loop variable holds the loop's state and not an element, so the current
    // element has to be found through it. Whatever state offers no current element ends in
    // notFound.
    auto* loop = reinterpret_cast<ForAllState*>(cell);
    switch (loop->state) {
        case LoopArray: {
            // Comparing the descriptor pointer alone is not enough, as an array can keep its
            // descriptor and still change. If the loop began at serial 4 and the descriptor now
            // says 5, the stored element pointer is not followed.
            auto& a = loop->array;
            // An array resized or replaced under the loop: its element is not where the loop says.
            if ((loop->flags & LoopRechecks) &&
                (!a.slot || *a.slot != a.descriptor || !a.descriptor || a.descriptor->serial != a.serial))
                return status::notFound;
            if (!a.shape || !a.element) return status::notFound;
            // The element's type record is an offset within a module, and that may be another
            // module than the loop's. The element's own module therefore comes first, with the
            // loop's as the fallback.
            Module* owner = a.shape->elementModule ? a.shape->elementModule : module;
            return readCell(engine, a.element, a.shape->elementType, a.shape->elementExtra, value, owner);
        }
        case LoopList: {
            auto& l = loop->list;
            if ((loop->flags & LoopRechecks) && (!l.slot || *l.slot != l.header || l.header->stamp != l.stamp))
                return status::notFound;
            // The loop can still point at a node that is not in use any more, and its element must
            // not be read then.
            if (!l.header || !l.current || !l.current->inUse) return status::notFound;
            Module* owner = l.header->elementModule ? l.header->elementModule : module;
            return readCell(engine, listNodeElement(l.current), l.header->elementType, l.header->elementExtra, value,
                            owner);
        }
        case LoopHostCollection:
            if (!loop->host.supplied) return status::notFound;
            // The element is held in the loop state as a Value, so it is read with a declared word
            // of 0, the Variant case.
            return readCell(engine, reinterpret_cast<uint8_t*>(&loop->host.element), 0, 0, value);
        case LoopAutomation:
            if (loop->flags) return status::notFound;
            return readCell(engine, reinterpret_cast<uint8_t*>(&loop->automation.element), 0, 0, value);
        default:
            return status::notFound;
    }
}

}  // namespace

void lendResultObject(Value* value) {
    // The read counted the object it made; the Value lends it, the registry keeps it.
    uint16_t type = value->type & TypeMask;
    // A container or a reference does not hold a plain object pointer in its payload, and a null
    // object has no count to drop.
    if (!(value->type & (ContainerMask | ByRef)) && value->payload.object &&
        (type == uint16_t(ValueType::HostObject) || type == uint16_t(ValueType::ScriptObject)))
        uncountResultObject(static_cast<ObjectHead*>(value->payload.object));
    value->type &= uint16_t(~InVariant);
}

ApiStatus readConstant(Engine* engine, Module* module, uint16_t record, Value* value) {
    std::memset(value, 0, sizeof *value);
    uint16_t kind = recordKind(module, record);
    uint16_t type = recordWord(module, record, HeadType);
    // A text constant of these kinds stores an index into the module's name table in place of a
    // Value. Other constants hold a complete Value inside the record, at an offset that depends on
    // the kind.
    if (kind != RecordConstantValue && (type & CompileTypeMask) == 6) {
        uint16_t name = recordWord(module, record, ConstantAt);
        // Indexes below 2 do not name a text here. With 10 entries used, 2 to 9 are accepted, and
        // the index is checked before the table is read.
        if (name < 2 || name >= module->nameTable.used) return status::notFound;
        value->payload.string =
            newStringFromText(engine, nameText(&module->nameTable, name), nameLength(&module->nameTable, name));
        value->type = uint16_t(ValueType::String);
        return status::ok;
    }
    const auto* held = reinterpret_cast<const Value*>(module->dataArea + record +
                                                      (kind == RecordConstantValue ? ConstantValueAt : ConstantAt));
    copyValue(engine, value, held);
    value->type = uint16_t(held->type & ~InVariant);
    return status::ok;
}

ApiStatus readCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, Value* value, Module* module) {
    std::memset(value, 0, sizeof *value);
    if ((declared & ~DeclaredByValue) == (DeclaredUserType | CompileTypeObject)) {
        // A user-type value: a reference to the record in place.
        value->payload.ref.target = cell;
        value->payload.ref.owner = module;
        value->type = ByRef | uint16_t(ValueType::RecordRef);
        value->extra = extra;
        value->pointer = module;
        return module ? status::ok : status::notFound;
    }
    if (declared & (DeclaredArray | DeclaredList)) return status::notFound;
    // These two bits do not change how the cell is laid out. Bit 0x8000 matters to
    // writeObjectCell, where it says that extra is a registry ordinal.
    uint16_t plain = uint16_t(declared & ~(DeclaredByValue | 0x8000));
    if (plain == 0) {
        const auto* held = reinterpret_cast<const Value*>(cell);
        if (held->type & (ContainerMask | ByRef)) return status::notFound;
        uint16_t type = held->type & TypeMask;
        if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
            *value = *held;  // lent, not counted
        } else {
            copyValue(engine, value, held);
        }
        value->type &= uint16_t(~InVariant);
        return status::ok;
    }
    if (plain & DeclaredFixedText) {
        // The Value points into the cell itself and makes no copy, so it is good only while that
        // storage lives and shows later changes to it. Its length comes from extra, since fixed
        // text has no terminator.
        value->payload.fixed.chars = reinterpret_cast<char16_t*>(cell);
        value->payload.fixed.length = extra;
        value->type = uint16_t(ValueType::String) | FixedString;
        return status::ok;
    }
    uint16_t compile = plain & CompileTypeMask;
    if (plain == (DeclaredHostClass | CompileTypeObject) || plain == (DeclaredScriptClass | CompileTypeObject)) {
        // The object the cell holds, lent to the host.
        void* object = nullptr;
        std::memcpy(&object, cell, sizeof object);
        value->payload.object = object;
        value->type = uint16_t(plain & DeclaredHostClass ? ValueType::HostObject : ValueType::ScriptObject);
        value->extra = extra;
        value->pointer = module;
        return status::ok;
    }
    // A declared flag that no case above handled leaves plain different from its compile type, and
    // is refused here rather than read as a simple number or string.
    if (compile == CompileTypeObject || plain != compile) return status::notFound;
    copyValueByType(anyContext(engine), cell, valueTypeOfCompileType(compile), value);
    return status::ok;
}

ApiStatus readVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, Value* value) {
    std::memset(value, 0, sizeof *value);
    Module* defining = module;
    uint16_t at = record;
    // The bases are copied because a variable defined elsewhere lives in the other module's area,
    // while the caller's argument and local bases stay as they are. From here on records must be
    // read with defining and at, not with module and record.
    ValueBases own = bases;
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        resolveExternalReference(module, &at, &defining);
        if (!defining || !at) return status::badArgument;
        own.moduleArea = defining->variableArea;
    }
    uint16_t kind = recordKind(defining, at);
    if (kind == RecordHostVariable) return readHostVariable(engine, hostKeyOf(defining, at), value);
    if (kind != RecordVariable && kind != RecordAliasVariable) return status::notFound;
    uint16_t declared = recordWord(defining, at, HeadType);
    bool argument = false;
    uint8_t* cell = cellOf(defining, at, own, &argument);
    if (!cell) return status::notFound;
    // A loop variable must be diverted before the cell is read by type, as its bytes are a
    // ForAllState.
    if (kind == RecordAliasVariable) return readLoopVariable(engine, defining, cell, value);
    if (argument) {
        const auto& given = *reinterpret_cast<const Value*>(cell);
        // Both tests must come before followArgument. These cells carry ByRef too, but their
        // target is a record or an object, and following it would read that memory as the
        // variable's content.
        if (namesHostVariable(given)) return readHostVariable(engine, keyOfReference(given), value);
        if (namesDeferredProperty(given)) return readDeferredProperty(engine, given, value);
        bool holdsValue = false;
        cell = followArgument(cell, declared, &holdsValue);
        // An argument passed by value is a tagged Value even if the parameter is declared as, say,
        // a Long. It is copied whole, because readCell would take its first bytes, the type tag,
        // for the number.
        if (holdsValue) {
            copyValue(engine, value, reinterpret_cast<const Value*>(cell));
            value->type &= uint16_t(~InVariant);
            return status::ok;
        }
    }
    return readCell(engine, cell, declared, recordWord(defining, at, VariableTypeRecord), value, defining);
}

namespace {

void copyToFixedString(char16_t* destination, const char16_t* text, uint32_t textLength, uint32_t length) {
    // Text "abc" into length 5 gives n = 3 and two spaces after it; "abcdef" into length 4 gives n
    // = 4 and loses "ef". Exactly length characters are written and no terminator, so the next
    // field is not touched.
    uint32_t n = textLength < length ? textLength : length;
    for (uint32_t i = 0; i < n; ++i) destination[i] = text[i];
    for (uint32_t i = n; i < length; ++i) destination[i] = u' ';
}

// A host- or script-class object cell: the assignment a script's Set makes, so the class must
// fit (13) and the new reference is taken before the old one drops. The host's form of an object
// is first made the engine's; Nothing empties the cell.
ApiStatus writeObjectCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, Module* module,
                          const Value* value) {
    bool host = declared & DeclaredHostClass;
    if (host && (declared & 0x8000)) {
        // The class by its registry ordinal.
        ClassRegistryEntry* entry = registryFindByOrdinal(engine->classRegistry, extra);
        if (!entry) return status::notFound;
        module = entry->definingModule;
        extra = entry->recordOffset;
    }
    if (!module || !extra) return status::notFound;
    // assignObject works on a pair of operand cells: the first is a reference to the target
    // together with its class, the second the incoming value.
    Value cells[2] = {};
    cells[1] = *value;
    cells[1].type &= uint16_t(~InVariant);
    uint16_t incoming = cells[1].type & TypeMask;
    bool made = false;
    if (incoming == uint16_t(ValueType::HostObjectHandle) && host) {
        // A null handle is the host's way of passing Nothing, so it becomes an Object value with a
        // null pointer instead of going through the conversion.
        if (cells[1].payload.words[0]) {
            ApiStatus converted = engine->operations->makeHostObjectValue(
                engine, value->payload.words[0], static_cast<const GUID*>(value->payload.ref.owner), &cells[1]);
            if (converted != status::ok) return converted;
            made = cells[1].payload.object != nullptr;
        } else {
            cells[1] = Value{};
            cells[1].type = uint16_t(ValueType::Object);
        }
        incoming = cells[1].type & TypeMask;
    }
    ValueType wanted = host ? ValueType::HostObject : ValueType::ScriptObject;
    bool nothing = incoming == uint16_t(ValueType::Object) && !cells[1].payload.object;
    // The kind of object must match the cell before the assignment is tried; a script object is
    // not accepted for a host class, nor the reverse. Whether the class itself fits is left to
    // assignObject.
    if (!nothing && incoming != uint16_t(wanted)) return status::notFound;
    cells[0].type = uint16_t(ByRef | uint16_t(wanted));
    cells[0].payload.ref.target = cell;
    cells[0].pointer = module;
    cells[0].extra = extra;
    // A class that does not fit raises inside the trap and comes back as the result, for example
    // 13. Control then still reaches the release below, so a converted object does not keep an
    // extra count after a failed assignment.
    uint16_t trapped = runTrapped(errorService(engine), [&] { assignObject(cells, engine); });
    // The reference the conversion made was the Value's; the cell took its own.
    if (made) releaseObjectReference(static_cast<ObjectHead*>(cells[1].payload.object));
    return trapped;
}

}  // namespace

ApiStatus writeCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, const Value* value,
                    Module* module) {
    if (declared & (DeclaredArray | DeclaredList)) return status::notFound;
    uint16_t plain = uint16_t(declared & ~(DeclaredByValue | 0x8000));
    uint16_t incoming = value->type & TypeMask;
    if (value->type & (ContainerMask | ByRef)) return status::notFound;
    // Object cells are handled before the general refusal of objects below. They get the declared
    // word with bit 0x8000 still set, because the class lookup depends on it.
    if (plain == (DeclaredHostClass | CompileTypeObject) || plain == (DeclaredScriptClass | CompileTypeObject))
        return writeObjectCell(engine, cell, uint16_t(declared & ~DeclaredByValue), extra, module, value);
    if (incoming == uint16_t(ValueType::ScriptObject) || incoming == uint16_t(ValueType::HostObject) ||
        incoming == uint16_t(ValueType::HostObjectHandle) || incoming == uint16_t(ValueType::RecordRef))
        return status::notFound;
    if (plain == 0) {
        // A Variant: the new content takes its own references, then the old one is released.
        Value* target = reinterpret_cast<Value*>(cell);
        // The old content is kept aside until the copy is made. If both Values share one string
        // and the cell held its last reference, releasing first would free the text before it
        // could be copied.
        Value old = *target;
        copyValue(engine, target, value);
        target->type = uint16_t(value->type & ~InVariant);
        releaseValue(engine, &old);
        return status::ok;
    }
    // Conversion happens on a private copy, so the caller's Value stays unchanged. The cell is not
    // written until conversion has succeeded, and a failure leaves the old content in place.
    Value converted;
    copyValue(engine, &converted, value);
    converted.type = uint16_t(value->type & ~InVariant);
    if (plain & DeclaredFixedText) {
        if ((converted.type & TypeMask) != uint16_t(ValueType::String)) {
            uint16_t trapped = runTrapped(errorService(engine), [&] { valueToString(&converted, engine); });
            if (trapped) {
                releaseValue(engine, &converted);
                return trapped;
            }
        }
        const char16_t* text = converted.payload.string;
        // Fixed text has no terminator and must be measured by the length it carries, while an
        // ordinary string knows its own length.
        uint32_t length =
            (converted.type & FixedString) ? (converted.payload.fixed.length & 0xFFFF) : stringLength(text);
        copyToFixedString(reinterpret_cast<char16_t*>(cell), text, length, extra);
        if (!(converted.type & FixedString)) releaseValue(engine, &converted);
        return status::ok;
    }
    uint16_t compile = plain & CompileTypeMask;
    if (compile == CompileTypeObject || plain != compile) {
        releaseValue(engine, &converted);
        return status::notFound;
    }
    ValueType target = ValueType(valueTypeOfCompileType(compile));
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        if (target != ValueType::String)
            coerceValue(engine, &converted, target);
        else if ((converted.type & TypeMask) != uint16_t(ValueType::String))
            valueToString(&converted, engine);
    });
    if (trapped) {
        releaseValue(engine, &converted);
        return trapped;
    }
    // Only the width of the declared type is stored. Variables lie side by side in their area, so
    // copying the whole 8-byte payload into a 2-byte Integer would overwrite the 6 bytes after it.
    switch (target) {
        case ValueType::Integer:
        case ValueType::Boolean:
            std::memcpy(cell, &converted.payload, 2);
            break;
        case ValueType::Long:
        case ValueType::Single:
            std::memcpy(cell, &converted.payload, 4);
            break;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            std::memcpy(cell, &converted.payload, 8);
            break;
        case ValueType::String: {
            // The old pointer is saved before it is overwritten and released last, so the cell
            // does not point at freed text at any moment.
            char16_t* old = nullptr;
            std::memcpy(&old, cell, sizeof old);
            std::memcpy(cell, &converted.payload.string, sizeof(char16_t*));
            releaseString(engine, old);
            return status::ok;  // the cell took the copy's reference
        }
        default:
            releaseValue(engine, &converted);
            return status::notFound;
    }
    return status::ok;
}

ApiStatus writeVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, const Value* value) {
    Module* defining = module;
    uint16_t at = record;
    ValueBases own = bases;
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) {
        resolveExternalReference(module, &at, &defining);
        if (!defining || !at) return status::notFound;
        own.moduleArea = defining->variableArea;
    }
    uint16_t kind = recordKind(defining, at);
    uint16_t declared = recordWord(defining, at, HeadType);
    if (kind == RecordHostVariable) return writeHostVariable(engine, hostKeyOf(defining, at), declared, value);
    // Loop variables are refused here although readVariable accepts them: their cell is the loop's
    // state, and storing a value over it would destroy the loop.
    if (kind != RecordVariable) return status::notFound;
    bool argument = false;
    uint8_t* cell = cellOf(defining, at, own, &argument);
    if (!cell) return status::notFound;
    if (argument) {
        const auto& given = *reinterpret_cast<const Value*>(cell);
        if (namesHostVariable(given)) {
            // The declared type is taken from the host variable's own record and not from the
            // parameter, so the value is coerced to what the host variable holds.
            auto* target = static_cast<const uint8_t*>(given.payload.ref.target);
            return writeHostVariable(engine, keyOfReference(given), readWord(target + HeadType), value);
        }
        if (namesDeferredProperty(given)) return writeDeferredProperty(engine, given, value);
        bool holdsValue = false;
        cell = followArgument(cell, declared, &holdsValue);
        // With a declared word of 0, writeCell takes its Variant path. The cell then keeps the
        // type of the incoming value, and the parameter's declared type is not enforced.
        if (holdsValue) declared = 0;  // a by-value argument is a cell of its own
    }
    return writeCell(engine, cell, declared, recordWord(defining, at, VariableTypeRecord), value, defining);
}

char16_t* valueTextOf(BrowseObject* self) {
    Engine* engine = self->engine;
    if (!engine || gone(self)) return nullptr;
    char16_t* text = nullptr;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        Value value{};
        if (self->operations->getValue(self, &value) != status::ok) return;
        uint16_t type = value.type & TypeMask;
        if (type == uint16_t(ValueType::Empty)) return;
        // Fixed text is copied by its length before the conversion step, since its payload is a
        // character pointer and length rather than an engine string.
        if (value.type & FixedString) {
            text = newStringFromText(engine, value.payload.fixed.chars, value.payload.fixed.length & 0xFFFF);
            return;
        }
        if (convertValueForHost(engine, &value, uint16_t(ValueType::String)) != status::ok) {
            releaseOperandCell(engine, &value);  // objects in it are lent
            return;
        }
        // A string value with a null pointer still counts as text, so it becomes an empty string.
        // A null result is left to mean that there is no text, as for an Empty value or a failed
        // read.
        text = value.payload.string ? value.payload.string : newStringFromText(engine, u"", 0);
    });
    if (trapped) return nullptr;
    return textForHost(self, text);
}

ApiStatus setValueFromTextOf(BrowseObject* self, const void* text) {
    Engine* engine = self->engine;
    if (!engine) return status::notFound;
    if (gone(self)) return status::notLive;
    // The early returns inside the lambda rely on this starting value, so a type that cannot be
    // set from text answers notFound.
    ApiStatus result = status::notFound;
    uint16_t trapped = runTrapped(errorService(engine), [&] {
        uint16_t t = uint16_t(self->operations->typeOfElement(self) & 0xFFFF & ~DeclaredByValue);
        bool fixed = t == (DeclaredFixedText | 6);
        if (!fixed && ((t & CompileTypeMask) != t || t == 10)) return;
        uint16_t target = fixed ? uint16_t(ValueType::String) : valueTypeOfCompileType(t);
        bool fromCurrent = false;
        // A Variant has no declared type to aim at, so its current content decides. If it holds a
        // Long, the text "42" is stored as the Long 42, while an Empty one takes the text as a
        // string.
        if (!fixed && t == 0) {
            Value current{};
            target = uint16_t(ValueType::String);
            if (self->operations->getValue(self, &current) == status::ok) {
                if ((current.type & TypeMask) != 0) target = current.type & TypeMask;
                fromCurrent = true;
                releaseValue(engine, &current);
            }
        }
        Value value{};
        uint32_t length = MeasureText;
        // Text in the engine's own character set is counted here in 16-bit units up to the zero,
        // and a null pointer counts as length 0. For other sets MeasureText is passed in place of
        // a count.
        if (self->hostCharset == charset::engine)
            for (length = 0; text && static_cast<const char16_t*>(text)[length];) ++length;
        value.payload.string = newStringFromSet(engine, text, self->hostCharset, length);
        value.type = uint16_t(ValueType::String);
        if (target != uint16_t(ValueType::String)) {
            Value converted = value;
            // The conversion works on a second reference, so the original string survives a
            // failure and can still be stored.
            copyValue(engine, &converted, &value);
            ApiStatus conversion = convertValueForHost(engine, &converted, target);
            if (conversion == status::ok) {
                releaseValue(engine, &value);
                value = converted;
            } else {
                releaseValue(engine, &converted);
                // A failed conversion is final for a declared type. For a Variant the type was
                // just a preference: "abc" over a Long falls through and is stored as a string.
                if (!fromCurrent) {
                    releaseValue(engine, &value);
                    result = conversion;
                    return;
                }
            }
        }
        result = self->operations->setValue(self, &value);
        // The local reference is dropped whatever setValue answered.
        releaseValue(engine, &value);
    });
    // An error trapped here is reported as notFound, so its number does not reach the caller,
    // unlike in writeCell.
    return trapped ? status::notFound : result;
}

}  // namespace vkscript
