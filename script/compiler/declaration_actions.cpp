// Declarations into the symbol tables: variables with their storage, procedures with their
// parameters and result, constants, Option statements, and the lookup of names in scope.
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"
#include "vkscript/script_error.h"

namespace vkscript {

namespace {

// Turns declaration nodes of the syntax tree into records in the module's data area, linked into
// the table of the module, a procedure or a type. declareProcedures works ahead of the statements'
// own pass, in the order class headers, user types, class bodies, procedures; variables, constants
// and options are then handled statement by statement. Lookups go from the inner scope outwards
// and may import a record from another module. State travels in the generator: g.procedure selects
// table and storage area, while g.lastTypeRecord and g.fixedTextLength complete the type word that
// declaredTypeWord answers.
constexpr std::uint16_t VariableRecordSize = 16;
// Two bytes more than a plain variable's record, for the word that holds the offset of the array's
// shape.
constexpr std::uint16_t ArrayVariableRecordSize = 18;
constexpr std::uint16_t VariableCellBytes = 16;
constexpr std::uint16_t LoopStateBytes = 48;
constexpr std::uint16_t ConstantRecordSize = 32;
constexpr std::uint16_t MaxParameters = 31;
constexpr std::uint16_t UserTypeRecordSize = 84;
constexpr std::int16_t MaxFixedTextLength = 32000;
constexpr std::uint16_t MaxFrameBytes = 32767;
// Type word of a procedure without result.
constexpr std::uint16_t NoResultType = 10;
// The texts of the module's own routines and of the one name no type or class may have.
constexpr std::uint16_t InitializeName = 54630;
constexpr std::uint16_t TerminateName = 54631;
constexpr std::uint16_t ReservedTypeName = 54645;
// Word 14 of a text constant record: the text's name-table offset (its type word is 6).
constexpr std::uint16_t ConstantTextName = 14;

// The pointer is formed from the current dataArea at each call; elsewhere records are passed
// around as 16-bit offsets.
SymbolTable* tableAt(Generator& g, std::uint16_t record, std::uint16_t at) {
    return reinterpret_cast<SymbolTable*>(g.module->dataArea + record + at);
}

std::uint16_t hashOf(const std::u16string& name) {
    return hashName(name.data(), static_cast<std::uint16_t>(name.size()));
}

}  // namespace

// A record inserted into the module's table, or the given procedure's local table.
std::uint16_t insertRecord(Generator& g, std::uint16_t procedure, std::uint16_t size, std::uint16_t alignMask,
                           const std::u16string& name, std::uint16_t kind, std::uint16_t flags) {
    // An empty name is stored as NoName with hash 0, which is how nameless records are made. The
    // procedure argument may also be a type or class record: layOutMember inserts members through
    // it and findTypeMember reads them at TypeMembers, so that table must lie at the same offset
    // as ProcedureLocals. Type and storage words are left to the caller.
    std::uint16_t nameOffset = name.empty() ? NoName : g.moduleName(name);
    std::uint16_t record = allocModuleRecord(g.module, size, alignMask);
    SymbolTable* table = procedure ? tableAt(g, procedure, ProcedureLocals) : &g.module->procedureTable;
    insertSymbolRecord(table, g.module->dataArea, record, name.empty() ? 0 : hashOf(name), kind, flags);
    setRecordWord(g.module, record, HeadName, nameOffset);
    return record;
}

namespace {

// A token outside the listed six gives Variant, so Variant itself needs no case.
std::uint16_t typeOfKeyword(std::uint16_t tokenNumber) {
    switch (tokenNumber) {
        case token::Integer:
            return TypeInteger;
        case token::Long:
            return TypeLong;
        case token::Single:
            return TypeSingle;
        case token::Double:
            return TypeDouble;
        case token::Currency:
            return TypeCurrency;
        case token::StringType:
            return TypeString;
        default:
            return TypeVariant;
    }
}

// A null node is accepted and gives null; of several children of the kind the first is answered.
SyntaxNode* childOfKind(SyntaxNode* node, std::uint16_t kind) {
    for (SyntaxNode* c = node ? node->firstChild : nullptr; c; c = c->nextSibling)
        if (c->kind == kind) return c;
    return nullptr;
}

}  // namespace

// A full variable area ends the compile with the name that asked.
std::uint16_t allocateModuleStorage(Generator& g, std::uint16_t bytes, const SyntaxNode* at) {
    try {
        return allocModuleVariable(g.module, bytes, 8);
    } catch (const ScriptError& error) {
        // Other errors travel on to compileSource, which reports them by number. This one is
        // reported here with the variable's name, and the abort code then keeps compileSource from
        // reporting it again. Nameless cells come with a null node and give an empty text.
        if (error.code() != VariableAreaFull) throw;
        std::u16string text = at ? g.spellingOf(at) : std::u16string();
        g.diagnostic(diagnostic::OutOfStorageForVariables, at, &text);
        raiseCompileAbort(DiagnosticsDelivered);
    }
}

// A cell in the local area or the module's variable area; module storage comes zero-filled.
std::uint16_t allocateStorage(Generator& g, std::uint16_t bytes, const SyntaxNode* at) {
    if (g.procedure) {
        // The new cell starts where the frame ends: with localSize 32, a request for 16 bytes
        // answers 32 and leaves 48. The sum is formed in 32 bits, so it cannot wrap before it is
        // compared with the limit.
        std::uint32_t offset = g.localSize;
        if (offset + bytes > MaxFrameBytes) {
            g.diagnostic(diagnostic::VariablesAreTooLarge, at);
            // 0 is also the offset of a first local, so a caller cannot recognise a refusal by
            // this value.
            return 0;
        }
        g.localSize = static_cast<std::uint16_t>(offset + bytes);
        // The record is updated at each growth, so its frame size stays in step with g.localSize.
        setRecordWord(g.module, g.procedure, ProcedureLocalSize, g.localSize);
        return static_cast<std::uint16_t>(offset);
    }
    return allocateModuleStorage(g, bytes, at);
}

// A record of the module's own table (not of the procedure being compiled).
bool isModuleRecord(Generator& g, std::uint16_t record) {
    // The record's own name is looked up in the module's tables and the offsets are compared. A
    // local that hides a module variable of the same name finds the other record there, and the
    // answer is false.
    std::uint16_t nameOffset = recordWord(g.module, record, HeadName);
    std::u16string name(nameText(&g.module->nameTable, nameOffset), nameLength(&g.module->nameTable, nameOffset));
    for (const SymbolTable* table : {&g.module->procedureTable, &g.module->importTable}) {
        std::uint8_t* found = findSymbolRecord(table, g.module->dataArea, hashOf(name), nameOffset);
        if (found && found - g.module->dataArea == record) return true;
    }
    return false;
}

namespace {

std::uint16_t findTypeOfKind(Generator& g, const std::u16string& name, std::uint16_t kind) {
    // lookupName does not enter a new name; NoName means that the module's name table lacks it, so
    // none of the module's own types can bear it and the search goes straight to other modules.
    std::uint16_t nameOffset = lookupName(&g.module->nameTable, name.data(), static_cast<std::uint16_t>(name.size()));
    if (nameOffset != NoName && nameOffset != 0) {
        if (std::uint8_t* found = findTypeRecord(g.module, hashOf(name), nameOffset)) {
            // A hit in the module's own type table ends the search even when the kind is wrong, so
            // an own class hides another module's user type of the same name.
            std::uint16_t flags = readWord(found + HeadFlags);
            // A private class another module's public one derives from is known here by record only.
            if (readWord(found + HeadKind) != kind ||
                (flags & (SymbolDefinedElsewhere | SymbolPublic)) == SymbolDefinedElsewhere)
                return 0;
            return static_cast<std::uint16_t>(found - g.module->dataArea);
        }
    }
    // Then the public classes and types of the modules used and of the published ones, imported once.
    if ((kind != RecordScriptClass && kind != RecordUserType) || !g.module->engine || name.empty() ||
        name.size() > MaxNameLength)
        return 0;
    std::uint16_t record = findSymbolByName(g.module, name.data(), static_cast<std::uint16_t>(name.size()),
                                            SearchTypeNamespace | SearchImport | SearchUseList | SearchPublished);
    // The search goes by name in a namespace that classes and user types share, so the kind has to
    // be checked afterwards.
    return record && recordKind(g.module, record) == kind ? record : 0;
}

}  // namespace

std::uint16_t findUserType(Generator& g, const std::u16string& name) { return findTypeOfKind(g, name, RecordUserType); }

namespace {

std::u16string upperText(Generator& g, std::uint16_t id) {
    std::u16string text = g.context.services.loadText(id);
    for (char16_t& c : text) c = g.context.services.upperCase(c);
    return text;
}

// The name must be upper-cased already. The two texts are loaded from the language module at each
// call, so the comparison follows its language.
bool isModuleRoutineName(Generator& g, const std::u16string& upperName) {
    return upperName == upperText(g, InitializeName) || upperName == upperText(g, TerminateName);
}

}  // namespace

bool isReservedTypeName(Generator& g, const std::u16string& upperName) {
    return upperName == upperText(g, ReservedTypeName);
}

std::uint16_t findScriptClass(Generator& g, const std::u16string& name) {
    return findTypeOfKind(g, name, RecordScriptClass);
}

std::uint16_t findNamedType(Generator& g, const SyntaxNode* first, std::uint16_t kind) {
    // The list holds either one type name or a pair `M.T`; the second part counts only when the
    // next sibling is a Name node. A single name is looked up among the module's own types first,
    // while a pair goes straight to the used module.
    if (!first) return 0;
    const SyntaxNode* second = first->nextSibling;
    if (!second || second->kind != node_kind::Name) return findTypeOfKind(g, g.nameOf(first), kind);
    // `M.T`: the public class or type T of the module this one uses under the name M.
    std::u16string use = g.nameOf(first), name = g.nameOf(second);
    // Without an engine there are no other modules to ask, and a part longer than 40 units is
    // refused before the import.
    if (!g.module->engine || use.size() > MaxNameLength || name.empty() || name.size() > MaxNameLength) return 0;
    std::uint16_t record = importTypeThroughUse(g.module, use.data(), static_cast<std::uint16_t>(use.size()),
                                                name.data(), static_cast<std::uint16_t>(name.size()));
    return record && recordKind(g.module, record) == kind ? record : 0;
}

std::uint16_t findNamedClass(Generator& g, const SyntaxNode* first) {
    return findNamedType(g, first, RecordScriptClass);
}

std::uint16_t findNamedUserType(Generator& g, const SyntaxNode* first) {
    return findNamedType(g, first, RecordUserType);
}

// Joins both parts of `M.T` with a dot for messages; a null node gives an empty text.
std::u16string spellingOfTypeName(Generator& g, const SyntaxNode* first) {
    if (!first) return {};
    const SyntaxNode* second = first->nextSibling;
    if (!second || second->kind != node_kind::Name) return g.spellingOf(first);
    return g.spellingOf(first) + u"." + g.spellingOf(second);
}

std::uint32_t memberLayoutBytes(Generator& g, std::uint16_t type, std::uint16_t typeRecord) {
    // The third argument has two meanings: the length for a fixed-length text, the type record
    // otherwise. The length is the one declaredTypeWord left in the generator, so the member must
    // be laid out before another type is read.
    return memberCellBytes(g.module, type, (type & DeclaredFixedText) ? g.fixedTextLength : typeRecord);
}

// A duplicate is reported at the later member and answered with false, so that the caller can skip
// it while the first member stays.
bool memberNameFree(Generator& g, const MemberLayout& body, const SyntaxNode* name) {
    if (!findTypeMember(g, body.record, g.nameOf(name))) return true;
    std::u16string text = g.spellingOf(name);
    g.diagnostic(diagnostic::NameAlreadyDeclaredHereOrStillBeingDeclared, name, &text);
    return false;
}

std::uint16_t layOutMember(Generator& g, MemberLayout& body, const SyntaxNode* name, std::uint16_t type,
                           std::uint16_t typeRecord, std::uint16_t flags) {
    // An array or a list takes 16 bytes in the record whatever its elements are.
    std::uint32_t bytes = (type & (DeclaredArray | DeclaredList)) ? 16 : memberLayoutBytes(g, type, typeRecord);
    // The alignment follows from the size and is at most 8. A fixed-length text is aligned to 2
    // however long it is, as it is a run of 16-bit units.
    std::uint32_t align = (type & DeclaredFixedText) ? 2 : bytes >= 8 ? 8 : bytes >= 4 ? 4 : bytes >= 2 ? 2 : 1;
    // Rounds the offset up to the alignment, which works because the alignment is a power of two:
    // size 5 with alignment 4 gives (5 + 3) & ~3 = 8.
    std::uint32_t at = (body.size + align - 1) & ~(align - 1);
    // The limit is checked before anything is inserted, so a refused member leaves both the table
    // and the layout as they were.
    if (at + bytes > MaxLayoutBytes) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::OutOfStorageForVariables, name, &text);
        return 0;
    }
    std::uint16_t record = insertRecord(g, body.record, 16, 3, g.nameOf(name), RecordVariable, flags);
    setRecordWord(g.module, record, HeadType, type);
    setRecordWord(g.module, record, VariableStorage, static_cast<std::uint16_t>(at));
    // One word of the record holds either the text's length or the offset of its type record; the
    // DeclaredFixedText bit in the type word tells which.
    if (type & DeclaredFixedText) setRecordWord(g.module, record, VariableTypeRecord, g.fixedTextLength);
    if (typeRecord) setRecordWord(g.module, record, VariableTypeRecord, typeRecord);
    body.size = at + bytes;
    // The largest alignment met is kept, since the size of the whole record is rounded to it at
    // the end.
    if (align > body.alignment) body.alignment = align;
    return record;
}

