// Assembled programs run on the interpreter and give their results.
#include "module/module_records.h"
#include "support/runtime_fixture.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

// Two numberings are in use. Procedure and variable records take these compile types, while the
// operands of the scalar instructions take the ValueType numbers below. The value 2 means Long
// here but Integer there, so the two sets must not be swapped.
constexpr uint16_t LongType = 2;     // compile type of Long
constexpr uint16_t IntegerType = 1;  // compile type of Integer
constexpr uint8_t VLong = 3;         // ValueType of Long
constexpr uint8_t VInteger = 2;

using InterpreterTest = RuntimeTest;

// With no procedure framed there is nothing to execute: a frameOffset of 0 means no frame is
// active, and runProcedure returns without a request to the host.
TEST_F(InterpreterTest, FreshContextEndsAtOnceWithStatusZero) {
  EXPECT_EQ(runProcedure(context()), RunOk);
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_TRUE(seen.empty());
}

// Function SumTo(n As Long) As Long: total = 0; i = 1; While i <= n: total += i; i += 1: Wend
TEST_F(InterpreterTest, LoopSumsInLong) {
  uint16_t start = code->position();
  code->op(opRefLocalScalar, {VLong, 0}).op(opPushLongZero).op(opStoreScalar, {VLong})
      .op(opRefLocalScalar, {VLong, 16}).op(opPushLongOne).op(opStoreScalar, {VLong})
      .label("test")
      .op(opPushLocalScalar, {VLong, 16}).op(opPushArgumentScalar, {VLong, 1})
      .op(opLessEqualTyped).op(opJumpIfFalse, {"done"})
      .op(opRefLocalScalar, {VLong, 0}).op(opPushLocalScalar, {VLong, 0})
      .op(opPushLocalScalar, {VLong, 16}).op(opAddTyped).op(opStoreScalar, {VLong})
      .op(opRefLocalScalar, {VLong, 16}).op(opPushLocalScalar, {VLong, 16})
      .op(opPushLongOne).op(opAddTyped).op(opStoreScalar, {VLong})
      .op(opJump, {"test"})
      .label("done")
      .op(opRefArgumentScalar, {VLong, 0}).op(opPushLocalScalar, {VLong, 0})
      .op(opStoreScalar, {VLong}).op(opEndProcedure);
  uint16_t sum = records->procedure(u"SUMTO", RecordFunction, start,
                                    {{u"N", uint16_t(LongType | DeclaredByValue)}},
                                    {{u"TOTAL", LongType}, {u"I", LongType}}, LongType);
  // 1 + 2 + ... + 1000 = 1000 * 1001 / 2 = 500500, which is too large for a 16-bit Integer, so the
  // sum also shows that the additions stay in Long.
  Value n{};
  setLong(n, 1000);
  ASSERT_EQ(run(sum, {n}), RunOk);
  EXPECT_EQ(result().type, uint16_t(ValueType::Long));
  EXPECT_EQ(result().payload.longValue, 500500);
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(module->inUseCount, 0u);
}

// A sub calls Twice(x) through a pending frame and bound arguments; the result lands on the
// caller's stack and is stored in a module variable.
TEST_F(InterpreterTest, CallWithBoundArgumentsReturnsResult) {
  uint16_t twiceCode = code->position();
  code->op(opRefArgumentScalar, {VInteger, 0}).op(opPushArgumentScalar, {VInteger, 1})
      .op(opPushInteger8, {2}).op(opMultiplyTyped).op(opStoreScalar, {VInteger}).op(opEndProcedure);
  // TWICE has to be registered before MAIN's code is emitted, because opFrameProcedure takes its
  // index as an operand.
  uint16_t twice = records->procedure(u"TWICE", RecordFunction, twiceCode,
                                      {{u"X", uint16_t(IntegerType | DeclaredByValue)}}, {},
                                      IntegerType);
  uint16_t stored = records->moduleVariable({u"STORED", IntegerType});
  uint16_t mainCode = code->position();
  // The reference to STORED is pushed before the frame is opened and waits below it. When the call
  // returns, its result lies directly above that reference, which is the order opStoreScalar
  // needs. -321 * 2 gives -642.
  code->op(opRefModuleScalar, {VInteger, records->storage(stored)})
      .op(opFrameProcedure, {twice}).op(opPushInteger16, {-321}).op(opCallBound)
      .op(opStoreScalar, {VInteger}).op(opEndProcedure);
  uint16_t main = records->procedure(u"MAIN", RecordSub, mainCode, {}, {});
  ASSERT_EQ(run(main), RunOk);
  // An Integer variable takes two bytes in the variable area; copying them out avoids reading the
  // raw bytes through a pointer of another type.
  int16_t value;
  std::memcpy(&value, module->variableArea + records->storage(stored), 2);
  EXPECT_EQ(value, -642);
  EXPECT_EQ(context()->regs.top, 0);
}

