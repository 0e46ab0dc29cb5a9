// The built-in library through scripts compiled and run by the test host: text, number, type and
// Like cases, each in both double-byte modes of the platform.
#include "compiler/codegen_fixture.h"
#include "platform/code_page.h"
#include "core/error_ids.h"
#include "runtime/builtin_routines.h"
#include "runtime/runtime_services.h"
#include "runtime/wide_text_library.h"

namespace vkscript::testing {
namespace {

struct ScriptCase {
    const char* name;
    const char* body;  // statements of Sub Main
    const char* expected;
};

class BuiltinScripts : public CodegenTest, public ::testing::WithParamInterface<std::tuple<ScriptCase, bool>> {
protected:
    void SetUp() override {
        useDoubleByteTestPage(std::get<1>(GetParam()));
        forgetDoubleByteSystem();
        CodegenTest::SetUp();
    }
    void TearDown() override {
        CodegenTest::TearDown();
        useDoubleByteTestPage(false);
        forgetDoubleByteSystem();
    }
};

TEST_P(BuiltinScripts, GiveTheirResults) {
    const ScriptCase& c = std::get<0>(GetParam());
    std::string source = std::string("Sub Main\n") + c.body + "End Sub\n";
    EXPECT_EQ(runProgram(source), c.expected) << source;
}

const ScriptCase TextCases[] = {
    {"LeftOfTheWholeLimit", "  Print Left$(\"abc\", 32000)\n", "abc\n"},
    {"LeftBeyondTheLimit", "  Print Left$(\"abc\", 32001)\n", "error 5 at line 2\n"},
    {"LeftOfNothing", "  Print \"[\"; Left(\"abc\", 0); \"]\"\n", "[]\n"},
    {"RightAndMid", "  Print Right$(\"Hello\", 2); Mid$(\"Hello\", 2, 3); Mid(\"Hello\", 4)\n", "loelllo\n"},
    {"MidOnePastTheEnd", "  Print \"[\"; Mid$(\"abc\", 4); \"]\"\n", "[]\n"},
    {"MidAtZero", "  Print Mid$(\"abc\", 0)\n", "error 5 at line 2\n"},
    {"FindWithEmptyPatternBeyondTheText", "  Print InStr(4, \"abc\", \"\")\n", " 0 \n"},
    {"FindWithEmptyPattern", "  Print InStr(2, \"abc\", \"\")\n", " 2 \n"},
    {"FindFromAStart", "  Print InStr(\"abcabc\", \"bc\"); InStr(3, \"abcabc\", \"bc\"); InStr(\"abc\", \"x\")\n",
     " 2  5  0 \n"},
    {"FindIgnoringCase", "  Print InStr(1, \"abC\", \"c\", 1); InStr(1, \"abC\", \"c\", 0)\n", " 3  0 \n"},
    {"FindOfNull", "  Print IsNull(InStr(\"abc\", Null))\n", "True\n"},
    {"LeftBytesKeepsTheLowByte", "  s = LeftB(\"A\" & UChr(&H1234), 3)\n  Print Len(s); Uni(Right$(s, 1))\n",
     " 2  52 \n"},
    {"RightBytesAndMidBytes", "  Print RightB(\"abc\", 4); MidB(\"abc\", 3, 2); LenB(\"abc\")\n", "bcb 6 \n"},
    {"TrimsTakeIdeographicSpaces", "  Print \"[\"; Trim$(UChr(&H3000) & \" a b \" & UChr(&H3000)); \"]\"\n", "[a b]\n"},
    {"LeftAndRightTrims", "  Print \"[\"; LTrim(\"  a \"); \"][\"; RTrim$(\"  a \"); \"]\"\n", "[a ][  a]\n"},
    {"Case", "  Print UCase$(\"aBc\"); LCase(\"aBc\")\n", "ABCabc\n"},
    // One-character results are shared strings: mapping the case of one must not change the others.
    {"CaseOfOneCharacter",
     "  Dim x As String\n  x = UCase$(\"a\")\n  Print x; Chr$(97); Mid$(\"abc\", 1, 1); LCase$(\"B\"); Chr$(66)\n",
     "AaabB\n"},
    // The second join works on a text of one owner in place; what another variable holds stays.
    {"JoinsLeaveSharedTextsAlone",
     "  Dim s As String, t As String, u As String\n  s = \"ab\"\n  t = s & \"c\" & \"d\"\n  u = t\n"
     "  t = t & \"e\" & \"f\"\n  Print s; \" \"; t; \" \"; u\n",
     "ab abcdef abcd\n"},
    {"JoinsGrowingPastTheirBlocks",
     "  Dim s As String, i As Long\n  For i = 1 To 20\n    s = s & Chr$(64 + i) & Chr$(96 + i)\n  Next\n"
     "  Print s; Len(s)\n",
     "AaBbCcDdEeFfGgHhIiJjKkLlMmNnOoPpQqRrSsTt 40 \n"},
    // Plain codes are their own host characters; other codes and other operand kinds convert.
    {"HostCharactersOfCodes",
     "  Print Asc(Chr$(32)); Asc(Chr$(126)); Asc(Chr$(127)); Chr$(65.4); Chr$(\"66\"); Chr$(CInt(67))\n",
     " 32  126  127 ABC\n"},
    {"HostCharacterOfABadCode", "  Print Chr$(-1)\n", "error 5 at line 2\n"},
    {"MidOfOneAndTwoCharacters",
     "  s = \"ab\" & UChr(&H1234) & UChr(&HE9)\n"
     "  Print Mid$(s, 2, 1); Uni(Mid$(s, 3, 1)); Uni(Mid$(s, 4, 1)); Len(Mid$(s, 3, 2)); Mid$(s, 1, 2); \"[\"; "
     "Mid$(s, 5, 1); \"]\"\n",
     "b 4660  233  2 ab[]\n"},
    {"JoinsOfStringsAndOtherValues",
     "  Dim s As String\n  s = \"a\"\n  Print s & \"b\"; s & 1; 2 & s; s & Null; IsNull(Null & Null); \"\" & s\n",
     "aba12aaTruea\n"},
    {"TextOrder",
     "  Print \"ab\" < \"b\"; \"b\" < \"ab\"; \"a\" = \"a\"; \"a\" < \"\"; \"B\" < \"a\"; Mid$(\"xay\", 2, 1) = "
     "\"a\"\n",
     "TrueFalseTrueFalseTrueTrue\n"},
    // Each comparison lets both its operands go: a text compared with itself, or held by a
    // fixed-length variable, stays as it was.
    {"ComparisonsOfOneText",
     "  Dim t As String, f As String * 3, i As Long, n As Long\n  t = Mid$(\"xabc\", 2)\n  f = t\n"
     "  For i = 1 To 3\n    If t < t Or t = t Then n = n + 1\n    If f = t And t >= f Then n = n + 1\n  Next\n"
     "  Print n; t; f; t & f\n",
     " 6 abcabcabcabc\n"},
    {"SpaceAndRepeats", "  Print \"[\"; Space$(2); String$(3, \"xy\"); String$(2, 65); UString(2, &H42); \"]\"\n",
     "[  xxxAABB]\n"},
    {"RepeatOfAnEmptyText", "  Print String$(2, \"\")\n", "error 5 at line 2\n"},
    {"RepeatOfNull", "  Print String$(2, Null)\n", "error 94 at line 2\n"},
    {"CharactersAndCodes", "  Print Chr$(65); UChr(66); Asc(\"a\"); Uni(\"b\")\n", "AB 97  98 \n"},
    {"CodeOfAnEmptyText", "  Print Asc(\"\")\n", "error 5 at line 2\n"},
    {"CharacterBeyond16Bits", "  Print UChr(65536)\n", "error 5 at line 2\n"},
    {"CompareByCode", "  Print StrCompare(\"a\", \"B\", 2); StrCompare(\"\", \"\"); StrCompare(\"\", \"a\")\n",
     " 1  0 -1 \n"},
    {"CompareWithABadMode", "  Print StrCompare(\"a\", \"b\", 3)\n", "error 5 at line 2\n"},
    {"LengthOfNull", "  Print Len(Null)\n", "error 94 at line 2\n"},
    {"LengthOfALongVariable", "  Dim n As Long\n  Print Len(n)\n", " 4 \n"},
    {"LengthOfAVariantHoldingANumber", "  Dim v As Variant\n  v = 12345\n  Print Len(v); VarType(Len(v))\n",
     " 5  3 \n"},
    {"LengthOfATextVariable", "  Dim s As String\n  s = \"abcd\"\n  Print Len(s); LenB(s)\n", " 4  8 \n"},
    {"LSetAndRSetKeepTheLength",
     "  Dim s As String, t As String\n  s = \"abcdef\"\n  t = s\n  LSet s = \"xy\"\n  Print \"[\"; s; \"]\"\n"
     "  RSet s = \"123456789\"\n  Print \"[\"; s; \"][\"; t; \"]\"\n",
     "[xy    ]\n[123456][abcdef]\n"},
    {"MidStatement",
     "  Dim s As String, t As String\n  s = \"abcdef\"\n  t = s\n  Mid$(s, 2, 3) = \"XYZW\"\n  Mid(s, 6) = \"12\"\n"
     "  Print s; \" \"; t\n",
     "aXYZe1 abcdef\n"},
    {"SharedOneCharacterResultsStayUnchanged",
     "  Dim s As String, t As String\n  s = Chr$(97)\n  t = Mid$(\"xay\", 2, 1)\n  LSet s = \"b\"\n  Mid$(t, 1) = "
     "\"c\"\n"
     "  Print s; t; Chr$(97); Mid$(\"xay\", 2, 1); Left$(\"a\", 1)\n",
     "bcaaa\n"},
    // A literal's string is made once and shared by every push: what is written into a variable
    // given it leaves the literal as it was, at its next run too.
    {"HeldLiteralsStayUnchanged",
     "  Dim s As String, t As String, u As String, v As String, w As String, i As Integer\n  For i = 1 To 2\n"
     "    s = \"abcdef\"\n    t = \"wxyz\"\n    u = \"pq\"\n    v = \"jk\"\n    w = UCase$(\"mn\")\n"
     "    Mid$(s, 2, 2) = \"XY\"\n    LSet t = \"1\"\n    RSet u = \"2\"\n    v = v & \"l\"\n"
     "    Print s; \"|\"; t; \"|\"; u; \"|\"; v; \"|\"; w; \" \"; \"abcdef\"; \"wxyz\"; \"pq\"; \"jk\"; \"mn\"\n  "
     "Next\n",
     "aXYdef|1   | 2|jkl|MN abcdefwxyzpqjkmn\naXYdef|1   | 2|jkl|MN abcdefwxyzpqjkmn\n"},
    // More holders of one literal's string than a 16-bit count holds: it stays for all of them.
    {"ALiteralOfManyHolders",
     "  Dim a() As String, b() As String, c() As String, i As Long\n  ReDim a(1 To 12000)\n  ReDim b(1 To 12000)\n"
     "  ReDim c(1 To 12000)\n  For i = 1 To 12000\n    a(i) = \"held\"\n    b(i) = \"held\"\n    c(i) = \"held\"\n"
     "  Next\n  Erase a\n  Erase b\n  Print c(1); c(12000)\n  Erase c\n  Print \"held\"; Len(\"held\")\n",
     "heldheld\nheld 4 \n"},
    // Mid with typed numbers: every range rule, and a cut of the whole text shared, not changed.
    {"MidOfTypedNumbers",
     "  Dim s As String, t As String, i As Long, n As Integer\n  s = \"abcdef\"\n  i = 2\n  n = 3\n"
     "  Print Mid$(s, i, n); \"|\"; Mid$(s, i); \"|\"; Mid$(s, 5, 9); \"|\"; Mid$(s, 7, 1); \"|\"; Mid$(s, i, 0); "
     "\"|\"; Mid$(s, 6, 1)\n"
     "  t = Mid$(s, 1, 6)\n  Mid$(t, 1, 1) = \"X\"\n  Print t; \" \"; s\n",
     "bcd|bcdef|ef|||f\nXbcdef abcdef\n"},
    {"MidOfANegativeCount", "  Dim i As Long\n  i = -1\n  Print Mid$(\"abc\", 1, i)\n", "error 5 at line 4\n"},
    {"MidOfATooLargeCount", "  Dim i As Long\n  i = 32001\n  Print Mid$(\"abc\", 1, i)\n", "error 5 at line 4\n"},
    {"MidOfATooLargeStart", "  Dim i As Long\n  i = 32001\n  Print Mid$(\"abc\", i)\n", "error 5 at line 4\n"},
    {"MidOfAnEmptyVariable", "  Dim s As String\n  Print \"[\"; Mid$(s, 1, 2); Mid$(s, 1); \"]\"\n", "[]\n"},
    {"MidStatementBeyondTheTarget", "  Dim s As String\n  s = \"abc\"\n  Mid(s, 4) = \"x\"\n", "error 5 at line 4\n"},
};

const ScriptCase NumberCases[] = {
    {"RadixTexts", "  Print Hex$(255); \" \"; Hex(256); \" \"; Hex(-1); \" \"; Oct$(8); \" \"; Bin(0)\n",
     "FF 100 FFFFFFFF 10 0\n"},
    {"ValueOfTexts", "  Print Val(\"1 2 3\"); Val(\"&H1G\"); Val(\"1E\"); Val(\"abc\"); Val(\"-2.5D1\")\n",
     " 123  1  1  0 -25 \n"},
    {"ValueBeyondADouble", "  Print Val(\"1E999\")\n", "error 6 at line 2\n"},
    {"RoundingTiesToEven", "  Print Round(2.5); Round(3.5); Round(-2.5); Round(2.567, 2)\n", " 2  4 -2  2.57 \n"},
    {"NumberText", "  Print \"[\"; Str$(5); \"][\"; Str(-5); \"]\"\n", "[ 5][-5]\n"},
    {"Sign", "  Print Sgn(-3.5); Sgn(0); Sgn(7)\n", "-1  0  1 \n"},
    {"Mathematics", "  Print Sqr(16); Exp(0); Log(1); Atn(0); Cos(0); Sin(0); Tan(0); ACos(1); ASin(0)\n",
     " 4  1  0  0  1  0  0  0  0 \n"},
    {"SquareRootOfANegative", "  Print Sqr(-1)\n", "error 5 at line 2\n"},
    {"LogarithmOfZero", "  Print Log(0)\n", "error 5 at line 2\n"},
    {"ExponentialOverflow", "  Print Exp(710)\n", "error 6 at line 2\n"},
    {"ArcSineOutsideItsDomain", "  Print ASin(1.5)\n", "error 5 at line 2\n"},
    {"ArcTangentOfTheOrigin", "  Print ATn2(0, 0)\n", "error 5 at line 2\n"},
    {"RandomZeroRepeats", "  a = Rnd\n  Print a = Rnd(0); a = Rnd(0)\n", "TrueTrue\n"},
    {"RandomizeRepeatsTheSequence",
     "  Randomize 7\n  a = Rnd: b = Rnd\n  Randomize 7\n  Print a = Rnd; b = Rnd; a <> b; a >= 0 And a < 1\n",
     "TrueTrueTrueTrue\n"},
    {"NegativeOperandReseeds", "  a = Rnd(-3)\n  b = Rnd\n  Print a = Rnd(-3); b = Rnd\n", "TrueTrue\n"},
};

const ScriptCase TypeCases[] = {
    {"TypeTests",
     "  Dim v As Variant\n  Print IsEmpty(v); IsNull(Null); IsNumeric(\"12\"); IsNumeric(\"1x\"); IsNumeric(\"\"); "
     "IsNumeric(5); IsScalar(5); IsObject(5); IsArray(5)\n",
     "TrueTrueTrueFalseFalseTrueTrueFalseFalse\n"},
    {"TypeNumbers", "  Print VarType(5); VarType(5&); VarType(\"a\"); VarType(Null)\n", " 2  3  8  1 \n"},
    {"TypeNames", "  Print TypeName(1.5); \" \"; TypeName(\"s\"); \" \"; TypeName(5)\n", "Double String Integer\n"},
    {"IsDateOfANumber", "  Print IsDate(5)\n", "False\n"},
    {"BoundsOfFixedArrays",
     "  Dim a(2 To 5) As Integer, b(3, 1 To 4) As Long\n  Print LBound(a); UBound(a); LBound(b, 2); UBound(b, 2); "
     "UBound(b)\n",
     " 2  5  1  4  3 \n"},
    {"BoundsOfADynamicArray", "  Dim d() As Integer\n  ReDim d(4 To 9)\n  Print LBound(d); UBound(d)\n", " 4  9 \n"},
    {"BoundsOfAnUndimensionedArray", "  Dim d() As Integer\n  x = LBound(d)\n", "error 200 at line 3\n"},
    {"BoundsOfDimensionZero", "  Dim a(3) As Integer\n  x = UBound(a, 0)\n", "error 9 at line 3\n"},
    {"BoundsOfANonArray", "  x = UBound(5)\n", "error 13 at line 2\n"},
    {"TypeNameOfAnArray", "  Dim a(3) As Integer\n  Print TypeName(a); \" \"; IsArray(a)\n", "Integer( ) True\n"},
};

const ScriptCase LikeCases[] = {
    {"Patterns",
     "  t = \"abc\": Print t Like \"a*c\"; t Like \"a[!b]c\"\n  t = \"a1\": Print t Like \"a#\"\n"
     "  t = \"ab\": Print t Like \"a[]b\"\n  t = \"aB\": Print t Like \"a[a-z]\"\n",
     "TrueFalse\nTrue\nTrue\nFalse\n"},
    {"EmptyPattern", "  t = \"\": p = \"\": Print t Like p\n  t = \"x\": Print t Like p\n", "True\nFalse\n"},
    {"ManyStarsFailQuickly", "  t = String$(3000, \"a\")\n  Print t Like \"a*a*a*a*a*a*a*a*a*a*a*a*a*a*a*b\"\n",
     "False\n"},
    {"ReversedRange", "  t = \"ab\": p = \"a[z-a]\"\n  x = t Like p\n", "error 172 at line 3\n"},
    {"UnclosedClass", "  t = \"ab\": p = \"a[\"\n  x = t Like p\n", "error 172 at line 3\n"},
    {"NullGivesNull", "  t = Null\n  Print IsNull(t Like \"a\")\n", "True\n"},
};

// The fast paths of the cuts compared with a literal and of the characters of typed codes give
// the general paths' answers (the switch build runs them with every fast path off): each
// comparison and either jump, cuts past the end, and the operands and failures that leave the
// work to the general path.
const ScriptCase FastPathCases[] = {
    {"CountsOfCharactersAndPairs",
     "  Dim s As String, i As Long, c As Long, d As Long\n  s = \"abcabcab\"\n"
     "  For i = 1 To Len(s)\n    If Mid$(s, i, 1) = \"a\" Then c = c + 1\n    If Mid$(s, i, 2) < \"bc\" Then d = d + "
     "1\n"
     "  Next\n  Print c; d\n",
     " 3  4 \n"},
    {"EachComparison",
     "  Dim s As String\n  s = \"abcd\"\n  If Mid$(s, 2, 2) < \"bd\" Then Print \"lt \";\n"
     "  If Mid$(s, 2, 2) <= \"bd\" Then Print \"le \";\n  If Mid$(s, 2, 2) = \"bd\" Then Print \"eq \";\n"
     "  If Mid$(s, 2, 2) >= \"bd\" Then Print \"ge \";\n  If Mid$(s, 2, 2) > \"bd\" Then Print \"gt \";\n"
     "  If Mid$(s, 2, 2) <> \"bd\" Then Print \"ne \";\n  If Mid$(s, 2, 2) = \"bc\" Then Print \"same\";\n  Print\n",
     "lt le ne same\n"},
    {"JumpWhenTrue",
     "  Dim s As String, i As Integer\n  s = \"xxyx\"\n  i = 1\n  Do Until Mid$(s, i, 1) = \"y\"\n"
     "    i = i + 1\n  Loop\n  Print i\n",
     " 3 \n"},
    {"CaseSensitiveByDefault",
     "  Dim s As String\n  s = \"aBc\"\n  If Mid$(s, 2, 1) = \"b\" Then Print \"same\" Else Print "
     "\"differs\"\n",
     "differs\n"},
    {"CutsPastTheEndAndEmpty",
     "  Dim s As String, e As String\n  s = \"abc\"\n  If Mid$(s, 3, 5) = \"c\" Then Print \"tail \";\n"
     "  If Mid$(s, 9, 1) = \"\" Then Print \"past \";\n  If Mid$(s, 1, 0) < \"a\" Then Print \"none \";\n"
     "  If Mid$(e, 1, 1) = \"\" Then Print \"empty\";\n  Print\n",
     "tail past none empty\n"},
    {"StartOfZero", "  Dim s As String\n  s = \"abc\"\n  If Mid$(s, 0, 1) = \"a\" Then Print \"yes\"\n",
     "error 5 at line 4\n"},
    {"NegativeCount", "  Dim s As String\n  s = \"abc\"\n  If Mid$(s, 1, -1) = \"a\" Then Print \"yes\"\n",
     "error 5 at line 4\n"},
    {"StartBeyondTheLimit", "  Dim s As String\n  s = \"abc\"\n  If Mid$(s, 32001, 1) = \"a\" Then Print \"yes\"\n",
     "error 5 at line 4\n"},
    {"NullStart", "  Dim s As String, v\n  s = \"abc\"\n  v = Null\n  If Mid$(s, v, 1) = \"a\" Then Print \"yes\"\n",
     "error 94 at line 5\n"},
    {"VariantOperands",
     "  Dim v, n\n  v = \"abc\"\n  n = 2\n  If Mid$(v, n, 1) = \"b\" Then Print \"b\";\n"
     "  If Mid$(v, 2.6, 1) = \"c\" Then Print \"c\";\n  Print\n",
     "bc\n"},
    {"NullText", "  Dim v\n  v = Null\n  If Mid$(v, 1, 1) = \"a\" Then Print \"yes\"\n", "error 94 at line 4\n"},
    {"CutKeptInAVariable",
     "  Dim s As String, t As String\n  s = \"abc\"\n  t = Mid$(s, 2, 2)\n  If t = \"bc\" Then Print t\n", "bc\n"},
    // Characters of typed codes: the plain ones are shared strings, the others take the general path.
    {"CharactersOfCodes",
     "  Dim i As Integer, n As Long, v\n  i = 65\n  n = 126\n  v = 66\n"
     "  Print Chr$(i); Chr$(n); Chr$(v); Chr$(1) = Chr(1); Asc(Chr$(127)); Asc(Chr$(n + 1))\n",
     "A~BTrue 127  127 \n"},
    {"CodeBeyondTheRange", "  Dim n As Long\n  n = 65536\n  Print Chr$(n)\n", "error 5 at line 4\n"},
    {"CodeZero", "  Dim n As Long\n  Print Chr$(n)\n", "error 5 at line 3\n"},
    {"NegativeCode", "  Dim n As Long\n  n = -32769\n  Print Chr$(n)\n", "error 5 at line 4\n"},
};

std::string caseName(const ::testing::TestParamInfo<std::tuple<ScriptCase, bool>>& info) {
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "DoubleByte" : "");
}

INSTANTIATE_TEST_SUITE_P(Text, BuiltinScripts, ::testing::Combine(::testing::ValuesIn(TextCases), ::testing::Bool()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Numbers, BuiltinScripts,
                         ::testing::Combine(::testing::ValuesIn(NumberCases), ::testing::Bool()), caseName);
INSTANTIATE_TEST_SUITE_P(Types, BuiltinScripts, ::testing::Combine(::testing::ValuesIn(TypeCases), ::testing::Bool()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(Like, BuiltinScripts, ::testing::Combine(::testing::ValuesIn(LikeCases), ::testing::Bool()),
                         caseName);
INSTANTIATE_TEST_SUITE_P(FastPaths, BuiltinScripts,
                         ::testing::Combine(::testing::ValuesIn(FastPathCases), ::testing::Bool()), caseName);

// Host-byte cuts on the double-byte test page: a cut never splits a pair of bytes. The host's
// form of U+0090 is the byte 0x90, a lead byte there, so it pairs with the "b" after it.
const ScriptCase DoubleByteCases[] = {
    {"LeftEndsBeforeALeadByte",
     "  s = \"a\" & UChr(&H90) & \"b\"\n  Print LenBP(s); Len(LeftBP(s, 2)); Len(LeftBP(s, 3))\n", " 3  1  3 \n"},
    {"RightBeginsAfterATrailByte",
     "  s = \"a\" & UChr(&H90) & \"b\"\n  Print \"[\"; RightBP(s, 1); \"]\"; Len(RightBP(s, 2))\n", "[] 2 \n"},
    {"MidKeepsWholePairs",
     "  s = \"a\" & UChr(&H90) & \"b\"\n  Print Len(MidBP(s, 2, 2)); \"[\"; MidBP(s, 3, 1); MidBP(s, 2, 1); \"]\"\n",
     " 2 []\n"},
    {"FindStartsAtCharacters", "  s = \"a\" & UChr(&H90) & \"b\"\n  Print InStrBP(s, \"b\"); InStr(s, \"b\")\n",
     " 0  3 \n"},
};

class DoubleByteScripts : public BuiltinScripts {};

TEST_P(DoubleByteScripts, CutWholeCharacters) {
    const ScriptCase& c = std::get<0>(GetParam());
    std::string source = std::string("Sub Main\n") + c.body + "End Sub\n";
    EXPECT_EQ(runProgram(source), c.expected) << source;
}

INSTANTIATE_TEST_SUITE_P(HostBytes, DoubleByteScripts,
                         ::testing::Combine(::testing::ValuesIn(DoubleByteCases), ::testing::Values(true)), caseName);

// Texts built, cut and compared by the built-ins and joins leave no block of the string heap
// behind, also when a statement stops at an error half-way through its joins (the run that
// fails leaves the error's own texts, as every failed run does: a second one adds nothing).
TEST_F(CodegenTest, StringWorkLeavesNoBlocksBehind) {
    const std::string source =
        "Sub Main\n  Dim s As String, i As Long, c As Long\n  For i = 1 To 60\n"
        "    s = s & Chr$(97 + i Mod 26) & Chr$(65 + i Mod 26)\n  Next\n"
        "  For i = 1 To Len(s) - 1\n    If Mid$(s, i, 1) = \"a\" Then c = c + 1\n"
        "    If Mid$(s, i, 2) < \"mM\" Then c = c + 1\n  Next\n  Print c; Len(s)\nEnd Sub\n"
        "Sub Fails\n  Dim s As String\n  s = \"abc\"\n  s = s & Chr$(65) & Chr$(-1)\nEnd Sub\n";
    ASSERT_EQ(runProgram(source), " 93  120 \n");
    uint32_t blocks = host.heaps.liveBlocksOf(engine->stringHeap);
    EXPECT_EQ(stringBlocksAfterRunning(u"MAIN"), blocks);
    uint32_t afterFailure = stringBlocksAfterRunning(u"FAILS");
    EXPECT_EQ(stringBlocksAfterRunning(u"FAILS"), afterFailure);
    EXPECT_EQ(stringBlocksAfterRunning(u"MAIN"), afterFailure);
    EXPECT_EQ(output(), " 93  120 \n 93  120 \n 93  120 \n");
}

// A built-in without operands that fails before it stores its result unwinds an Empty cell: the
// host's text for the host-text built-in is longer than any String.
TEST_F(CodegenTest, AFailingBuiltinWithoutOperandsLeavesNothingToRelease) {
    std::u16string tooLong(40000, u'x');
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestHostText) *static_cast<const char16_t**>(record) = tooLong.c_str();
        return 0;
    };
    EXPECT_EQ(runProgram("Sub Main\n  x = Command$\nEnd Sub\n"), "error 14 at line 2\n");
}

// Value type 15 has no name: the type name built-in refuses it as an internal error.
TEST_F(CodegenTest, TypeFifteenHasNoTypeName) {
    Value cell{};
    cell.type = 15;
    EXPECT_EQ(runTrapped(errorService(engine), [&] { builtinTypeNameOf(&cell, engine); }), run_error::InternalError);
}

// Records: the name of their type's declaration (with the array text for an array of them) and
// the length of the type.
TEST_F(CodegenTest, RecordsHaveTheirTypesNameAndLength) {
    EXPECT_EQ(
        runProgram("Type Point\n  x As Integer\n  y As Long\nEnd Type\nSub Main\n  Dim p As Point, ps(3) As Point\n"
                   "  Print TypeName(p); \" \"; TypeName(ps); Len(p)\nEnd Sub\n"),
        "POINT POINT( ) 8 \n");
}

// Objects have the name of their own class (not the variable's); a null object variable names
// the class it was declared of.
TEST_F(CodegenTest, ScriptObjectsHaveTheirClassesName) {
    EXPECT_EQ(runProgram("Class Shape\n  n As Integer\nEnd Class\nClass Circle As Shape\n  r As Integer\nEnd Class\n"
                         "Sub Main\n  Dim s As Shape\n  Print TypeName(s)\n"
                         "  Set s = New Shape\n  Print TypeName(s)\n"
                         "  Set s = New Circle\n  Print TypeName(s)\nEnd Sub\n"),
              "SHAPE\nSHAPE\nCIRCLE\n");
}

// Under Option Compare NoCase a cut compared with a literal in place ignores case too.
TEST_F(CodegenTest, CutsComparedInPlaceFollowTheCompareOption) {
    EXPECT_EQ(
        runProgram("Option Compare NoCase\nSub Main\n  Dim s As String\n  s = \"aBc\"\n"
                   "  If Mid$(s, 2, 1) = \"b\" Then Print \"same\"\n  If Mid$(s, 1, 2) < \"AC\" Then Print \"less\"\n"
                   "End Sub\n"),
        "same\nless\n");
}

// Under Option Compare NoCase both texts of Like are matched upper-cased.
TEST_F(CodegenTest, LikeIgnoresCaseUnderTheCaseInsensitiveOption) {
    EXPECT_EQ(runProgram("Option Compare NoCase\nSub Main\n  t = \"aB\"\n  Print t Like \"a[a-z]\"\nEnd Sub\n"),
              "True\n");
}

}  // namespace
}  // namespace vkscript::testing
