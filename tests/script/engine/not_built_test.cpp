// A facility this build lacks, asked for by a script: one run-time error that names it.
#include "core/error_raise.h"
#include "core/error_ids.h"
#include "engine/module_compile_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(CompileTest, ADatePrintedByAScriptRaisesTheNotBuiltErrorNamingDateFormatting) {
  Module* m = nullptr;
  ASSERT_EQ(compileText(u"Dates", u"Sub Show(v)\n  Print \"before\"\n  Print v\n  Print \"after\"\nEnd Sub\n", &m),
            status::ok);
  uint16_t show = 0;
  ASSERT_EQ(ops().findSymbolInModule(engine, m, u"SHOW", &show, charset::engine), status::ok);
  Value date{};
  date.type = uint16_t(ValueType::Date);
  date.payload.date = 2;
  EXPECT_NE(ops().callModuleProcedure(engine, m, show, 1, &date, 0), status::ok);
  EXPECT_EQ(lines(), (std::vector<std::string>{"before"}));
  ASSERT_EQ(count(RequestReportError), 1u);
  for (const SeenRequest& r : seen)
    if (r.request == RequestReportError) {
      EXPECT_EQ(r.errorNumber, run_error::NotBuilt);
      EXPECT_EQ(r.statementNumber, 3);
      EXPECT_EQ(r.argumentText, "Date formatting is not available in this build");
    }
}

}  // namespace
}  // namespace vkscript::testing
