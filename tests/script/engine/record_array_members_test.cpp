// Fixed array members of user types as scripts use them: elements indexed and assigned, whole
// records copied with their elements (strings and nested records deep), records with array
// members written and read by Put and Get (every element, first subscript fastest), and the
// diagnostics of array members that cannot be laid out.
#include "compiler/diagnostic_ids.h"
#include "engine/script_file_fixture.h"

namespace vkscript::testing {
namespace {

// The types every case may use.
constexpr const char* Types =
    "Type Point\n  x As Integer\n  y As Integer\nEnd Type\n"
    "Type Row\n  a(1 To 3) As Integer\n  s(1 To 2) As String\nEnd Type\n"
    "Type Grid\n  m(1 To 2, 1 To 2) As Integer\n  tag As String * 2\nEnd Type\n"
    "Type Path\n  pts(1 To 2) As Point\n  v(1 To 2) As Variant\n  f(1 To 2) As String * 2\n  d(0 To 1) As Double\n"
    "End Type\n";

// One row of the script table: the test puts body into Sub Main, runs it and compares the error,
// the printed lines and, where file is set, the bytes left on disk. The last two fields default to
// null, so a row that leaves no file to check ends at its error number.
struct RecordArrayCase {
    const char* name;
    const char* body;            // the body of Sub Main; @ stands for the scratch folder
    // Joined between "Sub Main" and "End Sub" with line breaks added on both sides, so the text
    // needs none at its end.
    const char* output;          // the lines printed, each ended by '|'
    // A body that does not compile comes back as 0xFFFF, so it can pass neither as 0 nor as one of
    // the run-time errors listed here.
    uint16_t error;              // the run-time error that ends the run, or 0
    const char* file = nullptr;  // a file of the folder whose bytes are checked, as hex
    // Compared with the whole file, so the form must be that of hexOf: upper-case pairs, one space
    // between them, none at the end. Surplus bytes fail as well as wrong ones.
    const char* bytes = nullptr;
};

// GoogleTest finds this by argument-dependent lookup and shows the row's name in a failure
// message; without it the struct would be dumped as raw bytes.
std::ostream& operator<<(std::ostream& out, const RecordArrayCase& c) { return out << c.name; }

// Holds no parameter itself, so that the table-driven suite and the plain TEST_F below can share
// it.
class RecordArrayMemberTest : public ScriptFileTest {
protected:
    RecordArrayMemberTest() : ScriptFileTest("record_arrays-") {}