TEST_F(InterpreterTest, WrongArgumentCountRaises185BeforeTheCalleeRuns) {
  // The callee would raise error 1 if it ever started. A single report with 185 therefore proves
  // that the count was checked first, and statement 7 shows that the error belongs to the caller.
  uint16_t calleeCode = code->position();
  code->op(opPushInteger8, {1}).op(opRaise).op(opEndProcedure);
  uint16_t callee = records->procedure(u"CALLEE", RecordSub, calleeCode,
                                       {{u"A", uint16_t(IntegerType | DeclaredByValue)}}, {});
  uint16_t mainCode = code->position();
  // Two values are pushed for a procedure that declares one parameter.
  code->op(opStatement, {7}).op(opFrameProcedure, {callee}).op(opPushInteger8, {1})
      .op(opPushInteger8, {2}).op(opCallBound).op(opEndProcedure);
  uint16_t main = records->procedure(u"MAIN", RecordSub, mainCode, {}, {});
  EXPECT_EQ(run(main), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request, RequestReportError);
  EXPECT_EQ(seen[0].errorNumber, 185);
  EXPECT_EQ(seen[0].statementNumber, 7);
  EXPECT_EQ(seen[0].argumentText, "Wrong number of arguments");
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(context()->regs.top, 0);
}

// Variant locals and arguments: values pushed from a Variant carry InVariant; strings are
// counted so the run leaves nothing behind.
TEST_F(InterpreterTest, VariantLocalTakesStringAndReturnsIt) {
  uint16_t text = records->name(u"hello");
  // The procedure is registered before its code is emitted, since the instructions below need the
  // records of its locals. Compile type 0 makes both S and the result a Variant.
  uint16_t f = records->procedure(u"GREETING", RecordFunction, code->position(), {}, {{u"S", 0}}, 0);
  // opRefArgument takes a record, not an index as the scalar form does, and the record of the
  // function's result is found through the procedure's first-local word.
  uint16_t resultRecord = recordWord(module, f, ProcedureFirstLocal);
  code->op(opRefLocal, {records->local(f, 0)}).op(opPushText, {text}).op(opAssign)
      .op(opRefArgument, {resultRecord}).op(opPushLocal, {records->local(f, 0)}).op(opAssign)
      .op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  // The value comes from a Variant and may carry flag bits, so only the masked type is compared.
  EXPECT_EQ(result().type & TypeMask, uint16_t(ValueType::String));
  EXPECT_EQ(textOf(result().payload.string), "hello");
}

TEST_F(InterpreterTest, EndInsideNestedCallEndsEveryFrameWithItsCode) {
  uint16_t innerCode = code->position();
  // The 42 on the stack becomes the run's result. Had control come back to OUTER, its opRaise
  // would have reported error 9, so an empty seen shows that both frames ended at once.
  code->op(opPushInteger8, {42}).op(opEndWithCode).op(opEndProcedure);
  uint16_t inner = records->procedure(u"INNER", RecordSub, innerCode, {}, {});
  uint16_t outerCode = code->position();
  code->op(opFrameProcedure, {inner}).op(opCallBound).op(opPushInteger8, {9}).op(opRaise)
      .op(opEndProcedure);
  uint16_t outer = records->procedure(u"OUTER", RecordSub, outerCode, {}, {});
  EXPECT_EQ(run(outer), RunEndedByEnd);
  EXPECT_EQ(result().type, uint16_t(ValueType::Integer));
  EXPECT_EQ(result().payload.integer, 42);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(module->inUseCount, 0u);
}

