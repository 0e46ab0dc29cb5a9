// Expression code: literals and constants, operators with the opcodes their typing chose,
// conversions, folding, evaluation of constant expressions, variable access, subscripts and
// procedure calls with argument matching.
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/expression_typing.h"
#include "compiler/member_calls.h"
#include "compiler/member_checks.h"
#include "compiler/token_ids.h"
#include "runtime/builtin_table.h"
#include "runtime/number_text.h"
#include "runtime/math_library.h"

namespace vkscript {

// The code of a node that is no operator: its own compile type; `foldable` for a constant.
std::uint16_t generateLeaf(Generator& g, SyntaxNode* e, bool& foldable);

namespace {

constexpr std::uint16_t ConstantValueRecordSize = 24;
// The high bit tells a node already typed from one never visited, even if the cached type is 0 in
// the low bits.
constexpr std::uint8_t TypeKnownMark = 0x80;  // in a node's mark: its own type is in the low bits
// A function's frame takes one cell more than that of other kinds. generateCallOf adds this count
// before the arguments and takes it off again with them: a function with two arguments goes +8,
// +2, -10, then +1 for the result.
int FrameCellsOf(std::uint16_t kind) { return kind == RecordFunction ? 8 : 7; }
constexpr std::uint16_t ConstantTextName = 14;
constexpr std::uint16_t ConstantLink = 4;

std::u16string textOfToken(Generator& g, const SyntaxNode* node) {
    // spelling counts from 1, so 0 means that the node has no text, and 1 reads tokenTexts[0]. A
    // missing or out-of-range index gives an empty text instead of a read past the list.
    if (!node->spelling || node->spelling > g.context.tokenTexts.size()) return {};
    return g.context.tokenTexts[node->spelling - 1];
}

// A numeric literal as written, through the run time's reader of number text in its plain
// form: a type suffix selects the type read, and the suffix is no part of the text. False with
// the diagnostic given when the text is no number of that type.
bool parseNumber(Generator& g, const SyntaxNode* node, Value& out) {
    // The suffix is looked for only in texts of two or more characters, so a lone suffix character
    // stays part of the text. For `12&` the target is Long and the length passed is 2; for `12`
    // the target stays 1 and both characters are read.
    std::u16string text = textOfToken(g, node);
    int target = 1;
    if (text.size() > 1) {
        switch (text.back()) {
            case u'%':
                target = int(ValueType::Integer);
                break;
            case u'&':
                target = int(ValueType::Long);
                break;
            case u'!':
                target = int(ValueType::Single);
                break;
            case u'#':
                target = int(ValueType::Double);
                break;
            case u'@':
                target = int(ValueType::Currency);
                break;
            default:
                break;
        }
    }
    int length = int(text.size()) - (target == 1 ? 0 : 1);
    int answer = parseNumberText(text.data(), length, &out, target, NumberForm::Plain, NumberLocale{u'.', 0});
    if (answer == NumberParsed) return true;
    // Too small and out of range have their own messages; any other answer is reported as a bad
    // number. After a false result `out` holds no usable number: generateLeaf puts Integer 0 in
    // its place.
    g.diagnostic(answer == NumberTooSmall     ? diagnostic::NumberIsTooSmall
                 : answer == NumberOutOfRange ? diagnostic::NumberIsTooLarge
                                              : diagnostic::BadNumber,
                 node, &text);
    return false;
}

}  // namespace

std::u16string stringLiteral(Generator& g, const SyntaxNode* node) {
    // A doubled closing delimiter stands for one character: `"a""b"` gives a"b, the pair at
    // positions 2 and 3 being pushed once and then stepped over. Text opened with `{` closes with
    // `}`, otherwise the first character is also the closer. The test i + 2 < size keeps the final
    // delimiter from being taken as the second half of a pair. A text shorter than two characters
    // gives an empty literal.
    std::u16string text = textOfToken(g, node);
    if (text.size() < 2) return {};
    char16_t close = text[0] == u'{' ? u'}' : text[0];
    std::u16string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        out.push_back(text[i]);
        if (text[i] == close && i + 2 < text.size() && text[i + 1] == close) ++i;
    }
    return out;
}

namespace {

std::uint16_t compileTypeOfValue(const Value& v) {
    for (std::uint16_t t = TypeInteger; t <= TypeDate; ++t)
        if (typeCodeOf(t) == (v.type & TypeMask) && !(v.type & InVariant)) return t;
    return TypeVariant;
}

void emitText(Generator& g, const std::u16string& text) {
    if (text.empty()) {
        g.op(opPushEmptyString);
    } else {
        g.op(opPushText);
        g.word(g.moduleName(text));
    }
    g.grow(1);
}

// A text constant already has its name in the module, so the word kept in its record is pushed
// directly. Other constants are copied out of the data area as bytes and go through emitConstant,
// which gives small numbers their short opcodes; the type returned is that of the stored value.
std::uint16_t emitConstantRecord(Generator& g, std::uint16_t record) {
    std::uint16_t type = recordWord(g.module, record, HeadType);
    if (type == TypeString) {
        std::uint16_t name = recordWord(g.module, record, ConstantTextName);
        g.op(opPushText);
        g.word(name);
        g.grow(1);
        return TypeString;
    }
    Value v;
    std::memcpy(&v, g.module->dataArea + record + ConstantAt, sizeof v);
    emitConstant(g, v);
    return compileTypeOfValue(v);
}

}  // namespace

// The variable a plain name (no arguments) refers to, arrays and Lists included; 0 for others.
std::uint16_t namedVariable(Generator& g, SyntaxNode* expression) {
    if (!expression || expression->kind != node_kind::ReferenceExpression || !expression->firstChild ||
        expression->firstChild->kind != node_kind::NameReference)
        return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(expression->firstChild->firstChild));
    return record && recordKind(g.module, record) == RecordVariable ? record : 0;
}

// The scalar variable a plain name refers to (what goes by reference as it is).
std::uint16_t plainVariable(Generator& g, SyntaxNode* expression) {
    std::uint16_t record = namedVariable(g, expression);
    if (record && (recordWord(g.module, record, HeadType) & (DeclaredArray | DeclaredList))) return 0;
    return record;
}

// A function's first local record is its result variable, and inside the function its own name
// finds that variable. Callers use this test to turn the name back into the procedure when it
// carries an argument list, so that `F(n - 1)` in F is a recursive call and a bare `F` reads the
// result.
bool isOwnResult(Generator& g, std::uint16_t record) {
    return g.procedureKind == RecordFunction && recordKind(g.module, record) == RecordVariable &&
           record == recordWord(g.module, g.procedure, ProcedureFirstLocal);
}

namespace {

// Built-in functions that are one opcode each, called by name: the type conversions and the
// number functions. The names of the built-in library come from the language module
// (builtin_calls.cpp).
struct BuiltinFunction {
    const char16_t* name;
    std::uint8_t opcode;
    std::uint16_t result;  // compile type of the result
};
// builtinFunction compares these names as they stand with nameOf, which gives upper case, so an
// entry in lower case would not match. The table is consulted after findSymbol has failed: a
// declaration named Abs hides the built-in.
constexpr BuiltinFunction BuiltinFunctions[] = {
    {u"CINT", opToInteger, TypeInteger}, {u"CLNG", opToLong, TypeLong},         {u"CSNG", opToSingle, TypeSingle},
    {u"CDBL", opToDouble, TypeDouble},   {u"CCUR", opToCurrency, TypeCurrency}, {u"CDAT", opToDate, TypeDate},
    {u"CSTR", opToString, TypeString},   {u"CVAR", opMakeVariant, TypeVariant}, {u"ABS", opAbs, TypeVariant},
    {u"INT", opFloor, TypeVariant},      {u"FIX", opTruncate, TypeVariant},     {u"FRACTION", opFraction, TypeVariant},
};

const BuiltinFunction* builtinFunction(const std::u16string& name) {
    for (const BuiltinFunction& b : BuiltinFunctions)
        if (name == b.name) return &b;
    return nullptr;
}

std::uint16_t generateBuiltinFunction(Generator& g, const BuiltinFunction& builtin, SyntaxNode* arguments,
                                      const SyntaxNode* name, bool* foldable) {
    // The argument count is settled before any code is made, so a refused call leaves the code and
    // the depth untouched. With one argument the opcode replaces its operand in place, which is
    // why the depth is not adjusted after it.
    int count = 0;
    for (SyntaxNode* a = arguments; a; a = a->nextSibling) ++count;
    if (count != 1) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(count ? diagnostic::TooManyArguments : diagnostic::ArgumentIsMissing, name, &text);
        return TypeVariant;
    }
    // A conversion of a constant is folded by the expression around it.
    compileExpression(g, arguments, TypeAnyValue, foldable);
    g.op(builtin.opcode);
    return builtin.result;
}

// The library built-in an undeclared name calls: its number, or -1. A `$` suffix is the text
// form of a built-in with a text result.
int libraryBuiltinOf(Generator& g, const SyntaxNode* name) {
    if (name->markerLine && name->markerLine != TypeString) return -1;
    int number = builtinNumberOfName(g, g.nameOf(name));
    if (number < 0) return -1;
    if (name->markerLine && !(builtinDescriptor(std::uint8_t(number)).flags & BuiltinTextResult)) return -1;
    return number;
}

// Built-in values that are one opcode each: names that no declaration has taken.
struct BuiltinValue {
    const char16_t* name;
    std::uint8_t opcode;
    std::uint16_t type;
};
constexpr BuiltinValue BuiltinValues[] = {{u"ERR", opPushErr, TypeInteger}, {u"ERL", opPushErl, TypeInteger}};

