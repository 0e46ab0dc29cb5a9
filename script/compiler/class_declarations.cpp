// Script classes: the kind-11 record with its base class, member variables laid out after the
// base's, member procedures and properties, the constructor and destructor (default ones when
// the class has none), and the code of the members with the calls of the base's.
#include <set>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Builds the records of script classes and generates their code in three passes that must run in
// order. declareClassHeader gives each class a record and stores it in the statement's value,
// where 0 means the class was refused and later passes skip it. declareClassBodies then lays out
// members, finishing a base before its derived class because the derived layout starts from the
// base's size and alignment. generateClassProcedures emits the members and the default constructor
// and destructor. beginClassMember and endClassMember add the base's constructor and destructor
// calls, guided by g.currentClass, g.procedure and g.baseCall.
constexpr std::uint16_t ClassRecordSize = 92;
// Operand cells that the frame of a base call occupies. emitBaseMemberFrame adds them and
// emitBaseMemberCall removes them, so the two must use the same figure or the depth drifts.
constexpr int FrameCells = 7;

// Class members are looked up by upper-case name, so the keyword's spelling is folded the same way
// before it is compared with or stored as a member name.
std::u16string upperKeyword(Generator& g, int tokenNumber) {
    std::u16string text(g.context.keywords.text(tokenNumber));
    for (char16_t& c : text) c = g.context.services.upperCase(c);
    return text;
}

std::u16string constructorName(Generator& g) { return upperKeyword(g, token::New); }
std::u16string destructorName(Generator& g) { return upperKeyword(g, token::Delete); }

std::u16string nameOfRecord(Generator& g, std::uint16_t record) {
    std::uint16_t name = recordWord(g.module, record, HeadName);
    return std::u16string(nameText(&g.module->nameTable, name), nameLength(&g.module->nameTable, name));
}

bool isPublicRecord(Generator& g, std::uint16_t record) {
    return (recordWord(g.module, record, HeadFlags) & SymbolPublic) != 0;
}

// The parameter records of a procedure (after a function's result variable), in order.
std::vector<std::uint16_t> parametersOf(Generator& g, std::uint16_t procedure) {
    std::vector<std::uint16_t> out;
    // A function's list starts with its result variable, which is stepped over. For a function
    // with parameters a and b the list begins result, a, b and the outcome is a, b.
    std::uint16_t p = recordWord(g.module, procedure, ProcedureFirstLocal);
    if (recordKind(g.module, procedure) == RecordFunction && p) p = recordWord(g.module, p, HeadNextInList);
    // The parameter count ends the walk, so records that follow the parameters in the same list
    // are not taken. A list that ends sooner stops it too.
    for (std::uint16_t i = recordWord(g.module, procedure, ProcedureParameterCount); i && p; --i) {
        out.push_back(p);
        p = recordWord(g.module, p, HeadNextInList);
    }
    return out;
}

bool isImported(Generator& g, std::uint16_t record) {
    return (recordWord(g.module, record, HeadFlags) & SymbolDefinedElsewhere) != 0;
}

// The parameters' type words of a member of another module's class, from the words its entry keeps.
std::vector<std::uint16_t> importedParameterTypes(Generator& g, std::uint16_t procedure) {
    constexpr std::uint16_t TypeWithSecondWord = 0x1700;
    std::vector<std::uint16_t> types;
    std::uint16_t index = 0;
    for (std::uint16_t i = recordWord(g.module, procedure, ProcedureParameterCount); i; --i) {
        std::uint16_t type = importedParameterWord(g.module, procedure, index);
        types.push_back(type);
        // A type word with one of the mask's bits is followed by a second word, which is stepped
        // over and not returned. If the first parameter has such a bit, the second parameter's
        // type is at index 2, otherwise at index 1.
        index = static_cast<std::uint16_t>(index + ((type & TypeWithSecondWord) ? 2 : 1));
    }
    return types;
}

