// A corpus of valid programs that uses every declaration, statement and expression form parses
// without a diagnostic.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "compiler_test_support.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// Reads script programs from the corpus directory beside this source file and parses them, first
// as stored and then with changed line ends. Compile does its work while it is constructed, so
// both tests enter SHOW as a known sub in the services beforehand.
std::string readCorpusFile(const std::string& name) {
    std::filesystem::path path = std::filesystem::path(__FILE__).parent_path() / "corpus" / name;
    // Binary mode keeps the line ends as stored, so the text is the same on each platform.
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ParserCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(ParserCorpus, ParsesWithoutDiagnostics) {
    std::string source = readCorpusFile(GetParam());
    // A file that cannot be opened reads as empty text, and without this check an empty program
    // could pass for the corpus.
    ASSERT_FALSE(source.empty());
    TestServices services;
    services.procedures[u"SHOW"] = NameKind::Sub;
    Compile compile(services, source);
    EXPECT_EQ(compile.status, 0) << compile.diagnosticsText();
    EXPECT_TRUE(services.diagnostics.empty());
    EXPECT_NE(compile.context->programNode, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Programs, ParserCorpus,
                         ::testing::Values("declarations.vks", "statements.vks", "expressions.vks"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return case_names::words(info.param);
                         });

// The same corpus with Windows line ends and no final line end parses the same way.
TEST(ParserCorpus, LineEndFormsDoNotMatter) {
    std::string source = readCorpusFile("statements.vks");
    std::string crlf;
    for (char c : source) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    while (!crlf.empty() && (crlf.back() == '\n' || crlf.back() == '\r')) crlf.pop_back();
    TestServices services;
    services.procedures[u"SHOW"] = NameKind::Sub;
    Compile lf(services, source);
    Compile windows(services, crlf);
    EXPECT_EQ(windows.status, 0) << windows.diagnosticsText();
    EXPECT_EQ(windows.tree(), lf.tree());
    // The text was stripped of its final line ends, so the reader had to supply one for the last
    // statement.
    EXPECT_TRUE(windows.context->reader.newlineAppended);
}

}  // namespace
}  // namespace vkscript::testing
