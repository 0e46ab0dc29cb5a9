// Stores of scalar values through references, with the conversion rules of typed variables.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "runtime/assignment.h"

#include <cstring>

#include "platform/unknown.h"
#include "runtime/arrays.h"
#include "runtime/lists.h"
#include "runtime/conversions.h"
#include "runtime/object_head.h"
#include "runtime/host_objects.h"
#include "runtime/object_registry.h"
#include "runtime/operand_text.h"
#include "runtime/script_string.h"

namespace vkscript {
namespace {

constexpr int LaterSubsystem = 1143;

bool holdsContainer(const Value& v) { return (v.type & ContainerMask) != 0; }

// A whole array or List into a Variant: a copy of its own, made before the old content goes (the
// source may lie inside it).
void assignContainerToVariant(Value* slot, Value* source, Engine* engine) {
    // A Variant that already holds this very array or List keeps it; the store ends here with
    // neither a copy nor a release.
    if (holdsContainer(*slot) && isSameValue(*slot, *source)) return;
    Value copy{};
    raiseStatus(engine, (source->type & ListFlag) ? copyList(engine, &copy, source) : copyArray(engine, &copy, source));
    releaseValue(engine, slot);
    *slot = copy;
}

void assignToVariant(Value* destination, Value* source, Engine* engine) {
    auto* slot = static_cast<Value*>(destination->payload.ref.target);
    if (holdsContainer(*source)) {
        assignContainerToVariant(slot, source, engine);
        return;
    }
    ValueType st = valueType(*source);
    bool sameObject = isSameValue(*slot, *source);
    switch (st) {
        case ValueType::Empty:
        case ValueType::Null:
        case ValueType::Integer:
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
        case ValueType::String:
        case ValueType::Object:
        case ValueType::Error:
        case ValueType::Boolean:
        case ValueType::Interface:
        case ValueType::ScriptObject:
        case ValueType::HostObject:
            break;
        default:
            raiseError(engine, run_error::TypeMismatch);
    }
    // A ByRef cell carries an address instead of a value; stored as it is, it would tie the
    // Variant to storage that may go away before it.
    if (source->type & (ByRef | ClassOnly)) raiseError(engine, run_error::TypeMismatch);
    Value stored = *source;
    // Fixed-length text lies in its owner's storage, so the Variant gets a string of its own. The
    // type is overwritten whole, which takes the FixedString flag off as well.
    if ((source->type & FixedString)) {
        CellText text = cellText(*source);
        stored.payload.bits = 0;
        stored.payload.string = newStringFromText(engine, text.chars, text.length);
        stored.type = uint16_t(ValueType::String);
    }
    if (sameObject) return;
    ValueType old = valueType(*slot);
    // Nothing arrives as an Object with a null pointer. A slot that held a script or host object
    // keeps that type with a null payload: ScriptObject plus Nothing gives a null ScriptObject,
    // while an Integer slot becomes a null Object.
    bool nothingIntoObject = st == ValueType::Object && !source->payload.object &&
                             (old == ValueType::ScriptObject || old == ValueType::HostObject);
    // Script and host objects gain a reference for the slot; a string or interface moves over with
    // the one its cell holds. The addition comes before releaseValue because the old content may
    // hold the last other reference to the incoming object.
    if (st == ValueType::ScriptObject || st == ValueType::HostObject) {
        if (auto* object = static_cast<ObjectHead*>(source->payload.object)) addObjectReference(object);
    }
    releaseValue(engine, slot);
    if (nothingIntoObject) {
        slot->payload.bits = 0;
        slot->type = uint16_t(old);
        return;
    }
    stored.type &= uint16_t(~InVariant);
    *slot = stored;
}

void storeString(Value* destination, Value* source, Engine* engine) {
    if (destination->type & FixedString) {
        char16_t* chars = destination->payload.fixed.chars;
        uint32_t room = destination->payload.fixed.length & 0xFFFF;
        CellText text = cellText(*source);
        // With room for 5 characters, "ab" copies 2 and the loop adds 3 blanks, while "abcdefg" is
        // cut to "abcde"; no terminator is written.
        uint32_t n = text.length < room ? text.length : room;
        // This is memmove because a fixed string assigned to itself has source and destination in
        // the same characters.
        std::memmove(chars, text.chars, n * sizeof(char16_t));
        for (uint32_t i = n; i < room; ++i) chars[i] = u' ';
        // The characters were copied, so a variable-length source string has to be released here;
        // a fixed source owns none.
        if (!(source->type & FixedString)) releaseString(engine, source->payload.string);
        return;
    }
    auto** slot = static_cast<char16_t**>(destination->payload.ref.target);
    char16_t* incoming = source->payload.string;
    if (source->type & FixedString) {
        CellText text = cellText(*source);
        incoming = newStringFromText(engine, text.chars, text.length);
    }
    // The replacement exists before the old string goes, so an error while it is being made leaves
    // the variable with its old text.
    releaseString(engine, *slot);
    *slot = incoming;
}

// Releases an object a variable held (its storage: the object pointer).
void dropStoredObject(Engine* engine, void* storage, ValueType type) {
    // The storage holds a bare pointer, so a temporary Value with the declared type tells
    // releaseValue what to release. The storage is zeroed first, so that whatever the release
    // leads to finds null there and not the old pointer.
    Value old{};
    std::memcpy(&old.payload.object, storage, sizeof(void*));
    old.type = uint16_t(type);
    std::memset(storage, 0, sizeof(void*));
    releaseValue(engine, &old);
}

bool isNothing(const Value& v) { return valueType(v) == ValueType::Object && !v.payload.object; }

void storeObject(Value* destination, Value* source, Engine* engine) {
    ValueType c = valueType(*destination);
    if (isNothing(*source)) {
        dropStoredObject(engine, destination->payload.ref.target, c);
        return;
    }
    if (valueType(*source) != c) raiseError(engine, run_error::TypeMismatch);
    // assignObject takes a pair of cells and finds the source as the one after destination, which
    // holds because destination is cells[0] of assignVariant. A source from elsewhere would be
    // ignored and the neighbouring cell stored.
    assignObject(destination, engine);
}

}  // namespace

// Copies the bits out by the type part of referenceType, so a string or object in the result still
// belongs to the storage and must not be released through it. Types without a case, object
// variables among them, come back as Empty.
Value readStorage(const void* storage, uint16_t referenceType) {
    Value v;
    setEmpty(v);
    ValueType t = ValueType(referenceType & TypeMask);
    switch (t) {
        case ValueType::Variant:
            return *static_cast<const Value*>(storage);
        case ValueType::Integer:
        case ValueType::Boolean:
            v.payload.integer = *static_cast<const int16_t*>(storage);
            break;
        case ValueType::Long:
            v.payload.longValue = *static_cast<const int32_t*>(storage);
            break;
        case ValueType::Single:
            v.payload.single = *static_cast<const float*>(storage);
            break;
        case ValueType::Double:
        case ValueType::Date:
        case ValueType::Currency:
            std::memcpy(&v.payload.bits, storage, 8);
            break;
        case ValueType::String:
            v.payload.string = *static_cast<char16_t* const*>(storage);
            break;
        default:
            return v;
    }
    v.type = uint16_t(t);
    return v;
}

void assignVariant(Value* cells, Engine* engine) {
    Value* destination = &cells[0];
    Value* source = &cells[1];
    if (!(destination->type & ByRef)) raiseError(engine, run_error::TypeMismatch);
    ValueType c = valueType(*destination);
    if (c == ValueType::Variant && !(destination->type & (ContainerMask | FixedString))) {
        assignToVariant(destination, source, engine);
        return;
    }
    if (holdsContainer(*destination) || holdsContainer(*source)) raiseError(engine, run_error::TypeMismatch);
    ValueType st = valueType(*source);
    // A reference is no value: its payload is an address (a record source is one by nature).
    if ((source->type & ByRef) && c != ValueType::RecordRef) raiseError(engine, run_error::TypeMismatch);
    // The range test relies on the order of ValueType, from Integer up to String. A Long 5 for an
    // Integer goes straight to coercion, but text "12" for an Integer raises a type mismatch
    // unless the cell is marked InVariant; the same holds for a number going into a String.
    if (c >= ValueType::Integer && c <= ValueType::String && st != c) {
        bool textMix = (st == ValueType::String) != (c == ValueType::String);
        if (textMix && !(source->type & InVariant)) raiseError(engine, run_error::TypeMismatch);
        // The entry for the destination's type converts the source cell in place, so the cases
        // below can read the payload member that belongs to c.
        coercionTable[int(c)](source, engine);
    }
    void* storage = destination->payload.ref.target;
    switch (c) {
        case ValueType::Integer:
            *static_cast<int16_t*>(storage) = source->payload.integer;
            return;
        case ValueType::Long:
            *static_cast<int32_t*>(storage) = source->payload.longValue;
            return;
        case ValueType::Single:
            *static_cast<float*>(storage) = source->payload.single;
            return;
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
            std::memcpy(storage, &source->payload.bits, 8);
            return;
        case ValueType::String:
            storeString(destination, source, engine);
            return;
        case ValueType::RecordRef: {
            // A whole record of the same user type.
            if (valueType(*source) != ValueType::RecordRef ||
                !sameRecordType(static_cast<Module*>(source->pointer), source->extra,
                                static_cast<Module*>(destination->pointer), destination->extra))
                raiseError(engine, run_error::TypeMismatch);
            copyRecord(engine, static_cast<Module*>(destination->pointer), destination->extra,
                       static_cast<uint8_t*>(storage), static_cast<const uint8_t*>(source->payload.ref.target));
            return;
        }
        case ValueType::ScriptObject:
        case ValueType::HostObject:
            storeObject(destination, source, engine);
            return;
        default:
            // Host properties come with host objects; object variables are set only by object
            // assignment, so a plain store into any other type is a generator fault.
            raiseInternalError(engine, 3, LaterSubsystem);
    }
}

void assignObject(Value* cells, Engine* engine) {
    Value* destination = &cells[0];
    Value* source = &cells[1];
    void* storage = destination->payload.ref.target;
    ValueType c = valueType(*destination);
    auto* incoming = static_cast<ObjectHead*>(source->payload.object);
    if (!incoming) {
        dropStoredObject(engine, storage, c);
        return;
    }
    if (c == ValueType::HostObject) {
        Value given = *source;
        if (!hostArgumentFits(engine, given, static_cast<Module*>(destination->pointer), destination->extra))
            raiseError(engine, run_error::TypeMismatch);
    } else if (!isDerivedScriptClass(engine, static_cast<Module*>(destination->pointer), destination->extra,
                                     incoming->classModule, incoming->classRecord)) {
        raiseError(engine, run_error::TypeMismatch);
    }
    // The new reference first: assigning a variable to itself keeps its object alive.
    addObjectReference(incoming);
    // The old pointer is set aside and released only after the storage holds the new one, so the
    // variable never shows an object that is being released.
    Value old{};
    std::memcpy(&old.payload.object, storage, sizeof(void*));
    old.type = uint16_t(c);
    std::memcpy(storage, &source->payload.object, sizeof(void*));
    releaseValue(engine, &old);
}

// Tests identity, not equality: two Integers of 5 give false, as do two equal strings, while two
// null script objects give true. The stores to a Variant take true as leave to change nothing.
bool isSameValue(const Value& destination, const Value& source) {
    if (valueType(destination) != valueType(source)) return false;
    bool destinationContainer = holdsContainer(destination);
    if (destinationContainer != holdsContainer(source)) return false;
    ValueType t = valueType(source);
    if (!destinationContainer && t != ValueType::ScriptObject && t != ValueType::HostObject) return false;
    // A source passed by reference has the address of a Value in its payload, so the container
    // pointer is one step further on; the destination is read directly and has to be the storage
    // itself.
    const Value* held = (source.type & ByRef) ? static_cast<const Value*>(source.payload.ref.target) : &source;
    // The container or object pointer alone: the payload's second word is not part of it.
    return held->payload.object == destination.payload.object;
}

}  // namespace vkscript