// Two procedures take the same parameters (types and passing) and give the same result.
bool sameSignature(Generator& g, std::uint16_t a, std::uint16_t b) {
    if (recordWord(g.module, a, HeadType) != recordWord(g.module, b, HeadType)) return false;
    // With an imported procedure on either side both are reduced to lists of type words. Comparing
    // the vectors also compares the number of parameters.
    if (isImported(g, a) || isImported(g, b)) {
        auto typesOf = [&](std::uint16_t p) {
            if (isImported(g, p)) return importedParameterTypes(g, p);
            std::vector<std::uint16_t> types;
            for (std::uint16_t parameter : parametersOf(g, p))
                types.push_back(recordWord(g.module, parameter, HeadType));
            return types;
        };
        return typesOf(a) == typesOf(b);
    }
    // Within the module the type records are compared as well, because parameters of two different
    // user types can have equal type words.
    std::vector<std::uint16_t> pa = parametersOf(g, a), pb = parametersOf(g, b);
    if (pa.size() != pb.size()) return false;
    for (size_t i = 0; i < pa.size(); ++i)
        if (recordWord(g.module, pa[i], HeadType) != recordWord(g.module, pb[i], HeadType) ||
            recordWord(g.module, pa[i], VariableTypeRecord) != recordWord(g.module, pb[i], VariableTypeRecord))
            return false;
    return true;
}

// A member variable (node 44: an optional scope node, then a declarator node 7 to 10).
void declareMemberVariable(Generator& g, MemberLayout& body, SyntaxNode* member) {
    // A member variable is private unless a Public scope node is present, the opposite of member
    // procedures, which are public unless marked Private.
    bool isPublic = false;
    SyntaxNode* declarator = nullptr;
    for (SyntaxNode* c = member->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::PublicScope) isPublic = true;
        if (c->kind >= node_kind::ScalarDeclarator && c->kind <= node_kind::ListDeclarator) declarator = c;
    }
    SyntaxNode* name = declarator ? declarator->firstChild : nullptr;
    if (!name) return;
    g.context.statementLine = lineOf(member);
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    if (upper == constructorName(g) || upper == destructorName(g)) {
        g.diagnostic(diagnostic::ConstructorAndDestructorMustBeSubs, name, &text);
        return;
    }
    if (!memberNameFree(g, body, name)) return;
    // A variable cannot reuse the name of a base class member, whereas a procedure with a matching
    // signature may, since it overrides.
    if (findClassMember(g, recordWord(g.module, body.record, ClassBase), upper, true)) {
        g.diagnostic(diagnostic::NameIsAlreadyMemberOfBaseClass, name, &text);
        return;
    }
    SyntaxNode* typeClause = nullptr;
    for (SyntaxNode* c = name->nextSibling; c; c = c->nextSibling)
        if (c->kind >= node_kind::AsType && c->kind <= node_kind::AsFixedString) typeClause = c;
    // Cleared first so that a record left by an earlier declaration is not taken for this one's
    // type. The value is used only when the type word says that it names a user type, script class
    // or host class.
    g.lastTypeRecord = 0;
    std::uint16_t type = declaredTypeWord(g, name, typeClause);
    std::uint16_t typeRecord =
        (type & (DeclaredUserType | DeclaredScriptClass | DeclaredHostClass)) ? g.lastTypeRecord : 0;
    // A host class is every module's to name.
    if (isPublic && isPublicRecord(g, body.record) && typeRecord && !(type & DeclaredHostClass) &&
        !isPublicRecord(g, typeRecord)) {
        // A public member of a public class can be reached from outside the module, so its type
        // has to be public too. The member is not laid out after this diagnostic.
        g.diagnostic(diagnostic::PublicMemberCannotHavePrivateType, name, &text);
        return;
    }
    std::uint16_t flags = static_cast<std::uint16_t>(StorageMember | (isPublic ? SymbolPublic : 0));
    // A fixed array keeps its elements inside the object's data, with its shape, as in a record.
    if (declarator->kind == node_kind::FixedArrayDeclarator) {
        layOutArrayMember(g, body, name, type, typeRecord, flags);
        return;
    }
    // The container bit must be in the type word before layOutMember receives it; the element type
    // stays in the other bits.
    if (declarator->kind == node_kind::DynamicArrayDeclarator) type |= DeclaredArray;
    if (declarator->kind == node_kind::ListDeclarator) type |= DeclaredList;
    // A result of 0 means no record was made, so the dynamic array flag is added only to a real
    // record. HeadFlags is written whole, which is why the earlier flags are repeated.
    std::uint16_t record = layOutMember(g, body, name, type, typeRecord, flags);
    if (record && declarator->kind == node_kind::DynamicArrayDeclarator)
        setRecordWord(g.module, record, HeadFlags, flags | SymbolDynamicArray);
}