TEST_F(InterpreterTest, GoSubNestsAndReturns) {
  uint16_t start = code->position();
  // The first GoSub adds 5, and "twice" calls "add" two more times, giving 15. The jump to "out"
  // keeps the main path from running into the subroutines. opPushInteger8 leaves an Integer, so
  // opToLong brings it to the counter's type before the typed addition.
  code->op(opGoSub, {"add"}).op(opGoSub, {"twice"}).op(opJump, {"out"})
      .label("add").op(opRefLocalScalar, {VLong, 0}).op(opPushLocalScalar, {VLong, 0})
      .op(opPushInteger8, {5}).op(opToLong).op(opAddTyped).op(opStoreScalar, {VLong})
      .op(opReturnFromGoSub)
      .label("twice").op(opGoSub, {"add"}).op(opGoSub, {"add"}).op(opReturnFromGoSub)
      .label("out").op(opRefArgumentScalar, {VLong, 0}).op(opPushLocalScalar, {VLong, 0})
      .op(opStoreScalar, {VLong}).op(opEndProcedure);
  uint16_t f = records->procedure(u"F", RecordFunction, start, {}, {{u"N", LongType}}, LongType);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.longValue, 15);
}

TEST_F(InterpreterTest, ReturnWithoutGoSubRaises3) {
  uint16_t start = code->position();
  code->op(opStatement, {3}).op(opReturnFromGoSub).op(opEndProcedure);
  uint16_t s = records->procedure(u"S", RecordSub, start, {}, {});
  EXPECT_EQ(run(s), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 3);
}

// Return finds a cell that is no GoSub return cell on top: internal error, never a jump.
TEST_F(InterpreterTest, ReturnRequiresAGoSubCellOnTop) {
  uint16_t start = code->position();
  // The 1234 covers the return cell that opGoSub left, so opReturnFromGoSub meets an Integer where
  // it needs its own kind of cell.
  code->op(opGoSub, {"sub"}).op(opEndProcedure)
      .label("sub").op(opPushInteger16, {1234}).op(opReturnFromGoSub).op(opEndProcedure);
  uint16_t s = records->procedure(u"S", RecordSub, start, {}, {});
  EXPECT_EQ(run(s), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 51);
  EXPECT_EQ(seen[0].argumentText, "Internal error (3, 1462)");
}

// An index into a two-entry jump table, with the number that shows which path was taken: 11 and 22
// for the entries, 99 for falling through.
struct ComputedJumpCase {
  int16_t index;
  int32_t expected;  // value left in the result, or -1 for error 176
};

class ComputedJumpTest : public RuntimeTest,
                         public ::testing::WithParamInterface<ComputedJumpCase> {};

// On i GoTo one, two: entries 1 and 2 jump, 0 and 3 fall through, a negative index raises 176.
TEST_P(ComputedJumpTest, TakesTheEntryOrFallsThrough) {
  uint16_t start = code->position();
  // The operand 2 counts the entries, which are numbered from 1. Each path arrives at "store" with
  // its value on the stack, below where the reference will go. opDupSecond copies that value above
  // the reference for opStoreScalar, and opDrop removes the original.
  code->op(opPushInteger16, {GetParam().index}).op(opOnGoto, {2, "one", "two"})
      .op(opPushInteger8, {99}).op(opJump, {"store"})
      .label("one").op(opPushInteger8, {11}).op(opJump, {"store"})
      .label("two").op(opPushInteger8, {22})
      .label("store").op(opRefArgumentScalar, {VInteger, 0}).op(opDupSecond).op(opStoreScalar, {VInteger})
      .op(opDrop).op(opEndProcedure);
  uint16_t f = records->procedure(u"F", RecordFunction, start, {}, {}, IntegerType);
  uint16_t status = run(f);
  if (GetParam().expected < 0) {
    EXPECT_EQ(status, RunUntrappedError);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].errorNumber, 176);
    return;
  }
  ASSERT_EQ(status, RunOk);
  EXPECT_EQ(result().payload.integer, GetParam().expected);
}