// Not made through insertRecord, because the record is linked into the module's type table, not
// into its procedure table or a local one.
std::uint16_t newUserTypeRecord(Generator& g, const std::u16string& upper, bool isPublic) {
    std::uint16_t nameOffset = g.moduleName(upper);
    std::uint16_t record = allocModuleRecord(g.module, UserTypeRecordSize, 3);
    insertSymbolRecord(&g.module->typeTable, g.module->dataArea, record, hashOf(upper), RecordUserType,
                       isPublic ? SymbolPublic : 0);
    setRecordWord(g.module, record, HeadName, nameOffset);
    return record;
}

// Type ... End Type: a kind-10 record in the class and type table whose members are laid out
// in order, each at its natural alignment (at most 8); the size is rounded to that alignment.
// Each member's diagnostics stand at its own line.
void declareUserType(Generator& g, SyntaxNode* statement) {
    SyntaxNode* name = nullptr;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::Name) {
            name = c;
            break;
        }
    if (!name) return;
    // Diagnostics take their line from here, so it is set before the first check that may report.
    g.context.statementLine = lineOf(statement);
    std::u16string text = g.spellingOf(name);
    std::u16string upper = g.nameOf(name);
    if (g.procedure) {
        g.diagnostic(diagnostic::StatementIsNotAllowedInsideProcedure, name, &text);
        return;
    }
    if (isReservedTypeName(g, upper)) {
        g.diagnostic(diagnostic::NameIsReserved, name, &text);
        return;
    }
    // There are three outcomes. RefusedCompletion ends the declaration, a nonzero offset is the
    // record of an earlier forward declaration that is filled in below, and 0 asks for a new
    // record. Only in the last case must the name be free among types, classes and all other
    // symbols in view.
    std::uint16_t record = completeForwardType(g, statement, name, RecordUserType);
    if (record == RefusedCompletion) return;
    if (!record && (findUserType(g, upper) || findScriptClass(g, upper) || findSymbol(g, upper))) {
        g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
        return;
    }
    // Private unless written Public or under Option Public, as a class is: other modules see
    // only public types.
    bool isPublic = g.defaultPublic;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::PublicScope) isPublic = true;
        if (c->kind == node_kind::PrivateScope) isPublic = false;
    }
    // The scope found above is used for a new record only; nothing here changes the flags of one
    // that was declared forward.
    if (!record) record = newUserTypeRecord(g, upper, isPublic);
    MemberLayout body{record, 0, 1};
    int members = 0;
    for (SyntaxNode* m = name->nextSibling; m; m = m->nextSibling) {
        if (m->kind != node_kind::TypeMember && m->kind != node_kind::TypeArrayMember) continue;
        SyntaxNode* memberName = m->firstChild;
        if (!memberName) continue;
        g.context.statementLine = lineOf(m);
        std::u16string memberText = g.spellingOf(memberName);
        SyntaxNode* typeClause = nullptr;
        for (SyntaxNode* c = memberName->nextSibling; c; c = c->nextSibling)
            if (c->kind >= node_kind::AsType && c->kind <= node_kind::AsFixedString) typeClause = c;
        if (!memberNameFree(g, body, memberName)) continue;
        // Cleared so that a type named by the member before cannot be taken for this member's.
        g.lastTypeRecord = 0;
        std::uint16_t type = declaredTypeWord(g, memberName, typeClause);
        // The type's record is in the table before its members are read, so a member can name it.
        // Its size would then depend on itself, so the compile ends here.
        if (g.lastTypeRecord == record) g.fatalDiagnostic(diagnostic::TypeCannotContainItself, memberName, &memberText);
        std::uint16_t typeRecord = (type & DeclaredUserType) ? g.lastTypeRecord : 0;
        if (type & (DeclaredScriptClass | DeclaredHostClass)) {
            g.diagnostic(diagnostic::IllegalTypeMember, memberName,
                         &memberText);  // a record holds no object references
            continue;
        }
        // A refused array member is skipped and the next one is tried, while a plain member that
        // no longer fits ends the loop: layOutMember answers 0 when the layout limit is passed,
        // and later members would meet the same limit or lie in the wrong order.
        if (m->kind == node_kind::TypeArrayMember) {
            if (!layOutArrayMember(g, body, memberName, type, typeRecord, StorageMember | SymbolPublic)) continue;
        } else if (!layOutMember(g, body, memberName, type, typeRecord, StorageMember | SymbolPublic)) {
            break;
        }
        ++members;
    }
    if (!members) g.diagnostic(diagnostic::TypeMustHaveAtLeastOneMember, name, &text);
    // A Long followed by an Integer ends at 6 with alignment 4, so the storage size becomes 8
    // while TypeLength keeps 6. A type left without members gets size 1, so its storage size is
    // not 0.
    std::uint32_t size = (body.size + body.alignment - 1) & ~(body.alignment - 1);
    setRecordWord(g.module, record, TypeStorageSize, static_cast<std::uint16_t>(size ? size : 1));
    setRecordWord(g.module, record, TypeLength, static_cast<std::uint16_t>(body.size));
}

