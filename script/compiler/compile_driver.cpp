// Compile driver and compile diagnostics: set-up of a compile, the trapping frame around it,
// and reportCompileError, which counts, positions, formats and delivers each diagnostic and
// ends the compile at the twentieth.
#include "compiler/compile_driver.h"
#include "compiler/diagnostic_ids.h"
#include "vkscript/script_error.h"

#include <algorithm>
#include <new>

#include "compiler/semantic_actions.h"
#include "compiler/syntax_messages.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// Runs one compile from set-up to status: the context is filled, the modules to USE are asked for,
// the source is parsed, and a thrown code is turned into the status 19. Errors found on the way go
// through reportCompileError, which hands them to the host's callback and throws
// DiagnosticsDelivered when the compile must end. A code thrown without a delivered diagnostic is
// delivered by compileSource after its handlers. Positions come from the context: statementLine
// for a statement being generated, the reader's currentLine for text being read.
constexpr std::uint16_t IncludeWordMessage = 54664;
constexpr std::uint16_t CommentEndWordMessage = 54665;
constexpr std::uint16_t TooManyErrors = diagnostic::TooManyErrorsCompilationStopped;
constexpr std::uint16_t UseFailed = diagnostic::CannotUseModule;

std::u16string upperCased(CompileContext& context, std::u16string text) {
    // A longer text is cut before mapping, so the directive words and names made here have at most
    // 100 units.
    if (text.size() > 100) text.resize(100);
    for (char16_t& c : text) c = context.services.upperCase(c);
    return text;
}

std::uint16_t deliver(CompileContext& context, std::uint16_t id, std::uint16_t includeLine, std::uint16_t line,
                      std::u16string text, std::u16string sourceName) {
    CompileDiagnostic diagnostic{includeLine, id, line, std::move(text), std::move(sourceName)};
    return context.services.compileError(diagnostic);
}

constexpr std::uint16_t PredeclaredNameMessages[3] = {54630, 54631, 54645};

// The texts of New and Delete are kept as the keyword table has them, beside the offsets of their
// upper-cased forms, so declarations can compare offsets instead of texts.
void prepareCompilerNames(CompileContext& context) {
    context.constructorText = context.keywords.text(token::New);
    context.destructorText = context.keywords.text(token::Delete);
    context.constructorName = internName(context, upperCased(context, context.constructorText));
    context.destructorName = internName(context, upperCased(context, context.destructorText));
    for (int i = 0; i < 3; ++i)
        context.predeclaredNames[i] =
            internName(context, upperCased(context, context.services.loadText(PredeclaredNameMessages[i])));
    context.emptyName = internName(context, std::u16string());
}

void prepareCompileContext(CompileContext& context, SourceStream& source, const CompileOptions& options) {
    // The byte order is set before openSourceBuffer gets the stream, so that units read from it
    // are taken the right way round.
    context.reader.byteSwapped = options.byteSwapped;
    context.reader.mainSource = true;
    context.relocateIncludeDiagnostics = options.relocateIncludeDiagnostics;
    context.refuseConditionals = options.refuseConditionals;
    context.prototypeMode = options.prototypeMode;
    context.useNames = options.useNames;
    context.mainLine = 1;
    context.includeWord = upperCased(context, context.services.loadText(IncludeWordMessage));
    context.commentEndWord = upperCased(context, context.services.loadText(CommentEndWordMessage));
    openSourceBuffer(context, &source);
    prepareCompilerNames(context);
    context.atStatementStart = context.commentKeywordAllowed = context.callNameAllowed = true;
    context.errorLimit = 20;
}

}  // namespace