    // Compiles the types, `extra` and Sub Main, runs Main; the error reported, 0 when none.
    uint16_t runMain(const std::string& body, const std::string& extra = "") {
        // The shared types come first, so the procedures in extra can name them in their
        // parameters. The base must be qualified: this runMain hides the inherited one of the same
        // name, and an unqualified call would find only the overload being defined.
        return ScriptFileTest::runMain(u"Records", std::string(Types) + extra + "Sub Main\n" + body + "\nEnd Sub\n");
    }
};

class RecordArrayCases : public RecordArrayMemberTest, public ::testing::WithParamInterface<RecordArrayCase> {};

// Runs one row. The script has to run before anything else is compared, since the output, the file
// and the open handles are all what that run leaves behind.
TEST_P(RecordArrayCases, RunAsTheLanguageSays) {
    const RecordArrayCase& c = GetParam();
    // Stops here when there is no scratch folder, as bodies that open "@/..." would then fail for
    // a reason unrelated to records.
    ASSERT_TRUE(folder.made());
    EXPECT_EQ(runMain(c.body), c.error);
    // Checked for failing rows too: lines printed before the error must remain. The Grid row
    // prints " 0  7  8  0 " and then ends with 9 at g.m(1, 3).
    EXPECT_EQ(output(), c.output);
    // A file that cannot be opened reads as an empty string, which differs from the bytes of each
    // row that names one, so a missing file fails the row.
    if (c.file) EXPECT_EQ(hexOf(c.file), c.bytes);
    if (c.error) {
        // An error ends the script before it reaches any later Close. The row that stops with 59
        // has file 1 open at that moment, and the engine has to release it as the run ends.
        EXPECT_EQ(host.files.openHandles(), 0u);
    }
}

// In the expected lines a number has a sign place before it and a space after it, text has
// neither: 0, 5, 10 print as " 0  5  10 ". In the byte rows an Integer takes two bytes, low byte
// first, so 513 (0x0201) is "01 02". A variable-length string has a two-byte count before it: "ab"
// is 04 00 61 00 62 00, and the empty s(2) is just 00 00. The fixed-length tag has no count. In
// the random file, reading record 2 leaves Seek at 3.
const RecordArrayCase Cases[] = {
    // Elements as values and as targets.
    {"ElementsStartEmptyAndTakeWhatIsAssigned",
     "Dim r As Row\nr.a(2) = 5\nr.a(3) = r.a(2) * 2\nPrint r.a(1); r.a(2); r.a(3)\nr.s(2) = \"b\"\n"
     "Print \"[\" & r.s(1) & \"][\" & r.s(2) & \"]\"",
     " 0  5  10 |[][b]|", 0},
    {"ALoopVariableIndexesTheMember",
     "Dim r As Row\nFor i = 1 To 3\nr.a(i) = i * i\nNext\nPrint r.a(1) + r.a(2) + r.a(3)", " 14 |", 0},
    {"ASubscriptBelowTheLowerBoundIsOutOfRange", "Dim r As Row\nr.a(0) = 1", "", 9},
    {"ASubscriptAboveTheUpperBoundIsOutOfRange", "Dim r As Row\nx = r.a(4)", "", 9},
    {"TwoDimensionsEachCheckTheirBounds",
     "Dim g As Grid\ng.m(2, 1) = 7\ng.m(1, 2) = 8\nPrint g.m(1, 1); g.m(2, 1); g.m(1, 2); g.m(2, 2)\ng.m(1, 3) = 0",
     " 0  7  8  0 |", 9},
    {"ElementsOfEveryKind",
     "Dim p As Path\np.pts(2).x = 4\np.pts(2).y = p.pts(2).x + 1\np.v(1) = \"text\"\np.v(2) = 2.5\n"
     "p.f(1) = \"abc\"\np.f(2) = \"x\"\np.d(1) = 0.25\nPrint p.pts(1).x; p.pts(2).x; p.pts(2).y; p.v(1); p.v(2); \"[\" "
     "& p.f(1) & "
     "\"][\" & p.f(2) & \"]\"; p.d(0); p.d(1)",
     " 0  4  5 text 2.5 [ab][x ] 0  .25 |", 0},
    {"BoundsOfAMember", "Dim r As Row, g As Grid\nPrint LBound(r.a); UBound(r.a); UBound(g.m)", " 1  3  2 |", 0},
    {"EraseReleasesAndZeroesTheElements",
     "Dim r As Row\nr.a(1) = 4\nr.s(2) = \"gone\"\nErase r.a, r.s\nPrint r.a(1); \"[\" & r.s(2) & \"]\"", " 0 []|", 0},
    {"AWrongTypeForATypedElementIsAMismatch", "Dim r As Row\nr.a(1) = \"x\"", "", 13},
    // Whole records: every element copied, strings and nested records on their own.
    {"ACopiedRecordKeepsItsElementsWhenTheOriginalChanges",
     "Dim r As Row, c As Row\nr.a(1) = 1\nr.s(1) = \"one\"\nc = r\nr.a(1) = 9\nr.s(1) = \"nine\"\n"
     "Print c.a(1); c.s(1); r.a(1); r.s(1)",
     " 1 one 9 nine|", 0},
    {"ACopyReplacesTheStringsTheDestinationHeld",
     "Dim r As Row, c As Row\nc.s(2) = \"old\"\nr.s(1) = \"new\"\nc = r\nPrint \"[\" & c.s(1) & \"][\" & c.s(2) & "
     "\"]\"",
     "[new][]|", 0},
    {"NestedRecordsVariantsAndFixedTextCopyDeep",
     "Dim p As Path, q As Path\np.pts(1).x = 3\np.v(1) = \"v\"\np.f(2) = \"zz\"\np.d(0) = 1.5\nq = p\np.pts(1).x = 0\n"
     "p.v(1) = 0\np.f(2) = \"aa\"\nPrint q.pts(1).x; q.v(1); q.f(2); q.d(0)",
     " 3 vzz 1.5 |", 0},
    // Put and Get: every element in storage order, both ways.
    {"PutWritesEveryElementFirstSubscriptFastest",
     "Dim g As Grid\ng.m(1, 1) = 1\ng.m(2, 1) = 2\ng.m(1, 2) = 3\ng.m(2, 2) = 4\ng.tag = \"ok\"\n"
     "Open \"@/g\" For Binary As #1\nPut #1, 1, g\nClose",
     "", 0, "g", "01 00 02 00 03 00 04 00 6F 00 6B 00"},
    {"PutWritesStringElementsWithTheirByteCounts",
     "Dim r As Row\nr.a(1) = 1\nr.a(3) = 3\nr.s(1) = \"ab\"\nOpen \"@/r\" For Binary As #1\nPut #1, 1, r\nClose", "", 0,
     "r", "01 00 00 00 03 00 04 00 61 00 62 00 00 00"},
    {"GetReadsBackWhatPutWrote",
     "Dim g As Grid, h As Grid, r As Row, c As Row\ng.m(2, 1) = 6\ng.m(1, 2) = -1\ng.tag = \"xy\"\nr.a(2) = 42\n"
     "r.s(2) = \"last\"\nOpen \"@/b\" For Binary As #1\nPut #1, 1, g\nPut #1, , r\nGet #1, 1, h\nGet #1, , c\nClose\n"
     "Print h.m(1, 1); h.m(2, 1); h.m(1, 2); h.tag; c.a(2); \"[\" & c.s(1) & \"]\"; c.s(2)",
     " 0  6 -1 xy 42 []last|", 0},
    {"RecordsWithArrayMembersInARandomFile",
     "Dim p As Path, q As Path\np.pts(2).y = 12\np.v(2) = \"w\"\np.d(1) = 2\nOpen \"@/p\" For Random As #1 Len = 96\n"
     "Put #1, 2, p\nGet #1, 2, q\nPrint q.pts(2).y; q.v(2); q.d(1); Seek(1)\nClose",
     " 12 w 2  3 |", 0},
    {"ElementsAreOperandsOfFileStatements",
     "Dim r As Row, q As Row\nr.a(2) = 513\nOpen \"@/e\" For Binary As #1\nPut #1, 1, r.a(2)\nGet #1, 1, q.a(3)\n"
     "Close\nOpen \"@/t\" For Output As #1\nPrint #1, \"12, hello\"\nClose\nOpen \"@/t\" For Input As #1\n"
     "Input #1, q.a(1), q.s(2)\nClose\nPrint q.a(3); q.a(1); q.s(2)",
     " 513  12 hello|", 0, "e", "01 02"},
    {"ARecordLongerThanTheRandomRecordLengthIsRefused",
     "Dim r As Row\nr.s(1) = \"a long text\"\nOpen \"@/q\" For Random As #1 Len = 8\nPut #1, 1, r", "", 59},
};

// The row's name becomes the last part of the test's name, so it must be unique in the table and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(Scripts, RecordArrayCases, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The procedures the cases call.
TEST_F(RecordArrayMemberTest, ProceduresChangeRecordsAndElementsTheyAreGiven) {
    ASSERT_TRUE(folder.made());
    // Fill sets a to 1, 2, 3 and s(2) to "two". Twice reads a(3) and returns 6, which goes into
    // a(2). Bump then raises a(3) to 103 and Exclaim appends to s(2). Had either element been
    // passed as a copy, the line would end in 3 or in "two".
    EXPECT_EQ(runMain("Dim r As Row\nFill r\nr.a(2) = Twice(r)\nBump r.a(3)\nExclaim r.s(2)\n"
                      "Print r.a(1); r.a(2); r.a(3); r.s(2)",
                      "Sub Fill(x As Row)\nFor i = 1 To 3\nx.a(i) = i\nNext\nx.s(2) = \"two\"\nEnd Sub\n"
                      "Function Twice(x As Row) As Integer\nTwice = x.a(3) * 2\nEnd Function\n"
                      "Sub Bump(n As Integer)\nn = n + 100\nEnd Sub\n"
                      "Sub Exclaim(t As String)\nt = t & \"!\"\nEnd Sub\n"),
              0);
    // Elements go to procedures by reference, as elements of arrays do.
    EXPECT_EQ(output(), " 1  6  103 two!|");
}

// One module whose declarations must draw a given diagnostic.
struct LayoutCase {
    const char* name;
    // Must end with a line break, since Sub Main is appended directly. Rows about subscripts also
    // bring a Sub Use, because their diagnostic arises at a statement and not in the Type.
    const char* types;  // the declarations of the module
    uint16_t diagnostic;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c) { return out << c.name; }

// Built on the plain compile fixture: nothing is run here, so no scratch folder is needed.
class RecordArrayDiagnostics : public CompileTest, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(RecordArrayDiagnostics, AreReportedAtTheMember) {
    const LayoutCase& c = GetParam();
    std::string text = std::string(c.types) + "Sub Main\nEnd Sub\n";
    // Widens byte by byte, which is right only while the rows stay plain ASCII.
    std::u16string wide(text.begin(), text.end());
    Module* m = nullptr;
    compileText(u"Layouts", wide.c_str(), &m);
    bool seenIt = false;
    // Any match in the list is enough, so further diagnostics that follow from the same bad
    // declaration do not fail the row.
    for (const SeenDiagnostic& d : diagnostics) seenIt |= d.number == c.diagnostic;
    EXPECT_TRUE(seenIt) << c.diagnostic;
}

// The two size rows reach different limits. 20000 Doubles of 8 bytes are 160000 bytes, too large
// as a single array. 8000 Doubles are 64000 bytes, which fits below 65535, but two such members
// make 128000 and overflow the record's layout instead.
const LayoutCase Layouts[] = {
    {"ABoundThatIsNoConstant", "Dim n\nType T\n  a(1 To n) As Integer\nEnd Type\n", diagnostic::BadArrayBound},
    {"AnUpperBoundBelowTheLower", "Type T\n  a(3 To 1) As Integer\nEnd Type\n", diagnostic::BadArrayBound},
    {"NineDimensions", "Type T\n  a(1, 1, 1, 1, 1, 1, 1, 1, 1) As Integer\nEnd Type\n",
     diagnostic::TooManyArrayDimensions},
    {"MoreThan65535Bytes", "Type T\n  a(1 To 20000) As Double\nEnd Type\n", diagnostic::ArrayIsTooLarge},
    {"ALayoutPast65535Bytes", "Type T\n  a(1 To 8000) As Double\n  b(1 To 8000) As Double\nEnd Type\n",
     diagnostic::OutOfStorageForVariables},
    {"ElementsOfAClass", "Class C\nEnd Class\nType T\n  a(1 To 2) As C\nEnd Type\n", diagnostic::IllegalTypeMember},
    {"ElementsOfTheTypeItself", "Type T\n  a(1 To 2) As T\nEnd Type\n", diagnostic::TypeCannotContainItself},
    {"ANameTwice", "Type T\n  a(1 To 2) As Integer\n  a As Long\nEnd Type\n",
     diagnostic::NameAlreadyDeclaredHereOrStillBeingDeclared},
    {"TheWrongNumberOfSubscripts",
     "Type T\n  a(1 To 2) As Integer\nEnd Type\nSub Use\nDim t As T\nt.a(1, 1) = 2\nEnd Sub\n",
     diagnostic::WrongNumberOfArrayDimensions},
    {"SubscriptsOnAMemberThatIsNoArray", "Type T\n  a As Integer\nEnd Type\nSub Use\nDim t As T\nt.a(1) = 2\nEnd Sub\n",
     diagnostic::ImplicitlyDeclaredVariableCannotBeUsedAsArray},
};

INSTANTIATE_TEST_SUITE_P(Members, RecordArrayDiagnostics, ::testing::ValuesIn(Layouts),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
