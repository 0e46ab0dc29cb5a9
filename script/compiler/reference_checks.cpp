// Checks on references that the generators share: plain names and their records, ForAll aliases
// outside their loop, the object before a dot, whole arrays where an element is wanted, and
// records that cannot be assigned.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "module/host_class_records.h"

namespace vkscript {

bool mayBeObject(std::uint16_t compileType) {
    return compileType == TypeVariant || compileType == TypeUnknown || compileType == CompileTypeObject;
}

bool isBoundAlias(Generator& g, std::uint16_t record) {
    for (const OpenBlock& b : g.blocks)
        if (b.kind == BlockForAll && b.alias == record) return true;
    return false;
}

bool checkAliasBound(Generator& g, const SyntaxNode* name, std::uint16_t record) {
    if (isBoundAlias(g, record)) return true;
    std::u16string text = g.spellingOf(name);
    g.diagnostic(diagnostic::ForAllAliasVariableIsNotInItsForAllBlock, name, &text);
    return false;
}

void checkQualifier(Generator& g, const SyntaxNode* object) {
    if (object && object->kind ==
                      node_kind::SubscriptReference) {  // a name with arguments: its value must be able to be an object
        const SyntaxNode* target = object->firstChild;
        if (!target || target->kind != node_kind::NameReference || !target->firstChild) return;
        std::uint16_t record = findSymbol(g, g.nameOf(target->firstChild));
        std::u16string text = g.spellingOf(target->firstChild);
        std::uint16_t kind = record ? recordKind(g.module, record) : 0;
        if (kind != RecordVariable && kind != RecordFunction && kind != RecordAliasVariable) {
            if (!record || kind == RecordSub || kind == RecordConstant)
                g.fatalDiagnostic(diagnostic::IllegalDotAfter, object, &text);
            return;
        }
        std::uint16_t t = recordWord(g.module, record, HeadType) & CompileTypeMask;
        if (!mayBeObject(t)) g.fatalDiagnostic(diagnostic::IllegalDotAfter, object, &text);
        return;
    }
    if (!object || object->kind != node_kind::NameReference || !object->firstChild) return;
    std::uint16_t record = findSymbol(g, g.nameOf(object->firstChild));
    if (!record) return;
    std::uint16_t kind = recordKind(g.module, record);
    if (kind != RecordVariable && kind != RecordConstant) return;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::u16string text = g.spellingOf(object->firstChild);
    std::uint16_t t = type & CompileTypeMask;
    if (kind == RecordVariable && (type & (DeclaredArray | DeclaredList)))
        g.fatalDiagnostic(diagnostic::ArrayOrListIsNotAllowedHere, object, &text);
    else if (!mayBeObject(t))
        g.fatalDiagnostic(diagnostic::IllegalDotAfter, object, &text);
}

const SyntaxNode* plainName(const SyntaxNode* expression) {
    if (expression && expression->kind == node_kind::ReferenceExpression) expression = expression->firstChild;
    return expression && expression->kind == node_kind::NameReference ? expression->firstChild : nullptr;
}

std::uint16_t namedRecord(Generator& g, const SyntaxNode* expression) {
    const SyntaxNode* name = plainName(expression);
    return name ? findSymbol(g, g.nameOf(name)) : 0;
}

bool isWholeContainer(Generator& g, const SyntaxNode* expression) {
    std::uint16_t record = namedRecord(g, expression);
    return record && recordKind(g.module, record) == RecordVariable &&
           (recordWord(g.module, record, HeadType) & (DeclaredArray | DeclaredList));
}

void checkArrayUse(Generator& g, const SyntaxNode* operand) {
    if (!isWholeContainer(g, operand)) return;
    std::u16string text = g.spellingOf(plainName(operand));
    g.diagnostic(diagnostic::ArrayOrListIsNotAllowedHere, operand, &text);
}

bool checkSubscripts(Generator& g, const SyntaxNode* name, std::uint16_t record, const SyntaxNode* arguments) {
    int count = 0;  // empty arguments give no subscript
    for (const SyntaxNode* a = arguments ? arguments->firstChild : nullptr; a; a = a->nextSibling)
        if (a->kind != node_kind::EmptyArgument) ++count;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t flags = recordWord(g.module, record, HeadFlags);
    std::u16string text = g.spellingOf(name);
    if (type & DeclaredList) {
        if (count <= 1) return true;
        g.diagnostic(diagnostic::ListTakesExactlyOneKey, name, &text);  // a List takes one key
        return false;
    }
    if (!(type & DeclaredArray) || count == 0) return true;  // no subscript: the whole array
    if (count > MaxArrayDimensions) {
        g.diagnostic(diagnostic::TooManyArrayDimensions, name, &text);
        return false;
    }
    // A fixed array's shape record tells its dimensions; dynamic arrays and array parameters
    // have none while compiling.
    if ((flags & SymbolDynamicArray) || (flags & StorageClassMask) == StorageParameter) return true;
    std::uint16_t shape = recordWord(g.module, record, VariableArrayShape);
    if (!shape || (shape & 3) || shape >= g.module->dataSize || recordKind(g.module, shape) != RecordArrayShape)
        return true;
    if (count == recordWord(g.module, shape, ShapeDimensions)) return true;
    g.diagnostic(diagnostic::WrongNumberOfArrayDimensions, name, &text);
    return false;
}

void refuseAssignmentTarget(Generator& g, const SyntaxNode* at, std::uint16_t record, const std::u16string& text) {
    // Subscripts on an object whose class has items by key reach into its default member.
    if (record && recordKind(g.module, record) == RecordVariable &&
        (recordWord(g.module, record, HeadType) & (CompileTypeMask | DeclaredHostClass | DeclaredArray)) ==
            (CompileTypeObject | DeclaredHostClass)) {
        std::uint16_t hostClass = recordWord(g.module, record, VariableTypeRecord);
        if (hostClass && recordKind(g.module, hostClass) == RecordHostClass &&
            (recordWord(g.module, hostClass, HostClassFlags) & HostClassCollection)) {
            g.diagnostic(diagnostic::IllegalUseOfArrayElement, at, &text);
            return;
        }
    }
    // Subscripts on a variable that is no array, or on a name that would be declared here.
    bool variable = !record || recordKind(g.module, record) == RecordVariable;
    g.diagnostic(variable ? diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray : diagnostic::NotSubOrFunction,
                 at, &text);
}

}  // namespace vkscript