// A constructor without a base-constructor clause passes its own arguments to the base's, which
// must take the same.
void checkBaseConstructorArguments(Generator& g, std::uint16_t base, std::uint16_t record, const ProcedureHead& parts,
                                   const std::u16string& text) {
    // With a base-constructor clause the arguments are checked in beginClassMember instead, where
    // they are generated. A base constructor without parameters needs no match, as nothing is
    // passed on to it.
    std::uint16_t baseConstructor = base ? recordWord(g.module, base, ClassConstructor) : 0;
    if (!parts.baseCall && baseConstructor && recordWord(g.module, base, ClassConstructorTakesArguments) &&
        !sameSignature(g, baseConstructor, record))
        g.diagnostic(diagnostic::BaseConstructorArgumentsDoNotMatch, parts.name, &text);
}

// A member procedure or property (node 20 to 22, `head` its first child) with the rules of
// constructors, destructors and members that a base class has already; or, in prototype mode, a
// Declare statement of one (`head` the declared procedure or half), declared ahead of the
// definition later in the class, which completes the same record.
void declareMemberProcedure(Generator& g, MemberLayout& body, SyntaxNode* procedureNode, SyntaxNode* head) {
    // Starts at 0 so that each early return leaves the node without a record, and
    // generateClassProcedures then generates no code for it. The declaring functions store the
    // record here on success.
    procedureNode->value = 0;
    if (!head) return;
    bool declaring = procedureNode->kind == node_kind::DeclareStatement;
    ProcedureHead parts = readProcedureHead(head);
    ProcedureHead scope = declaring ? readProcedureHead(procedureNode) : parts;  // modifiers before Declare
    if (!parts.name) return;
    g.context.statementLine = lineOf(head);
    std::u16string upper = g.nameOf(parts.name);
    std::u16string text = g.spellingOf(parts.name);
    bool isConstructor = upper == constructorName(g);
    bool isDestructor = upper == destructorName(g);
    bool isProperty = head->kind == node_kind::PropertyHead || head->kind == node_kind::DeclaredPropertyHalf;
    // A Declare without a library can stand for a sub or a function, so the node kind alone does
    // not settle it and isForwardFunction decides.
    bool isSub = head->kind == node_kind::SubHead ||
                 (head->kind == node_kind::DeclaredWithoutLibrary && !isForwardFunction(head));
    std::uint16_t base = recordWord(g.module, body.record, ClassBase);
    if ((isConstructor || isDestructor) && !isSub) {
        g.diagnostic(diagnostic::ConstructorAndDestructorMustBeSubs, parts.name, &text);
        return;
    }
    if ((isConstructor || isDestructor) && scope.isPrivate) {
        g.diagnostic(diagnostic::ConstructorAndDestructorMustBePublic, parts.name, &text);
        return;
    }
    if (isDestructor && parts.parameters && parts.parameters->firstChild) {
        g.diagnostic(diagnostic::ThisProcedureTakesNoParameters, parts.name, &text);
        return;
    }
    if (parts.baseCall) {
        SyntaxNode* named = parts.baseCall->firstChild;
        std::u16string baseText = g.spellingOf(named);
        if (!isConstructor) {
            g.diagnostic(diagnostic::BaseConstructorClauseIsAllowedOnlyOnNew, parts.baseCall, &baseText);
            return;
        }
        // Only the direct base may be named. With C derived from B and B from A, a clause naming A
        // in C's constructor is refused.
        if (!base || (named && findScriptClass(g, g.nameOf(named)) != base)) {
            g.diagnostic(diagnostic::NotBaseClass, parts.baseCall, &baseText);
            return;
        }
    }
    std::uint16_t existing = findClassMember(g, body.record, upper, false);
    if (isProperty) {
        // (A sub or function only declared is defined as something else: the property's own check.)
        if (existing && recordKind(g.module, existing) != RecordProperty &&
            (declaring || !isDeclaredOnlyMember(g, existing))) {
            g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
            return;
        }
        // The base is searched only when this class has no such member yet. Once a first half of
        // the property exists, that half has already been compared with the base.
        std::uint16_t inBase = existing ? 0 : findClassMember(g, base, upper, true);
        if (inBase && recordKind(g.module, inBase) != RecordProperty) {
            g.diagnostic(diagnostic::NotPropertyOfBaseClass, parts.name, &text);
            return;
        }
        if (declaring)
            declareForwardProcedure(g, procedureNode, body.record);
        else
            declareProperty(g, procedureNode, head, body.record);
        // The property's type is known only after its declaration, so this comparison has to
        // follow it. On a mismatch the value returns to 0 and no code is generated for this node.
        if (inBase && procedureNode->value &&
            recordWord(g.module, inBase, HeadType) != recordWord(g.module, procedureNode->value, HeadType)) {
            g.diagnostic(diagnostic::PropertyTypeDoesNotMatchBaseClassProperty, parts.name, &text);
            procedureNode->value = 0;
        }
        return;
    }
    if (existing) {
        // The definition of a member declared before: the declaration had the member's checks.
        if (!declaring && completeForwardDeclaration(g, procedureNode, head, existing, body.record)) {
            // The earlier declaration skipped this check because it could not have a
            // base-constructor clause; the definition now shows whether there is one.
            if (isConstructor && procedureNode->value)
                checkBaseConstructorArguments(g, base, procedureNode->value, parts, text);
            return;
        }
        g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
        return;
    }
    if (parts.isStatic) {  // a member's locals belong to each call: no Static procedure here
        g.diagnostic(diagnostic::StaticIsAllowedOnlyInsideProcedure, parts.name, &text);
        return;
    }
    std::uint16_t flags = static_cast<std::uint16_t>(StorageMember | (scope.isPrivate ? 0 : SymbolPublic));
    if (declaring)
        declareForwardProcedure(g, procedureNode, body.record, flags);
    else
        declareSubOrFunction(g, procedureNode, head, body.record, flags);
    // Stays 0 when the declaration was refused, and the checks below need a record to compare.
    std::uint16_t record = procedureNode->value;
    if (!record) return;
    // The constructor and destructor are the class's own; any other member a base class has
    // must be the same kind of member with the same signature (it overrides that one).
    std::uint16_t inBase = isConstructor || isDestructor ? 0 : findClassMember(g, base, upper, true);
    // The kind is compared before the signature so that a sub over a function gets the more exact
    // message. After either diagnostic the record stays in the class.
    if (inBase && recordKind(g.module, inBase) != recordKind(g.module, record)) {
        g.diagnostic(diagnostic::MemberKindDoesNotMatchBaseClassMember, parts.name, &text);
    } else if (inBase && !sameSignature(g, inBase, record)) {
        g.diagnostic(diagnostic::MemberDoesNotMatchBaseClassMember, parts.name, &text);
    }
    if (isConstructor) {
        setRecordWord(g.module, body.record, ClassConstructor, record);
        // A derived class reads this word to decide whether its own constructor must supply
        // arguments. It is set for a declaration too, since the definition only completes the same
        // record.
        setRecordWord(g.module, body.record, ClassConstructorTakesArguments,
                      recordWord(g.module, record, ProcedureParameterCount) ? 1 : 0);
        // A declaration has no base-constructor clause: its definition may have one.
        if (!declaring) checkBaseConstructorArguments(g, base, record, parts, text);
    }
    if (isDestructor) setRecordWord(g.module, body.record, ClassDestructor, record);
}

