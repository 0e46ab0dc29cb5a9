// What arrays, Lists and ForAll loops share about their elements: the kind a declared element
// type gives, the ValueType it shows, the reference a copied Variant element takes, and the push
// of an element as a copy or a reference.
#pragma once
#include <cstdint>

#include "runtime/value.h"
#include "vkscript/host_services.h"

namespace vkscript {

struct Engine;
struct ExecContext;
struct Module;

enum class ElementKind : uint8_t { Variant, Plain, String, FixedText, Record, HostObject, ScriptObject };

// By a declared element type word (without the array and List flags).
ElementKind elementKindOf(uint16_t elementType);
// The ValueType a value of the declared type shows: 35 host class, 34 script class, 33 record,
// 0 Variant, else the plain type's.
uint16_t elementValueType(uint16_t elementType);

// The heap service the engine's run-time sub-heaps come from.
MemoryHeapService* containerHeap(Engine* engine);

// Gives a raw copy of a Variant element its own reference: false (nothing taken) for an element
// that cannot be copied (a container, a record, a reference).
bool addElementReference(Engine* engine, Value* element);
// Releases the members of a record of the type (module, record offset) kept at storage.
void releaseRecordStorage(Engine* engine, Module* module, uint16_t typeRecord, uint8_t* storage);

// Where an element lies and what it is.
struct ElementPlace {
    uint8_t* storage;
    uint16_t elementType;  // declared type word
    uint16_t elementExtra;
    Module* elementModule;
};
// Pushes the element as a copy for reading, or as a reference for writing. `inVariant` marks a
// fixed text read through a Value (held in a Variant).
void pushElement(ExecContext* context, const ElementPlace& place, bool reference, bool inVariant);

}  // namespace vkscript
