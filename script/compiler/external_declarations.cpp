// Procedures declared in outside libraries: the kind-15 record with its library record, entry
// name and type words, and calls of them with their arguments matched to those words.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"
#include "runtime/interpreter.h"

namespace vkscript {

namespace {

// parameterWords raises the count before comparing it with this limit, so the 31st parameter is
// accepted and the 32nd gives the diagnostic.
constexpr std::uint16_t MaxParameters = 31;
// Stored as the first type word of a Sub, so a call can tell from the record alone whether a
// result cell is needed.
constexpr std::uint16_t NoResult = 10;
constexpr std::uint16_t AnyType = 8;  // a parameter whose argument's own type decides
// A type word with one of these bits is followed by a second word in the record's type list. The
// code that writes the list and the code that reads it must test the same mask, or every later
// word would be read out of step.
constexpr std::uint16_t SecondWordBits = 0x1700;

// One parameter as read back from the record's type list; `second` stays 0 when the list holds no
// second word for it.
struct ParameterWord {
    std::uint16_t type;
    std::uint16_t second;  // the type record, for words with SecondWordBits
};

// The cell a left-out optional parameter receives: a class-only cell of its class for an object
// of a class, else the omitted marker of its type.
void emitDefaultArgument(Generator& g, const ParameterWord& parameter) {
    // A class bit without a class record falls through to the omitted marker. Either branch pushes
    // exactly one cell, which is why the depth grows by 1 after both.
    if ((parameter.type & (DeclaredHostClass | DeclaredScriptClass)) && parameter.second) {
        g.op(opPushClassOnly);
        g.word(parameter.second);
    } else {
        g.op(opPushOmitted);
        emitByte(g.module, static_cast<std::uint8_t>(valueTypeOfCompileType(parameter.type & CompileTypeMask)));
    }
    g.grow(1);
}

// Libraries are compared by their name word, not by characters, so sharing one record among
// declarations relies on moduleName giving the same word for the same text. A new record goes to
// the end of the list, which keeps the libraries in the order of their first use.
std::uint16_t findOrAddLibraryRecord(Generator& g, const std::u16string& library) {
    std::uint16_t name = g.moduleName(library);
    std::uint16_t last = 0;
    for (std::uint16_t at = g.module->libraryList; at; at = recordWord(g.module, at, LibraryNext)) {
        if (recordWord(g.module, at, LibraryName) == name) return at;
        last = at;
    }
    std::uint16_t record = allocModuleRecord(g.module, LibraryRecordSize, 3);
    setRecordWord(g.module, record, HeadKind, RecordLibrary);
    setRecordWord(g.module, record, LibraryName, name);
    // `last` is still 0 when the list was empty, and then the new record becomes the head.
    if (last)
        setRecordWord(g.module, last, LibraryNext, record);
    else
        g.module->libraryList = record;
    return record;
}

// The library clause (node 142): a string, or the name of a text constant.
bool libraryName(Generator& g, SyntaxNode* clause, std::u16string& out) {
    // A clause without a child is itself the string. Otherwise the child names a symbol that must
    // already be declared as a text constant; when it is not, `out` is left untouched and the
    // caller reports the failure.
    SyntaxNode* name = clause->firstChild;
    if (!name) {
        out = stringLiteral(g, clause);
        return true;
    }
    std::uint16_t constant = findSymbol(g, g.nameOf(name));
    if (!constant || recordKind(g.module, constant) != RecordConstant ||
        recordWord(g.module, constant, HeadType) != TypeString)
        return false;
    // The constant's value is itself an entry of the name table, so its characters are copied out
    // by pointer and length.
    std::uint16_t text = recordWord(g.module, constant, 14);
    out.assign(nameText(&g.module->nameTable, text), nameLength(&g.module->nameTable, text));
    return true;
}

// A missing type clause is not Any: it answers false here, and the type then comes from
// declaredTypeWord.
bool isAnyClause(const SyntaxNode* typeClause) {
    const SyntaxNode* inner = typeClause && typeClause->kind == node_kind::AsType ? typeClause->firstChild : nullptr;
    return inner && inner->kind == node_kind::BuiltinTypeName && inner->value == token::Any;
}

// The type words of the parameters, each followed by its second word where it has one; false
// with the diagnostic given when a parameter cannot be passed.
bool parameterWords(Generator& g, SyntaxNode* list, std::vector<std::uint16_t>& words, std::uint16_t& count) {
    // `words` is not cleared, because the caller has already put the result's words in front.
    // After a false answer both outputs are partly filled and must be dropped.
    count = 0;
    for (SyntaxNode* p = list ? list->firstChild : nullptr; p; p = p->nextSibling) {
        SyntaxNode* name = p->firstChild;
        if (!name) continue;
        std::u16string text = g.spellingOf(name);
        if (++count > MaxParameters) {
            g.diagnostic(diagnostic::TooManyParameters, name, &text);
            return false;
        }
        SyntaxNode* typeClause = nullptr;
        // The loop does not stop at the first match, so the last type clause after the name is the
        // one used.
        for (SyntaxNode* c = name->nextSibling; c; c = c->nextSibling)
            if (c->kind >= node_kind::AsType && c->kind <= node_kind::AsFixedString) typeClause = c;
        bool byValue = p->kind == node_kind::ByValParameter;
        // Cleared for each parameter so that the second word pushed below cannot be the type
        // record of an earlier parameter.
        g.lastTypeRecord = 0;
        std::uint16_t type = isAnyClause(typeClause) ? AnyType : declaredTypeWord(g, name, typeClause);
        if (p->kind == node_kind::ContainerParameter && p->extra == 1) {
            g.diagnostic(diagnostic::IllegalParameterType, name,
                         &text);  // a List has no form an outside procedure knows
            return false;
        }
        if (type & DeclaredFixedText) {
            g.diagnostic(diagnostic::IllegalParameterType, name, &text);
            return false;
        }
        if (p->kind == node_kind::ContainerParameter) type |= DeclaredArray;
        if (byValue && type == AnyType) {
            g.diagnostic(diagnostic::IllegalParameter, name, &text);
            return false;
        }
        // The by-value tests come before DeclaredByValue is added to the word; the comparison with
        // AnyType above is exact and would fail once that bit was set.
        if (byValue && (type & CompileTypeMask) == CompileTypeObject) {
            g.diagnostic(diagnostic::ObjectArrayOrListCannotBePassedByValue, name, &text);
            return false;
        }
        if (byValue) type |= DeclaredByValue;
        words.push_back(type);
        // The class or type record follows its word directly, so one parameter takes one or two
        // entries of `words` but counts once in `count`.
        if (type & SecondWordBits) words.push_back(g.lastTypeRecord);
    }
    return true;
}

}  // namespace

// All checks on the name, library, result and parameters come before insertRecord, so a refused
// declaration leaves no procedure record behind.
void declareExternalProcedure(Generator& g, SyntaxNode* statement) {
    SyntaxNode* node = nullptr;
    for (SyntaxNode* c = statement->firstChild; c; c = c->nextSibling)
        if ((c->kind >= node_kind::DeclaredSub && c->kind <= node_kind::DeclaredWithoutLibrary) ||
            c->kind == node_kind::DeclaredPropertyHalf || c->kind == node_kind::ForwardType)
            node = c;
    if (!node) return;
    ProcedureHead parts = readProcedureHead(node);
    if (!parts.name) return;
    // Set before the first diagnostic below, so that messages refer to this statement.
    g.context.statementLine = lineOf(statement);
    std::u16string upper = g.nameOf(parts.name);
    std::u16string text = g.spellingOf(parts.name);
    // These forms have no library and never get a host-procedure record here; outside prototype
    // mode they are reported, and in both modes the function ends.
    if (node->kind == node_kind::DeclaredWithoutLibrary || node->kind == node_kind::DeclaredPropertyHalf ||
        node->kind == node_kind::ForwardType) {  // a procedure, property, type or class ahead of its definition
        // In prototype mode it was declared with the procedures (forward_declarations.cpp).
        if (!g.context.prototypeMode) g.diagnostic(diagnostic::ForwardDeclarationsAreNotAllowedHere, parts.name, &text);
        return;
    }
    if (findSymbol(g, upper)) {
        g.diagnostic(diagnostic::AlreadyDeclared, parts.name, &text);
        return;
    }
    SyntaxNode* library = nullptr;
    SyntaxNode* alias = nullptr;
    for (SyntaxNode* c = node->firstChild; c; c = c->nextSibling) {
        if (c->kind == node_kind::LibraryClause) library = c;
        if (c->kind == node_kind::AliasClause) alias = c;
    }
    std::u16string libraryText;
    if (!library || !libraryName(g, library, libraryText)) {
        // The message shows the name written in the library clause if there is one, and otherwise
        // the name of the procedure.
        std::u16string given = library && library->firstChild ? g.spellingOf(library->firstChild) : text;
        g.context.reader.currentLine = g.context.statementLine;  // where a compile-ending diagnostic stands
        reportCompileError(g.context, diagnostic::LibraryNameMustBeStringConstant, &given, DiagnosticKind::Fatal);
        return;
    }
    std::uint16_t result = NoResult;
    if (node->kind == node_kind::DeclaredFunction) {
        g.lastTypeRecord = 0;
        result = isAnyClause(parts.typeClause) ? AnyType : declaredTypeWord(g, parts.name, parts.typeClause);
        // A result cannot be Any, fixed-length text, a user type or a script class. A host class
        // is allowed, and its record then becomes the second word.
        if (result == AnyType || (result & (DeclaredFixedText | DeclaredUserType | DeclaredScriptClass))) {
            g.diagnostic(diagnostic::IllegalResultType, parts.name, &text);
            return;
        }
    }
    // The type list starts with the result, NoResult for a Sub, and the parameters follow in
    // order.
    std::vector<std::uint16_t> words{result};
    if (result & SecondWordBits) words.push_back(g.lastTypeRecord);  // a host-class result's class
    std::uint16_t count = 0;
    if (!parameterWords(g, parts.parameters, words, count)) return;
    std::uint16_t n = static_cast<std::uint16_t>(words.size());
    // The conditional applies to the whole `||` expression: a written Public wins, and the
    // module's default counts when Private is not written.
    std::uint16_t flags = parts.isPublic || (g.defaultPublic && !parts.isPrivate) ? SymbolPublic : 0;
    // Two bytes for each type word, rounded up to a multiple of 4: a sum of 42 gives 45 & ~3 = 44,
    // and a sum of 44 gives 47 & ~3 = 44.
    std::uint16_t size = static_cast<std::uint16_t>((HostProcedureTypes + 2u * n + 3u) & ~3u);
    std::uint16_t record = insertRecord(g, 0, size, 3, upper, RecordHostProcedure, flags);
    setRecordWord(g.module, record, HeadType, result);
    setRecordWord(g.module, record, DeclaredLibrary, findOrAddLibraryRecord(g, libraryText));
    // Without an alias the entry name is the procedure's name as written in the source, not the
    // form used as symbol key.
    setRecordWord(g.module, record, DeclaredEntryName, g.moduleName(alias ? stringLiteral(g, alias) : text));
    setRecordWord(g.module, record, HostProcedureTypeCount, n);
    // Kept apart from the number of words, because second words make the list longer. A Sub with
    // one plain parameter and one of a host class has 1 + 1 + 2 = 4 words but 2 parameters.
    setRecordWord(g.module, record, HostProcedureParameterCount, count);
    for (std::uint16_t i = 0; i < n; ++i)
        setRecordWord(g.module, record, static_cast<std::uint16_t>(HostProcedureTypes + 2 * i), words[i]);
}

namespace {

// How a call of a record of the host-procedure layout opens and ends: the frame's instruction and
// operand, the cells it pushes besides the frame, and the completing instruction.
struct HostCallForm {
    std::uint8_t open;
    std::uint16_t operand;
    // 1 when the call leaves a result cell, else 0; it is counted into the frame and given back
    // after the completing instruction.
    int extraCells;
    std::uint8_t close;
    int popped = 0;  // cells the frame's instruction takes (44: the object)
};

// The frame, the arguments checked against the record's parameters, the completing instruction;
// answers `answer`, the caller's result type.
std::uint16_t generateHostRecordCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                                     const HostCallForm& form, std::uint16_t answer) {
    std::u16string text = g.spellingOf(at);
    std::uint16_t result = recordWord(g.module, procedure, HostProcedureTypes);
    std::uint16_t count = recordWord(g.module, procedure, HostProcedureParameterCount);
    std::vector<ParameterWord> parameters;
    std::uint16_t n = recordWord(g.module, procedure, HostProcedureTypeCount);
    // Parameters start after the result's words: at index 1, or at 2 when the result has a second
    // word.
    for (std::uint16_t i = (result & SecondWordBits) ? 2 : 1; i < n; ++i) {
        ParameterWord word{recordWord(g.module, procedure, static_cast<std::uint16_t>(HostProcedureTypes + 2 * i)), 0};
        // The index moves on to the second word within the same round; the bound check leaves
        // `second` at 0 if the list ends early.
        if ((word.type & SecondWordBits) && ++i < n)
            word.second = recordWord(g.module, procedure, static_cast<std::uint16_t>(HostProcedureTypes + 2 * i));
        parameters.push_back(word);
    }
    while (parameters.size() < count) parameters.push_back({AnyType, 0});  // a short type list
    std::uint16_t given = 0;
    for (SyntaxNode* a = arguments; a; a = a->nextSibling) ++given;
    // With one declared parameter the empty argument is kept and handled in the loop below as a
    // left-out one.
    if (given == 1 && arguments->kind == node_kind::EmptyArgument && count == 0) given = 0;  // `F()`
    // This check and the next one return before any instruction is emitted, so the operand depth
    // is unchanged when the argument count is wrong.
    if (given > count) {
        g.diagnostic(count == 0 ? diagnostic::ThisProcedureTakesNoArguments : diagnostic::TooManyArguments, at, &text);
        return answer;
    }
    // Covers parameters past the end of the argument list. A gap between commas still counts as
    // given here and is dealt with in the loop below.
    for (std::uint16_t i = given; i < count; ++i) {
        if (parameters[i].type & DeclaredOptional) continue;
        g.diagnostic(diagnostic::ProcedureArgumentIsMissing, at, &text);
        return answer;
    }
    int frameCells = FrameCells + form.extraCells;
    g.op(form.open);
    g.word(form.operand);
    // The object of a method call leaves the operand cells before those of the frame are added.
    g.shrink(form.popped);
    g.grow(frameCells);
    SyntaxNode* argument = arguments;
    for (std::uint16_t i = 0; i < count; ++i, argument = argument ? argument->nextSibling : nullptr) {
        // The optional flag is removed because the type word is compared below with that of a
        // variable.
        std::uint16_t declared = static_cast<std::uint16_t>(parameters[i].type & ~DeclaredOptional);
        if (!argument || argument->kind == node_kind::EmptyArgument) {
            if (parameters[i].type & DeclaredOptional)
                emitDefaultArgument(g, parameters[i]);
            else
                g.diagnostic(diagnostic::ProcedureArgumentIsMissing, at, &text);
            continue;
        }
        std::uint16_t want = declared & CompileTypeMask;
        // A text goes by reference even to a by-value parameter: what the procedure writes into
        // the copy it is given comes back to the variable.
        bool isText = want == TypeString && !(declared & 0x0700);
        // 0 means the argument goes as a value. Arrays are looked up with namedVariable, other
        // arguments with plainVariable.
        std::uint16_t variable = (declared & DeclaredByValue) && !isText ? 0
                                 : (declared & DeclaredArray)            ? namedVariable(g, argument)
                                                                         : plainVariable(g, argument);
        // The by-value bit of the variable's own word is dropped, so it cannot spoil the
        // comparison of the types.
        std::uint16_t variableType =
            variable ? static_cast<std::uint16_t>(recordWord(g.module, variable, HeadType) & ~DeclaredByValue) : 0;
        // A reference needs the same type on both sides, since nothing is converted on that path:
        // an Integer variable for a Long parameter does not fit and goes as a converted value. A
        // text parameter also takes fixed-length text, and Any takes a variable of whatever type.
        bool fits = isText ? (variableType & ~DeclaredFixedText) == TypeString
                           : declared == AnyType || variableType == declared;
        // A host variable goes as its reference: read from the host, what the procedure leaves
        // written back.
        std::uint16_t named = !(declared & DeclaredByValue) || isText ? namedRecord(g, argument) : 0;
        bool hostVariable = named && recordKind(g.module, named) == RecordHostVariable;
        // Tested ahead of the ordinary variable, so a host variable takes this path even where the
        // types would fit.
        if (hostVariable) {
            generateHostVariableTarget(g, named);
        } else if (variable && fits) {
            emitVariableAccess(g, variable, true);
        } else {
            // Expressions and variables that do not fit are computed and converted to the declared
            // type, or to a Variant for Any.
            generateValueAs(g, argument, want == AnyType ? std::uint16_t(TypeVariant) : want);
        }
    }
    g.op(form.close);
    // The completing instruction takes the frame and one cell per parameter, and a result cell is
    // then added back. A function with two arguments takes FrameCells + 1 + 2 cells and leaves 1;
    // a Sub leaves none.
    g.shrink(frameCells + count);
    if (form.extraCells) g.grow(1);
    return answer;
}

}  // namespace