// A constructor or destructor the class does not write: a public sub without parameters.
// One the class only declares becomes that default one.
void addDefaultMember(Generator& g, MemberLayout& body, const std::u16string& name, std::uint16_t word,
                      const SyntaxNode* at) {
    // word is ClassConstructor or ClassDestructor and selects the field of the class record to
    // look at and fill in. A member with a definition is left alone.
    std::uint16_t declared = recordWord(g.module, body.record, word);
    if (declared && !isDeclaredOnlyMember(g, declared)) return;
    std::uint16_t base = recordWord(g.module, body.record, ClassBase);
    // A default constructor has no parameters and so nothing to pass to a base constructor that
    // takes some. After the diagnostic the default member is still added.
    if (word == ClassConstructor && base && recordWord(g.module, base, ClassConstructor) &&
        recordWord(g.module, base, ClassConstructorTakesArguments)) {
        std::u16string text = nameOfRecord(g, base);
        g.diagnostic(diagnostic::BaseClassHasNoConstructor, at, &text);
    }
    // The existing record is completed instead of adding a second one, so what already refers to
    // it stays valid.
    if (declared) {
        completeAsDefaultMember(g, declared);
        return;
    }
    std::uint16_t record =
        insertRecord(g, body.record, ProcedureRecordSize, 3, name, RecordSub, StorageMember | SymbolPublic);
    setRecordWord(g.module, record, ProcedureClass, body.record);
    setRecordWord(g.module, record, HeadType, TypeNoValue);
    setRecordWord(g.module, body.record, word, record);
}

