// The engine's default-member record as a callee: a frame under a property's value, whose
// arguments are that value's subscripts.
#include "runtime/default_member_frames.h"

#include <cstring>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/arrays.h"
#include "runtime/interpreter.h"
#include "runtime/opcodes.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// The array and List bits are tested before the compile type, so an array passes whatever its
// elements are; an object needs the host-class bit as well.
bool takesSubscripts(uint16_t type) {
    if (type == 0 || (type & (DeclaredArray | DeclaredList))) return true;
    return (type & CompileTypeMask) == CompileTypeObject && (type & DeclaredHostClass);
}

}  // namespace

void pushDefaultMemberFrame(ExecContext* context, uint16_t propertyType) {
    Engine* engine = context->engine;
    if (!takesSubscripts(propertyType)) raiseError(engine, run_error::IllegalUseOfPropertyOrSubscripts);
    // The extra cell is for the property's value, which goes on top of the frame. The type was
    // checked first, so a refused property leaves the stack as it was.
    ensureStackRoom(context, FrameCells + 1);
    pushMemberCallFrame(context, engine->builtinKind40.module, engine->builtinKind40.offset, nullptr);
}

void subscriptDefaultMember(ExecContext* context, bool target) {
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    const RegisterBlock* request = frameRegisters(context, frame);
    // These are copied out because request points into the frame, which the move below overwrites.
    uint16_t runFlags = request->runFlags;
    uint16_t convertType = request->resultType;
    uint16_t first = uint16_t(frame + FrameBytes);  // the property's value, its subscripts after it
    if (r.top < first) raiseInterpreterInternalError(context, 3, 1400 + opCallBound);
    // The value at first is not counted: with top two cells above it there are two subscripts. The
    // limit of 255 below comes from the one-byte count that subscriptValue takes.
    uint32_t count = uint32_t((r.top - first) / CellBytes);
    if (count > 255) raiseError(context->engine, run_error::SubscriptOutOfRange);
    r.pendingFrame = request->pendingFrame;
    // The value and the subscripts move down over the frame.
    Value* base = stackCellAt(context, frame);
    std::memmove(base, base + FrameCells, (count + 1) * sizeof(Value));
    r.top = uint16_t(r.top - FrameCells * CellBytes);
    // Without subscripts the property's value is itself the result.
    if (count) {
        const uint8_t* pc = r.pc;
        subscriptValue(context, uint8_t(count), target, &pc);
        r.pc = pc;
    }
    // Compile types outside 1 to 6 leave the element as it is, even when the frame asks for a
    // conversion.
    uint16_t compile = convertType & CompileTypeMask;
    if ((runFlags & RunConvertResult) && compile >= 1 && compile <= 6)
        coerceValue(context->engine, topCell(context), ValueType(valueTypeOfCompileType(compile)));
}

}  // namespace vkscript