const BuiltinValue* builtinValue(const std::u16string& name) {
    for (const BuiltinValue& b : BuiltinValues)
        if (name == b.name) return &b;
    return nullptr;
}

// The subscripts of an element of an array, List or Variant variable (the list node's children):
// array subscripts are Integers, List keys texts; an empty one ends them (0xD0D4). Their count.
std::uint8_t generateSubscripts(Generator& g, SyntaxNode* list, std::uint16_t record) {
    // Each subscript leaves one cell, and the count returned is what the caller takes off the
    // depth and writes beside the opcode. After an empty subscript the loop stops, and the count
    // covers those before it.
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint8_t count = 0;
    for (SyntaxNode* a = list ? list->firstChild : nullptr; a; a = a->nextSibling, ++count) {
        if (a->kind == node_kind::EmptyArgument) {
            std::u16string text;
            g.diagnostic(diagnostic::EmptySubscript, a, &text);
            break;
        }
        if (type & DeclaredArray) {
            // A Long variable as subscript is taken as it is: the run time converts it (6 when it
            // does not fit), which spares the conversion in every loop over an array.
            bool longVariable = a->kind == node_kind::ReferenceExpression && a->firstChild &&
                                a->firstChild->kind == node_kind::NameReference && leafTypeOf(g, a) == TypeLong;
            compileExpression(g, a, longVariable ? TypeAnyValue : TypeInteger);
        } else if ((type & DeclaredList) && compileExpression(g, a, TypeAnyValue) != TypeString) {
            g.op(opToString);
        } else if (!(type & DeclaredList)) {
            // A List's key was already compiled inside the condition above, so this branch must
            // exclude Lists or a String key would be generated twice. What remains is the
            // subscript of a Variant, taken without conversion because the container's kind is not
            // known while compiling.
            compileExpression(g, a, TypeAnyValue);
        }
    }
    return count;
}

void generateLateBoundCall(Generator& g, SyntaxNode* member, SyntaxNode* firstArgument, std::uint8_t memberOpcode,
                           std::uint8_t completion);

// The arguments of a late-bound call, each a value; an empty one is the omitted marker (139 0).
// Their count.
int generatePositionalArguments(Generator& g, SyntaxNode* first) {
    // An omitted argument takes a cell like a given one, so the count equals the cells pushed and
    // the callers can shrink by it: `(1, , 3)` gives 3.
    int count = 0;
    for (SyntaxNode* a = first; a; a = a->nextSibling, ++count) {
        if (a->kind != node_kind::EmptyArgument) {
            generateValue(g, a);
            continue;
        }
        g.op(opPushOmitted);
        emitByte(g.module, 0);
        g.grow(1);
    }
    return count;
}

std::uint16_t generateCallOrElement(Generator& g, SyntaxNode* reference, bool* foldable);

// The List variable (or Variant) whose element a reference names, else 0.
std::uint16_t listElementVariable(Generator& g, const SyntaxNode* reference) {
    if (!reference || reference->kind != node_kind::SubscriptReference || !reference->firstChild ||
        reference->firstChild->kind != node_kind::NameReference)
        return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(reference->firstChild->firstChild));
    if (!record || recordKind(g.module, record) != RecordVariable) return 0;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    return (type & DeclaredList) || type == TypeVariant ? record : 0;
}

// IsElement of a List element is the element access with its test; ListTag of a ForAll alias
// the key of the loop's element. False for any other form (left to the built-in library).
bool generateListForm(Generator& g, const std::u16string& name, SyntaxNode* argument, std::uint16_t* type) {
    // The test of shape comes first and makes no code, so a false result lets the caller try the
    // other built-ins with nothing to undo.
    if (!argument || argument->nextSibling || argument->kind != node_kind::ReferenceExpression) return false;
    SyntaxNode* reference = argument->firstChild;
    if (name == u"ISELEMENT" && listElementVariable(g, reference)) {
        generateCallOrElement(g, reference, nullptr);
        g.op(opElementTest);
        *type = TypeVariant;
        return true;
    }
    if (name == u"LISTTAG" && reference && reference->kind == node_kind::NameReference) {
        std::uint16_t alias = findSymbol(g, g.nameOf(reference->firstChild));
        if (!alias || recordKind(g.module, alias) != RecordAliasVariable) return false;
        // An alias outside its loop still returns true: the name has been dealt with and must not
        // be tried as a library built-in.
        if (!checkAliasBound(g, reference->firstChild, alias)) return true;
        g.op(opPushListTag);
        g.word(alias);
        g.grow(1);
        *type = TypeString;
        return true;
    }
    return false;
}

std::uint16_t generateCallOrElement(Generator& g, SyntaxNode* reference, bool* foldable) {
    // The order of these tests decides what `x(...)` means. Members of records and objects come
    // first. A plain name is then looked up, and the file functions, list forms, one-opcode
    // built-ins and library built-ins are tried only while no record was found, so a declaration
    // wins over a built-in of the same name. What is declared is finally judged by the kind of its
    // record: a function is called, while an array, List or Variant gives an element.
    SyntaxNode* target = reference->firstChild;
    SyntaxNode* arguments = target ? target->nextSibling : nullptr;
    if (isRecordMemberSubscript(g, reference)) {
        std::uint16_t member = generateRecordArrayElement(g, reference, false);
        return member ? recordWord(g.module, member, HeadType) & CompileTypeMask : TypeVariant;
    }
    if (target && (target->kind == node_kind::WithMemberReference || target->kind == node_kind::MemberReference)) {
        // A member with arguments: a function of a known class is called through its record;
        // anything else is resolved at run time (a call or an element).
        if (generateBoundCall(g, target, arguments ? arguments->firstChild : nullptr)) return TypeUnknown;
        generateLateBoundCall(g, target, arguments ? arguments->firstChild : nullptr, opMemberCallOrGet, opCallBound);
        return TypeUnknown;
    }
    if (!target || target->kind != node_kind::NameReference) {
        std::u16string text;
        g.diagnostic(target && target->kind == node_kind::SubscriptReference ? diagnostic::IllegalSecondArgumentList
                                                                             : diagnostic::IllegalReference,
                     reference, &text);  // F(1)(2)
        return TypeVariant;
    }
    SyntaxNode* name = target->firstChild;
    std::u16string text = g.spellingOf(name);
    std::uint16_t record = findSymbol(g, g.nameOf(name));
    if (record && isOwnResult(g, record) && arguments) record = g.procedure;  // a recursive call
    if (record && !checkSuffix(g, name, record)) return TypeVariant;
    std::uint16_t fileResult = 0;
    if (!record && generateFileFunctionCall(g, name, arguments ? arguments->firstChild : nullptr, &fileResult))
        return fileResult;
    if (!record && !name->markerLine) {
        if (std::uint16_t type = 0;
            generateListForm(g, g.nameOf(name), arguments ? arguments->firstChild : nullptr, &type))
            return type;
        if (const BuiltinFunction* builtin = builtinFunction(g.nameOf(name)))
            return generateBuiltinFunction(g, *builtin, arguments ? arguments->firstChild : nullptr, name, foldable);
        if (builtinValue(g.nameOf(name))) {  // Err and Erl take no arguments
            g.diagnostic(diagnostic::TooManyArguments, name, &text);
            return TypeVariant;
        }
    }
    if (!record) {
        if (int number = libraryBuiltinOf(g, name); number >= 0) {
            if (foldable) *foldable = false;
            return generateLibraryCall(g, std::uint8_t(number), arguments ? arguments->firstChild : nullptr, name,
                                       name->markerLine == TypeString);
        }
    }
    if (!record) {
        // An unknown name would be declared a plain variable here, which takes no subscripts.
        g.diagnostic(g.declareRequired ? diagnostic::VariableNotDeclared
                                       : diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray,
                     name, &text);
        return TypeVariant;
    }
    std::uint16_t kind = recordKind(g.module, record);
    if (kind == RecordFunction) return generateCall(g, record, arguments ? arguments->firstChild : nullptr, name);
    if (kind == RecordHostProcedure)
        return generateDeclaredCall(g, record, arguments ? arguments->firstChild : nullptr, name, true);
    if (kind == RecordSub) {
        g.diagnostic(diagnostic::NotVariable, name, &text);  // a sub has no value
        return TypeVariant;
    }
    if (kind == RecordVariable && recordWord(g.module, record, HeadType) == 0 &&
        !(arguments && arguments->firstChild)) {
        g.diagnostic(diagnostic::IllegalEmptySubscript, name, &text);  // an element of a Variant needs a subscript
        return TypeVariant;
    }
    // Arrays, Lists and Variants (which may hold one): element access.
    if (kind == RecordVariable && ((recordWord(g.module, record, HeadType) & (DeclaredArray | DeclaredList)) ||
                                   recordWord(g.module, record, HeadType) == 0)) {
        if (!checkSubscripts(g, name, record, arguments)) return TypeVariant;
        // Element access arrives with arrays and Lists: the opcode's seam raises at run time.
        std::uint8_t count = generateSubscripts(g, arguments, record);
        g.op(opElementOfVariable);
        g.word(record);
        emitByte(g.module, count);
        // The subscripts are consumed and the element takes their place: for `a(1, 2)` the depth
        // goes +2, -2, +1. The record is an operand of the opcode and takes no cell.
        g.shrink(count);
        g.grow(1);
        return TypeVariant;
    }
    if (kind == RecordVariable && generateCollectionItem(g, record, arguments ? arguments->firstChild : nullptr, name))
        return TypeVariant;
    g.diagnostic(kind == RecordVariable ? diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray
                                        : diagnostic::NotSubOrFunction,
                 name, &text);
    return TypeVariant;
}

