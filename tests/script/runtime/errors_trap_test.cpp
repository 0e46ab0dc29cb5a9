// Run-time errors: On Error handlers, the Resume forms, Err and Erl, untrapped errors reported to
// the host with their text and line, and the seams of opcodes not built yet.
#include <cstring>

#include "runtime/runtime_services.h"
#include "support/runtime_fixture.h"
#include "case_names.h"

namespace vkscript::testing {
namespace {

constexpr uint8_t VInteger = 2;
constexpr uint16_t IntegerType = 1;

class ErrorTrapTest : public RuntimeTest {
 protected:
  // A function of Integer result with `locals` Integer locals; the handler cell is local 0.
  uint16_t function(int locals = 2) {
    std::vector<Variable> cells;
    for (int i = 0; i < locals; ++i) cells.push_back({u"L" + std::u16string(1, char16_t(u'0' + i)), IntegerType});
    return records->procedure(u"F", RecordFunction, code->position(), {}, cells, IntegerType);
  }
  // result = local n + add
  void storeResultFromLocal(uint16_t offset, int add = 0) {
    code->op(opRefArgumentScalar, {VInteger, 0}).op(opPushLocalScalar, {VInteger, offset})
        .op(opPushInteger16, {add}).op(opAddTyped).op(opStoreScalar, {VInteger});
  }
  void storeLocal(uint16_t offset, Opcode push) {
    code->op(opRefLocalScalar, {VInteger, offset}).op(push).op(opStoreScalar, {VInteger});
  }
  void raise(int n) { code->op(opPushInteger16, {n}).op(opRaise); }
  void onErrorGoTo(int number, const char* label) {
    code->op(opOnErrorGoto, {number, 0}).op(opEnterErrorHandler).op(opJump, {label});
  }
};

TEST_F(ErrorTrapTest, GoToHandlerThenResumeNextContinuesAfterTheFailedStatement) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opStatement, {2});
  raise(11);
  code->op(opStatement, {3});
  storeResultFromLocal(16, 1000);
  code->op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler).op(opStatement, {4});
  storeLocal(16, opPushErr);
  code->op(opResumeNext);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 1011);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(context()->errNumber, 0);  // Resume clears the error
}

TEST_F(ErrorTrapTest, ResumeRepeatsTheStatementThatFailed) {
  uint16_t f = function(3);
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opStatement, {2}).op(opPushLocalScalar, {VInteger, 32}).op(opJumpIfTrue, {"ok"});
  raise(5);
  code->label("ok").op(opStatement, {3});
  storeResultFromLocal(32, 7);
  code->op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler);
  storeLocal(32, opPushIntegerMinusOne);
  code->op(opResume);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 6);  // -1 + 7
}

TEST_F(ErrorTrapTest, ResumeAtLabelAndErlGiveTheFailedLine) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opStatement, {20});
  raise(9);
  code->op(opStatement, {21}).op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler);
  storeLocal(16, opPushErl);
  code->op(opResumeAt, {"later"});
  code->label("later").op(opStatement, {30});
  storeResultFromLocal(16);
  code->op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 20);
}

TEST_F(ErrorTrapTest, ResumeNextHandlerKeepsErrUntilTheScriptSetsIt) {
  uint16_t f = function();
  code->op(opStatement, {1}).op(opOnErrorResumeNext, {0, 0}).op(opStatement, {2});
  raise(57);
  code->op(opStatement, {3});
  storeLocal(16, opPushErr);
  storeResultFromLocal(16);
  code->op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 57);
  EXPECT_EQ(context()->errNumber, 57);
}

// On Error for error 11 only: a division by zero goes to the handler; the type mismatch that
// follows ends the run and is reported with its text and line.
TEST_F(ErrorTrapTest, HandlerForOneNumberLeavesOthersUntrapped) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(11, "handler");
  code->op(opStatement, {2}).op(opPushInteger8, {1}).op(opPushInteger8, {0}).op(opDivide).op(opDrop);
  code->op(opStatement, {3}).op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler).op(opStatement, {5});
  raise(13);
  code->op(opResumeNext);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].request, RequestReportError);
  EXPECT_EQ(seen[0].errorNumber, 13);
  EXPECT_EQ(seen[0].statementNumber, 5);
  EXPECT_EQ(seen[0].argumentText, "Type mismatch");
  EXPECT_EQ(seen[0].moduleName, "TESTMODULE");
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

