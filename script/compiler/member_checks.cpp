// Checks of a member named after a variable whose class is known when compiling (`c.secret`,
// `t.Total = 5`): what the class itself says cannot work is refused here rather than when the
// late-bound access runs.
#include "compiler/member_checks.h"

#include <cstring>

#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "module/host_class_records.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"

namespace vkscript {

namespace {

// The class record of a plain variable typed with a class (no array or List), 0 otherwise.
std::uint16_t classOfVariable(Generator& g, const SyntaxNode* object, bool* host) {
    // The first child holds the name itself, so a reference without one cannot be looked up.
    // `*host` is written on the successful path alone; callers must test the returned record
    // before reading it.
    if (!object || object->kind != node_kind::NameReference || !object->firstChild) return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(object->firstChild));
    if (!record || recordKind(g.module, record) != RecordVariable) return 0;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    if ((type & CompileTypeMask) != CompileTypeObject || (type & (DeclaredArray | DeclaredList)) ||
        !(type & (DeclaredScriptClass | DeclaredHostClass)))
        return 0;
    *host = (type & DeclaredHostClass) != 0;
    return recordWord(g.module, record, VariableTypeRecord);
}

}  // namespace

std::uint16_t findOwnMember(Generator& g, std::uint16_t classRecord, const std::u16string& name,
                            std::uint16_t* declaring) {
    // The nearest class wins: for a member declared in both a class and its base, the derived one
    // is returned. `*declaring` stays untouched when the result is 0, so it needs an initial value
    // from the caller.
    for (std::uint16_t c = classRecord; c; c = recordWord(g.module, c, ClassBase)) {
        if (recordKind(g.module, c) != RecordScriptClass ||
            (recordWord(g.module, c, HeadFlags) & SymbolDefinedElsewhere))
            return 0;
        if (std::uint16_t member = findTypeMember(g, c, name)) {
            *declaring = c;
            return member;
        }
    }
    return 0;
}

namespace {

// Whether an upper-case name is one of the keyword texts the declarations compare with.
bool isKeywordName(Generator& g, const std::u16string& upper, const std::u16string& keyword) {
    // `upper` must already be folded, since just the keyword's characters go through `upperCase`
    // here. The length test also keeps both indexes in range.
    if (upper.size() != keyword.size()) return false;
    for (std::size_t i = 0; i < upper.size(); ++i)
        if (g.context.services.upperCase(keyword[i]) != upper[i]) return false;
    return true;
}

}  // namespace

bool namesConstructorOrTerminator(Generator& g, const std::u16string& upper) {
    return isKeywordName(g, upper, g.context.constructorText) || isKeywordName(g, upper, g.context.destructorText);
}

// Works by elimination: whatever it cannot decide (a variable of no known class, a member not
// found, a host class not registered) returns without a diagnostic. `upper` is for comparing,
// `text` for the message.
void checkNamedMember(Generator& g, const SyntaxNode* object, const SyntaxNode* name, bool target) {
    bool host = false;
    std::uint16_t classRecord = classOfVariable(g, object, &host);
    if (!classRecord || !name || name->kind != node_kind::Name) return;
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    if (!host) {
        // The constructor and the terminator run through New and Delete only.
        if (namesConstructorOrTerminator(g, upper)) {
            g.diagnostic(diagnostic::IllegalUseOf, name, &text);
            return;
        }
        std::uint16_t declaring = 0;
        std::uint16_t member = findOwnMember(g, classRecord, upper, &declaring);
        // Access is compared with the declaring class, not the variable's class. If `secret` is
        // private in Base and code inside Derived names it, `declaring` is Base and `currentClass`
        // is Derived, so it is refused.
        if (member && !(recordWord(g.module, member, HeadFlags) & SymbolPublic) && g.currentClass != declaring)
            g.diagnostic(diagnostic::MemberIsNotPublic, name, &text);
        return;
    }
    // A read-only property matters just when it is written to, and the definition can be reached
    // through the engine's registry alone.
    if (!target || !g.module->engine || recordKind(g.module, classRecord) != RecordHostClass) return;
    // A host class is a copy without members here: they are read from its definition.
    GUID id;
    std::memcpy(&id, g.module->dataArea + classRecord + HostClassId, sizeof id);
    ClassRegistryEntry* entry = classRegistryFindBound(g.module->engine->classRegistry, &id);
    if (!entry) return;
    Module* defining = nullptr;
    // The offset returned belongs to the data area of `defining`, which may be another module. Its
    // kind and flags must therefore be read through `defining`, not through `g.module`.
    std::uint16_t member = findHostClassMember(g.module->engine, entry->definingModule, entry->recordOffset,
                                               upper.data(), static_cast<std::uint16_t>(upper.size()), &defining);
    if (member && defining && recordKind(defining, member) == RecordHostClassMember &&
        (recordWord(defining, member, HeadFlags) & HostPropertyReadOnly))
        g.diagnostic(diagnostic::PropertyIsReadOnly, name, &text);
}

// True means the access was dealt with, either by code or by a diagnostic; false means nothing was
// emitted or reported.
bool generateCollectionItem(Generator& g, std::uint16_t variable, SyntaxNode* firstArgument, const SyntaxNode* at) {
    std::uint16_t type = recordWord(g.module, variable, HeadType);
    if ((type & CompileTypeMask) != CompileTypeObject || !(type & DeclaredHostClass) ||
        (type & (DeclaredArray | DeclaredList)))
        return false;
    std::uint16_t classRecord = recordWord(g.module, variable, VariableTypeRecord);
    if (!classRecord || recordKind(g.module, classRecord) != RecordHostClass ||
        !(recordWord(g.module, classRecord, HostClassFlags) & HostClassCollection))
        return false;
    std::u16string text = g.spellingOf(at);
    // `t()` may arrive as one lone EmptyArgument instead of no argument node. With a sibling, as
    // in `t(, a)`, it falls to the one-key check below.
    bool none = !firstArgument || (firstArgument->kind == node_kind::EmptyArgument && !firstArgument->nextSibling);
    if (none) {
        g.diagnostic(diagnostic::ObjectHasNoDefaultMember, at, &text);
        return true;
    }
    if (firstArgument->nextSibling || firstArgument->kind == node_kind::EmptyArgument) {
        g.diagnostic(diagnostic::ListTakesExactlyOneKey, at, &text);
        return true;
    }
    std::int32_t depth = g.operandDepth;
    emitVariableAccess(g, variable, false);
    generateValue(g, firstArgument);
    g.op(opCollectionItem);
    // The object and the key are replaced by one item, so the depth is set from the value saved
    // before either was emitted: from 2 it becomes 3.
    g.operandDepth = depth + 1;
    return true;
}

}  // namespace vkscript
