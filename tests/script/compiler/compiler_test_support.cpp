// Test host for the compiler tests.
#include "compiler_test_support.h"

#include <cstdio>

#include "platform/wide_text.h"

namespace vkscript::testing {

namespace {
// Answers the compiler's questions from maps and sets in memory, and runs and renders one compile
// for a test. Both Compile constructors go through run, which builds the keyword table, then the
// context on top of it, then compiles. The services record the diagnostics and the constants asked
// for, and the context stays alive for the helpers that print the tree or list names. lexTokens
// bypasses compileSource and drives the lexer directly.
struct TextEntry {
    std::uint16_t id;
    const char16_t* text;
};
const TextEntry EnglishTexts[] = {
#include "compiler/english_texts.inc"
};
}  // namespace

std::u16string u16(const std::string& text) { return utf8ToUtf16(text); }
std::string u8(const std::u16string& text) { return utf16ToUtf8(text); }

TestServices::TestServices() {
    for (const TextEntry& entry : EnglishTexts) texts[entry.id] = entry.text;
}

std::u16string TestServices::loadText(std::uint16_t id) {
    auto found = texts.find(id);
    return found == texts.end() ? std::u16string() : found->second;
}

bool TestServices::isPlatformConstantDefined(std::u16string_view name) {
    std::u16string upper(name);
    for (char16_t& c : upper) c = upperCase(c);
    // Recorded before the lookup, so undefined constants are listed too.
    constantQuestions.push_back(upper);
    return definedConstants.count(upper) != 0;
}

std::unique_ptr<SourceStream> TestServices::openSourceFile(std::u16string_view name) {
    // The name must match exactly, case included. Each open gets a new stream, so a file can be
    // read more than once.
    auto found = files.find(std::u16string(name));
    if (found == files.end()) return nullptr;
    return std::make_unique<TextStream>(found->second);
}

NameKind TestServices::findName(std::u16string_view upperName) {
    auto found = procedures.find(std::u16string(upperName));
    return found == procedures.end() ? NameKind::None : found->second;
}

std::uint16_t TestServices::useModule(std::u16string_view name) {
    return missingModules.count(std::u16string(name)) ? 178 : 0;
}

std::uint16_t TestServices::compileError(const CompileDiagnostic& diagnostic) {
    diagnostics.push_back(diagnostic);
    return answer;
}

Compile::Compile(const std::string& source, CompileOptions options)
    : ownServices(std::make_unique<TestServices>()), services(*ownServices) {
    run(source, options);
}

Compile::Compile(TestServices& s, const std::string& source, CompileOptions options) : services(s) {
    run(source, options);
}

void Compile::run(const std::string& source, const CompileOptions& options) {
    keywords = std::make_unique<KeywordTable>(services);
    context = std::make_unique<CompileContext>(services, *keywords);
    // The stream lives only until run returns, while keywords and context are members and can be
    // examined afterwards.
    TextStream stream(u16(source));
    status = compileSource(*context, stream, options);
}

namespace {
// Walks siblings in the loop and children by recursion. A node of kind 5 with two leaves, 7
// spelled a and 8 spelled b, gives 5(7:a 8:b).
void dumpNode(const CompileContext& context, const SyntaxNode* node, std::string& out) {
    for (bool first = true; node; node = node->nextSibling, first = false) {
        if (!first) out += ' ';
        out += std::to_string(node->kind);
        if (node->firstChild) {
            out += '(';
            dumpNode(context, node->firstChild, out);
            out += ')';
        } else if (node->spelling && node->spelling <= context.tokenTexts.size()) {
            // Spelling numbers start at 1, and 0 means the leaf has no text.
            out += ':' + u8(context.tokenTexts[node->spelling - 1]);
        }
    }
}
}  // namespace

std::string Compile::tree() const {
    std::string out;
    if (context->programNode) dumpNode(*context, context->programNode, out);
    return out;
}

std::string Compile::diagnosticsText() const {
    std::string out;
    for (const CompileDiagnostic& d : services.diagnostics) {
        char head[32];
        std::snprintf(head, sizeof head, "%04X@%u: ", d.id, d.line);
        out += head + u8(d.text) + "\n";
    }
    return out;
}

std::uint16_t onlyDiagnostic(const Compile& compile) {
    if (compile.status != CompileFailed || compile.services.diagnostics.size() != 1) return 0;
    return compile.services.diagnostics[0].id;
}

std::vector<std::u16string> namesOfSource(const CompileContext& context) {
    // emptyName is the last of the compiler's own names. Its number counts from 1, so used as an
    // offset it points just past that entry, at the first name from the source.
    return std::vector<std::u16string>(context.names.begin() + context.emptyName, context.names.end());
}

std::vector<int> lexTokens(TestServices& services, const std::string& source, CompileContext** keep) {
    // Static, so that the context handed out through keep stays valid after the return; the next
    // call replaces it.
    static std::unique_ptr<KeywordTable> keywords;
    static std::unique_ptr<CompileContext> context;
    static std::unique_ptr<TextStream> stream;
    keywords = std::make_unique<KeywordTable>(services);
    context = std::make_unique<CompileContext>(services, *keywords);
    stream = std::make_unique<TextStream>(u16(source));
    // Set by hand because this path does not go through compileSource.
    context->includeWord = u"INCLUDE";
    context->commentEndWord = u"ENDREM";
    openSourceBuffer(*context, stream.get());
    std::vector<int> tokens;
    // The bound stops a lexer that never reaches an ending token from hanging the test.
    for (int guard = 0; guard < 100000; ++guard) {
        int t = nextToken(*context);
        tokens.push_back(t);
        // The token is stored before this check, so the ending one is the last in the result. Of
        // the negative values, -4 and -1 let the loop go on.
        if (t == 54 || (t < 0 && t != -4 && t != -1)) break;
    }
    if (keep) *keep = context.get();
    return tokens;
}

}  // namespace vkscript::testing