// Looks only at direct children. The base's name lies below the BaseClause node and cannot be
// mistaken for the class's own name.
SyntaxNode* nameOfClass(SyntaxNode* statement) {
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::Name) return c;
    return nullptr;
}

// Declared ahead because it and baseClassOf call each other: laying out a class first lays out its
// base, which may have a base of its own.
void declareClassBody(Generator& g, SyntaxNode* statement, std::set<SyntaxNode*>& done, std::set<SyntaxNode*>& open,
                      const std::vector<SyntaxNode*>& classes);

// The base class: declared in this module, and complete before its derived class is laid out.
std::uint16_t baseClassOf(Generator& g, SyntaxNode* statement, std::set<SyntaxNode*>& done, std::set<SyntaxNode*>& open,
                          const std::vector<SyntaxNode*>& classes) {
    SyntaxNode* clause = nullptr;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if (c->kind == node_kind::BaseClause) clause = c;
    SyntaxNode* named = clause ? clause->firstChild : nullptr;
    if (!named) return 0;
    std::u16string text = spellingOfTypeName(g, named);
    std::uint16_t base = findNamedClass(g, named);
    if (refuseForwardOnly(g, base, named)) return 0;  // its layout is not known yet
    // A name that is a user type exists but cannot be a base, so it gets a different message from
    // an unknown name. Returning 0 lets the class continue without a base.
    if (!base) {
        g.diagnostic(findNamedUserType(g, named) ? diagnostic::NotBaseClass : diagnostic::NotDeclaredType, named,
                     &text);
        return 0;
    }
    for (SyntaxNode* other : classes) {
        if (other->value != base) continue;
        // open holds the classes whose layout has started but not finished. If A derives from B
        // and B from A, A opens first, B opens while A looks for its base, and B then finds A
        // open. B gets the diagnostic and no base, which ends the recursion.
        if (open.count(other)) {  // a class among its own bases
            g.diagnostic(diagnostic::NotBaseClass, named, &text);
            return 0;
        }
        declareClassBody(g, other, done, open, classes);
    }
    // Users of a public class also see what it inherits, so its base must be public as well.
    if (isPublicRecord(g, statement->value) && !isPublicRecord(g, base)) {
        g.diagnostic(diagnostic::PublicClassCannotDeriveFromPrivateClass, named, &text);
        return 0;
    }
    return base;
}

