// Arrays: descriptor blocks, bounds and their limits, resizing that keeps the old array on
// failure, release and copy of elements by kind, and the shape readers other parts use.
#include "runtime/arrays.h"

#include <cstring>

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/module_records.h"
#include "platform/unknown.h"
#include "runtime/builtin_routines.h"
#include "runtime/container_elements.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/lists.h"
#include "runtime/object_head.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// A descriptor without data counts as its header alone. With two dimensions of 10 and 5 and 4-byte
// elements the header is 48 bytes, so the total is 48 + 50 * 4 = 248.
uint32_t blockBytesOf(const ArrayDescriptor* descriptor) {
    uint32_t header = arrayHeaderBytes(descriptor->shape->dimensionCount);
    return descriptor->data ? header + arrayElementCount(descriptor->shape) * descriptor->shape->elementSize : header;
}

// Points the descriptor's fields into its (possibly moved) block.
ArrayDescriptor* settleBlock(Engine* engine, ContainerPrefix* block, bool withData) {
    auto* descriptor = reinterpret_cast<ArrayDescriptor*>(block + 1);
    // The shape pointer has to be set before the data pointer, because the header size is worked
    // out from the dimension count read through it.
    descriptor->shape = reinterpret_cast<ArrayShape*>(descriptor + 1);
    descriptor->data =
        withData ? reinterpret_cast<uint8_t*>(block) + arrayHeaderBytes(descriptor->shape->dimensionCount) : nullptr;
    // A fresh serial is taken on each call, even when the block did not move, so a serial
    // remembered from before no longer matches.
    descriptor->serial = engine->arraySerial++;
    return descriptor;
}

// Each non-null text of a run of String elements.
template <class Action>
void eachText(uint8_t* data, uint32_t count, uint16_t size, Action action) {
    for (uint32_t i = 0; i < count; ++i) {
        char16_t* text;
        // The pointer is copied out of the slot and the slot itself is left as it is; clearing it
        // is up to the caller.
        std::memcpy(&text, data + i * size, sizeof text);
        if (text) action(text);
    }
}

void releaseObjectSlot(Engine* engine, void** slot, uint16_t valueType) {
    if (!*slot) return;
    // The element is a bare pointer with no type of its own, so a temporary Value carries it to
    // releaseValue with the type the shape gives.
    Value cell{};
    cell.type = valueType;
    cell.payload.object = *slot;
    releaseValue(engine, &cell);
    *slot = nullptr;
}

}  // namespace

// ---- Shapes ---------------------------------------------------------------------------------------

const ArrayShape* arrayShapeOfCell(const Value* cell) {
    uint16_t type = cell->type;
    // A reference to a plain Variant is followed to the cell it points at, since the array flags
    // are on that cell and not on the reference.
    if ((type & (ByRef | ContainerMask)) == ByRef && (type & TypeMask) == uint16_t(ValueType::Variant))
        return arrayShapeOfCell(static_cast<const Value*>(cell->payload.ref.target));
    if (!(type & ArrayFlag)) return nullptr;
    // Without a descriptor the array is a fixed one, and the cell carries its shape record
    // directly in the owner field.
    if (!(type & ArrayDescriptorFlag)) return static_cast<const ArrayShape*>(cell->payload.ref.owner);
    // A reference points at the variable's descriptor slot, which needs one more load and may hold
    // null; a cell that is no reference holds the descriptor itself.
    const ArrayDescriptor* descriptor =
        (type & ByRef)
            ? (cell->payload.ref.target ? *static_cast<ArrayDescriptor* const*>(cell->payload.ref.target) : nullptr)
            : static_cast<const ArrayDescriptor*>(cell->payload.ref.target);
    return descriptor ? descriptor->shape : nullptr;
}

bool arrayDimensionBounds(const ArrayShape* shape, uint16_t dimension, int16_t* lower, int16_t* upper) {
    // Dimensions count from 1. On false neither output is written, so the caller must not read
    // them.
    if (!shape || dimension < 1 || dimension > shape->dimensionCount) return false;
    // The upper bound is inclusive: a lower bound of -2 with a count of 5 gives 2. A shape whose
    // bounds were never set has count 0 and gives 0 and -1.
    const ArrayBound& b = shape->bounds[dimension - 1];
    *lower = b.lowerBound;
    *upper = int16_t(b.lowerBound + b.count - 1);
    return true;
}

