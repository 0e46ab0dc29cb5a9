// Expression typing: operator table, operand conversions, the expected type and mismatches.
#include "compiler/expression_typing.h"
#include "compiler/node_kinds.h"

#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Typing rules, by the low bits of the rule byte.
constexpr std::uint8_t RuleArithmetic = 1;  // text only for the operator whose typed opcode is 168; r = a
constexpr std::uint8_t RuleComparison = 2;  // untyped between types without typed comparison; r = 0
constexpr std::uint8_t RuleLogical = 3;     // no text; no conversion; Integer for two Integers, else Long
constexpr std::uint8_t RuleIntegral = 4;    // Integer when a is Integer, else Long; operands converted
constexpr std::uint8_t RuleDivision = 5;    // no text; Double; operands converted
constexpr std::uint8_t RulePower = 6;       // no text; no conversion; Double
constexpr std::uint8_t RuleKeepType = 7;    // r = a; no conversion
constexpr std::uint8_t RuleUntyped = 8;     // r = 0; no conversion

// Rows are searched in order by operatorEntryOf and the first match wins, so each token needs a
// single row.
struct OperatorRow {
    std::int16_t token;
    OperatorEntry entry;
};

// Adds the flag that lets operatorType bring in a second operand. The unary entries below leave it
// out, so their operand alone decides the type.
constexpr std::uint8_t binary(std::uint8_t rule) { return static_cast<std::uint8_t>(RuleBinary | rule); }

// Binary operators by token. `&` and `Is` have typing of their own (below).
constexpr OperatorRow BinaryOperators[] = {
    {token::Plus, {opAddTyped, opAdd, binary(RuleArithmetic)}},
    {token::Minus, {opSubtractTyped, opSubtract, binary(RuleArithmetic)}},
    {token::Star, {opMultiplyTyped, opMultiply, binary(RuleArithmetic)}},
    {token::Slash, {opDivideTyped, opDivide, binary(RuleDivision)}},
    {token::Backslash, {opIntegerDivide, opIntegerDivide, binary(RuleIntegral)}},
    {token::Mod, {opModulo, opModulo, binary(RuleIntegral)}},
    {token::Caret, {opPower, opPower, binary(RulePower)}},
    {token::Less, {opLessTyped, opLess, binary(RuleComparison)}},
    {token::LessEqual, {opLessEqualTyped, opLessEqual, binary(RuleComparison)}},
    {token::Equal, {opEqualTyped, opEqual, binary(RuleComparison)}},
    {token::GreaterEqual, {opGreaterEqualTyped, opGreaterEqual, binary(RuleComparison)}},
    {token::Greater, {opGreaterTyped, opGreater, binary(RuleComparison)}},
    {token::NotEqual, {opNotEqualTyped, opNotEqual, binary(RuleComparison)}},
    {token::Ampersand, {opConcatenate, opConcatenate, binary(RuleUntyped)}},
    {token::Like, {opLike, opLike, binary(RuleUntyped)}},
    {token::Is, {opIs, opIs, binary(RuleUntyped)}},
    {token::Imp, {opImp, opImp, binary(RuleLogical)}},
    {token::Eqv, {opEqv, opEqv, binary(RuleLogical)}},
    {token::Xor, {opXor, opXor, binary(RuleLogical)}},
    {token::Or, {opOr, opOr, binary(RuleLogical)}},
    {token::And, {opAnd, opAnd, binary(RuleLogical)}},
};
// Without the binary flag both operand types equal the single operand's type: Not on an Integer
// stays Integer, on a Double it gives Long.
constexpr OperatorEntry NotOperator{opNot, opNot, RuleLogical};
constexpr OperatorEntry NegateOperator{opNegate, opNegate, RuleArithmetic};
constexpr OperatorEntry PlusSign{0, 0, RuleKeepType};  // nothing to do at run time


// Types whose comparison takes the untyped opcode when both operands are of them.
bool comparesUntyped(std::uint16_t t) { return t == TypeCurrency || t == TypeDate; }
bool isContainerOrRecord(std::uint16_t t) { return t == TypeObject || t == TypeVariantArray || t == TypeVariantList; }

