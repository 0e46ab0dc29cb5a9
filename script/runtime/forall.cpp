// ForAll over arrays and Lists: the loop takes over a temporary container, re-checks one reached
// through a reference, and its loop variable is an alias of the current element.
#include "runtime/forall.h"

#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "module/module_records.h"
#include "runtime/automation.h"
#include "runtime/container_elements.h"
#include "runtime/interpreter.h"
#include "runtime/opcodes.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Each loop entry point gets its state here. The record must be an alias variable in module or
// local storage, because the state lies directly in that variable's storage. Reading any other
// record's storage as a ForAllState would corrupt unrelated data, so it raises an internal error
// instead.
ForAllState* loopState(ExecContext* context, uint16_t record) {
    Module* module = context->regs.module;
    uint16_t storageClass = recordWord(module, record, HeadFlags) & StorageClassMask;
    if (recordKind(module, record) != RecordAliasVariable ||
        (storageClass != StorageModule && storageClass != StorageLocal))
        raiseInterpreterInternalError(context, 3, 15);
    return reinterpret_cast<ForAllState*>(variableStorage(context, module, record));
}

// Turns a container's element type word into the type word of the loop variable. Zero becomes
// InVariant, and fixed-length text is tested before the general conversion so that it comes out as
// a String marked FixedString.
uint16_t loopTypeOf(uint16_t elementType) {
    if (elementType == 0) return InVariant;
    if (elementType & DeclaredFixedText) return uint16_t(ValueType::String) | FixedString;
    return elementValueType(elementType);
}

// Fills the array half of the state and returns false when there is nothing to visit. The state
// only becomes LoopArray at the very end, so every false return leaves the loop idle.
bool beginArray(ExecContext* context, ForAllState* state, Value* cell) {
    auto& a = state->array;
    // Without a descriptor the cell itself carries the shape and the data address. There is then
    // nothing that could be resized, so descriptor and slot stay null and neither rechecks nor
    // locking apply to this loop.
    if (!(cell->type & ArrayDescriptorFlag)) {
        a.shape = static_cast<const ArrayShape*>(cell->payload.ref.owner);
        if (!a.shape) return false;
        a.element = static_cast<uint8_t*>(cell->payload.ref.target);
        a.descriptor = nullptr;
        a.slot = nullptr;
        a.count = uint16_t(arrayElementCount(a.shape));
    } else {
        ArrayDescriptor** slot = arraySlotOfCell(cell);
        ArrayDescriptor* descriptor = *slot;
        if (!descriptor || !descriptor->data) return false;
        // An array reached by reference can be resized or replaced by the loop body, so the
        // address of its slot is kept and compared later. One held by value is taken off the
        // temporaries if it was registered there, and the loop then has to release it in
        // endForAll. The two flags are therefore never set together here.
        if (cell->type & ByRef) {
            state->flags |= LoopRechecks;
            a.slot = slot;
        } else {
            a.slot = nullptr;
            if (unregisterTemporary(context, arrayPrefix(descriptor))) state->flags |= LoopOwnsTemporary;
        }
        a.descriptor = descriptor;
        // The serial tells a resized array from the one first seen even when the descriptor
        // address is unchanged.
        a.serial = descriptor->serial;
        a.shape = descriptor->shape;
        a.element = descriptor->data;
        a.count = uint16_t(arrayElementCount(a.shape));
    }
    a.elementSize = a.shape->elementSize;
    a.index = 0;
    state->loopType = loopTypeOf(a.shape->elementType);
    state->loopModule = a.shape->elementModule;
    state->loopExtra = a.shape->elementExtra;
    if (!a.count) {
        state->flags = 0;
        return false;
    }
    state->state = LoopArray;
    return true;
}

bool beginList(ExecContext* context, ForAllState* state, Value* cell) {
    auto& l = state->list;
    // By reference, the cell points to the variable that holds the header pointer; otherwise the
    // payload is that pointer. Both are read through one slot.
    ListHeader** slot = (cell->type & ByRef) ? static_cast<ListHeader**>(cell->payload.ref.target)
                                             : reinterpret_cast<ListHeader**>(&cell->payload.ref.target);
    ListHeader* header = *slot;
    // An empty List returns before its temporary is unregistered, so the loop never owns a List it
    // does not visit.
    if (!header || !header->first) return false;
    if (cell->type & ByRef) {
        state->flags |= LoopRechecks;
        l.slot = slot;
    } else {
        // The slot may point into beginForAll's local copy of the cell, so it must not outlive
        // this call.
        l.slot = nullptr;
        if (unregisterTemporary(context, &header->prefix)) state->flags |= LoopOwnsTemporary;
    }
    l.header = header;
    l.stamp = header->stamp;
    l.current = header->first;
    // The successor is fetched before the body runs, so the loop keeps its place when the body
    // deletes the current element.
    l.next = listIterationElement(header, l.current);
    state->loopType = loopTypeOf(header->elementType);
    state->loopModule = header->elementModule;
    state->loopExtra = header->elementExtra;
    state->state = LoopList;
    return true;
}

