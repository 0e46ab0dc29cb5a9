// File statements and file functions: their operands, then opcode 5 with the sub-code of the file
// operation (and the item count of the list forms). Numbers, counts and modes are Integers,
// positions and lengths Longs, names texts.
#include "compiler/codegen.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/node_kinds.h"
#include "compiler/token_ids.h"
#include "runtime/file_operations.h"

namespace vkscript {

namespace {

// The item count is emitted as a single byte, so 255 is the largest it can hold.
constexpr int MaxFileItems = 255;

// The expression of a file-number node (# n), or the node itself.
SyntaxNode* numberExpression(SyntaxNode* node) {
    // Lets callers pass a number written with or without the # sign; null passes through
    // unchanged.
    return node && node->kind == node_kind::FileNumber ? node->firstChild : node;
}

// Also used for names, positions and lengths, since a node that is no file number goes through as
// it is.
void operand(Generator& g, SyntaxNode* node, std::uint16_t type) { generateValueAs(g, numberExpression(node), type); }

// Stands in for a left-out or refused operand, so that the operation still finds its fixed number
// of cells.
void emitEmpty(Generator& g) {
    g.op(opPushEmpty);
    g.grow(1);
}

void emitIntegerConstant(Generator& g, std::uint16_t value) {
    g.op(opPushInteger16);
    g.word(value);
    g.grow(1);
}

// Opcode 5 and the sub-code; the operands become the results the operation leaves.
void emitFileOperation(Generator& g, std::uint8_t sub) {
    // The table gives how many cells the operation takes and leaves, so the caller must have
    // pushed exactly `info.operands` of them. The sub-code indexes the table without a check and
    // must be one of its entries.
    g.op(opFileOperation);
    emitByte(g.module, sub);
    const FileOperationInfo& info = fileOperationTable[sub];
    g.shrink(info.operands);
    g.grow(info.results);
}

// For operations whose operands vary in number. The file number lies below the items and is not
// part of `count`, hence the extra cell: two items and the number shrink the depth by 3. No result
// is left.
void emitCountedOperation(Generator& g, std::uint8_t sub, int count) {
    g.op(opFileOperation);
    emitByte(g.module, sub);
    emitByte(g.module, static_cast<std::uint8_t>(count));
    g.shrink(count + 1);
}

// A variable that a file statement reads into: properties and host members are refused.
bool generateFileTarget(Generator& g, SyntaxNode* reference, bool textOnly) {
    // False means that the caller has to push an Empty in the target's place. A name without a
    // record passes these tests and is left to generateTarget.
    if (reference && reference->kind == node_kind::NameReference && reference->firstChild) {
        SyntaxNode* name = reference->firstChild;
        std::uint16_t record = findSymbol(g, g.nameOf(name));
        std::u16string text = g.spellingOf(name);
        if (record &&
            (recordKind(g.module, record) == RecordProperty || recordKind(g.module, record) == RecordHostClassMember)) {
            g.diagnostic(diagnostic::IllegalUseOfPropertyOrMemberVariable, name, &text);
            return false;
        }
        // Line Input reads a whole text, so a declared variable must be a plain Variant or String,
        // neither an array nor a list.
        if (textOnly && record && recordKind(g.module, record) == RecordVariable) {
            std::uint16_t type = recordWord(g.module, record, HeadType);
            std::uint16_t compile = type & CompileTypeMask;
            if ((compile != TypeVariant && compile != TypeString) || (type & (DeclaredArray | DeclaredList))) {
                g.diagnostic(diagnostic::IllegalTypeOfLoopVariable, name, &text);
                return false;
            }
        }
    }
    // A member is accepted when its owner has a record type, because it is then a field in
    // storage.
    if (reference && reference->kind == node_kind::MemberReference && !recordTypeOf(g, reference->firstChild)) {
        std::u16string text;
        g.diagnostic(diagnostic::IllegalUseOfPropertyOrMemberVariable, reference, &text);
        return false;
    }
    return generateTarget(g, reference) != 0;
}

void generateOpen(Generator& g, SyntaxNode* s) {
    SyntaxNode* name = s->firstChild;
    std::uint16_t modeWord = 0;
    SyntaxNode* number = nullptr;
    SyntaxNode* length = nullptr;
    // The clauses are collected by kind, so the operands below come out in one fixed order however
    // the nodes are arranged. The mode, access and lock bits are merged into one word.
    for (SyntaxNode* c = name ? name->nextSibling : nullptr; c; c = c->nextSibling) {
        if (c->kind == node_kind::FileMode || c->kind == node_kind::AccessClause || c->kind == node_kind::LockClause)
            modeWord |= c->extra;
        else if (c->kind == node_kind::FileNumber)
            number = c;
        else if (c->kind == node_kind::LengthClause)
            length = c->firstChild;
    }
    operand(g, name, TypeString);
    emitIntegerConstant(g, modeWord);
    operand(g, number, TypeInteger);
    // The operation takes four operands in every case, so a missing length is pushed as Empty.
    if (length)
        operand(g, length, TypeInteger);
    else
        emitEmpty(g);
    emitFileOperation(g, file_op::Open);
}

void generateClose(Generator& g, SyntaxNode* s) {
    // Without numbers a single Close gets an Empty; with a list each number gets its own
    // operation, so two numbers give two Close operations.
    if (!s->firstChild) {
        emitEmpty(g);
        emitFileOperation(g, file_op::Close);
        return;
    }
    for (SyntaxNode* c = s->firstChild; c; c = c->nextSibling) {
        operand(g, c, TypeInteger);
        emitFileOperation(g, file_op::Close);
    }
}

void generatePrintToFile(Generator& g, SyntaxNode* s) {
    operand(g, s->firstChild, TypeInteger);
    bool endsWithSeparator = false;
    // A list that ends with a separator selects Print, any other PrintLine.
    int count = generatePrintItems(g, s->firstChild->nextSibling, s, endsWithSeparator);
    emitCountedOperation(g, endsWithSeparator ? file_op::Print : file_op::PrintLine, count);
}

void generateWrite(Generator& g, SyntaxNode* s) {
    operand(g, s->firstChild, TypeInteger);
    int count = 0;
    // The items hang below one tail node. If it is missing, the operation is still emitted, with a
    // count of 0.
    SyntaxNode* tail = s->firstChild->nextSibling;
    for (SyntaxNode* item = tail ? tail->firstChild : nullptr; item; item = item->nextSibling) {
        if (item->kind == node_kind::EmptyArgument)
            emitEmpty(g);
        else
            generateValue(g, item);
        // The 256th item is reported and the count held at 255, because 256 cast to a byte would
        // become 0. Each further item reaches 256 again and is reported too.
        if (++count > MaxFileItems) {
            g.diagnostic(diagnostic::TooManyItemsInStatement, s);
            count = MaxFileItems;
        }
    }
    emitCountedOperation(g, file_op::Write, count);
}

void generateInputList(Generator& g, SyntaxNode* s) {
    operand(g, s->firstChild, TypeInteger);
    int count = 0;
    // Unlike the items of Write, the targets are direct siblings of the file number.
    for (SyntaxNode* target = s->firstChild->nextSibling; target; target = target->nextSibling) {
        // A refused target still counts as an item, so a cell is pushed for it to keep the count
        // and the operands in step.
        if (!generateFileTarget(g, target, false)) emitEmpty(g);
        if (++count > MaxFileItems) {
            g.diagnostic(diagnostic::TooManyItemsInStatement, s);
            count = MaxFileItems;
        }
    }
    emitCountedOperation(g, file_op::InputList, count);
}

// Get and Put share this form and differ in the sub-code alone. Put also generates its variable as
// a target, so the same restrictions on properties and members apply.
void generateRecordTransfer(Generator& g, SyntaxNode* s, std::uint8_t sub) {
    SyntaxNode* number = s->firstChild;
    SyntaxNode* position = number ? number->nextSibling : nullptr;
    SyntaxNode* variable = position ? position->nextSibling : nullptr;
    operand(g, number, TypeInteger);
    // A position left out between commas arrives as an EmptyArgument node and becomes an Empty.
    if (!position || position->kind == node_kind::EmptyArgument)
        emitEmpty(g);
    else
        operand(g, position, TypeLong);
    if (!generateFileTarget(g, variable, false)) emitEmpty(g);
    emitFileOperation(g, sub);
}

void generateRange(Generator& g, SyntaxNode* s) {
    operand(g, s->firstChild, TypeInteger);
    // Whichever form is written, two Longs follow the file number: 1 and the end for a range with
    // no start, two zeros when no range is given, and otherwise start and end.
    SyntaxNode* range = s->firstChild->nextSibling;
    SyntaxNode* start = range ? range->firstChild : nullptr;
    if (range && range->kind == node_kind::LockRangeToEnd) {
        // From the first record to the end given.
        g.op(opPushLongOne);
        g.grow(1);
        operand(g, start, TypeLong);
    } else if (!start) {
        g.op(opPushLongZero);
        g.op(opPushLongZero);
        g.grow(2);
    } else {
        operand(g, start, TypeLong);
        // For a single record the same expression is generated a second time, so record 5 is
        // pushed as 5 and 5, and the expression is computed twice when it runs.
        operand(g, start->nextSibling ? start->nextSibling : start, TypeLong);  // one record: its own end
    }
    // Lock and Unlock arrive as the same node kind, and `extra` tells them apart.
    emitFileOperation(g, s->extra == file_op::Unlock ? file_op::Unlock : file_op::Lock);
}

// Statements of one or two texts (and SetAttr's text and number).
void generateNameOperation(Generator& g, SyntaxNode* s, std::uint8_t sub) {
    SyntaxNode* first = s->firstChild;
    operand(g, first, TypeString);
    // The sub-code decides whether a second operand is generated; sub-codes not named here take
    // the first text alone.
    if (sub == file_op::Name || sub == file_op::FileCopy) operand(g, first ? first->nextSibling : nullptr, TypeString);
    if (sub == file_op::SetAttr) operand(g, first ? first->nextSibling : nullptr, TypeInteger);
    emitFileOperation(g, sub);
}

// ---- File functions ---------------------------------------------------------------------------

struct FileFunction {
    // Compared exactly with the name given by nameOf, so it must be stored in upper case.
    const char16_t* name;
    std::uint8_t sub;
    const char* parameters;  // n Integer, l Long, s text; upper case: may be left out
};
// The number of letters in a row must equal the operand count of its sub-code in
// fileOperationTable, because one cell is pushed for each letter. DIR with one argument pushes its
// text and then an Empty for the N.
constexpr FileFunction FileFunctions[] = {
    {u"EOF", file_op::Eof, "n"},
    {u"LOF", file_op::Lof, "n"},
    {u"LOC", file_op::Loc, "n"},
    {u"FREEFILE", file_op::FreeFile, ""},
    {u"FILEATTR", file_op::FileAttr, "nn"},
    {u"INPUTB", file_op::InputBytes, "nn"},
    {u"CURDIR", file_op::CurDir, "S"},
    {u"DIR", file_op::Dir, "SN"},
    {u"GETATTR", file_op::GetAttr, "s"},
    {u"FILELEN", file_op::FileLen, "s"},
    {u"FILEDATETIME", file_op::FileDateTime, "s"},
};
// Seek and Input are keywords to the scanner, so these two entries stay out of the name table and
// are picked by token in generateFileFunctionKeyword.
constexpr FileFunction SeekFunction{u"SEEK", file_op::Position, "n"};
constexpr FileFunction InputFunction{u"INPUT", file_op::InputChars, "nn"};

const FileFunction* fileFunctionNamed(const std::u16string& name) {
    for (const FileFunction& f : FileFunctions)
        if (name == f.name) return &f;
    return nullptr;
}

// The default covers the functions that give positions and lengths: LOF, LOC, FILELEN and the Seek
// function. A new function with another result type needs its own case here.
std::uint16_t resultType(std::uint8_t sub) {
    switch (sub) {
        case file_op::Eof:
            return TypeVariant;
        case file_op::FreeFile:
        case file_op::GetAttr:
            return TypeInteger;
        case file_op::InputChars:
        case file_op::InputBytes:
        case file_op::CurDir:
        case file_op::Dir:
            return TypeString;
        case file_op::FileDateTime:
            return TypeDate;
        case file_op::FileAttr:
            return TypeVariant;
        default:
            return TypeLong;
    }
}

std::uint16_t generateFunction(Generator& g, const FileFunction& f, SyntaxNode* arguments, const SyntaxNode* at) {
    std::u16string text = g.spellingOf(at);
    SyntaxNode* a = arguments;
    for (const char* p = f.parameters; *p; ++p) {
        bool optional = *p >= 'A' && *p <= 'Z';
        // Setting bit 0x20 turns a capital into its small letter: 'S' is 0x53 and becomes 0x73,
        // 's'.
        char kind = char(*p | 0x20);
        bool present = a && a->kind != node_kind::EmptyArgument;
        // Each letter pushes one cell even when the argument is missing and reported, so the
        // operation below still matches its operand count.
        if (!present && !optional) {
            g.diagnostic(diagnostic::ArgumentIsMissing, at, &text);
            emitEmpty(g);
        } else if (!present) {
            emitEmpty(g);
        } else {
            operand(g, a, kind == 's' ? TypeString : kind == 'l' ? TypeLong : TypeInteger);
        }
        // Once the arguments run out `a` stays null, and the remaining letters are treated as left
        // out.
        if (a) a = a->nextSibling;
    }
    // An argument still unread after the last letter is one too many; no code is generated for it.
    if (a) g.diagnostic(diagnostic::TooManyArguments, at, &text);
    emitFileOperation(g, f.sub);
    return resultType(f.sub);
}

}  // namespace

void generateFileStatement(Generator& g, SyntaxNode* s) {
    // A statement leaves nothing on the operand stack. The depth is restored at the end, which
    // also evens out differences left by refused targets or item lists over the limit.
    std::int32_t depth = g.operandDepth;
    switch (s->kind) {
        case node_kind::OpenStatement:
            generateOpen(g, s);
            break;
        case node_kind::CloseStatement:
            generateClose(g, s);
            break;
        case node_kind::ResetStatement:
            emitFileOperation(g, file_op::CloseAll);
            break;
        case node_kind::PrintFileStatement:
            generatePrintToFile(g, s);
            break;
        case node_kind::WriteStatement:
            generateWrite(g, s);
            break;
        case node_kind::InputStatement:
            generateInputList(g, s);
            break;
        case node_kind::LineInputStatement:
            operand(g, s->firstChild, TypeInteger);
            // The only statement here that asks for a text target.
            if (!generateFileTarget(g, s->firstChild->nextSibling, true)) emitEmpty(g);
            emitFileOperation(g, file_op::LineInput);
            break;
        case node_kind::GetStatement:
            generateRecordTransfer(g, s, file_op::Get);
            break;
        case node_kind::PutStatement:
            generateRecordTransfer(g, s, file_op::Put);
            break;
        case node_kind::SeekStatement:
            operand(g, s->firstChild, TypeInteger);
            operand(g, s->firstChild->nextSibling, TypeLong);
            // The statement uses Seek, which sets a position; the function of the same name uses
            // the separate sub-code Position.
            emitFileOperation(g, file_op::Seek);
            break;
        case node_kind::WidthStatement:
            operand(g, s->firstChild, TypeInteger);
            operand(g, s->firstChild->nextSibling, TypeInteger);
            emitFileOperation(g, file_op::Width);
            break;
        case node_kind::LockStatement:
            generateRange(g, s);
            break;
        case node_kind::NameStatement:
            generateNameOperation(g, s, file_op::Name);
            break;
        case node_kind::SetAttrStatement:
            generateNameOperation(g, s, file_op::SetAttr);
            break;
        case node_kind::KillStatement:
            // Several statements share this node kind, and the sub-code to emit is kept in
            // `extra`.
            generateNameOperation(g, s, static_cast<std::uint8_t>(s->extra));
            break;
        default:
            break;
    }
    g.operandDepth = depth;
}

// False means that the name is no file function; no code has been emitted and `type` is untouched,
// so the caller can try another meaning.
bool generateFileFunctionCall(Generator& g, const SyntaxNode* name, SyntaxNode* arguments, std::uint16_t* type) {
    const FileFunction* f = fileFunctionNamed(g.nameOf(name));
    if (!f) return false;
    *type = generateFunction(g, *f, arguments, name);
    return true;
}

// As for names, false leaves the code and `type` unchanged. A null keyword is accepted, and both
// tokens for Input lead to the same function.
bool generateFileFunctionKeyword(Generator& g, const SyntaxNode* keyword, SyntaxNode* arguments, std::uint16_t* type) {
    if (!keyword) return false;
    const FileFunction* f = keyword->value == token::Seek                                          ? &SeekFunction
                            : keyword->value == token::Input || keyword->value == token::InputText ? &InputFunction
                                                                                                   : nullptr;
    if (!f) return false;
    *type = generateFunction(g, *f, arguments, keyword);
    return true;
}

}  // namespace vkscript