std::uint16_t generateReference(Generator& g, SyntaxNode* reference, bool* foldable = nullptr) {
    if (!reference) return TypeVariant;
    if (BaseMemberScope base(g, reference); base.active())
        return base.plain() ? generateReference(g, base.plain(), foldable) : std::uint16_t(TypeVariant);
    if (reference->kind == node_kind::SubscriptReference) return generateCallOrElement(g, reference, foldable);
    if (reference->kind == node_kind::MemberReference && recordTypeOf(g, reference->firstChild)) {
        std::uint16_t member = generateRecordMember(g, reference, false);
        return member ? recordWord(g.module, member, HeadType) & CompileTypeMask : TypeVariant;
    }
    if (reference->kind == node_kind::WithMemberReference || reference->kind == node_kind::MemberReference) {
        if (!generateBoundRead(g, reference)) generateMemberAccess(g, reference, false);
        return TypeUnknown;
    }
    if (reference->kind == node_kind::MeReference && g.currentClass && g.procedure) {  // the object a member runs on
        g.op(opPushMe);
        g.grow(1);
        return CompileTypeObject;
    }
    if (reference->kind != node_kind::NameReference) {
        // Me outside a class, and other references, are refused.
        std::u16string text = reference->kind == node_kind::MeReference ? std::u16string(u"Me") : std::u16string();
        g.diagnostic(reference->kind == node_kind::MeReference ? diagnostic::MeIsAllowedOnlyInsideClass
                                                               : diagnostic::IllegalDotAfter,
                     reference, &text);
        return TypeVariant;
    }
    SyntaxNode* name = reference->firstChild;
    std::uint16_t record = findSymbol(g, g.nameOf(name));
    std::uint16_t fileResult = 0;
    if (!record && generateFileFunctionCall(g, name, nullptr, &fileResult)) return fileResult;
    if (!record && !name->markerLine) {
        if (const BuiltinValue* builtin = builtinValue(g.nameOf(name))) {
            g.op(builtin->opcode);
            g.grow(1);
            return builtin->type;
        }
    }
    if (!record) {
        // A built-in that takes no operand may be called without brackets.
        int number = libraryBuiltinOf(g, name);
        // Two conditions let a bare name be a call: no operand may be required, and the built-in
        // must yield a value. Any other library name falls through and is treated as a variable.
        if (number >= 0 && builtinDescriptor(std::uint8_t(number)).required == 0 &&
            (builtinDescriptor(std::uint8_t(number)).flags & BuiltinYields)) {
            if (foldable) *foldable = false;
            return generateLibraryCall(g, std::uint8_t(number), nullptr, name, name->markerLine == TypeString);
        }
    }
    if (record && !checkSuffix(g, name, record)) return TypeVariant;
    // Unlike findSymbol, resolveVariable may declare the name, so it must come after the
    // built-ins; called earlier, it could turn `Err` into a new variable. The suffix check before
    // it concerns records that already existed.
    if (!record) record = resolveVariable(g, name);
    if (!record) return TypeVariant;
    switch (recordKind(g.module, record)) {
        case RecordVariable: {
            std::uint16_t type = recordWord(g.module, record, HeadType);
            if (type & (DeclaredArray | DeclaredList)) {
                emitVariableAccess(g, record, true);
                return TypeUnknown;
            }
            emitVariableAccess(g, record, false);
            return type & CompileTypeMask;
        }
        case RecordConstant:
            if (foldable) *foldable = true;
            return emitConstantRecord(g, record);
        case RecordHostVariable:
            return generateHostVariableValue(g, record);
        case RecordAliasVariable:  // bound by its ForAll loop at run time
            if (!checkAliasBound(g, name, record)) return TypeVariant;
            g.op(opPushLoopVariable);
            g.word(record);
            g.grow(1);
            return TypeUnknown;
        case RecordFunction:
            return generateCall(g, record, nullptr, name);
        case RecordProperty:
            return generatePropertyRead(g, record, name);
        case RecordHostProcedure:
            return generateDeclaredCall(g, record, nullptr, name, true);
        default: {
            std::u16string text = g.spellingOf(name);
            g.diagnostic(diagnostic::NotVariable, name, &text);  // a sub has no value
            return TypeVariant;
        }
    }
}

std::uint16_t generateLiteral(Generator& g, SyntaxNode* node) {
    switch (node->value) {
        case token::True:
            g.op(opPushTrue);
            break;
        case token::False:
            g.op(opPushFalse);
            break;
        case token::Null:
            g.op(opPushNull);
            break;
        case token::Empty:
            g.op(opPushEmpty);
            break;
        case token::Nothing:
            g.op(opPushNothing);
            break;
        default:
            g.op(opPushEmpty);
            break;
    }
    g.grow(1);
    return TypeVariant;
}

}  // namespace

bool generateListElementRead(Generator& g, SyntaxNode* reference) {
    if (!listElementVariable(g, reference)) return false;
    generateCallOrElement(g, reference, nullptr);
    return true;
}

// The shortest form that holds the value is chosen: for an Integer, 1 is the opcode alone, 100 the
// opcode and a byte, 300 the opcode and a word. The depth grows at the top because whichever path
// is taken pushes one cell. An Integer or Long flagged InVariant skips the short forms, which have
// no place for the flag, and is kept as a record.
void emitConstant(Generator& g, const Value& v) {
    g.grow(1);
    switch (ValueType(v.type & TypeMask)) {
        case ValueType::Integer: {
            std::int16_t n = v.payload.integer;
            if (v.type & InVariant) break;
            if (n >= -1 && n <= 1) {
                // The opcodes for -1, 0 and 1 must be adjacent, in that order, with the zero one
                // in the middle: -1 gives opPushIntegerZero - 1. The Long forms below rest on the
                // same arrangement around opPushLongZero.
                g.op(static_cast<std::uint8_t>(opPushIntegerZero + n));
                return;
            }
            if (n >= -128 && n <= 127) {
                g.op(opPushInteger8);
                emitByte(g.module, static_cast<std::uint8_t>(n));
                return;
            }
            g.op(opPushInteger16);
            g.word(static_cast<std::uint16_t>(n));
            return;
        }
        case ValueType::Long: {
            std::int32_t n = v.payload.longValue;
            if (v.type & InVariant) break;
            if (n >= -1 && n <= 1) {
                g.op(static_cast<std::uint8_t>(opPushLongZero + n));
                return;
            }
            if (n >= -128 && n <= 127) {
                // A small Long is stored in fewer bytes with its type code after it, so 100 takes
                // a byte and the code, and 1000 a word and the code. Without the code it could not
                // be told from an Integer. From 32768 up, or below -32768, the value goes to a
                // record.
                g.op(opPushSmallAs);
                emitByte(g.module, static_cast<std::uint8_t>(n));
                emitByte(g.module, typeCodeOf(TypeLong));
                return;
            }
            if (n >= -32768 && n <= 32767) {
                g.op(opPushWordAs);
                g.word(static_cast<std::uint16_t>(n));
                emitByte(g.module, typeCodeOf(TypeLong));
                return;
            }
            break;
        }
        case ValueType::Boolean:
            g.op(v.payload.boolean ? opPushTrue : opPushFalse);
            return;
        default:
            break;
    }
    // leafTypeOf throws away the code of a dry generation but does not take data records back, so
    // none may be made here. The operand 0 just keeps the form of the instruction.
    if (g.silent) {  // a dry generation keeps no record
        g.op(opPushStoredValue);
        g.word(0);
        return;
    }
    // The record is linked at the head of the module's constant chain, and GenerationPoint can
    // drop it again by putting back the old head together with the data size. The instruction
    // refers to the value inside the record, not to the record's start, hence the added offset.
    std::uint16_t record = allocModuleRecord(g.module, ConstantValueRecordSize, 7);
    setRecordWord(g.module, record, HeadKind, RecordConstantValue);
    setRecordWord(g.module, record, ConstantLink, g.module->constantChain);
    g.module->constantChain = record;
    std::memcpy(g.module->dataArea + record + ConstantValueAt, &v, sizeof v);
    g.op(opPushStoredValue);
    g.word(static_cast<std::uint16_t>(record + ConstantValueAt));
}

// No opcode is made where there is nothing to convert: a Variant takes the value as it is, equal
// types need no change, and types past TypeDate have no coercion here. The opcodes follow the type
// codes, code 1 being opCoerce1, so the two numberings must stay in step; generateExpression uses
// the same formula.
void emitConversion(Generator& g, std::uint16_t from, std::uint16_t to) {
    if (to == TypeVariant || to == from || to > TypeDate) return;
    g.op(static_cast<std::uint8_t>(opCoerce1 - 1 + typeCodeOf(to)));
}

void emitVariableAccess(Generator& g, std::uint16_t record, bool reference) {
    // Two families of opcodes serve variables. For a scalar of this module the instruction carries
    // the type code and the storage word; for others it carries the record. Either form leaves one
    // cell, a value or, with `reference` set, a reference.
    std::uint16_t type = recordWord(g.module, record, HeadType);
    std::uint16_t storageClass = recordWord(g.module, record, HeadFlags) & StorageClassMask;
    std::uint16_t storage = recordWord(g.module, record, VariableStorage);
    g.grow(1);
    // DeclaredByValue is masked off first, so a by-value parameter still counts as a scalar.
    // Member variables must stay out: the scalar tables have three entries, indexed by storage
    // class, and no fourth for them.
    bool scalar = isScalarType(type & 0x3FFF & ~DeclaredByValue) && !(type & (DeclaredArray | DeclaredList)) &&
                  recordKind(g.module, record) == RecordVariable && storageClass != StorageMember &&
                  !(recordWord(g.module, record, HeadFlags) & SymbolDefinedElsewhere);  // another module's: by record
    if (scalar) {
        static constexpr std::uint8_t pushes[3] = {opPushModuleScalar, opPushArgumentScalar, opPushLocalScalar};
        static constexpr std::uint8_t refs[3] = {opRefModuleScalar, opRefArgumentScalar, opRefLocalScalar};
        g.op((reference ? refs : pushes)[storageClass]);
        emitByte(g.module, typeCodeOf(type));
        g.word(storage);
        return;
    }
    static constexpr std::uint8_t pushes[4] = {opPushModuleVariable, opPushArgument, opPushLocal, opPushMemberVariable};
    static constexpr std::uint8_t refs[4] = {opRefModuleVariable, opRefArgument, opRefLocal, opRefMemberVariable};
    g.op((reference ? refs : pushes)[storageClass]);
    g.word(record);
}