// A List loop whose List was erased, freed or replaced: ended, 214.
void checkList(ExecContext* context, ForAllState* state) {
    auto& l = state->list;
    // The slot is compared before the stamp is read: when the variable holds another header or
    // null, the old header may be gone and must not be touched. The stamp then catches a change
    // behind the same address.
    if ((state->flags & LoopRechecks) && (*l.slot != l.header || l.header->stamp != l.stamp)) {
        // The loop is made idle before raising, so a trapped error does not leave later steps
        // working on the old header. Nothing needs freeing, since a rechecked List is not owned.
        state->state = LoopIdle;
        state->flags = 0;
        raiseError(context->engine, run_error::ContainerChangedDuringForAll);
    }
}

// The current List node, still holding its element (120 otherwise).
ListNode* currentNode(ExecContext* context, ForAllState* state) {
    checkList(context, state);
    ListNode* node = state->list.current;
    if (!node || !node->inUse || !state->list.header->first)
        raiseError(context->engine, run_error::ListItemDoesNotExist);
    return node;
}

}  // namespace

int beginForAll(ExecContext* context, uint16_t loopRecord) {
    ForAllState* state = loopState(context, loopRecord);
    // A loop left without its end (a jump out, a trapped error) lets go of what it held first.
    if (state->state != LoopIdle) endForAll(context, state, true);
    state->state = LoopIdle;
    state->flags = 0;
    Value container = *topCell(context);
    Value* cell = &container;
    // A reference to a Variant is followed one level, so the tests below see the container inside
    // the Variant. InVariant is masked out because it does not affect this choice.
    if ((cell->type & ~InVariant) == (uint16_t(ValueType::Variant) | ByRef))
        cell = static_cast<Value*>(cell->payload.ref.target);
    bool started;
    if (cell->type & ListFlag) {
        started = beginList(context, state, cell);
    } else if (cell->type & ArrayFlag) {
        started = beginArray(context, state, cell);
    } else {
        uint16_t type = cell->type & TypeMask;
        if (type == uint16_t(ValueType::HostObject)) {
            // Host and automation loops set up their own state and give the result directly. The
            // container cell is popped only after they have read it.
            int first = beginHostCollectionLoop(context, state, cell);
            popCell(context);
            return first;
        }
        if (type == uint16_t(ValueType::Object)) {
            int first = beginAutomationLoop(context, state, static_cast<IDispatch*>(cell->payload.object));
            popCell(context);  // the loop holds the enumerator, not the object
            return first;
        }
        raiseError(context->engine, run_error::TypeMismatch);
    }
    popCell(context);
    return started ? 1 : 0;
}

int nextForAll(ExecContext* context, uint16_t loopRecord) {
    ForAllState* state = loopState(context, loopRecord);
    switch (state->state) {
        case LoopArray: {
            auto& a = state->array;
            if (state->flags & LoopRechecks) {
                ArrayDescriptor* now = *a.slot;
                // The index survives a change of storage. After the element at index 4, an array
                // grown to 20 continues at index 5 of the new data, while one cut to 3 elements
                // ends because 5 >= 3.
                if (now != a.descriptor || (now && now->serial != a.serial)) {
                    // The array was resized or replaced: go on in its new storage.
                    a.descriptor = now;
                    if (!now || !now->data) {
                        // A count of zero makes the test below end the loop before the missing
                        // descriptor or data is used.
                        a.count = 0;
                    } else {
                        a.serial = now->serial;
                        a.shape = now->shape;
                        a.count = uint16_t(arrayElementCount(a.shape));
                        a.elementSize = a.shape->elementSize;
                    }
                }
                if (++a.index >= a.count) {
                    endForAll(context, state, true);
                    return 0;
                }
                // The address is computed from the start of the data, not stepped, because the
                // storage may have moved since the last element.
                a.element = a.descriptor->data + uint32_t(a.index) * a.elementSize;
                return 1;
            }
            if (++a.index >= a.count) {
                endForAll(context, state, true);
                return 0;
            }
            // Without rechecks the loop treats the storage as fixed, so stepping the pointer is
            // enough.
            a.element += a.elementSize;
            return 1;
        }
        case LoopList: {
            auto& l = state->list;
            // The check comes before l.next is used, since that node belongs to a List that may
            // have been erased by the body.
            checkList(context, state);
            if (!l.next) {
                endForAll(context, state, true);
                return 0;
            }
            l.current = l.next;
            l.next = listIterationElement(l.header, l.current);
            return 1;
        }
        case LoopHostCollection:
            return nextHostCollectionElement(context, state);
        case LoopAutomation:
            return nextAutomationElement(context, state);
        default:
            return 0;
    }
}