std::uint16_t findClassMember(Generator& g, std::uint16_t classRecord, const std::u16string& name, bool withBases) {
    // The walk starts at the class itself and moves to its base, so the nearest member of a name
    // wins. Without withBases the step gives 0 and the loop ends after one class.
    for (std::uint16_t c = classRecord; c; c = withBases ? recordWord(g.module, c, ClassBase) : 0)
        if (std::uint16_t member = findTypeMember(g, c, name)) return member;
    return 0;
}

std::uint16_t findTypeMember(Generator& g, std::uint16_t typeRecord, const std::u16string& name) {
    std::uint16_t nameOffset = lookupName(&g.module->nameTable, name.data(), static_cast<std::uint16_t>(name.size()));
    // Offset 0 ends the search, but NoName skips just the table lookup: a class of another module
    // can have a member whose name this module has not met, so the import further down must still
    // be tried.
    if (nameOffset == 0) return 0;
    std::uint8_t* found =
        nameOffset == NoName
            ? nullptr
            : findSymbolRecord(reinterpret_cast<SymbolTable*>(g.module->dataArea + typeRecord + TypeMembers),
                               g.module->dataArea, hashOf(name), nameOffset);
    if (found) return static_cast<std::uint16_t>(found - g.module->dataArea);
    // A class of another module: its member is imported on first mention.
    if (!g.module->engine || name.empty() || name.size() > MaxNameLength ||
        !(recordWord(g.module, typeRecord, HeadFlags) & SymbolDefinedElsewhere))
        return 0;
    return importClassMember(g.module, typeRecord, name.data(), static_cast<std::uint16_t>(name.size()));
}

std::uint8_t typeCodeOf(std::uint16_t compileType) {
    static constexpr std::uint8_t codes[16] = {0, 2, 3, 4, 5, 6, 8, 7, 12, 9, 0, 0, 0, 9, 0, 0};
    // The mask drops the flag bits, so an array's type word gives the code of its elements.
    // declareConstant runs the table the other way, from a value's type to the compile type.
    return codes[compileType & CompileTypeMask];
}

std::uint16_t declaredTypeWord(Generator& g, const SyntaxNode* name, const SyntaxNode* typeClause) {
    // A name node carries the type of its suffix in markerLine, 0 for none. The answer is the type
    // word, and what it cannot hold is left in the generator: g.lastTypeRecord for object types,
    // g.fixedTextLength for fixed-length texts. g.lastTypeRecord is not cleared here, so callers
    // clear it first. With neither suffix nor clause the answer is 0.
    std::uint16_t suffix = name ? name->markerLine : 0;
    if (!typeClause) return suffix;
    SyntaxNode* inner = typeClause->firstChild;
    // When both are written the conflict is reported and the suffix keeps its effect, so the
    // clause is not read at all.
    if (suffix) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::TypeSuffixAndAsClauseCannotBothBeGiven, name, &text);
        return suffix;
    }
    switch (typeClause->kind) {
        case node_kind::AsType:
            // A name that is no built-in type leaves the switch and is looked up below.
            if (inner && inner->kind == node_kind::BuiltinTypeName) return typeOfKeyword(inner->value);
            break;
        case node_kind::AsNew: {
            // A record is no object to create; objects of classes are created by their run time.
            const SyntaxNode* created = inner && inner->firstChild ? inner->firstChild : inner;
            // declareStatement resolves `As New` of a class before it calls this, so what arrives
            // from there is a user type, a name that is no class, or a clause without a name. The
            // first gets its own message; in all cases the type becomes Variant.
            bool record = findNamedUserType(g, created);
            std::u16string text = record ? spellingOfTypeName(g, created) : g.spellingOf(name);
            g.diagnostic(record ? diagnostic::UserDefinedTypeCannotBeCreatedWithNew : diagnostic::NewIsNotAllowedHere,
                         name, &text);
            return TypeVariant;
        }
        case node_kind::AsFixedString: {
            Value length{};
            std::uint16_t textName = 0;
            // The evaluation must come first in the condition, as it fills both length and
            // textName. A text constant, a number of another type, 0 or 32001 is refused, and the
            // declaration goes on as an ordinary String.
            if (!evaluateConstant(g, inner, length, textName) || textName ||
                (length.type & TypeMask) != static_cast<std::uint16_t>(ValueType::Integer) ||
                length.payload.integer < 1 || length.payload.integer > MaxFixedTextLength) {
                g.diagnostic(diagnostic::FixedLengthStringLengthMustBeIntegerConstantFrom1To32000, name);
                return TypeString;
            }
            // The length travels beside the type word and has to be used before the next
            // fixed-length clause overwrites it.
            g.fixedTextLength = static_cast<std::uint16_t>(length.payload.integer);
            return DeclaredFixedText | TypeString;
        }
        default:
            break;
    }
    // A user type, a script class or a host class.
    const SyntaxNode* typeName = inner && inner->firstChild ? inner->firstChild : inner;
    std::u16string text = spellingOfTypeName(g, typeName);
    // `M.T` names a class or type of the module used as M.
    bool qualified = typeName && typeName->nextSibling && typeName->nextSibling->kind == node_kind::Name;
    if (typeName && !qualified && typeName->markerLine) {
        g.diagnostic(diagnostic::TypeSuffixDoesNotMatchTypeOfProcedure, typeName,
                     &text);  // a type name takes no suffix
        return TypeVariant;
    }
    // The order decides between equal names: user type, then script class, then host class. A user
    // type that is only declared forward is passed over unless g.forwardTypeUse is set, and if no
    // class has the name either, it ends as not declared.
    std::uint16_t userType = findNamedUserType(g, typeName);
    // A record only declared has no layout yet: a parameter (a reference) may name it.
    if (userType && (!isForwardOnly(g, userType) || g.forwardTypeUse)) {
        g.lastTypeRecord = userType;
        return CompileTypeObject | DeclaredUserType;
    }
    if (std::uint16_t type = findNamedClass(g, typeName)) {
        g.lastTypeRecord = type;
        return CompileTypeObject | DeclaredScriptClass;
    }
    // Host classes belong to no module, so a qualified name is not looked up among them.
    if (std::uint16_t type = typeName && !qualified ? findHostClass(g, g.nameOf(typeName)) : 0) {
        g.lastTypeRecord = type;
        return CompileTypeObject | DeclaredHostClass;
    }
    g.diagnostic(diagnostic::NotDeclaredType, typeName ? typeName : name, &text);
    return TypeVariant;
}