// Records the error in the state shared by the whole recursion, so nested mismatches yield one
// diagnostic at most. In silent mode the flag is still set, which lets the caller learn of the
// failure, and the result is TypeUnknown instead of Variant.
std::uint16_t mismatch(Generator& g, std::uint8_t& state) {
    bool first = !(state & TypeErrorFound);
    state |= TypeErrorFound;
    if (state & TypeErrorsSilent) return TypeUnknown;
    if (first) g.diagnostic(0xD30D, nullptr);  // at the statement's line
    return TypeVariant;
}

// An operand of `Is`: something that may hold an object.
bool mayBeObject(const SyntaxNode* node, std::uint16_t t) {
    if (t == TypeVariant || t == TypeObject || t == TypeNullObject || t == TypeUnknown) return true;
    // These two forms are accepted by node kind, whatever type was inferred for them.
    return node->kind == node_kind::KeywordConstant || (node->kind == node_kind::ReferenceExpression && node->firstChild && node->firstChild->kind == node_kind::MeReference);
}

// Must run after the operand was inferred, because inference clears the conversion and writes the
// operand's own type. An operand already of type a is left untouched.
void markOperand(SyntaxNode* operand, std::uint16_t type, std::uint16_t a) {
    if (type != a) {
        setConversion(operand, static_cast<std::uint8_t>(a));
        operand->compileType = static_cast<std::uint8_t>(a);
    }
}

std::uint16_t operatorType(Generator& g, SyntaxNode* p, const OperatorEntry& entry, std::uint8_t& state) {
    SyntaxNode* left = p->firstChild;
    SyntaxNode* right = left ? left->nextSibling : nullptr;
    if (!left) return TypeVariant;
    bool binary = (entry.rule & RuleBinary) && right;
    bool objectComparison = p->kind == node_kind::BinaryOperation && p->value == token::Is;
    bool concatenation = p->kind == node_kind::BinaryOperation && p->value == token::Ampersand;
    // Operands are inferred with no expected type, so each reports its natural type and the rule
    // below decides on conversions.
    std::uint16_t b = inferExpressionType(g, left, TypeAnyValue, state);
    if (objectComparison) {
        std::uint16_t d = right ? inferExpressionType(g, right, TypeAnyValue, state) : std::uint16_t(TypeVariant);
        if (!mayBeObject(left, b) || (right && !mayBeObject(right, d))) return mismatch(g, state);
        return TypeVariant;  // a Boolean in a Variant at run time
    }
    // Rejected even when the other operand is a Variant, since this test comes before the Variant
    // shortcut.
    if (b == TypeNullObject || isContainerOrRecord(b)) return mismatch(g, state);
    std::uint16_t d = b, a = b;
    if (binary) {
        d = inferExpressionType(g, right, TypeAnyValue, state);
        if (d == TypeNullObject || isContainerOrRecord(d)) return mismatch(g, state);
        // Stays Variant when either side is Variant or the operator is `&`, and the function then
        // returns before any rule is applied. That is why String & Integer is accepted while
        // String + Integer is not.
        a = TypeVariant;
        if (b != TypeVariant && d != TypeVariant && !concatenation) {
            bool leftText = b == TypeString, rightText = d == TypeString;
            // Text pairs only with text or with a type not yet known.
            if ((leftText && d != TypeString && d != TypeUnknown) || (rightText && b != TypeString && b != TypeUnknown))
                return mismatch(g, state);
            // The higher type code becomes the common type, so the numeric order of the type codes
            // matters here.
            a = b > d ? b : d;
        }
    }
    // No common static type exists, so neither operand is marked for conversion.
    if (a == TypeVariant || a == TypeUnknown) return a;
    bool text = b == TypeString || d == TypeString;
    bool convert = false;
    std::uint16_t r = a;
    switch (entry.rule & 0x7F) {
    case RuleArithmetic:
        // The typed opcode identifies `+`: String + String passes and gives String, while String -
        // String or a negated String is a mismatch.
        if (text && entry.typed != opAddTyped) return mismatch(g, state);
        convert = true;
        break;
    case RuleComparison:
        if (binary && comparesUntyped(b) && comparesUntyped(d)) {
            // Two operands that are each Currency or Date, even one of both, keep their types; the
            // mark goes on the left operand only.
            setConversion(left, KeepAsIs);
        } else {
            convert = true;
        }
        // The operands may be converted to a, but the outcome of a comparison is typed as Variant.
        r = TypeVariant;
        break;
    case RuleLogical:
        if (text) return mismatch(g, state);
        // Integer And Integer gives Integer; Integer And Double gives Long, with both operands
        // left as they are.
        r = b == TypeInteger && d == TypeInteger ? TypeInteger : TypeLong;
        break;
    case RuleIntegral:
        r = a == TypeInteger ? TypeInteger : TypeLong;
        convert = true;
        break;
    case RuleDivision:
        if (text) return mismatch(g, state);
        // Only the result is Double. For Integer / Integer a is Integer, so neither operand is
        // marked.
        r = TypeDouble;
        convert = true;
        break;
    case RulePower:
        if (text) return mismatch(g, state);
        r = TypeDouble;
        break;
    case RuleKeepType:
        break;
    case RuleUntyped:
        r = TypeVariant;
        break;
    default:
        break;
    }
    // Since a equals one of the two types, at most one operand is changed: in Integer + Double
    // just one side gets a conversion.
    if (convert && binary) {
        markOperand(left, b, a);
        markOperand(right, d, a);
    }
    return r;
}

}  // namespace

