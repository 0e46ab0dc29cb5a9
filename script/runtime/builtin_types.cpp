// The type built-ins: type tests, the type number and type name of a value, and array bounds.
#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/arrays.h"
#include "runtime/builtin_routines.h"
#include "runtime/host_requests.h"
#include "runtime/number_text.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Bits outside this mask are dropped before a test, so comparisons such as == 1 see only the low
// byte and the bits of 0x2A00. The container tests look for their flags in this same masked word.
constexpr uint16_t TypeTestMask = 0x2AFF;
constexpr uint16_t ListSuffixText = 54651;
constexpr uint16_t ArraySuffixText = 54652;

// The masked type word of the operand (through a Variant reference).
uint16_t maskedType(const Value* cell) { return followVariantReference(cell)->type & TypeTestMask; }

// Overwrites the operand with the answer. The operand is released first, so callers must have read
// all they need from it; truth arrives by value and is settled by then.
void setTruth(Value* first, Engine* engine, bool truth) {
    releaseOperandCell(engine, first);
    setBoolean(*first, truth, InVariant);
}

bool isContainer(uint16_t type) { return type & (ArrayFlag | ListFlag | ArrayDescriptorFlag); }

// The parsed number is thrown away; only the status counts, and 0 means the whole conversion
// succeeded. Empty text is refused before parsing.
bool isNumericText(Engine* engine, const Value* cell) {
    CellText text = cellText(*cell);
    if (!text.length) return false;
    Value number{};
    return parseLocaleNumber(engine, text.chars, int(text.length), &number, int(ValueType::Double), 0) == 0;
}

// The name of the declaration a record value, or an array of records, has its type from.
void appendDeclarationName(const Value* v, char16_t* buffer, uint32_t* length) {
    Module* module = nullptr;
    uint16_t record = 0;
    if (v->type & ArrayFlag) {
        // An array without dimensions has no shape; module then stays null and the test below ends
        // the work with nothing appended.
        const ArrayShape* shape = arrayShapeOfCell(v);
        if (shape && (shape->elementType & (DeclaredUserType | DeclaredScriptClass))) {
            module = shape->elementModule;
            record = shape->elementExtra;
        }
    } else if ((v->type & TypeMask) == uint16_t(ValueType::RecordRef)) {
        module = static_cast<Module*>(v->pointer);
        record = v->extra;
    }
    // Both offsets are checked against the size of their table before anything is read there, and
    // offsets under 4 count as no entry.
    if (!module || record < 4 || record >= module->dataSize) return;
    uint16_t name = recordWord(module, record, HeadName);
    if (name < 4 || name >= module->nameTable.used) return;
    const char16_t* text = nameText(&module->nameTable, name);
    // The name stops at 120 characters in total, which leaves 39 of the caller's 159 for the array
    // or List suffix.
    for (uint16_t n = nameLength(&module->nameTable, name), i = 0; i < n && *length < 120; ++i)
        buffer[(*length)++] = text[i];
}

}  // namespace

void builtinIsArrayValue(Value* first, Engine* engine) { setTruth(first, engine, maskedType(first) & ArrayFlag); }
void builtinIsListValue(Value* first, Engine* engine) { setTruth(first, engine, maskedType(first) & ListFlag); }
// Compares the whole masked word, so an array whose low byte is 0 is not taken for Empty.
void builtinIsEmptyValue(Value* first, Engine* engine) { setTruth(first, engine, maskedType(first) == 0); }
void builtinIsNullValue(Value* first, Engine* engine) { setTruth(first, engine, maskedType(first) == 1); }
void builtinIsInterfaceValue(Value* first, Engine* engine) { setTruth(first, engine, maskedType(first) == 13); }

void builtinIsObjectValue(Value* first, Engine* engine) {
    uint16_t t = maskedType(first);
    setTruth(first, engine, !isContainer(t) && (t == 9 || t == 13 || t == 34 || t == 35));
}

// Empty (0) is a scalar but Null (1) is not, and neither are 9 and 13, which builtinIsObjectValue
// claims.
void builtinIsScalarValue(Value* first, Engine* engine) {
    uint16_t t = maskedType(first);
    setTruth(first, engine, !isContainer(t) && (t == 0 || (t >= 2 && t <= 8) || (t >= 10 && t <= 12) || t == 14));
}

