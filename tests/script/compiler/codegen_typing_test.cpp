// Expression typing: operand mixes refused while compiling (once, at the statement's line,
// with nothing made), the typed or untyped opcode each operator gets, the conversions an
// expected type adds, folded constants that leave no records behind, and argument checks.
#include <algorithm>
#include <cstring>

#include "codegen_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

constexpr const char* Declarations =
    "Sub Main\n"
    "  Dim s As String, i As Integer, l As Long, d As Double, c As Currency, v\n";

std::string mainWith(const std::string& statements) { return Declarations + statements + "End Sub\n"; }

struct TypingCase {
    const char* name;
    const char* statements;  // from line 3 of Main on
    const char* expected;    // runProgram's answer
};

class ExpressionTyping : public CodegenTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ExpressionTyping, GivesTheExpectedAnswer) {
    EXPECT_EQ(runProgram(mainWith(GetParam().statements)), GetParam().expected) << GetParam().statements;
}

INSTANTIATE_TEST_SUITE_P(
    Mismatches, ExpressionTyping,
    ::testing::Values(TypingCase{"TextMinusNumber", "  Print s - i\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextTimesLiteral", "  Print s * 2\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextDivided", "  Print s / i\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextRaised", "  Print s ^ 2\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextNegated", "  Print -s\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextInALogicalOperator", "  Print s And i\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextComparedWithANumber", "  Print s < i\n", "compile:\nD30D@3\n"},
                      TypingCase{"NumberPlusText", "  Print d + s\n", "compile:\nD30D@3\n"},
                      TypingCase{"TextLikeANumber", "  Print s Like 1\n", "compile:\nD30D@3\n"},
                      TypingCase{"ScalarIsNothing", "  Print i Is Nothing\n", "compile:\nD30D@3\n"},
                      TypingCase{"NothingInArithmetic", "  Print Nothing + 1\n", "compile:\nD30D@3\n"},
                      TypingCase{"NothingForAScalar", "  l = Nothing\n", "compile:\nD30D@3\n"},
                      // An assignment asks for no conversion: text into a number, or a number into text.
                      TypingCase{"TextAssignedToALong", "  l = \"12\"\n", "compile:\nD30D@3\n"},
                      TypingCase{"NumberAssignedToAString", "  s = i + 1\n", "compile:\nD30D@3\n"},
                      TypingCase{"InACondition", "  If s - i Then Print 1\n", "compile:\nD30D@3\n"},
                      TypingCase{"AsAnArgument", "  Print Abs(s - 1)\n", "compile:\nD30D@3\n"},
                      // One expression reports once, however many of its parts are mistyped; each statement
                      // reports its own.
                      TypingCase{"OnceForAnExpression", "  Print (s - i) * (s - i)\n", "compile:\nD30D@3\n"},
                      TypingCase{"OncePerStatement", "  Print s - i\n  l = 1\n  Print s * i\n",
                                 "compile:\nD30D@3\nD30D@5\n"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

INSTANTIATE_TEST_SUITE_P(
    AcceptedMixes, ExpressionTyping,
    ::testing::Values(
        // Text with text, and untyped operands with anything, are left to the run time.
        TypingCase{"AssignmentsConvertNumbersAndVariants",
                   "  v = \"12\"\n  l = v\n  i = 2.5\n  d = l\n  s = v\n  Print l; i; d; s\n", " 12  2  12 12\n"},
        TypingCase{"TextPlusText", "  s = \"7\"\n  Print s + s; s & 1; \"n\" & 2.5\n", "7771n2.5\n"},
        TypingCase{"UntypedWithText", "  v = \"1\"\n  s = \"7\"\n  Print v & s; v + s\n", "1717\n"},
        TypingCase{"TextComparedWithText", "  s = \"7\"\n  Print s = \"7\"; s < \"8\"\n", "TrueTrue\n"},
        // The narrower operand is converted: 300 * 200 overflows an Integer but not a Long.
        TypingCase{"IntegerTimesLong", "  i = 300\n  l = 200\n  Print i * l; l - i\n", " 60000 -100 \n"},
        TypingCase{"IntegerDividedIsDouble", "  i = 300\n  Print i / 8\n", " 37.5 \n"},
        TypingCase{"IntegerDivisionOfDoubles", "  d = 7.5\n  l = 200\n  i = 300\n  Print d \\ 2; l Mod i\n",
                   " 4  200 \n"},
        TypingCase{"LogicalOperators", "  i = 300\n  l = 200\n  Print Not l; i And l; i Or 1\n", "-201  8  301 \n"},
        TypingCase{"CurrencyAndDoubleComparisons", "  c = 1.25\n  d = 7.5\n  i = 300\n  Print c < 2; c = 1.25; d > i\n",
                   "TrueTrueFalse\n"},
        TypingCase{"PowerIsDouble", "  i = 2\n  Print i ^ 10; 2 ^ 0.5 > 1.41\n", " 1024 True\n"},
        // Typed operators on plain values raise 6 on overflow, not widening as a Variant does.
        TypingCase{"TypedOverflowRaises", "  i = 32767\n  Print i + 1\n", "error 6 at line 4\n"},
        TypingCase{"VariantOverflowWidens", "  v = 32767\n  Print v + 1\n", " 32768 \n"},
        TypingCase{"ConvertedForATarget", "  l = 1 + 2\n  d = i + 1\n  s = \"x\" & l\n  Print l; d; s\n",
                   " 3  1 x3\n"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

// Whole sources: the procedures called are declared before Main.
class ReferencesAndCalls : public CodegenTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ReferencesAndCalls, AreChecked) {
    EXPECT_EQ(runProgram(GetParam().statements), GetParam().expected) << GetParam().statements;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReferencesAndCalls,
    ::testing::Values(
        TypingCase{"ArrayParameterTakesAVariable", "Sub T(a() As Long)\nEnd Sub\nSub Main\n  T 1\nEnd Sub\n",
                   "compile:\nD090@4\n"},
        TypingCase{"RecordParameterTakesAReference",
                   "Type Pair\n  a As Long\nEnd Type\nSub T(p As Pair)\nEnd Sub\nSub Main\n  T 1 + 2\nEnd Sub\n",
                   "compile:\nD090@7\n"},
        TypingCase{"NoArrayByValue", "Sub S(ByVal a)\nEnd Sub\nSub Main\n  Dim x(3) As Long\n  S x\nEnd Sub\n",
                   "compile:\nD02E@5\n"},
        TypingCase{"NoRecordArrayMemberByValue",
                   "Type Pair\n  a(2) As Long\nEnd Type\nSub S(ByVal a)\nEnd Sub\nSub Main\n  Dim r As Pair\n"
                   "  S r.a\nEnd Sub\n",
                   "compile:\nD02E@8\n"},
        TypingCase{"RecordMemberIsNoArrayOfRecords",
                   "Type Pair\n  n As Long\nEnd Type\nType Holder\n  p As Pair\nEnd Type\nSub S(x() As Pair)\n"
                   "End Sub\nSub Main\n  Dim h As Holder\n  S h.p\nEnd Sub\n",
                   "compile:\nD090@11\n"},
        TypingCase{"ArrayOfAnotherRecordType",
                   "Type Pair\n  n As Long\nEnd Type\nType Other\n  n As Long\nEnd Type\nSub S(x() As Pair)\n"
                   "End Sub\nSub Main\n  Dim o(2) As Other\n  S o\nEnd Sub\n",
                   "compile:\nD30D@11\n"},
        TypingCase{"ArrayOfRecordsToARecordParameter",
                   "Type Pair\n  n As Long\nEnd Type\nSub S(x As Pair)\nEnd Sub\nSub Main\n  Dim ps(2) As Pair\n"
                   "  S ps\nEnd Sub\n",
                   "compile:\nD30D@8\n"},
        TypingCase{"EmptySubscript", "Sub Main\n  Dim x(3) As Long\n  Print x(1, )\nEnd Sub\n", "compile:\nD0D4@3\n"},
        TypingCase{"TextSubscriptOfAnArray", "Sub Main\n  Dim x(3) As Long\n  Print x(\"a\")\nEnd Sub\n",
                   "compile:\nD30D@3\n"},
        TypingCase{"ErrTakesNoArguments", "Sub Main\n  Print Err(1)\nEnd Sub\n", "compile:\nD02A@2\n"},
        TypingCase{"EmptyArgument", "Function F(a, b)\nEnd Function\nSub Main\n  v = F(1, )\nEnd Sub\n",
                   "compile:\nD0D5@4\n"},
        TypingCase{"MoreArgumentsThanParameters",
                   "Function F(a, b)\nEnd Function\nSub Main\n  v = F(1, 2, 3)\nEnd Sub\n", "compile:\nD02D@4\n"}),
    [](const ::testing::TestParamInfo<TypingCase>& info) { return info.param.name; });

TEST_F(CodegenTest, AnArrayVariableGoesToAnArrayParameter) {
    EXPECT_EQ(compile("Sub T(a() As Long)\nEnd Sub\nSub Main\n  Dim x(3) As Long\n  T x\nEnd Sub\n"), status::ok)
        << diagnosticsText();
}

// Whether `code` holds `sequence` somewhere.
bool holds(const std::vector<uint8_t>& code, const std::vector<uint8_t>& sequence) {
    return std::search(code.begin(), code.end(), sequence.begin(), sequence.end()) != code.end();
}

struct OpcodeCase {
    const char* name;
    const char* statements;
    std::vector<uint8_t> present;  // a run of bytes the code holds
    std::vector<uint8_t> absent;   // opcodes the code must not hold
};

class OperatorOpcodes : public CodegenTest, public ::testing::WithParamInterface<OpcodeCase> {};

TEST_P(OperatorOpcodes, AreTypedOrUntypedByTheirOperands) {
    ASSERT_EQ(compile(mainWith(GetParam().statements)), status::ok) << diagnosticsText();
    std::vector<uint8_t> code = codeOf("Main");
    EXPECT_TRUE(holds(code, GetParam().present)) << GetParam().statements;
    for (uint8_t op : GetParam().absent) EXPECT_EQ(std::count(code.begin(), code.end(), op), 0) << int(op);
}

INSTANTIATE_TEST_SUITE_P(
    Operators, OperatorOpcodes,
    ::testing::Values(
        // Typed comparisons of Long and Double feed the branch directly.
        OpcodeCase{"LongComparison", "  If l < l Then l = 0\n", {opLessTyped, opJumpIfFalse}, {opLess}},
        OpcodeCase{"DoubleComparison", "  If d <= d Then l = 0\n", {opLessEqualTyped, opJumpIfFalse}, {opLessEqual}},
        // The Integer literal compared with a Long is a Long constant (143 3, type 3).
        OpcodeCase{"LiteralMadeLong", "  If l > 3 Then l = 0\n", {opPushSmallAs, 3, 3, opGreaterTyped}, {opToLong}},
        // Currency pairs compare untyped, without converting either side.
        OpcodeCase{"CurrencyComparedUntyped", "  v = c < c\n", {opLess}, {opLessTyped, opToCurrency}},
        OpcodeCase{"IntegerWidenedToLong", "  l = i + l\n", {opToLong}, {opAdd}},
        OpcodeCase{"IntegersDividedAsTheyAre", "  d = i / i\n", {opDivideTyped, opStoreScalar, 5}, {opToDouble}},
        OpcodeCase{"IntegerDivisionWidened", "  l = i \\ l\n", {opToLong}, {opToInteger}},
        // Power and the logical operators take their operands as they are.
        OpcodeCase{"PowerUnconverted", "  d = i ^ l\n", {opPower, opStoreScalar, 5}, {opToLong, opToDouble}},
        OpcodeCase{"LogicalUnconverted", "  l = i And l\n", {opAnd, opStoreScalar, 3}, {opToLong}},
        OpcodeCase{"ModuloOfIntegers", "  i = i Mod i\n", {opModulo, opStoreScalar, 2}, {opToInteger, opToLong}},
        OpcodeCase{"LikeOfTexts", "  v = s Like s\n", {opLike, opAssign}, {}},
        OpcodeCase{"UntypedOperand", "  v = v + i\n", {opAdd}, {opAddTyped}},
        OpcodeCase{"TextPlusTextTyped", "  s = s + s\n", {opAddTyped}, {opAdd, opConcatenate}},
        OpcodeCase{"ConvertedForADoubleTarget", "  d = i\n", {opToDouble}, {}},
        // A text expectation converts a number; no particular expectation converts nothing.
        OpcodeCase{"NumberConvertedToText", "  Error 5, i\n", {opToString, opRaiseWithText}, {}},
        // A constant's conversion is folded: the text "12" itself.
        OpcodeCase{"ConstantConvertedToText", "  Error 1, 12\n", {opPushText}, {opToString, opPushInteger8}},
        OpcodeCase{"NoConversionForAVariant",
                   "  v = d * i\n",
                   {opMultiplyTyped, opAssign},
                   {opCoerce1, opToInteger, opToLong, opToSingle, opToCurrency, opToDate, opToString}},
        // The conversion is part of the folded constant: 1 + 2 for a Long is the Long 3.
        OpcodeCase{"FoldedWithItsConversion",
                   "  l = 1 + 2\n",
                   {opPushSmallAs, 3, 3, opStoreScalar, 3},
                   {opAddTyped, opToLong}},
        // Array subscripts are Integers; List keys are texts.
        OpcodeCase{
            "ArraySubscriptConverted", "  Dim x(3) As Long\n  Print x(d)\n", {opToInteger, opElementOfVariable}, {}},
        OpcodeCase{"LongArraySubscriptTakenAsItIs",
                   "  Dim x(3) As Long\n  Print x(l)\n",
                   {opElementOfVariable},
                   {opToInteger}},
        OpcodeCase{"ListKeyMadeText",
                   "  Dim y List As Long\n  Print y(1)\n",
                   {opPushIntegerOne, opToString, opElementOfVariable},
                   {}},
        OpcodeCase{"ListKeyAlreadyText", "  Dim y List As Long\n  Print y(s)\n", {opElementOfVariable}, {opToString}},
        // A named constant folds with the operator around it.
        OpcodeCase{
            "NamedConstantFolds", "  Const K = 5\n  v = K + 1\n", {opPushInteger8, 6, opAssign}, {opAddTyped, opAdd}},
        OpcodeCase{"LongConstantForm", "  l = 200\n", {opPushWordAs, 0xC8, 0, 3, opStoreScalar}, {opPushStoredValue}},
        OpcodeCase{"ObjectComparison", "  v = v Is Nothing\n", {opPushNothing, opIs}, {}}),
    [](const ::testing::TestParamInfo<OpcodeCase>& info) { return info.param.name; });

TEST_F(CodegenTest, AMistypedExpressionMakesNoCode) {
    // The mismatch fails the compile; the procedure's code up to the bad statement is its marker.
    EXPECT_EQ(compile(mainWith("  Print s - i\n")), status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].number, 0xD30D);
    EXPECT_EQ(diagnostics[0].line, 3);
}

TEST_F(CodegenTest, FoldedConstantsLeaveNoRecordsBehind) {
    ASSERT_EQ(compile(mainWith("  v = 70000 + 70000 * 2\n")), status::ok) << diagnosticsText();
    // The operands' stored Values vanish with their code: one record remains, the result.
    std::uint16_t record = program->constantChain;
    ASSERT_NE(record, 0);
    EXPECT_EQ(recordWord(program, record, 4), 0) << "a second constant record";
    Value stored;
    std::memcpy(&stored, program->dataArea + record + ConstantValueAt, sizeof stored);
    EXPECT_EQ(stored.type & TypeMask, uint16_t(ValueType::Long));
    EXPECT_EQ(stored.payload.longValue, 210000);
    std::vector<uint8_t> code = codeOf("Main");
    EXPECT_EQ(std::count(code.begin(), code.end(), opPushStoredValue), 1);
}

TEST_F(CodegenTest, ConstantDeclarationsAreTypedSilently) {
    // The declaration reports its own diagnostic, not the mismatch.
    EXPECT_EQ(runProgram("Const K = \"a\" - 1\n"), "compile:\nD015@1\n");
    EXPECT_EQ(runProgram("Const K = \"a\" & 1 + 2\nConst N = (3 > 2) + 1\nSub Main\n  Print K; N\nEnd Sub\n"),
              "a3 0 \n");
}

}  // namespace
}  // namespace vkscript::testing
