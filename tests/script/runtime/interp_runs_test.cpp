// Runs for the host: run events and their answers, the time slice, nested runs up to the
// context stack's limit, and the texts of requests in the host's character set.
#include "runtime/runtime_services.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

constexpr uint16_t HostEvents = 0;

using RunEventTest = RuntimeTest;

TEST_F(RunEventTest, DebugBreakAsksTheHostAndContinuesOnZero) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opDebugBreak).op(opDebugBreak).op(opEndProcedure);
  EXPECT_EQ(run(s, {}, HostEvents), RunOk);
  EXPECT_EQ(requestNumbers(), (std::vector<int32_t>{9, 9}));
}

TEST_F(RunEventTest, WithoutHostEventsNothingIsAsked) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opDebugBreak).op(opEndProcedure);
  EXPECT_EQ(run(s, {}, RunNoHostEvents), RunOk);
  EXPECT_TRUE(seen.empty());
}

struct StopAnswer {
  uint16_t answer;
  uint16_t status;
  uint8_t stopReason;
};

class RunEventAnswerTest : public RuntimeTest, public ::testing::WithParamInterface<StopAnswer> {};

// 2 and 3 stop the run with that status and keep its frames; any other answer abandons it (11).
TEST_P(RunEventAnswerTest, AnswerDecidesTheRun) {
  answer = [](int32_t request, uintptr_t, void*) -> uint16_t {
    return request == RequestDebugBreak ? GetParam().answer : 0;
  };
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opDebugBreak).op(opEndProcedure);
  EXPECT_EQ(run(s, {}, HostEvents), GetParam().status);
  EXPECT_EQ(context()->regs.stopReason, GetParam().stopReason);
  if (GetParam().status == RunAbandoned) EXPECT_EQ(context()->regs.frameOffset, 0);
  else EXPECT_NE(context()->regs.frameOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, RunEventAnswerTest,
                         ::testing::Values(StopAnswer{2, 2, StopByHost}, StopAnswer{3, 3, StopByHost},
                                           StopAnswer{7, RunAbandoned, StopNone}));

// A stopped run resumes from where it stopped.
TEST_F(RunEventTest, StoppedRunResumes) {
  int breaks = 0;
  answer = [&breaks](int32_t request, uintptr_t, void*) -> uint16_t {
    return request == RequestDebugBreak && ++breaks == 1 ? 2 : 0;
  };
  uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {}, 1);
  code->op(opDebugBreak).op(opRefArgumentScalar, {2, 0}).op(opPushInteger8, {5})
      .op(opStoreScalar, {2}).op(opEndProcedure);
  ASSERT_EQ(run(f, {}, HostEvents), 2);
  EXPECT_EQ(runProcedure(context()), RunOk);
  EXPECT_EQ(result().payload.integer, 5);
}

uint32_t ticks = 0;
uint32_t tickingClock() { return ticks++; }

class SliceTest : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    ticks = 0;
    sliceClock = tickingClock;
  }
  void TearDown() override {
    sliceClock = monotonicMilliseconds;
    RuntimeTest::TearDown();
  }
  // A loop of `rounds` passes, with or without a statement boundary in its body.
  uint16_t loop(int rounds, bool boundary) {
    uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {{u"I", 1}});
    code->op(opRefLocalScalar, {2, 0}).op(opPushInteger16, {rounds}).op(opStoreScalar, {2})
        .label("top");
    if (boundary) code->op(opStatementPlain);
    code->op(opRefLocalScalar, {2, 0}).op(opPushLocalScalar, {2, 0}).op(opPushIntegerOne)
        .op(opSubtractTyped).op(opStoreScalar, {2}).op(opPushLocalScalar, {2, 0})
        .op(opJumpIfTrue, {"top"}).op(opEndProcedure);
    return s;
  }
};

TEST_F(SliceTest, BoundariesGiveTheHostATurnEachClockUnit) {
  uint16_t s = loop(5, true);
  EXPECT_EQ(run(s, {}, HostEvents), RunOk);
  EXPECT_EQ(requestNumbers(), (std::vector<int32_t>(5, RequestSliceOver)));
}

TEST_F(SliceTest, LoopWithoutBoundariesIsNeverInterrupted) {
  uint16_t s = loop(50, false);
  EXPECT_EQ(run(s, {}, HostEvents), RunOk);
  EXPECT_TRUE(seen.empty());
}