std::uint16_t findSymbol(Generator& g, const std::u16string& name) {
    // `Base..Member`: the name's next lookup answers the member as the named class has it.
    if (g.baseMember && name == g.baseMemberName) {
        std::uint16_t member = g.baseMember;
        // Cleared at the first match, so a second mention of the same name goes through the
        // ordinary scopes again.
        g.baseMember = 0;
        return member;
    }
    // The scopes are tried in the order locals, members of the current class and its bases, the
    // module's own table, other modules; an inner name hides an outer one. NoName skips the locals
    // and the module's table, which cannot hold such a name, but not the other two.
    std::uint16_t nameOffset = lookupName(&g.module->nameTable, name.data(), static_cast<std::uint16_t>(name.size()));
    if (nameOffset == 0 || name.empty()) return 0;
    std::uint16_t hash = hashOf(name);
    if (nameOffset != NoName) {
        if (g.procedure) {
            if (uint8_t* r =
                    findSymbolRecord(tableAt(g, g.procedure, ProcedureLocals), g.module->dataArea, hash, nameOffset))
                return static_cast<std::uint16_t>(r - g.module->dataArea);
        }
    }
    // A member of the class, or of a base class of another module, whose name this module has not met.
    if (std::uint16_t member = g.currentClass ? findClassMember(g, g.currentClass, name, true) : 0) return member;
    if (nameOffset != NoName) {
        if (uint8_t* r = findSymbolRecord(&g.module->procedureTable, g.module->dataArea, hash, nameOffset))
            return static_cast<std::uint16_t>(r - g.module->dataArea);
    }
    // Then the public names of the modules used and of the published ones, imported once.
    if (!g.module->engine || name.size() > MaxNameLength) return 0;
    // A hit may bring a record into this module, so even a call that merely asks whether a name is
    // free can change the tables.
    return findSymbolByName(g.module, name.data(), static_cast<std::uint16_t>(name.size()),
                            SearchImport | SearchUseList | SearchPublished);
}

std::uint16_t declareVariable(Generator& g, const SyntaxNode* name, std::uint16_t typeWord, bool isPublic,
                              bool isStatic, const ArrayShape* shape) {
    std::u16string upper = g.nameOf(name);
    std::uint16_t existing = findSymbol(g, upper);
    if (existing) {
        // At module level any record found is a clash. Inside a procedure a record of the module's
        // own or imported names is merely hidden by the new local, while a parameter or an earlier
        // local is a clash.
        bool sameScope = !g.procedure || !isModuleRecord(g, existing);
        std::uint16_t kind = recordKind(g.module, existing);
        if (sameScope || (g.procedure == 0 && kind != RecordVariable)) {
            // A name the code used before declaring it was declared then, with another type.
            std::u16string text = g.spellingOf(name);
            g.diagnostic(g.implicitRecords.count(existing) ? diagnostic::NameWasUsedBeforeItsDeclaration
                         : kind == RecordVariable          ? diagnostic::AlreadyDeclared
                                                           : diagnostic::AlreadyDeclaredAsSomethingElse,
                         name, &text);
            return 0;
        }
    }
    // A static local keeps its value between calls: module storage, named in the procedure.
    std::uint16_t storageClass = g.procedure && !isStatic && !g.allLocalsStatic ? StorageLocal : StorageModule;
    // A variable of a procedure is not marked public, whatever isPublic says.
    std::uint16_t flags = static_cast<std::uint16_t>(storageClass | (isPublic && !g.procedure ? SymbolPublic : 0));
    // A fixed-length text keeps its characters in place.
    std::uint32_t bytes = VariableCellBytes;
    // Sizes are rounded up to 16 bytes: a text of 10 units needs 20, and (20 + 15) & ~15 gives 32.
    if (typeWord & DeclaredFixedText) bytes = (2u * g.fixedTextLength + 15u) & ~15u;
    std::uint16_t typeRecord =
        (typeWord & (DeclaredUserType | DeclaredScriptClass | DeclaredHostClass)) ? g.lastTypeRecord : 0;
    // A record lies in the variable itself, so the cell is as large as the type. Arrays and lists
    // of records keep the plain cell here; a known array shape then sets the size on the next
    // line.
    if ((typeWord & DeclaredUserType) && !(typeWord & (DeclaredArray | DeclaredList)))
        bytes = (recordWord(g.module, typeRecord, TypeStorageSize) + 15u) & ~15u;
    if (shape) bytes = (shape->bytes + 15u) & ~15u;
    // 0xFFF0 is the largest multiple of 16 that fits 16 bits. Without this step the cast below
    // would wrap to a small size; for a local the value is over MaxFrameBytes, so allocateStorage
    // refuses it.
    if (bytes > 0xFFFF) bytes = 0xFFF0;
    // A static local has to ask for module storage directly, because allocateStorage would see
    // g.procedure and take the cell from the frame.
    std::uint16_t storage = storageClass == StorageModule && g.procedure
                                ? allocateModuleStorage(g, static_cast<std::uint16_t>(bytes), name)
                                : allocateStorage(g, static_cast<std::uint16_t>(bytes), name);
    // An array's record has its further word, whether or not its shape is known.
    bool array = shape || (typeWord & DeclaredArray);
    std::uint16_t record = insertRecord(g, g.procedure, array ? ArrayVariableRecordSize : VariableRecordSize, 3, upper,
                                        RecordVariable, flags);
    setRecordWord(g.module, record, HeadType, typeWord);
    setRecordWord(g.module, record, VariableStorage, storage);
    // A dynamic array has the longer record as well, but no shape to enter here.
    if (shape) setRecordWord(g.module, record, VariableArrayShape, shape->record);
    if (typeWord & DeclaredFixedText) setRecordWord(g.module, record, VariableTypeRecord, g.fixedTextLength);
    if (typeRecord) setRecordWord(g.module, record, VariableTypeRecord, typeRecord);
    return record;
}

