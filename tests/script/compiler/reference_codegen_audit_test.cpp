// References and calls: the access opcodes of each storage class, named constants, arguments by
// reference and by value, and what the callee's stores do to the caller's variables.
#include "codegen_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

struct ProcedureBytes {
    const char* name;
    const char* source;
    const char* procedure;  // whose code is compared
    const char* pattern;
};

class ReferenceBytes : public CodegenTest, public ::testing::WithParamInterface<ProcedureBytes> {};

TEST_P(ReferenceBytes, AreTheExpectedSequence) {
    ASSERT_EQ(compile(GetParam().source), status::ok) << diagnosticsText();
    std::string code = hex(codeOf(GetParam().procedure));
    EXPECT_TRUE(matches(code, GetParam().pattern)) << code << "\nexpected\n" << GetParam().pattern;
}

INSTANTIATE_TEST_SUITE_P(
    StorageClasses, ReferenceBytes,
    ::testing::Values(
        // Typed scalars: 86/87/88 (module, argument, local) with the type code and the storage
        // offset; untyped ones 71/73/74 with the record. Each read is stored into a local Variant.
        ProcedureBytes{"ModuleScalarRead", "Dim m As Long\nSub Main\n  Dim v\n  v = m\nEnd Sub\n", "Main",
                       "1A 04 00 5E ?? ?? 56 03 ?? ?? A5 1D"},
        ProcedureBytes{"ModuleVariantRead", "Dim m\nSub Main\n  Dim v\n  v = m\nEnd Sub\n", "Main",
                       "1A 04 00 5E ?? ?? 47 ?? ?? A5 1D"},
        ProcedureBytes{"ParameterScalarRead", "Sub P(n As Long)\n  Dim v\n  v = n\nEnd Sub\n", "P",
                       "1A 03 00 5E ?? ?? 57 03 ?? ?? A5 1D"},
        ProcedureBytes{"ParameterVariantRead", "Sub P(n)\n  Dim v\n  v = n\nEnd Sub\n", "P",
                       "1A 03 00 5E ?? ?? 49 ?? ?? A5 1D"},
        ProcedureBytes{"LocalScalarRead", "Sub Main\n  Dim k As Long, v\n  v = k\nEnd Sub\n", "Main",
                       "1A 03 00 5E ?? ?? 58 03 ?? ?? A5 1D"},
        // A Static local lives in module storage: the module form.
        ProcedureBytes{"StaticLocalRead", "Sub Main\n  Static k As Long\n  Dim v\n  v = k\nEnd Sub\n", "Main",
                       "1A 04 00 5E ?? ?? 56 03 ?? ?? A5 1D"},
        // A named Integer constant 5 is 142 05 and folds with the operator around it (142 06).
        ProcedureBytes{"NamedConstantFolds", "Const C = 5\nSub Main\n  Dim v\n  v = C + 1\nEnd Sub\n", "Main",
                       "1A 04 00 5E ?? ?? 8E 06 A5 1D"},
        // A call: 41 and the procedure, the argument (by reference 98 to a Long local of a Long
        // parameter; a bracketed one by value 88), 37.
        ProcedureBytes{"ByReferenceArgument", "Sub B(n As Long)\nEnd Sub\nSub Main\n  Dim k As Long\n  B k\nEnd Sub\n",
                       "Main", "1A 05 00 29 ?? ?? 62 03 ?? ?? 25 1D"},
        ProcedureBytes{"BracketedArgumentByValue",
                       "Sub B(n As Long)\nEnd Sub\nSub Main\n  Dim k As Long\n  B (k)\nEnd Sub\n", "Main",
                       "1A 05 00 29 ?? ?? 58 03 ?? ?? 25 1D"},
        // A Variant parameter takes a reference to a variable of any scalar type (a String
        // through the generic form, 94).
        ProcedureBytes{"TypedVariableToAVariantParameter",
                       "Sub B(v)\nEnd Sub\nSub Main\n  Dim s As String\n  B s\nEnd Sub\n", "Main",
                       "1A 05 00 29 ?? ?? 5E ?? ?? 25 1D"},
        // A parameter passed on refers to what the caller gave: 93, the generic reference form.
        // A late-bound call: the object, the member opcode with its name record (84 for a call
        // statement, 83 in an expression), the arguments with 139 0 for an empty one, then the
        // completion (39 for the statement, 37 for a value).
        ProcedureBytes{"LateBoundCallWithAnEmptyArgument", "Sub Main\n  Dim o\n  o.Foo 1, , 2\nEnd Sub\n", "Main",
                       "1A 03 00 4A ?? ?? 54 ?? ?? 86 8B 00 8E 02 27 1D"},
        ProcedureBytes{"LateBoundCallWithoutArguments", "Sub Main\n  Dim o\n  o.Foo\nEnd Sub\n", "Main",
                       "1A 03 00 4A ?? ?? 54 ?? ?? 27 1D"},
        ProcedureBytes{"LateBoundValueWithAnEmptyArgument", "Sub Main\n  Dim o, v\n  v = o.Bar(, 2)\nEnd Sub\n", "Main",
                       "1A 03 00 5E ?? ?? 4A ?? ?? 53 ?? ?? 8B 00 8E 02 25 A5 1D"},
        // The element of an open ForAll loop goes to a Variant parameter by reference: 90.
        ProcedureBytes{"LoopElementByReference",
                       "Sub B(v)\nEnd Sub\nSub Main\n  Dim a(2)\n  ForAll e In a\n    B e\n  End ForAll\nEnd Sub\n",
                       "Main",
                       "1A 05 00 5E ?? ?? 35 ?? ?? ?? ?? 1A 06 00 29 ?? ?? 5A ?? ?? 25 1A 07 00 37 ?? ?? ?? ?? 1D"},
        // A function in an expression: the frame (41), the arguments, 37; its result is the value.
        ProcedureBytes{
            "FunctionInAnExpression",
            "Function F(n As Long) As Long\nEnd Function\nSub Main\n  Dim k As Long, v\n  v = F(k)\nEnd Sub\n", "Main",
            "1A 05 00 5E ?? ?? 29 ?? ?? 62 03 ?? ?? 25 A5 1D"},
        // Inside the function its name with arguments calls it again; without, it is the result
        // variable, the first argument cell (97 to assign, 87 to read; n is cell 1).
        ProcedureBytes{"RecursiveCallAndResultVariable",
                       "Function F(n As Long) As Long\n  F = F(n) + F\nEnd Function\n", "F",
                       // The result is stored like a parameter: through the generic assignment.
                       "1A 02 00 61 03 00 00 29 ?? ?? 61 03 01 00 25 57 03 00 00 A8 A5 1D"},
        // An implicit variable takes its suffix's type, or its letter's default type, and the
        // typed forms that type has; without either it is a Variant (94 and 165).
        ProcedureBytes{
            "ImplicitVariablesTyped", "DefLng L\nSub Main\n  n% = 3\n  lk = 4\n  v = 5\nEnd Sub\n", "Main",
            "1A 03 00 62 02 ?? ?? 8E 03 A7 02 1A 04 00 62 03 ?? ?? 8F 04 03 A7 03 1A 05 00 5E ?? ?? 8E 05 A5 1D"},
        ProcedureBytes{"ParameterPassedOn", "Sub B(n)\nEnd Sub\nSub P(n)\n  B n\nEnd Sub\n", "P",
                       "1A 04 00 29 ?? ?? 5D ?? ?? 25 1D"}),
    [](const ::testing::TestParamInfo<ProcedureBytes>& info) { return info.param.name; });