bool dynamicArrayBounds(Engine* engine, const Value* array, int32_t dimension, int32_t* lower, int32_t* count) {
    const ArrayShape* shape = arrayShapeOfCell(array);
    if (!shape) return false;
    // Unlike a cell without an array, which returns false, a bad dimension is a run-time error.
    // The lines below index the bounds with it and so count on raiseError not returning.
    if (dimension < 1 || dimension > shape->dimensionCount) raiseError(engine, run_error::SubscriptOutOfRange);
    *lower = shape->bounds[dimension - 1].lowerBound;
    *count = shape->bounds[dimension - 1].count;
    return true;
}

uint16_t arrayValueType(uint16_t elementType) { return elementValueType(elementType); }

void setArrayValue(Value* cell, ArrayDescriptor* descriptor) {
    // The cell takes over the descriptor pointer as it is: no copy is made, no reference is
    // counted, and the cell's former content is overwritten without being released.
    cell->payload.ref.target = descriptor;
    // The shape lies inside the descriptor's block, so this pointer holds good just as long as the
    // block stays where it is.
    cell->payload.ref.owner = descriptor ? descriptor->shape : nullptr;
    cell->type =
        uint16_t(arrayValueType(descriptor ? descriptor->shape->elementType : 0) | ArrayFlag | ArrayDescriptorFlag);
    cell->extra = 0;
    cell->pointer = nullptr;
}

// ---- Making and freeing ---------------------------------------------------------------------------

uint16_t arrayElementSizeOf(uint16_t elementType, uint16_t elementExtra, Module* elementModule) {
    // The extra word is the text length in characters of two bytes each, so a length of 20 gives
    // 40 bytes.
    if (elementType & DeclaredFixedText) return uint16_t(2 * elementExtra);
    uint16_t compile = elementType & CompileTypeMask;
    if (compile == CompileTypeObject) {
        // A record's size comes from its type record in the module; with no module or no record
        // the size is 0, which createArrayForHost takes as a refusal.
        if (elementType & DeclaredUserType)
            return elementModule && elementExtra ? recordWord(elementModule, elementExtra, TypeStorageSize) : 0;
        // Object elements are stored as one pointer, which is 4 bytes in this layout.
        if (elementType & (DeclaredHostClass | DeclaredScriptClass)) return 4;
        return 0;
    }
    if (elementType & ~CompileTypeMask) return 0;
    static constexpr uint8_t sizes[8] = {16, 2, 4, 4, 8, 8, 4, 8};
    return compile < 8 ? sizes[compile] : 0;
}

// The slot is written on success alone, and whatever it held before is not released here.
uint16_t createArray(Engine* engine, ArrayDescriptor** slot, uint16_t dimensionCount, uint16_t elementType,
                     uint16_t elementExtra, Module* elementModule) {
    if (dimensionCount < 1 || dimensionCount > MaxArrayDimensions) return run_error::SubscriptOutOfRange;
    uint32_t header = arrayHeaderBytes(dimensionCount);
    auto* block = static_cast<ContainerPrefix*>(
        containerHeap(engine)->allocate(engine->auxHeap1, header, alloc::kept | alloc::zeroFill));
    if (!block) return run_error::OutOfMemory;
    std::memset(block, 0, header);
    block->kind = ContainerArray;
    // The data pointer stays null until setArrayBounds gives the array storage; the zeroed bounds
    // have no meaning before that.
    ArrayDescriptor* descriptor = settleBlock(engine, block, false);
    ArrayShape* shape = descriptor->shape;
    shape->kind = ArrayShapeKind;
    shape->dimensionCount = dimensionCount;
    // The shape describes a single element, so the array bit of the declared type is dropped
    // before the size is looked up.
    shape->elementType = uint16_t(elementType & ~DeclaredArray);
    shape->elementExtra = elementExtra;
    shape->elementModule = elementModule;
    shape->elementSize = arrayElementSizeOf(shape->elementType, elementExtra, elementModule);
    // Just the header is counted, which matches what blockBytesOf reports for a descriptor without
    // data.
    if (engine->accounting) engine->arrayBytes += header;
    *slot = descriptor;
    return 0;
}

void freeArray(Engine* engine, ArrayDescriptor** slot) {
    // The elements must already be released or hold nothing, because whatever they still refer to
    // is not let go here. releaseArray does both steps in order.
    ArrayDescriptor* descriptor = *slot;
    if (!descriptor) return;
    *slot = nullptr;
    // A reference into it is still in use: the block goes when the last lock is undone.
    if (descriptor->lockCount) {
        descriptor->shape->reserved = ArrayFreedWhileLocked;
        return;
    }
    freeArrayBlock(engine, descriptor);
}