// Decides by type alone except for text, which must parse as a number. Empty counts as numeric,
// Null does not.
void builtinIsNumericValue(Value* first, Engine* engine) {
    uint16_t t = maskedType(first);
    bool truth;
    if (isContainer(t) || t == 1 || t == 9 || t > 11)
        truth = false;
    else if (t == uint16_t(ValueType::String))
        truth = isNumericText(engine, followVariantReference(first));
    else
        truth = true;
    setTruth(first, engine, truth);
}

void builtinIsDateValue(Value* first, Engine* engine) {
    uint16_t t = maskedType(first);
    bool truth = false;
    if (t == uint16_t(ValueType::Date)) {
        truth = true;
    } else if (t == uint16_t(ValueType::String)) {
        // The text is read in place, through a reference if there is one, so it must be used
        // before setTruth releases the operand.
        CellText text = cellText(*followVariantReference(first));
        truth = isDateText(engine, text.chars, text.length);
    }
    setTruth(first, engine, truth);
}

void builtinValueTypeOf(Value* first, Engine* engine) {
    uint16_t t = maskedType(first);
    releaseOperandCell(engine, first);
    // The largest masked word is 0x2AFF, 11007, so the cast to a signed 16-bit number cannot turn
    // negative.
    setInteger(*first, int16_t(t));
}

void builtinTypeNameOf(Value* first, Engine* engine) {
    uint16_t type = maskedType(first);
    uint16_t t = type & TypeMask;
    char16_t buffer[160];
    uint32_t length = 0;
    // Appends within the buffer's limit of 159 characters and cuts off the rest without an error.
    auto append = [&](const char16_t* text) {
        for (uint32_t n = stringLength(text), i = 0; i < n && length < 159; ++i) buffer[length++] = text[i];
    };
    if (t == 15) raiseInternalError(engine, 15, 54636 + 15);  // no name exists for it
    if (t < 15) {
        // The names are requested before each use of engine->typeNames; the index is 0 to 14 here.
        loadTypeNames(engine);
        append(engine->typeNames[t]);
    } else {
        appendDeclarationName(followVariantReference(first), buffer, &length);
    }
    if (type & (ArrayFlag | ListFlag)) {
        // The suffix is a string of its own that must be released once its characters are in the
        // buffer.
        char16_t* suffix = loadMessageString(*engine, (type & ArrayFlag) ? ArraySuffixText : ListSuffixText, 0);
        append(suffix);
        releaseString(engine, suffix);
    }
    // The operand is replaced only now, because appendDeclarationName still reads its type and
    // shape.
    setStringResult(first, engine, buffer, length);
}

namespace {

// Bounds of the array the operand designates: the shape record of a fixed array, the shape in
// the descriptor of a dynamic one.
void arrayBound(Value* first, Engine* engine, bool upper) {
    const Value* v = followVariantReference(first);
    if (!(v->type & ArrayFlag)) raiseError(engine, run_error::TypeMismatch);
    const ArrayShape* shape = arrayShapeOfCell(v);
    if (!shape) raiseError(engine, run_error::ArrayNotDimensioned);
    // An Empty second operand means dimension 1. A number outside 16 bits raises
    // IllegalFunctionCall in countOperand, while 0 or a dimension the array lacks raises
    // SubscriptOutOfRange below.
    int32_t dimension = (first[1].type & ~InVariant) == 0 ? 1 : countOperand(first + 1, engine, INT16_MIN, INT16_MAX);
    int16_t lower = 0, high = 0;
    // The test for values below 1 must come before the cast, which would turn -1 into 65535.
    if (dimension < 1 || !arrayDimensionBounds(shape, uint16_t(dimension), &lower, &high))
        raiseError(engine, run_error::SubscriptOutOfRange);
    // The bounds are already in local variables, so the shape is no longer needed when the operand
    // goes.
    releaseOperandCell(engine, first);
    setInteger(*first, upper ? high : lower);
}

}  // namespace

void builtinLowerBoundOf(Value* first, Engine* engine) { arrayBound(first, engine, false); }
void builtinUpperBoundOf(Value* first, Engine* engine) { arrayBound(first, engine, true); }

}  // namespace vkscript