// This default maps a to z only, for example 97 to 65; any other letter comes back unchanged
// unless the services override it.
char16_t CompilerServices::upperCase(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
NameKind CompilerServices::findName(std::u16string_view) { return NameKind::None; }
std::size_t CompilerServices::loadKeywordText(std::uint16_t id, char16_t* buffer, std::size_t capacity) {
    std::u16string text = loadText(id);
    // One unit is kept for the closing 0, so capacity must be at least 1: the subtraction is
    // unsigned.
    std::size_t length = std::min(text.size(), capacity - 1);
    std::copy_n(text.data(), length, buffer);
    buffer[length] = 0;
    return length;
}
std::uint16_t CompilerServices::useModule(std::u16string_view) { return 178; }  // no module manager to ask

CompileContext::CompileContext(CompilerServices& s, const KeywordTable& k) : services(s), keywords(k) {}
CompileContext::~CompileContext() = default;

void raiseCompileAbort(std::uint32_t code) { throw CompileAbort{code}; }

std::u16string formatMessage(std::u16string_view format, std::u16string_view name, std::u16string_view name2) {
    std::u16string out;
    int used = 0;
    // The first %s takes name, the second name2, and later ones become nothing; any other percent
    // sign is copied as it stands. Only the format is scanned, so a %s inside a name is not
    // expanded again.
    for (size_t i = 0; i < format.size() && out.size() < MaxMessageText; ++i) {
        if (format[i] == u'%' && i + 1 < format.size() && format[i + 1] == u's') {
            std::u16string_view argument = used == 0 ? name : used == 1 ? name2 : std::u16string_view();
            ++used;
            out.append(argument.substr(0, MaxMessageText - out.size()));
            ++i;
        } else {
            out.push_back(format[i]);
        }
    }
    if (out.size() > MaxMessageText) out.resize(MaxMessageText);
    return out;
}

void reportCompileError(CompileContext& context, std::uint16_t id, const std::u16string* name, DiagnosticKind kind,
                        const std::u16string* name2) {
    // Counted even when countOnly holds the report back, so a caller such as declareConstant can
    // compare the count before and after an evaluation.
    ++context.errorCount;
    if (kind == DiagnosticKind::Reading) context.statementBad = true;
    // A fatal diagnostic passes even under countOnly, because it has to be delivered and has to
    // end the compile.
    if (kind != DiagnosticKind::Fatal && context.countOnly) return;
    std::u16string text = context.services.loadText(id);
    if (text.size() > MaxMessageText) text.resize(MaxMessageText);
    if (name) text = formatMessage(text, *name, name2 ? std::u16string_view(*name2) : std::u16string_view());
    std::uint16_t line;
    std::u16string sourceName;
    if (kind == DiagnosticKind::Statement) {
        line = context.statementLine;
        sourceName = context.statementSourceName;
    } else {
        line = context.reader.currentLine;
        sourceName = context.reader.sourceName;
    }
    std::uint16_t includeLine = 0;
    if (context.includeDepth > 0 && context.relocateIncludeDiagnostics) {
        sourceName.clear();
        includeLine = line;
        line = context.mainLine;
    }
    bool fatal = kind == DiagnosticKind::Fatal;
    if (deliver(context, id, includeLine, line, text, sourceName) != 0) {
        // The host's nonzero answer ends the compile without the message about too many errors.
        fatal = true;
    } else if (context.errorCount >= context.errorLimit) {
        deliver(context, TooManyErrors, includeLine, line, context.services.loadText(TooManyErrors), {});
        fatal = true;
    }
    if (fatal) raiseCompileAbort(DiagnosticsDelivered);
}

int compileSource(CompileContext& context, SourceStream& source, const CompileOptions& options) {
    std::uint32_t trapped = 0;
    try {
        prepareCompileContext(context, source, options);
        for (const std::u16string& name : context.useNames) {
            if (context.services.useModule(name) == 0) continue;
            context.reader.currentLine = 0;
            reportCompileError(context, UseFailed, &name, DiagnosticKind::Fatal);
        }
        parseSource(context);
        // Diagnostics that are not fatal let the parse run to its end; the count makes the compile
        // fail here, with a code that adds no further report below.
        if (context.errorCount > 0) raiseCompileAbort(DiagnosticsDelivered);
        return 0;
    } catch (const CompileAbort& abort) {
        trapped = abort.code;
    } catch (const ScriptError& error) {
        // A full module area and the like: raised below the compiler, reported as its diagnostic.
        trapped = error.code();
    } catch (const std::bad_alloc&) {
        trapped = 14;  // out of memory
    }
    // The high half of the code tells its kind. 0x10013 gives 1 and needs no report; 2 means that
    // the low half is a message id; any other is a run-time error number moved up by 0xD300, so 14
    // becomes 54030.
    if ((trapped >> 16) != 1) {
        std::uint16_t id;
        std::uint16_t line;
        std::u16string sourceName;
        if ((trapped >> 16) == 2) {
            id = static_cast<std::uint16_t>(trapped);
            line = context.reader.currentLine;
            sourceName = context.reader.sourceName;
        } else {
            id = static_cast<std::uint16_t>(0xD300 + (trapped & 0xFFFF));
            line = context.statementLine;
            sourceName = context.statementSourceName;
        }
        // The callback's answer is not looked at, since the compile ends in any case.
        deliver(context, id, 0, line, context.services.loadText(id), sourceName);
    }
    return CompileFailed;
}

}  // namespace vkscript