void freeArrayBlock(Engine* engine, ArrayDescriptor* descriptor) {
    ContainerPrefix* block = arrayPrefix(descriptor);
    // The size is read from the shape inside the block, so it has to be taken before the block is
    // freed.
    if (engine->accounting) engine->arrayBytes -= blockBytesOf(descriptor);
    containerHeap(engine)->freeBlock(block);
}

// ---- Bounds and data ------------------------------------------------------------------------------

uint16_t setArrayBounds(Engine* engine, ArrayDescriptor** slot, bool preserve, const ArrayBound* bounds,
                        uint16_t dimensionCount) {
    ArrayDescriptor* descriptor = *slot;
    ArrayShape* shape = descriptor->shape;
    // The number of dimensions is fixed when the array is created, since the header size and the
    // place of the data depend on it.
    if (dimensionCount != shape->dimensionCount) return run_error::SubscriptOutOfRange;
    bool hasData = descriptor->data != nullptr;
    // Preserving an array that has no data yet is the same as dimensioning it for the first time,
    // so the checks against old bounds are dropped.
    preserve = preserve && hasData;
    uint16_t last = uint16_t(dimensionCount - 1);
    for (uint16_t d = 0; d < dimensionCount; ++d)
        if (bounds[d].count == 0) return run_error::SubscriptOutOfRange;
    uint32_t product = bounds[last].count;
    for (int d = int(last) - 1; d >= 0; --d) {
        // The first subscript varies fastest, so just the last dimension may change without moving
        // elements. Growing 3 by 4 to 3 by 6 leaves the element at zero-based (i, j) at index i +
        // 3 * j.
        if (preserve &&
            (bounds[d].lowerBound != shape->bounds[d].lowerBound || bounds[d].count != shape->bounds[d].count))
            return run_error::SubscriptOutOfRange;
        // Testing after each step keeps the product within 32 bits: it is at most 65535 before the
        // multiplication and a count is at most 65535. Counts of 300 and 300 give 90000 and are
        // refused.
        product *= bounds[d].count;
        if (product > MaxArrayElements) return run_error::ArrayTooLarge;
    }
    // A new lower bound in the last dimension would give the kept elements other subscripts, so it
    // is refused as well.
    if (preserve && bounds[last].lowerBound != shape->bounds[last].lowerBound) return run_error::SubscriptOutOfRange;
    uint32_t dataBytes = product * shape->elementSize;
    uint32_t header = arrayHeaderBytes(dimensionCount);
    // The header counts towards the limit. One dimension of 16-byte elements has a header of 48,
    // so 4092 elements fit (65520 bytes) and 4093 do not (65536).
    if (dataBytes > MaxArrayBlockBytes || header + dataBytes > MaxArrayBlockBytes) return run_error::ArrayTooLarge;

    uint32_t oldCount = hasData ? arrayElementCount(shape) : 0;
    uint32_t oldBytes = oldCount * shape->elementSize;
    // The old count and sizes are taken now, because the shape may move with the block and its
    // bounds are overwritten at the end.
    uint32_t oldTotal = blockBytesOf(descriptor);
    ContainerPrefix* block = arrayPrefix(descriptor);
    MemoryHeapService* heap = containerHeap(engine);
    // The leading bytes that survive. Going from 10 to 15 elements of 4 bytes with preserve keeps
    // 40 bytes, and the 20 after them are zeroed.
    uint32_t kept = preserve ? (dataBytes < oldBytes ? dataBytes : oldBytes) : 0;
    if (header + dataBytes > oldTotal) {
        // Grow first: on failure the old array stays as it was.
        auto* moved = static_cast<ContainerPrefix*>(heap->reallocate(block, header + dataBytes, alloc::zeroFill));
        if (!moved) return run_error::OutOfStringSpace;
        block = moved;
        // The block may have moved, so the descriptor and shape are found again from its new start
        // before anything reads them; the stored data pointer is stale until settleBlock runs.
        descriptor = reinterpret_cast<ArrayDescriptor*>(block + 1);
        descriptor->shape = reinterpret_cast<ArrayShape*>(descriptor + 1);
        shape = descriptor->shape;
        uint8_t* data = reinterpret_cast<uint8_t*>(block) + header;
        // The old elements are released after the growth has succeeded, since a failed resize must
        // leave them intact.
        if (hasData && !preserve) releaseArrayData(engine, data, shape, oldCount);
        std::memset(data + kept, 0, header + dataBytes - header - kept);
    } else {
        uint8_t* data = reinterpret_cast<uint8_t*>(block) + header;
        if (hasData) {
            if (preserve) {
                // Elements cut from the end must be released before the block shrinks. Going from
                // 10 to 6 elements of 4 bytes cuts (40 - 24) / 4 = 4 of them, starting at byte 24.
                uint32_t cut = (oldBytes - dataBytes) / (shape->elementSize ? shape->elementSize : 1);
                if (cut) releaseArrayData(engine, data + dataBytes, shape, cut);
            } else {
                releaseArrayData(engine, data, shape, oldCount);
            }
        }
        std::memset(data + kept, 0, dataBytes - kept);
        // A smaller block that cannot be had leaves the larger one, which still holds everything.
        if (header + dataBytes < oldTotal) {
            if (auto* moved = static_cast<ContainerPrefix*>(heap->reallocate(block, header + dataBytes, 0)))
                block = moved;
        }
    }
    // The total follows the new bounds and not the real block size, so it agrees with what
    // blockBytesOf later computes when the block is freed.
    if (engine->accounting) engine->arrayBytes += header + dataBytes - oldTotal;
    descriptor = settleBlock(engine, block, true);
    shape = descriptor->shape;
    // The new bounds are read after the block may have moved, so they must not point into this
    // array's own shape. copyArray passes the source's bounds, which lie in another block.
    for (int d = int(last); d >= 0; --d) shape->bounds[d] = bounds[d];
    *slot = descriptor;
    return 0;
}

