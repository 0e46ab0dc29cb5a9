// `Set x = Bind [HostClass](text)`: the host object a text names. The target's reference, the
// text, 202 with the class the host is asked about, then the object assignment (166). The class
// is the one named, else the target's own host class.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

bool isUntyped(std::uint16_t type) { return type == TypeVariant || (type & CompileTypeMask) == TypeUnknown; }

// An untyped variable, or an object one (whether its class is a host class is checked after).
bool takesAnObject(std::uint16_t type) {
    return isUntyped(type) ||
           ((type & CompileTypeMask) == CompileTypeObject && !(type & (DeclaredArray | DeclaredList)));
}

}  // namespace

void generateObjectBinding(Generator& g, SyntaxNode* statement) {
    SyntaxNode* target = statement->firstChild;
    SyntaxNode* className = target ? target->nextSibling : nullptr;
    SyntaxNode* text = className ? className->nextSibling : nullptr;
    if (!text) {  // no class named: the second child is the text
        text = className;
        className = nullptr;
    }
    if (!text) return;
    std::uint16_t classRecord = 0;
    if (className) {
        std::u16string name = g.spellingOf(className);
        classRecord = findHostClass(g, g.nameOf(className));
        if (!classRecord) {
            g.diagnostic(diagnostic::NotProductClass, className, &name);
            return;
        }
    }
    std::u16string targetText = g.spellingOf(target->firstChild);
    std::int32_t depth = g.operandDepth;
    std::uint16_t record = generateObjectTarget(g, statement, target, takesAnObject);
    if (!record) return;
    if (record != MemberTarget) {
        std::uint16_t type = recordWord(g.module, record, HeadType);
        if (!isUntyped(type)) {
            std::uint16_t own = recordWord(g.module, record, VariableTypeRecord);
            if (!(type & DeclaredHostClass) || !own || recordKind(g.module, own) != RecordHostClass) {
                g.operandDepth = depth;
                g.diagnostic(diagnostic::NotProductClass, target, &targetText);
                return;
            }
            if (!classRecord) classRecord = own;
        }
    }
    if (!classRecord) {  // an untyped target or a member: the class must be named
        g.operandDepth = depth;
        g.diagnostic(diagnostic::TargetHasNoType, target, &targetText);
        return;
    }
    generateValueAs(g, text, TypeString);
    g.op(opBindObjectByName);
    g.word(classRecord);
    g.op(opAssignObject);
    g.operandDepth = depth;
}

}  // namespace vkscript
