// Members of objects whose class is known when compiling: the object, then a method frame of
// the member's record (44 a function or sub, 45 a property's read half, 46 its write half) and
// the completion, instead of the member looked up by name when the code runs. A host class's
// member is copied into the module (once) and the frame names the copy. What the compiler cannot
// settle stays late-bound: objects typed Variant or Object, classes of other modules (their
// members are not records here), host classes that are not bound and members their definition
// does not name (the host may name them when asked), member variables, and uses the member does
// not fit (wrong argument count, a sub as a value), whose errors the run time reports as before.
#include "compiler/member_calls.h"

#include "compiler/member_checks.h"
#include "compiler/node_kinds.h"
#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"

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

// The class (a script class of this module, or the module's copy of a host class) that what a
// record holds is typed with: a variable or host variable, a function's result or a property's
// value, a host member's value or result; 0 for any other type.
std::uint16_t classOfRecord(Generator& g, std::uint16_t record) {
    std::uint16_t kind = recordKind(g.module, record);
    std::uint16_t type = 0, classRecord = 0;
    if (kind == RecordHostClassMember) {
        type = recordWord(g.module, record, HeadType);
        classRecord = recordWord(g.module, record, HostPropertyTypeRecord);
    } else if (kind == RecordHostClassMethod) {
        type = recordWord(g.module, record, HostProcedureTypes);
        classRecord = recordWord(g.module, record, HostProcedureTypes + 2);
    } else {
        if (recordWord(g.module, record, HeadFlags) & SymbolDefinedElsewhere) return 0;
        std::uint16_t typed = record;
        if (kind == RecordFunction || kind == RecordProperty)
            typed = recordWord(g.module, record, ProcedureFirstLocal);  // the result variable, the value cell
        else if (kind != RecordVariable && kind != RecordHostVariable)
            return 0;
        if (!typed) return 0;
        type = recordWord(g.module, typed, HeadType);
        classRecord = recordWord(g.module, typed, VariableTypeRecord);
    }
    if ((type & CompileTypeMask) != CompileTypeObject || (type & (DeclaredArray | DeclaredList | 0x8000)) ||
        !classRecord)
        return 0;
    if (type & DeclaredScriptClass) return recordKind(g.module, classRecord) == RecordScriptClass ? classRecord : 0;
    if (type & DeclaredHostClass) return recordKind(g.module, classRecord) == RecordHostClass ? classRecord : 0;
    return 0;
}

bool isHostMember(Generator& g, std::uint16_t member) {
    std::uint16_t kind = recordKind(g.module, member);
    return kind == RecordHostClassMethod || kind == RecordHostClassMember;
}

bool hostMethodReturnsValue(Generator& g, std::uint16_t method) {
    return (recordWord(g.module, method, HostProcedureTypes) & CompileTypeMask) != NoResultType;
}

// The member the name reaches in a host class along its parents, as the run time finds it, copied
// into the module; 0 for a class that is not bound, a name its definition does not have, or a type
// suffix the member's type differs from (the run time's errors).
std::uint16_t boundHostMember(Generator& g, std::uint16_t classRecord, const SyntaxNode* name) {
    Engine* engine = g.module->engine;
    ClassRegistryEntry* entry = engine ? boundClassOfRecord(engine, g.module, classRecord) : nullptr;
    if (!entry) return 0;
    std::u16string upper = g.nameOf(name);
    Module* defining = nullptr;
    std::uint16_t declaring = 0;
    std::uint16_t member = findHostClassMember(engine, entry->definingModule, entry->recordOffset, upper.data(),
                                               static_cast<std::uint16_t>(upper.size()), &defining, &declaring);
    if (!member || defining == g.module) return 0;
    std::uint16_t kind = recordKind(defining, member);
    std::uint16_t type = kind == RecordHostClassMethod ? recordWord(defining, member, HostProcedureTypes)
                                                       : recordWord(defining, member, HeadType);
    // Methods that take more arguments than they declare are the run time's to bind.
    if (kind == RecordHostClassMethod && (recordWord(defining, member, HostMethodFlags) & 0x00C0)) return 0;
    std::uint16_t suffix = name->markerLine;
    if (suffix && ((type & CompileTypeMask) == NoResultType || (type & CompileTypeMask) != suffix)) return 0;
    return importHostClassMember(g.module, defining, declaring, member);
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
bool hostArgumentsFit(Generator& g, std::uint16_t method, SyntaxNode* first);

// The class an object expression has when compiling, 0 when it is known only at run time.
std::uint16_t knownClass(Generator& g, SyntaxNode* object) {
    if (!object) return g.withClasses.empty() ? 0 : g.withClasses.back();  // `.Member` in a With block
    if (object->kind == node_kind::MeReference) return g.procedure ? g.currentClass : 0;
    if (object->kind == node_kind::MemberReference || object->kind == node_kind::WithMemberReference) {
        std::uint16_t member = readableMember(g, object);
        return member ? classOfRecord(g, member) : 0;
    }
    if (object->kind != node_kind::NameReference || !object->firstChild) return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(object->firstChild));
    if (!record) return 0;
    std::uint16_t kind = recordKind(g.module, record);
    if (kind == RecordFunction && recordWord(g.module, record, ProcedureParameterCount)) return 0;
    if (kind == RecordProperty && !halfDefined(g, record)) return 0;
    return classOfRecord(g, record);
}

