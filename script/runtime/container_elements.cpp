// Elements of arrays and Lists by declared type: kinds, references of copies, and the cells
// pushed for reading and writing them.
#include "runtime/container_elements.h"

#include <cstring>

#include "core/engine_record.h"
#include "module/module_records.h"
#include "platform/unknown.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/object_head.h"
#include "runtime/script_string.h"

namespace vkscript {

// Turns a declared element type word into a kind, and uses that kind to push an element onto the
// operand stack as a value or as a reference to its storage. pushElement is the centre:
// elementKindOf picks the branch, and the branch fills the cell's payload, type word and, for
// records and objects, the extra and module fields. The other functions give containers what they
// need around that: the heap for their blocks, the reference a raw copy has to hold, and the
// release of a record's members.
ElementKind elementKindOf(uint16_t elementType) {
    // This flag wins over the compile type, so it has to be tested before the compile bits are
    // looked at.
    if (elementType & DeclaredFixedText) return ElementKind::FixedText;
    uint16_t compile = elementType & CompileTypeMask;
    if (compile == CompileTypeObject) {
        // With both class flags set the host class wins; an object type with neither flag is a
        // record.
        if (elementType & DeclaredHostClass) return ElementKind::HostObject;
        if (elementType & DeclaredScriptClass) return ElementKind::ScriptObject;
        return ElementKind::Record;
    }
    if (compile == 0) return ElementKind::Variant;
    if (compile == 6) return ElementKind::String;
    return ElementKind::Plain;
}

uint16_t elementValueType(uint16_t elementType) {
    switch (elementKindOf(elementType)) {
        case ElementKind::HostObject:
            return uint16_t(ValueType::HostObject);
        case ElementKind::ScriptObject:
            return uint16_t(ValueType::ScriptObject);
        case ElementKind::Record:
            return uint16_t(ValueType::RecordRef);
        case ElementKind::FixedText:
            return uint16_t(ValueType::String);
        default:
            return valueTypeOfCompileType(elementType & CompileTypeMask);
    }
}

MemoryHeapService* containerHeap(Engine* engine) {
    // Blocks should be freed through the heap this returns, as the engine's own service takes
    // precedence over the general one whenever it is set.
    return engine->heapService ? engine->heapService : engine->services->memory;
}

bool addElementReference(Engine* engine, Value* element) {
    // Any bit beyond the type and InVariant, such as ByRef or a container flag, means the cell is
    // no simple value, and it is turned down before its payload is read.
    if (element->type & ~(InVariant | TypeMask)) return false;
    switch (ValueType(element->type & TypeMask)) {
        case ValueType::Empty:
        case ValueType::Null:
        case ValueType::Integer:
        case ValueType::Long:
        case ValueType::Single:
        case ValueType::Double:
        case ValueType::Currency:
        case ValueType::Date:
        case ValueType::Error:
        case ValueType::Boolean:
            return true;
        case ValueType::String:
            // A null string or object pointer still counts as success; there is simply nothing to
            // count.
            if (element->payload.string) addStringRef(engine, element->payload.string);
            return true;
        case ValueType::Object:
        case ValueType::Interface:
            if (element->payload.object) static_cast<IUnknown*>(element->payload.object)->AddRef();
            return true;
        case ValueType::ScriptObject:
        case ValueType::HostObject:
            // Script and host objects carry their count in ObjectHead, so it is raised directly
            // instead of through AddRef.
            if (auto* object = static_cast<ObjectHead*>(element->payload.object)) ++object->refCount;
            return true;
        default:
            return false;
    }
}

void releaseRecordStorage(Engine* engine, Module* module, uint16_t typeRecord, uint8_t* storage) {
    // Records can be released while no code runs; the default context then stands in. Without a
    // context, module or type record nothing is released.
    ExecContext* context = engine->currentContext ? engine->currentContext : engine->defaultContext;
    if (!context || !module || !typeRecord) return;
    releaseScopeVariables(context, module, typeRecord, storage, StorageMember);
}

void pushElement(ExecContext* context, const ElementPlace& place, bool reference, bool inVariant) {
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    // The new cell is blanked before a branch fills it, so the calls below that copy or create
    // values start from an Empty cell and not from leftover stack contents.
    top->type = 0;
    top->payload.bits = 0;
    top->extra = 0;
    top->pointer = nullptr;
    uint8_t* storage = place.storage;
    switch (elementKindOf(place.elementType)) {
        case ElementKind::Variant: {
            auto* held = reinterpret_cast<Value*>(storage);
            if (reference) {
                top->payload.ref.target = storage;
                top->type = uint16_t(ValueType::Variant) | ByRef;
                return;
            }
            // A container held in a Variant is not copied even for reading: the cell refers to the
            // storage and keeps the container's flags, with InVariant and ByRef added.
            if (held->type & ContainerMask) {
                top->payload.ref.target = storage;
                top->type = uint16_t(held->type | InVariant | ByRef);
                return;
            }
            uint16_t type = held->type & TypeMask;
            // Objects are copied as raw cells, and no reference is counted here, unlike in
            // addElementReference.
            if (type == uint16_t(ValueType::ScriptObject) || type == uint16_t(ValueType::HostObject)) {
                *top = *held;
                return;
            }
            copyValue(context->engine, top, held);
            if ((top->type & TypeMask) < 15) top->type |= InVariant;
            return;
        }
        case ElementKind::FixedText:
            if (reference) {
                top->payload.ref.target = storage;
                // The owner field carries no pointer here but the element's extra number, the same
                // one that the read below passes on with the text.
                top->payload.ref.owner = reinterpret_cast<void*>(uintptr_t(place.elementExtra));
                top->type = uint16_t(ValueType::String) | FixedString | ByRef;
                return;
            }
            top->payload.string =
                newStringFromText(context->engine, reinterpret_cast<char16_t*>(storage), place.elementExtra);
            top->type = uint16_t(ValueType::String) | (inVariant ? InVariant : 0);
            return;
        case ElementKind::Record:
            // Reading and writing both point at the record in place; only the ByRef flag tells
            // them apart. A cell pushed for reading thus depends on the container's storage
            // staying where it is.
            top->payload.ref.target = storage;
            top->extra = place.elementExtra;
            top->pointer = place.elementModule;
            top->type = uint16_t(ValueType::RecordRef) | (reference ? ByRef : 0);
            return;
        case ElementKind::HostObject:
        case ElementKind::ScriptObject: {
            uint16_t type = elementValueType(place.elementType);
            top->extra = place.elementExtra;
            top->pointer = place.elementModule;
            if (reference) {
                top->payload.ref.target = storage;
                top->type = uint16_t(type | ByRef);
            } else {
                // The object pointer is taken out of the storage bytewise, again without raising
                // the object's count.
                std::memcpy(&top->payload.object, storage, sizeof(void*));
                top->type = type;
            }
            return;
        }
        case ElementKind::String:
        case ElementKind::Plain: {
            uint16_t type = valueTypeOfCompileType(place.elementType & CompileTypeMask);
            if (reference) {
                top->payload.ref.target = storage;
                top->type = uint16_t(type | ByRef);
                return;
            }
            // Strings and plain values go through the copy by type because the storage holds the
            // bare value, with no type word beside it.
            copyValueByType(context, storage, type, top);
            return;
        }
    }
}

}  // namespace vkscript
