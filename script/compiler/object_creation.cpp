// Object creation: `Set x = New C(arguments)` and `Dim x As New C(arguments)`. The target's
// reference, the new object with the call of its class's constructor, then the object assignment.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

SyntaxNode* argumentsOf(SyntaxNode* node) {
    for (SyntaxNode* c = node; c; c = c->nextSibling)
        if (c->kind == node_kind::Arguments) return c->firstChild;
    return nullptr;
}

// The class's object made and its constructor called on the arguments, above the target's
// reference; then the object is stored. The target's type was checked by its caller.
void createAndAssign(Generator& g, std::uint16_t classRecord, SyntaxNode* arguments, const SyntaxNode* at,
                     std::int32_t depth) {
    // `New C()` is no argument.
    if (arguments && arguments->kind == node_kind::EmptyArgument && !arguments->nextSibling) arguments = nullptr;
    if (refuseForwardOnly(g, classRecord, at)) {  // a class only declared has nothing to make yet
        g.operandDepth = depth;
        return;
    }
    generateConstructorCall(g, classRecord, arguments, at);
    g.op(opAssignObject);
    g.operandDepth = depth;
}

bool acceptsClass(Generator& g, std::uint16_t record, std::uint16_t classRecord) {
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t compile = type & CompileTypeMask;
    if (type == TypeVariant || compile == TypeUnknown) return true;
    if (compile != CompileTypeObject || !(type & DeclaredScriptClass)) return false;
    // The target's class must be the created class or one of its bases.
    std::uint16_t wanted = recordWord(g.module, record, VariableTypeRecord);
    for (std::uint16_t c = classRecord; c; c = recordWord(g.module, c, ClassBase))
        if (c == wanted) return true;
    return false;
}

}  // namespace

void generateObjectCreation(Generator& g, SyntaxNode* statement) {
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* className = target ? target->nextSibling : nullptr;
    if (!className) return;
    std::u16string text = spellingOfTypeName(g, className);
    std::uint16_t classRecord = findNamedClass(g, className);
    if (!classRecord && target->kind == node_kind::NameReference)
        if (std::uint16_t hostClass = findHostClass(g, g.nameOf(className))) {
            generateHostObjectCreation(g, target, hostClass, className, argumentsOf(className->nextSibling));
            return;
        }
    if (!classRecord) {
        g.diagnostic(findNamedUserType(g, className) ? diagnostic::UserDefinedTypeCannotBeCreatedWithNew
                                                     : diagnostic::NotDeclaredType,
                     className, &text);
        return;
    }
    // A member of an object (reached by name when the code runs, its class fit checked then).
    bool member = target->kind == node_kind::MemberReference;
    if (target->kind != node_kind::NameReference && !member) {
        g.diagnostic(diagnostic::NewIsNotAllowedHere, statement, &text);  // elements take no New
        return;
    }
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateTarget(g, target);
    if (!record) return;
    if (record == MemberTarget ? !member : !acceptsClass(g, record, classRecord)) {
        g.operandDepth = depth;
        std::u16string targetText = g.spellingOf(target->firstChild);
        g.diagnostic(diagnostic::NotObjectMember, target, &targetText);
        return;
    }
    createAndAssign(g, classRecord, argumentsOf(className->nextSibling), className, depth);
}

void generateDeclaredCreation(Generator& g, std::uint16_t variable, std::uint16_t classRecord, SyntaxNode* typeClause) {
    SyntaxNode* inner = typeClause->firstChild;
    std::int32_t depth = g.operandDepth;
    emitVariableAccess(g, variable, true);
    createAndAssign(g, classRecord, argumentsOf(inner ? inner->nextSibling : nullptr), inner ? inner : typeClause,
                    depth);
}

}  // namespace vkscript