namespace {

// The user-defined type of a record given as an argument: a variable, a member or a function's
// result.
std::uint16_t argumentRecordType(Generator& g, SyntaxNode* reference) {
    // For a call `f(x)` the type comes from the function's result. Inside f its own name finds the
    // result variable, so it is exchanged for the procedure, as in generateCallOrElement. Other
    // references are left to recordTypeOf.
    SyntaxNode* target =
        reference && reference->kind == node_kind::SubscriptReference ? reference->firstChild : nullptr;
    if (!target || target->kind != node_kind::NameReference) return recordTypeOf(g, reference);
    std::uint16_t function = findSymbol(g, g.nameOf(target->firstChild));
    if (function && isOwnResult(g, function)) function = g.procedure;
    return recordResultType(g, function);
}

// A name first used as a by-reference argument is declared there, so that it is the variable
// the callee's stores reach.
void declareByReferenceArgument(Generator& g, SyntaxNode* argument) {
    // generateCallOf must call this before it looks for the argument's variable, because that
    // search does not declare. Left undeclared, the name would be passed as a value and the
    // callee's stores would be lost. Where declarations are required nothing is declared here, so
    // that the missing one can still be reported. Err and Erl stay built-in values.
    const SyntaxNode* name = argument->kind == node_kind::ReferenceExpression ? plainName(argument) : nullptr;
    if (!name || g.declareRequired || findSymbol(g, g.nameOf(name))) return;
    if (!name->markerLine && builtinValue(g.nameOf(name))) return;
    resolveVariable(g, name);
}

// The alias variable of an open ForAll loop that an argument names (0 for any other argument).
std::uint16_t boundAliasArgument(Generator& g, SyntaxNode* argument) {
    std::uint16_t record = argument->kind == node_kind::ReferenceExpression ? namedRecord(g, argument) : 0;
    return record && recordKind(g.module, record) == RecordAliasVariable && isBoundAlias(g, record) ? record : 0;
}

// A variable goes by reference to a parameter of its own type; a Variant parameter takes any
// scalar variable so (the callee's stores reach it, converted to its type). Others go by value.
// The array variable whose element a reference names, else 0.
std::uint16_t arrayOfElement(Generator& g, const SyntaxNode* reference) {
    if (!reference || reference->kind != node_kind::SubscriptReference || !reference->firstChild ||
        reference->firstChild->kind != node_kind::NameReference)
        return 0;
    std::uint16_t record = findSymbol(g, g.nameOf(reference->firstChild->firstChild));
    return record && recordKind(g.module, record) == RecordVariable &&
                   (recordWord(g.module, record, HeadType) & DeclaredArray)
               ? record
               : 0;
}

bool passesByReference(std::uint16_t variableType, std::uint16_t parameterType) {
    // A by-value parameter is an ordinary variable inside its procedure, so that flag must not
    // hinder the match. An Integer variable goes by reference to an Integer or a Variant
    // parameter, but to a Long one as a converted value. The comparison with TypeDate uses the
    // whole type word, so a word with a flag such as DeclaredArray does not pass.
    variableType &= static_cast<std::uint16_t>(~DeclaredByValue);
    if (variableType == parameterType) return true;
    return parameterType == TypeVariant && variableType <= TypeDate;
}

}  // namespace

namespace {
std::uint16_t generateCallOf(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                             std::uint16_t createdClass, bool onObject = false, std::uint16_t objectResultCopy = 0);
}

std::uint16_t generateCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at) {
    return generateCallOf(g, procedure, arguments, at, 0);
}

std::uint16_t generateConstructorCall(Generator& g, std::uint16_t classRecord, SyntaxNode* arguments,
                                      const SyntaxNode* at) {
    // The class record goes along as createdClass, which makes generateCallOf start with the
    // opcode that creates the object; after the call that object is the cell left over.
    return generateCallOf(g, recordWord(g.module, classRecord, ClassConstructor), arguments, at, classRecord);
}

std::uint16_t generateMethodCall(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                                 std::uint16_t resultCopy) {
    // The caller must have pushed the object already; its cell is taken off when the frame is
    // opened. A record result's copy has to be prepared by the caller too, since generateCallOf
    // does not call beginRecordResult when the call is on an object.
    return generateCallOf(g, procedure, arguments, at, 0, true, resultCopy);
}

namespace {
// createdClass: the call is the constructor of a new object of that class (opcode 42 makes the
// object and the frame at once). onObject: the object the member runs on is on the stack (44 pops it).
std::uint16_t generateCallOf(Generator& g, std::uint16_t procedure, SyntaxNode* arguments, const SyntaxNode* at,
                             std::uint16_t createdClass, bool onObject, std::uint16_t objectResultCopy) {
    std::uint16_t kind = recordKind(g.module, procedure);
    if (kind == RecordHostProcedure) return generateDeclaredCall(g, procedure, arguments, at, false);
    std::u16string text = g.spellingOf(at);
    std::uint16_t count = recordWord(g.module, procedure, ProcedureParameterCount);
    // A procedure of another module is known by its parameter words, not by records here.
    bool imported = recordWord(g.module, procedure, HeadFlags) & SymbolDefinedElsewhere;
    std::uint16_t parameter = imported ? 0 : recordWord(g.module, procedure, ProcedureFirstLocal);
    std::uint16_t parameterWord = 0;
    // A function's first local is its result variable, so the parameters begin with the next
    // record.
    if (kind == RecordFunction && parameter) parameter = recordWord(g.module, parameter, HeadNextInList);
    std::uint16_t given = 0;
    for (SyntaxNode* a = arguments; a; a = a->nextSibling) ++given;
    if (given == 1 && arguments->kind == node_kind::EmptyArgument && count == 0) given = 0;  // `F()`
    // Both count checks come before the first opcode, so a refused call opens no frame and leaves
    // the depth as it was. A function's declared type is still returned.
    if (given > count) {
        g.diagnostic(count == 0 ? diagnostic::ThisProcedureTakesNoArguments : diagnostic::ArgumentIsMissing, at, &text);
        return kind == RecordFunction ? recordWord(g.module, procedure, HeadType) & CompileTypeMask : TypeNoValue;
    }
    if (given < count) {
        g.diagnostic(diagnostic::ProcedureArgumentIsMissing, at, &text);
        return kind == RecordFunction ? recordWord(g.module, procedure, HeadType) & CompileTypeMask : TypeNoValue;
    }
    int frameCells = FrameCellsOf(kind);
    std::uint16_t resultCopy = createdClass ? 0 : onObject ? objectResultCopy : beginRecordResult(g, procedure);
    if (createdClass) {
        g.op(opNewScriptObject);
        g.word(createdClass);
        g.grow(1);
    } else if (onObject) {
        g.op(opFrameMethodA);
        g.word(procedure);
        g.shrink(1);
    } else {
        g.op(callFrameOpcode(g, procedure));  // a member of the class runs on the same object
        g.word(procedure);
    }
    g.grow(frameCells);
    SyntaxNode* argument = given ? arguments : nullptr;
    // Arguments and parameters are walked side by side, and the order of the branches matters:
    // arguments of an unsuitable kind are sorted out first, then whole arrays and Lists, then the
    // variables, record members, array elements and loop elements that can go by reference;
    // whatever is left goes by value.
    for (std::uint16_t i = 0; i < given; ++i, argument = argument->nextSibling) {
        std::uint16_t declared = imported ? importedParameterWord(g.module, procedure, parameterWord)
                                          : recordWord(g.module, parameter, HeadType);
        std::uint16_t want = declared & CompileTypeMask;
        if (!(declared & DeclaredByValue)) declareByReferenceArgument(g, argument);
        std::uint16_t variable = namedVariable(g, argument);
        bool whole = variable && (recordWord(g.module, variable, HeadType) & (DeclaredArray | DeclaredList));
        // A record's whole array member (`r.a`) goes as a whole array variable does.
        std::uint16_t ofRecord =
            !whole && argument->kind == node_kind::ReferenceExpression ? recordMemberOf(g, argument->firstChild) : 0;
        std::uint16_t wholeMember =
            ofRecord && (recordWord(g.module, ofRecord, HeadType) & DeclaredArray) ? ofRecord : 0;
        std::uint16_t wholeArray = whole ? variable : wholeMember;
        if (argument->kind == node_kind::EmptyArgument) {
            g.diagnostic(diagnostic::ProcedureArgumentIsMissing, at, &text);
        } else if (((declared & (DeclaredArray | DeclaredList)) && !wholeArray) ||
                   ((declared & ObjectQualifiers) && argument->kind != node_kind::ReferenceExpression)) {
            g.diagnostic(diagnostic::IllegalArgument, argument,
                         &text);  // an array, List or record parameter takes a reference
            // A refused argument is still counted as a cell, because the shrink after the call
            // takes one off for it.
            g.grow(1);
        } else if ((declared & DeclaredByValue) && wholeArray) {
            g.diagnostic(diagnostic::ObjectArrayOrListCannotBePassedByValue, argument,
                         &text);  // no array or List goes by value
            g.grow(1);
        } else if ((declared & DeclaredUserType) && !(declared & DeclaredByValue) &&
                   (wholeArray && (declared & (DeclaredArray | DeclaredList))
                        ? recordWord(g.module, wholeArray, VariableTypeRecord)  // the elements' record type
                        : argumentRecordType(g, argument->firstChild)) !=
                       (imported ? importedParameterWord(g.module, procedure, std::uint16_t(parameterWord + 1))
                                 : recordWord(g.module, parameter, VariableTypeRecord))) {
            g.diagnostic(0xD30D, argument, &text);  // a record of another type would be read as this one
            g.grow(1);
        } else if (whole && !(declared & DeclaredByValue)) {
            // A whole array (dynamic or fixed) or List, by reference: the binding checks its kind
            // and type.
            emitVariableAccess(g, variable, true);
        } else if (wholeMember && !(declared & DeclaredByValue)) {
            generateRecordMember(g, argument->firstChild, true);
        } else if (std::uint16_t variable = !(declared & DeclaredByValue) ? plainVariable(g, argument) : 0;
                   variable && passesByReference(recordWord(g.module, variable, HeadType), declared)) {
            emitVariableAccess(g, variable, true);  // by reference
        } else if (std::uint16_t member =
                       !(declared & DeclaredByValue) && argument->kind == node_kind::ReferenceExpression
                           ? recordMemberOf(g, argument->firstChild)
                           : 0;
                   member && passesByReference(recordWord(g.module, member, HeadType), declared)) {
            generateRecordMember(g, argument->firstChild, true);  // a member of a record, by reference
        } else if (std::uint16_t array =
                       !(declared & DeclaredByValue) && argument->kind == node_kind::ReferenceExpression
                           ? arrayOfElement(g, argument->firstChild)
                           : 0;
                   array && passesByReference(recordWord(g.module, array, HeadType) & ~DeclaredArray, declared)) {
            // generateTarget leaves a reference to the element, so the callee's stores reach the
            // array. An element whose type does not suit falls through to the value path, as an
            // Integer element does for a Long parameter.
            generateTarget(g, argument->firstChild);  // an element of an array, by reference
        } else if (std::uint16_t arrayMember =
                       !(declared & DeclaredByValue) && argument->kind == node_kind::ReferenceExpression
                           ? recordArrayMemberOf(g, argument->firstChild)
                           : 0;
                   arrayMember &&
                   passesByReference(recordWord(g.module, arrayMember, HeadType) & ~DeclaredArray, declared)) {
            generateRecordArrayElement(g, argument->firstChild, true);  // an element of a record's array member
        } else if (std::uint16_t alias = declared == TypeVariant ? boundAliasArgument(g, argument) : 0) {
            g.op(opRefLoopVariable);  // the element a ForAll loop stands on
            g.word(alias);
            g.grow(1);
        } else {
            generateValueAs(g, argument, want);
        }
        // An imported parameter with DeclaredFixedText or one of the 0x0700 flags takes two words;
        // the second is the one read at parameterWord + 1 when record types are compared. A plain,
        // a flagged and a plain parameter thus start at words 0, 1 and 3. Local parameters are
        // followed through their record chain instead.
        if (imported)
            parameterWord = std::uint16_t(parameterWord + ((declared & (DeclaredFixedText | 0x0700)) ? 2 : 1));
        else
            parameter = recordWord(g.module, parameter, HeadNextInList);
    }
    g.op(opCallBound);
    g.shrink(frameCells + given);
    if (kind == RecordFunction) {
        g.grow(1);
        takeRecordResult(g, procedure, resultCopy);
        return recordWord(g.module, procedure, HeadType) & CompileTypeMask;
    }
    return TypeNoValue;
}
}  // namespace

