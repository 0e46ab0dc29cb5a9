// Calls of module procedures for the host: the initializer, the terminator, refusals, nested runs
// and runs of module code for its value.
#include "engine/module_lifecycle_fixture.h"

namespace vkscript::testing {
namespace {

// Runs small hand-assembled modules through callModuleProcedure, runCodeForResult and
// runCurrentContext, and judges each run by its status and by what it leaves behind: printed
// lines, module flags, use counts and context depth. Module code prints through opPrintLine, so
// lines() shows which parts ran and in what order. moduleWithLifecycle stores the offset of MAIN
// in main, so the module has to be built before main is passed as a selector. A procedure selector
// is such a record offset, while 0 and 1 stand for the initializer and the terminator.
class CallTest : public LifecycleTest {
protected:
    // A module whose top-level code, initializer, terminator and MAIN each print their name.
    Module* moduleWithLifecycle(const char16_t* name) {
        Module* m = emptyModule(name);
        Assembler code(m);
        RecordBuilder records(m);
        code.op(opPushText, {records.name(u"top")}).op(opPrintLine, {1}).op(opEndProcedure);
        code.finish();
        // With the flag cleared the top-level code counts as still to be run. The cast brings the
        // complement, which is computed as an int, back to the 16 bits of flags.
        m->flags &= uint16_t(~ModuleTopLevelDone);
        m->initProcedure = printingSub(m, u"INIT", u"init");
        m->termProcedure = printingSub(m, u"TERM", u"term");
        main = printingSub(m, u"MAIN", u"main");
        return m;
    }
    uint16_t main = 0;
};

TEST_F(CallTest, TheFirstCallRunsTopLevelCodeThenTheInitializerThenTheProcedure) {
    Module* m = moduleWithLifecycle(u"Life");
    EXPECT_EQ(ops().callModuleProcedure(engine, m, main, 0, nullptr, 0), status::ok);
    // The second call adds only "main" to the lines, since the flags set by the first call keep
    // the top-level code and the initializer from running again.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, main, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top", "init", "main", "main"}));
    EXPECT_NE(m->flags & ModuleInitialised, 0);
    // Deletion runs the terminator because the module was initialised and has not been terminated
    // yet.
    EXPECT_EQ(ops().deleteModule(engine, m), status::ok);
    EXPECT_EQ(lines().back(), "term");
    EXPECT_EQ(count(RequestModuleUnloaded), 1u);
}

TEST_F(CallTest, OptionBitZeroSkipsTheInitializer) {
    Module* m = moduleWithLifecycle(u"Skip");
    // The last argument holds the options. With bit 0 set "init" is missing from the lines, but
    // the top-level code still runs before MAIN.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, main, 0, nullptr, 1), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top", "main"}));
    EXPECT_EQ(m->flags & ModuleInitialised, 0);
    // Never initialised, so its terminator does not run at deletion.
    EXPECT_EQ(ops().deleteModule(engine, m), status::ok);
    EXPECT_EQ(lines().size(), 2u);
}

TEST_F(CallTest, SelectorsZeroAndOneRunTheInitializerAndTheTerminatorOnce) {
    Module* m = moduleWithLifecycle(u"Select");
    // Terminating before initialising is refused and runs nothing, not even the top-level code:
    // "top" appears once in the lines below, ahead of "init".
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 1, 0, nullptr, 0), status::notInitialised);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 1, 0, nullptr, 0), status::ok);
    // A repeated selector answers ok without running its procedure again, so four successful calls
    // print three lines.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 1, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top", "init", "term"}));
    // The terminator has already run through selector 1, so deletion must not run it a second time
    // and the count stays at 3.
    EXPECT_EQ(ops().deleteModule(engine, m), status::ok);
    EXPECT_EQ(lines().size(), 3u);
}

