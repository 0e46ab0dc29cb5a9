// A facility this build lacks, asked for by a host: the entry answers "not available" and changes
// nothing.
#include "engine/module_compile_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(CompileTest, AnEntryOfAFacilityNotBuiltAnswersNotAvailable) {
    // Member browsers over an object are such a facility.
    Module* values = nullptr;
    ASSERT_EQ(compileText(
                  u"V", u"Class Item\n  Public n As Integer\nEnd Class\nDim v\nSub Main\n  Set v = New Item\nEnd Sub\n",
                  &values),
              status::ok);
    uint16_t main = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, values, u"Main", &main, charset::engine), status::ok);
    ASSERT_EQ(ops().callModuleProcedure(engine, values, main, 0, nullptr, 0), status::ok);
    BrowseObject* symbols = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, values, 0x40, charset::engine, &symbols), status::ok);
    BrowseObject* members = nullptr;
    EXPECT_EQ(symbols->operations->openValueMembers(symbols, &members), status::notAvailable);
    EXPECT_EQ(members, nullptr);
    ASSERT_EQ(ops().releaseBrowseObject(engine, symbols), status::ok);
    EXPECT_EQ(count(RequestReportError), 0u);  // raised and trapped inside the entry
    // The engine goes on as before.
    Module* m = nullptr;
    ASSERT_EQ(compileText(u"M", u"Print 1\n", &m), status::ok);
    ASSERT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{" 1 "}));
}

}  // namespace
}  // namespace vkscript::testing
