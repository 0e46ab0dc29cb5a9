// Subscripts that follow a member variable reached by name (`o.items(2)`, `o.v(1)`): the member's
// reference lies below a frame naming the variable, and the completing instruction subscripts it
// instead of calling.
#include <cstring>

#include "module/module_records.h"
#include "runtime/arrays.h"
#include "runtime/interpreter.h"
#include "runtime/object_operations.h"
#include "runtime/runtime_services.h"

namespace vkscript {

void pushMemberSubscriptFrame(ExecContext* context, uint8_t* base, Module* module, uint16_t member) {
    pushVariableReference(context, base, module, member);
    pushMemberCallFrame(context, module, member, nullptr);
}

void subscriptCallee(ExecContext* context, bool target) {
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    r.pendingFrame = frameRegisters(context, frame)->pendingFrame;
    // The subscripts move down over the frame, onto the member's reference.
    Value* first = stackCellAt(context, frame);
    Value* subscripts = first + FrameCells;
    uint32_t count = uint32_t(topCell(context) - subscripts) + 1;
    if (count > 255) raiseError(context->engine, run_error::SubscriptOutOfRange);
    std::memmove(first, subscripts, count * sizeof(Value));
    r.top = uint16_t(r.top - FrameCells * CellBytes);
    const uint8_t* pc = r.pc;
    subscriptValue(context, uint8_t(count), target, &pc);
    r.pc = pc;
}

}  // namespace vkscript