// A Sub used as a value is reported and answered as a Variant without emitting a call, so the
// caller still gets a type to go on with.
std::uint16_t generateDeclaredCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                                   bool asValue) {
    std::uint16_t result = recordWord(g.module, procedure, HostProcedureTypes);
    bool hasResult = result != NoResult;
    if (asValue && !hasResult) {
        std::u16string text = g.spellingOf(at);
        g.diagnostic(diagnostic::IllegalUseOfSub, at, &text);
        return TypeVariant;
    }
    std::uint16_t answer =
        hasResult ? static_cast<std::uint16_t>(result & CompileTypeMask) : std::uint16_t(TypeNoValue);
    return generateHostRecordCall(g, procedure, arguments, at,
                                  {opFrameProcedure, procedure, hasResult ? 1 : 0, opCallBound}, answer);
}

// The object must already be the top operand, because the frame's instruction takes it (`popped`
// is 1). A method without a result answers TypeNoValue, and refusing that as a value is left to
// the caller.
std::uint16_t generateHostMethodCall(Generator& g, std::uint16_t method, SyntaxNode* arguments, const SyntaxNode* at) {
    std::uint16_t result = recordWord(g.module, method, HostProcedureTypes);
    bool hasResult = result != NoResult;
    std::uint16_t answer =
        hasResult ? static_cast<std::uint16_t>(result & CompileTypeMask) : std::uint16_t(TypeNoValue);
    return generateHostRecordCall(g, method, arguments, at, {opFrameMethodA, method, hasResult ? 1 : 0, opCallBound, 1},
                                  answer);
}

// The frame's operand is the class, while the parameters come from the creator's record. One cell
// is reserved whatever result the creator declares, so the call leaves one cell behind; the type
// answered is not used.
void generateHostCreationCall(Generator& g, std::uint16_t classRecord, std::uint16_t creator, SyntaxNode* arguments,
                              const SyntaxNode* at) {
    generateHostRecordCall(g, creator, arguments, at, {opNewHostObject, classRecord, 1, opCallNewHostObject},
                           TypeVariant);
}

}  // namespace vkscript