namespace {

// What a sub-expression's code may leave behind, so that a folded one vanishes.
struct GenerationPoint {
    // The snapshot is taken before code is generated, and restore puts the module back to it. The
    // tables are copied whole, but the records that they chain lie in the data area and are not,
    // which is why restore also has to mend links.
    explicit GenerationPoint(Generator& g)
        : codeSize(g.module->codeSize),
          dataSize(g.module->dataSize),
          constantChain(g.module->constantChain),
          recordCount(g.module->recordCount),
          suffixTable(g.module->suffixTable),
          importTable(g.module->importTable),
          depth(g.operandDepth),
          maxDepth(g.maxOperandDepth) {}
    std::uint16_t codeSize, dataSize, constantChain, recordCount;
    KeyedTable suffixTable;   // member names added since are taken back with their records
    SymbolTable importTable;  // so are the names imported since
    std::int32_t depth, maxDepth;

    void restore(Generator& g) const {
        // Records added since the snapshot lie past the old data size, yet the last kept record of
        // the table, and the last in a bucket, may link to them. Those links are cut to 0;
        // otherwise a walk along the chain would run into reclaimed space. The counts tell whether
        // anything was added, so an unchanged table is left alone.
        if (g.module->importTable.count != importTable.count) {
            g.module->importTable = importTable;
            if (importTable.last) writeWord(g.module->dataArea + importTable.last + HeadNextInList, 0);
            for (const SymbolBucket& bucket : importTable.buckets)
                if (bucket.last) writeWord(g.module->dataArea + bucket.last + HeadNextInBucket, 0);
        }
        if (g.module->suffixTable.count != suffixTable.count) {
            g.module->suffixTable = suffixTable;
            for (const SymbolBucket& bucket : suffixTable.buckets)
                if (bucket.last) writeWord(g.module->dataArea + bucket.last + 2, 0);
        }
        // The dropped stretch is cleared so that later records start from zero bytes, and this
        // must precede the assignment of dataSize, which measures the stretch.
        if (g.module->dataSize > dataSize) std::memset(g.module->dataArea + dataSize, 0, g.module->dataSize - dataSize);
        g.module->codeSize = codeSize;
        g.module->dataSize = dataSize;
        g.module->constantChain = constantChain;
        g.module->recordCount = recordCount;
        g.operandDepth = depth;
        g.maxOperandDepth = maxDepth;
    }
};

// Runs the code made since `from` for its value while compiling: true with the value in `out`
// (a text in `text`, `out` Empty); a run-time error is reported as 0xD06C.
bool runForValue(Generator& g, const SyntaxNode* at, const GenerationPoint& from, Value& out, std::u16string& text) {
    // In a dry generation, or in a context without a runner, nothing is run: the code stays as
    // generated and does its work at run time instead.
    if (g.silent || !g.context.codeRunner) return false;
    // The closing opcode gives the trial run its end and is taken off again by the decrement after
    // it, whether the run succeeded or not. The run starts at from.codeSize, so it begins with the
    // code of this sub-expression.
    g.op(opEndProcedure);
    std::u16string error;
    setEmpty(out);
    bool ran = g.context.codeRunner->runForResult(g.module, from.codeSize, &out, &text, &error);
    --g.module->codeSize;
    if (!ran && !error.empty()) g.diagnostic(diagnostic::ErrorWhileEvaluating, at, &error);
    return ran;
}

// A foldable sub-expression becomes the one constant it computes.
void fold(Generator& g, const SyntaxNode* e, const GenerationPoint& from) {
    Value value{};
    std::u16string text;
    if (!runForValue(g, e, from, value, text)) return;
    // For `2 + 3` the code so far pushes 2 and 3 and adds them; the run gives 5, restore removes
    // all of it, and a single push of 5 is emitted. Restoring must come first, or the constant
    // would follow the code that it replaces. When the run gave no value the function has already
    // returned and the code stands.
    from.restore(g);
    if ((value.type & TypeMask) == static_cast<std::uint16_t>(ValueType::Empty))
        emitText(g, text);
    else
        emitConstant(g, value);
}

bool isNullObjectLiteral(const SyntaxNode* e) {
    return e->kind == node_kind::KeywordConstant && e->value == token::Nothing;
}

bool convertedLiteral(Generator& g, SyntaxNode* expression, std::uint16_t want, Value& out);
// A number literal whose conversion is exact while compiling: the converted constant.
bool emitConvertedNumber(Generator& g, SyntaxNode* e, std::uint8_t conversion);

// Emits the value of an operator node; true when foldable.
bool generateOperator(Generator& g, SyntaxNode* e, const OperatorEntry& entry) {
    // The operand types are read from the nodes, where inferExpressionType must have put them
    // before. One Variant or unknown operand is enough to select the untyped opcode; the typed one
    // demands that the types of both are known.
    SyntaxNode* left = e->firstChild;
    SyntaxNode* right = left ? left->nextSibling : nullptr;
    if (!left) return false;
    bool binary = (entry.rule & RuleBinary) && right;
    if (e->kind == node_kind::BinaryOperation && e->value == token::Is) {
        // `Is` takes its operands as they are, so conversions that typing may have set on them are
        // cleared. It is never foldable, and the two cells become one.
        setConversion(left, 0);
        if (right) setConversion(right, 0);
        generateExpression(g, left);
        if (right) generateExpression(g, right);
        g.op(opIs);
        g.shrink(1);
        return false;
    }
    std::uint16_t leftType = left->compileType & CompileTypeMask;
    bool untyped = leftType == TypeVariant || leftType == TypeUnknown;
    if (binary) {
        std::uint16_t rightType = right->compileType & CompileTypeMask;
        untyped = untyped || rightType == TypeVariant || rightType == TypeUnknown;
    }
    checkArrayUse(g, left);
    if (binary) checkArrayUse(g, right);
    bool foldable = true;
    // Clearing KeepAsIs matters beyond the choice of opcode: generateExpression treats a kept
    // operand as not foldable, so without the reset constant operands under such an operator could
    // not be folded.
    if ((entry.rule & ForceUntypedWhenKept) && conversionOf(left) == KeepAsIs) {
        setConversion(left, 0);
        untyped = true;
    }
    // The call must stand before `&& foldable`: with the order reversed, an operand after a
    // non-constant one would be skipped by short-circuit evaluation and its code would be missing.
    foldable = generateExpression(g, left) && foldable;
    if (binary) foldable = generateExpression(g, right) && foldable;
    std::uint8_t opcode = untyped ? entry.untyped : entry.typed;
    if (opcode) {
        g.op(opcode);
        if (binary) g.shrink(1);
    }
    return foldable;
}

}  // namespace

