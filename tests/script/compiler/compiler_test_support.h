// Test host for the compiler: English texts of the language module, sources and include files
// in memory, chosen platform constants and procedure names, and the diagnostics delivered.
#pragma once
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "compiler/compile_context.h"
#include "compiler/compile_driver.h"

namespace vkscript::testing {

class TextStream : public SourceStream {
public:
    explicit TextStream(std::u16string text) : text_(std::move(text)) {}
    char16_t nextUnit() override { return position_ < text_.size() ? text_[position_++] : 0; }
    bool ended() override { return position_ >= text_.size(); }

private:
    std::u16string text_;
    size_t position_ = 0;
};

class TestServices : public CompilerServices {
public:
    TestServices();
    std::u16string loadText(std::uint16_t id) override;
    bool isPlatformConstantDefined(std::u16string_view name) override;
    std::unique_ptr<SourceStream> openSourceFile(std::u16string_view name) override;
    NameKind findName(std::u16string_view upperName) override;
    std::uint16_t useModule(std::u16string_view name) override;
    std::uint16_t compileError(const CompileDiagnostic& diagnostic) override;

    std::map<std::uint16_t, std::u16string> texts;
    std::set<std::u16string> definedConstants;      // upper-cased
    std::vector<std::u16string> constantQuestions;  // every name asked
    std::map<std::u16string, std::u16string> files;
    std::map<std::u16string, NameKind> procedures;        // upper-cased names
    std::set<std::u16string> missingModules{u"Missing"};  // names a Use cannot have (178); others bind nothing
    std::vector<CompileDiagnostic> diagnostics;
    std::uint16_t answer = 0;  // the error callback's answer
};

std::u16string u16(const std::string& text);
std::string u8(const std::u16string& text);

// One compile of a source with the test host.
struct Compile {
    explicit Compile(const std::string& source, CompileOptions options = {});
    explicit Compile(TestServices& services, const std::string& source, CompileOptions options = {});

    std::string tree() const;             // the parse tree as kind(children...), leaves with their text
    std::string diagnosticsText() const;  // "id@line: text" per diagnostic

    std::unique_ptr<TestServices> ownServices;
    TestServices& services;
    std::unique_ptr<KeywordTable> keywords;
    std::unique_ptr<CompileContext> context;
    int status = -1;

private:
    void run(const std::string& source, const CompileOptions& options);
};

// The id of the one diagnostic a failed compile delivered; 0 when it did not fail so.
std::uint16_t onlyDiagnostic(const Compile& compile);

// The names the source interned (the compiler's own names come first).
std::vector<std::u16string> namesOfSource(const CompileContext& context);

// Tokens of a source as the lexer gives them (words unclassified), up to the end of the text.
std::vector<int> lexTokens(TestServices& services, const std::string& source, CompileContext** keep = nullptr);

}  // namespace vkscript::testing