// Returns a pointer into constant tables, which the caller must not free. Null means the node is
// no operator known here, and inferExpressionType then types it as a leaf.
const OperatorEntry* operatorEntryOf(const SyntaxNode* node) {
    if (!node) return nullptr;
    switch (node->kind) {
    case node_kind::BinaryOperation:
        for (const OperatorRow& row : BinaryOperators)
            if (row.token == static_cast<std::int16_t>(node->value)) return &row.entry;
        return nullptr;
    case node_kind::NotOperation:
        return &NotOperator;
    case node_kind::SignOperation:
        // Any sign other than minus counts as plus.
        return node->value == token::Minus ? &NegateOperator : &PlusSign;
    default:
        return nullptr;
    }
}

// Infers the type bottom-up, then fits it to the expected one, leaving the conversion and final
// type on the node. The state gathers errors across the whole tree.
std::uint16_t inferExpressionType(Generator& g, SyntaxNode* p, std::uint16_t expected, std::uint8_t& state) {
    if (!p) return TypeVariant;
    // Clears the mark of an earlier pass, so inferring the same tree again does not keep a stale
    // conversion.
    setConversion(p, 0);
    if (p->kind == node_kind::Parenthesised) {
        // The expected type goes to the inner node, which carries any conversion; the parentheses
        // only copy its type. Returning here avoids converting twice.
        std::uint16_t inner = inferExpressionType(g, p->firstChild, expected, state);
        p->compileType = static_cast<std::uint8_t>(inner);
        return inner;
    }
    const OperatorEntry* entry = operatorEntryOf(p);
    std::uint16_t r = entry ? operatorType(g, p, *entry, state) : leafTypeOf(g, p);
    // The expected type: a conversion when one is asked for and the value is of another type.
    std::uint16_t t = static_cast<std::uint16_t>(expected & CompileTypeMask);
    std::uint16_t result = r;
    // Type codes above TypeDate are not caught here; for them the next branch keeps Nothing
    // unconverted.
    if (r == TypeNullObject && t != TypeAnyValue && t != TypeVariant && t <= TypeDate) {
        result = mismatch(g, state);  // Nothing where a scalar is asked for
    } else if (t == TypeAnyValue || t == r || isContainerOrRecord(t) || isContainerOrRecord(r) || r == TypeNullObject) {
        result = r;
    } else if (r == TypeVariant || r == TypeUnknown || t == TypeVariant ||
               (r != TypeString && t != TypeString) || (expected & AskConversion)) {
        // Integer where Double is expected is converted freely. String where Long is expected
        // needs AskConversion, otherwise it is a mismatch. An unknown type gets the conversion but
        // stays unknown.
        setConversion(p, static_cast<std::uint8_t>(t));
        if (r != TypeUnknown) result = t;
    } else {
        result = mismatch(g, state);
    }
    p->compileType = static_cast<std::uint8_t>(result);
    return result;
}

}  // namespace vkscript