// Data and count are passed apart from the shape so that a cut-off tail, or data whose descriptor
// is not settled yet, can be released too.
void releaseArrayData(Engine* engine, uint8_t* data, const ArrayShape* shape, uint32_t count) {
    uint16_t type = shape->elementType;
    uint16_t size = shape->elementSize;
    if (!data || !count || !size) return;
    switch (elementKindOf(type)) {
        case ElementKind::Plain:
        case ElementKind::FixedText:
            break;
        case ElementKind::String:
            eachText(data, count, size, [engine](char16_t* text) { releaseString(engine, text); });
            break;
        case ElementKind::Variant:
            for (uint32_t i = 0; i < count; ++i) releaseValue(engine, reinterpret_cast<Value*>(data + i * size));
            break;
        case ElementKind::HostObject:
        case ElementKind::ScriptObject:
            for (uint32_t i = 0; i < count; ++i)
                releaseObjectSlot(engine, reinterpret_cast<void**>(data + i * size), elementValueType(type));
            break;
        case ElementKind::Record:
            // A record's members are released by the layout of its type record, which is found
            // through the module and extra word of the shape.
            for (uint32_t i = 0; i < count; ++i)
                releaseRecordStorage(engine, shape->elementModule, shape->elementExtra, data + i * size);
            break;
    }
    // A zeroed slot reads as a null text or null object, so releasing the same range again skips
    // it.
    std::memset(data, 0, count * size);
}

void releaseArray(Engine* engine, ArrayDescriptor** slot) {
    ArrayDescriptor* descriptor = *slot;
    if (!descriptor) return;
    // For a locked array the elements are released and zeroed at once; just the block outlives
    // this call, held back by freeArray.
    if (descriptor->data)
        releaseArrayData(engine, descriptor->data, descriptor->shape, arrayElementCount(descriptor->shape));
    freeArray(engine, slot);
}

// ---- Copy --------------------------------------------------------------------------------------------

