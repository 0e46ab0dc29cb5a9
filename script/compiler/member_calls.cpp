// Members of objects whose script class is known when compiling: the object, then a method frame
// of the member's record (44 a function or sub, 45 a property's read half, 46 its write half) and
// the completion, instead of the member looked up by name when the code runs. What the compiler
// cannot settle stays late-bound: objects typed Variant or Object, classes of other modules (their
// members are not records here), host classes (the module's copy of one has no members), member
// variables, and uses the member does not fit (wrong argument count, a sub as a value), whose
// errors the run time reports as before.
#include "compiler/member_calls.h"

#include "compiler/member_checks.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

// Head flag of a property half that has a body.
constexpr std::uint16_t HalfDefined = 0x0008;
constexpr int FrameCells = 7;

std::uint16_t halfOf(std::uint16_t property, bool write) {
    return static_cast<std::uint16_t>(property + (write ? ProcedureRecordSize : 0));
}

bool halfDefined(Generator& g, std::uint16_t half) {
    return (recordWord(g.module, half, HeadFlags) & HalfDefined) != 0;
}

// The script class (of this module) that a variable, a function's result or a property's value
// is typed with; 0 for any other type.
std::uint16_t scriptClassOfRecord(Generator& g, std::uint16_t record) {
    if (recordWord(g.module, record, HeadFlags) & SymbolDefinedElsewhere) return 0;
    std::uint16_t kind = recordKind(g.module, record);
    std::uint16_t typed = record;
    if (kind == RecordFunction || kind == RecordProperty)
        typed = recordWord(g.module, record, ProcedureFirstLocal);  // the result variable, the value cell
    else if (kind != RecordVariable)
        return 0;
    if (!typed) return 0;
    std::uint16_t type = recordWord(g.module, typed, HeadType);
    if ((type & CompileTypeMask) != CompileTypeObject || (type & (DeclaredArray | DeclaredList)) ||
        !(type & DeclaredScriptClass))
        return 0;
    std::uint16_t classRecord = recordWord(g.module, typed, VariableTypeRecord);
    return classRecord && recordKind(g.module, classRecord) == RecordScriptClass ? classRecord : 0;
}

SyntaxNode* memberName(SyntaxNode* part) { return part && part->kind == node_kind::Member ? part->firstChild : part; }

// The object and the member's name of `o.Member` (object null for `.Member` in a With block);
// false for any other reference.
bool splitMemberReference(SyntaxNode* reference, SyntaxNode** object, SyntaxNode** name) {
    if (!reference) return false;
    if (reference->kind == node_kind::MemberReference) {
        *object = reference->firstChild;
        *name = memberName(*object ? (*object)->nextSibling : nullptr);
        return *object != nullptr;
    }
    if (reference->kind != node_kind::WithMemberReference) return false;
    *object = nullptr;
    *name = memberName(reference->firstChild);
    return true;
}

std::uint16_t readableMember(Generator& g, SyntaxNode* reference);

// The script class an object expression has when compiling, 0 when it is known only at run time.
std::uint16_t knownClass(Generator& g, SyntaxNode* object) {
    if (!object) return g.withClasses.empty() ? 0 : g.withClasses.back();  // `.Member` in a With block
    if (object->kind == node_kind::MeReference) return g.procedure ? g.currentClass : 0;
    if (object->kind == node_kind::MemberReference || object->kind == node_kind::WithMemberReference) {
        std::uint16_t member = readableMember(g, object);
        return member ? scriptClassOfRecord(g, member) : 0;
    }
    if (object->kind != node_kind::NameReference || !object->firstChild) return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(object->firstChild));
    if (!record) return 0;
    std::uint16_t kind = recordKind(g.module, record);
    if (kind == RecordFunction && recordWord(g.module, record, ProcedureParameterCount)) return 0;
    if (kind == RecordProperty && !halfDefined(g, record)) return 0;
    return scriptClassOfRecord(g, record);
}

// The procedure or property the name reaches in the object's known class; 0 to stay late-bound.
std::uint16_t boundMember(Generator& g, SyntaxNode* object, const SyntaxNode* name) {
    if (!name || name->kind != node_kind::Name) return 0;
    std::uint16_t classRecord = knownClass(g, object);
    if (!classRecord) return 0;
    std::u16string upper = g.nameOf(name);
    if (namesConstructorOrTerminator(g, upper)) return 0;  // refused by the member checks
    std::uint16_t declaring = 0;
    std::uint16_t member = findOwnMember(g, classRecord, upper, &declaring);
    if (!member) return 0;
    std::uint16_t kind = recordKind(g.module, member);
    if (kind != RecordFunction && kind != RecordSub && kind != RecordProperty) return 0;
    std::uint16_t flags = recordWord(g.module, member, HeadFlags);
    if ((flags & SymbolDefinedElsewhere) || (!(flags & SymbolPublic) && g.currentClass != declaring)) return 0;
    // A type suffix the member's type differs from is the run time's error (181).
    std::uint16_t suffix = name->markerLine;
    if (suffix && (kind == RecordSub || (recordWord(g.module, member, HeadType) & CompileTypeMask) != suffix)) return 0;
    return member;
}