bool generateExpression(Generator& g, SyntaxNode* e) {
    if (!e) return false;
    GenerationPoint start(g);
    // The peak depth is measured afresh for this expression; the earlier peak, saved in `start`
    // before this line, is put back at the end if it was higher. A fold restores that earlier
    // peak, so the cells of code that has vanished are not counted.
    g.maxOperandDepth = g.operandDepth;
    std::uint8_t c = conversionOf(e);
    bool foldable = true;
    if (c == KeepAsIs) {
        c = 0;
        foldable = false;
    }
    bool operation = false;
    if (const OperatorEntry* entry = operatorEntryOf(e)) {
        foldable = generateOperator(g, e, *entry) && foldable;
        operation = true;
    } else if (e->kind == node_kind::Parenthesised) {
        foldable = generateExpression(g, e->firstChild) && foldable;
    } else if (e->kind == node_kind::NumberLiteral && c && emitConvertedNumber(g, e, c)) {
        // The literal has been emitted in its converted type, so the coercion further down must be
        // switched off. The node stays foldable.
        c = 0;
    } else {
        bool leafFoldable = false;
        generateLeaf(g, e, leafFoldable);
        foldable = leafFoldable && foldable;
    }
    if (c && c <= TypeDate) {
        g.op(static_cast<std::uint8_t>(opCoerce1 - 1 + typeCodeOf(c)));
        operation = true;
    }
    // A bare literal is already a single constant and is not run. Folding works from the inside
    // out: in `1 + 2 * 3` the product becomes 6 first, and the sum is then folded over 1 and 6 to
    // 7.
    if (foldable && operation) fold(g, e, start);
    if (start.maxDepth > g.maxOperandDepth) g.maxOperandDepth = start.maxDepth;
    return foldable;
}

std::uint16_t compileExpression(Generator& g, SyntaxNode* e, std::uint16_t expected, bool* foldable) {
    if (foldable) *foldable = false;
    if (!e) return TypeVariant;
    std::uint8_t state = g.silent ? TypeErrorsSilent : 0;
    // Typing must precede generation, as it settles the conversions and compile types that
    // generateExpression reads from the nodes.
    std::uint16_t type = inferExpressionType(g, e, expected, state);
    if (state & TypeErrorFound) {  // nothing is made for a mistyped expression
        // The caller counts on one cell for the expression, so the depth grows though no code is
        // made.
        g.grow(1);
        return TypeVariant;
    }
    bool constant = generateExpression(g, e);
    if (foldable) *foldable = constant;
    return type;
}

std::uint16_t generateValue(Generator& g, SyntaxNode* e) { return compileExpression(g, e, TypeAnyValue); }

void generateValueAs(Generator& g, SyntaxNode* e, std::uint16_t want) {
    compileExpression(g, e, want == TypeVariant ? TypeAnyValue : static_cast<std::uint16_t>(want | AskConversion));
}

std::uint16_t leafTypeOf(Generator& g, SyntaxNode* e) {
    if (!e) return TypeVariant;
    if (e->mark & TypeKnownMark) return e->mark & CompileTypeMask;
    // The type is found by generating the leaf for real and dropping the code again. Code size and
    // depths are put back here, but records in the data area are not, which is why emitConstant
    // and memberNameRecord add none under `silent`. The old silent value is restored instead of
    // false, because the caller may itself be a dry generation. The result is cached in the mark,
    // so later requests for the node return at once.
    std::uint16_t codeSize = g.module->codeSize;
    std::int32_t depth = g.operandDepth, maxDepth = g.maxOperandDepth;
    bool silent = g.silent;
    g.silent = true;
    bool foldable = false;
    std::uint16_t type = generateLeaf(g, e, foldable);
    g.silent = silent;
    g.module->codeSize = codeSize;
    g.operandDepth = depth;
    g.maxOperandDepth = maxDepth;
    e->mark = static_cast<std::uint8_t>(TypeKnownMark | (type & CompileTypeMask));
    return type;
}

std::uint16_t generateLeaf(Generator& g, SyntaxNode* e, bool& foldable) {
    foldable = false;
    switch (e->kind) {
        case node_kind::NumberLiteral: {
            Value v{};
            // After a bad number 0 takes its place, so that generation can go on with one valid
            // constant; the diagnostic has already been given.
            if (!parseNumber(g, e, v)) setInteger(v, 0);
            emitConstant(g, v);
            foldable = true;
            return compileTypeOfValue(v);
        }
        case node_kind::StringLiteral:
            emitText(g, stringLiteral(g, e));
            foldable = true;
            return TypeString;
        case node_kind::KeywordConstant:
            generateLiteral(g, e);
            foldable = !isNullObjectLiteral(e);
            return isNullObjectLiteral(e) ? TypeNullObject : std::uint16_t(TypeVariant);
        case node_kind::ReferenceExpression:
            return generateReference(g, e->firstChild, &foldable);
        case node_kind::IsDefinedExpression: {  // IsDefined: the platform constant is known while compiling
            bool defined = e->firstChild && g.context.services.isPlatformConstantDefined(g.nameOf(e->firstChild));
            g.op(defined ? opPushTrue : opPushFalse);
            g.grow(1);
            foldable = true;
            return TypeVariant;
        }
        case node_kind::TypeOfExpression: {  // TypeOf x Is Class: no class can be declared yet
            SyntaxNode* className = e->firstChild ? e->firstChild->nextSibling : nullptr;
            std::u16string text = className ? g.spellingOf(className) : std::u16string();
            g.diagnostic(diagnostic::NotDeclaredType, className ? className : e, &text);
            g.op(opPushFalse);
            g.grow(1);
            return TypeVariant;
        }
        case node_kind::BuiltinCall:
        case node_kind::BuiltinValueExpression: {
            SyntaxNode* keyword = e->firstChild;
            SyntaxNode* list = keyword ? keyword->nextSibling : nullptr;
            std::uint16_t fileResult = 0;
            if (generateFileFunctionKeyword(g, keyword, list ? list->firstChild : nullptr, &fileResult))
                return fileResult;
            bool textForm = false;
            if (int number = keyword ? builtinNumberOfKeyword(keyword->value, &textForm) : -1; number >= 0) {
                foldable = false;
                return generateLibraryCall(g, std::uint8_t(number), list ? list->firstChild : nullptr, keyword,
                                           textForm);
            }
            int count = 0;
            // This path serves keywords that neither the file functions nor the library take. The
            // keyword's token value is the operand of opBuiltin, and the arguments' cells are
            // exchanged for one result, even when there are none.
            for (SyntaxNode* a = list ? list->firstChild : nullptr; a; a = a->nextSibling, ++count) generateValue(g, a);
            g.op(opBuiltin);
            emitByte(g.module, static_cast<std::uint8_t>(keyword ? keyword->value : 0));
            g.shrink(count);
            g.grow(1);
            return TypeVariant;
        }
        default: {
            std::u16string text;
            g.diagnostic(diagnostic::IllegalUseOfExpression, e, &text);
            g.op(opPushEmpty);
            g.grow(1);
            return TypeVariant;
        }
    }
}

namespace {

bool emitConvertedNumber(Generator& g, SyntaxNode* e, std::uint8_t conversion) {
    Value literal{};
    if (!convertedLiteral(g, e, conversion, literal)) return false;
    emitConstant(g, literal);
    return true;
}

}  // namespace

namespace {

// A numeric literal converted while compiling, when the conversion is exact.
bool convertedLiteral(Generator& g, SyntaxNode* expression, std::uint16_t want, Value& out) {
    SyntaxNode* e = expression;
    if (!e || e->kind != node_kind::NumberLiteral || !(want == TypeLong || want == TypeDouble || want == TypeInteger))
        return false;
    bool silent = g.silent;
    g.silent = true;
    // The parse runs silently, because a literal that fails here goes on to generateLeaf, which
    // parses it again and gives the diagnostic; otherwise it would appear twice.
    Value v{};
    bool parsed = parseNumber(g, e, v);
    g.silent = silent;
    if (!parsed) return false;
    double number;
    switch (ValueType(v.type)) {
        case ValueType::Integer:
            number = v.payload.integer;
            break;
        case ValueType::Long:
            number = v.payload.longValue;
            break;
        case ValueType::Double:
            number = v.payload.dbl;
            break;
        default:
            return false;
    }
    // Integer and Long values fit a Double exactly, and a Double is passed on unchanged. A Single
    // or Currency literal was already turned away in the switch.
    if (want == TypeDouble) {
        setDouble(out, number);
        return true;
    }
    if (number != mathlib::floor(number)) return false;  // rounding is the conversion's business
    // 3.0 wanted as Integer becomes 3. 40000 wanted as Integer is outside the range and returns
    // false, so the coercion opcode deals with the overflow; 2.5 has already been left to that
    // opcode for its rounding.
    if (want == TypeLong && number >= -2147483648.0 && number <= 2147483647.0) {
        setLong(out, static_cast<std::int32_t>(number));
        return true;
    }
    if (want == TypeInteger && number >= -32768 && number <= 32767) {
        setInteger(out, static_cast<std::int16_t>(number));
        return true;
    }
    return false;
}

}  // namespace

