// Opcode 6: the dispatcher of the built-in library, its table of routines and the operand rules
// every routine shares.
#include "runtime/builtin_routines.h"

#include "core/error_ids.h"
#include "runtime/exec_context.h"
#include "runtime/interpreter.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// A built-in as the dispatcher runs it: its routine, and its descriptor decoded once.
struct RoutineEntry {
    // Null sends the number to callSpecialBuiltin.
    BuiltinRoutine routine = nullptr;
    uint8_t operands = 0;       // cells the routine takes
    uint8_t pops = 0;           // cells popped after it: the operands less the result cell
    bool pushesResult = false;  // a result without operands: a cell pushed for it
};

// Indexed directly by the built-in's number. The constructor first enters the routines by name,
// then decodes all 256 descriptors; a number without a line here keeps a null routine.
struct RoutineTable {
    RoutineEntry entries[256]{};
    constexpr RoutineTable() {
// Pastes the name into both sides: VK_ROUTINE(LeftText) sets entries[builtin::LeftText].routine to
// builtinLeftText, so the constant and the function must share their name.
#define VK_ROUTINE(name) entries[builtin::name].routine = builtin##name
        // Text functions and the statements on text variables.
        VK_ROUTINE(LeftText);
        VK_ROUTINE(RightText);
        VK_ROUTINE(LeftBytes);
        VK_ROUTINE(RightBytes);
        VK_ROUTINE(LeftHostBytes);
        VK_ROUTINE(RightHostBytes);
        VK_ROUTINE(MidText);
        VK_ROUTINE(MidBytes);
        VK_ROUTINE(MidHostBytes);
        VK_ROUTINE(LowerCase);
        VK_ROUTINE(UpperCase);
        VK_ROUTINE(TrimLeft);
        VK_ROUTINE(TrimRight);
        VK_ROUTINE(TrimBoth);
        VK_ROUTINE(SpaceText);
        VK_ROUTINE(RepeatHostChar);
        VK_ROUTINE(RepeatChar);
        VK_ROUTINE(HostCharText);
        VK_ROUTINE(CharText);
        VK_ROUTINE(HostCharCode);
        VK_ROUTINE(CharCode);
        VK_ROUTINE(FindText);
        VK_ROUTINE(FindBytes);
        VK_ROUTINE(FindHostBytes);
        VK_ROUTINE(CompareText);
        VK_ROUTINE(TextLength);
        VK_ROUTINE(ByteLength);
        VK_ROUTINE(HostByteLength);
        VK_ROUTINE(LeftAlign);
        VK_ROUTINE(RightAlign);
        VK_ROUTINE(ReplaceMid);
        VK_ROUTINE(ReplaceMidBytes);
        // Type tests, numbers and mathematics.
        VK_ROUTINE(IsArrayValue);
        VK_ROUTINE(IsListValue);
        VK_ROUTINE(IsEmptyValue);
        VK_ROUTINE(IsNullValue);
        VK_ROUTINE(IsInterfaceValue);
        VK_ROUTINE(IsObjectValue);
        VK_ROUTINE(IsScalarValue);
        VK_ROUTINE(IsNumericValue);
        VK_ROUTINE(IsDateValue);
        VK_ROUTINE(ValueTypeOf);
        VK_ROUTINE(TypeNameOf);
        VK_ROUTINE(LowerBoundOf);
        VK_ROUTINE(UpperBoundOf);
        VK_ROUTINE(NumberText);
        VK_ROUTINE(ParseNumberText);
        VK_ROUTINE(HexText);
        VK_ROUTINE(OctalText);
        VK_ROUTINE(BinaryText);
        VK_ROUTINE(SignOf);
        VK_ROUTINE(ArcCosine);
        VK_ROUTINE(ArcSine);
        VK_ROUTINE(ArcTangent);
        VK_ROUTINE(ArcTangent2);
        VK_ROUTINE(Cosine);
        VK_ROUTINE(Sine);
        VK_ROUTINE(Tangent);
        VK_ROUTINE(Exponential);
        VK_ROUTINE(NaturalLog);
        VK_ROUTINE(SquareRoot);
        VK_ROUTINE(RoundNumber);
        VK_ROUTINE(Randomize);
        VK_ROUTINE(RandomNumber);
        // Dates, times and host services.
        VK_ROUTINE(ActivateApplication);
        VK_ROUTINE(HostSignal);
        VK_ROUTINE(SetSystemDate);
        VK_ROUTINE(MessageBoxStatement);
        // Entered like the others but cleared again by the loop below, since callSpecialBuiltin
        // runs this one itself.
        VK_ROUTINE(RunExternalProgram);
        VK_ROUTINE(SetSystemTime);
        VK_ROUTINE(TimerFunction);
        VK_ROUTINE(YearOf);
        VK_ROUTINE(MonthOf);
        VK_ROUTINE(DayOf);
        VK_ROUTINE(HourOf);
        VK_ROUTINE(MinuteOf);
        VK_ROUTINE(SecondOf);
        VK_ROUTINE(WeekdayOf);
        VK_ROUTINE(DateFromParts);
        VK_ROUTINE(TimeFromParts);
        VK_ROUTINE(DateOfText);
        VK_ROUTINE(TimeOfText);
        VK_ROUTINE(CurrentDate);
        VK_ROUTINE(CurrentTime);
        VK_ROUTINE(CurrentDateTime);
        VK_ROUTINE(CountryValue);
        VK_ROUTINE(FormatBuiltin);
        VK_ROUTINE(HostText);
        VK_ROUTINE(MessageBox);
        VK_ROUTINE(InputBox);
        VK_ROUTINE(EnvironmentText);
        VK_ROUTINE(StartProgram);
        VK_ROUTINE(Pause);
#undef VK_ROUTINE
        // Must follow the assignments above, because it also takes routines out again.
        for (uint32_t n = 0; n < 256; ++n) {
            const BuiltinDescriptor& descriptor = builtinDescriptor(uint8_t(n));
            bool yields = descriptor.flags & BuiltinYields;
            uint8_t count = descriptor.operandCount;
            entries[n].operands = count;
            // The result replaces the first operand, so that cell stays: three operands with a
            // result pop 2, three without a result pop 3.
            entries[n].pops = yields && count ? uint8_t(count - 1) : count;
            entries[n].pushesResult = yields && !count;
            // The dispatcher's own cases and the numbers outside the set take the slow path.
            if (!isValidBuiltin(n) || n == builtin::Yield || n == builtin::YieldValue ||
                n == builtin::RunExternalProgram)
                entries[n].routine = nullptr;
        }
    }
};
// Filled during compilation, so callBuiltin can use it without any start-up step;
// builtinDescriptor and isValidBuiltin have to remain usable in constant expressions.
constexpr RoutineTable routineTable{};

}  // namespace

