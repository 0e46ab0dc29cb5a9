// Assignment of a value to the storage a reference cell designates: Variant storage, typed
// scalars and strings, whole records of a user type, script-object variables. Arrays, Lists,
// host-object class checks and host properties come with their own subsystems and are refused
// here with internal error 51 (3, 1143) until then.
#pragma once
#include "runtime/value.h"

namespace vkscript {

struct Module;

// cells[0]: the destination reference; cells[1]: the source, which is consumed (a string or
// interface it holds passes to the destination; the caller pops it without releasing it).
void assignVariant(Value* cells, Engine* engine);

// Object assignment to a script-object or host-object variable: the source's class must be the
// declared class or derive from it (13 otherwise); Nothing stores null.
void assignObject(Value* cells, Engine* engine);
// Copies a record of the user type (typeModule, typeRecord) member by member.
void copyRecord(Engine* engine, Module* typeModule, uint16_t typeRecord, uint8_t* destination, const uint8_t* source);
// Two record types are one: the same record, or the same definition an import stands for
// (raises 151 or 152 when that definition is gone or laid out anew).
bool sameRecordType(Module* a, uint16_t typeA, Module* b, uint16_t typeB);
// The source class is the target class or has it among its base classes.
bool isDerivedScriptClass(Engine* engine, Module* targetModule, uint16_t targetRecord, Module* sourceModule,
                          uint16_t sourceRecord);
// Both hold the same container or the same script or host object.
bool isSameValue(const Value& destination, const Value& source);

// The value held in typed or Variant storage, as a cell of the storage's type (no reference
// is taken).
Value readStorage(const void* storage, uint16_t referenceType);

}  // namespace vkscript
