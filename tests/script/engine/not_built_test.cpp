// A facility this build lacks, asked for by a host: the entry answers "not available" and changes
// nothing.
#include "engine/module_compile_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(CompileTest, AnEntryOfAFacilityNotBuiltAnswersNotAvailable) {
    EXPECT_EQ(ops().releaseBrowseObject(engine, nullptr), status::notAvailable);
    EXPECT_EQ(count(RequestReportError), 0u);  // raised and trapped inside the entry
    // The engine goes on as before.
    Module* m = nullptr;
    ASSERT_EQ(compileText(u"M", u"Print 1\n", &m), status::ok);
    ASSERT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{" 1 "}));
}

}  // namespace
}  // namespace vkscript::testing
