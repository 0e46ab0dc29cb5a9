// Script-level cases: each source under cases/ compiled and run, its output against the
// expected output beside it (NAME.vks, NAME.out).
#include <filesystem>
#include <fstream>
#include <sstream>

#include "codegen_fixture.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

std::filesystem::path casesDirectory() { return std::filesystem::path(__FILE__).parent_path() / "cases"; }

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> caseNames() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(casesDirectory()))
        if (entry.path().extension() == ".vks") names.push_back(entry.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ScriptCase : public CodegenTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScriptCase, PrintsTheExpectedOutput) {
    std::filesystem::path base = casesDirectory() / GetParam();
    std::string expected = readFile(base.string() + ".out");
    EXPECT_EQ(runProgram(readFile(base.string() + ".vks")), expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptCase, ::testing::ValuesIn(caseNames()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// The parser's corpus uses every declaration and statement form: each program goes through
// the generator too, which must answer with code or diagnostics, never a crash.
class CorpusProgram : public CodegenTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(CorpusProgram, GeneratesOrDiagnoses) {
    std::filesystem::path path = casesDirectory().parent_path() / "corpus" / GetParam();
    ApiStatus status = compile(readFile(path));
    EXPECT_TRUE(status == status::ok || (status == status::compileFailed && !diagnostics.empty()))
        << "status " << status;
    if (status == status::compileFailed) {
        EXPECT_EQ(program, nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusProgram,
                         ::testing::Values("declarations.vks", "expressions.vks", "statements.vks"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                             return case_names::words(info.param);
                         });

}  // namespace
}  // namespace vkscript::testing