std::uint16_t declareAliasVariable(Generator& g, const SyntaxNode* name) {
    // The alias gets the 48 bytes of a loop's state instead of a 16-byte cell, and its type stays
    // unknown. The name is not looked up here, so the caller has to settle whether it is free.
    std::uint16_t storage = allocateStorage(g, LoopStateBytes, name);
    std::uint16_t flags = g.procedure ? StorageLocal : StorageModule;
    std::uint16_t record =
        insertRecord(g, g.procedure, VariableRecordSize, 3, g.nameOf(name), RecordAliasVariable, flags);
    setRecordWord(g.module, record, HeadType, TypeUnknown);
    setRecordWord(g.module, record, VariableStorage, storage);
    return record;
}

namespace {

// Records without a name can stand side by side in one table: findSymbol answers 0 for an empty
// name, so the returned offset is the way to reach them.
std::uint16_t declareNameless(Generator& g, std::uint16_t kind, std::uint16_t bytes, std::uint16_t flags,
                              std::uint16_t typeWord) {
    std::uint16_t storage = allocateStorage(g, bytes, nullptr);
    flags = static_cast<std::uint16_t>(flags | (g.procedure ? StorageLocal : StorageModule));
    std::uint16_t record = insertRecord(g, g.procedure, VariableRecordSize, 3, std::u16string(), kind, flags);
    setRecordWord(g.module, record, HeadType, typeWord);
    setRecordWord(g.module, record, VariableStorage, storage);
    return record;
}

}  // namespace

std::uint16_t declareLoopState(Generator& g) { return declareNameless(g, RecordLoopState, LoopStateBytes, 0, 0); }

std::uint16_t declareHiddenVariable(Generator& g, std::uint16_t typeWord) {
    // An ordinary 16-byte cell of the current scope; SymbolHidden sets its record apart from the
    // variables the source names.
    return declareNameless(g, RecordVariable, VariableCellBytes, SymbolHidden, typeWord);
}

std::uint16_t resolveVariable(Generator& g, const SyntaxNode* name) {
    std::u16string upper = g.nameOf(name);
    // A known name is answered only when its suffix agrees; after the mismatch is reported the
    // answer is 0, as it is for a name that had to be declared.
    if (std::uint16_t record = findSymbol(g, upper)) return checkSuffix(g, name, record) ? record : 0;
    if (g.declareRequired) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::VariableNotDeclared, name, &text);
        return 0;
    }
    // Set before the declaration is tried, so that an Option Declare further down is told that it
    // comes too late.
    g.implicitDeclared = true;
    // The suffix decides the type first; without one, the default for the name's initial letter
    // does.
    std::uint16_t type = name->markerLine;
    if (!type) type = defaultTypeOf(g.context, upper);
    std::uint16_t record = declareVariable(g, name, type, false, false);
    // Remembered so that a later declaration of the name is reported as coming after its use and
    // not as a plain duplicate.
    if (record) g.implicitRecords.insert(record);
    return record;
}

bool checkSuffix(Generator& g, const SyntaxNode* name, std::uint16_t record) {
    std::uint16_t suffix = name->markerLine;
    // A name may be written without its suffix anywhere, so there is nothing to compare.
    if (!suffix) return true;
    std::uint16_t kind = recordKind(g.module, record);
    if (kind == RecordAliasVariable) {  // an alias takes its type from the collection, never a suffix
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::ForAllAliasVariableCannotHaveTypeSuffix, name, &text);
        return false;
    }
    std::uint16_t type = recordWord(g.module, record, HeadType);
    // These procedures give no value, so the suffix is compared with TypeNoValue instead of the
    // stored type word.
    if (kind == RecordSub || kind == RecordHostProcedure) type = TypeNoValue;
    // The mask drops flags such as array or by value, so `a$` fits an array of String. Types that
    // refer to a record are excluded, because no suffix can stand for them.
    if ((type & CompileTypeMask) == suffix && !(type & (DeclaredUserType | DeclaredHostClass | DeclaredScriptClass)))
        return true;
    std::u16string text = g.spellingOf(name);
    g.diagnostic(kind == RecordSub ? diagnostic::TypeSuffixDoesNotMatchTypeOfProcedure
                                   : diagnostic::TypeSuffixDoesNotMatchDataType,
                 name, &text);
    return false;
}

void declareStatement(Generator& g, SyntaxNode* statement) {
    bool isPublic = g.defaultPublic;
    g.declarationSeen = true;
    bool isStatic = statement->extra == 1;
    if (isStatic && (!g.procedure || g.currentClass)) {
        // Static keeps a local's value between calls: only procedures of the module have them.
        std::u16string text;
        g.diagnostic(diagnostic::StaticIsAllowedOnlyInsideProcedure, statement, &text);
        // The variables are declared all the same, as ordinary ones, so their later uses still
        // find a record.
        isStatic = false;
    }
    // Scope words and declarators stand in one list: a scope word sets isPublic for the items
    // after it, starting from the module's default.
    for (SyntaxNode* item = statement->firstChild; item; item = item->nextSibling) {
        if ((item->kind == node_kind::PublicScope || item->kind == node_kind::PrivateScope) && g.procedure) {
            g.diagnostic(diagnostic::PublicAndPrivateAreNotAllowedInsideProcedure,
                         statement);  // locals are seen by their procedure only
            continue;
        }
        if (item->kind == node_kind::PublicScope) {
            isPublic = true;
            continue;
        }
        if (item->kind == node_kind::PrivateScope) {
            isPublic = false;
            continue;
        }
        SyntaxNode* name = item->firstChild;
        if (!name) continue;
        std::u16string text = g.spellingOf(name);
        SyntaxNode* typeClause = nullptr;
        for (SyntaxNode* c = name->nextSibling; c; c = c->nextSibling)
            if (c->kind >= node_kind::AsType && c->kind <= node_kind::AsFixedString) typeClause = c;
        // The array and list declarators have consecutive node kinds, so a range test covers them.
        // Such a variable has no single object that New could make.
        if (typeClause && typeClause->kind == node_kind::AsNew && item->kind >= node_kind::FixedArrayDeclarator &&
            item->kind <= node_kind::ListDeclarator) {
            g.diagnostic(diagnostic::ArraysAndListsCannotBeCreatedWithNew, name, &text);
            continue;
        }
        // Cleared for each item, since declareVariable and the check of public types read it and
        // an earlier item's type must not remain.
        g.lastTypeRecord = 0;
        // `As New` of a script class declares a variable of the class whose object is made here.
        std::uint16_t createdClass = 0;
        std::uint16_t createdHostClass = 0;  // `As New` of a host class: made by the host here
        // Classes are resolved here because declaredTypeWord refuses `As New`. A name with a
        // suffix, a user type or an unknown name leaves both offsets 0 and gets its diagnostic
        // there.
        if (typeClause && typeClause->kind == node_kind::AsNew && !name->markerLine && typeClause->firstChild) {
            const SyntaxNode* inner = typeClause->firstChild;
            const SyntaxNode* className = inner->firstChild ? inner->firstChild : inner;
            createdClass = findNamedClass(g, className);
            if (!createdClass && !(className->nextSibling && className->nextSibling->kind == node_kind::Name))
                createdHostClass = findHostClass(g, g.nameOf(className));
        }
        std::uint16_t type = createdClass       ? std::uint16_t(CompileTypeObject | DeclaredScriptClass)
                             : createdHostClass ? std::uint16_t(CompileTypeObject | DeclaredHostClass)
                                                : declaredTypeWord(g, name, typeClause);
        // declaredTypeWord did not run for these, so its second result is set by hand for the
        // check below and for declareVariable.
        if (createdClass) g.lastTypeRecord = createdClass;
        if (createdHostClass) g.lastTypeRecord = createdHostClass;
        if (isPublic && !g.procedure && (type & (DeclaredScriptClass | DeclaredUserType)) &&
            !(recordWord(g.module, g.lastTypeRecord, HeadFlags) & SymbolPublic)) {
            g.diagnostic(diagnostic::PublicVariableCannotHavePrivateType, name,
                         &text);  // other modules could not name its type
            continue;
        }
        if (item->kind == node_kind::FixedArrayDeclarator || item->kind == node_kind::DynamicArrayDeclarator)
            type |= DeclaredArray;
        if (item->kind == node_kind::ListDeclarator) type |= DeclaredList;
        ArrayShape shape;
        // The shape is worked out before the variable is declared, because the variable's storage
        // size comes from it. If that fails the item is left undeclared and the next one is taken.
        if (item->kind == node_kind::FixedArrayDeclarator &&
            !declareArrayShape(g, name, type, (type & DeclaredUserType) ? g.lastTypeRecord : 0,
                               (type & DeclaredFixedText) ? g.fixedTextLength : 0, shape))
            continue;
        std::uint16_t record = declareVariable(g, name, type, isPublic, isStatic,
                                               item->kind == node_kind::FixedArrayDeclarator ? &shape : nullptr);
        // The flag marks an array that was declared without bounds; it is added to the storage
        // flags already in the record.
        if (record && item->kind == node_kind::DynamicArrayDeclarator)
            setRecordWord(g.module, record, HeadFlags, recordWord(g.module, record, HeadFlags) | SymbolDynamicArray);
        // The code that makes the object comes after the declaration, as it needs the variable's
        // record.
        if (record && createdClass) generateDeclaredCreation(g, record, createdClass, typeClause);
        if (record && createdHostClass) generateDeclaredHostCreation(g, record, createdHostClass, typeClause);
    }
}