struct RunCase {
    const char* name;
    const char* source;
    const char* output;
};

class ReferenceRuns : public CodegenTest, public ::testing::WithParamInterface<RunCase> {};

TEST_P(ReferenceRuns, PrintTheExpectedOutput) { EXPECT_EQ(runProgram(GetParam().source), GetParam().output); }

INSTANTIATE_TEST_SUITE_P(
    Arguments, ReferenceRuns,
    ::testing::Values(
        // The callee's store reaches a typed variable given to a Variant parameter.
        RunCase{"VariantParameterUpdatesATypedVariable",
                "Sub AddBang(v)\n  v = v & \"!\"\nEnd Sub\n"
                "Sub Twice(v)\n  v = v * 2\nEnd Sub\n"
                "Sub Main\n  Dim s As String, k As Long, d As Double\n  s = \"x\"\n  k = 4\n  d = 1.5\n"
                "  AddBang s\n  Twice k\n  Twice d\n  Print s; k; d\nEnd Sub\n",
                "x! 8  3 \n"},
        // Brackets around an argument, or an expression, make a copy; so does Call with double
        // brackets. A constant is never changed.
        RunCase{"BracketsPassByValue",
                "Const Five = 5\nSub Bump(n As Long)\n  n = n + 1\nEnd Sub\n"
                "Sub Main\n  Dim k As Long\n  k = 1\n  Bump k\n  Bump (k)\n  Bump(k)\n  Call Bump((k))\n"
                "  Bump k + 0\n  Call Bump(k)\n  Bump Five\n  Print k; Five\nEnd Sub\n",
                " 3  5 \n"},
        // A function called as a statement takes its arguments as a sub does.
        RunCase{"FunctionCalledAsAStatement",
                "Function IncF(n As Long) As Long\n  n = n + 1\n  IncF = n\nEnd Function\n"
                "Sub Main\n  Dim k As Long\n  IncF k\n  Call IncF(k)\n  IncF(k)\n  Print k\nEnd Sub\n",
                " 2 \n"},
        // A by-reference parameter passed on, a Static local, a module variable, a function's
        // own result: each is the variable itself.
        RunCase{"ReferencesPassedOn",
                "Dim total As Long\nSub Bump(n As Long)\n  n = n + 1\nEnd Sub\n"
                "Sub Relay(n As Long)\n  Bump n\nEnd Sub\n"
                "Function Counted() As Long\n  Counted = 10\n  Bump Counted\nEnd Function\n"
                "Function Keeps() As Long\n  Static seen As Long\n  Relay seen\n  Keeps = seen\nEnd Function\n"
                "Sub Main\n  Dim k As Long\n  Relay k\n  Relay total\n  Relay total\n"
                "  Print k; total; Counted(); Keeps(); Keeps()\nEnd Sub\n",
                " 1  2  11  1  2 \n"},
        // A function's name inside it: the result variable read and assigned; with arguments a
        // recursive call; calls may go to procedures defined later, mutually recursive ones too.
        RunCase{
            "ResultsAndRecursion",
            "Function Fact(n As Long) As Long\n  If n <= 1 Then Fact = 1 Else Fact = n * Fact(n - 1)\nEnd Function\n"
            "Function Grown() As Long\n  Grown = 4\n  Grown = Grown + 1\nEnd Function\n"
            "Sub Main\n  Print Fact(5); Grown(); IsEven(7); Later(2) + Later(3)\n  Call Shout(2)\nEnd Sub\n"
            "Function IsEven(n As Long) As Long\n  If n = 0 Then IsEven = 1 Else IsEven = IsOdd(n - 1)\nEnd Function\n"
            "Function IsOdd(n As Long) As Long\n  If n = 0 Then IsOdd = 0 Else IsOdd = IsEven(n - 1)\nEnd Function\n"
            "Function Later(n)\n  Later = n * 10\nEnd Function\n"
            "Sub Shout(n)\n  If n = 0 Then Exit Sub\n  Print \"!\";\n  Call Shout(n - 1)\nEnd Sub\n",
            " 120  5  0  50 \n!!"},
        // Members of a record are variables too: the callee's stores reach them.
        RunCase{"RecordMembersPassByReference",
                "Type Pt\n  x As Long\n  s As String\nEnd Type\nType Box\n  p As Pt\nEnd Type\n"
                "Sub Bump(n As Long)\n  n = n + 1\nEnd Sub\nSub Shout(v)\n  v = v & \"!\"\nEnd Sub\n"
                "Sub Main\n  Dim r As Pt, b As Box\n  r.x = 1\n  r.s = \"a\"\n  b.p.x = 7\n"
                "  Bump r.x\n  Shout r.s\n  Bump b.p.x\n  Bump (r.x)\n  Print r.x; r.s; b.p.x\nEnd Sub\n",
                " 2 a! 8 \n"},
        // A record parameter takes a record of its own type only: another one would be read
        // with this type's layout.
        RunCase{"RecordOfAnotherTypeIsRefused",
                "Type Pt\n  x As Long\nEnd Type\nType Nm\n  s As String\nEnd Type\nType Box\n  p As Pt\nEnd Type\n"
                "Sub Show(p As Pt)\n  p.x = 5\nEnd Sub\nFunction MakePt() As Pt\nEnd Function\n"
                "Function MakeNm() As Nm\nEnd Function\n"
                "Sub Main\n  Dim n As Nm, b As Box, r As Pt\n  Show r\n  Show b.p\n  Show MakePt()\n"
                "  Show n\n  Show MakeNm()\nEnd Sub\n",
                "compile:\nD30D@22\nD30D@23\n"},
        // A name first used as a by-reference argument is declared there and takes the store.
        RunCase{"ImplicitArgumentTakesTheStore",
                "Sub SetIt(v)\n  v = 5\nEnd Sub\nSub Bump(n As Long)\n  n = n + 1\nEnd Sub\n"
                "Sub Main\n  SetIt q\n  Bump k&\n  Print q; k&; Err\n  SetIt Err\nEnd Sub\n",
                " 5  1  0 \n"},
        // Implicit variables belong to the procedure that used them first and start empty on
        // each call; a suffixed and a plain use are one variable.
        RunCase{"ImplicitVariablesAreLocal",
                "Function Fresh() As Long\n  w = w + 1\n  Fresh = w\nEnd Function\n"
                "Sub Main\n  w = 7\n  q$ = \"t\"\n  Print Fresh(); Fresh(); w; q$; q\nEnd Sub\n",
                " 1  1  7 tt\n"},
        // In a Static procedure they keep their value; the default type of the initial letter
        // types them.
        RunCase{"ImplicitVariablesOfAStaticProcedureAndDefaultTypes",
                "DefInt I\nStatic Sub S\n  w = w + 1\n  Print w;\nEnd Sub\n"
                "Sub Main\n  Call S\n  Call S\n  i = 2.6\n  Print i\nEnd Sub\n",
                " 1  2  3 \n"}),
    [](const ::testing::TestParamInfo<RunCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// Late-bound members: 80 (value) or 81 (target) and a kind-22 name record of the suffix table,
// one per name and suffix type.
TEST_F(CodegenTest, LateBoundMembersShareOneNameRecordPerNameAndSuffix) {
    ASSERT_EQ(compile("Sub Main\n  Dim o, v\n  v = o.Name\n  o.name = 1\n  v = o.Name$\nEnd Sub\n"), status::ok)
        << diagnosticsText();
    std::string code = hex(codeOf("Main"));
    ASSERT_TRUE(matches(code,
                        "1A 03 00 5E ?? ?? 4A ?? ?? 50 ?? ?? A5 "
                        "1A 04 00 4A ?? ?? 51 ?? ?? 86 A5 "
                        "1A 05 00 5E ?? ?? 4A ?? ?? 50 ?? ?? A5 1D"))
        << code;
    std::vector<uint8_t> bytes = codeOf("Main");
    auto operandAt = [&](size_t at) { return uint16_t(bytes[at] | bytes[at + 1] << 8); };
    uint16_t read = operandAt(10), written = operandAt(20), suffixed = operandAt(34);
    EXPECT_EQ(read, written);
    EXPECT_NE(read, suffixed);
    EXPECT_EQ(program->suffixTable.count, 2);
    const std::u16string upper = u"NAME";  // both records key the one name
    for (uint16_t record : {read, suffixed}) {
        EXPECT_EQ(recordWord(program, record, 0), RecordName);
        uint16_t name = lookupName(&program->nameTable, upper.data(), uint16_t(upper.size()));
        EXPECT_EQ(recordWord(program, record, 4), name);
        EXPECT_EQ(recordWord(program, record, 6), hashName(upper.data(), uint16_t(upper.size())));
    }
    EXPECT_EQ(program->dataArea[read + 8], 0);
    EXPECT_EQ(program->dataArea[suffixed + 8], 6);  // the String suffix
}

}  // namespace
}  // namespace vkscript::testing
