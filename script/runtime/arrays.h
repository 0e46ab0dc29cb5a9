// Script arrays: the one-block descriptor (prefix, descriptor, shape, data), its limits, element
// addressing, ReDim, release, copy and the temporary locks element references take.
//
// A dynamic array is a slot holding an ArrayDescriptor or null. The descriptor's block holds, in
// order: the container prefix (links of the context's temporaries), the descriptor, the shape
// (the layout of an array-shape record of the data area) and, from the header's end on, the
// elements, the first subscript varying fastest. A fixed array has no descriptor: its elements
// lie in its scope's storage and its shape is the record in the module's data area.
#pragma once
#include <cstddef>
#include <cstdint>

#include "runtime/exec_context.h"
#include "runtime/value.h"
#include "vkscript.h"

namespace vkscript {

struct Engine;
struct ExecContext;
struct Module;

inline constexpr uint16_t MaxArrayDimensions = 8;
inline constexpr uint32_t MaxArrayElements = 65535;
inline constexpr uint32_t MaxArrayBlockBytes = 65535;
inline constexpr uint16_t ArrayShapeKind = 14;

// Kinds of the container prefix.
inline constexpr uint32_t ContainerArray = 1;
inline constexpr uint32_t ContainerList = 2;
inline constexpr uint32_t ContainerInterface = 3;

// The head every array and List block starts with; a container that lives only on the operand
// stack is linked through it into the temporaries of the procedure that made it.
struct ContainerPrefix {
    ContainerPrefix* next;
    void* owner;  // the context whose temporaries hold it; null when on no list
    uint32_t kind;
};
static_assert(sizeof(ContainerPrefix) == 12);

struct ArrayBound {
    int16_t lowerBound;
    uint16_t count;
};

// The layout of an array-shape record (kind 14) of the data area.
struct ArrayShape {
    uint16_t kind;  // 14
    uint16_t reserved;
    uint16_t dimensionCount;
    uint16_t elementSize;
    uint16_t elementType;   // declared type word of the elements
    uint16_t elementExtra;  // type record, class ordinal or fixed text length
    Module* elementModule;
    ArrayBound bounds[MaxArrayDimensions];  // dimensionCount of them are present
};
static_assert(offsetof(ArrayShape, elementModule) == 12);
static_assert(offsetof(ArrayShape, bounds) == 16);

struct ArrayDescriptor {
    uint8_t* data;  // null until storage is allocated
    ArrayShape* shape;
    uint16_t serial;  // changes whenever the data moves
    uint16_t lockCount;
};
static_assert(sizeof(ArrayDescriptor) == 12);

// Bytes from the block start to the first element.
inline constexpr uint32_t arrayHeaderBytes(uint16_t dimensionCount) { return (4u * dimensionCount + 47u) & ~7u; }
inline ContainerPrefix* arrayPrefix(ArrayDescriptor* descriptor) {
    return reinterpret_cast<ContainerPrefix*>(descriptor) - 1;
}
inline uint32_t arrayElementCount(const ArrayShape* shape) {
    uint32_t n = 1;
    for (uint16_t d = 0; d < shape->dimensionCount; ++d) n *= shape->bounds[d].count;
    return n;
}

// ---- What other parts read (LBound, UBound, browsing) ------------------------------------------

// The shape of the array a cell holds or references: a fixed array's record, a dynamic array's
// descriptor shape; null when the cell holds no array or the dynamic array is not dimensioned.
const ArrayShape* arrayShapeOfCell(const Value* cell);
// Dimension d (1-based) of a shape: false when the shape is null or has no such dimension.
bool arrayDimensionBounds(const ArrayShape* shape, uint16_t dimension, int16_t* lower, int16_t* upper);

// ---- Array cells ---------------------------------------------------------------------------------

// The descriptor slot of a cell with ArrayDescriptorFlag: the slot a reference points at, or the
// cell's own payload.
inline ArrayDescriptor** arraySlotOfCell(Value* cell) {
    return (cell->type & ByRef) ? static_cast<ArrayDescriptor**>(cell->payload.ref.target)
                                : reinterpret_cast<ArrayDescriptor**>(&cell->payload.ref.target);
}
// ValueType of a Value holding an array of the declared element type.
uint16_t arrayValueType(uint16_t elementType);
// Fills a Value that holds the descriptor (0x2200 with the element's ValueType).
void setArrayValue(Value* cell, ArrayDescriptor* descriptor);

// ---- Operations ---------------------------------------------------------------------------------

// Element size of a declared element type (0 for none).
uint16_t arrayElementSizeOf(uint16_t elementType, uint16_t elementExtra, Module* elementModule);
// Status 0, 9 (dimension count), 7 (memory); the descriptor has no data yet.
uint16_t createArray(Engine* engine, ArrayDescriptor** slot, uint16_t dimensionCount, uint16_t elementType,
                     uint16_t elementExtra, Module* elementModule);
// Frees the block without touching its elements; clears the slot. A locked array's block is
// kept (marked in its shape's reserved word) until its last lock is undone.
void freeArray(Engine* engine, ArrayDescriptor** slot);
inline constexpr uint16_t ArrayFreedWhileLocked = 1;
void freeArrayBlock(Engine* engine, ArrayDescriptor* descriptor);
// Validates new (lower, count) pairs and resizes; on failure the array is as it was. Status 0,
// 9, 171, 14.
uint16_t setArrayBounds(Engine* engine, ArrayDescriptor** slot, bool preserve, const ArrayBound* bounds,
                        uint16_t dimensionCount);
// Releases every element of a bare block of elements and zeroes them.
void releaseArrayData(Engine* engine, uint8_t* data, const ArrayShape* shape, uint32_t count);
// Releases the elements and frees the descriptor; clears the slot. A null slot is ignored.
void releaseArray(Engine* engine, ArrayDescriptor** slot);
// An independent copy of the dynamic array the source holds: 0, 200, 13, 7 or 14.
uint16_t copyArray(Engine* engine, Value* out, const Value* source);
// An array for the host: the type word's low half is the declared element type (with 0x200 a
// host class, whose identifier the high half indexes in `classIds`). On failure the slot is null
// and nothing is left. Status 0, 32, 171, 7, 14.
uint16_t createArrayForHost(Engine* engine, ArrayDescriptor** slot, uint32_t typeWord, const GUID* classIds,
                            uint16_t dimensionCount, const ArrayBound* bounds);
// Releases the host's array and clears its slot; 32 when it holds none.
uint16_t freeArrayForHost(Engine* engine, ArrayDescriptor** slot);
// Status raised as a run-time error when nonzero.
void raiseStatus(Engine* engine, uint16_t status);

// Releases the container a stored Value holds (array or List), leaving it Empty.
void releaseContainerValue(Engine* engine, Value* cell);

// ---- Interpreter entries -----------------------------------------------------------------------

// Element of an array or List variable (opcodes 101, 102): the n subscripts on top are replaced by
// the element (a copy, or a reference when `target`).
void elementOfVariable(ExecContext* context, uint16_t record, uint8_t count, bool target, const uint8_t** pc);
// Opcode 100: the container reference below the n subscripts.
void subscriptValue(ExecContext* context, uint8_t count, bool target, const uint8_t** pc);
// ReDim (113 to 118): the reference to the slot on top, the bounds below it.
void redimVariable(ExecContext* context, uint16_t record, bool preserve);
void redimReference(ExecContext* context, uint8_t dimensions, uint16_t elementType, uint16_t elementExtra,
                    Module* elementModule, bool preserve);
void redimClass(ExecContext* context, uint8_t dimensions, uint16_t classRecord, bool preserve);
// The reference pushed for an array or List variable (pushVariableReference's container branch).
void pushContainerReference(ExecContext* context, uint8_t* storage, Module* module, uint16_t record);
// Erase of the container a cell holds or references.
void eraseContainer(ExecContext* context, Value* cell);
// Releases an array or List variable of a scope (scope end), by its record.
void releaseContainerVariable(Engine* engine, uint8_t* storage, Module* module, uint16_t record);

// ---- Temporaries and locks (freed at statement markers, procedure ends and frame pops) ----------

// Puts the array or List a plain Value holds on the running procedure's temporaries.
void registerTemporary(ExecContext* context, Value* cell);
// Takes a container off the running procedure's temporaries: false when it was not on them.
bool unregisterTemporary(ExecContext* context, ContainerPrefix* block);
void freeTemporaries(ExecContext* context);
void lockArray(ExecContext* context, ArrayDescriptor* descriptor);
void undoArrayLocks(ExecContext* context);
inline void endStatementContainers(ExecContext* context) {
    if (context->regs.temporaries) freeTemporaries(context);
    if (context->regs.arrayLocks) undoArrayLocks(context);
}

}  // namespace vkscript