namespace {

// Cells that own nothing go at once; the rest are released as popCell does.
void popOperands(ExecContext* context, uint32_t n) {
    while (n--) {
        if (ownsNothing(topCell(context)->type))
            context->regs.top = uint16_t(context->regs.top - CellBytes);
        else
            popCell(context);
    }
}

// The numbers the table leaves without a routine: the yields, the launch that may stop the
// frame, and the invalid ones.
uint16_t callSpecialBuiltin(ExecContext* context, uint32_t number) {
    // Comes first because the cast to uint8_t further down would fold a number above 255 onto
    // another built-in.
    if (!isValidBuiltin(number)) raiseInterpreterInternalError(context, 3, 1400u + opBuiltin);
    if (number == builtin::Yield) return ExitYield;
    if (number == builtin::YieldValue) {
        // Room is secured before the push; the Integer 0 becomes the value on top of the stack
        // when the loop is left with ExitYield.
        ensureStackRoom(context, 1);
        setInteger(*pushCell(context), 0);
        return ExitYield;
    }
    // A valid number that has neither a routine nor a case here ends in an internal error that
    // carries the number.
    if (number != builtin::RunExternalProgram) raiseInterpreterInternalError(context, 6, number);
    uint32_t count = builtinDescriptor(uint8_t(number)).operandCount;
    // Operands lie in push order, so the first is count - 1 cells below the top. This needs a
    // descriptor with at least one operand.
    builtinRunExternalProgram(stackCellFromTop(context, count - 1), context->engine);
    popOperands(context, count);
    // The flag is looked at after the routine ran and its operands are gone, so the frame stops
    // with a clean operand stack.
    if (context->regs.flags & FrameStopRequested) return ExitStopRequested;
    return 0;
}

}  // namespace

