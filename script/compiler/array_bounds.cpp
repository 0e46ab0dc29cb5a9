// Bounds of a fixed array declaration: each dimension a constant within 16 bits, recorded in an
// array-shape record, and the bytes its elements take; dimensions, counts and sizes checked.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

constexpr std::uint16_t MaxDimensions = MaxArrayDimensions;
// Also the most a single dimension may hold, since each count is stored in one 16-bit word of the
// shape record.
constexpr std::uint32_t MaxElements = 65535;
constexpr std::uint32_t MaxArrayBytes = 65535;
// The record is 16 fixed bytes plus 4 per dimension, a lower bound word and a count word, so two
// dimensions take 24 bytes.
constexpr std::uint16_t ShapeHeadBytes = 16;
constexpr std::uint16_t ShapePairBytes = 4;

// A bound as written: a whole number from -32,768 to 32,767, known while compiling.
bool constantBound(Generator& g, SyntaxNode* expression, std::int32_t& bound) {
    Value value{};
    std::uint16_t textName = 0;
    // A constant that comes back with a text name is refused even though it evaluated.
    if (!evaluateConstant(g, expression, value, textName) || textName) return false;
    double number;
    switch (ValueType(value.type & TypeMask)) {
        case ValueType::Integer:
            number = value.payload.integer;
            break;
        case ValueType::Long:
            number = value.payload.longValue;
            break;
        case ValueType::Single:
            number = value.payload.single;
            break;
        case ValueType::Double:
            number = value.payload.dbl;
            break;
        case ValueType::Boolean:
            number = value.payload.boolean;
            break;
        default:
            return false;
    }
    // The negated range test also refuses NaN, and it must run before the cast, which is undefined
    // for a double outside the integer's range. The second test refuses fractions: 10.0 passes,
    // 10.5 does not.
    if (!(number >= -32768.0 && number <= 32767.0) || number != static_cast<std::int32_t>(number)) return false;
    bound = static_cast<std::int32_t>(number);
    return true;
}

}  // namespace

// The second word handed on depends on the type: the length for fixed text, otherwise the type
// record.
std::uint16_t arrayElementSize(Generator& g, std::uint16_t typeWord, std::uint16_t typeRecord,
                               std::uint16_t fixedLength) {
    std::uint16_t second = (typeWord & DeclaredFixedText) ? fixedLength : typeRecord;
    return static_cast<std::uint16_t>(arrayElementBytes(g.module, typeWord, second));
}

// Walks the bound nodes that follow the name, collecting dimensions locally, and allocates the
// shape record only once every check has passed. A false return therefore comes after a
// diagnostic, with no shape record made and `out` untouched.
bool declareArrayShape(Generator& g, const SyntaxNode* name, std::uint16_t typeWord, std::uint16_t typeRecord,
                       std::uint16_t fixedLength, ArrayShape& out) {
    std::u16string text = g.spellingOf(name);
    struct Dimension {
        std::int32_t lower;
        std::uint32_t count;
    } dimensions[MaxDimensions];
    std::uint16_t count = 0;
    std::uint32_t elements = 1;
    std::int32_t defaultLower = g.lowerBound == 2 ? 1 : 0;
    for (SyntaxNode* bound = name->nextSibling; bound; bound = bound->nextSibling) {
        if (bound->kind != node_kind::Bound && bound->kind != node_kind::RangeBound) continue;
        if (count == MaxDimensions) {
            g.diagnostic(diagnostic::TooManyArrayDimensions, bound, &text);
            return false;
        }
        SyntaxNode* first = bound->firstChild;
        SyntaxNode* second = bound->kind == node_kind::RangeBound && first ? first->nextSibling : nullptr;
        // A lone bound is the upper one and keeps this default lower; constantBound writes its
        // result only on success.
        std::int32_t lower = defaultLower, upper = 0;
        bool known =
            second ? constantBound(g, first, lower) && constantBound(g, second, upper) : constantBound(g, first, upper);
        if (!known || upper < lower) {
            // The array's own name in its bounds is a variable still being declared.
            const SyntaxNode* own = plainName(first);
            if (!own && second) own = plainName(second);
            bool self = own && g.nameOf(own) == g.nameOf(name) && !own->markerLine;
            g.diagnostic(self ? diagnostic::NameAlreadyDeclaredHereOrStillBeingDeclared : diagnostic::BadArrayBound,
                         bound, &text);
            return false;
        }
        // At least 1, because upper < lower was refused above. The full range -32768 to 32767
        // gives 65536, the one extent the next test refuses.
        std::uint32_t extent = static_cast<std::uint32_t>(upper - lower + 1);
        if (extent > MaxElements) {
            g.diagnostic(diagnostic::BadArrayBound, bound, &text);
            return false;
        }
        // Cannot wrap: both factors are at most 65535, and 65535 * 65535 still fits 32 bits. That
        // holds only while the limit is tested after every dimension.
        elements *= extent;
        if (elements > MaxElements) {
            g.diagnostic(diagnostic::ArrayIsTooLarge, bound, &text);
            return false;
        }
        dimensions[count++] = {lower, extent};
    }
    std::uint16_t elementSize = arrayElementSize(g, typeWord, typeRecord, fixedLength);
    // With 8-byte elements, 8191 of them take 65528 bytes and pass; 8192 take 65536 and are
    // refused.
    if (elements * elementSize > MaxArrayBytes) {
        g.diagnostic(diagnostic::ArrayIsTooLarge, name, &text);
        return false;
    }
    std::uint16_t shape =
        allocModuleRecord(g.module, static_cast<std::uint16_t>(ShapeHeadBytes + ShapePairBytes * count), 3);
    setRecordWord(g.module, shape, 0, RecordArrayShape);
    setRecordWord(g.module, shape, ShapeDimensions, count);
    setRecordWord(g.module, shape, ShapeElementSize, elementSize);
    // The array flag is cleared so that the word describes one element.
    setRecordWord(g.module, shape, ShapeElementType, static_cast<std::uint16_t>(typeWord & ~DeclaredArray));
    // One word serves both uses: a nonzero type record takes it, otherwise the fixed length does.
    setRecordWord(g.module, shape, ShapeElementExtra, typeRecord ? typeRecord : fixedLength);
    for (std::uint16_t i = 0; i < count; ++i) {
        // A negative lower bound is stored as its 16-bit pattern, -1 as 65535, so it must be read
        // back as signed, while the count beside it is unsigned.
        setRecordWord(g.module, shape, static_cast<std::uint16_t>(ShapeBounds + ShapePairBytes * i),
                      static_cast<std::uint16_t>(dimensions[i].lower));
        setRecordWord(g.module, shape, static_cast<std::uint16_t>(ShapeBounds + ShapePairBytes * i + 2),
                      static_cast<std::uint16_t>(dimensions[i].count));
    }
    out.record = shape;
    out.bytes = static_cast<std::uint16_t>(elements * elementSize);
    return true;
}

}  // namespace vkscript
