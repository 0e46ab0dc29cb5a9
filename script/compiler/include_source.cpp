// Includes: a `%Include "file"` directive compiles another source in the middle of the current
// one through the same parse; the reader state of the including text is put back afterwards.
#include "compiler/compile_context.h"
#include "compiler/diagnostic_ids.h"
#include "compiler/syntax_messages.h"
#include "compiler/token_ids.h"

namespace vkscript {

namespace {

// The string's text without its delimiters; a doubled closing delimiter stands for itself.
std::u16string stringText(const char16_t* start, const char16_t* end) {
    std::u16string text;
    if (end - start < 2) return text;
    char16_t close = *start == u'{' ? u'}' : *start;
    for (const char16_t* p = start + 1; p < end - 1; ++p) {
        text.push_back(*p);
        if (*p == close && p + 1 < end - 1 && p[1] == close) ++p;
    }
    return text;
}

[[noreturn]] void fatal(CompileContext& context, std::uint16_t id, const std::u16string* name = nullptr) {
    reportCompileError(context, id, name, DiagnosticKind::Fatal);
    raiseCompileAbort(DiagnosticsDelivered);
}

// What follows the include directive must end the statement.
void expectStatementEnd(CompileContext& context) {
    ReaderState& r = context.reader;
    char16_t* p = r.tokenEnd;
    for (;;) {
        if (ensureText(context, p) < 0) fatal(context, diagnostic::TokenIsTooLong);
        if (*p == 9 || *p == 12 || *p == 32) {
            ++p;
        } else if (*p == u'\'') {
            while (*p != 10 && *p != EndMarker) {
                ++p;
                if (ensureText(context, p) < 0) fatal(context, diagnostic::TokenIsTooLong);
            }
        } else {
            break;
        }
    }
    if (*p == 10 || *p == EndMarker) return;
    fatal(context, *p == u'_' ? diagnostic::OnlyBlanksOrCommentMayFollowLineContinuation : diagnostic::IllegalCharacter);
}

}  // namespace

void compileIncludedSource(CompileContext& context) {
    int token = nextToken(context);
    switch (token) {
    case -3: case -7: case -8: case -9: case -10: case -11: case -17:
        fatal(context, lexicalDiagnostic(token));
    default:
        break;
    }
    if (token != -4 && token != token::String) fatal(context, diagnostic::IncludeFileNameMustBeString);
    if (context.includeDepth >= MaxIncludeDepth) fatal(context, diagnostic::IncludeFilesAreNestedTooDeeply);
    std::u16string fileName = stringText(context.reader.tokenStart, context.reader.tokenEnd);
    std::unique_ptr<SourceStream> stream = context.services.openSourceFile(fileName);
    if (!stream) fatal(context, diagnostic::CannotOpenIncludeFile, &fileName);

    // The included text starts with no open conditional or comment block of its own.
    ReaderState saved = std::move(context.reader);
    std::uint16_t savedIncludeStart = context.includeStartLine;
    context.reader = ReaderState{};
    context.reader.mainSource = false;
    context.reader.sourceName = fileName;
    ++context.includeDepth;
    context.includeStartLine = context.mainLine;
    auto restore = [&] {
        context.reader = std::move(saved);
        --context.includeDepth;
        context.includeStartLine = savedIncludeStart;
    };
    try {
        openSourceBuffer(context, stream.get());
        context.reader.previousBeganWithLineEnd = false;
        parseSource(context);
    } catch (...) {
        // The diagnostic was positioned inside the include already; put the reader back.
        restore();
        throw;
    }
    restore();
    expectStatementEnd(context);
}

}  // namespace vkscript
