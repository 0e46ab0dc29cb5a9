// Base-class member references (`Base..Member` inside a class): the member as the named class
// has it, reached through the generators' plain-name paths, its procedures called directly (48)
// so that an override can run the code it overrides.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"

namespace vkscript {

namespace {

// The parts of a base-class member node: the qualifier and the member's name node.
struct BaseMemberParts {
    SyntaxNode* qualifier = nullptr;
    SyntaxNode* name = nullptr;
};

BaseMemberParts partsOf(SyntaxNode* base) {
    BaseMemberParts parts;
    parts.qualifier = base->firstChild;
    SyntaxNode* part = parts.qualifier ? parts.qualifier->nextSibling : nullptr;
    parts.name = part && part->kind == node_kind::Member ? part->firstChild : part;
    if (parts.name && parts.name->kind != node_kind::Name) parts.name = nullptr;
    return parts;
}

bool isClassOrBase(Generator& g, std::uint16_t named) {
    for (std::uint16_t c = g.currentClass; c; c = recordWord(g.module, c, ClassBase))
        if (c == named) return true;
    return false;
}

// The constructor and terminator run through New and Delete only.
bool isConstructorOrTerminator(Generator& g, std::uint16_t named, std::uint16_t member) {
    for (std::uint16_t c = named; c; c = recordWord(g.module, c, ClassBase))
        if (member == recordWord(g.module, c, ClassConstructor) || member == recordWord(g.module, c, ClassDestructor))
            return true;
    return false;
}

// The member record the reference names, 0 when refused (the diagnostic given).
std::uint16_t resolveBaseMember(Generator& g, const BaseMemberParts& parts) {
    const SyntaxNode* qualifierName =
        parts.qualifier && parts.qualifier->kind == node_kind::NameReference ? parts.qualifier->firstChild : nullptr;
    std::u16string qualifierText = qualifierName ? g.spellingOf(qualifierName) : std::u16string();
    if (!g.currentClass || !g.procedure) {
        g.diagnostic(diagnostic::BaseClassMemberReferenceOutsideClass, parts.qualifier, &qualifierText);
        return 0;
    }
    std::uint16_t named = qualifierName ? findScriptClass(g, g.nameOf(qualifierName)) : 0;
    if (!named || !isClassOrBase(g, named)) {
        g.diagnostic(diagnostic::NotBaseClass, parts.qualifier, &qualifierText);
        return 0;
    }
    std::u16string text = g.spellingOf(parts.name);
    std::uint16_t member = findClassMember(g, named, g.nameOf(parts.name), true);
    if (!member) {
        g.fatalDiagnostic(diagnostic::NotMember, parts.name, &text);  // no such member ends the compile
        return 0;
    }
    if (isConstructorOrTerminator(g, named, member)) {
        g.diagnostic(diagnostic::IllegalUseOf, parts.name, &text);
        return 0;
    }
    return member;
}

}  // namespace

BaseMemberScope::BaseMemberScope(Generator& g, SyntaxNode* reference)
    : g_(g), savedMember_(g.baseMember), savedCall_(g.directCall), savedName_(g.baseMemberName) {
    if (!reference) return;
    SyntaxNode* base = reference;
    SyntaxNode* subscripts = nullptr;
    if (reference->kind == node_kind::SubscriptReference && reference->firstChild &&
        reference->firstChild->kind == node_kind::BaseMemberReference) {
        base = reference->firstChild;
        subscripts = base->nextSibling;
    } else if (reference->kind != node_kind::BaseMemberReference && reference->kind != node_kind::BaseCallTarget) {
        return;
    }
    active_ = true;
    BaseMemberParts parts = partsOf(base);
    if (!parts.name) return;
    std::uint16_t member = resolveBaseMember(g, parts);
    if (!member) return;
    g.baseMember = member;
    g.baseMemberName = g.nameOf(parts.name);
    g.directCall = member;
    if (base->kind == node_kind::BaseCallTarget) {
        plain_ = parts.name;
        return;
    }
    // The plain form shares the name and the subscripts; its own nodes go when the scope ends.
    SyntaxNode* name = made_[0] = g.context.nodes.allocate();
    name->kind = node_kind::NameReference;
    name->firstChild = parts.name;
    name->chainLast = name;
    plain_ = name;
    if (reference == base) return;
    name->nextSibling = subscripts;
    name->chainLast = subscripts ? subscripts : name;
    SyntaxNode* element = made_[1] = g.context.nodes.allocate();
    element->kind = node_kind::SubscriptReference;
    element->firstChild = name;
    element->chainLast = element;
    plain_ = element;
}

BaseMemberScope::~BaseMemberScope() {
    g_.baseMember = savedMember_;
    g_.baseMemberName = savedName_;
    g_.directCall = savedCall_;
    for (SyntaxNode* made : made_) {
        if (!made) continue;
        made->firstChild = made->nextSibling = nullptr;  // the shared nodes stay in the tree
        g_.context.nodes.freeSubtree(made);
    }
}

void baseMemberTargetAsReference(SyntaxNode* statement) {
    SyntaxNode* call = statement ? statement->firstChild : nullptr;
    if (!call || call->kind != node_kind::ParenCall || !call->firstChild ||
        call->firstChild->kind != node_kind::BaseCallTarget ||
        (call->nextSibling && call->nextSibling->kind == node_kind::Member))
        return;  // longer chains stay refused
    call->kind = node_kind::SubscriptReference;
    call->firstChild->kind = node_kind::BaseMemberReference;
}

std::uint8_t callFrameOpcode(Generator& g, std::uint16_t procedure) {
    if ((recordWord(g.module, procedure, HeadFlags) & StorageClassMask) != StorageMember) return opFrameProcedure;
    std::uint16_t direct = g.directCall;
    bool named = direct && (procedure == direct || (recordKind(g.module, direct) == RecordProperty &&
                                                    procedure == direct + ProcedureRecordSize));
    if (!named) return opFrameMethodOnMe;
    g.directCall = 0;  // the arguments' own calls go through the object's class
    return opFrameProcedureOnMe;
}

}  // namespace vkscript
