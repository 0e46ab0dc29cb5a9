// Arrays and Lists below the script level: the key hash, what runs leave in the run-time heaps,
// memory running out in the middle of a resize or a copy, copies that must refuse, and an array
// a host makes, a script fills and the host reads.
#include <cstring>

#include "codegen_fixture.h"
#include "core/error_ids.h"
#include "runtime/arrays.h"
#include "runtime/lists.h"

namespace vkscript::testing {
namespace {

constexpr uint16_t IntegerElement = 1;
constexpr uint16_t LongElement = 2;
constexpr uint16_t StringElement = 6;
constexpr uint16_t VariantElement = 0;

class ContainersTest : public CodegenTest {
protected:
    uint32_t runTimeBlocks() const {
        return host.heaps.liveBlocksOf(engine->auxHeap1) + host.heaps.liveBlocksOf(engine->auxHeap2);
    }
    ArrayDescriptor* makeArray(uint16_t elementType, int16_t lower, uint16_t count) {
        ArrayDescriptor* array = nullptr;
        EXPECT_EQ(createArray(engine, &array, 1, elementType, 0, nullptr), 0);
        ArrayBound bound{lower, count};
        EXPECT_EQ(setArrayBounds(engine, &array, false, &bound, 1), 0);
        return array;
    }
    char16_t* text(const char16_t* s) {
        return newStringFromText(engine, s, uint32_t(std::char_traits<char16_t>::length(s)));
    }
};

TEST_F(ContainersTest, KeyHashesRotateXorAndInvertAfterEvenCodes) {
    struct Case {
        const char16_t* key;
        uint16_t hash;
    } cases[] = {{u"", 0}, {u"A", 0x41}, {u"B", 0xFFBD}, {u"AB", 0xFF3F}, {u"BA", 0xFF3A}};
    for (const Case& c : cases) {
        uint32_t length = uint32_t(std::char_traits<char16_t>::length(c.key));
        EXPECT_EQ(listKeyHash(c.key, length), c.hash) << std::string(c.key, c.key + length);
    }
}

// Locals, temporaries, loop-owned Lists, element locks and Variant copies are all given back by
// the end of the run: nothing stays in the two run-time heaps.
TEST_F(ContainersTest, RunsLeaveNoBlockInTheRunTimeHeaps) {
    const char* programs[] = {
        "Function Make() As Variant\n  Dim l List As String\n  l(\"a\") = \"x\"\n  Make = l\nEnd Function\n"
        "Sub Main\n  ForAll e In Make()\n    Print e\n  End ForAll\n  x = Make()\n  Print x(\"a\")\nEnd Sub\n",
        "Sub Main\n  Dim a() As String\n  ReDim a(3)\n  a(1) = \"t\"\n  Dim v\n  v = a\n  ReDim Preserve a(1)\n"
        "  Erase a\n  ForAll s In v\n    s = s & \"!\"\n  End ForAll\n  Print v(1)\nEnd Sub\n",
        "Sub Bump(n As Long)\n  n = n + 1\nEnd Sub\nSub Main\n  Dim d() As Long\n  ReDim d(2)\n  Bump d(1)\n"
        "  Print d(1)\n  Dim w List\n  w(\"k\") = d\nEnd Sub\n",
        // An error that leaves procedures in the middle of a loop and with a lock taken.
        "Function Make() As Variant\n  Dim l List As Long\n  l(\"a\") = 1\n  Make = l\nEnd Function\n"
        "Sub Touch(n As Long)\n  Error 5\nEnd Sub\nSub Inner\n  Dim d() As Long\n  ReDim d(3)\n"
        "  ForAll e In Make()\n    Touch d(1)\n  End ForAll\nEnd Sub\n"
        "Sub Main\n  On Error Resume Next\n  Inner\n  Print Err\nEnd Sub\n",
        // An array freed while a reference into it is in use waits for the statement's end.
        "Sub Main\n  Dim a() As Long\n  ReDim a(2)\n  Dim v\n  v = a\n  ForAll x In v\n    x = 1: v = 0\n"
        "  End ForAll\n  Print v\nEnd Sub\n",
        // Module-level containers go when their module is unloaded.
        "Dim m() As String\nDim l List As String\nDim f(2) As String\nSub Main\n  ReDim m(2)\n  m(1) = \"a\"\n"
        "  l(\"k\") = \"b\"\n  f(1) = m(1)\n  Print l(\"k\")\nEnd Sub\n",
    };
    const char* outputs[] = {"x\nx\n", "t!\n", " 1 \n", " 5 \n", " 0 \n", "b\n"};
    std::string expected;  // the host output runs on from program to program
    for (size_t i = 0; i < std::size(programs); ++i) {
        expected += outputs[i];
        EXPECT_EQ(runProgram(programs[i]), expected) << programs[i];
        if (i + 1 < std::size(programs)) EXPECT_EQ(runTimeBlocks(), 0u) << programs[i];
        ASSERT_EQ(ops().deleteModule(engine, program), status::ok);
        EXPECT_EQ(runTimeBlocks(), 0u) << programs[i];
    }
}

// The n-th allocation failing, for every n a resize makes: 14 with the old array as it was, or
// success; nothing is lost or left over.
TEST_F(ContainersTest, ResizeKeepsTheOldArrayWhenMemoryRunsOut) {
    for (uint32_t n = 1; n <= 3; ++n) {
        ArrayDescriptor* array = makeArray(StringElement, 1, 2);
        char16_t* kept = text(u"kept");
        std::memcpy(array->data + 4, &kept, sizeof kept);
        uint16_t serial = array->serial;
        host.failAllocationAt(n);
        ArrayBound bigger{1, 200};
        uint16_t status = setArrayBounds(engine, &array, true, &bigger, 1);
        host.failAllocationAt(0);
        if (status) {
            EXPECT_EQ(status, run_error::OutOfStringSpace) << n;
            EXPECT_EQ(array->shape->bounds[0].count, 2) << "the bounds stay with the old data";
            EXPECT_EQ(array->serial, serial);
        } else {
            EXPECT_EQ(array->shape->bounds[0].count, 200);
        }
        char16_t* read;
        std::memcpy(&read, array->data + 4, sizeof read);
        EXPECT_EQ(read, kept) << n;
        releaseArray(engine, &array);
        EXPECT_EQ(array, nullptr);
    }
    // A List element that cannot be made: 7, and the List as it was.
    ListHeader* list = nullptr;
    ASSERT_EQ(createList(engine, &list, LongElement, nullptr, 0), 0);
    char16_t* first = text(u"first");
    char16_t* second = text(u"second");
    ASSERT_NE(findListNodeByKey(engine, list, first, FindOrCreate, false), nullptr);
    host.failAllocationAt(1);
    int error = 0;
    try {
        findListNodeByKey(engine, list, second, FindOrCreate, false);
    } catch (const ScriptError& e) {
        error = e.number();
    }
    host.failAllocationAt(0);
    EXPECT_TRUE(error == run_error::OutOfMemory || error == run_error::OutOfStringSpace) << error;
    EXPECT_EQ(findListNodeByKey(engine, list, second, FindOnly, false), nullptr);
    EXPECT_NE(findListNodeByKey(engine, list, first, FindOnly, false), nullptr);
    EXPECT_EQ(listIterationElement(list, list->first), nullptr) << "one element only";
    eraseList(engine, &list, true);
    releaseString(engine, first);
    releaseString(engine, second);

    host.failAllocationAt(1);
    ArrayDescriptor* none = nullptr;
    EXPECT_EQ(createArray(engine, &none, 1, LongElement, 0, nullptr), run_error::OutOfMemory);
    host.failAllocationAt(0);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(runTimeBlocks(), 0u);
}

TEST_F(ContainersTest, LimitsAreRefusedBeforeAnythingChanges) {
    ArrayDescriptor* array = makeArray(LongElement, 0, 10);
    struct Case {
        const char* what;
        ArrayBound bound;
        uint16_t status;
    } cases[] = {
        {"16,371 Long elements fit", {1, 16371}, 0},
        {"16,372 do not", {1, 16372}, run_error::ArrayTooLarge},
        {"16,384 (65,536 bytes of data) do not", {1, 16384}, run_error::ArrayTooLarge},
    };
    for (const Case& c : cases) EXPECT_EQ(setArrayBounds(engine, &array, false, &c.bound, 1), c.status) << c.what;
    EXPECT_EQ(array->shape->bounds[0].count, 16371);
    EXPECT_EQ(arrayHeaderBytes(1) + 16371u * 4u, 65532u);
    ArrayBound two[2] = {{1, 300}, {1, 300}};
    ArrayDescriptor* square = nullptr;
    ASSERT_EQ(createArray(engine, &square, 2, IntegerElement, 0, nullptr), 0);
    EXPECT_EQ(setArrayBounds(engine, &square, false, two, 2), run_error::ArrayTooLarge) << "90,000 elements";
    EXPECT_EQ(createArray(engine, &square, 9, IntegerElement, 0, nullptr), run_error::SubscriptOutOfRange);
    releaseArray(engine, &square);
    releaseArray(engine, &array);
}

// A Variant array whose element holds an array copies as 13, and the references taken for the
// elements before it are given back.
TEST_F(ContainersTest, CopyOfAnUncopyableElementGivesBackItsReferences) {
    ArrayDescriptor* inner = makeArray(LongElement, 0, 1);
    ArrayDescriptor* outer = makeArray(VariantElement, 0, 2);
    auto* elements = reinterpret_cast<Value*>(outer->data);
    char16_t* shared = text(u"shared");
    elements[0].payload.string = shared;
    elements[0].type = uint16_t(ValueType::String);
    setArrayValue(&elements[1], inner);
    Value source;
    setArrayValue(&source, outer);
    Value copy{};
    EXPECT_EQ(copyArray(engine, &copy, &source), run_error::TypeMismatch);
    EXPECT_EQ(stringHeader(shared)->refCount, 1) << "no extra reference left";
    EXPECT_EQ(copy.type, 0);
    releaseArray(engine, &outer);
    EXPECT_EQ(runTimeBlocks(), 0u) << "the held array went with its element";

    // A List whose Variant element holds an array refuses the same way.
    ListHeader* list = nullptr;
    ASSERT_EQ(createList(engine, &list, VariantElement, nullptr, 0), 0);
    ListNode* node = findListNodeByKey(engine, list, text(u"k"), FindOrCreate, false);
    setArrayValue(reinterpret_cast<Value*>(listNodeElement(node)), makeArray(LongElement, 0, 1));
    Value listValue{};
    listValue.payload.ref.target = list;
    listValue.type = ListFlag;
    EXPECT_EQ(copyList(engine, &copy, &listValue), run_error::TypeMismatch);
    eraseList(engine, &list, true);
    EXPECT_EQ(runTimeBlocks(), 0u);
}

// A host makes an array through its entries and hands a script a reference to it; the script
// fills it (and resizes it), the host reads it and frees it.
TEST_F(ContainersTest, HostArrayFilledByAScript) {
    HostArrayDescription description{};
    description.elementType = LongElement;
    description.dimensionCount = 1;
    description.bounds[0] = {1, 3};
    ArrayDescriptor* array = nullptr;
    ASSERT_EQ(ops().newArrayForHost(engine, &description, 0, &array), status::ok);
    ASSERT_NE(array, nullptr);
    ASSERT_EQ(compile("Sub Fill(a() As Long)\n  For i = 1 To 3\n    a(i) = i * 11\n  Next\n"
                      "  ReDim Preserve a(1 To 4)\n  a(4) = 44\nEnd Sub\n"),
              status::ok);
    Value argument{};
    ASSERT_EQ(ops().wrapValueForHost(engine, &array, &argument, 1), status::ok);
    EXPECT_EQ(argument.type, uint16_t(ValueType::Long) | ArrayFlag | ArrayDescriptorFlag | ByRef);
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("FILL"), 1, &argument, 0), status::ok);
    int16_t lower, upper;
    ASSERT_TRUE(arrayDimensionBounds(array->shape, 1, &lower, &upper));
    EXPECT_EQ(lower, 1);
    EXPECT_EQ(upper, 4);
    const auto* values = reinterpret_cast<const int32_t*>(array->data);
    EXPECT_EQ(values[0], 11);
    EXPECT_EQ(values[2], 33);
    EXPECT_EQ(values[3], 44);

    HostArrayBounds smaller{0, 1};
    EXPECT_EQ(ops().redimArrayForHost(engine, &array, 0, 1, &smaller), status::ok);
    EXPECT_EQ(reinterpret_cast<const int32_t*>(array->data)[0], 0) << "without preserve the data is cleared";
    HostArrayBounds reversed{3, 2};
    EXPECT_EQ(ops().redimArrayForHost(engine, &array, 0, 1, &reversed), status::badArgument);
    EXPECT_EQ(ops().deleteArrayForHost(engine, &array), status::ok);
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(ops().deleteArrayForHost(engine, &array), status::badArgument);
    description.dimensionCount = 9;
    EXPECT_EQ(ops().newArrayForHost(engine, &description, 0, &array), status::badArgument);
    EXPECT_EQ(runTimeBlocks(), 0u);
}

}  // namespace
}  // namespace vkscript::testing
