// References to a base class's members (`Base..Member`): what each refusal reports and where, and
// that the reference calls the base's own code where a plain name would reach the override.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

// Runs short scripts that reach a class's member through `Base..Member` and compares the complete
// answer with the expected text. A case holds just the tail of a script: the parameterized test
// puts the shared classes in front of it and passes the whole to runProgram. Refused references
// answer with a diagnostic code and a line, accepted ones with what the script printed.
struct BaseMemberCase {
    const char* name;
    const char* source;
    const char* expected;  // runProgram's answer
};

// Two classes the cases use: Dog overrides Animal's Speak.
constexpr const char* Classes =
    "Class Animal\n"             // 1
    "  Public age As Integer\n"  // 2
    "  Sub Speak\n"              // 3
    "    Print \"sound\"\n"      // 4
    "  End Sub\n"                // 5
    "End Class\n"                // 6
    "Class Other\n"              // 7
    "  Sub Speak\n"              // 8
    "  End Sub\n"                // 9
    "End Class\n"                // 10
    "Class Dog As Animal\n"      // 11
    "  Sub Speak\n"              // 12
    "    Print \"bark\"\n"       // 13
    "  End Sub\n";               // 14 ... the case's lines from 15, then End Class

class BaseMemberDiagnostics : public CodegenTest, public ::testing::WithParamInterface<BaseMemberCase> {};

TEST_P(BaseMemberDiagnostics, AreReportedAtTheirLine) {
    std::string source = std::string(Classes) + GetParam().source;
    EXPECT_EQ(runProgram(source), GetParam().expected) << source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BaseMemberDiagnostics,
    ::testing::Values(
        BaseMemberCase{"OutsideAClassAsACall", "End Class\nSub Main\n  Animal..Speak\nEnd Sub\n",
                       "compile:\nD06F@17\n"},
        BaseMemberCase{"OutsideAClassAsAValue", "End Class\nSub Main\n  Print Animal..age\nEnd Sub\n",
                       "compile:\nD06F@17\n"},
        BaseMemberCase{"OutsideAClassAsATarget", "End Class\nSub Main\n  Animal..age = 1\nEnd Sub\n",
                       "compile:\nD06F@17\n"},
        BaseMemberCase{"AClassThatIsNoBase", "  Sub Run\n    Other..Speak\n  End Sub\nEnd Class\n",
                       "compile:\nD09A@16\n"},
        BaseMemberCase{"AVariableAsQualifier",
                       "  Sub Run\n    Dim a As Animal\n    Print a..age\n  End Sub\nEnd Class\n",
                       "compile:\nD09A@17\n"},
        BaseMemberCase{"ADerivedClassFromItsBase",
                       "End Class\nClass Cat As Animal\n  Sub Run\n    Dog..Speak\n  End Sub\nEnd Class\n",
                       "compile:\nD09A@18\n"},
        BaseMemberCase{"NoSuchMemberEndsTheCompile",
                       "  Sub Run\n    Animal..Fly\n    Other..Speak\n  End Sub\nEnd Class\n", "compile:\nD029@16\n"},
        BaseMemberCase{"NoSuchMemberAsAValue", "  Function Run\n    Run = Animal..weight\n  End Function\nEnd Class\n",
                       "compile:\nD029@16\n"},
        BaseMemberCase{"TheConstructorIsNoMember", "  Sub Run\n    Animal..New\n  End Sub\nEnd Class\n",
                       "compile:\nD095@16\n"},
        BaseMemberCase{"TheTerminatorIsNoMember", "  Sub Run\n    Call Animal..Delete\n  End Sub\nEnd Class\n",
                       "compile:\nD095@16\n"},
        // Accepted: the base's own Speak runs where `Speak` is the override.
        BaseMemberCase{"TheBasesCodeRuns",
                       "  Sub Run\n    Speak\n    Animal..Speak\n    Dog..Speak\n  End Sub\nEnd Class\n"
                       "Sub Main\n  Dim d As New Dog\n  d.Run\nEnd Sub\n",
                       "bark\nsound\nbark\n"},
        BaseMemberCase{"AMemberVariableOfTheBase",
                       "  Sub Run\n    Animal..age = 7\n    Print age; Animal..age + 1\n  End Sub\nEnd Class\n"
                       "Sub Main\n  Dim d As New Dog\n  d.Run\nEnd Sub\n",
                       " 7  8 \n"}),
    [](const ::testing::TestParamInfo<BaseMemberCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
