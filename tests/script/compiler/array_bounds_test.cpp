// Fixed array declarations: the bounds each dimension may have, the limits on dimensions,
// elements, array bytes, frame and module storage, and the shape record a declaration leaves.
#include "codegen_fixture.h"
#include "module/module_records.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// Each case compiles a small program holding array declarations and compares the outcome as text:
// the printed output when it runs, or "compile:" with an error code and line, such as D016@2, when
// it is refused. The fixture's base class does the compiling and running. A last test skips
// running and reads the compiled records instead, to check the bounds, element size and element
// type that a declaration leaves behind.
struct BoundsCase {
    const char* name;
    const char* source;
    const char* expected;  // runProgram's answer
};

// The fixture serves both the table and the plain test at the end. GetParam is valid only in the
// TEST_P body, so nothing shared by both may call it.
class ArrayBounds : public CodegenTest, public ::testing::WithParamInterface<BoundsCase> {};

TEST_P(ArrayBounds, AreCheckedWhereDeclared) {
    EXPECT_EQ(runProgram(GetParam().source), GetParam().expected) << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArrayBounds,
    ::testing::Values(
        BoundsCase{"WithinEveryLimit",
                   "Dim a(3) As Integer, b(1 To 2, -1 To 1)\nSub Main\n  Dim c(2, 1 To 3) As String * 10\n"
                   "  Print \"declared\"\nEnd Sub\n",
                   "declared\n"},
        BoundsCase{"EightDimensions", "Dim a(1, 1, 1, 1, 1, 1, 1, 1)\nSub Main\n  Print \"ok\"\nEnd Sub\n", "ok\n"},
        BoundsCase{"NineDimensions", "Dim a(1, 1, 1, 1, 1, 1, 1, 1, 1)\n", "compile:\nD01D@1\n"},
        BoundsCase{"UpperBelowLower", "Sub Main\n  Dim a(5 To 4)\nEnd Sub\n", "compile:\nD016@2\n"},
        BoundsCase{"BoundFromAVariable", "Dim n As Integer\nDim a(n)\n", "compile:\nD016@2\n"},
        BoundsCase{"BoundFromAConstant", "Const N = 4\nDim a(N) As Integer\nSub Main\n  Print \"ok\"\nEnd Sub\n",
                   "ok\n"},
        BoundsCase{"TextBound", "Dim a(\"3\")\n", "compile:\nD016@1\n"},
        BoundsCase{"FractionalBound", "Dim a(2.5)\n", "compile:\nD016@1\n"},
        // A bound outside 16 bits is refused, not cut to 16 bits.
        BoundsCase{"LowerBoundBeyondSixteenBits", "Dim a(40000 To 40001)\n", "compile:\nD016@1\n"},
        BoundsCase{"NegativeBoundBeyondSixteenBits", "Dim a(-40000 To 1)\n", "compile:\nD016@1\n"},
        // -32768 To 32767 is 65,536 elements: the count must not wrap to 0.
        BoundsCase{"CountOfSixtyFiveThousandFiveHundredThirtySix", "Dim a(-32768 To 32767) As Integer\n",
                   "compile:\nD016@1\n"},
        BoundsCase{"ProductAboveTheElementLimit", "Dim a(255, 255) As Integer\n", "compile:\nD060@1\n"},
        BoundsCase{"LocalArrayOfMoreThanSixtyFourKilobytes", "Sub Main\n  Dim a(16383) As Long\nEnd Sub\n",
                   "compile:\nD060@2\n"},
        BoundsCase{"ModuleArrayOfMoreThanSixtyFourKilobytes", "Dim a(32767) As Integer\n", "compile:\nD060@1\n"},
        BoundsCase{"FrameAboveItsLimit", "Sub Main\n  Dim a(3000) As Double\n  Dim b(3000) As Double\nEnd Sub\n",
                   "compile:\nD0BF@3\n"},
        // A full variable area ends the compile at the declaration, with a message.
        BoundsCase{"ModuleStorageFull", "Dim a(4000) As Variant\nDim b(4000) As Variant\nDim c(1)\nDim d(5 To 4)\n",
                   "compile:\nD050@2\n"}),
    CaseNamedByItsName());

TEST_F(ArrayBounds, TheShapeRecordHoldsEachDimensionAndTheElementType) {
    ASSERT_EQ(compile("Option Base 1\nDim grid(3, -2 To 2) As Double\n"), status::ok) << diagnosticsText();
    uint16_t variable = recordOf("GRID");
    // The record positions must be nonzero before they are read through, so these checks are fatal
    // and the field checks are not.
    ASSERT_NE(variable, 0);
    EXPECT_EQ(recordWord(program, variable, HeadType) & DeclaredArray, DeclaredArray);
    uint16_t shape = recordWord(program, variable, VariableArrayShape);
    ASSERT_NE(shape, 0);
    EXPECT_EQ(recordWord(program, shape, 0), RecordArrayShape);
    EXPECT_EQ(recordWord(program, shape, ShapeDimensions), 2);
    EXPECT_EQ(recordWord(program, shape, ShapeElementSize), 8);
    EXPECT_EQ(recordWord(program, shape, ShapeElementType) & CompileTypeMask, 4) << "Double";
    // Each dimension takes two words, the lower bound and then the element count, not the upper
    // bound. Option Base 1 makes the first 1 To 3, stored as 1 and 3; -2 To 2 is stored as -2 and
    // 5. The cast restores the sign, since the word itself reads as 0xFFFE.
    EXPECT_EQ(int16_t(recordWord(program, shape, ShapeBounds)), 1);
    EXPECT_EQ(recordWord(program, shape, ShapeBounds + 2), 3);
    EXPECT_EQ(int16_t(recordWord(program, shape, ShapeBounds + 4)), -2);
    EXPECT_EQ(recordWord(program, shape, ShapeBounds + 6), 5);
}

}  // namespace
}  // namespace vkscript::testing
