// The interpreter's side of arrays and Lists: element access of variables and Values, the
// references pushed for container variables, ReDim, Erase, and the release at a scope's end.
#include <cstring>

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/arrays.h"
#include "runtime/automation.h"
#include "runtime/container_elements.h"
#include "runtime/forall.h"
#include "runtime/interpreter.h"
#include "runtime/lists.h"

namespace vkscript {

namespace {

// ReDim's "no element type given": no ValueType has this code.
constexpr uint8_t NoElementType = 0xFF;

// Gives fixed and dynamic arrays one form, so that a single routine can address both. The view
// owns nothing: it borrows the data and shape for one access, and the descriptor goes along so
// that a dynamic array can be locked.
struct ArrayView {
    uint8_t* data;
    const ArrayShape* shape;
    ArrayDescriptor* descriptor;  // null for a fixed array
};

// The element the n subscripts on top name; raises 9 for one out of range.
uint8_t* addressElement(ExecContext* context, const ArrayView& view, uint8_t count) {
    Engine* engine = context->engine;
    uint32_t index = 0, step = 1;
    // The first subscript lies deepest of the group, so the cells are walked upward in the order
    // of the dimensions. The number of dimensions is not checked here: callers compare it with the
    // shape first, else the loop would read bounds the array does not have.
    Value* first = stackCellFromTop(context, uint32_t(count - 1));
    for (uint8_t d = 0; d < count; ++d) {
        Value* cell = first + d;
        if (cell->type != uint16_t(ValueType::Integer)) coerceToInteger(cell, engine);
        const ArrayBound& bound = view.shape->bounds[d];
        // The difference is taken in 32 bits, so a subscript of 32767 against a lower bound of
        // -32768 gives 65535 instead of wrapping to a negative offset.
        int32_t offset = int32_t(cell->payload.integer) - bound.lowerBound;
        if (offset < 0 || offset >= int32_t(bound.count)) raiseError(engine, run_error::SubscriptOutOfRange);
        // The first subscript varies fastest. For bounds 1 To 3 and 0 To 4, the subscripts (2, 3)
        // give offsets 1 and 3 with steps 1 and 3: index 1 + 9 = 10, which is byte 80 for elements
        // of 8 bytes.
        index += uint32_t(offset) * step;
        step *= bound.count;
    }
    return view.data + index * view.shape->elementSize;
}

// Addresses the element while its subscripts are still on the stack, then drops them and pushes
// the element. Lowering the top is enough to drop them, since addressElement has made each an
// Integer, which owns nothing.
void pushArrayElement(ExecContext* context, const ArrayView& view, uint8_t count, bool target, bool throughValue) {
    uint8_t* element = addressElement(context, view, count);
    context->regs.top = uint16_t(context->regs.top - count * CellBytes);
    // An element about to be a target is held by its address, so the array is locked: ReDim and
    // Erase refuse an array with a lock count, and the block cannot be resized or freed by them
    // meanwhile. A fixed array has no descriptor and needs no lock.
    if (target && view.descriptor) lockArray(context, view.descriptor);
    ElementPlace place{element, view.shape->elementType, view.shape->elementExtra, view.shape->elementModule};
    pushElement(context, place, target, throughValue);
}

// The shape of a fixed array lies in the module's data area at the offset its record gives. The
// link to the module is filled in on first use, so code that needs a fixed array's shape should
// get it here and not from the data area directly.
const ArrayShape* fixedShape(Module* module, uint16_t record) {
    auto* shape = reinterpret_cast<ArrayShape*>(module->dataArea + recordWord(module, record, VariableArrayShape));
    if (!shape->elementModule) shape->elementModule = module;  // the run-time link
    return shape;
}

// Element of the container a cell holds or references (a Variant, an argument, a Value).
// `declared`: reached through a declared array, whose faults are 9 instead of 184.
void elementOfCell(ExecContext* context, Value* cell, uint8_t count, bool target, bool declared, const uint8_t** pc) {
    Engine* engine = context->engine;
    // A reference to a Variant is followed to the Variant itself, whose own flags then tell what
    // it contains. References to containers are left alone, as their target is not a Value but the
    // container's slot or data.
    if ((cell->type & (ByRef | ContainerMask)) == ByRef && (cell->type & TypeMask) == uint16_t(ValueType::Variant))
        cell = static_cast<Value*>(cell->payload.ref.target);
    if (cell->type & ListFlag) {
        if (count != 1) raiseError(engine, run_error::ListTakesExactlyOneSubscript);
        // The slot is the place where the List's header pointer is kept: the variable for a
        // reference, the cell's own payload for a List held by value. The access gets the slot and
        // not just the header, which may be null here.
        auto** slot = (cell->type & ByRef) ? static_cast<ListHeader**>(cell->payload.ref.target)
                                           : reinterpret_cast<ListHeader**>(&cell->payload.ref.target);
        ListHeader* header = *slot;
        uint16_t type = header ? header->elementType : 0;
        listElementAccess(context, slot, type, header ? header->elementModule : nullptr,
                          header ? header->elementExtra : 0, !declared, target, pc);
        return;
    }
    // Objects come before the array test because their cells carry no array flag and would end in
    // the fault below. Each call answers true when it has dealt with the access. A declared array
    // cannot be an object, so both are skipped for it.
    if (!declared && itemOfHostObjectCell(context, cell, count, target)) return;
    if (!declared && automationDefaultMember(context, cell, count, false, target)) return;
    uint16_t fault = declared ? run_error::SubscriptOutOfRange : run_error::NotArrayOrWrongNumberOfDimensions;
    if (!(cell->type & ArrayFlag)) raiseError(engine, fault);
    ArrayView view{};
    if (cell->type & ArrayDescriptorFlag) {
        view.descriptor = *arraySlotOfCell(cell);
        // A dynamic array without a descriptor, or with one that has no data, has no elements yet,
        // so any subscript is a fault.
        if (!view.descriptor || !view.descriptor->data) raiseError(engine, fault);
        view.data = view.descriptor->data;
        view.shape = view.descriptor->shape;
    } else {
        // A fixed array's cell points straight at the elements and keeps the shape in the owner
        // word, as pushContainerReference lays it out.
        view.data = static_cast<uint8_t*>(cell->payload.ref.target);
        view.shape = static_cast<const ArrayShape*>(cell->payload.ref.owner);
        if (!view.shape) raiseError(engine, fault);
    }
    if (view.shape->dimensionCount != count) raiseError(engine, fault);
    pushArrayElement(context, view, count, target, !declared);
}

// The element type a ReDim gives: its own code, or (none given) the current array's, the
// declaration's, or Variant. A code that names the declared type keeps the declaration's details
// (class, record, fixed length).
uint16_t redimElementType(uint8_t code, const ArrayDescriptor* current, Module* module, uint16_t record) {
    uint16_t declared = 0;
    bool named = module && record && recordKind(module, record) == RecordVariable;
    if (named) declared = uint16_t(recordWord(module, record, HeadType) & ~(DeclaredArray | DeclaredList));
    if (code == NoElementType) {
        if (current) return current->shape->elementType;
        return declared;
    }
    // Code 9 is also compared with the bare compile type, so that a declaration with class bits
    // beside that type still matches and keeps them.
    if (named && (elementValueType(declared) == code || (code == 9 && (declared & CompileTypeMask) == 9)))
        return declared;
    // Turns a ValueType code into the compile-time code that shapes use, for example 2 into 1 and
    // 8 into 6. Codes from 13 up give 0xFFFF, which redimSlot turns down as a type mismatch when
    // it has to make a new array.
    static constexpr uint8_t compileOf[13] = {0, 0, 1, 2, 3, 4, 5, 7, 6, 9, 0, 0, 0};
    return code < 13 ? compileOf[code] : 0xFFFF;
}

// Answers the record that completes an element type, for the types that need one. It is 0 for the
// others, and when there is no variable record to take it from, as for an array inside a Variant.
uint16_t elementExtraOf(uint16_t elementType, Module* module, uint16_t record) {
    if (!module || !record || recordKind(module, record) != RecordVariable) return 0;
    if (elementType & (DeclaredFixedText | DeclaredUserType | DeclaredScriptClass | DeclaredHostClass))
        return recordWord(module, record, VariableTypeRecord);
    return 0;
}

// Pops the (lower, upper) pairs below the top cell into (lower, count) pairs.
uint16_t readRedimBounds(ExecContext* context, uint8_t dimensions, ArrayBound* bounds) {
    Engine* engine = context->engine;
    // With two dimensions the cells from the top down are the reference, upper 2, lower 2, upper 1
    // and lower 1, so the first pair starts at index 4. The cells are read where they lie;
    // popRedimCells drops them once the ReDim has succeeded.
    Value* first = stackCellFromTop(context, uint32_t(2 * dimensions));
    for (uint8_t d = 0; d < dimensions; ++d) {
        Value* lower = first + 2 * d;
        Value* upper = lower + 1;
        if (lower->type != uint16_t(ValueType::Integer)) coerceToInteger(lower, engine);
        if (upper->type != uint16_t(ValueType::Integer)) coerceToInteger(upper, engine);
        // Both bounds count: -5 To 5 gives 11 elements. 3 To 2 gives 0 and is out of range, and
        // -32768 To 32767 gives 65536, one more than the 16-bit count can hold.
        int32_t count = int32_t(upper->payload.integer) - lower->payload.integer + 1;
        if (count <= 0) return run_error::SubscriptOutOfRange;
        if (count > 65535) return run_error::ArrayTooLarge;
        bounds[d] = {lower->payload.integer, uint16_t(count)};
    }
    return 0;
}

// Resizes the array in the slot, or makes one when the slot is null. An existing array keeps its
// number of dimensions and its element type; just its bounds can change. The bounds are read and
// checked before the array is touched, so a bad pair leaves it as it was.
void redimSlot(ExecContext* context, ArrayDescriptor** slot, uint8_t dimensions, uint16_t elementType,
               uint16_t elementExtra, Module* elementModule, bool preserve) {
    Engine* engine = context->engine;
    if (dimensions < 1 || dimensions > MaxArrayDimensions) raiseError(engine, run_error::SubscriptOutOfRange);
    ArrayBound bounds[MaxArrayDimensions];
    raiseStatus(engine, readRedimBounds(context, dimensions, bounds));
    if (ArrayDescriptor* current = *slot) {
        if (current->lockCount) raiseError(engine, run_error::IllegalReDim);
        if (current->shape->dimensionCount != dimensions) raiseError(engine, run_error::SubscriptOutOfRange);
        // The details of the type, such as the class, are compared only when the caller gives
        // some: an elementExtra of 0 accepts those the array has.
        if (current->shape->elementType != elementType ||
            (elementType & 0x0700 && current->shape->elementExtra != elementExtra && elementExtra))
            raiseError(engine, run_error::TypeMismatch);
        raiseStatus(engine, setArrayBounds(engine, slot, preserve, bounds, dimensions));
        return;
    }
    if (elementType == 0xFFFF) raiseError(engine, run_error::TypeMismatch);
    // The new array is built in a local and put into the slot when it is complete. If its element
    // size is zero or its bounds cannot be set, it is freed before the error is raised and the
    // slot stays null.
    ArrayDescriptor* made = nullptr;
    raiseStatus(engine, createArray(engine, &made, dimensions, elementType, elementExtra, elementModule));
    if (!made->shape->elementSize) {
        freeArray(engine, &made);
        raiseError(engine, run_error::TypeMismatch);
    }
    uint16_t status = setArrayBounds(engine, &made, false, bounds, dimensions);
    if (status) {
        freeArray(engine, &made);
        raiseError(engine, status);
    }
    *slot = made;
}

// Drops the reference and one pair of bounds for each dimension: 5 cells for two dimensions. It
// must follow redimSlot, which reads the bounds from these cells and has made them Integers that
// need no release.
void popRedimCells(ExecContext* context, uint8_t dimensions) {
    context->regs.top = uint16_t(context->regs.top - (1 + 2 * dimensions) * CellBytes);
}

}  // namespace

void elementOfVariable(ExecContext* context, uint16_t record, uint8_t count, bool target, const uint8_t** pc) {
    Module* module = context->regs.module;
    // A member of a base class of another module: its record there, checked against the code.
    if (recordWord(module, record, HeadFlags) & SymbolDefinedElsewhere) module = resolveImportedRecord(module, &record);
    // The flags are read anew because resolving an import replaces both the module and the record
    // number. From here on the two belong together: the record means nothing in the running
    // module.
    uint16_t flags = recordWord(module, record, HeadFlags);
    if (flags & SymbolDefinedElsewhere)
        raiseUnbuiltOpcode(context, target ? opElementOfVariableTarget : opElementOfVariable);
    uint16_t declared = recordWord(module, record, HeadType);
    // A parameter's storage word is an index from the argument base, not an address. The cell
    // there may hold a reference or a value, so elementOfCell sorts it out, and the declaration
    // decides just which faults are raised.
    if ((flags & StorageClassMask) == StorageParameter) {
        Value* argument =
            stackCellByIndex(context, context->regs.argumentBase, recordWord(module, record, VariableStorage));
        elementOfCell(context, argument, count, target, (declared & (DeclaredArray | DeclaredList)) != 0, pc);
        return;
    }
    uint8_t* storage = variableStorage(context, module, record);
    if (declared & DeclaredList) {
        if (count != 1) raiseError(context->engine, run_error::ListTakesExactlyOneSubscript);
        uint16_t element = uint16_t(declared & ~DeclaredList);
        // For fixed-length text the details are found through the variable's own record; for other
        // element types, through the type record it names.
        uint16_t extra = (element & DeclaredFixedText) ? record : recordWord(module, record, VariableTypeRecord);
        listElementAccess(context, reinterpret_cast<ListHeader**>(storage), element, module, extra, false, target, pc);
        return;
    }
    if (declared & DeclaredArray) {
        ArrayView view{};
        if (flags & SymbolDynamicArray) {
            view.descriptor = *reinterpret_cast<ArrayDescriptor**>(storage);
            if (!view.descriptor || !view.descriptor->data) raiseError(context->engine, run_error::SubscriptOutOfRange);
            view.data = view.descriptor->data;
            view.shape = view.descriptor->shape;
        } else {
            // A fixed array's elements lie in the variable's storage itself, while a dynamic one
            // keeps a pointer to its descriptor there.
            view.data = storage;
            view.shape = fixedShape(module, record);
        }
        if (view.shape->dimensionCount != count) raiseError(context->engine, run_error::SubscriptOutOfRange);
        pushArrayElement(context, view, count, target, false);
        return;
    }
    // With neither a List nor an array declared, the storage is a Value, and what it holds at this
    // moment decides the access.
    elementOfCell(context, reinterpret_cast<Value*>(storage), count, target, false, pc);
}

void subscriptValue(ExecContext* context, uint8_t count, bool target, const uint8_t** pc) {
    // The container cell lies below the subscripts; it is taken out and the subscripts moved down.
    Value container = *stackCellFromTop(context, count);
    // An automation object's default member takes the subscripts as its arguments (as a target,
    // a put that the assignment completes).
    if (count && automationDefaultMember(context, &container, count, true, target)) return;
    // Closes the gap the container leaves: the cells C, s1, s2 become s1, s2 and the top drops by
    // one cell. The routines below expect the subscripts to be the topmost cells. The default
    // member above is tried before this, with the stack still whole.
    Value* base = stackCellFromTop(context, count);
    std::memmove(base, base + 1, count * sizeof(Value));
    context->regs.top = uint16_t(context->regs.top - CellBytes);
    // A declared fixed array (a record's array member) keeps its faults and its element type.
    Module* module = static_cast<Module*>(container.pointer);
    // The cell must be a plain fixed array, and its module and extra words must name a variable
    // record declared as an array. The module is tested before recordKind uses it, since a cell
    // may carry none.
    bool declared = (container.type & (ArrayFlag | ListFlag | ArrayDescriptorFlag)) == ArrayFlag && module &&
                    container.extra && recordKind(module, container.extra) == RecordVariable &&
                    (recordWord(module, container.extra, HeadType) & DeclaredArray);
    elementOfCell(context, &container, count, target, declared, pc);
}

// Builds one of three cells that the other routines tell apart by flags: a List or dynamic array
// is a reference to the slot holding its pointer, and a fixed array has no ByRef and points at its
// elements. The record and module go along so that ReDim can find the declaration again.
void pushContainerReference(ExecContext* context, uint8_t* storage, Module* module, uint16_t record) {
    uint16_t declared = recordWord(module, record, HeadType);
    uint16_t flags = recordWord(module, record, HeadFlags);
    uint16_t element = uint16_t(declared & ~(DeclaredArray | DeclaredList));
    uint16_t type = elementValueType(element);
    if (element & DeclaredFixedText) type |= FixedString;
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    top->payload.bits = 0;
    top->payload.ref.target = storage;
    top->extra = record;
    top->pointer = module;
    if (declared & DeclaredList) {
        top->type = uint16_t(type | ByRef | ListFlag);
        return;
    }
    if (flags & SymbolDynamicArray) {
        ArrayDescriptor* descriptor = *reinterpret_cast<ArrayDescriptor**>(storage);
        // The owner word is null while the array has not been dimensioned. Element access reads
        // the shape from the descriptor instead of from here.
        top->payload.ref.owner = descriptor ? descriptor->shape : nullptr;
        top->type = uint16_t(type | ByRef | ArrayFlag | ArrayDescriptorFlag);
    } else {
        top->payload.ref.owner = const_cast<ArrayShape*>(fixedShape(module, record));
        top->type = uint16_t(type | ArrayFlag);
    }
    // Reached for arrays alone: the List branch has returned by now and leaves these three as they
    // were.
    context->lastVariableRecord = record;
    context->lastVariableModule = module;
    context->lastVariableIsObject = (element & CompileTypeMask) == CompileTypeObject;
}

void redimVariable(ExecContext* context, uint16_t record, bool preserve) {
    Module* module = context->regs.module;
    Value* reference = topCell(context);
    if ((reference->type & (ByRef | ArrayDescriptorFlag)) != (ByRef | ArrayDescriptorFlag))
        raiseError(context->engine, run_error::NotArray);
    auto** slot = arraySlotOfCell(reference);
    // The declaration may fix the dimension count; otherwise the current array's is taken.
    uint8_t dimensions = uint8_t(recordWord(module, record, VariableArrayWord));
    // The count must be known before the bounds are read, because it tells how many pairs lie
    // below the reference. With neither a declared count nor a current array there is nothing to
    // go by.
    if (!dimensions && *slot) dimensions = uint8_t((*slot)->shape->dimensionCount);
    if (!dimensions) raiseError(context->engine, run_error::SubscriptOutOfRange);
    uint16_t elementType = redimElementType(NoElementType, *slot, module, record);
    redimSlot(context, slot, dimensions, elementType, elementExtraOf(elementType, module, record), module, preserve);
    popRedimCells(context, dimensions);
}

void redimReference(ExecContext* context, uint8_t dimensions, uint16_t code, uint16_t elementExtra,
                    Module* elementModule, bool preserve) {
    Engine* engine = context->engine;
    Value* reference = topCell(context);
    // A Variant may change from any value to an array, so it is handled apart from declared
    // arrays. With Preserve it must already hold a dynamic array, as there is nothing else whose
    // elements could be kept.
    if ((reference->type & ~InVariant) == (uint16_t(ValueType::Variant) | ByRef)) {
        auto* variant = static_cast<Value*>(reference->payload.ref.target);
        bool holdsArray = (variant->type & (ArrayFlag | ArrayDescriptorFlag)) == (ArrayFlag | ArrayDescriptorFlag);
        if (preserve && !holdsArray) raiseError(engine, run_error::IllegalReDim);
        // The lock is tested here because without Preserve the old value is released next; the
        // test in redimSlot would come too late for it.
        if (holdsArray && static_cast<ArrayDescriptor*>(variant->payload.ref.target) &&
            static_cast<ArrayDescriptor*>(variant->payload.ref.target)->lockCount)
            raiseError(engine, run_error::IllegalReDim);
        if (!preserve) releaseValue(engine, variant);
        auto** slot = reinterpret_cast<ArrayDescriptor**>(&variant->payload.ref.target);
        ArrayDescriptor* current = holdsArray && preserve ? *slot : nullptr;
        // A code from 0x100 up is already a complete compile-time type and is used as it stands; a
        // smaller one is a ValueType code, or says that none was given.
        uint16_t elementType = code >= 0x100 ? code : redimElementType(uint8_t(code), current, nullptr, 0);
        // The zeroed payload makes redimSlot see an empty slot and create a new array, free to
        // differ from the old one in type and dimensions. With Preserve the payload stays, and the
        // same array is resized.
        if (!preserve) variant->payload.bits = 0;
        redimSlot(context, slot, dimensions, elementType, elementExtra, elementModule, preserve);
        setArrayValue(variant, *slot);
        popRedimCells(context, dimensions);
        return;
    }
    if ((reference->type & (ByRef | ArrayDescriptorFlag)) != (ByRef | ArrayDescriptorFlag))
        raiseError(engine, (reference->type & ArrayFlag) ? run_error::NotArray : run_error::IllegalReDim);
    auto** slot = arraySlotOfCell(reference);
    Module* module = static_cast<Module*>(reference->pointer);
    uint16_t record = reference->extra;
    uint16_t elementType = code >= 0x100 ? code : redimElementType(uint8_t(code), *slot, module, record);
    if (code < 0x100) {
        elementExtra = elementExtraOf(elementType, module, record);
        elementModule = module ? module : context->regs.module;
        // When the declaration gives no details but the element type is unchanged, those of the
        // current array are taken over, along with the module their record number belongs to.
        if (!elementExtra && *slot && elementType == (*slot)->shape->elementType) {
            elementExtra = (*slot)->shape->elementExtra;
            elementModule = (*slot)->shape->elementModule;
        }
    }
    redimSlot(context, slot, dimensions, elementType, elementExtra, elementModule, preserve);
    popRedimCells(context, dimensions);
}

// Turns a class record into an object element type and leaves the rest to redimReference. The
// record number goes along as the type's details together with the running module, in which it was
// looked up. A record of any other kind is refused.
void redimClass(ExecContext* context, uint8_t dimensions, uint16_t classRecord, bool preserve) {
    Module* module = context->regs.module;
    uint16_t kind = recordKind(module, classRecord);
    uint16_t type;
    if (kind == RecordHostClass)
        type = uint16_t(CompileTypeObject | DeclaredHostClass);
    else if (kind == RecordScriptClass)
        type = uint16_t(CompileTypeObject | DeclaredScriptClass);
    else
        raiseError(context->engine, run_error::IllegalReDim);
    redimReference(context, dimensions, type, classRecord, module, preserve);
}

void eraseContainer(ExecContext* context, Value* cell) {
    Engine* engine = context->engine;
    if ((cell->type & ~InVariant) == (uint16_t(ValueType::Variant) | ByRef)) {
        // The container inside the Variant is what gets erased, not the Variant's declared
        // variable, so the note of the last variable is cleared before the reference is followed.
        context->lastVariableModule = nullptr;
        cell = static_cast<Value*>(cell->payload.ref.target);
        if (!(cell->type & ContainerMask)) raiseError(engine, run_error::TypeMismatch);
        if ((cell->type & ArrayDescriptorFlag) && cell->payload.ref.target &&
            static_cast<ArrayDescriptor*>(cell->payload.ref.target)->lockCount)
            raiseError(engine, run_error::IllegalReDim);
        if (cell->type & ListFlag) {
            eraseList(engine, reinterpret_cast<ListHeader**>(&cell->payload.ref.target), false);
            return;
        }
        releaseContainerValue(engine, cell);
        return;
    }
    if (cell->type & ListFlag) {
        auto** slot = (cell->type & ByRef) ? static_cast<ListHeader**>(cell->payload.ref.target)
                                           : reinterpret_cast<ListHeader**>(&cell->payload.ref.target);
        eraseList(engine, slot, false);
        return;
    }
    if (!(cell->type & ArrayFlag)) raiseError(engine, run_error::TypeMismatch);
    if (cell->type & ArrayDescriptorFlag) {
        ArrayDescriptor** slot = arraySlotOfCell(cell);
        // A locked array has an element in use by address, so it is refused before anything is
        // released. A null slot is an array not dimensioned yet and passes the test.
        if (*slot && (*slot)->lockCount) raiseError(engine, run_error::IllegalReDim);
        releaseArray(engine, slot);
        return;
    }
    // A fixed array has no block of its own to give back: its elements are released where they lie
    // and the storage stays with the variable. Without a shape their number and type are unknown,
    // and nothing is done.
    const auto* shape = static_cast<const ArrayShape*>(cell->payload.ref.owner);
    if (shape)
        releaseArrayData(engine, static_cast<uint8_t*>(cell->payload.ref.target), shape, arrayElementCount(shape));
}

// Works from the variable's record and storage, with no cell on the stack, and so takes the engine
// alone. The declaration picks the branch: a List, a dynamic array through its descriptor, or the
// elements of a fixed array in place. The storage must belong to a declared List or array, as
// anything else would be taken for a fixed array.
void releaseContainerVariable(Engine* engine, uint8_t* storage, Module* module, uint16_t record) {
    uint16_t declared = recordWord(module, record, HeadType);
    if (declared & DeclaredList) {
        eraseList(engine, reinterpret_cast<ListHeader**>(storage), true);
        return;
    }
    if (recordWord(module, record, HeadFlags) & SymbolDynamicArray) {
        releaseArray(engine, reinterpret_cast<ArrayDescriptor**>(storage));
        return;
    }
    const ArrayShape* shape = fixedShape(module, record);
    releaseArrayData(engine, storage, shape, arrayElementCount(shape));
}

}  // namespace vkscript