// Frees what the state holds, then makes it idle, so ending a loop twice does nothing the second
// time. Only host collections receive `early`; arrays and Lists are released the same way in
// either case.
void endForAll(ExecContext* context, ForAllState* state, bool early) {
    Engine* engine = context->engine;
    switch (state->state) {
        case LoopArray:
            if (state->flags & LoopOwnsTemporary) releaseArray(engine, &state->array.descriptor);
            break;
        case LoopList:
            if (state->flags & LoopOwnsTemporary) eraseList(engine, &state->list.header, true);
            break;
        case LoopHostCollection:
            endHostCollectionLoop(context, state, early);
            break;
        case LoopAutomation:
            endAutomationLoop(context, state);
            break;
        default:
            break;
    }
    state->state = LoopIdle;
    state->flags = 0;
}

void endForAllAtScopeEnd(ExecContext* context, uint8_t* storage) {
    auto* state = reinterpret_cast<ForAllState*>(storage);
    if (state->state != LoopIdle) endForAll(context, state, true);
}

void forAllElement(ExecContext* context, uint16_t loopRecord, bool reference, const uint8_t** pc) {
    ForAllState* state = loopState(context, loopRecord);
    Engine* engine = context->engine;
    switch (state->state) {
        case LoopArray: {
            auto& a = state->array;
            // Stricter than nextForAll, which moves on to new storage: a.element still points into
            // the old data here, so using the loop variable after a resize raises an error until
            // the next step.
            if ((state->flags & LoopRechecks) && (*a.slot != a.descriptor || a.descriptor->serial != a.serial))
                raiseError(engine, run_error::ContainerChangedDuringForAll);
            // An array element cannot be deleted through the loop variable, unlike a List element.
            if (pc && **pc == opEraseItem) raiseError(engine, run_error::TypeMismatch);
            ElementPlace place{a.element, a.shape->elementType, a.shape->elementExtra, a.shape->elementModule};
            // Locks the array because a reference into its data is about to be handed out. Arrays
            // without a descriptor have nothing to lock.
            if (reference && a.descriptor) lockArray(context, a.descriptor);
            pushElement(context, place, reference, false);
            return;
        }
        case LoopList: {
            ListNode* node = currentNode(context, state);
            ListHeader* header = state->list.header;
            if (pc && **pc == opEraseItem) {
                // Stepping over the opcode keeps the interpreter from running it as well. Nothing
                // is pushed on this path.
                ++*pc;
                deleteListNode(engine, header, node);
                return;
            }
            ElementPlace place{listNodeElement(node), header->elementType, header->elementExtra, header->elementModule};
            pushElement(context, place, reference, false);
            return;
        }
        case LoopHostCollection:
        case LoopAutomation: {
            // The element lives in the loop state, so a pushed reference points into the loop's
            // own storage and the next step changes what it sees.
            Value* element = state->state == LoopAutomation ? &state->automation.element : &state->host.element;
            ensureStackRoom(context, 1);
            Value* top = pushCell(context);
            if (reference) {
                top->payload.bits = 0;
                top->payload.ref.target = element;
                top->type = uint16_t(ValueType::Variant) | ByRef;
                top->extra = 0;
                top->pointer = nullptr;
            } else {
                top->type = 0;
                copyCell(context, top, element);
            }
            return;
        }
        default:
            raiseError(engine, run_error::ForOrForAllLoopNotInitialized);
    }
}

void pushListTag(ExecContext* context, uint16_t loopRecord) {
    ForAllState* state = loopState(context, loopRecord);
    // Idle is tested first so that a loop that is not running and a loop over another kind of
    // container give different errors.
    if (state->state == LoopIdle) raiseError(context->engine, run_error::ForOrForAllLoopNotInitialized);
    if (state->state != LoopList) raiseError(context->engine, run_error::ForAllLoopIsNotOverList);
    ListNode* node = currentNode(context, state);
    ensureStackRoom(context, 1);
    Value* top = pushCell(context);
    // The cell stays without a type until the string exists, so an error while it is being made
    // does not leave a String cell with no string on the stack.
    top->type = 0;
    top->payload.bits = 0;
    top->payload.string = newStringFromText(context->engine, node->key, node->keyLength);
    top->type = uint16_t(ValueType::String);
}

}  // namespace vkscript
