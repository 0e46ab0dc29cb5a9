// Calls of the built-in library (opcode 6) from expressions and statements: the built-in a name
// or keyword stands for, its operands by the shared descriptor table, and the text forms.
#include "compiler/codegen.h"
#include "compiler/compile_context.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"
#include "runtime/builtin_table.h"

namespace vkscript {

namespace {

// Turns a call or statement of the built-in library into operand code followed by opBuiltin and
// the built-in's number. The lookup functions give that number from a loaded name, a fixed
// statement word or a keyword, or -1 when there is none. generateLibraryCall then fills every
// operand position of the descriptor, pushing a substitute for what the source leaves out, while
// generateLibraryStatement picks the operands from the statement's children, with the target
// reference first where the statement writes into a variable. Both keep the generator's operand
// depth in step with the code they emit.
void pushInteger(Generator& g, std::int16_t n) {
    Value v{};
    setInteger(v, n);
    emitConstant(g, v);
}

void pushOmitted(Generator& g) {
    g.op(opPushEmpty);
    g.grow(1);
}

bool isEmptyArgument(const SyntaxNode* a) { return a && a->kind == node_kind::EmptyArgument; }

// The comparison an omitted compare operand stands for: the module's Option Compare.
std::int16_t defaultCompare(Generator& g, std::uint8_t number) {
    // Option Compare 1 wins for either built-in. Otherwise only CompareText looks at g.compareSet
    // and can give 2; FindText gets 0 in the same module.
    if (g.module->compareOption == 1) return 1;
    return number == builtin::CompareText && g.compareSet ? 2 : 0;
}

// A length operand: a plain variable goes as a reference, so that its declared type counts.
void generateLengthOperand(Generator& g, SyntaxNode* argument) {
    // plainVariable gives 0 for anything but a plain variable, so an expression such as a sum
    // falls through and is passed by value.
    if (std::uint16_t record = plainVariable(g, argument)) {
        emitVariableAccess(g, record, true);
        return;
    }
    generateValue(g, argument);
}

// The String or Variant variable a statement writes into, 0 for anything else.
std::uint16_t textTargetRecord(Generator& g, const SyntaxNode* target) {
    std::uint16_t record = namedRecord(g, target);
    std::uint16_t kind = record ? recordKind(g.module, record) : 0;
    if (kind != RecordVariable && kind != RecordHostVariable) return 0;
    std::uint16_t type = recordWord(g.module, record, HeadType);
    // Arrays and lists are refused before the mask is applied, because the mask drops these bits
    // and an array of String would then look like a String.
    if (type & (DeclaredArray | DeclaredList)) return 0;
    std::uint16_t t = type & CompileTypeMask;
    return t == TypeVariant || t == TypeString ? record : 0;
}

// The reference a text statement writes through (a host variable's goes to the host).
void emitTextTarget(Generator& g, std::uint16_t record) {
    if (recordKind(g.module, record) == RecordHostVariable)
        generateHostVariableTarget(g, record);
    else
        emitVariableAccess(g, record, true);
}

}  // namespace

// Expects the name already in upper case, since the table keys are upper-cased when they are
// loaded. The table is filled on the first call and kept in the context for later ones.
int builtinNumberOfName(Generator& g, const std::u16string& upperName) {
    CompileContext& context = g.context;
    if (!context.builtinNamesLoaded) {
        context.builtinNamesLoaded = true;
        for (std::uint32_t n = 0; n < 256; ++n) {
            if (!isValidBuiltin(n)) continue;
            std::u16string text = context.services.loadText(static_cast<std::uint16_t>(BuiltinNameBase + n));
            if (text.empty()) continue;
            for (char16_t& c : text) c = context.services.upperCase(c);
            // emplace keeps the entry that is already there, so if two built-ins load the same
            // text the lower number keeps the name.
            context.builtinNumbers.emplace(std::move(text), static_cast<std::uint8_t>(n));
        }
    }
    auto found = context.builtinNumbers.find(upperName);
    return found == context.builtinNumbers.end() ? -1 : found->second;
}

// These words are matched exactly against upper-case literals and do not go through the loaded
// name table. The caller must pass upper case and test for -1.
int statementBuiltinOfName(const std::u16string& upperName) {
    static constexpr struct {
        const char16_t* name;
        std::uint8_t number;
    } statements[] = {{u"MSGBOX", builtin::MessageBoxStatement},
                      {u"APPACTIVATE", builtin::ActivateApplication},
                      {u"RUN", builtin::RunExternalProgram},
                      {u"SHELL", builtin::StartProgram}};
    for (const auto& s : statements)
        if (upperName == s.name) return s.number;
    return -1;
}

// Sets *textForm only when an entry matches; on -1 it keeps the caller's value.
int builtinNumberOfKeyword(std::uint16_t keyword, bool* textForm) {
    struct Entry {
        std::uint16_t plain, text;
        std::uint8_t number;
    };
    static constexpr Entry entries[] = {
        {token::Chr, token::ChrText, builtin::HostCharText},
        {token::LeftText, token::LeftTextText, builtin::LeftText},
        {token::RightText, token::RightTextText, builtin::RightText},
        {token::Mid, token::MidText, builtin::MidText},
        {token::UCase, token::UCaseText, builtin::UpperCase},
        {token::LCase, token::LCaseText, builtin::LowerCase},
        {token::Trim, token::TrimText, builtin::TrimBoth},
        {token::LTrim, token::LTrimText, builtin::TrimLeft},
        {token::RTrim, token::RTrimText, builtin::TrimRight},
        {token::Str, token::StrText, builtin::NumberText},
        {token::Space, token::SpaceText, builtin::SpaceText},
        {token::Len, 0, builtin::TextLength},
        {token::Date, token::DateText, builtin::CurrentDate},
    };
    for (const Entry& e : entries) {
        // A text of 0 marks a keyword without a text form, as with Len. The test of e.text keeps a
        // keyword value of 0 from matching such an entry.
        if (keyword != e.plain && (!e.text || keyword != e.text)) continue;
        *textForm = keyword == e.text;
        return e.number;
    }
    return -1;
}

// Returns the type of what is left on the operand stack: TypeNoValue for a built-in that yields
// nothing, TypeString for the text form, otherwise TypeVariant. After a diagnostic it also returns
// TypeVariant, before opBuiltin is emitted.
std::uint16_t generateLibraryCall(Generator& g, std::uint8_t number, SyntaxNode* arguments, const SyntaxNode* at,
                                  bool textForm) {
    const BuiltinDescriptor& d = builtinDescriptor(number);
    int count = 0;
    for (SyntaxNode* a = arguments; a; a = a->nextSibling) ++count;
    std::u16string text = g.spellingOf(at);
    if (count > d.operandCount) {
        g.diagnostic(diagnostic::TooManyArguments, at, &text);
        return TypeVariant;
    }
    int leftOut = d.operandCount - count;  // trailing operands, or the first one (BuiltinFirstOptional)
    // The first operand counts as left out only when exactly one required operand is lacking. With
    // operandCount 3, required 2 and one argument, the argument moves to index 1, leftOut is 3 - 1
    // - 1 = 1, and the three operands are omitted, argument, omitted.
    bool firstLeftOut = (d.flags & BuiltinFirstOptional) && count == d.required - 1;
    if (firstLeftOut) leftOut = d.operandCount - count - 1;
    if (count + (firstLeftOut ? 1 : 0) < d.required) {
        g.diagnostic(diagnostic::ArgumentIsMissing, at, &text);
        return TypeVariant;
    }
    int index = 0;
    if (firstLeftOut) {
        pushOmitted(g);
        ++index;
    }
    for (SyntaxNode* a = arguments; a; a = a->nextSibling, ++index) {
        if (isEmptyArgument(a)) {
            // An empty argument between commas is allowed from index d.required on, and also at
            // index 0 when the descriptor has BuiltinFirstOptional. Elsewhere it is a missing
            // argument.
            bool optional = (d.flags & BuiltinFirstOptional) ? index == 0 || index >= d.required : index >= d.required;
            if (!optional) {
                g.diagnostic(diagnostic::ArgumentIsMissing, a, &text);
                return TypeVariant;
            }
            pushOmitted(g);
            continue;
        }
        bool lengthFamily =
            number == builtin::TextLength || number == builtin::ByteLength || number == builtin::HostByteLength;
        if (lengthFamily)
            generateLengthOperand(g, a);
        else
            generateValue(g, a);
    }
    for (int k = 0; k < leftOut; ++k, ++index) {
        // The compare operand is the third of CompareText and the fourth of FindText. When it is
        // left out it gets a real number from the module's option, where other operands get an
        // empty value.
        bool compare = (number == builtin::CompareText && index == 2) || (number == builtin::FindText && index == 3);
        if (compare)
            pushInteger(g, defaultCompare(g, number));
        else
            pushOmitted(g);
    }
    g.op(opBuiltin);
    emitByte(g.module, number);
    // The built-in consumes all operandCount operands, given or filled in, so the depth drops by
    // the descriptor's count and not by the number of arguments written.
    g.shrink(d.operandCount);
    if (!(d.flags & BuiltinYields)) return TypeNoValue;
    g.grow(1);
    // opToString converts the result in place, so the depth stays as it is.
    if (textForm) {
        g.op(opToString);
        return TypeString;
    }
    return TypeVariant;
}

// A statement of the built-in library: the operand nodes are the statement's children.
void generateLibraryStatement(Generator& g, std::uint8_t number, SyntaxNode* statement) {
    // The depth is saved here and put back after opBuiltin, which spares each case from counting
    // the operands it pushed. A statement leaves no value behind.
    std::int32_t depth = g.operandDepth;
    SyntaxNode* first = statement->firstChild;
    switch (number) {
        case builtin::LeftAlign:
        case builtin::RightAlign: {  // target = text
            SyntaxNode* target = first;
            std::uint16_t record = textTargetRecord(g, target);
            if (!record) {
                std::u16string text = g.spellingOf(plainName(target));
                g.diagnostic(0xD30D, target ? target : statement, &text);
                return;
            }
            // The reference goes below the text on the stack, so it must be emitted before the
            // value is generated.
            emitTextTarget(g, record);
            generateValue(g, target->nextSibling);
            break;
        }
        case builtin::ReplaceMid:
        case builtin::ReplaceMidBytes: {  // Mid(target, start[, length]) = text
            SyntaxNode* list = first;
            SyntaxNode* target = list ? list->firstChild : nullptr;
            std::uint16_t record = target ? textTargetRecord(g, target) : 0;
            SyntaxNode* start = target ? target->nextSibling : nullptr;
            SyntaxNode* length = start ? start->nextSibling : nullptr;
            // The list holds the target, the start and at most a length. The diagnostic depends on
            // record: nonzero means the target was usable and the operand list is at fault.
            if (!record || !start || (length && length->nextSibling)) {
                std::u16string text = g.spellingOf(plainName(target));
                g.diagnostic(record ? diagnostic::ArgumentIsMissing : 0xD30D, target ? target : statement, &text);
                return;
            }
            emitTextTarget(g, record);
            generateValue(g, start);
            // A missing length and an empty one both become an omitted operand, so the built-in
            // finds four operands in either form: target, start, length and text.
            if (length && !isEmptyArgument(length))
                generateValue(g, length);
            else
                pushOmitted(g);
            generateValue(g, list->nextSibling);
            break;
        }
        default:
            // Only children within the expression kinds become operands; other nodes of the
            // statement are passed over.
            for (SyntaxNode* c = first; c; c = c->nextSibling)
                if (c->kind >= node_kind::BinaryOperation && c->kind <= node_kind::BuiltinValue) generateValue(g, c);
            break;
    }
    g.op(opBuiltin);
    emitByte(g.module, number);
    g.operandDepth = depth;
}

}  // namespace vkscript