TEST_F(CallTest, WithoutAnInitializerSelectorZeroRunsTheTopLevelCodeOnce) {
    Module* m = emptyModule(u"Plain");
    Assembler code(m);
    RecordBuilder records(m);
    code.op(opPushText, {records.name(u"top")}).op(opPrintLine, {1}).op(opEndProcedure);
    code.finish();
    m->flags &= uint16_t(~ModuleTopLevelDone);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"top"}));
    // Selector 0 marks the module initialised even though it has no initializer to run.
    EXPECT_NE(m->flags & ModuleInitialised, 0);
    // Without a terminator, selector 1 only marks it terminated.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, 1, 0, nullptr, 0), status::ok);
    EXPECT_NE(m->flags & ModuleTerminated, 0);
}

TEST_F(CallTest, RefusedCallsReleaseTheirArguments) {
    Module* m = emptyModule(u"Refuse");
    uint16_t sub = printingSub(m, u"NOARGS", u"x");
    RecordBuilder records(m);
    uint16_t variable = records.moduleVariable({u"V", 0});
    // A refused call releases the string it was given, so each case needs a new one. Sharing one
    // string between the cases would hand over text that is already released.
    auto stringArgument = [&] {
        Value v{};
        v.payload.string = newStringFromText(engine, u"held", MeasureText);
        v.type = uint16_t(ValueType::String);
        return v;
    };
    struct Case {
        const char* what;
        uint32_t selector;
        ApiStatus expected;
    };
    const Case cases[] = {
        {"wrong argument count", sub, status::wrongArgumentCount},
        {"a variable record", variable, status::notCallable},
        {"an offset inside a record", uint32_t(sub + 2), status::badArgument},
        {"an offset past the data", uint32_t(m->dataSize + 8), status::badArgument},
    };
    for (const Case& c : cases) {
        Value argument = stringArgument();
        EXPECT_EQ(ops().callModuleProcedure(engine, m, c.selector, 1, &argument, 0), c.expected) << c.what;
    }
    // The strings of the refused calls are released (TearDown finds nothing held).
    EXPECT_EQ(ops().callModuleProcedure(engine, module, sub, 0, nullptr, 0), status::badArgument);
    // One argument is also the wrong count for NOARGS, but the null argument array decides the
    // answer: badArgument, not wrongArgumentCount.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 1, nullptr, 0), status::badArgument);
    EXPECT_TRUE(lines().empty());
}

TEST_F(CallTest, The65thNestedRunIsRefusedWith21AndTheStackComesBack) {
    Module* m = emptyModule(u"Nest");
    uint16_t sub = printingSub(m, u"AGAIN", u"x");
    std::vector<uint16_t> statuses;
    int16_t deepest = 0;
    // Each printed line makes the host call the same procedure again, so the runs nest until one
    // is refused. A status is stored only after its call returns, which puts the innermost result
    // first.
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        // The limit of 70 bounds the number of stored results in case the engine refuses nothing
        // after unwinding begins. It does not bound the depth, as nothing is stored on the way in.
        if (request != RequestOutputLine || statuses.size() >= 70) return 0;
        deepest = std::max(deepest, engine->contextDepth);
        EXPECT_TRUE(isContextBusy(engine, context()));
        statuses.push_back(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0));
        return 0;
    };
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0), status::ok);
    EXPECT_EQ(deepest, 64);
    ASSERT_FALSE(statuses.empty());
    // The innermost call is refused; every call outside it completes.
    EXPECT_EQ(statuses.front(), status::notInitialised);
    for (size_t i = 1; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], status::ok) << i;
    // The callback runs once at each depth from 1 to 64. The call made at depth 64 would be the
    // 65th run, so there is one refusal and 63 completed calls; the outermost call is checked
    // separately above.
    EXPECT_EQ(statuses.size(), 64u);
    EXPECT_EQ(engine->contextDepth, 0);
    // An empty context stack has no entry to restore, which is reported as -1.
    EXPECT_EQ(restoreCurrentContext(engine), -1);
    EXPECT_FALSE(isContextBusy(engine, context()));
    EXPECT_EQ(m->inUseCount, 0u);
}