TEST_F(SliceTest, HostStopsTheSlicedRun) {
  answer = [](int32_t, uintptr_t, void*) -> uint16_t { return 3; };
  uint16_t s = loop(5, true);
  EXPECT_EQ(run(s, {}, HostEvents), 3);
  EXPECT_EQ(seen.size(), 1u);
}

// A host that answers a request by running the engine again nests runs through the context
// stack: 64 nest, the 65th is refused with 21 and nothing of it runs.
TEST_F(RunEventTest, NestedRunsStopAtTheContextStackLimit) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opDebugBreak).op(opEndProcedure);
  code->finish();
  std::vector<uint16_t> statuses;
  answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
    if (request != RequestDebugBreak) return 0;
    statuses.push_back(runProcedureByIndex(context(), module, s, 0, nullptr, HostEvents));
    return 0;
  };
  EXPECT_EQ(run(s, {}, HostEvents), RunOk);
  ASSERT_EQ(statuses.size(), 64u);
  EXPECT_EQ(statuses.front(), RunContextStackFull);  // the innermost answered first
  for (size_t i = 1; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], RunOk) << i;
  EXPECT_EQ(engine->contextDepth, 0);
  EXPECT_EQ(context()->regs.frameOffset, 0);
  EXPECT_EQ(context()->nesting, 0);
}

// Texts of requests from 32 up reach the host in its character set; requests below 32 never
// are converted.
class ConvertedRequestTest : public RuntimeTest {
 protected:
  void SetUp() override { makeEngine(charset::singleByte); }
};

TEST_F(ConvertedRequestTest, ReportReachesTheHostInItsCharacterSet) {
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opStatement, {12}).op(opPushInteger8, {13}).op(opRaise).op(opEndProcedure);
  EXPECT_EQ(run(s), RunUntrappedError);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].argumentText, "Type mismatch");
  EXPECT_EQ(seen[0].moduleName, "TESTMODULE");
  EXPECT_EQ(seen[0].statementNumber, 12);
  EXPECT_EQ(seen[0].kind, 1);  // raised by the Error statement
}

TEST_F(ConvertedRequestTest, RunEventsPassTheContextUnconverted) {
  void* seenRecord = nullptr;
  answer = [&seenRecord](int32_t, uintptr_t, void* record) -> uint16_t {
    seenRecord = record;
    return 0;
  };
  uint16_t s = records->procedure(u"S", RecordSub, code->position(), {}, {});
  code->op(opDebugBreak).op(opEndProcedure);
  EXPECT_EQ(run(s, {}, HostEvents), RunOk);
  EXPECT_EQ(seenRecord, context());
}

TEST_F(ConvertedRequestTest, OutputLinePassesItsConvertedTextAndLength) {
  static const char16_t line[] = u"printed";
  std::string received;
  uintptr_t length = 0;
  answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
    if (request == RequestOutputLine) received = reinterpret_cast<const char*>(argument);
    length = reinterpret_cast<uintptr_t>(record);
    return 0;
  };
  callHost(engine, RequestOutputLine, reinterpret_cast<uintptr_t>(line),
           reinterpret_cast<void*>(uintptr_t(7)), engine->outputCharset);
  EXPECT_EQ(received, "printed");
  EXPECT_EQ(length, 7u);
}

TEST_F(ConvertedRequestTest, HostStringsInValuesAreConvertedAndReleased) {
  Value value{};
  value.type = uint16_t(ValueType::String);
  value.payload.string = newStringFromText(engine, u"abc", 3);
  std::string received;
  int32_t receivedTag = 0;
  answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
    Value* v = static_cast<SetHostVariableRecord*>(record)->value;
    received = reinterpret_cast<const char*>(v->payload.string);
    receivedTag = stringHeader(v->payload.string)->charset;
    return 0;
  };
  SetHostVariableRecord record{0, &value};
  callHost(engine, RequestSetHostVariable, 0, &record, engine->requestCharset);
  EXPECT_EQ(received, "abc");
  EXPECT_EQ(receivedTag, charset::singleByte);
  EXPECT_EQ(value.type, 0);  // the converted copy went with the call
}

}  // namespace
}  // namespace vkscript::testing