// Index 3 is just past the table and falls through, but 300 raises 176 like a negative index.
INSTANTIATE_TEST_SUITE_P(Indexes, ComputedJumpTest,
                         ::testing::Values(ComputedJumpCase{1, 11}, ComputedJumpCase{2, 22},
                                           ComputedJumpCase{0, 99}, ComputedJumpCase{3, 99},
                                           ComputedJumpCase{-1, -1}, ComputedJumpCase{300, -1}),
                         [](const ::testing::TestParamInfo<ComputedJumpCase>& info) { return case_names::words("index " + std::to_string(info.param.index)); });

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

struct ForCase {
  int16_t limit;
  int16_t step;
  int32_t sum;
};

class ForLoopTest : public RuntimeTest, public ::testing::WithParamInterface<ForCase> {};

// For i = 1 To limit Step step: total = total + i: Next -- over a Long counter.
TEST_P(ForLoopTest, RunsTheBodyForEachStep) {
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {},
                                  {{u"I", 2}, {u"TOTAL", 2}, {u"S1", 0}, {u"S2", 0}, {u"S3", 0}}, 2);
  // opForBegin expects the counter's reference, the start, the limit, the step and the state's
  // reference, in that order, and goes to "end" when no pass is due. opForNext is given only the
  // state's reference, so it depends on what opForBegin left there.
  code->op(opRefLocalScalar, {VLong, 0}).op(opPushLongOne).op(opPushWordAs, {GetParam().limit, VLong})
      .op(opPushWordAs, {GetParam().step, VLong}).op(opRefLocalScalar, {VLong, 32})
      .op(opForBegin, {"end"})
      .label("body")
      .op(opRefLocalScalar, {VLong, 16}).op(opPushLocalScalar, {VLong, 16})
      .op(opPushLocalScalar, {VLong, 0}).op(opAddTyped).op(opStoreScalar, {VLong})
      .op(opRefLocalScalar, {VLong, 32}).op(opForNext, {"body"})
      .label("end")
      .op(opRefArgumentScalar, {VLong, 0}).op(opPushLocalScalar, {VLong, 16})
      .op(opStoreScalar, {VLong}).op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.longValue, GetParam().sum);
}

// The limit is inclusive: 1 to 10 step 3 visits 1, 4, 7 and 10, which add up to 22, and 1 to 1
// runs once. A limit of 0 is already passed at the start, so the body is skipped and the total
// stays 0.
INSTANTIATE_TEST_SUITE_P(Loops, ForLoopTest,
                         ::testing::Values(ForCase{10, 1, 55}, ForCase{10, 3, 22}, ForCase{0, 1, 0},
                                           ForCase{1, 1, 1}),
                         [](const ::testing::TestParamInfo<ForCase>& info) { return case_names::words("to " + std::to_string(info.param.limit) + " step " + std::to_string(info.param.step)); });

TEST_F(InterpreterTest, NextOnAFinishedLoopRaises92) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {{u"S1", 0}, {u"S2", 0}, {u"S3", 0}});
  // No opForBegin has filled the state cells, so opForNext finds no active loop. Its target is
  // simply the next instruction; a jump or a fall-through would both end the run normally, and
  // only the error gives RunUntrappedError.
  code->op(opStatement, {1}).op(opRefLocalScalar, {VLong, 0}).op(opForNext, {"again"})
      .label("again").op(opEndProcedure);
  EXPECT_EQ(run(s), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 92);
}

}  // namespace
}  // namespace vkscript::testing