std::uint16_t generateTarget(Generator& g, SyntaxNode* reference) {
    // The result tells the caller what was put on the stack: the record of the variable or record
    // member, MemberTarget for a late-bound member or a loop's element, and 0 when the reference
    // was refused. The order of the tests resembles that of generateReference, but here a
    // reference is pushed instead of a value.
    if (!reference) return 0;
    if (BaseMemberScope base(g, reference); base.active()) return base.plain() ? generateTarget(g, base.plain()) : 0;
    if (reference->kind == node_kind::MeReference) {  // the object a member runs on is no variable
        std::u16string text = u"Me";
        g.diagnostic(diagnostic::MeCanOnlyBeRead, reference, &text);
        return 0;
    }
    if (reference->kind == node_kind::MemberReference && recordTypeOf(g, reference->firstChild))
        return generateRecordMember(g, reference, true);
    if (reference->kind == node_kind::WithMemberReference || reference->kind == node_kind::MemberReference) {
        generateMemberAccess(g, reference, true);
        return MemberTarget;
    }
    if (isRecordMemberSubscript(g, reference)) return generateRecordArrayElement(g, reference, true);
    if (reference->kind != node_kind::NameReference) {
        std::u16string text;
        if (reference->kind == node_kind::SubscriptReference && reference->firstChild &&
            reference->firstChild->firstChild)
            text = g.spellingOf(reference->firstChild->firstChild);
        std::uint16_t record = reference->kind == node_kind::SubscriptReference && reference->firstChild &&
                                       reference->firstChild->kind == node_kind::NameReference
                                   ? findSymbol(g, g.nameOf(reference->firstChild->firstChild))
                                   : 0;
        // A Variant is tested for exactly, a List or array by its flags. The name was looked up
        // with findSymbol, not resolveVariable, so an undeclared `x(1) = 2` declares nothing here
        // and ends in refuseAssignmentTarget.
        if (record && recordKind(g.module, record) == RecordVariable &&
            ((recordWord(g.module, record, HeadType) & (DeclaredArray | DeclaredList)) ||
             recordWord(g.module, record, HeadType) == TypeVariant)) {
            // An element of an array, a List, or the container a Variant holds.
            SyntaxNode* list = reference->firstChild->nextSibling;
            if (!checkSubscripts(g, reference->firstChild->firstChild, record, list)) return 0;
            std::uint8_t count = generateSubscripts(g, list, record);
            g.op(opElementOfVariableTarget);
            g.word(record);
            emitByte(g.module, count);
            emitByte(g.module, 0);
            g.shrink(count);
            g.grow(1);
            return record;
        }
        if (reference->kind == node_kind::SubscriptReference)
            refuseAssignmentTarget(g, reference, record, text);
        else
            g.diagnostic(diagnostic::IllegalDotAfter, reference, &text);
        return 0;
    }
    SyntaxNode* name = reference->firstChild;
    std::uint16_t record = resolveVariable(g, name);
    if (!record) return 0;
    std::u16string text = g.spellingOf(name);
    switch (recordKind(g.module, record)) {
        case RecordVariable:
            if (recordWord(g.module, record, HeadType) & (DeclaredArray | DeclaredList)) {
                g.diagnostic(diagnostic::IllegalUseOfArray, name, &text);
                return 0;
            }
            emitVariableAccess(g, record, true);
            return record;
        case RecordConstant:
            g.diagnostic(diagnostic::ConstantCannotBeAssigned, name, &text);
            return 0;
        case RecordHostVariable:
            generateHostVariableTarget(g, record);
            return record;
        case RecordAliasVariable:
            if (!checkAliasBound(g, name, record)) return 0;
            g.op(opRefLoopVariable);
            g.word(record);
            g.grow(1);
            return MemberTarget;
        default:
            refuseAssignmentTarget(g, name, record, text);
            return 0;
    }
}

bool evaluateConstant(Generator& g, SyntaxNode* e, Value& out, std::uint16_t& textName) {
    textName = 0;
    if (!e) return false;
    // Typing errors are kept silent, so a false result is the sign that the expression is no
    // constant, and what to report is left to the caller.
    std::uint8_t state = TypeErrorsSilent;
    std::uint16_t type = inferExpressionType(g, e, TypeAnyValue, state);
    if ((state & TypeErrorFound) || type == TypeNullObject) return false;
    SyntaxNode* inner = e;
    // Brackets are looked through as long as they carry no conversion, so `((5))` is read like 5.
    // A conversion on the inner node rules the short way out, since the written value would not be
    // the wanted one.
    while (inner->kind == node_kind::Parenthesised && inner->firstChild && !conversionOf(inner))
        inner = inner->firstChild;
    if (!conversionOf(inner)) {
        switch (inner->kind) {  // a constant as it is written
            case node_kind::NumberLiteral:
                return parseNumber(g, inner, out);
            case node_kind::StringLiteral:
                // A text literal leaves `out` untouched and comes back through textName, so the
                // caller must tell a text by textName.
                textName = g.moduleName(stringLiteral(g, inner));
                return true;
            case node_kind::KeywordConstant:
                if (inner->value != token::True && inner->value != token::False) return false;
                setBoolean(out, inner->value == token::True);
                return true;
            default:
                break;
        }
    }
    if (!g.context.codeRunner) return false;
    GenerationPoint start(g);
    // An error reported during generation disqualifies the result even if the code looks foldable,
    // as with a bad number that was replaced by 0.
    std::uint16_t errors = g.context.errorCount;
    bool foldable = generateExpression(g, e);
    bool ok = false;
    if (foldable && g.context.errorCount == errors) {
        // The constant the expression folded to (or its code) runs for the value.
        std::u16string text;
        ok = runForValue(g, e, start, out, text);
        if (ok && (out.type & TypeMask) == static_cast<std::uint16_t>(ValueType::Empty)) textName = g.moduleName(text);
    }
    start.restore(g);
    return ok;
}

// A member after a dot: the object (the left part, or the innermost With object), then the
// late-bound member opcode with a name record. Objects arrive later: until then the
// member opcodes' seam stops the run with internal error 51.
namespace {

// The member's name record: one per name and suffix type, kept in the module's suffix table.
std::uint16_t memberNameRecord(Generator& g, const SyntaxNode* name) {
    // The key is the pair of upper-case name and suffix type, so `x.a` and `x.A` share a record
    // while `x.a$` has its own. The lookup comes first, and a dry generation returns 0 when there
    // is no record yet, since its code is dropped anyway.
    std::u16string upper = g.nameOf(name);
    std::uint16_t key = g.moduleName(upper);
    std::uint16_t hash = hashName(upper.data(), static_cast<std::uint16_t>(upper.size()));
    auto suffix = static_cast<std::uint8_t>(name->markerLine);
    Module* m = g.module;
    if (const uint8_t* found = findKeyedRecord(&m->suffixTable, m->dataArea, hash, key, suffix))
        return static_cast<std::uint16_t>(found - m->dataArea);
    if (g.silent) return 0;  // a dry generation adds no record
    std::uint16_t record = allocModuleRecord(m, NameRecordSize, 3);
    insertKeyedRecord(&m->suffixTable, m->dataArea, record, hash, key, suffix);
    return record;
}

// The cells a member operation takes while it runs.
constexpr int MemberOperationCells = 8;

void emitMemberOpcode(Generator& g, std::uint8_t opcode, const SyntaxNode* name) {
    std::uint16_t record = memberNameRecord(g, name);
    g.op(opcode);
    g.word(record);
}

}  // namespace

void pushMemberObject(Generator& g, SyntaxNode* object) {
    // The object comes from one of three places, in this order: the one written before the dot,
    // the innermost With, or the implicit member opcode with NoName. One cell is left in its
    // place, which the member opcodes rely on.
    if (object) {
        generateReference(g, object);
    } else if (!g.withObjects.empty()) {
        emitVariableAccess(g, g.withObjects.back(), false);
    } else {
        g.op(opImplicitMember);
        g.word(NoName);
        g.grow(1);
    }
}

void generateMemberCall(Generator& g, SyntaxNode* head, SyntaxNode* arguments) {
    // head: 64(reference name) or 64(name).
    SyntaxNode* first = head->firstChild;
    // A leading Name node means that no object was written and that node is the member's name;
    // otherwise the first child is the object and the name follows.
    SyntaxNode* object = first && first->kind != node_kind::Name ? first : nullptr;
    SyntaxNode* name = object ? object->nextSibling : first;
    if (generateBoundStatementCall(g, head, arguments)) return;
    checkNamedMember(g, object, name && name->kind == node_kind::Member ? name->firstChild : name, false);
    pushMemberObject(g, object);
    g.grow(MemberOperationCells);
    emitMemberOpcode(g, opMemberCallB, name);
    int count = generatePositionalArguments(g, arguments);
    g.op(opCallBoundMember);
    // With two arguments the depth goes +1 for the object, +8 for the operation, +2, then -11,
    // which brings it back to where it began.
    g.shrink(MemberOperationCells + count + 1);  // a statement keeps no result
}

