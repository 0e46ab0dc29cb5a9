// Containers that live only on the operand stack, and the locks element references take on
// dynamic arrays: both belong to the running procedure and end at its next numbered statement,
// at its end, or when its frame is popped.
#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/arrays.h"
#include "runtime/container_elements.h"
#include "runtime/exec_context.h"
#include "runtime/lists.h"

namespace vkscript {

namespace {

// Keeps two linked lists per context: containers owned by the operand stack, and arrays locked by
// element references. A container enters the first list through registerTemporary and leaves it
// either through unregisterTemporary, which leaves the block alive, or through freeTemporaries,
// which releases it. The second list holds one node per locked array with the lock count from
// before the first lock, and undoArrayLocks puts that count back.
struct LockNode {
    LockNode* next;
    ArrayDescriptor* array;
    uint16_t savedCount;
};

ContainerPrefix* heldBlock(const Value* cell) {
    // A reference does not own the container it points at, so it must never put it on the list.
    if (cell->type & ByRef) return nullptr;
    if ((cell->type & (ArrayFlag | ArrayDescriptorFlag)) == (ArrayFlag | ArrayDescriptorFlag)) {
        auto* descriptor = static_cast<ArrayDescriptor*>(cell->payload.ref.target);
        return descriptor ? arrayPrefix(descriptor) : nullptr;
    }
    if (cell->type & ListFlag) return static_cast<ContainerPrefix*>(cell->payload.ref.target);
    return nullptr;
}

}  // namespace

void registerTemporary(ExecContext* context, Value* cell) {
    ContainerPrefix* block = heldBlock(cell);
    // A block that already has an owner is left alone; linking it twice would corrupt the list,
    // since it has a single next field.
    if (!block || block->owner) return;
    block->next = static_cast<ContainerPrefix*>(context->regs.temporaries);
    block->owner = context;
    context->regs.temporaries = block;
    callAttention(context);
}

bool unregisterTemporary(ExecContext* context, ContainerPrefix* block) {
    if (!block || block->owner != context) return false;
    for (auto** link = reinterpret_cast<ContainerPrefix**>(&context->regs.temporaries); *link; link = &(*link)->next) {
        if (*link == block) {
            *link = block->next;
            block->next = nullptr;
            block->owner = nullptr;
            return true;
        }
    }
    return false;
}

void freeTemporaries(ExecContext* context) {
    Engine* engine = context->engine;
    while (auto* block = static_cast<ContainerPrefix*>(context->regs.temporaries)) {
        // The block is unlinked and disowned before its release, and the head is read afresh on
        // each turn, so the list stays valid if the release changes it.
        context->regs.temporaries = block->next;
        block->next = nullptr;
        block->owner = nullptr;
        if (block->kind == ContainerArray) {
            // An array's descriptor follows its prefix, while a list's header begins with it.
            auto* descriptor = reinterpret_cast<ArrayDescriptor*>(block + 1);
            releaseArray(engine, &descriptor);
        } else if (block->kind == ContainerList) {
            auto* header = reinterpret_cast<ListHeader*>(block);
            eraseList(engine, &header, true);
        }
    }
}

void lockArray(ExecContext* context, ArrayDescriptor* descriptor) {
    // Further locks on the same array only raise its count; the node keeps the count saved at the
    // first one.
    for (auto* node = static_cast<LockNode*>(context->regs.arrayLocks); node; node = node->next) {
        if (node->array == descriptor) {
            ++descriptor->lockCount;
            return;
        }
    }
    Engine* engine = context->engine;
    auto* node =
        static_cast<LockNode*>(containerHeap(engine)->allocate(engine->auxHeap1, sizeof(LockNode), alloc::kept));
    // Raised before the count changes, so a failed lock leaves the array as it was.
    if (!node) raiseError(engine, run_error::OutOfMemory);
    node->array = descriptor;
    node->savedCount = descriptor->lockCount;
    node->next = static_cast<LockNode*>(context->regs.arrayLocks);
    context->regs.arrayLocks = node;
    callAttention(context);
    ++descriptor->lockCount;
}

void undoArrayLocks(ExecContext* context) {
    MemoryHeapService* heap = containerHeap(context->engine);
    while (auto* node = static_cast<LockNode*>(context->regs.arrayLocks)) {
        context->regs.arrayLocks = node->next;
        ArrayDescriptor* array = node->array;
        // Restores instead of subtracting: a count of 1 raised to 4 by three locks goes straight
        // back to 1. Contexts locking the same array must therefore undo in reverse order.
        array->lockCount = node->savedCount;
        heap->freeBlock(node);
        // An array freed while locked kept its block until now; it goes only when no earlier lock
        // remains.
        if (!array->lockCount && array->shape->reserved == ArrayFreedWhileLocked)
            freeArrayBlock(context->engine, array);
    }
}

}  // namespace vkscript