void declareConstant(Generator& g, const SyntaxNode* item, bool isPublic) {
    SyntaxNode* name = item->firstChild;
    SyntaxNode* expression = name ? name->nextSibling : nullptr;
    if (!expression) return;
    Value value{};
    std::uint16_t textName = 0;
    std::u16string text = g.spellingOf(name);
    // Kept so that a failed evaluation can be told apart: an unchanged count means that nothing
    // was reported yet.
    std::uint16_t errors = g.context.errorCount;
    if (!evaluateConstant(g, expression, value, textName)) {
        // A failure the evaluation reported already needs no second diagnostic.
        if (g.context.errorCount == errors) g.diagnostic(diagnostic::ValueIsNotConstant, name, &text);
        return;
    }
    std::u16string upper = g.nameOf(name);
    // The same scope rule as for variables: a constant inside a procedure may hide a name of the
    // module, but not one of its own scope.
    if (std::uint16_t existing = findSymbol(g, upper); existing && (g.procedure == 0 || !isModuleRecord(g, existing))) {
        g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
        return;
    }
    std::uint16_t flags = g.procedure ? StorageLocal : std::uint16_t(StorageModule | (isPublic ? SymbolPublic : 0));
    // Alignment mask 7 puts the record at a multiple of 8, where variables get by with 4, because
    // a whole Value is copied into it.
    std::uint16_t record = insertRecord(g, g.procedure, ConstantRecordSize, 7, upper, RecordConstant, flags);
    // A text constant is kept as an offset into the name table, with an empty Value beside it; a
    // number, Boolean or date is stored as the Value itself.
    if (textName) {
        setRecordWord(g.module, record, HeadType, TypeString);
        setRecordWord(g.module, record, ConstantTextName, textName);
        Value empty{};
        std::memcpy(g.module->dataArea + record + ConstantAt, &empty, sizeof empty);
    } else {
        std::uint16_t type = 0;
        // Searches the compile type whose run-time code equals the value's type, from Integer up
        // to Date. If none matches, the type word is 0.
        for (std::uint16_t t = TypeInteger; t <= TypeDate; ++t)
            if (typeCodeOf(t) == (value.type & TypeMask)) type = t;
        setRecordWord(g.module, record, HeadType, type);
        std::memcpy(g.module->dataArea + record + ConstantAt, &value, sizeof value);
    }
}

namespace {

// The parameters of a procedure head (node kind 45) into its local table, after the result.
void declareParameters(Generator& g, std::uint16_t procedure, SyntaxNode* list, std::uint16_t firstCell) {
    std::uint16_t count = 0;
    // Parameters are numbered by cell and not by bytes. For a function cell 0 is the result, so in
    // `F(a, b)` a gets 1 and b gets 2; in a Sub they get 0 and 1.
    std::uint16_t cell = firstCell;
    for (SyntaxNode* p = list ? list->firstChild : nullptr; p; p = p->nextSibling) {
        SyntaxNode* name = p->firstChild;
        if (!name) continue;
        std::u16string upper = g.nameOf(name);
        std::u16string text = g.spellingOf(name);
        // Refused parameters count here too. The 32nd is reported once and the rest of the list is
        // left unread.
        if (++count > MaxParameters) {
            g.diagnostic(diagnostic::TooManyParameters, name, &text);
            break;
        }
        std::uint16_t saved = g.procedure;
        // Switched so that findSymbol searches the locals of the procedure being declared, and put
        // back right after the lookup.
        g.procedure = procedure;
        // Only a parameter is a clash; a name of the module or of a class is hidden by the new
        // one. The result variable made in declareSubOrFunction is stored as a parameter as well,
        // so a parameter with the function's own name is refused.
        bool duplicate = findSymbol(g, upper) &&
                         (recordWord(g.module, findSymbol(g, upper), HeadFlags) & StorageClassMask) == StorageParameter;
        g.procedure = saved;
        if (duplicate) {
            g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
            continue;
        }
        SyntaxNode* typeClause = childOfKind(p, node_kind::AsType);
        if (!typeClause) typeClause = childOfKind(p, node_kind::AsNew);
        if (!typeClause) typeClause = childOfKind(p, node_kind::AsFixedString);
        g.lastTypeRecord = 0;
        // Lets the type be a record that has only been declared so far; reset at once, so that
        // other declarations still demand a finished layout.
        g.forwardTypeUse = true;
        std::uint16_t type = declaredTypeWord(g, name, typeClause);
        g.forwardTypeUse = false;
        if ((type & (DeclaredUserType | DeclaredScriptClass)) && p->kind == node_kind::ByValParameter) {
            g.diagnostic(diagnostic::ObjectArrayOrListCannotBePassedByValue, name, &text);
            continue;
        }
        if (type & DeclaredFixedText) {  // the caller's text has its own length
            g.diagnostic(diagnostic::ParameterCannotBeFixedLengthString, name, &text);
            continue;
        }
        // The node's extra word tells the two containers apart: 1 is a list, anything else an
        // array.
        if (p->kind == node_kind::ContainerParameter) type |= p->extra == 1 ? DeclaredList : DeclaredArray;
        if (p->kind == node_kind::ByValParameter) type |= DeclaredByValue;
        std::uint16_t recordBytes = (type & DeclaredArray) ? ArrayVariableRecordSize : VariableRecordSize;
        std::uint16_t record = insertRecord(g, procedure, recordBytes, 3, upper, RecordVariable, StorageParameter);
        setRecordWord(g.module, record, HeadType, type);
        setRecordWord(g.module, record, VariableStorage, cell++);
        if (type & (DeclaredUserType | DeclaredScriptClass | DeclaredHostClass))
            setRecordWord(g.module, record, VariableTypeRecord, g.lastTypeRecord);
    }
    // Counts the cells given out, so refused parameters and the result are left out: in `F(a, b)`
    // the cell ends at 3 and 3 - 1 = 2 is stored.
    setRecordWord(g.module, procedure, ProcedureParameterCount, static_cast<std::uint16_t>(cell - firstCell));
}

}  // namespace