void declareClassBody(Generator& g, SyntaxNode* statement, std::set<SyntaxNode*>& done, std::set<SyntaxNode*>& open,
                      const std::vector<SyntaxNode*>& classes) {
    // A class is skipped if its header was refused or if it was already laid out as the base of an
    // earlier one.
    if (!statement->value || done.count(statement)) return;
    open.insert(statement);
    // Without a base the layout begins at size 0 and alignment 1. With one, both are taken from
    // the base, so inherited variables keep their offsets and the new ones follow.
    MemberLayout body{statement->value, 0, 1};
    g.context.statementLine = lineOf(statement);
    if (std::uint16_t base = baseClassOf(g, statement, done, open, classes)) {
        setRecordWord(g.module, body.record, ClassBase, base);
        body.size = recordWord(g.module, base, TypeStorageSize);
        body.alignment = recordWord(g.module, base, ClassAlignment);
    }
    std::uint16_t savedClass = g.currentClass;
    g.currentClass = body.record;
    // Remembers the last member so that diagnostics about default members point to the end of the
    // class. For a class without members it remains the class statement.
    SyntaxNode* last = statement;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::ClassMember)
            declareMemberVariable(g, body, c);
        else if (c->kind >= node_kind::SubProcedure && c->kind <= node_kind::PropertyProcedure)
            declareMemberProcedure(g, body, c, c->firstChild);
        else if (c->kind == node_kind::DeclareStatement)
            declareMemberProcedure(g, body, c, forwardMemberNode(g, c));
        else
            continue;
        last = c;
    }
    g.context.statementLine = lineOf(last);
    addDefaultMember(g, body, constructorName(g), ClassConstructor, last);
    addDefaultMember(g, body, destructorName(g), ClassDestructor, last);
    g.currentClass = savedClass;
    // Rounds the size up to a multiple of 4: 10 becomes 13 and then 12, while 12 stays 12.
    body.size = (body.size + 3) & ~3u;
    // Tested on the full value, before the size is narrowed to the 16-bit word of the record.
    if (body.size > MaxLayoutBytes) {
        std::u16string text = nameOfRecord(g, body.record);
        g.context.reader.currentLine = g.context.statementLine;  // where a compile-ending diagnostic stands
        reportCompileError(g.context, diagnostic::OutOfStorageForVariables, &text, DiagnosticKind::Fatal);
    }
    // Size and alignment are stored before the class is marked done, because a derived class reads
    // them as its starting point.
    setRecordWord(g.module, body.record, TypeStorageSize, static_cast<std::uint16_t>(body.size));
    setRecordWord(g.module, body.record, ClassAlignment, static_cast<std::uint16_t>(body.alignment));
    open.erase(statement);
    done.insert(statement);
}

bool isConstructorOf(Generator& g, std::uint16_t procedure) {
    return g.currentClass && recordWord(g.module, g.currentClass, ClassConstructor) == procedure;
}

bool isDestructorOf(Generator& g, std::uint16_t procedure) {
    return g.currentClass && recordWord(g.module, g.currentClass, ClassDestructor) == procedure;
}

// 48 and a member of the base class, run on this object: the base's constructor or destructor.
void emitBaseMemberFrame(Generator& g, std::uint16_t member) {
    // The record of the member to run is given with the frame, so opCall later needs no operand.
    // Arguments are pushed between the two.
    g.op(opFrameProcedureOnMe);
    g.word(member);
    g.grow(FrameCells);
}

