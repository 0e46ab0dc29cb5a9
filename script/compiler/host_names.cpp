// Names the host defined, in code: host classes as types and in New, host variables read (122)
// and assigned through a reference that sends the value to the host (124).
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "module/host_class_records.h"

namespace vkscript {

// Returns the record's offset in the data area, or 0 when the name is empty, longer than
// MaxNameLength, unknown, or belongs to something other than a host class. Callers can therefore
// test the result as a plain yes or no.
std::uint16_t findHostClass(Generator& g, const std::u16string& name) {
    if (name.empty() || name.size() > MaxNameLength) return 0;
    auto length = static_cast<std::uint16_t>(name.size());
    std::uint16_t nameOffset = lookupName(&g.module->nameTable, name.data(), length);
    // A type record found here settles the search even when it is of another kind: the result is
    // then 0, and the wider search below is not tried, so a host class of the same name stays
    // hidden.
    if (nameOffset != NoName && nameOffset != 0)
        if (std::uint8_t* found = findTypeRecord(g.module, hashName(name.data(), length), nameOffset))
            return readWord(found + HeadKind) == RecordHostClass
                       ? static_cast<std::uint16_t>(found - g.module->dataArea)
                       : 0;
    if (!g.module->engine) return 0;
    std::uint16_t record = findSymbolByName(g.module, name.data(), length,
                                            SearchTypeNamespace | SearchImport | SearchUseList | SearchPublished);
    return record && recordKind(g.module, record) == RecordHostClass ? record : 0;
}

// Counts one more operand for the pushed value and returns its type cut to CompileTypeMask, so
// flags outside that mask do not reach the caller.
std::uint16_t generateHostVariableValue(Generator& g, std::uint16_t record) {
    g.op(opPushHostVariable);
    g.word(record);
    g.grow(1);
    return recordWord(g.module, record, HeadType) & CompileTypeMask;
}

void generateHostVariableTarget(Generator& g, std::uint16_t record) {
    g.op(opRefHostVariable);
    g.word(record);
    g.grow(1);
}

namespace {

// Arguments to a class without a creation member: 0xD0E0 (the host makes such a class at once).
bool refusesArguments(Generator& g, std::uint16_t classRecord, SyntaxNode* className, SyntaxNode* arguments) {
    // A lone EmptyArgument counts as no arguments, while one followed by a sibling is refused when
    // the class has no creation member.
    if (recordWord(g.module, classRecord, HostClassCreator) || !arguments ||
        (arguments->kind == node_kind::EmptyArgument && !arguments->nextSibling))
        return false;
    std::u16string text = g.spellingOf(className);
    g.diagnostic(diagnostic::ClassHasNoCreationMember, className, &text);
    return true;
}

// The new object on the stack: through the class's creation member with the arguments given, else
// made at once. False after a diagnostic.
bool generateHostCreation(Generator& g, std::uint16_t classRecord, SyntaxNode* className, SyntaxNode* arguments) {
    if (std::uint16_t creator = recordWord(g.module, classRecord, HostClassCreator)) {
        // Failure of the creation call is seen only through the error count, so it must be read
        // before the call is generated.
        std::uint16_t before = g.context.errorCount;
        generateHostCreationCall(g, classRecord, creator, arguments, className);
        return g.context.errorCount == before;
    }
    // Arguments are not looked at on this path; both callers run refusesArguments first.
    g.op(opNewHostObject);
    g.word(classRecord);
    g.grow(1);
    return true;
}

}  // namespace

// Refuses bad arguments before emitting anything, then emits the target's reference, the new
// object and the assignment, in that order.
void generateHostObjectCreation(Generator& g, SyntaxNode* target, std::uint16_t classRecord, SyntaxNode* className,
                                SyntaxNode* arguments) {
    if (refusesArguments(g, classRecord, className, arguments)) return;
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateTarget(g, target);
    if (!record) return;
    // MemberTarget is a marker and not a record offset, so no type may be read through it.
    std::uint16_t type = record == MemberTarget ? 0 : recordWord(g.module, record, HeadType);
    // Accepts an untyped variable or a single object declared with a host class; arrays and lists
    // of such objects are refused.
    bool fits = record != MemberTarget && recordKind(g.module, record) == RecordVariable &&
                (type == TypeVariant || (type & CompileTypeMask) == TypeUnknown ||
                 ((type & CompileTypeMask) == CompileTypeObject && (type & DeclaredHostClass) &&
                  !(type & (DeclaredArray | DeclaredList))));
    if (!fits) {
        g.operandDepth = depth;
        std::u16string targetText = g.spellingOf(target->firstChild);
        g.diagnostic(diagnostic::NotObjectMember, target, &targetText);
        return;
    }
    if (!generateHostCreation(g, classRecord, className, arguments)) {
        g.operandDepth = depth;
        return;
    }
    g.op(opAssignObject);
    // The assignment leaves neither reference nor object counted: from depth 3, a one-operand
    // reference gives 4, the object 5, and this returns to 3.
    g.operandDepth = depth;
}

void generateDeclaredHostCreation(Generator& g, std::uint16_t variable, std::uint16_t classRecord,
                                  SyntaxNode* typeClause) {
    SyntaxNode* inner = typeClause->firstChild;
    // The class name may sit one level down, under the clause's first child, or be that child
    // itself.
    SyntaxNode* className = inner && inner->firstChild ? inner->firstChild : inner;
    SyntaxNode* arguments = nullptr;
    // An Arguments node without children leaves this null, which refusesArguments treats as no
    // arguments.
    for (SyntaxNode* c = inner ? inner->nextSibling : nullptr; c; c = c->nextSibling)
        if (c->kind == node_kind::Arguments) arguments = c->firstChild;
    if (refusesArguments(g, classRecord, className, arguments)) return;
    std::int32_t depth = g.operandDepth;
    // The variable's access is emitted before the object, matching the operand order
    // generateHostObjectCreation uses for opAssignObject.
    emitVariableAccess(g, variable, true);
    if (!generateHostCreation(g, classRecord, className, arguments)) {
        g.operandDepth = depth;
        return;
    }
    g.op(opAssignObject);
    g.operandDepth = depth;
}

}  // namespace vkscript
