// Properties of the module level: a kind-9 record whose two halves are procedure records, the
// read half (Get) first and the write half (Set) 152 bytes on; reading one calls its read half,
// assigning to it calls its write half with the value.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Head flag of a half that has a body.
constexpr std::uint16_t HalfDefined = 0x0008;
constexpr int FrameCells = 7;

std::uint16_t halfOf(std::uint16_t property, bool write) {
    return static_cast<std::uint16_t>(property + (write ? ProcedureRecordSize : 0));
}

bool isDefined(Generator& g, std::uint16_t half) { return (recordWord(g.module, half, HeadFlags) & HalfDefined) != 0; }

// The type of a half: the read half's result, the write half's value.
std::uint16_t valueTypeOf(Generator& g, std::uint16_t half) { return recordWord(g.module, half, HeadType); }

// A property of a class, used inside it, is called on the same object.
void emitFrame(Generator& g, std::uint16_t half) {
    g.op(callFrameOpcode(g, half));
    g.word(half);
    g.grow(FrameCells);
}

}  // namespace

void declareProperty(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t ownerClass) {
    ProcedureHead parts = readProcedureHead(head);
    SyntaxNode* half = parts.half;
    SyntaxNode* name = parts.name;
    SyntaxNode* parameters = parts.parameters;
    SyntaxNode* typeClause = parts.typeClause;
    procedureNode->value = 0;
    if (!half || !name) return;
    g.context.statementLine = lineOf(head);
    bool write = half->value == token::Set;
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    if (parameters && parameters->firstChild) {
        g.diagnostic(diagnostic::ThisProcedureTakesNoParameters, name, &text);
        return;
    }
    g.lastTypeRecord = 0;
    std::uint16_t type = declaredTypeWord(g, name, typeClause);
    std::uint16_t classRecord = g.lastTypeRecord;
    if (type & (DeclaredFixedText | DeclaredUserType)) {
        g.diagnostic(diagnostic::IllegalPropertyType, name, &text);
        return;
    }
    std::uint16_t property = ownerClass ? findClassMember(g, ownerClass, upper, false) : findSymbol(g, upper);
    if (property && recordKind(g.module, property) != RecordProperty) {
        g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
        return;
    }
    if (property && isDefined(g, halfOf(property, write))) {
        g.diagnostic(diagnostic::NameAlreadyDeclaredHereOrStillBeingDeclared, name, &text);
        return;
    }
    if (property) {
        std::uint16_t other = halfOf(property, !write);
        if ((valueTypeOf(g, other) & ~DeclaredByValue) != (type & ~DeclaredByValue)) {
            g.diagnostic(diagnostic::ParameterOfPropertySetMustHavePropertysType, name, &text);
            return;
        }
    } else {
        std::uint16_t flags = ownerClass ? std::uint16_t(SymbolPublic | StorageMember) : SymbolPublic;
        property = insertRecord(g, ownerClass, PropertyRecordSize, 3, upper, RecordProperty, flags);
        for (bool w : {false, true}) {
            std::uint16_t h = halfOf(property, w);
            setRecordWord(g.module, h, HeadKind, RecordProperty);
            setRecordWord(g.module, h, ProcedureClass, ownerClass);
            setRecordWord(g.module, h, HeadName, recordWord(g.module, property, HeadName));
            setRecordWord(g.module, h, HeadType, type);
        }
    }
    std::uint16_t record = halfOf(property, write);
    setRecordWord(g.module, record, HeadFlags,
                  recordWord(g.module, record, HeadFlags) | HalfDefined | SymbolPublic |
                      (write ? PropertyAssignHalf : 0) | (ownerClass ? StorageMember : 0));
    // The name inside the half: the read half's result, the write half's value (cell 0 both).
    std::uint16_t cell = insertRecord(g, record, 16, 3, upper, RecordVariable, StorageParameter);
    setRecordWord(g.module, cell, HeadType, type);
    setRecordWord(g.module, cell, VariableStorage, 0);
    // A class-typed property names its class there, as an object variable does.
    if (type & (DeclaredHostClass | DeclaredScriptClass))
        setRecordWord(g.module, cell, VariableTypeRecord, classRecord);
    setRecordWord(g.module, record, ProcedureParameterCount, write ? 1 : 0);
    procedureNode->value = record;
}

std::uint16_t generatePropertyRead(Generator& g, std::uint16_t property, const SyntaxNode* at) {
    std::uint16_t type = valueTypeOf(g, property);
    if (!isDefined(g, property)) {
        std::u16string text = g.spellingOf(at);
        g.diagnostic(diagnostic::ClassHasNoDefaultMember, at, &text);
    }
    emitFrame(g, property);
    g.op(opCall);
    g.shrink(FrameCells);
    g.grow(1);
    return type & CompileTypeMask;
}

bool generatePropertyAssignment(Generator& g, SyntaxNode* statement, bool objectAssignment) {
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* value = target ? target->nextSibling : nullptr;
    BaseMemberScope base(g, target);
    if (base.active() && !base.plain()) return true;  // refused
    if (base.active()) target = base.plain();
    if (!value || target->kind != node_kind::NameReference || !target->firstChild) return false;
    SyntaxNode* name = target->firstChild;
    std::uint16_t property = findSymbol(g, g.nameOf(name));
    if (!property || recordKind(g.module, property) != RecordProperty) return false;
    std::uint16_t half = halfOf(property, true);
    if (!isDefined(g, half)) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::PropertyHasNoSecondHalf, name, &text);
        return true;
    }
    std::int32_t depth = g.operandDepth;
    emitFrame(g, half);
    if (objectAssignment) {  // Set: the value must be an object, taken as it is
        generateValue(g, value);
        g.op(opCallObject);
    } else {
        generateValueAs(g, value, valueTypeOf(g, half) & CompileTypeMask);
        g.op(opCallNonObject);
    }
    g.operandDepth = depth;
    return true;
}

}  // namespace vkscript