TEST_F(CallTest, ContextStackEntriesPastItsCapacityAreCountedNotStored) {
    for (int i = 0; i < 64; ++i) EXPECT_EQ(pushContextStack(engine), 0);
    // The 64 pushes before it fill entries 0 to 63. This one reports a full stack but still raises
    // the depth to 65, so that pushes and pops stay balanced.
    EXPECT_EQ(pushContextStack(engine), RunContextStackFull);
    EXPECT_EQ(engine->contextDepth, 65);
    // The depth is 65 but the last stored entry is 63, and that is the one restored.
    EXPECT_EQ(restoreCurrentContext(engine), 63);
    EXPECT_EQ(engine->currentContext, context());
    for (int i = 0; i < 65; ++i) popContextStack(engine);
    // Popping an empty stack answers 0 and leaves the depth alone, as the -1 on the next line
    // shows.
    EXPECT_EQ(popContextStack(engine), 0);
    EXPECT_EQ(restoreCurrentContext(engine), -1);
}

TEST_F(CallTest, CodeRunsForItsResult) {
    Module* m = emptyModule(u"Eval");
    Assembler code(m);
    uint16_t good = code.position();
    code.op(opPushInteger8, {42}).op(opEndProcedure);
    // Both pieces of code live in one module, and the position taken before each is its entry
    // point. opEndProcedure keeps the first from running on into the second.
    uint16_t bad = code.position();
    code.op(opPushInteger8, {1}).op(opPushIntegerZero).op(opDivide).op(opEndProcedure);
    code.finish();
    Value result{};
    EXPECT_EQ(runCodeForResult(engine, m, good, &result), nullptr);
    EXPECT_EQ(result.type & TypeMask, uint16_t(ValueType::Integer));
    EXPECT_EQ(result.payload.integer, 42);
    releaseValue(engine, &result);
    const char16_t* message = runCodeForResult(engine, m, bad, &result);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(textOf(message), "Division by zero");
    // An evaluation's error is the caller's to report, not the host's.
    EXPECT_EQ(count(RequestReportError), 0u);
    // The result is released after the failed evaluation as well, so whatever it holds is given
    // back on both paths.
    releaseValue(engine, &result);
    EXPECT_EQ(m->inUseCount, 0u);
}

TEST_F(CallTest, RunningTheCurrentContextTurnsEndIntoZero) {
    Module* m = emptyModule(u"Imm");
    Assembler code(m);
    RecordBuilder records(m);
    uint16_t at = code.position();
    // The code stops with opEnd instead of opEndProcedure, and the caller must still see ok.
    code.op(opPushText, {records.name(u"now")}).op(opPrintLine, {1}).op(opEnd);
    code.finish();
    EXPECT_EQ(runCurrentContext(engine, m, at, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"now"}));
}

TEST_F(CallTest, AFreedContextEndsItsFramesAndLeavesTheList) {
    Module* m = emptyModule(u"Ctx");
    uint16_t sub = stoppingSub(m);
    ExecContext* second = nullptr;
    ExecContext* third = nullptr;
    ASSERT_EQ(ops().createExecContext(engine, &second), status::ok);
    ASSERT_EQ(ops().createExecContext(engine, &third), status::ok);
    // Calls run in the current context, so this places the stopped run in the second one.
    engine->currentContext = second;
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0), 3);
    // The stopped run keeps its frames in the context, and those frames keep the module in use.
    // Freeing the context has to give that use back.
    EXPECT_GT(m->inUseCount, 0u);
    freeExecContext(engine, second);
    EXPECT_EQ(m->inUseCount, 0u);
    EXPECT_EQ(engine->currentContext, engine->firstContext);
    // The freed context stood between the first and the third, so both directions of the list have
    // to be joined again.
    EXPECT_EQ(engine->firstContext->nextContext, third);
    EXPECT_EQ(third->previousContext, engine->firstContext);
    // The third is left to the engine's destruction, with a run stopped in it.
    engine->currentContext = third;
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0), 3);
    engine->currentContext = context();
}

}  // namespace
}  // namespace vkscript::testing
