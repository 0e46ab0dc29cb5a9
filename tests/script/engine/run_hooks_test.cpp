// The run and call hooks as a host sets them: 1 only reads, 3 refuses every hooked run with 18,
// a routine receives the arguments and answers for the run, none runs the procedure itself.
#include "engine/module_compile_fixture.h"
#include "engine/run_hooks.h"

namespace vkscript::testing {
namespace {

// Sets run and call hooks on an engine and checks what reaches them and what the caller gets back.
// The two static routines log their arguments in static vectors and return made-up statuses, so a
// test can tell a hook's answer from the engine's own. Tests install a hook, start a run through
// it, then compare the status, the log and the printed lines. The logs outlive a fixture object,
// so each test's teardown empties them.
class RunHooksTest : public CompileTest {
protected:
    // Static, so that its address can be handed over as an integer; for the same reason it can
    // reach no fixture object and logs into static storage.
    static ApiStatus runHook(Engine* engine, Module* module, uint32_t selector, uint16_t count, Value* arguments,
                             uint32_t options, uint32_t extra) {
        hooked.push_back({module, selector, count, arguments, options, extra});
        return 77;
    }
    static ApiStatus callHook(Engine*, uintptr_t context, uint16_t errorNumber, const void* text, int32_t charset) {
        calls.push_back({context, errorNumber, text, charset});
        return 66;
    }
    struct HookedRun {
        Module* module;
        uint32_t selector;
        uint16_t count;
        // The pointer as received, so a test can check that the caller's own array was passed on.
        Value* arguments;
        uint32_t options, extra;
    };
    struct HookedCall {
        uintptr_t context;
        uint16_t errorNumber;
        const void* text;
        int32_t charset;
    };
    // Inline, so the static member is defined right here in the class.
    inline static std::vector<HookedRun> hooked;
    inline static std::vector<HookedCall> calls;
    void TearDown() override {
        hooked.clear();
        calls.clear();
        CompileTest::TearDown();
    }
};

TEST_F(RunHooksTest, SettingOneOnlyReadsAndThreeRefusesEveryHookedRun) {
    const auto routine = reinterpret_cast<uintptr_t>(&runHook);
    // Each setter returns the hook that was in force before, and the following lines build on
    // that.
    EXPECT_EQ(ops().setRunHook(engine, routine), hookNone);
    EXPECT_EQ(ops().setRunHook(engine, 1), routine);
    // Getting the routine back again shows that the call with 1 before it stored nothing.
    EXPECT_EQ(ops().setRunHook(engine, hookRefuse), routine);
    EXPECT_EQ(ops().setRunHook(engine, 1), hookRefuse);
    Module* module = emptyModule(u"M");
    EXPECT_EQ(ops().runThroughHook(engine, module, 0, 0, nullptr, 0, 0), status::notFound);
    EXPECT_TRUE(hooked.empty());

    EXPECT_EQ(ops().setCallHook(engine, hookRefuse), hookNone);
    // The call hook's refusal gives the same status as the run hook's.
    EXPECT_EQ(ops().runWithHook(engine, 0, 5, nullptr, charset::engine), status::notFound);
    EXPECT_EQ(ops().setCallHook(engine, 1), hookRefuse);
    EXPECT_TRUE(calls.empty());
}

TEST_F(RunHooksTest, AHookRoutineReceivesTheArgumentsAndAnswersForTheRun) {
    Module* module = nullptr;
    ASSERT_EQ(compileText(u"M", u"Sub Main\n  Print \"ran\"\nEnd Sub\n", &module), status::ok);
    ops().setRunHook(engine, reinterpret_cast<uintptr_t>(&runHook));
    Value argument{};
    // Selector 9 is no looked-up procedure; the routine gets it unchanged, and its 77 comes back
    // as the result.
    EXPECT_EQ(ops().runThroughHook(engine, module, 9, 1, &argument, 0x21, 0x5A5A), 77);
    ASSERT_EQ(hooked.size(), 1u);
    EXPECT_EQ(hooked[0].module, module);
    EXPECT_EQ(hooked[0].selector, 9u);
    EXPECT_EQ(hooked[0].count, 1);
    EXPECT_EQ(hooked[0].arguments, &argument);
    EXPECT_EQ(hooked[0].options, 0x21u);
    EXPECT_EQ(hooked[0].extra, 0x5A5Au);
    // The hook answered in place of Main, so "ran" was not printed.
    EXPECT_TRUE(lines().empty());

    ops().setCallHook(engine, reinterpret_cast<uintptr_t>(&callHook));
    const char16_t* text = u"why";
    EXPECT_EQ(ops().runWithHook(engine, 1, 1001, text, charset::engine), 66);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].context, 1u);
    EXPECT_EQ(calls[0].errorNumber, 1001);
    EXPECT_EQ(calls[0].text, text);
    EXPECT_EQ(calls[0].charset, charset::engine);

    // Without a hook the procedure itself runs, and a stop inside it is resumed to the end.
    ops().setRunHook(engine, hookNone);
    ASSERT_EQ(compileText(u"Stops", u"Sub Main\n  Print \"before\"\n  Stop\n  Print \"after\"\nEnd Sub\n", &module),
              status::ok);
    uint16_t main = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, module, u"Main", &main, charset::engine), status::ok);
    EXPECT_EQ(ops().runThroughHook(engine, module, main, 0, nullptr, 0, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"before", "after"}));
    // Still the one entry from the first run: after hookNone the routine is no longer called.
    EXPECT_EQ(hooked.size(), 1u);
}

}  // namespace
}  // namespace vkscript::testing