ProcedureHead readProcedureHead(SyntaxNode* head) {
    ProcedureHead parts;
    for (SyntaxNode* c = head ? head->firstChild : nullptr; c; c = c->nextSibling) {
        // Public or Private stands either directly in the head or inside a ProcedureScope node,
        // whose presence alone means Static. With no scope written both flags stay false and the
        // default is left to the caller; parts that are not written stay null.
        SyntaxNode* scope = c->kind == node_kind::ProcedureScope ? c->firstChild : c;
        if (c->kind == node_kind::ProcedureScope) parts.isStatic = true;
        if (scope && scope->kind == node_kind::PublicScope) parts.isPublic = true;
        if (scope && scope->kind == node_kind::PrivateScope) parts.isPrivate = true;
        if (c->kind == node_kind::Name && !parts.name)
            parts.name = c;
        else if (c->kind == node_kind::Parameters)
            parts.parameters = c;
        else if (c->kind >= node_kind::AsType && c->kind <= node_kind::AsFixedString)
            parts.typeClause = c;
        else if (c->kind == node_kind::PropertyHalf)
            parts.half = c;
        else if (c->kind == node_kind::BaseCall)
            parts.baseCall = c;
    }
    return parts;
}

namespace {

void declareProcedure(Generator& g, SyntaxNode* procedureNode) {
    SyntaxNode* head = procedureNode->firstChild;
    if (head && head->kind == node_kind::PropertyHead) {
        declareProperty(g, procedureNode, head, 0);
        return;
    }
    if (!head || (head->kind != node_kind::SubHead && head->kind != node_kind::FunctionHead)) return;
    g.context.statementLine = lineOf(head);
    ProcedureHead parts = readProcedureHead(head);
    if (parts.baseCall) {
        std::u16string text = g.spellingOf(parts.baseCall->firstChild);
        g.diagnostic(diagnostic::BaseConstructorClauseIsAllowedOnlyOnNew, parts.baseCall, &text);
    }
    if (!parts.name) return;
    std::u16string text = g.spellingOf(parts.name);
    // A name that exists already is accepted when this procedure completes its forward
    // declaration. Otherwise the duplicate is reported and the node's record is set to 0, so that
    // it does not point at the other declaration.
    if (std::uint16_t known = findSymbol(g, g.nameOf(parts.name))) {
        if (!completeForwardDeclaration(g, procedureNode, head, known)) {
            g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
            procedureNode->value = 0;
        }
        return;
    }
    // This holds for a Sub only; a Function of the same name is declared like any other. After
    // either refusal no record is made.
    if (head->kind == node_kind::SubHead && isModuleRoutineName(g, g.nameOf(parts.name))) {
        // The module's own routines run when the module starts and ends: private, no arguments.
        if (parts.isPublic) {
            g.diagnostic(diagnostic::InitializeAndTerminateMustBePrivate, parts.name, &text);
            return;
        }
        if (parts.parameters && parts.parameters->firstChild) {
            g.diagnostic(diagnostic::ThisProcedureTakesNoParameters, parts.name, &text);
            return;
        }
    }
    // Every procedure can be called by the host; Private limits other modules (the linker's).
    declareSubOrFunction(g, procedureNode, head, 0, SymbolPublic);
}

}  // namespace

// Finishes one head in a fixed order: record, result type, result variable, parameters; the
// record's offset is then left in procedureNode->value. An ownerClass of 0 puts the record into
// the module's table, and a nonzero existing record is filled in instead of making a new one.
void declareSubOrFunction(Generator& g, SyntaxNode* procedureNode, SyntaxNode* head, std::uint16_t ownerClass,
                          std::uint16_t flags, std::uint16_t existing) {
    bool isFunction = head->kind == node_kind::FunctionHead || isForwardFunction(head);
    ProcedureHead parts = readProcedureHead(head);
    SyntaxNode* name = parts.name;
    SyntaxNode* parameters = parts.parameters;
    SyntaxNode* typeClause = parts.typeClause;
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    std::uint16_t kind = isFunction ? RecordFunction : RecordSub;
    std::uint16_t record =
        existing ? existing : insertRecord(g, ownerClass, ProcedureRecordSize, 3, upper, kind, flags);
    setRecordWord(g.module, record, ProcedureClass, ownerClass);
    g.lastTypeRecord = 0;
    std::uint16_t resultType = isFunction ? declaredTypeWord(g, name, typeClause) : NoResultType;
    // Saved now, because reading the parameters' types overwrites g.lastTypeRecord.
    std::uint16_t resultRecordType = g.lastTypeRecord;
    // A fixed-length text is no result: its characters would have no place to live.
    if (isFunction && (resultType & DeclaredFixedText)) {
        g.diagnostic(diagnostic::IllegalResultType, name, &text);
        // The result becomes Variant, so the function is still declared and calls to it find a
        // record.
        resultType = TypeVariant;
    }
    // What other modules may call must not give them a class they cannot name.
    bool seenOutside = ownerClass
                           ? (flags & SymbolPublic) && (recordWord(g.module, ownerClass, HeadFlags) & SymbolPublic)
                           : parts.isPublic;
    // A member is seen outside only when both it and its class are public. For a procedure of the
    // module the written Public counts, not the flags argument, which declareProcedure passes as
    // public for every procedure.
    if (isFunction && seenOutside && (resultType & (DeclaredScriptClass | DeclaredUserType)) &&
        !(recordWord(g.module, resultRecordType, HeadFlags) & SymbolPublic)) {
        g.diagnostic(ownerClass ? diagnostic::PublicMemberCannotHavePrivateType
                                : diagnostic::PublicVariableCannotHavePrivateType,
                     name, &text);
        resultType = TypeVariant;
    }
    setRecordWord(g.module, record, HeadType, resultType);
    std::uint16_t firstCell = 0;
    if (isFunction && (resultType & DeclaredUserType)) {
        // A record as result has its own set-up around the parameters, which still start at cell
        // 1. The three calls keep this order, and the general path below is skipped.
        declareRecordResult(g, record, upper, resultRecordType);
        declareParameters(g, record, parameters, 1);
        completeRecordResult(g, record, resultRecordType);
        procedureNode->value = record;
        return;
    }
    if (isFunction) {
        // The result variable carries the function's name: `F = value` inside F assigns it.
        std::uint16_t result = insertRecord(g, record, VariableRecordSize, 3, upper, RecordVariable, StorageParameter);
        setRecordWord(g.module, result, HeadType, resultType);
        setRecordWord(g.module, result, VariableStorage, 0);
        // A class-typed result names its class, as an object variable does.
        if (resultType & (DeclaredHostClass | DeclaredScriptClass))
            setRecordWord(g.module, result, VariableTypeRecord, resultRecordType);
        // Cell 0 belongs to the result, so the parameters start one further on.
        firstCell = 1;
    }
    declareParameters(g, record, parameters, firstCell);
    procedureNode->value = record;
}

namespace {

bool isModuleDeclaration(std::uint16_t kind) {
    // The test relies on the kinds of Sub, Function and Property procedures lying in one unbroken
    // range.
    return (kind >= node_kind::SubProcedure && kind <= node_kind::PropertyProcedure) ||
           kind == node_kind::TypeStatement || kind == node_kind::ClassStatement || kind == node_kind::DeclareStatement;
}

// Procedures, types, classes and declared procedures belong to the module level: one inside a
// procedure or inside a block of the top-level code is refused (and not declared).
void refuseNestedDeclarations(Generator& g, SyntaxNode* node, bool inProcedure) {
    for (SyntaxNode* c = node->firstChild; c; c = c->nextSibling) {
        // Other nodes are searched to any depth, while a refused declaration is not entered, so
        // one nested inside another is reported once, at the outer one.
        if (!isModuleDeclaration(c->kind)) {
            refuseNestedDeclarations(g, c, inProcedure);
            continue;
        }
        // The name is searched for among the children of the head, then one level deeper along the
        // first children, until a Name node turns up. Without one the message gets an empty text.
        SyntaxNode* name = nullptr;
        for (SyntaxNode* n =
                 c->kind >= node_kind::SubProcedure && c->kind <= node_kind::PropertyProcedure ? c->firstChild : c;
             n && !name; n = n->firstChild)
            for (SyntaxNode* m = n->firstChild; m && !name; m = m->nextSibling)
                if (m->kind == node_kind::Name) name = m;
        std::u16string text = name ? g.spellingOf(name) : std::u16string();
        // Inside a procedure every kind gets the same message, and a Declare gets it in a block as
        // well. In a block, types and classes have a message of their own, and procedures have the
        // third.
        std::uint16_t id = inProcedure || c->kind == node_kind::DeclareStatement
                               ? diagnostic::StatementIsNotAllowedInsideProcedure
                           : c->kind == node_kind::TypeStatement || c->kind == node_kind::ClassStatement
                               ? diagnostic::DeclarationIsNotAllowedInsideBlock
                               : diagnostic::NamedDeclarationIsNotAllowedInsideBlock;
        g.context.statementLine = lineOf(c);
        g.diagnostic(id, nullptr, &text);
    }
}

}  // namespace