// Constructors and destructors are subs and leave no result, so frame and arguments all come off.
// With two arguments the depth drops by 7 + 2 = 9.
void emitBaseMemberCall(Generator& g, int arguments) {
    g.op(opCall);
    g.shrink(FrameCells + arguments);
}

}  // namespace

// Gives the class its record without looking at members or base. All headers must be declared
// before any body, so that a class can name a base written further down.
void declareClassHeader(Generator& g, SyntaxNode* statement) {
    statement->value = 0;
    SyntaxNode* name = nameOfClass(statement);
    if (!name) return;
    g.context.statementLine = lineOf(statement);
    std::u16string upper = g.nameOf(name);
    std::u16string text = g.spellingOf(name);
    if (isReservedTypeName(g, upper)) {
        g.diagnostic(diagnostic::NameIsReserved, name, &text);
        return;
    }
    // There are three outcomes: RefusedCompletion ends the header, 0 means there was no forward
    // declaration to complete, and any other value is the record to reuse.
    std::uint16_t record = completeForwardType(g, statement, name, RecordScriptClass);
    if (record == RefusedCompletion) return;
    // The name is tested only when nothing was completed, since the forward declaration itself
    // would otherwise be found and reported as a duplicate.
    if (!record && (findScriptClass(g, upper) || findUserType(g, upper) || findSymbol(g, upper))) {
        g.diagnostic(diagnostic::AlreadyDeclared, name, &text);
        return;
    }
    // The module's default applies unless a scope node is present; if there were several, the last
    // would decide.
    bool isPublic = g.defaultPublic;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::PublicScope) isPublic = true;
        if (c->kind == node_kind::PrivateScope) isPublic = false;
    }
    if (!record) record = newClassRecord(g, upper, isPublic);
    statement->value = record;
}

// Enters the class in the module's type table under the hash of its name. The caller passes the
// name in upper case and has already ruled out duplicates.
std::uint16_t newClassRecord(Generator& g, const std::u16string& upper, bool isPublic) {
    std::uint16_t record = allocModuleRecord(g.module, ClassRecordSize, 3);
    insertSymbolRecord(&g.module->typeTable, g.module->dataArea, record,
                       hashName(upper.data(), static_cast<std::uint16_t>(upper.size())), RecordScriptClass,
                       isPublic ? SymbolPublic : 0);
    setRecordWord(g.module, record, HeadName, g.moduleName(upper));
    setRecordWord(g.module, record, HeadType, CompileTypeObject | DeclaredScriptClass);
    return record;
}

// Both sets are shared by the whole list, so a class laid out early as someone's base is not laid
// out again when its own turn comes.
void declareClassBodies(Generator& g, const std::vector<SyntaxNode*>& classes) {
    std::set<SyntaxNode*> done, open;
    for (SyntaxNode* statement : classes) declareClassBody(g, statement, done, open, classes);
}