uint16_t callBuiltin(ExecContext* context, uint32_t number) {
    // The mask only keeps the index inside the table. Number 0x105 would read entry 5, which is
    // why the next line also tests for numbers above 0xFF.
    const RoutineEntry& entry = routineTable.entries[number & 0xFF];
    if (number > 0xFF || !entry.routine) return callSpecialBuiltin(context, number);
    Value* first;
    if (entry.operands) {
        // With three operands this is the cell two below the top. The routine finds its other
        // operands at first[1] and first[2] and leaves its result in first[0].
        first = stackCellFromTop(context, entry.operands - 1u);
    } else if (entry.pushesResult) {
        // The result cell is Empty until the routine stores into it: a raise before that unwinds
        // a cell that owns nothing.
        ensureStackRoom(context, 1);
        first = pushCell(context);
        setEmpty(*first);
    } else {
        // With neither operands nor a result, the top cell belongs to whatever was pushed earlier;
        // such a routine must not change it.
        first = topCell(context);
    }
    entry.routine(first, context->engine);
    // Runs after the routine, and only the cells above the result go. If the routine raises an
    // error, this line is not reached and the operands are still on the stack.
    if (entry.pops) popOperands(context, entry.pops);
    return 0;
}

// ---- Shared operand rules ------------------------------------------------------------------

const Value* followVariantReference(const Value* cell) {
    // Follows one level, and only for exactly a reference to a Variant. A reference to a variable
    // of another type comes back unchanged.
    if (cell->type == (uint16_t(ValueType::Variant) | ByRef))
        return static_cast<const Value*>(cell->payload.ref.target);
    return cell;
}

void requireScalarOperand(const Value* cell, Engine* engine) {
    const Value* v = followVariantReference(cell);
    constexpr uint32_t scalarTypes = 0x4DFF;  // 0..8, 10, 11, 14
    uint16_t type = v->type;
    // Types above 14 are refused before the shift, which keeps the shift count within 0 to 14.
    // Types 9, 12 and 13 fail on their bit.
    if ((type & (ContainerMask | ArrayDescriptorFlag)) || (type & TypeMask) > 14 ||
        !((scalarTypes >> (type & TypeMask)) & 1))
        raiseError(engine, run_error::TypeMismatch);
}

// Turns the cell itself into text the routine can use. False means the operand is Null and was
// left unconverted, so the caller must decide what Null gives.
bool textOperand(Value* cell, Engine* engine) {
    if (cell->type == (uint16_t(ValueType::Variant) | ByRef)) {
        const Value* held = followVariantReference(cell);
        requireScalarOperand(held, engine);
        Value copy;
        // The reference is replaced by a copy of the value, so converting or releasing the operand
        // later leaves the script's variable alone. The scalar test comes before it, so no array
        // or List is copied.
        copyValue(engine, &copy, held);
        *cell = copy;
    } else {
        requireScalarOperand(cell, engine);
    }
    if ((cell->type & TypeMask) == uint16_t(ValueType::Null)) return false;
    if ((cell->type & TypeMask) != uint16_t(ValueType::String)) valueToString(cell, engine);
    return true;
}

// Reads a whole number and leaves the operand unchanged. Both limits are inclusive.
int32_t countOperand(Value* cell, Engine* engine, int32_t low, int32_t high) {
    int32_t n;
    // Plain Integer and Long values, in a Variant or not, are read directly; the default case
    // converts a local copy of the rest.
    switch (cell->type & ~InVariant) {
        case uint16_t(ValueType::Integer):
            n = cell->payload.integer;
            break;
        case uint16_t(ValueType::Long):
            n = cell->payload.longValue;
            break;
        default: {
            const Value* v = followVariantReference(cell);
            Value copy = *v;
            // Null passes requireScalarOperand, so it needs its own test to raise
            // InvalidUseOfNull.
            if ((copy.type & TypeMask) == uint16_t(ValueType::Null)) raiseError(engine, run_error::InvalidUseOfNull);
            requireScalarOperand(&copy, engine);
            // The plain assignment above shares the operand's text. A string therefore gets a copy
            // of its own before coerceToLong changes the cell in place.
            if ((copy.type & TypeMask) == uint16_t(ValueType::String)) copyValue(engine, &copy, v);
            coerceToLong(&copy, engine);
            n = copy.payload.longValue;
        }
    }
    if (n < low || n > high) raiseError(engine, run_error::IllegalFunctionCall);
    return n;
}

void setStringResult(Value* first, Engine* engine, const char16_t* chars, uint32_t length) {
    // The new string is made before the operand is released, so chars may point into the operand's
    // own text.
    setOwnedStringResult(first, engine, newSharedStringFromText(engine, chars, length));
}

// Takes over the string. It must not be the text the first operand owns, because that operand is
// released before the pointer is stored.
void setOwnedStringResult(Value* first, Engine* engine, char16_t* string) {
    releaseOperandCell(engine, first);
    // Clears the whole payload first, so no bytes of the old value remain beside the pointer.
    first->payload.bits = 0;
    first->payload.string = string;
    first->type = uint16_t(ValueType::String);
}

}  // namespace vkscript