namespace {

// A late-bound member with arguments: the object, the member opcode and its name, the arguments,
// and the completion (37 a value, 40 a target); one cell stays, the value or the reference.
void generateLateBoundCall(Generator& g, SyntaxNode* member, SyntaxNode* firstArgument, std::uint8_t memberOpcode,
                           std::uint8_t completion) {
    // In a With member the name is the first child, because no object is written; in a member
    // reference it is the second. generateMemberAccess splits its node the same way.
    SyntaxNode* object = member->kind == node_kind::MemberReference ? member->firstChild : nullptr;
    SyntaxNode* part =
        member->kind == node_kind::MemberReference ? (object ? object->nextSibling : nullptr) : member->firstChild;
    checkQualifier(g, object);
    SyntaxNode* name = part && part->kind == node_kind::Member ? part->firstChild : part;
    checkNamedMember(g, object, name, completion == opCallBoundReference);
    pushMemberObject(g, object);
    g.grow(MemberOperationCells);
    emitMemberOpcode(g, memberOpcode, name);
    int count = generatePositionalArguments(g, firstArgument);
    g.op(completion);
    // One cell less is taken off than in generateMemberCall, so one remains for the result: +1,
    // +8, +2, -10 for two arguments.
    g.shrink(MemberOperationCells + count);
}

}  // namespace

namespace {

SyntaxNode* memberNameOf(SyntaxNode* reference) {
    SyntaxNode* member = reference->firstChild ? reference->firstChild->nextSibling : nullptr;
    return member && member->kind == node_kind::Member ? member->firstChild : member;
}

}  // namespace

// The user-defined type of a record-valued reference (a variable or a member), 0 when none.
std::uint16_t recordTypeOf(Generator& g, SyntaxNode* reference) {
    // recordTypeOf and recordMemberOf call each other down the left side of the reference. For
    // `a.b.c` the type of a gives the member b, whose type gives c, and the type of c is returned.
    // One step without a record type gives 0 for the whole.
    std::uint16_t record = 0;
    if (reference && reference->kind == node_kind::NameReference) {
        record = findSymbol(g, g.nameOf(reference->firstChild));
    } else if (reference && reference->kind == node_kind::MemberReference) {
        record = recordMemberOf(g, reference);
    }
    std::uint16_t arrayFlag = 0;  // an element of a record array member is a record too
    if (reference && reference->kind == node_kind::SubscriptReference) {
        record = recordArrayMemberOf(g, reference);
        arrayFlag = DeclaredArray;
    }
    if (!record || recordKind(g.module, record) != RecordVariable) return 0;
    std::uint16_t declared = recordWord(g.module, record, HeadType);
    // The parts are compared together: the word must say object and user type, must not say List,
    // and must say array just when a subscript selects an element. `r.a` for an array member a
    // therefore gives 0, while `r.a(1)` gives the elements' type.
    if ((declared & (CompileTypeMask | DeclaredUserType | DeclaredArray | DeclaredList)) !=
        (CompileTypeObject | DeclaredUserType | arrayFlag))
        return 0;
    return recordWord(g.module, record, VariableTypeRecord);
}

std::uint16_t recordMemberOf(Generator& g, SyntaxNode* reference) {
    if (!reference || reference->kind != node_kind::MemberReference) return 0;
    SyntaxNode* name = memberNameOf(reference);
    std::uint16_t type = recordTypeOf(g, reference->firstChild);
    return type && name ? findTypeMember(g, type, g.nameOf(name)) : 0;
}

// A member of a record: the record (its storage), then 76 or 95 with the member record.
std::uint16_t generateRecordMember(Generator& g, SyntaxNode* reference, bool target) {
    SyntaxNode* object = reference->firstChild;
    SyntaxNode* name = memberNameOf(reference);
    std::uint16_t record = recordMemberOf(g, reference);
    if (!record) {
        std::u16string text = g.spellingOf(name);
        g.fatalDiagnostic(diagnostic::NotMember, name, &text);  // no such member ends the compile
        return 0;
    }
    if (!checkSuffix(g, name, record)) return 0;
    // The chain is generated from the left: the base variable is pushed as a reference, and a
    // member opcode then replaces that cell by the member, so the depth grows once. The inner
    // members are read with target false; the last one alone can be a target. For `a.b.c = v` the
    // order is a, then b read, then c as a reference.
    if (object->kind == node_kind::NameReference)
        emitVariableAccess(g, findSymbol(g, g.nameOf(object->firstChild)), true);
    else if (object->kind == node_kind::SubscriptReference)
        generateRecordArrayElement(g, object, false);
    else
        generateRecordMember(g, object, false);
    g.op(target ? opRefObjectMember : opPushObjectMemberA);
    g.word(record);
    return record;
}

bool isRecordMemberSubscript(Generator& g, SyntaxNode* reference) {
    if (!reference || reference->kind != node_kind::SubscriptReference) return false;
    SyntaxNode* member = reference->firstChild;
    return member && member->kind == node_kind::MemberReference && recordTypeOf(g, member->firstChild);
}

std::uint16_t recordArrayMemberOf(Generator& g, SyntaxNode* reference) {
    if (!isRecordMemberSubscript(g, reference)) return 0;
    std::uint16_t record = recordMemberOf(g, reference->firstChild);
    return record && (recordWord(g.module, record, HeadType) & DeclaredArray) ? record : 0;
}

void recordArrayTargetAsReference(Generator& g, SyntaxNode* statement) {
    // Rewrites the tree in place, so that generateTarget can take the left side. For `r.a(i).m =
    // v` the statement's children call, member, value become a new MemberReference over call and
    // member, followed by value; for `r.a(i) = v` changing the two kinds is enough. A statement of
    // another shape, or one whose base has no record type, is left as it was.
    SyntaxNode* call = statement->firstChild;
    if (!call || call->kind != node_kind::ParenCall) return;
    SyntaxNode* head = call->firstChild;
    if (!head || head->kind != node_kind::CallTarget || !head->firstChild || !recordTypeOf(g, head->firstChild)) return;
    SyntaxNode* member = call->nextSibling;  // `r.a(i).m = v`: the member, then the value
    bool throughMember = member && member->kind == node_kind::Member;
    if (throughMember && (!member->nextSibling || member->nextSibling->kind == node_kind::TailMember ||
                          member->nextSibling->kind == node_kind::TailSubscripts))
        return;  // longer chains stay refused
    // The parser takes `r.a(i)` before `=` for a call; as a reference it is an element.
    call->kind = node_kind::SubscriptReference;
    head->kind = node_kind::MemberReference;
    if (!throughMember) return;
    // The value has to be taken before member->nextSibling is cut, as it is reached here through
    // that link.
    SyntaxNode* value = member->nextSibling;
    SyntaxNode* reference = g.context.nodes.allocate();
    reference->kind = node_kind::MemberReference;
    reference->firstChild = call;
    call->nextSibling = member;
    // chainLast is kept in step with the sibling links: the chain of call now ends at member, that
    // of member at itself, and that of the new reference at the value.
    call->chainLast = member;
    member->nextSibling = nullptr;
    member->chainLast = member;
    reference->nextSibling = value;
    reference->chainLast = value;
    statement->firstChild = reference;
}

std::uint16_t generateRecordArrayElement(Generator& g, SyntaxNode* reference, bool target) {
    SyntaxNode* member = reference->firstChild;
    SyntaxNode* arguments = member->nextSibling;
    std::uint16_t record = generateRecordMember(g, member, false);
    if (!record) return 0;
    SyntaxNode* name = memberNameOf(member);
    if (!(recordWord(g.module, record, HeadType) & DeclaredArray)) {
        std::u16string text = g.spellingOf(name);
        g.diagnostic(diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray, name, &text);  // no array
        return 0;
    }
    if (!checkSubscripts(g, name, record, arguments)) return 0;
    std::uint8_t count = generateSubscripts(g, arguments, record);
    g.op(opSubscript);
    // The target flag shares the byte with the count, so the count must stay below that bit. The
    // subscripts are consumed and the array's cell becomes the element, hence a shrink by the
    // count alone.
    emitByte(g.module, static_cast<std::uint8_t>(count | (target ? SubscriptTarget : 0)));
    g.shrink(count);
    return record;
}

void generateMemberAccess(Generator& g, SyntaxNode* reference, bool target) {
    SyntaxNode* object = reference->kind == node_kind::MemberReference ? reference->firstChild : nullptr;
    SyntaxNode* member = reference->kind == node_kind::MemberReference ? (object ? object->nextSibling : nullptr)
                                                                       : reference->firstChild;
    checkQualifier(g, object);
    SyntaxNode* name = member && member->kind == node_kind::Member ? member->firstChild : member;
    checkNamedMember(g, object, name, target);
    pushMemberObject(g, object);
    emitMemberOpcode(g, target ? opMemberPut : opMemberGetB, name);
}

namespace {

// A bare name no declaration has taken, as the target of an assignment.
bool isUndeclaredTarget(Generator& g, const SyntaxNode* target, const char16_t* upperName) {
    // A suffixed name such as `Err%` does not match and is left to be treated as an ordinary
    // variable.
    if (!target || target->kind != node_kind::NameReference || !target->firstChild || target->firstChild->markerLine)
        return false;
    std::u16string name = g.nameOf(target->firstChild);
    // findSymbol decides between the two meanings: once the script declares a variable of that
    // name, `Err = 5` is no longer taken for the built-in.
    return name == upperName && !findSymbol(g, name);
}

}  // namespace

bool isErrorNumberTarget(Generator& g, const SyntaxNode* target) { return isUndeclaredTarget(g, target, u"ERR"); }

bool isClockTimeTarget(Generator& g, const SyntaxNode* target) { return isUndeclaredTarget(g, target, u"TIME"); }

}  // namespace vkscript