// The caller's resume-next handler takes an error of its callee; the callee's String local is
// released on the way (the fixture checks that nothing is left held).
TEST_F(ErrorTrapTest, CallerHandlerTakesCalleeErrorAndCalleeScopeIsReleased) {
  uint16_t text = records->name(u"some text");
  uint16_t callee = records->procedure(u"CALLEE", RecordSub, code->position(), {}, {{u"S", 0}});
  code->op(opRefLocal, {records->local(callee, 0)}).op(opPushText, {text}).op(opAssign);
  raise(6);
  code->op(opEndProcedure);
  uint16_t f = function();
  code->op(opStatement, {1}).op(opOnErrorResumeNext, {0, 0})
      .op(opStatement, {2}).op(opFrameProcedure, {callee}).op(opCallBound)
      .op(opStatement, {3});
  storeLocal(16, opPushErr);
  storeResultFromLocal(16, 100);
  code->op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 106);
  EXPECT_EQ(context()->errLine, 2);
}

TEST_F(ErrorTrapTest, ErrorInsideHandlerIsNotTakenBySameProcedure) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opStatement, {2});
  raise(5);
  code->op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler).op(opStatement, {8});
  raise(7);
  code->op(opResumeNext);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 7);
}

TEST_F(ErrorTrapTest, ProcedureEndingInsideHandlerRaises19InCaller) {
  uint16_t callee = records->procedure(u"CALLEE", RecordSub, code->position(), {}, {{u"H", 0}});
  code->op(opStatement, {1});
  onErrorGoTo(0, "calleeHandler");
  raise(5);
  code->op(opEndProcedure);
  code->label("calleeHandler").op(opEnterErrorHandler).op(opEndProcedure);
  uint16_t f = function();
  code->op(opStatement, {1}).op(opOnErrorResumeNext, {0, 0})
      .op(opStatement, {2}).op(opFrameProcedure, {callee}).op(opCallBound).op(opStatement, {3});
  storeLocal(16, opPushErr);
  storeResultFromLocal(16);
  code->op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 19);
}

TEST_F(ErrorTrapTest, ResumeOutsideHandlerRaises20) {
  uint16_t f = function();
  code->op(opStatement, {1}).op(opResume).op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 20);
  EXPECT_EQ(seen[0].argumentText, "Resume without error");
}

TEST_F(ErrorTrapTest, ErrorStatementNumbersAboveTheTableUseTextOfOne) {
  uint16_t f = function();
  code->op(opStatement, {4});
  raise(300);
  code->op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 300);
  EXPECT_EQ(seen[0].argumentText, "Application-defined error %d");
  EXPECT_EQ(context()->errNumber, 300);
}

TEST_F(ErrorTrapTest, ErrorZeroRaises176) {
  uint16_t f = function();
  code->op(opStatement, {1});
  raise(0);
  code->op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 176);
}

TEST_F(ErrorTrapTest, ErrorWithTextReportsTheScriptsText) {
  uint16_t text = records->name(u"custom failure");
  uint16_t f = function();
  code->op(opStatement, {2}).op(opPushInteger16, {1234}).op(opPushText, {text}).op(opRaiseWithText)
      .op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 1234);
  EXPECT_EQ(seen[0].argumentText, "custom failure");
}

// Error$(n): table texts for small numbers, the host's answer to request 13 above 221.
TEST_F(ErrorTrapTest, ErrorTextOfAsksTheHostAbove221) {
  static const char16_t hostText[] = u"host's own error";
  answer = [](int32_t request, uintptr_t, void* record) -> uint16_t {
    if (request == RequestErrorText) *static_cast<const char16_t**>(record) = hostText;
    return 0;
  };
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {}, 0);
  uint16_t resultRecord = recordWord(module, f, ProcedureFirstLocal);
  code->op(opRefArgument, {resultRecord}).op(opPushInteger16, {11}).op(opErrorTextOf)
      .op(opPushInteger16, {500}).op(opErrorTextOf).op(opConcatenate).op(opAssign).op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(textOf(result().payload.string), "Division by zerohost's own error");
  EXPECT_EQ(requestNumbers(), std::vector<int32_t>{RequestErrorText});
}

// Opcode 7 records internal error 51 without looking for a handler.
TEST_F(ErrorTrapTest, AbortSkipsHandlersAndReports) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opStatement, {2}).op(opAbort).op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler).op(opResumeNext);
  run(f);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 51);
  EXPECT_EQ(seen[0].kind, 51);
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

