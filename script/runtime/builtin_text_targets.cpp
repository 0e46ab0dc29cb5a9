// The statements that write into a String variable: LSet, RSet and the two Mid statements. The
// target keeps its length; a shared string is copied first so that its other holders keep theirs.
#include <cstring>

#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/host_calls.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace {

// The characters of the target, ready to be written in place.
struct TargetText {
    char16_t* chars;
    uint32_t length;
};

TargetText privateTarget(Value* target, Engine* engine) {
    if ((target->type & ByRef) && (target->type & FixedString))
        return {static_cast<char16_t*>(target->payload.ref.target),
                uint32_t(reinterpret_cast<uintptr_t>(target->payload.ref.owner) & 0xFFFF)};
    char16_t** slot;
    if (target->type == (uint16_t(ValueType::String) | ByRef)) {
        slot = static_cast<char16_t**>(target->payload.ref.target);
    } else if (target->type == (uint16_t(ValueType::Variant) | ByRef)) {
        auto* held = static_cast<Value*>(target->payload.ref.target);
        if (held->type & (ContainerMask | ArrayDescriptorFlag)) raiseError(engine, run_error::TypeMismatch);
        if ((held->type & TypeMask) != uint16_t(ValueType::String)) {
            // The Variant becomes a String in place (its old content converted).
            Value copy = *held;
            valueToString(&copy, engine);
            copy.type = uint16_t(ValueType::String) | InVariant;
            *held = copy;
        }
        slot = &held->payload.string;
    } else {
        raiseError(engine, run_error::TypeMismatch);
    }
    char16_t* s = *slot;
    uint32_t length = stringLength(s);
    if (length && stringHeader(s)->refCount != 1) {
        char16_t* copy = newStringFromText(engine, s, length);
        releaseString(engine, s);
        *slot = copy;
        s = copy;
    }
    return {s, length};
}

// The text operand of the statements; Null raises 94.
CellText statementText(Value* cell, Engine* engine) {
    if (!textOperand(cell, engine)) raiseError(engine, run_error::InvalidUseOfNull);
    return cellText(*cell);
}

void align(Value* first, Engine* engine, bool right) {
    CellText text = statementText(first + 1, engine);
    TargetText target = privateTarget(first, engine);
    uint32_t n = text.length < target.length ? text.length : target.length;
    if (right) {
        uint32_t pad = target.length - n;
        for (uint32_t i = 0; i < pad; ++i) target.chars[i] = u' ';
        std::memmove(target.chars + pad, text.chars, n * 2);
    } else {
        std::memmove(target.chars, text.chars, n * 2);
        for (uint32_t i = n; i < target.length; ++i) target.chars[i] = u' ';
    }
}

void replaceMid(Value* first, Engine* engine, bool bytes) {
    CellText text = statementText(first + 3, engine);
    // The target's length decides the start's range; the target is made private only after
    // every check has passed, so a refused statement changes nothing.
    const Value* held = followVariantReference(first);
    uint32_t targetLength;
    if ((first->type & ByRef) && (first->type & FixedString))
        targetLength = uint32_t(reinterpret_cast<uintptr_t>(first->payload.ref.owner) & 0xFFFF);
    else if (first->type == (uint16_t(ValueType::String) | ByRef))
        targetLength = stringLength(*static_cast<char16_t**>(first->payload.ref.target));
    else if (first->type == (uint16_t(ValueType::Variant) | ByRef) &&
             (held->type & TypeMask) == uint16_t(ValueType::String) && !(held->type & ContainerMask))
        targetLength = stringLength(held->payload.string);
    else if (first->type == (uint16_t(ValueType::Variant) | ByRef))
        targetLength = 0xFFFFFFFF;  // measured after the conversion
    else
        raiseError(engine, run_error::TypeMismatch);
    uint32_t units = bytes ? 2 : 1;
    bool lengthGiven = (first[2].type & ~InVariant) != 0;
    int32_t limit = bytes ? 64000 : 32000;
    int32_t start = countOperand(first + 1, engine, 1, limit);
    int32_t count = lengthGiven ? countOperand(first + 2, engine, 1, 64000) : limit * 2;
    if (targetLength != 0xFFFFFFFF && uint32_t(start) > targetLength * units)
        raiseError(engine, run_error::IllegalFunctionCall);
    TargetText target = privateTarget(first, engine);
    if (uint32_t(start) > target.length * units) raiseError(engine, run_error::IllegalFunctionCall);
    uint32_t from = uint32_t(start) - 1;
    uint32_t room = target.length * units - from;
    uint32_t n = uint32_t(count);
    if (n > text.length * units) n = text.length * units;
    if (n > room) n = room;
    if (!bytes) {
        std::memmove(target.chars + from, text.chars, n * 2);
        return;
    }
    auto* to = reinterpret_cast<uint8_t*>(target.chars);
    const auto* source = reinterpret_cast<const uint8_t*>(text.chars);
    std::memmove(to + from, source, n);
}

// A host variable is changed as its value read from the host (request 14), which then gets the
// changed text (request 38).
template <class Statement>
void intoTarget(Value* first, Engine* engine, Statement statement) {
    if (!isHostVariableReference(*first)) {
        statement(first);
        return;
    }
    Value held{};
    readHostVariableValue(engine, first, &held);
    const Value reference = first[0];
    first[0].type = uint16_t(ValueType::Variant) | ByRef;
    first[0].payload.ref.target = &held;
    uint16_t failed = runTrapped(errorService(engine), [&] { statement(first); });
    first[0] = reference;
    if (!failed) failed = runTrapped(errorService(engine), [&] { sendHostVariable(engine, &reference, &held); });
    releaseValue(engine, &held);
    if (failed) raiseError(engine, failed);
}

}  // namespace

void builtinLeftAlign(Value* first, Engine* engine) {
    intoTarget(first, engine, [&](Value* target) { align(target, engine, false); });
}
void builtinRightAlign(Value* first, Engine* engine) {
    intoTarget(first, engine, [&](Value* target) { align(target, engine, true); });
}
void builtinReplaceMid(Value* first, Engine* engine) {
    intoTarget(first, engine, [&](Value* target) { replaceMid(target, engine, false); });
}
void builtinReplaceMidBytes(Value* first, Engine* engine) {
    intoTarget(first, engine, [&](Value* target) { replaceMid(target, engine, true); });
}

}  // namespace vkscript