// The procedure or property the name reaches in the object's known class; 0 to stay late-bound.
std::uint16_t boundMember(Generator& g, SyntaxNode* object, const SyntaxNode* name) {
    if (!name || name->kind != node_kind::Name) return 0;
    std::uint16_t classRecord = knownClass(g, object);
    if (!classRecord) return 0;
    if (recordKind(g.module, classRecord) == RecordHostClass) return boundHostMember(g, classRecord, name);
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
    if (kind == RecordHostClassMember) return member;
    if (kind == RecordHostClassMethod)
        return hostMethodReturnsValue(g, member) && hostArgumentsFit(g, member, nullptr) ? member : 0;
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
    if (recordKind(g.module, procedure) == RecordHostClassMethod) return hostArgumentsFit(g, procedure, first);
    return argumentCount(first) == recordWord(g.module, procedure, ProcedureParameterCount);
}

// The arguments a host method's call gives fit its parameters: no more than it has, and each left
// out or empty one optional. The others are the run time's to refuse (185, 199).
bool hostArgumentsFit(Generator& g, std::uint16_t method, SyntaxNode* first) {
    std::uint16_t count = recordWord(g.module, method, HostProcedureParameterCount);
    std::uint16_t given = argumentCount(first);
    if (given > count) return false;
    std::uint16_t words = recordWord(g.module, method, HostProcedureTypeCount);
    auto typeAt = [&](std::uint16_t i) {
        return recordWord(g.module, method, static_cast<std::uint16_t>(HostProcedureTypes + 2 * i));
    };
    std::uint16_t at = (typeAt(0) & DeclaredWithSecondWord) ? 2 : 1;
    SyntaxNode* argument = given ? first : nullptr;
    for (std::uint16_t i = 0; i < count; ++i, argument = argument ? argument->nextSibling : nullptr) {
        std::uint16_t type = at < words ? typeAt(at) : 0;
        at = static_cast<std::uint16_t>(at + ((type & DeclaredWithSecondWord) ? 2 : 1));
        bool leftOut = !argument || argument->kind == node_kind::EmptyArgument;
        if (leftOut && !(type & DeclaredOptional)) return false;
    }
    return true;
}

void emitPropertyFrame(Generator& g, std::uint8_t opcode, std::uint16_t half) {
    g.op(opcode);
    g.word(half);
    g.shrink(1);  // the object the frame runs on
    g.grow(FrameCells);
}

// `o.P = value` (or `Set o.P = value`) for a host property: its frame (46), the value as its type
// wants, 33 (34). A read-only property, and an object given without Set or a value with it, stay
// for the checks and errors of the late-bound form.
bool generateHostPropertyAssignment(Generator& g, SyntaxNode* object, std::uint16_t property, SyntaxNode* value,
                                    bool objectAssignment) {
    if (recordWord(g.module, property, HeadFlags) & HostPropertyReadOnly) return false;
    std::uint16_t type = recordWord(g.module, property, HeadType);
    if (((type & CompileTypeMask) == CompileTypeObject) != objectAssignment) return false;
    std::int32_t depth = g.operandDepth;
    pushMemberObject(g, object);
    emitPropertyFrame(g, opFrameMethodAssign, property);
    if (objectAssignment) {
        generateValue(g, value);
        g.op(opCallObject);
    } else {
        generateValueAs(g, value, type & CompileTypeMask);
        g.op(opCallNonObject);
    }
    g.operandDepth = depth;
    return true;
}

}  // namespace

bool generateBoundRead(Generator& g, SyntaxNode* reference) {
    std::uint16_t member = readableMember(g, reference);
    if (!member) return false;
    SyntaxNode *object = nullptr, *name = nullptr;
    splitMemberReference(reference, &object, &name);
    if (recordKind(g.module, member) == RecordFunction) {
        std::uint16_t copy = beginRecordResult(g, member);  // below the object: the result of what runs
        pushMemberObject(g, object);
        generateMethodCall(g, member, nullptr, name, copy);
        return true;
    }
    pushMemberObject(g, object);
    if (recordKind(g.module, member) == RecordHostClassMethod) {
        generateHostMethodCall(g, member, nullptr, name);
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
    if (!member) return false;
    std::uint16_t kind = recordKind(g.module, member);
    bool function = kind == RecordFunction || (kind == RecordHostClassMethod && hostMethodReturnsValue(g, member));
    if (!function || !takesArguments(g, member, firstArgument)) return false;
    if (kind == RecordHostClassMethod) {
        pushMemberObject(g, object);
        generateHostMethodCall(g, member, firstArgument, name);
        return true;
    }
    std::uint16_t copy = beginRecordResult(g, member);
    pushMemberObject(g, object);
    generateMethodCall(g, member, firstArgument, name, copy);
    return true;
}

bool generateBoundStatementCall(Generator& g, SyntaxNode* head, SyntaxNode* firstArgument) {
    SyntaxNode* first = head->firstChild;
    SyntaxNode* object = first && first->kind != node_kind::Name ? first : nullptr;
    SyntaxNode* name = memberName(object ? object->nextSibling : first);
    std::uint16_t member = boundMember(g, object, name);
    if (!member) return false;
    std::uint16_t kind = recordKind(g.module, member);
    if (kind == RecordProperty || kind == RecordHostClassMember || !takesArguments(g, member, firstArgument))
        return false;
    std::int32_t depth = g.operandDepth;
    std::uint16_t copy = kind == RecordFunction ? beginRecordResult(g, member) : 0;
    pushMemberObject(g, object);
    std::uint16_t result = kind == RecordHostClassMethod ? generateHostMethodCall(g, member, firstArgument, name)
                                                         : generateMethodCall(g, member, firstArgument, name, copy);
    if (result != TypeNoValue && g.operandDepth > depth) {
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
    if (!member) return false;
    if (recordKind(g.module, member) == RecordHostClassMember)
        return generateHostPropertyAssignment(g, object, member, value, objectAssignment);
    if (recordKind(g.module, member) != RecordProperty) return false;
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
