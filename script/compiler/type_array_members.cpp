// Array members of user types: fixed bounds only, the elements laid out inside the record itself
// (first subscript fastest), the member record linking the array's shape.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"

namespace vkscript {

namespace {

// A member record with the shape word after the type record word.
constexpr std::uint16_t ArrayMemberRecordSize = 18;

}  // namespace

std::uint16_t layOutArrayMember(Generator& g, MemberLayout& body, const SyntaxNode* name, std::uint16_t type,
                                std::uint16_t typeRecord, std::uint16_t flags) {
    std::uint16_t fixedLength = (type & DeclaredFixedText) ? g.fixedTextLength : 0;
    ArrayShape shape;
    if (!declareArrayShape(g, name, type, typeRecord, fixedLength, shape)) return 0;
    std::uint16_t elementSize = arrayElementSize(g, type, typeRecord, fixedLength);
    // Each element sits at its own natural alignment, so the array takes the element's.
    std::uint32_t align = (type & DeclaredFixedText) ? 2
                          : elementSize >= 8         ? 8
                          : elementSize >= 4         ? 4
                          : elementSize >= 2         ? 2
                                                     : 1;
    std::uint32_t at = (body.size + align - 1) & ~(align - 1);
    if (at + shape.bytes > MaxLayoutBytes) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::OutOfStorageForVariables, name, &text);
        return 0;
    }
    std::uint16_t record =
        insertRecord(g, body.record, ArrayMemberRecordSize, 3, g.nameOf(name), RecordVariable, flags);
    setRecordWord(g.module, record, HeadType, static_cast<std::uint16_t>(type | DeclaredArray));
    setRecordWord(g.module, record, VariableStorage, static_cast<std::uint16_t>(at));
    setRecordWord(g.module, record, VariableTypeRecord, typeRecord ? typeRecord : fixedLength);
    setRecordWord(g.module, record, VariableArrayShape, shape.record);
    body.size = at + shape.bytes;
    if (align > body.alignment) body.alignment = align;
    return record;
}

}  // namespace vkscript
