// Single instructions on the operand stack: constants, print items, checks and marks, with the
// cell each leaves on top (read by the host at a debug break) or the error it raises.
#include <cmath>
#include <functional>

#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

// One row of the table. A nonzero error selects the error check, and type and payload are then not
// read; otherwise the run has to end with RunOk and leave the described cell.
struct CellCase {
    const char* name;
    // Takes the record builder as well, because a case such as StoredDouble has to put a value
    // into the module before it can emit the instruction that loads it.
    std::function<void(Assembler&, RecordBuilder&)> code;
    uint16_t type;       // type word left on top
    int64_t payload;     // its payload as an integer (Double cases compare as double)
    uint16_t error = 0;  // or the error raised instead
};

class CellTest : public RuntimeTest, public ::testing::WithParamInterface<CellCase> {};

// The debug break after the case's code is the point of measurement: the host callback copies the
// top cell there, before opDrop takes it off the stack. A case that expects an error raises before
// it gets to the break, so top stays zero and is not looked at.
TEST_P(CellTest, LeavesItsCellOrRaises) {
    const CellCase& c = GetParam();
    // The entry offset is read while nothing of this procedure has been emitted, so it is the
    // position of the opStatement that follows.
    uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
    code->op(opStatement, {1});
    c.code(*code, *records);
    code->op(opDebugBreak).op(opDrop).op(opEndProcedure);
    Value top{};
    answer = [&top](int32_t request, uintptr_t, void* record) -> uint16_t {
        // What record points to depends on the request, so the cast to ExecContext is made for the
        // break alone.
        if (request == RequestDebugBreak) top = *topCell(static_cast<ExecContext*>(record));
        return 0;
    };
    // Flags of 0 leave host events on. With RunNoHostEvents the break would ask nobody and top
    // would keep its zeroes.
    uint16_t status = run(s, {}, 0);
    if (c.error) {
        EXPECT_EQ(status, RunUntrappedError);
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back().errorNumber, c.error);
        return;
    }
    ASSERT_EQ(status, RunOk);
    EXPECT_EQ(top.type, c.type);
    // Flag bits are masked off first, so a 0x8003 cell is compared as a Long, just like a plain 3.
    // A String is checked by its type word alone, since its payload is a pointer and not a number.
    uint16_t type = c.type & TypeMask;
    if (type == uint16_t(ValueType::Double)) {
        EXPECT_EQ(top.payload.dbl, double(c.payload));
    } else if (type == uint16_t(ValueType::Long)) {
        EXPECT_EQ(top.payload.longValue, c.payload);
    } else if (type != uint16_t(ValueType::String)) {
        EXPECT_EQ(top.payload.integer, c.payload);
    }
}

using A = Assembler;
using R = RecordBuilder;
// Type 11 with the 0x8000 bit, the same bit that opMakeVariant adds when it turns an Integer cell
// from 2 into 0x8002.
constexpr uint16_t BoolV = 0x800B;

