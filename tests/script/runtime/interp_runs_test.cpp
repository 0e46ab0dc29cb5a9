// Runs for the host: run events and their answers, the time slice, nested runs up to the
// context stack's limit, and the texts of requests in the host's character set.
#include "runtime/runtime_services.h"
#include "support/runtime_fixture.h"
#include "case_names.h"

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
    if (GetParam().status == RunAbandoned)
        EXPECT_EQ(context()->regs.frameOffset, 0);
    else
        EXPECT_NE(context()->regs.frameOffset, 0);
}

INSTANTIATE_TEST_SUITE_P(Answers, RunEventAnswerTest,
                         ::testing::Values(StopAnswer{2, 2, StopByHost}, StopAnswer{3, 3, StopByHost},
                                           StopAnswer{7, RunAbandoned, StopNone}),
                         [](const ::testing::TestParamInfo<StopAnswer>& info) {
                             return "answer_" + std::to_string(info.param.answer);
                         });

// A stopped run resumes from where it stopped.
TEST_F(RunEventTest, StoppedRunResumes) {
    int breaks = 0;
    answer = [&breaks](int32_t request, uintptr_t, void*) -> uint16_t {
        return request == RequestDebugBreak && ++breaks == 1 ? 2 : 0;
    };
    uint16_t f = records->procedure(u"F", RecordFunction, code->position(), {}, {}, 1);
    code->op(opDebugBreak)
        .op(opRefArgumentScalar, {2, 0})
        .op(opPushInteger8, {5})
        .op(opStoreScalar, {2})
        .op(opEndProcedure);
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
        code->op(opRefLocalScalar, {2, 0}).op(opPushInteger16, {rounds}).op(opStoreScalar, {2}).label("top");
        if (boundary) code->op(opStatementPlain);
        code->op(opRefLocalScalar, {2, 0})
            .op(opPushLocalScalar, {2, 0})
            .op(opPushIntegerOne)
            .op(opSubtractTyped)
            .op(opStoreScalar, {2})
            .op(opPushLocalScalar, {2, 0})
            .op(opJumpIfTrue, {"top"})
            .op(opEndProcedure);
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

// The clock is not read at every boundary: one that moves on only after a few readings still
// ends the slice within the loop, and the run then completes.
uint32_t slowClock() { return ticks++ < 3 ? 0 : 1; }

TEST_F(SliceTest, ClockReadingsSpacedOutStillEndTheSlice) {
    sliceClock = slowClock;
    uint16_t s = loop(2000, true);
    EXPECT_EQ(run(s, {}, HostEvents), RunOk);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(requestNumbers()[0], RequestSliceOver);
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
    callHost(engine, RequestOutputLine, reinterpret_cast<uintptr_t>(line), reinterpret_cast<void*>(uintptr_t(7)),
             engine->outputCharset);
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

namespace vkscript::testing {
namespace {

// Class notices of the module store reach the host with their names converted.
TEST_F(ConvertedRequestTest, ClassNoticesCarryConvertedNamesAndTheirKind) {
    uint16_t identity = allocModuleRecord(module, 144, 3);
    setRecordWord(module, identity, HeadKind, RecordHostClass);
    uint16_t base = allocModuleRecord(module, 36, 3);
    setRecordWord(module, base, HeadKind, RecordHostClassMember);
    writeDword(module->dataArea + base + 12, 0xABCD);
    uint16_t cls = allocModuleRecord(module, 92, 3);
    setRecordWord(module, cls, HeadKind, RecordScriptClass);
    setRecordWord(module, cls, HeadName, records->name(u"SHAPE"));
    setRecordWord(module, cls, VariableTypeRecord, identity);
    uint16_t qualifier = records->moduleVariable({u"LIB", 0});
    notifyClassDefinition(module, qualifier, cls, base, true);
    notifyClassReference(module, module, 0, records->name(u"OTHER"), 0, false);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].request, RequestClassDeclared);
    EXPECT_EQ(seen[0].argumentText, "SHAPE");
    EXPECT_EQ(seen[0].moduleName, "LIB");
    EXPECT_EQ(seen[0].kind, 0x1001);
    EXPECT_EQ(seen[1].argumentText, "OTHER");
    EXPECT_EQ(seen[1].moduleName, "");
    EXPECT_EQ(seen[1].kind, 0x10);
}

// Class messages: 257, 259 and 280 go to the class callback (the host callback for the value 1),
// every other message to the object's handler, with the object's address copied.
class RecordingHandler : public ClassHandler {
public:
    int32_t queryInterface(const void*, void**) override { return -1; }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    uint16_t handleClassMessage(Engine*, int32_t message, HostObjectAddress* object, void* record) override {
        messages.push_back(message);
        addresses.push_back(object);
        if (message == MessageFindMember) name = static_cast<const char*>(*static_cast<const void**>(record));
        return 0;
    }
    std::vector<int32_t> messages;
    std::vector<HostObjectAddress*> addresses;
    std::string name;
};

TEST_F(ConvertedRequestTest, ClassMessagesGoToCallbackOrHandler) {
    RecordingHandler handler;
    HostObjectAddress address{};
    address.hostHandle = uint32_t(reinterpret_cast<uintptr_t>(static_cast<ClassHandler*>(&handler)));
    address.engine = engine;
    uint32_t version[2] = {3, 0};
    sendClassMessage(engine, ServedByHostCallback, MessageSupportsVersion, &address, version, charset::singleByte);
    EXPECT_EQ(requestNumbers(), std::vector<int32_t>{MessageSupportsVersion});
    static const char16_t member[] = u"Width";
    struct {
        const char16_t* name;
        uint32_t zero;
        uint32_t kind;
        uint8_t out[26];
    } find{member, 0, 0, {}};
    sendClassMessage(engine, ServedByHostCallback, MessageFindMember, &address, &find, charset::singleByte);
    ASSERT_EQ(handler.messages, std::vector<int32_t>{MessageFindMember});
    EXPECT_NE(handler.addresses[0], &address);  // a copy on the stack
    EXPECT_EQ(handler.name, "Width");
    EXPECT_EQ(find.name, nullptr);  // the converted name went with the call
}

TEST(HostStatusTest, NoMemoryAndTypeMismatchHaveTheirOwnErrors) {
    EXPECT_EQ(mapHostStatusToError(nullptr, 14, 217), 7);
    EXPECT_EQ(mapHostStatusToError(nullptr, 37, 217), 13);
    EXPECT_EQ(mapHostStatusToError(nullptr, 0, 217), 217);
    EXPECT_EQ(mapHostStatusToError(nullptr, 99, 218), 218);
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// Type names and templates: loaded once, a missing text left null, all freed with the engine
// (the fixture checks the host holds nothing afterwards).
TEST_F(RunEventTest, TypeNamesLoadOnceAndGoWithTheEngine) {
    vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
    ASSERT_NE(texts, nullptr);
    (*texts)[FirstTypeName + 2] = u"Integer";
    texts->erase(FirstTypeName + 3);
    EXPECT_EQ(engine->typeNames, nullptr);
    loadTypeNames(engine);
    char16_t** first = engine->typeNames;
    ASSERT_NE(first, nullptr);
    loadTypeNames(engine);
    EXPECT_EQ(engine->typeNames, first);
    loadTypeDescriptionTemplates(engine);
    ASSERT_NE(engine->typeTemplates, nullptr);
    EXPECT_EQ(textOf(engine->typeNames[2]), "Integer");
    EXPECT_EQ(engine->typeNames[3], nullptr);
}

}  // namespace
}  // namespace vkscript::testing
