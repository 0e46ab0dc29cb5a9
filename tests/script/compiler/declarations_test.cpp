// Declarations of properties, declared procedures and classes, and the rules a declaration must
// satisfy: each diagnostic raised by a source that should raise it, at its line; and what runs.
#include "codegen_fixture.h"

namespace vkscript::testing {
namespace {

// One row of the tables below: a whole script and the exact text it must yield. GoogleTest copies
// the rows when it registers the suites, and the pointers stay good because each row is filled
// from string literals, which last as long as the process.
struct DeclarationCase {
    // Becomes the last part of the test's name through caseName, so it has to be a plain
    // identifier and unique within its table. The same name may return in another table, as
    // FixedTextParameter does, because the table's prefix tells the two apart.
    const char* name;
    // Line numbers in the expected text count the \n in this string from 1, so adding or removing
    // a line here moves every number after it.
    const char* source;
    const char* expected;  // runProgram's answer
};

// Joins the compiler fixture to a table row, so that one test body serves all the tables.
// GoogleTest constructs a new fixture object for each row, so fixture members do not carry over
// from one row to the next.
class Declarations : public CodegenTest, public ::testing::WithParamInterface<DeclarationCase> {};

// The whole answer is compared as one string: a diagnostic too many, one missing, a different line
// or a different order each fail the row. The source is added to the failure text because the
// row's name alone does not show what was compiled.
TEST_P(Declarations, CompileOrDiagnoseAsExpected) {
    EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

// Without this generator GoogleTest would number the rows, and inserting one would rename those
// after it. It accepts only names made of letters, digits and underscores, and stops the test
// program on a bad or repeated name.
std::string caseName(const ::testing::TestParamInfo<DeclarationCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(
    Nesting, Declarations,
    ::testing::Values(
        // Blocks outside procedures are refused themselves too, after the declarations.
        DeclarationCase{"ProcedureInsideABlock", "If 1 Then\n  Sub S\n  End Sub\nEnd If\n",
                        "compile:\nD0DE@2\nD09D@1\n"},
        DeclarationCase{"ProcedureInsideAProcedure", "Sub Main\n  x = 1\n  Function F\n  End Function\nEnd Sub\n",
                        "compile:\nD08A@3\n"},
        DeclarationCase{"TypeInsideAProcedure", "Sub Main\n  Type T\n    x As Long\n  End Type\nEnd Sub\n",
                        "compile:\nD08A@3\n"},
        DeclarationCase{"TypeInsideALoop", "For i = 1 To 2\n  Type T\n    x As Long\n  End Type\nNext\n",
                        "compile:\nD0DD@3\nD09D@1\n"}),
    caseName);

INSTANTIATE_TEST_SUITE_P(
    Modifiers, Declarations,
    ::testing::Values(
        DeclarationCase{"StaticAtModuleLevel", "Static x As Long\n", "compile:\nD018@1\n"},
        DeclarationCase{"StaticInAClassMember", "Class C\n  Sub S\n    Static n As Long\n  End Sub\nEnd Class\n",
                        "compile:\nD018@3\n"},
        DeclarationCase{"StaticClassMember", "Class C\n  Static Sub S\n  End Sub\nEnd Class\n", "compile:\nD018@2\n"},
        DeclarationCase{"NewRecord", "Type T\n  x As Long\nEnd Type\nSub Main\n  Dim r As New T\nEnd Sub\n",
                        "compile:\nD05B@5\n"},
        DeclarationCase{"NewArray", "Class C\nEnd Class\nSub Main\n  Dim a(3) As New C\nEnd Sub\n",
                        "compile:\nD04D@4\n"},
        DeclarationCase{"NewList", "Class C\nEnd Class\nSub Main\n  Dim a List As New C\nEnd Sub\n",
                        "compile:\nD04D@4\n"},
        DeclarationCase{"DeclaredAfterItsUse", "Sub Main\n  x = 1\n  Dim x As Long\nEnd Sub\n", "compile:\nD0D1@3\n"},
        DeclarationCase{"ModuleVariableDeclaredAfterItsUse", "y = 2\nDim y\n", "compile:\nD0D1@2\n"},
        DeclarationCase{"PublicInsideAProcedure", "Sub Main\n  Public x As Long\nEnd Sub\n", "compile:\nD027@2\n"},
        DeclarationCase{"PublicVariableOfAPrivateClass", "Private Class C\nEnd Class\nPublic c As C\n",
                        "compile:\nD09E@3\n"},
        DeclarationCase{"PublicFunctionOfAPrivateClass",
                        "Private Class C\nEnd Class\nPublic Function F() As C\nEnd Function\n", "compile:\nD09E@3\n"},
        DeclarationCase{"PublicMemberFunctionOfAPrivateClass",
                        "Private Class C\nEnd Class\nPublic Class D\n  Function F() As C\n  End Function\nEnd Class\n",
                        "compile:\nD08E@4\n"},
        DeclarationCase{"PublicModuleRoutine", "Public Sub Initialize\nEnd Sub\n", "compile:\nD068@1\n"},
        DeclarationCase{"ModuleRoutineWithParameters", "Sub Terminate(x)\nEnd Sub\n", "compile:\nD026@1\n"},
        DeclarationCase{"FixedTextParameter", "Sub S(t As String * 3)\nEnd Sub\n", "compile:\nD055@1\n"},
        DeclarationCase{"ObjectByValue", "Class C\nEnd Class\nSub S(ByVal c As C)\nEnd Sub\n", "compile:\nD02E@3\n"}),
    caseName);

// Inside the write half the property's name holds the incoming value; inside the read half it
// holds the result. In ReadAndWrite, P = 4 stores n = 5; then P = P + 1 reads 10, passes 11 and
// stores n = 12, so n prints 12 and P prints 24. In WriteHalfFirst the number 12 arrives as text
// because the property is a String. Set on Holder succeeds with a variable that was never given an
// object, but 5 is no object, so Set on Count stops with error 13 after "held" has been printed.
INSTANTIATE_TEST_SUITE_P(
    Properties, Declarations,
    ::testing::Values(
        DeclarationCase{"ReadAndWrite",
                        "Dim n As Long\nProperty Get P As Long\n  P = n * 2\nEnd Property\n"
                        "Property Set P As Long\n  n = P + 1\nEnd Property\n"
                        "Sub Main\n  P = 4\n  P = P + 1\n  Print n; P\nEnd Sub\n",
                        " 12  24 \n"},
        DeclarationCase{"WriteHalfFirst",
                        "Dim t As String\nProperty Set Caption As String\n  t = \"[\" & Caption & \"]\"\nEnd Property\n"
                        "Property Get Caption As String\n  Caption = t\nEnd Property\n"
                        "Sub Main\n  Caption = 12\n  Print Caption\nEnd Sub\n",
                        "[12]\n"},
        DeclarationCase{"ReadOnlyAsAVariant",
                        "Property Get Seven\n  Seven = 7\nEnd Property\nSub Main\n  Print Seven + 1\nEnd Sub\n",
                        " 8 \n"},
        DeclarationCase{"ExitInsideTheReadHalf",
                        "Property Get P As Integer\n  P = 1\n  Exit Property\n  P = 2\nEnd Property\nSub Main\n  Print "
                        "P\nEnd Sub\n",
                        " 1 \n"},
        DeclarationCase{
            "SetCallsTheWriteHalfWithAnObject",
            "Class C\nEnd Class\nDim held As C\nProperty Set Holder As C\n  Set held = Holder\n  Print \"held\"\n"
            "End Property\nProperty Set Count As Long\nEnd Property\n"
            "Sub Main\n  Dim c As C\n  Set Holder = c\n  Set Count = 5\nEnd Sub\n",
            "held\nerror 13 at line 13\n"},
        DeclarationCase{"HalfDeclaredTwice", "Property Get P\nEnd Property\nProperty Get P\nEnd Property\n",
                        "compile:\nD006@3\n"},
        DeclarationCase{"HalvesOfTwoTypes",
                        "Property Get P As Long\nEnd Property\nProperty Set P As String\nEnd Property\n",
                        "compile:\nD013@3\n"},
        DeclarationCase{"FixedTextValue", "Property Get P As String * 4\nEnd Property\n", "compile:\nD05D@1\n"},
        DeclarationCase{"RecordValue", "Type R\n  x As Long\nEnd Type\nProperty Set P As R\nEnd Property\n",
                        "compile:\nD05D@4\n"},
        DeclarationCase{"WithParameters", "Property Get P(i As Integer) As Long\nEnd Property\n", "compile:\nD026@1\n"},
        // Procedures and properties are declared before the top-level code: the variable comes second.
        DeclarationCase{"NameOfAVariable", "Dim P\nProperty Get P\nEnd Property\n", "compile:\nD070@1\n"},
        DeclarationCase{"NameOfASub", "Sub P\nEnd Sub\nProperty Get P\nEnd Property\n", "compile:\nD0B1@3\n"},
        DeclarationCase{"AssignedWithoutWriteHalf", "Property Get P\nEnd Property\nSub Main\n  P = 1\nEnd Sub\n",
                        "compile:\nD069@4\n"},
        DeclarationCase{"ReadWithoutReadHalf", "Property Set P\nEnd Property\nSub Main\n  x = P\nEnd Sub\n",
                        "compile:\nD06A@4\n"}),
    caseName);

// Calls of declared procedures compile against their type words; running one stops at the
// outside-call seam (internal error 51) rather than going on without the call.
INSTANTIATE_TEST_SUITE_P(
    DeclaredProcedures, Declarations,
    ::testing::Values(
        DeclarationCase{"CallReachesTheLibrary",
                        "Const LIBC = \"libc.so.6\"\nDeclare Function Clock Lib LIBC Alias \"clock\" () As Long\n"
                        "Sub Main\n  Print \"before\"\n  x = Clock()\n  Print \"after\"\nEnd Sub\n",
                        "before\nafter\n"},
        DeclarationCase{"SubCallWithReferenceAndValue",
                        "Declare Sub Fill Lib \"a\" (ByVal n As Long, s As String, v As Any)\n"
                        "Sub Main\n  Dim t As String\n  Fill 1, t, t\nEnd Sub\n",
                        "error 48 at line 4\n"},
        DeclarationCase{"InsideAProcedure", "Sub Main\n  Declare Sub X Lib \"a\" ()\nEnd Sub\n", "compile:\nD08A@2\n"},
        DeclarationCase{"LibraryNotAConstant", "Dim other\nDeclare Sub X Lib other ()\nSub Main\nEnd Sub\n",
                        "compile:\nD0C6@2\n"},
        DeclarationCase{"FixedTextResult", "Declare Function X Lib \"a\" () As String * 3\n", "compile:\nD054@1\n"},
        DeclarationCase{"RecordResult", "Type P\n  x As Long\nEnd Type\nDeclare Function X Lib \"a\" () As P\n",
                        "compile:\nD054@4\n"},
        DeclarationCase{"ListParameter", "Declare Sub X Lib \"a\" (l List As Long)\n", "compile:\nD052@1\n"},
        DeclarationCase{"FixedTextParameter", "Declare Sub X Lib \"a\" (s As String * 2)\n", "compile:\nD052@1\n"},
        DeclarationCase{"RecordByValue", "Type P\n  x As Long\nEnd Type\nDeclare Sub X Lib \"a\" (ByVal p As P)\n",
                        "compile:\nD02E@4\n"},
        DeclarationCase{"AnyByValue", "Declare Sub X Lib \"a\" (ByVal v As Any)\n", "compile:\nD0CB@1\n"},
        DeclarationCase{"ThirtyTwoParameters",
                        "Declare Sub X Lib \"a\" (a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11, a12, a13, a14, a15, "
                        "a16, a17, a18, a19, a20, a21, a22, a23, a24, a25, a26, a27, a28, a29, a30, a31, a32)\n",
                        "compile:\nD057@1\n"},
        DeclarationCase{"WithoutLibrary", "Declare Sub X (a)\n", "compile:\nD0DC@1\n"},
        DeclarationCase{"DeclaredTwice", "Declare Sub X Lib \"a\" ()\nDeclare Sub X Lib \"b\" ()\n",
                        "compile:\nD0B1@2\n"},
        DeclarationCase{"SubUsedAsAValue", "Declare Sub X Lib \"a\" ()\nSub Main\n  y = X\nEnd Sub\n",
                        "compile:\nD056@3\n"},
        DeclarationCase{"TooManyArguments", "Declare Sub X Lib \"a\" (a)\nSub Main\n  X 1, 2\nEnd Sub\n",
                        "compile:\nD02A@3\n"},
        DeclarationCase{"ArgumentsWithoutParameters",
                        "Declare Function X Lib \"a\" () As Long\nSub Main\n  y = X(1)\nEnd Sub\n",
                        "compile:\nD08F@3\n"},
        DeclarationCase{"ArgumentMissing", "Declare Sub X Lib \"a\" (a, b)\nSub Main\n  X 1\nEnd Sub\n",
                        "compile:\nD0D5@3\n"}),
    caseName);

// A derived constructor has to supply the base's arguments in one of two ways: by a base clause,
// whose argument count is checked against the base constructor, or by having the same parameters
// itself, which are then passed on. Hence the Long against String row gives D0A9, and a class that
// writes no constructor over a base that needs an argument gives D0A1. A base that is a record
// type, the class itself or a wrongly named class in the clause shares D09A, while an unknown name
// gives D00A. A fixed text takes two bytes a character, so two of 32000 make 128,000 bytes, beyond
// a 16-bit layout.
INSTANTIATE_TEST_SUITE_P(
    Classes, Declarations,
    ::testing::Values(
        DeclarationCase{"AnObjectNotMadeHasNoMembers",
                        "Class Animal\n  Public legs As Integer\n  Sub New\n    legs = 4\n  End Sub\nEnd Class\n"
                        "Sub Main\n  Dim a As Animal\n  Print \"made\"\n  Print a.legs\nEnd Sub\n",
                        "made\nerror 91 at line 10\n"},
        DeclarationCase{
            "CreatingAnObjectRunsItsConstructor",
            "Class Animal\n  Sub New\n    Print \"born\"\n  End Sub\nEnd Class\nSub Main\n  Dim a As Animal\n"
            "  Set a = New Animal\nEnd Sub\n",
            "born\n"},
        DeclarationCase{"ConstructorAsFunction", "Class C\n  Function New\n  End Function\nEnd Class\n",
                        "compile:\nD03D@2\n"},
        DeclarationCase{"VariableNamedAsTheDestructor", "Class C\n  Delete As Integer\nEnd Class\n",
                        "compile:\nD03D@2\n"},
        DeclarationCase{"PrivateConstructor", "Class C\n  Private Sub New\n  End Sub\nEnd Class\n",
                        "compile:\nD067@2\n"},
        DeclarationCase{"DestructorWithParameters", "Class C\n  Sub Delete(x)\n  End Sub\nEnd Class\n",
                        "compile:\nD026@2\n"},
        DeclarationCase{"MemberDeclaredTwice", "Class C\n  a As Long\n  a As Integer\nEnd Class\n",
                        "compile:\nD006@3\n"},
        DeclarationCase{"VariableTheBaseHas", "Class A\n  x As Long\nEnd Class\nClass B As A\n  x As Long\nEnd Class\n",
                        "compile:\nD062@5\n"},
        DeclarationCase{"OverrideOfAnotherSignature",
                        "Class A\n  Sub Go(n As Long)\n  End Sub\nEnd Class\nClass B As A\n  Sub Go(n As Integer)\n  "
                        "End Sub\nEnd Class\n",
                        "compile:\nD063@6\n"},
        DeclarationCase{
            "OverrideOfAnotherKind",
            "Class A\n  Sub Go\n  End Sub\nEnd Class\nClass B As A\n  Function Go\n  End Function\nEnd Class\n",
            "compile:\nD064@6\n"},
        DeclarationCase{"BaseClauseOnAnotherMember",
                        "Class A\nEnd Class\nClass B As A\n  Sub Go, A()\n  End Sub\nEnd Class\n",
                        "compile:\nD0A0@4\n"},
        DeclarationCase{"BaseClauseNamingAnotherClass",
                        "Class A\nEnd Class\nClass Z\nEnd Class\nClass B As A\n  Sub New, Z()\n  End Sub\nEnd Class\n",
                        "compile:\nD09A@6\n"},
        DeclarationCase{
            "BaseClauseWithTooManyArguments",
            "Class A\n  Sub New(n)\n  End Sub\nEnd Class\nClass B As A\n  Sub New(m), A(m, 2)\n  End Sub\nEnd Class\n",
            "compile:\nD02A@6\n"},
        DeclarationCase{
            "BaseClauseWithoutTheArgument",
            "Class A\n  Sub New(n)\n  End Sub\nEnd Class\nClass B As A\n  Sub New, A()\n  End Sub\nEnd Class\n",
            "compile:\nD0D5@6\n"},
        DeclarationCase{"ConstructorNotMatchingTheBase",
                        "Class A\n  Sub New(n As Long)\n  End Sub\nEnd Class\nClass B As A\n  Sub New(s As String)\n  "
                        "End Sub\nEnd Class\n",
                        "compile:\nD0A9@6\n"},
        DeclarationCase{"DefaultConstructorOverOneWithArguments",
                        "Class A\n  Sub New(n As Long)\n  End Sub\nEnd Class\nClass B As A\n  x As Long\nEnd Class\n",
                        "compile:\nD0A1@6\n"},
        DeclarationCase{"PublicClassOfAPrivateBase", "Private Class A\nEnd Class\nPublic Class B As A\nEnd Class\n",
                        "compile:\nD025@3\n"},
        DeclarationCase{"PublicMemberOfAPrivateClassType",
                        "Private Class A\nEnd Class\nPublic Class B\n  Public m As A\nEnd Class\n",
                        "compile:\nD08E@4\n"},
        DeclarationCase{"BaseIsAType", "Type T\n  x As Long\nEnd Type\nClass B As T\nEnd Class\n",
                        "compile:\nD09A@4\n"},
        DeclarationCase{"BaseUnknown", "Class B As Nowhere\nEnd Class\n", "compile:\nD00A@1\n"},
        DeclarationCase{"OwnBase", "Class B As B\nEnd Class\n", "compile:\nD09A@1\n"},
        DeclarationCase{"TypeNamedAsAClass", "Class T\nEnd Class\nType T\n  x As Long\nEnd Type\n",
                        "compile:\nD0B1@4\n"},
        DeclarationCase{"TypeMemberOfAClassType", "Class C\nEnd Class\nType T\n  c As C\nEnd Type\n",
                        "compile:\nD04E@4\nD06B@4\n"},
        DeclarationCase{
            "PropertyOverAVariableOfTheBase",
            "Class A\n  x As Long\nEnd Class\nClass B As A\n  Property Get x As Long\n  End Property\nEnd Class\n",
            "compile:\nD065@5\n"},
        DeclarationCase{"PropertyOfAnotherTypeThanTheBase",
                        "Class A\n  Property Get P As Long\n  End Property\nEnd Class\n"
                        "Class B As A\n  Property Get P As String\n  End Property\nEnd Class\n",
                        "compile:\nD066@6\n"},
        // A class's own diagnostics stand at the line the tree gives it: its first member or its end.
        DeclarationCase{"ClassNamedObject", "Class Object\nEnd Class\n", "compile:\nD0AD@2\n"},
        DeclarationCase{"TypeNamedObject", "Type Object\n  x As Long\nEnd Type\n", "compile:\nD0AD@2\n"},
        DeclarationCase{
            "MeInsideAMember",
            "Class C\n  x As Long\n  Sub Show\n    Print Me.x\n  End Sub\nEnd Class\nSub Main\n  Print 1\nEnd Sub\n",
            " 1 \n"},
        DeclarationCase{"MeOutsideAClass", "Class C\nEnd Class\nSub Main\n  Print Me.x\nEnd Sub\n",
                        "compile:\nD06E@4\n"},
        DeclarationCase{"MemberPastTheLayout", "Class C\n  a As String * 32000\n  b As String * 32000\nEnd Class\n",
                        "compile:\nD050@3\n"},
        // 65,534 bytes of members round up past the largest layout: the compile ends there,
        // before the label that is never placed.
        DeclarationCase{
            "LayoutRoundedPastItsLimit",
            "Class C\n  a As String * 32000\n  b As String * 767\nEnd Class\nSub Main\n  GoTo Nowhere\nEnd Sub\n",
            "compile:\nD050@3\n"},
        // A record's members are laid out as a class's: each diagnostic at its member's line.
        DeclarationCase{"TypeMemberDeclaredTwice", "Type T\n  a As Integer\n  b As Long\n  a As Long\nEnd Type\n",
                        "compile:\nD006@4\n"},
        DeclarationCase{"TypeMemberTextTooLong", "Type T\n  a As Integer\n  b As String * 40000\nEnd Type\n",
                        "compile:\nD014@3\n"},
        DeclarationCase{"TypeLayoutPastItsLimitInALaterMember",
                        "Type U\n  s As String * 30000\nEnd Type\nType T\n  a As Integer\n  b As U\n  c As U\n"
                        "  d As Integer\nEnd Type\n",
                        "compile:\nD050@7\n"},
        // A record inside itself ends the compile at that member: the label never placed is not reported.
        DeclarationCase{
            "TypeInsideItselfAfterAMember",
            "Type T\n  a As Integer\n  b As T\n  c As Integer\nEnd Type\nSub Main\n  GoTo Nowhere\nEnd Sub\n",
            "compile:\nD077@3\n"},
        DeclarationCase{"EventsAreRefused", "Class C\nEnd Class\nEvent Ready(n)\n", "compile:\nD0DF@3\n"}),
    caseName);

// Compiles declarations without running them and inspects the records they leave in the program.
// Records and names are handled as 16-bit offsets, not pointers, so a value read from one record
// can be compared directly with another record's offset.
class DeclaredProcedureRecord : public CodegenTest {
protected:
    // The second argument is a byte offset within the record, so neighbouring words lie 2 apart.
    uint16_t word(uint16_t record, uint16_t at) { return recordWord(program, record, at); }
    // Takes a name table offset, as stored in a record, not a record's own offset. The result is
    // an owned copy that can be compared with a u"" literal.
    std::u16string name(uint16_t offset) {
        // The length is passed explicitly, so the copy does not depend on a terminator after the
        // text.
        return std::u16string(nameText(&program->nameTable, offset), nameLength(&program->nameTable, offset));
    }
};

// Two procedures naming the same library are compiled together: one with an alias, a result and
// three kinds of parameter, the other with none of these. Comparing them shows which words are
// optional and which are present in both.
TEST_F(DeclaredProcedureRecord, HoldsLibraryEntryNameAndTypeWords) {
    ASSERT_EQ(compile("Type P\n  x As Long\nEnd Type\n"
                      "Public Declare Function Find Lib \"libx.so\" Alias \"find_it\" (ByVal n As Integer, r As P, "
                      "s As String) As Double\n"
                      "Public Declare Sub Other Lib \"libx.so\" ()\n"),
              status::ok);
    // The lookup uses the upper-case spelling although the source writes Find and Other. The
    // spelling as written is kept separately and is checked further down through the name words.
    uint16_t find = recordOf("FIND");
    uint16_t other = recordOf("OTHER");
    // These are assertions rather than expectations because every later read uses the offsets;
    // going on with 0 would read words that belong to no such record.
    ASSERT_NE(find, 0);
    ASSERT_NE(other, 0);
    EXPECT_EQ(word(find, HeadKind), RecordHostProcedure);
    // Counts parameters only. The type words are counted separately, since the result adds one and
    // a record parameter takes two: 1 + 1 + 2 + 1 = 5 for three parameters.
    EXPECT_EQ(word(find, HostProcedureParameterCount), 3);
    // Result, the by-value Integer, the record with its type record, the String.
    ASSERT_EQ(word(find, HostProcedureTypeCount), 5);
    // The result's type comes first, so the parameters start 2 bytes further on, in the order they
    // are declared.
    EXPECT_EQ(word(find, HostProcedureTypes), 4);                        // Double
    // The type code and the by-value flag share one word, so a reader has to mask the flag off
    // before comparing types. The two parameters after this one are passed by reference and carry
    // no such flag.
    EXPECT_EQ(word(find, HostProcedureTypes + 2), 1 | DeclaredByValue);  // Integer
    // DeclaredUserType announces that the next word is not another parameter but the offset of the
    // record's type. Code that walks these words must step over both, which is why the String
    // lands at +8 and not at +6.
    EXPECT_EQ(word(find, HostProcedureTypes + 4), CompileTypeObject | DeclaredUserType);
    EXPECT_EQ(recordKind(program, word(find, HostProcedureTypes + 6)), RecordUserType);
    EXPECT_EQ(word(find, HostProcedureTypes + 8), 6);  // String
    EXPECT_EQ(recordSize(program, find), 48);          // 38 + 2 x 5, rounded up to 4
    // With an Alias this word names the entry point to look for in the library, in the alias's
    // exact case, instead of the name scripts call it by.
    EXPECT_EQ(name(word(find, 24)), u"find_it");
    EXPECT_EQ(name(word(other, 24)), u"Other");      // the name as written
    // A Sub still has the result word, holding 10, so the first parameter's type stands at the
    // same place for a Sub and a Function.
    EXPECT_EQ(word(other, HostProcedureTypes), 10);  // no result
    // One library record for both, named as written.
    uint16_t library = word(find, 20);
    // The same offset, not merely an equal name: the second declaration finds the library already
    // listed and reuses its record.
    EXPECT_EQ(word(other, 20), library);
    // The program's list starts at this record, and the zero link checked at the end shows that
    // nothing follows it, so no duplicate was added.
    EXPECT_EQ(program->libraryList, library);
    EXPECT_EQ(recordKind(program, library), RecordLibrary);
    EXPECT_EQ(name(word(library, 4)), u"libx.so");
    // The word at 2 links to the next library; 0 ends the list.
    EXPECT_EQ(word(library, 2), 0);
}

// A compile into an existing program adds to lists that earlier compiles built. If it fails, the
// additions have to be unlinked again, or the list would lead to records of a compile that was
// given up.
TEST_F(DeclaredProcedureRecord, AFailedCompileTakesBackTheLibrariesItAdded) {
    ASSERT_EQ(compile("Declare Sub A Lib \"one\" ()\n"), status::ok);
    // Remembered as the state to return to: one library, at the head of the list, with nothing
    // after it.
    uint16_t one = program->libraryList;
    ASSERT_NE(one, 0);
    // A fault the code generator finds, and one found while reading.
    for (const char* tail : {"Sub S\n  GoTo Missing\nEnd Sub\n", "Sub S\n  x = (\nEnd Sub\n"}) {
        // The added text names one library already listed and one new one. Undoing it must
        // therefore remove "two" and yet keep "one", although the failed source used both.
        EXPECT_EQ(compile(std::string("Declare Sub B Lib \"one\" ()\nDeclare Sub C Lib \"two\" ()\n") + tail,
                          compile_option::intoExisting),
                  status::compileFailed)
            << tail;
        // The head must be the very record from the first compile, not a rebuilt one with the same
        // name.
        EXPECT_EQ(program->libraryList, one);
        // A new library is linked in behind the existing one, so the undo has to clear the link
        // inside "one"; checking the head alone would not notice a leftover "two".
        EXPECT_EQ(word(one, 2), 0) << "\"two\" is gone from the list after " << tail;
    }
    // A compile that succeeds after the two failures shows that the list can still grow. "three"
    // must follow "one" directly, with nothing of "two" between them or after it.
    ASSERT_EQ(compile("Declare Sub D Lib \"three\" ()\n", compile_option::intoExisting), status::ok);
    uint16_t three = word(one, 2);
    ASSERT_NE(three, 0);
    EXPECT_EQ(name(word(three, 4)), u"three");
    EXPECT_EQ(word(three, 2), 0);
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// Finds classes and their members by name and returns offsets into the data area. These have the
// same form as the links stored in class records, so a test can check a link such as ClassBase by
// plain comparison.
class ClassRecords : public CodegenTest {
protected:
    uint16_t word(uint16_t record, uint16_t at) { return recordWord(program, record, at); }
    // Works in two steps: the name table turns the text into the offset that identifies the name,
    // then the type lookup takes the hash together with that offset. The tests pass upper-case
    // spellings, as in ANIMAL for a class written Animal.
    uint16_t classOf(const std::u16string& name) {
        uint16_t offset = lookupName(&program->nameTable, name.data(), uint16_t(name.size()));
        uint8_t* found = findTypeRecord(program, hashName(name.data(), uint16_t(name.size())), offset);
        // The pointer found is turned into a distance from the start of the data area. 0 stands
        // for not found, so callers assert on it before reading words.
        return found ? uint16_t(found - program->dataArea) : 0;
    }
    // Looks only in the table of the class it is given. A member is asked for at the class that
    // declares it: LEGS at Animal, TAIL at Dog.
    uint16_t memberOf(uint16_t owner, const std::u16string& name) {
        uint16_t offset = lookupName(&program->nameTable, name.data(), uint16_t(name.size()));
        // The member table is embedded in the class record at TypeMembers, so its address is
        // computed from the record's offset instead of being read from a link.
        auto* table = reinterpret_cast<SymbolTable*>(program->dataArea + owner + TypeMembers);
        uint8_t* found =
            findSymbolRecord(table, program->dataArea, hashName(name.data(), uint16_t(name.size())), offset);
        return found ? uint16_t(found - program->dataArea) : 0;
    }
};

// Animal writes a constructor but no destructor, and Dog writes both without a base clause.
// Together they cover members that are written, a destructor supplied by default, and the calls to
// the base that the compiler adds by itself. Both constructors take one Integer, which is what
// lets Dog's pass its argument on.
TEST_F(ClassRecords, LayOutMembersAfterTheBaseAndNameTheirSpecialMembers) {
    ASSERT_EQ(
        compile("Class Animal\n  Public legs As Integer\n  weight As Double\n  Sub New(n As Integer)\n"
                "    legs = n\n  End Sub\n  Function Describe() As String\n  End Function\nEnd Class\n"
                "Class Dog As Animal\n  tail As Long\n  Sub New(n As Integer)\n  End Sub\n  Sub Delete\n  End Sub\n"
                "End Class\n"),
        status::ok)
        << diagnosticsText();
    uint16_t animal = classOf(u"ANIMAL");
    uint16_t dog = classOf(u"DOG");
    ASSERT_NE(animal, 0);
    ASSERT_NE(dog, 0);
    EXPECT_EQ(word(animal, HeadKind), RecordScriptClass);
    // The link holds the base's record offset, so the base can be reached without another lookup
    // by name.
    EXPECT_EQ(word(dog, ClassBase), animal);
    // Integer at 0, Double aligned to 8, the layout rounded to 4; the derived class goes on.
    uint16_t legs = memberOf(animal, u"LEGS");
    uint16_t weight = memberOf(animal, u"WEIGHT");
    uint16_t tail = memberOf(dog, u"TAIL");
    ASSERT_NE(legs, 0);
    ASSERT_NE(weight, 0);
    ASSERT_NE(tail, 0);
    EXPECT_EQ(word(legs, VariableStorage), 0);
    // legs ends at byte 2, and the next multiple of 8 is 8, which leaves 6 bytes unused. weight
    // then ends at 16, already a multiple of 4, so Animal's size stays 16.
    EXPECT_EQ(word(weight, VariableStorage), 8);
    EXPECT_EQ(word(animal, TypeStorageSize), 16);
    // Dog's members begin where Animal's layout ends, so an inherited member keeps its offset in a
    // Dog. tail takes 16 to 20, and Dog's size counts the base's 16 bytes as well as its own 4.
    EXPECT_EQ(word(tail, VariableStorage), 16);
    EXPECT_EQ(word(dog, TypeStorageSize), 20);
    // The whole flags word is compared, so a stray extra flag would fail here too.
    EXPECT_EQ(word(legs, HeadFlags), StorageMember | SymbolPublic);
    EXPECT_EQ(word(weight, HeadFlags), StorageMember);  // members are private unless said
    // The constructors written, each taking arguments; the default destructor of Animal.
    uint16_t animalNew = word(animal, ClassConstructor);
    // The class record's constructor link and the member table lead to one and the same record,
    // not to two copies.
    EXPECT_EQ(animalNew, memberOf(animal, u"NEW"));
    // The link back from the procedure to the class that owns it.
    EXPECT_EQ(word(animalNew, ProcedureClass), animal);
    EXPECT_EQ(word(animal, 88), 1);
    // Animal declares no Delete, yet the link must not be 0: a parameterless Sub is made for it,
    // which gives Dog's destructor something to call.
    uint16_t animalDelete = word(animal, ClassDestructor);
    ASSERT_NE(animalDelete, 0);
    EXPECT_EQ(word(animalDelete, HeadKind), RecordSub);
    EXPECT_EQ(word(animalDelete, ProcedureParameterCount), 0);
    // Where Delete is written, the link leads to that member and not to a default one.
    EXPECT_EQ(word(dog, ClassDestructor), memberOf(dog, u"DELETE"));
    EXPECT_EQ(word(memberOf(animal, u"DESCRIBE"), HeadKind), RecordFunction);
    // Dog's constructor calls Animal's with its own argument first: 48, the record, 93 and the
    // parameter, 35.
    uint16_t dogNew = word(dog, ClassConstructor);
    // The code position is relative to the code area. Dog's Sub New has an empty body, so the
    // first instructions there are the added call to the base.
    const uint8_t* code = program->codeArea + word(dogNew, ProcedureCodePosition);
    uint16_t parameter = word(dogNew, ProcedureFirstLocal);  // a sub's first local is its first parameter
    // An opcode takes one byte and its operand two. The frame instruction fills bytes 0 to 2, the
    // argument 3 to 5, and the call stands at 6. The frame has to be opened before its argument is
    // pushed.
    EXPECT_EQ(code[0], opFrameProcedureOnMe);
    EXPECT_EQ(readWord(code + 1), animalNew);
    EXPECT_EQ(code[3], opRefArgument);
    // The argument passed to Animal is Dog's own parameter n, by reference, so no separate value
    // is prepared for the base.
    EXPECT_EQ(readWord(code + 4), parameter);
    EXPECT_EQ(code[6], opCall);
    // The default destructor of Dog's base is called at the end of Dog's own.
    const uint8_t* end = program->codeArea + word(word(dog, ClassDestructor), ProcedureCodePosition);
    EXPECT_EQ(end[0], opFrameProcedureOnMe);
    EXPECT_EQ(readWord(end + 1), animalDelete);
    // No argument instruction stands between the frame and the call, since a destructor has no
    // parameters. The call therefore comes at 3, and the end of the procedure follows at 4.
    EXPECT_EQ(end[3], opCall);
    EXPECT_EQ(end[4], opEndProcedure);
}

}  // namespace
}  // namespace vkscript::testing
