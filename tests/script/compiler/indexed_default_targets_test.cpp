// Targets that reach through subscripts into the default member of an object whose host class
// has items by key are refused (0xD0DB) in every statement that takes a variable; the same
// subscripts on an object of a class without items keep their own diagnostic.
#include <string>

#include "compiler/codegen_fixture.h"
#include "compiler/diagnostic_ids.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

constexpr GUID boxId{0x0B0A0001, 0x1, 0x2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID lidId{0x0B0A0002, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};
constexpr GUID noParent{};
const GUID* const identifiers[] = {&boxId, &lidId, &noParent};

struct TargetCase {
    const char* name;
    const char* statement;  // in Sub Main, after Dim b As Box, c As Lid
    uint16_t diagnostic;
};

std::ostream& operator<<(std::ostream& out, const TargetCase& c) { return out << c.name; }

class IndexedDefaultTargets : public CodegenTest, public ::testing::WithParamInterface<TargetCase> {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        ASSERT_EQ(define(u"Box", 0, 0x01), status::ok);  // items by key
        ASSERT_EQ(define(u"Lid", 1, 0), status::ok);
    }

    ApiStatus define(const char16_t* name, uint16_t id, uint16_t flags) {
        HostClassDescription d{};
        d.charset = charset::engine;
        d.name = name;
        d.identifier = id;
        d.parentIdentifier = 2;
        d.version = 1;
        d.flags = flags;
        d.itemType = flags ? definition_type::variant : 0;
        d.keyType = flags ? definition_type::string : 0;
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x70 + id, nullptr);
    }
};

TEST_P(IndexedDefaultTargets, AreRefusedWithTheirDiagnostic) {
    const TargetCase& c = GetParam();
    compile(std::string("Sub Main\nDim b As Box, c As Lid, x\n") + c.statement + "\nEnd Sub\n");
    bool seenIt = false;
    for (const Diagnostic& d : diagnostics) seenIt |= d.number == c.diagnostic && d.line == 3;
    EXPECT_TRUE(seenIt) << diagnosticsText();
}

const TargetCase Targets[] = {
    {"Assignment", "b(\"k\") = 5", diagnostic::IllegalUseOfArrayElement},
    {"Get", "Get #1, , b(\"k\")", diagnostic::IllegalUseOfArrayElement},
    {"InputField", "Input #1, x, b(\"k\")", diagnostic::IllegalUseOfArrayElement},
    {"LineInput", "Line Input #1, b(\"k\")", diagnostic::IllegalUseOfArrayElement},
    {"AClassWithoutItems", "c(\"k\") = 5", diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray},
};

INSTANTIATE_TEST_SUITE_P(Statements, IndexedDefaultTargets, ::testing::ValuesIn(Targets),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