const CellCase cellCases[] = {
    {"True", [](A& a, R&) { a.op(opPushTrue); }, BoolV, -1},
    {"False", [](A& a, R&) { a.op(opPushFalse); }, BoolV, 0},
    {"IntegerMinusOne", [](A& a, R&) { a.op(opPushIntegerMinusOne); }, 2, -1},
    {"LongOne", [](A& a, R&) { a.op(opPushLongOne); }, 3, 1},
    {"Integer8", [](A& a, R&) { a.op(opPushInteger8, {-128}); }, 2, -128},
    {"Integer16", [](A& a, R&) { a.op(opPushInteger16, {30000}); }, 2, 30000},
    {"SmallAsLong",
     [](A& a, R&) {
         // The value comes first, then the type to give it. The sign has to survive the widening:
         // -1 stays -1 as a Long.
         a.op(opPushSmallAs, {-1, 3});
     },
     3, -1},
    {"WordAsLong",
     [](A& a, R&) {
         // 0xFFFF is read as a signed word, so the Long is -1 and not 65535.
         a.op(opPushWordAs, {0xFFFF, 3});
     },
     3, -1},
    {"OneAsDouble", [](A& a, R&) { a.op(opPushOneAs, {5}); }, 5, 1},
    {"Null", [](A& a, R&) { a.op(opPushNull); }, 1, 0},
    {"Empty", [](A& a, R&) { a.op(opPushEmpty); }, 0, 0},
    {"EmptyString", [](A& a, R&) { a.op(opPushEmptyString); }, 8, 0},
    {"OmittedString", [](A& a, R&) { a.op(opPushOmitted, {8}); }, 0x0088, 0},
    {"StoredDouble",
     [](A& a, R& r) {
         Value v{};
         setDouble(v, 6);
         a.op(opPushStoredValue, {r.storedValue(v)});
     },
     5, 6},
    {"PrintTabAtLimit", [](A& a, R&) { a.op(opPushInteger16, {32000}).op(opPrintTabItem); }, 64, 32000},
    {"PrintTabPastLimit", [](A& a, R&) { a.op(opPushInteger16, {32001}).op(opPrintTabItem); }, 0, 0, 5},
    {"PrintTabNegative", [](A& a, R&) { a.op(opPushInteger8, {-7}).op(opPrintTabItem); }, 64, 0},
    {"PrintSpace", [](A& a, R&) { a.op(opPushInteger8, {5}).op(opPrintSpaceItem); }, 65, 5},
    {"PrintZone", [](A& a, R&) { a.op(opPrintZoneItem); }, 66, 0},
    {"MakeVariant", [](A& a, R&) { a.op(opPushInteger8, {4}).op(opMakeVariant); }, 0x8002, 4},
    {"MarkArgument", [](A& a, R&) { a.op(opPushInteger8, {4}).op(opMarkArgument); }, 0x0402, 4},
    {"CheckTypeFits", [](A& a, R&) { a.op(opPushLongOne).op(opCheckType, {3}); }, 3, 1},
    {"CheckTypeVariantTakesLong", [](A& a, R&) { a.op(opPushLongOne).op(opCheckType, {12}); }, 3, 1},
    {"CheckTypeRefuses", [](A& a, R&) { a.op(opPushLongOne).op(opCheckType, {2}); }, 0, 0, 13},
    {"RequireScalar", [](A& a, R&) { a.op(opPushInteger8, {1}).op(opRequireScalar); }, 2, 1},
    {"RequireScalarRefusesPrintItem", [](A& a, R&) { a.op(opPrintZoneItem).op(opRequireScalar); }, 0, 0, 13},
    {"NothingIsNothing", [](A& a, R&) { a.op(opPushNothing).op(opPushNothing).op(opIs); }, BoolV, -1},
    {"IsNeedsObjects", [](A& a, R&) { a.op(opPushNothing).op(opPushInteger8, {1}).op(opIs); }, 0, 0, 13},
    {"DupSecond", [](A& a, R&) { a.op(opPushInteger8, {7}).op(opPushInteger8, {8}).op(opDupSecond); }, 2, 7},
    {"ElementTestAlone", [](A& a, R&) { a.op(opPushInteger8, {1}).op(opElementTest); }, 0, 0, 192},
    // The scalar fast paths and the typed store take the types 2 to 5 only.
    {"FastPathRefusesString",
     [](A& a, R&) {
         a.op(opPushLocalScalar, {8, 0});
     },
     0, 0, 51},
    {"TypedStoreRefusesString",
     [](A& a, R&) {
         // A store takes the reference from below the value, hence the reference is pushed first.
         a.op(opRefLocalScalar, {8, 0}).op(opPushEmptyString).op(opStoreScalar, {8});
     },
     0, 0, 51},
    {"AddTypedLong", [](A& a, R&) { a.op(opPushLongOne).op(opPushLongOne).op(opAddTyped); }, 3, 2},
    {"AddTypedOverflowRaises6",
     [](A& a, R&) {
         // The first product, 30000 * 30000 = 900000000, still fits a Long, whose maximum is
         // 2147483647. Multiplying it by its own copy does not, so only the second opMultiplyTyped
         // raises 6.
         a.op(opPushWordAs, {30000, 3}).op(opPushWordAs, {30000, 3}).op(opMultiplyTyped).op(opDup).op(opMultiplyTyped);
     },
     0, 0, 6},
    {"CompareTypedInteger", [](A& a, R&) { a.op(opPushInteger8, {1}).op(opPushInteger8, {2}).op(opLessTyped); }, BoolV,
     -1},
    {"EngineValueUnknownSelector", [](A& a, R&) { a.op(opPushInteger16, {999}).op(opEngineValue); }, 0x8002, 999},
    {"EngineValueListBytes", [](A& a, R&) { a.op(opPushInteger8, {45}).op(opEngineValue); }, 0x8003, 0},
    {"EngineValueHeapSizesComeLater", [](A& a, R&) { a.op(opPushInteger8, {40}).op(opEngineValue); }, 0, 0, 51},
    {"EngineValueReserved", [](A& a, R&) { a.op(opPushInteger16, {300}).op(opEngineValue); }, 0x8003, 0},
};

// The row's name becomes part of the test's name, so it must be unique in the table and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cells, CellTest, ::testing::ValuesIn(cellCases),
                         [](const ::testing::TestParamInfo<CellCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vkscript::testing