// Generates the written members first and records them in a set, then makes code for a constructor
// or destructor that is not in it. The previous g.currentClass is put back at the end.
void generateClassProcedures(Generator& g, SyntaxNode* statement) {
    if (!statement->value) return;
    std::uint16_t saved = g.currentClass;
    g.currentClass = statement->value;
    std::set<std::uint16_t> written;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling) {
        if (c->kind < node_kind::SubProcedure || c->kind > node_kind::PropertyProcedure || !c->value) continue;
        // The clause reaches beginClassMember through this field. It is cleared after each member
        // so that it cannot leak into the next procedure.
        g.baseCall = c->firstChild ? readProcedureHead(c->firstChild).baseCall : nullptr;
        generateProcedure(g, c);
        g.baseCall = nullptr;
        written.insert(c->value);
    }
    // The default constructor and destructor: the base's, called on this object.
    std::uint16_t base = recordWord(g.module, g.currentClass, ClassBase);
    for (std::uint16_t word : {ClassConstructor, ClassDestructor}) {
        std::uint16_t member = recordWord(g.module, g.currentClass, word);
        // A written member has its code already; generating a default body as well would move its
        // code position away from that code.
        if (!member || written.count(member)) continue;
        setRecordWord(g.module, member, ProcedureCodePosition, g.module->codeSize);
        // Both counters restart so that the stored stack depth covers this procedure alone. It
        // must be written after the base call has been emitted: the depth goes 0, 7, 0 with a base
        // member and stays 0 without one.
        g.operandDepth = g.maxOperandDepth = 0;
        if (std::uint16_t inBase = base ? recordWord(g.module, base, word) : 0) {
            emitBaseMemberFrame(g, inBase);
            emitBaseMemberCall(g, 0);
        }
        writeDword(g.module->dataArea + member + ProcedureStackDepth, static_cast<std::uint32_t>(g.maxOperandDepth));
        g.op(opEndProcedure);
    }
    g.currentClass = saved;
}

// Does nothing unless the current procedure is the constructor of the current class and its base
// has one. The order is fixed: the frame, then the arguments, then the call.
void beginClassMember(Generator& g) {
    if (!isConstructorOf(g, g.procedure)) return;
    std::uint16_t base = recordWord(g.module, g.currentClass, ClassBase);
    std::uint16_t baseConstructor = base ? recordWord(g.module, base, ClassConstructor) : 0;
    if (!baseConstructor) return;
    emitBaseMemberFrame(g, baseConstructor);
    int count = 0;
    if (g.baseCall) {
        SyntaxNode* list = nullptr;
        for (SyntaxNode* c = g.baseCall->firstChild; c; c = c->nextSibling)
            if (c->kind == node_kind::Arguments) list = c;
        SyntaxNode* first = list ? list->firstChild : nullptr;
        if (first && first->kind == node_kind::EmptyArgument && !first->nextSibling) first = nullptr;  // `Base()`
        for (SyntaxNode* a = first; a; a = a->nextSibling, ++count) generateValue(g, a);
        // The arguments have already been generated when their number is compared, so count is
        // right for the shrink below even after a diagnostic.
        std::uint16_t wanted = recordWord(g.module, baseConstructor, ProcedureParameterCount);
        if (count != wanted) {
            std::u16string text = nameOfRecord(g, base);
            g.diagnostic(count > wanted ? diagnostic::TooManyArguments : diagnostic::ProcedureArgumentIsMissing,
                         g.baseCall, &text);
        }
    } else if (recordWord(g.module, base, ClassConstructorTakesArguments)) {
        // The constructor's own arguments go on to the base's.
        for (std::uint16_t parameter : parametersOf(g, g.procedure)) {
            // Parameters are passed on as references, with a separate opcode for arrays and lists.
            // That the base takes the same parameters was checked by checkBaseConstructorArguments
            // when the class was declared.
            bool container = recordWord(g.module, parameter, HeadType) & (DeclaredArray | DeclaredList);
            g.op(container ? opArrayElementLocalTarget : opRefArgument);
            g.word(parameter);
            g.grow(1);
            ++count;
        }
    }
    // count is 0 when there is neither a clause nor a base constructor with parameters, and the
    // call then removes just the frame.
    emitBaseMemberCall(g, count);
}

// The counterpart for destructors. These take no parameters, which declareMemberProcedure
// enforces, so the base's is called with no arguments and there is no clause to consider.
void endClassMember(Generator& g) {
    if (!isDestructorOf(g, g.procedure)) return;
    std::uint16_t base = recordWord(g.module, g.currentClass, ClassBase);
    std::uint16_t baseDestructor = base ? recordWord(g.module, base, ClassDestructor) : 0;
    if (!baseDestructor) return;
    emitBaseMemberFrame(g, baseDestructor);
    emitBaseMemberCall(g, 0);
}

}  // namespace vkscript
