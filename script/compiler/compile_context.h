// The state of one compile: reader and directive state (saved around each include), lexer
// positions, parser stacks, node pool, classifier flags and the diagnostics counters.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "compiler/compiler_services.h"
#include "compiler/keyword_table.h"
#include "compiler/syntax_node.h"

namespace vkscript {

struct Module;
struct Value;

// Runs code of the module being compiled from `start` (ending with 29) for its value: true with
// a number, Boolean or date in `out`, or a text in `text` (then `out` is left Empty); false with
// the run-time error's text in `error`, or with `error` empty when the value is of a kind a
// constant cannot hold.
class CodeRunner {
public:
    virtual ~CodeRunner() = default;
    virtual bool runForResult(Module* module, std::uint16_t start, Value* out, std::u16string* text,
                              std::u16string* error) = 0;
    // Runs the code of one immediate statement from `start` (ending with 29); a run-time error
    // has reached the host already. False when it stopped with one.
    virtual bool runStatement(Module* module, std::uint16_t start) = 0;
};

// Ending a compile travels as a thrown code: 0x10013 when the diagnostics are delivered already,
// 0x2xxxx a message id to report, anything else a run-time error number.
struct CompileAbort {
    std::uint32_t code;
};
inline constexpr std::uint32_t DiagnosticsDelivered = 0x10013;
[[noreturn]] void raiseCompileAbort(std::uint32_t code);

// Compile status of a failed compile.
inline constexpr int CompileFailed = 19;

// Source buffer: one block of 16,311 units; its first unit (an LF) lies before the text.
inline constexpr int SourceBufferUnits = 16311;
inline constexpr int SourceReadUnits = 16300;
inline constexpr int RefillMargin = 120;
inline constexpr int MaxIncludeDepth = 16;
inline constexpr int MaxNameLength = 40;
inline constexpr char16_t EndMarker = 26;

// Texts interned by value; the offset of a text is its index + 1.
struct InternedTexts {
    std::vector<std::u16string> texts;
    std::unordered_map<std::u16string, std::uint16_t> index;
};

// Reader part of the context: saved and restored as one block around each include.
struct ReaderState {
    SourceStream* stream = nullptr;
    std::u16string sourceName;           // include file being read; empty for the main source
    bool byteSwapped = false;            // units arrive in the other byte order
    std::unique_ptr<char16_t[]> buffer;  // buffer[0] is the leading LF
    char16_t* sourceBufferStart = nullptr;
    char16_t* dataEnd = nullptr;  // end of the units read
    char16_t* refillLimit = nullptr;
    char16_t* lineStart = nullptr;
    char16_t* tokenStart = nullptr;
    char16_t* tokenEnd = nullptr;
    char16_t* lookaheadMark = nullptr;
    char16_t* shiftedTokenStart = nullptr;
    char16_t* shiftedTokenEnd = nullptr;
    bool textEnded = false;
    char16_t pendingUnit = 0;  // a unit read ahead after a CR that did not fit the fill
    bool hasPendingUnit = false;
    std::uint16_t currentLine = 1;
    std::uint16_t logicalLineMark = 1;
    bool mainSource = true;  // the main source (not an include) is being read
    bool atLineStart = false;
    bool previousBeganWithLineEnd = false;
    bool inCommentBlock = false;
    bool inConditional = false;
    bool inElsePart = false;
    bool branchTaken = false;
    bool compilingBranch = false;
    bool newlineAppended = false;
};

struct CompileContext {
    CompileContext(CompilerServices& services, const KeywordTable& keywords);
    ~CompileContext();
    CompileContext(const CompileContext&) = delete;
    CompileContext& operator=(const CompileContext&) = delete;

    CompilerServices& services;
    const KeywordTable& keywords;
    ReaderState reader;

    // Directive words (upper-cased) and the internal end-of-include word.
    std::u16string includeWord;
    std::u16string commentEndWord;
    static constexpr char16_t EndOfIncludeWord[7] =
        u"\x01"
        u"EOINC";

    std::uint16_t mainLine = 1;
    std::uint8_t includeDepth = 0;
    std::uint16_t includeStartLine = 0;
    bool relocateIncludeDiagnostics = false;  // option 0x40: report include errors at the include line
    bool refuseConditionals = false;          // option 0x100 without 0x200 (main source only)
    bool prototypeMode = false;               // option 0x100: declarations without bodies

    // Parser.
    static constexpr int StateStackSize = 380;
    static constexpr int ValueStackSize = 400;
    static constexpr int PendingLimit = 200;
    static constexpr int TriedLimit = 200;
    std::int16_t stateStack[StateStackSize];
    int stateTop = 0;
    SyntaxNode* valueStack[ValueStackSize];
    int valueTop = 0;
    std::int16_t pending[PendingLimit];
    int pendingCount = 0;
    std::int16_t statesTried[TriedLimit];
    int triedCount = 0;
    std::int16_t currentToken = 0;
    std::int16_t currentState = 0;
    std::int16_t shiftedToken = 0;
    std::uint16_t shiftedLine = 0;
    std::int16_t reducedRule = 0;
    std::int16_t lastLexicalCode = 0;
    int parenDepth = 0;
    SyntaxNode* reductionNode = nullptr;
    const std::int16_t* actionArguments = nullptr;
    bool accepted = false;
    SyntaxNode* programNode = nullptr;  // the tree of an accepted text