TEST_F(ErrorTrapTest, OnErrorOffRemovesTheHandlers) {
  uint16_t f = function();
  code->op(opStatement, {1});
  onErrorGoTo(0, "handler");
  code->op(opOnErrorOff, {0}).op(opStatement, {2});
  raise(5);
  code->op(opEndProcedure);
  code->label("handler").op(opEnterErrorHandler).op(opResumeNext);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 5);
}

TEST_F(ErrorTrapTest, NegativeHandlerNumberRaises176) {
  uint16_t f = function();
  code->op(opStatement, {1}).op(opOnErrorOff, {0xFFFF}).op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 176);
}

// An error before the procedure's first statement boundary resumes at that boundary.
TEST_F(ErrorTrapTest, ResumeNextBeforeAnyStatementBoundary) {
  uint16_t f = function();
  code->op(opOnErrorResumeNext, {0, 0});
  raise(5);
  code->op(opStatement, {2});
  storeLocal(16, opPushErr);
  storeResultFromLocal(16);
  code->op(opEndProcedure);
  ASSERT_EQ(run(f), RunOk);
  EXPECT_EQ(result().payload.integer, 5);
}

// The host answers 3 to the report: the run stops with status 3 and keeps its frames.
TEST_F(ErrorTrapTest, HostAnswerThreeToTheReportStopsTheRun) {
  answer = [](int32_t request, uintptr_t, void*) -> uint16_t { return request == RequestReportError ? 3 : 0; };
  uint16_t f = function();
  code->op(opStatement, {1});
  raise(5);
  code->op(opEndProcedure);
  EXPECT_EQ(run(f), 3);
  EXPECT_EQ(context()->regs.stopReason, StopByOpcode);
  EXPECT_NE(context()->regs.frameOffset, 0);
  runSuspendedFrames(context(), true, true);
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

// An error of an evaluation run that no handler takes is not reported.
TEST_F(ErrorTrapTest, EvaluationRunErrorsAreNotReported) {
  uint16_t position = code->position();
  code->op(opPushInteger8, {9}).op(opRaise).op(opEndProcedure);
  code->finish();
  EXPECT_EQ(runModuleCode(context(), module, module->codeArea + position, 8, true), RunUntrappedError);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(context()->errNumber, 9);
  EXPECT_EQ(context()->regs.frameOffset, 0);
}

// Message inserts: numbers, or strings of the engine's own, released once the text is built; a
// text insert that is no live engine string formats as nothing, and no conversion reads more
// than the two inserts.
TEST_F(ErrorTrapTest, MessageInsertsAreNumbersOrEngineStrings) {
  setErrorDetailString(engine, 0, u"FOO", 3);
  loadErrorText(context(), 151, ErrorMessageBase + 1);
  EXPECT_EQ(textOf(context()->errText), "Name not found: FOO");
  EXPECT_EQ(engine->errorDetail[0], 0u);
  setErrorDetailString(engine, 0, u"source", 6);
  engine->errorDetail[1] = 12345;
  loadErrorText(context(), 213, ErrorMessageBase + 1);
  EXPECT_EQ(textOf(context()->errText), "source:  (0%) %f");
}

// Opcodes whose parts of the run time are not built yet, and the invalid ones, raise internal
// error 51 with the details (3, 1400 + opcode).
class UnbuiltOpcodeTest : public ErrorTrapTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(UnbuiltOpcodeTest, RaisesInternalErrorWithItsNumber) {
  uint8_t op = GetParam();
  uint16_t f = function();
  code->op(opStatement, {9}).op(opPushInteger8, {1}).op(opPushInteger8, {1});
  code->bytes({op, 0, 0, 0, 0, 0, 0}).op(opEndProcedure);
  EXPECT_EQ(run(f), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].errorNumber, 51);
  EXPECT_EQ(seen[0].statementNumber, 9);
  EXPECT_EQ(seen[0].argumentText, "Internal error (3, " + std::to_string(1400 + op) + ")");
}

// Every opcode the opcode table marks unbuilt, and two numbers past the table.
std::vector<uint8_t> unbuiltOpcodes() {
  std::vector<uint8_t> ops;
  for (int op = 0; op < OpcodeCount; ++op)
    if (!opcodeTable[op].built) ops.push_back(uint8_t(op));
  ops.push_back(216);
  ops.push_back(255);
  return ops;
}

INSTANTIATE_TEST_SUITE_P(Opcodes, UnbuiltOpcodeTest, ::testing::ValuesIn(unbuiltOpcodes()),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param < OpcodeCount ? std::string(opcodeTable[info.param].name)
                                                           : "Opcode" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace vkscript::testing