// The lines are walked several times so that a declaration can use names written further down:
// class headers come first, since types and parameters may name a class, then the user types, then
// the class bodies, and last the procedures.
void declareProcedures(Generator& g, SyntaxNode* program) {
    std::vector<SyntaxNode*> classes;
    std::set<std::u16string> typesAbove;  // user types written so far (declared in the next pass)
    // Classes and types are declared here, before the statements' own pass reaches an Option
    // Public above them, which makes them public as it does the module's other declarations.
    const bool publicBefore = g.defaultPublic;
    auto isOptionPublic = [](const SyntaxNode* s) {
        return s->kind == node_kind::OptionStatement && s->firstChild && s->firstChild->kind == node_kind::OptionPublic;
    };
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* statement = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (!statement) continue;
        // Holds from this line on, so classes and types written above it keep the default from
        // before.
        if (isOptionPublic(statement)) g.defaultPublic = true;
        if (statement->kind >= node_kind::SubProcedure && statement->kind <= node_kind::PropertyProcedure) {
            refuseNestedDeclarations(g, statement, true);
        } else if (statement->kind == node_kind::ClassStatement) {
            // The procedures of a class are module-level declarations themselves, so each is
            // searched for nested ones and the class as a whole is not.
            for (SyntaxNode* member = statement->firstChild; member; member = member->nextSibling)
                if (member->kind >= node_kind::SubProcedure && member->kind <= node_kind::PropertyProcedure)
                    refuseNestedDeclarations(g, member, true);
            declareClassHeader(g, statement);
            classes.push_back(statement);
        } else {
            refuseNestedDeclarations(g, statement, false);
            if (statement->kind == node_kind::TypeStatement)
                if (SyntaxNode* name = childOfKind(statement, node_kind::Name)) typesAbove.insert(g.nameOf(name));
            // Forward declarations are taken in prototype mode only. They are entered in this
            // first pass, so their records exist before the full types are declared.
            if (g.context.prototypeMode && isForwardTypeDeclaration(statement))
                declareForwardType(g, statement, typesAbove);
        }
    }
    // Put back so that the next pass meets Option Public at the same line as this one did and
    // gives types the same default.
    g.defaultPublic = publicBefore;
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* statement = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (statement && isOptionPublic(statement)) g.defaultPublic = true;
        if (statement && statement->kind == node_kind::TypeStatement) declareUserType(g, statement);
    }
    // Put back once more for the statements' own pass: optionStatement would otherwise find the
    // option set and report it as a repetition.
    g.defaultPublic = publicBefore;
    // The bodies follow the user types, so that a member can be of a type written anywhere in the
    // module.
    declareClassBodies(g, classes);
    for (SyntaxNode* line = program->firstChild; line; line = line->nextSibling) {
        SyntaxNode* statement = line->kind == node_kind::StatementLine ? line->firstChild : nullptr;
        if (statement && statement->kind >= node_kind::SubProcedure && statement->kind <= node_kind::PropertyProcedure)
            declareProcedure(g, statement);
        else if (statement && statement->kind == node_kind::DeclareStatement && g.context.prototypeMode)
            declareForwardProcedure(g, statement);
    }
}

namespace {

// Module flag of compile option 0x20, under which declarations are not public by default.
constexpr std::uint16_t ModuleFlagOption20 = 0x0080;

// An array declared at module level so far (the lower-bound option must come first).
bool moduleHasArray(Generator& g) {
    // Walks the module's own table, starting from null; arrays local to a procedure and imported
    // ones are in other tables and do not count.
    for (std::uint8_t* r = nextSymbolRecord(&g.module->procedureTable, g.module->dataArea, nullptr); r;
         r = nextSymbolRecord(&g.module->procedureTable, g.module->dataArea, r))
        if (readWord(r + HeadKind) == RecordVariable && (readWord(r + HeadType) & DeclaredArray)) return true;
    return false;
}

}  // namespace

void optionStatement(Generator& g, SyntaxNode* statement) {
    SyntaxNode* clause = statement->firstChild;
    if (!clause) return;
    // Options hold for the whole module, so one inside a procedure is reported and has no effect.
    if (g.procedure) {
        g.diagnostic(diagnostic::StatementIsNotAllowedInsideProcedure, statement);
        return;
    }
    switch (clause->kind) {
        case node_kind::OptionDeclare:  // Declare, Explicit
            // The first condition that holds gives the message. The option is set even then, so
            // the rest of the source is compiled under it.
            if (g.declareRequired)
                g.diagnostic(diagnostic::OptionIsAlreadySet, statement);
            else if (g.implicitDeclared)
                g.diagnostic(diagnostic::OptionDeclareMustComeBeforeImplicitDeclarations, statement);
            g.declareRequired = true;
            break;
        case node_kind::OptionBase: {  // Base n
            // The field holds the base plus 1, so that 0 can mean not set: Option Base 0 stores 1
            // and Option Base 1 stores 2. After an error it stays 0, and a later Option Base is
            // still accepted.
            if (g.lowerBound) {
                g.diagnostic(diagnostic::OptionIsAlreadySet, statement);
                break;
            }
            // The spelling is an index counted from 1, with 0 for no text. The digits are compared
            // as written, so `01` is refused like any other number.
            std::u16string digits = g.context.tokenTexts.size() >= clause->spelling && clause->spelling
                                        ? g.context.tokenTexts[clause->spelling - 1]
                                        : std::u16string();
            if (moduleHasArray(g))
                g.diagnostic(diagnostic::OptionBaseMustComeBeforeArrayDeclarations, statement);
            else if (digits == u"0")
                g.lowerBound = 1;
            else if (digits == u"1")
                g.lowerBound = 2;
            else
                g.diagnostic(diagnostic::OptionBaseMustBe0Or1, statement);
            break;
        }
        case node_kind::OptionCompare: {  // Compare Text / NoCase / Binary
            // A flag of its own is needed, because the compare option is 0 for Binary too and
            // could not show that it had been set.
            if (g.compareSet) {
                g.diagnostic(diagnostic::OptionIsAlreadySet, statement);
                break;
            }
            g.compareSet = true;
            // Binary gives 0; the other words, Text and NoCase, both give 1.
            g.module->compareOption = clause->value == token::Binary ? 0 : 1;
            break;
        }
        case node_kind::OptionPublic:  // Public: module-level declarations public unless said otherwise
            // The order picks one message when several conditions hold. As with Option Declare the
            // setting takes effect in spite of the error, and declarations from here on are
            // public.
            if (g.defaultPublic)
                g.diagnostic(diagnostic::OptionIsAlreadySet, statement);
            else if (g.module->flags & ModuleFlagOption20)
                g.diagnostic(diagnostic::DeclarationIsNotAllowedInThisModule, statement);
            else if (g.declarationSeen)
                g.diagnostic(diagnostic::OptionMustComeBeforeDeclarations, statement);
            g.defaultPublic = true;
            break;
        default:
            break;
    }
}

}  // namespace vkscript