    // Call-form rewrite.
    bool callFormArmed = false;
    bool memberFollows = false;
    bool argumentListParenthesised = false;

    // Node pool.
    NodePool nodes;

    // Word classifier.
    bool atStatementStart = true;
    bool moduleVariableRead = false;  // a Use after it is refused, not used
    bool commentKeywordAllowed = true;
    bool callNameAllowed = true;
    bool nameExpected = false;
    bool nextIsName = false;
    bool keywordMayBeName = false;
    bool inTypeBody = false;
    bool inClassBody = false;
    bool contextKeywords = false;
    std::int16_t keywordAsName = 0;
    std::int16_t wordToken = 0;
    std::u16string unresolvedName;

    // Names used before their declaration, by name hash mod 13; and the default types by
    // initial letter A..Z with an entry for all letters (10 = unset).
    static constexpr int UsedNameChains = 13;
    static constexpr std::uint8_t DefaultTypeUnset = 10;
    SyntaxNode* usedNames[UsedNameChains] = {};
    SyntaxNode* usedTypeNames[UsedNameChains] = {};
    std::uint8_t defaultTypes[27] = {10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10,
                                     10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10, 10};

    // Names the declarations compare with: the members run when an object is created and
    // deleted (texts of tokens 243 and 270), the module's initialise and terminate routines, a
    // name no type may have, and the empty name; offsets in the compile's name table.
    std::u16string constructorText, destructorText;
    std::uint16_t constructorName = 0, destructorName = 0, emptyName = 0;
    std::uint16_t predeclaredNames[3] = {};
    // The names of the built-in library (upper case) by number, read from the language module
    // when a compile first meets a name it cannot resolve.
    std::unordered_map<std::u16string, std::uint8_t> builtinNumbers;
    bool builtinNamesLoaded = false;

    // Diagnostics.
    std::uint16_t errorLimit = 20;
    std::uint16_t errorCount = 0;
    bool statementBad = false;
    bool countOnly = false;  // constant evaluation: count diagnostics without reporting
    std::uint16_t statementLine = 0;
    std::u16string statementSourceName;
    InternedTexts tokenTextTable;  // per-compile texts as written
    // Upper-cased names of this compile; the module's name table takes this role once compiles
    // go into modules.
    InternedTexts nameTable;
    const std::vector<std::u16string>& tokenTexts = tokenTextTable.texts;
    const std::vector<std::u16string>& names = nameTable.texts;
    std::vector<std::u16string> useNames;  // modules to USE before the source

    // Code generation: the module compiled into (none: the tree is only parsed), procedures
    // declared so far by name (call statements of them need no Call), and the run of a piece
    // of code for its result (constant folding, immediate statements); none: nothing is run.
    Module* module = nullptr;
    std::unordered_map<std::u16string, NameKind> knownProcedures;
    CodeRunner* codeRunner = nullptr;
    bool immediate = false;  // each module-level statement runs as compiled
};

// Diagnostic kinds: 0 at the statement being generated, 1 at the reading position and the
// statement is bad, 2 at the reading position and the compile ends.
enum class DiagnosticKind { Statement = 0, Reading = 1, Fatal = 2 };

// Messages take names only: each %s is replaced by the next name; the result is cut at 200.
std::u16string formatMessage(std::u16string_view format, std::u16string_view name, std::u16string_view name2 = {});
void reportCompileError(CompileContext& context, std::uint16_t id, const std::u16string* name, DiagnosticKind kind,
                        const std::u16string* name2 = nullptr);

// Source reader (source_reader.cpp).
void openSourceBuffer(CompileContext& context, SourceStream* stream);
int refillSourceBuffer(CompileContext& context, char16_t*& cursor);
int countNewLine(CompileContext& context);
// Makes sure the unit at cursor is in the buffer (refilling when past the limit): 0 or -8.
int ensureText(CompileContext& context, char16_t*& cursor);
// Puts a text before the current token for the lexer to read next; the unread text moves up
// when too little room lies before the token. 0, or -8 when the buffer has no room.
int reinjectText(CompileContext& context, std::u16string_view text);

// Lexer (lexer.cpp) and directives (directives.cpp).
int nextToken(CompileContext& context);
int scanDirective(CompileContext& context, char16_t*& cursor);
int skipContinuations(CompileContext& context);
// Index 0..5 of a type-suffix character, 6 for any other.
int trailingCharClass(char16_t c);
inline constexpr char16_t TypeSuffixes[7] = u"%&!#@$";

// Includes (include_source.cpp).
void compileIncludedSource(CompileContext& context);

// Name lookup helpers (name_lookup.cpp). Namespace 0: variables and procedures; 1: types.
std::uint8_t defaultTypeOf(const CompileContext& context, std::u16string_view upperName);
SyntaxNode* noteUsedName(CompileContext& context, std::uint16_t nameOffset, std::uint16_t hash, int nameSpace);
bool wasNameUsed(const CompileContext& context, std::uint16_t nameOffset, std::uint16_t hash, int nameSpace);

// What a call-statement name denotes in a module: its own procedure and variable table, then
// its USE list and the modules in view (importing a found definition).
NameKind findProcedureKind(Module* module, std::u16string_view upperName);

// Parser (parser.cpp), word classification (word_classifier.cpp).
void parseSource(CompileContext& context);
void noteStatementClass(CompileContext& context);
int classifyWord(CompileContext& context);

}  // namespace vkscript