std::uint16_t readableMember(Generator& g, SyntaxNode* reference) {
    SyntaxNode *object = nullptr, *name = nullptr;
    if (!splitMemberReference(reference, &object, &name)) return 0;
    std::uint16_t member = boundMember(g, object, name);
    if (!member) return 0;
    std::uint16_t kind = recordKind(g.module, member);
    if (kind == RecordFunction) return recordWord(g.module, member, ProcedureParameterCount) ? 0 : member;
    return kind == RecordProperty && halfDefined(g, member) ? member : 0;
}

// Argument nodes given, as the call generator counts them (`F()` gives none).
std::uint16_t argumentCount(SyntaxNode* first) {
    std::uint16_t given = 0;
    for (SyntaxNode* a = first; a; a = a->nextSibling) ++given;
    if (given == 1 && first->kind == node_kind::EmptyArgument) return 0;
    return given;
}

bool takesArguments(Generator& g, std::uint16_t procedure, SyntaxNode* first) {
    return argumentCount(first) == recordWord(g.module, procedure, ProcedureParameterCount);
}

void emitPropertyFrame(Generator& g, std::uint8_t opcode, std::uint16_t half) {
    g.op(opcode);
    g.word(half);
    g.shrink(1);  // the object the frame runs on
    g.grow(FrameCells);
}

}  // namespace

bool generateBoundRead(Generator& g, SyntaxNode* reference) {
    std::uint16_t member = readableMember(g, reference);
    if (!member) return false;
    SyntaxNode *object = nullptr, *name = nullptr;
    splitMemberReference(reference, &object, &name);
    pushMemberObject(g, object);
    if (recordKind(g.module, member) == RecordFunction) {
        generateMethodCall(g, member, nullptr, name);
        return true;
    }
    emitPropertyFrame(g, opFrameMethodB, member);
    g.op(opCall);
    g.shrink(FrameCells);
    g.grow(1);
    return true;
}

bool generateBoundCall(Generator& g, SyntaxNode* reference, SyntaxNode* firstArgument) {
    SyntaxNode *object = nullptr, *name = nullptr;
    if (!splitMemberReference(reference, &object, &name)) return false;
    std::uint16_t member = boundMember(g, object, name);
    if (!member || recordKind(g.module, member) != RecordFunction || !takesArguments(g, member, firstArgument))
        return false;
    pushMemberObject(g, object);
    generateMethodCall(g, member, firstArgument, name);
    return true;
}

bool generateBoundStatementCall(Generator& g, SyntaxNode* head, SyntaxNode* firstArgument) {
    SyntaxNode* first = head->firstChild;
    SyntaxNode* object = first && first->kind != node_kind::Name ? first : nullptr;
    SyntaxNode* name = memberName(object ? object->nextSibling : first);
    std::uint16_t member = boundMember(g, object, name);
    if (!member || recordKind(g.module, member) == RecordProperty || !takesArguments(g, member, firstArgument))
        return false;
    std::int32_t depth = g.operandDepth;
    pushMemberObject(g, object);
    if (generateMethodCall(g, member, firstArgument, name) != TypeNoValue && g.operandDepth > depth) {
        g.op(opDrop);  // a statement keeps no result
        g.shrink(1);
    }
    return true;
}

bool generateBoundAssignment(Generator& g, SyntaxNode* statement, bool objectAssignment) {
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* value = target ? target->nextSibling : nullptr;
    SyntaxNode *object = nullptr, *name = nullptr;
    if (!value || !splitMemberReference(target, &object, &name)) return false;
    std::uint16_t member = boundMember(g, object, name);
    if (!member || recordKind(g.module, member) != RecordProperty) return false;
    std::uint16_t half = halfOf(member, true);
    if (!halfDefined(g, half)) return false;  // the run time refuses it (190)
    std::int32_t depth = g.operandDepth;
    pushMemberObject(g, object);
    emitPropertyFrame(g, opFrameMethodAssign, half);
    if (objectAssignment) {  // Set: the value must be an object, taken as it is
        generateValue(g, value);
        g.op(opCallObject);
    } else {
        generateValueAs(g, value, recordWord(g.module, half, HeadType) & CompileTypeMask);
        g.op(opCallNonObject);
    }
    g.operandDepth = depth;
    return true;
}

std::uint16_t knownClassOfValue(Generator& g, SyntaxNode* expression) {
    if (expression && expression->kind == node_kind::ReferenceExpression) expression = expression->firstChild;
    return expression ? knownClass(g, expression) : 0;
}

void emitClassCheck(Generator& g, std::uint16_t target, std::uint16_t valueType) {
    if (valueType != TypeVariant && valueType != TypeUnknown) return;
    if (recordKind(g.module, target) != RecordVariable) return;
    std::uint16_t type = recordWord(g.module, target, HeadType);
    if ((type & CompileTypeMask) != CompileTypeObject || (type & (DeclaredArray | DeclaredList)) ||
        !(type & (DeclaredScriptClass | DeclaredHostClass)))
        return;
    std::uint16_t classRecord = recordWord(g.module, target, VariableTypeRecord);
    if (!classRecord) return;
    g.op(opCheckClass);
    g.word(static_cast<std::uint16_t>((type & DeclaredHostClass) ? ValueType::HostObject : ValueType::ScriptObject));
    g.word(classRecord);
}

}  // namespace vkscript