uint16_t copyArray(Engine* engine, Value* out, const Value* source) {
    ArrayDescriptor* from = nullptr;
    // A fixed array has no descriptor and ends in the same status as a dynamic array without data.
    if (source->type & ArrayDescriptorFlag) {
        from = (source->type & ByRef)
                   ? (source->payload.ref.target ? *static_cast<ArrayDescriptor* const*>(source->payload.ref.target)
                                                 : nullptr)
                   : static_cast<ArrayDescriptor*>(source->payload.ref.target);
    }
    if (!from || !from->data) return run_error::ArrayNotDimensioned;
    const ArrayShape* shape = from->shape;
    ArrayDescriptor* copy = nullptr;
    uint16_t status = createArray(engine, &copy, shape->dimensionCount, shape->elementType, shape->elementExtra,
                                  shape->elementModule);
    if (status) return status;
    status = setArrayBounds(engine, &copy, false, shape->bounds, shape->dimensionCount);
    if (status) {
        // No element has been stored yet, so freeing the block is enough.
        freeArray(engine, &copy);
        return status;
    }
    uint32_t count = arrayElementCount(shape);
    uint16_t size = shape->elementSize;
    // This duplicates pointers without counting them. Until the pass below has added its
    // references, the copy owns none of its elements and they must not be released.
    std::memcpy(copy->data, from->data, count * size);
    uint8_t* data = copy->data;
    switch (elementKindOf(shape->elementType)) {
        case ElementKind::Plain:
        case ElementKind::FixedText:
            break;
        case ElementKind::String:
            // Texts are shared between both arrays by reference count, not duplicated.
            eachText(data, count, size, [engine](char16_t* text) { addStringRef(engine, text); });
            break;
        case ElementKind::HostObject:
        case ElementKind::ScriptObject:
            for (uint32_t i = 0; i < count; ++i) {
                ObjectHead* object;
                std::memcpy(&object, data + i * size, sizeof object);
                if (object) ++object->refCount;
            }
            break;
        case ElementKind::Variant:
            for (uint32_t i = 0; i < count; ++i) {
                auto* element = reinterpret_cast<Value*>(data + i * size);
                // If element 3 of 10 fails, the last 7 are zeroed, so releaseArray gives back just
                // the references taken for the first 3.
                if (!addElementReference(engine, element)) {
                    // The elements before this one hold references of their own; the rest are raw copies.
                    std::memset(data + i * size, 0, (count - i) * size);
                    releaseArray(engine, &copy);
                    return run_error::TypeMismatch;
                }
            }
            break;
        case ElementKind::Record:
            // Records are not copied. The raw bytes are wiped and the block is freed without
            // releasing elements, because what they refer to still belongs to the source.
            std::memset(data, 0, count * size);
            freeArray(engine, &copy);
            return run_error::TypeMismatch;
    }
    // The result is written last, so a failed copy leaves the output cell untouched. Its former
    // content is not released.
    setArrayValue(out, copy);
    return 0;
}

uint16_t createArrayForHost(Engine* engine, ArrayDescriptor** slot, uint32_t typeWord, const GUID* classIds,
                            uint16_t dimensionCount, const ArrayBound* bounds) {
    *slot = nullptr;
    uint16_t elementType = uint16_t(typeWord & 0xFFFF);
    // Host-class elements are looked up in the class registry, which this engine does not hold
    // yet: every class is unknown. Records need a module, which a host cannot name here.
    (void)classIds;
    if (elementType & (DeclaredHostClass | DeclaredUserType | DeclaredScriptClass | DeclaredArray | DeclaredList))
        return 32;
    // Fixed text is refused here as well: its length is passed as 0, which makes the element size
    // 0.
    if (!arrayElementSizeOf(elementType, 0, nullptr)) return 32;
    // The array is built in a local slot, so the host's slot stays null until both steps have
    // succeeded.
    ArrayDescriptor* made = nullptr;
    uint16_t status = createArray(engine, &made, dimensionCount, elementType, 0, nullptr);
    if (status) return status;
    status = setArrayBounds(engine, &made, false, bounds, dimensionCount);
    if (status) {
        freeArray(engine, &made);
        return status;
    }
    *slot = made;
    return 0;
}

uint16_t freeArrayForHost(Engine* engine, ArrayDescriptor** slot) {
    if (!slot || !*slot) return 32;
    releaseArray(engine, slot);
    return 0;
}

void raiseStatus(Engine* engine, uint16_t status) {
    if (status) raiseError(engine, status);
}

void releaseContainerValue(Engine* engine, Value* cell) {
    // A reference does not own the container it points at, so the cell is emptied and the
    // container stays.
    if (cell->type & ByRef) {
        setEmpty(*cell);
        return;
    }
    // Both flags are required: an array without a descriptor is a fixed one whose elements belong
    // to its scope's storage, so its cell is just emptied.
    if ((cell->type & (ArrayFlag | ArrayDescriptorFlag)) == (ArrayFlag | ArrayDescriptorFlag)) {
        // releaseArray clears the slot it is given, here a local copy of the pointer; the cell
        // itself is reset at the end.
        auto* descriptor = static_cast<ArrayDescriptor*>(cell->payload.ref.target);
        releaseArray(engine, &descriptor);
    } else if (cell->type & ListFlag) {
        auto* header = static_cast<ListHeader*>(cell->payload.ref.target);
        eraseList(engine, &header, true);
    }
    setEmpty(*cell);
}

}  // namespace vkscript
