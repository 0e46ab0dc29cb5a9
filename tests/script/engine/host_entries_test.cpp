// The engine's small host entries: options and accessors, runs of single records, errors a host
// raises in running code, the handler test, host failure codes and the context entries.
#include <cstring>

#include "engine/module_compile_fixture.h"
#include "runtime/exec_context.h"
#include "runtime/script_string.h"

namespace vkscript::testing {
namespace {

// Context parameters are a uintptr_t that carries either an ExecContext pointer or one of these
// two small handles: 0 stands for engine->currentContext, 1 for engine->defaultContext. Real
// pointers are therefore passed through reinterpret_cast in the tests below.
constexpr uintptr_t CurrentContext = 0;
constexpr uintptr_t DefaultContext = 1;

// Adds to the compile fixture what the host entries need: a compiled module, the record offset of
// a symbol, a run of Main and ready-made argument values. The tests steer a run by assigning
// `answer`, which gets each host request while script code is still on the stack, and read
// `output()` and `seen` afterwards.
class HostEntriesTest : public CompileTest {
protected:
    // Widens the source one char at a time, so test scripts must stay plain ASCII. A failed
    // compile is only an EXPECT here and the returned module may then be null, which is why
    // callers follow with ASSERT_NE before they use it.
    Module* compile(const std::string& text) {
        std::u16string wide(text.begin(), text.end());
        Module* m = nullptr;
        EXPECT_EQ(compileText(u"Entries", wide.c_str(), &m), status::ok) << diagnosticsText();
        return m;
    }

    // Gives the offset of a symbol's record in the module, the form callModuleProcedure and
    // callProcedureRecord take. Callers pass the name in capitals, so Sub Main is looked up as
    // MAIN. `found` starts at 0 so that a failed lookup does not hand on an unset value.
    uint16_t record(Module* m, const char16_t* name) {
        uint16_t found = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, m, name, &found, charset::engine), status::ok);
        return found;
    }

    // Runs Sub Main of the module; the error the host was told of, 0 when none.
    uint16_t runMain(Module* m) {
        // The status of the call is dropped, because these tests judge a run by the error reported
        // to the host. A test that needs the status itself, such as the suspended run at the end,
        // calls callModuleProcedure directly.
        ops().callModuleProcedure(engine, m, record(m, u"MAIN"), 0, nullptr, 0);
        return reportedError();
    }

    // The new string starts with one reference, which belongs to the caller and has to be given
    // back with releaseValue.
    Value text(const char16_t* s) {
        Value v{};
        v.type = uint16_t(ValueType::String);
        v.payload.string = newStringFromText(engine, s, MeasureText);
        return v;
    }

    Value integer(int16_t n) {
        Value v{};
        v.type = uint16_t(ValueType::Integer);
        v.payload.integer = n;
        return v;
    }

    // Serves as a second address that differs from the installed callback. The tests compare it
    // and never run a script while it is set.
    static uint16_t otherCallback(Engine*, int32_t, uintptr_t, void*) { return 0; }
};

// ---- Options and accessors ---------------------------------------------------------------------

TEST_F(HostEntriesTest, TheHostCallbackIsExchangedAndTheOldOneAnswered) {
    // The original is kept so that the last exchange can put it back. Teardown then runs with the
    // callback the engine had at the start.
    HostCallback original = ops().getHostCallback(engine);
    EXPECT_EQ(original, engine->hostCallback);
    EXPECT_EQ(ops().setHostCallback(engine, &otherCallback), original);
    EXPECT_EQ(ops().getHostCallback(engine), &otherCallback);
    EXPECT_EQ(ops().setHostCallback(engine, original), &otherCallback);
}

TEST_F(HostEntriesTest, ANewCountryCodeHasTheLocalisedNamesReadAgain) {
    // Set by hand, as no names have been read in this test. Without it the final check for 0 could
    // pass although setCountryCode never touched the flag.
    engine->locale.namesLoaded = 1;
    EXPECT_EQ(ops().setCountryCode(engine, 81), status::ok);
    EXPECT_EQ(ops().getCountryCode(engine), 81);
    EXPECT_EQ(engine->locale.namesLoaded, 0);
}

TEST_F(HostEntriesTest, TheSearchPathIsTheEnginesOwnCopyAndANullPathKeepsIt) {
    EXPECT_EQ(ops().getSearchPath(engine), nullptr);
    // A writable array, because the test overwrites it after the call to show that the engine does
    // not keep the pointer. Both texts have 13 characters, so the strcpy fills the 14 bytes
    // exactly; a longer replacement would overrun the array.
    char path[] = "/first/folder";
    EXPECT_EQ(ops().setSearchPath(engine, path), status::ok);
    std::strcpy(path, "/changed/here");
    EXPECT_STREQ(ops().getSearchPath(engine), "/first/folder");
    EXPECT_EQ(ops().setSearchPath(engine, nullptr), status::ok);
    EXPECT_STREQ(ops().getSearchPath(engine), "/first/folder");
    // Replacing a path also has to give up the earlier copy, or the block for "/first/folder"
    // would still be held at teardown.
    EXPECT_EQ(ops().setSearchPath(engine, "/second"), status::ok);
    EXPECT_STREQ(ops().getSearchPath(engine), "/second");
    // The copy goes with the engine: the fixture's teardown finds no block held.
}

TEST_F(HostEntriesTest, TheCollationCallbackSetsAndClearsItsFlag) {
    // The cast only provides a non-null pointer of the right type. Calling otherCallback through
    // HostFunction would be undefined, so the routine is cleared again before any script could use
    // it.
    auto routine = reinterpret_cast<HostFunction>(&otherCallback);
    EXPECT_EQ(ops().setCollationCallback(engine, routine), status::ok);
    EXPECT_EQ(engine->collationCallback, routine);
    EXPECT_TRUE(engine->optionFlags & engine_option::collation);
    EXPECT_EQ(ops().setCollationCallback(engine, nullptr), status::ok);
    EXPECT_EQ(engine->collationCallback, nullptr);
    EXPECT_FALSE(engine->optionFlags & engine_option::collation);
}

TEST_F(HostEntriesTest, RestrictionsAddUpAndARestrictedStatementFailsWith201) {
    EXPECT_EQ(ops().addRestrictions(engine, restriction::readFiles), status::ok);
    EXPECT_EQ(ops().addRestrictions(engine, restriction::writeFiles), status::ok);
    // Masked, so that other restriction bits the engine may hold do not matter. Both bits being
    // present shows that the second call added to the first and did not replace it.
    EXPECT_EQ(engine->restrictions & (restriction::readFiles | restriction::writeFiles),
              restriction::readFiles | restriction::writeFiles);
    // The Open statement still compiles with the restrictions in force. The refusal comes when it
    // is executed and reaches the host as error 201.
    Module* m = compile("Sub Main\nOpen \"restricted.txt\" For Output As #1\nEnd Sub\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(runMain(m), 201);
}

TEST_F(HostEntriesTest, CreationWordAndLanguageCodeAreThoseOfTheCreation) {
    EXPECT_EQ(ops().getCreationWord(engine), engine->creationWord);
    EXPECT_STREQ(ops().getLanguageCode(engine), "EN");
}

TEST_F(HostEntriesTest, TheVersionTextIsMadeOnceAndTheRecordGetsItsNumbers) {
    EngineVersion version{};
    const char16_t* first = ops().getEngineVersion(engine, &version);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first), "VKSCRIPT 3.0.9.45");
    EXPECT_EQ(version.numbers[0], 3u);
    EXPECT_EQ(version.numbers[1], 0u);
    EXPECT_EQ(version.numbers[2], 9u);
    EXPECT_EQ(version.numbers[3], 45u);
    EXPECT_EQ(version.numbers[4], 20u);
    EXPECT_EQ(version.blank, ' ');
    // The record is optional. Comparing the pointers, not the texts, proves that the second call
    // hands out the text made by the first.
    EXPECT_EQ(ops().getEngineVersion(engine, nullptr), first);
}

TEST_F(HostEntriesTest, TheCurrentResultValueIsTheCurrentContextsResultCell) {
    // The entry answers the address of the cell inside the context, not a copy. A later run or a
    // change of context therefore affects what the host sees, and the value should be read
    // straight after the call.
    EXPECT_EQ(ops().currentResultValue(engine), &engine->currentContext->resultCell);
    Module* m = compile("Function Seven\nSeven = 7\nEnd Function\n");
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, record(m, u"SEVEN"), 0, nullptr, 0), RunOk);
    Value* result = ops().currentResultValue(engine);
    // The type word can carry further bits beside the value type, hence the mask before the
    // comparison.
    EXPECT_EQ(result->type & TypeMask, uint16_t(ValueType::Integer));
    EXPECT_EQ(result->payload.integer, 7);
}

// ---- Runs of single records --------------------------------------------------------------------

constexpr const char* Procedures =
    "Dim stored As Integer\n"
    "Function Sum(a As Integer, b As Integer) As Integer\nSum = a + b\nEnd Function\n"
    "Sub Keep(n As Integer)\nstored = n\nEnd Sub\n"
    "Property Get Level As Integer\nLevel = stored * 10\nEnd Property\n"
    "Property Set Level As Integer\nstored = Level\nEnd Property\n"
    "Sub Main\nPrint stored\nEnd Sub\n";

TEST_F(HostEntriesTest, CallProcedureRecordRunsFunctionsAndSubs) {
    Module* m = compile(Procedures);
    ASSERT_NE(m, nullptr);
    // Sum gets 2 and 40 and leaves 42 in the result cell. Keep has no result, so its effect is
    // checked through the module variable: it stores 5, which survives until the separate run of
    // Main prints it. Numbers print with a blank on either side, and the bar in output() ends a
    // line.
    Value sumArguments[2] = {integer(2), integer(40)};
    EXPECT_EQ(ops().callProcedureRecord(engine, m, record(m, u"SUM"), nullptr, 2, sumArguments), RunOk);
    EXPECT_EQ(ops().currentResultValue(engine)->payload.integer, 42);
    Value keep[1] = {integer(5)};
    EXPECT_EQ(ops().callProcedureRecord(engine, m, record(m, u"KEEP"), nullptr, 1, keep), RunOk);
    EXPECT_EQ(runMain(m), 0);
    EXPECT_EQ(output(), " 5 |");
}

TEST_F(HostEntriesTest, APropertyWithoutParameterIsReadIntoTheOneValue) {
    Module* m = compile(Procedures);
    ASSERT_NE(m, nullptr);
    // Keep sets `stored` to 4 first, so that Level has something to compute: 4 * 10 = 40. For a
    // property without a parameter the single argument slot is where the result is delivered, not
    // an input.
    Value keep[1] = {integer(4)};
    ASSERT_EQ(ops().callProcedureRecord(engine, m, record(m, u"KEEP"), nullptr, 1, keep), RunOk);
    Value level[1] = {};
    EXPECT_EQ(ops().callProcedureRecord(engine, m, record(m, u"LEVEL"), nullptr, 1, level), RunOk);
    EXPECT_EQ(level[0].payload.integer, 40);
    EXPECT_EQ(ops().currentResultValue(engine)->type, 0);  // moved, not copied
}

TEST_F(HostEntriesTest, APropertyWithAParameterIsPassedTheValue) {
    Module* m = compile(Procedures);
    ASSERT_NE(m, nullptr);
    // Looking up LEVEL gives the reading half; the Property Set half is reached 152 further on.
    // The number ties this test to the record layout and to the order of the two halves in the
    // source, so a change to either must be followed here.
    uint16_t writeHalf = uint16_t(record(m, u"LEVEL") + 152);
    Value value[1] = {integer(9)};
    EXPECT_EQ(ops().callProcedureRecord(engine, m, writeHalf, nullptr, 1, value), RunOk);
    // Inside the Property Set the passed value is read as Level and stored, so 9 shows up when
    // Main prints the variable.
    EXPECT_EQ(runMain(m), 0);
    EXPECT_EQ(output(), " 9 |");
}

TEST_F(HostEntriesTest, CallProcedureRecordRefusals) {
    Module* m = compile(Procedures);
    ASSERT_NE(m, nullptr);
    // Refused arguments are released: each String argument, held twice here, loses one reference.
    Value kept = text(u"refused");
    // The String sits in the first slot, so it is within `count` for each call made here. The
    // extra reference takes the count from 1 to 2 and the refused call brings it back to 1.
    // Without it the refusal would free the string that the next call still needs.
    auto refusedWith = [&](const char16_t* name, uint16_t count) {
        addStringRef(engine, kept.payload.string);
        Value arguments[2] = {kept, integer(1)};
        ApiStatus answer = ops().callProcedureRecord(engine, m, record(m, name), nullptr, count, arguments);
        EXPECT_EQ(stringHeader(kept.payload.string)->refCount, 1) << textOf(name);
        return answer;
    };
    EXPECT_EQ(refusedWith(u"SUM", 1), status::wrongArgumentCount);
    EXPECT_EQ(refusedWith(u"LEVEL", 2), status::wrongArgumentCount);
    EXPECT_EQ(refusedWith(u"STORED", 1), status::notCallable);
    // Drops the reference made by text(), the last one left after the three refusals.
    releaseValue(engine, &kept);
    // An offset that is no record boundary, or past the data area, is refused before it is read.
    EXPECT_EQ(ops().callProcedureRecord(engine, m, uint16_t(record(m, u"SUM") + 2), nullptr, 0, nullptr),
              status::notCallable);
    // The next two refusals differ in kind from this one: two arguments announced without an
    // array, and a Module the engine never loaded, both give badArgument.
    EXPECT_EQ(ops().callProcedureRecord(engine, m, 0xFFFC, nullptr, 0, nullptr), status::notCallable);
    EXPECT_EQ(ops().callProcedureRecord(engine, m, record(m, u"SUM"), nullptr, 2, nullptr), status::badArgument);
    Module foreign{};
    EXPECT_EQ(ops().callProcedureRecord(engine, &foreign, 8, nullptr, 0, nullptr), status::badArgument);
}

// ---- Errors raised for the host, the running test and the handler test ------------------------

constexpr const char* Trapping =
    "Sub Main\nOn Error GoTo handler\nPrint \"ask\"\nPrint \"not reached\"\nExit Sub\n"
    "handler:\nPrint Err\nExit Sub\nEnd Sub\n";
// Without an On Error the raised error ends the run. The first Print is the moment at which the
// host acts, and "not reached" in the output would mean that the script had gone on.
constexpr const char* Untrapped = "Sub Main\nPrint \"ask\"\nPrint \"not reached\"\nEnd Sub\n";

TEST_F(HostEntriesTest, AnErrorRaisedByTheHostIsTrappedByTheRunningCode) {
    Module* m = compile(Trapping);
    ASSERT_NE(m, nullptr);
    // The handler prints Err, which is another output request. Without this flag the host would
    // raise the error again from inside the handler.
    bool raised = false;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request != RequestOutputLine || raised) return 0;
        raised = true;
        // While code runs, this call does not return: control leaves the callback and goes on at
        // the script's handler. The statement after it is therefore a failure, and host code must
        // finish its own work before raising.
        ops().raiseErrorForHost(engine, CurrentContext, 77, u"the host says no", charset::engine);
        ADD_FAILURE() << "control came back";
        return 0;
    };
    EXPECT_EQ(runMain(m), 0);
    EXPECT_EQ(output(), "ask| 77 |");
}

// Finds the text of the first error report in the recorded requests. The answer is empty both when
// nothing was reported and when the report had no text, so a test that expects a report checks for
// emptiness too.
std::string reportedText(const std::vector<SeenRequest>& seen) {
    for (const SeenRequest& r : seen)
        if (r.request == RequestReportError) return r.argumentText;
    return {};
}

TEST_F(HostEntriesTest, AnUntrappedErrorOfTheHostIsReportedWithItsText) {
    Module* m = compile(Untrapped);
    ASSERT_NE(m, nullptr);
    // No `raised` flag is needed here, since the error ends the run and no second output line
    // follows.
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request == RequestOutputLine)
            ops().raiseErrorForHost(engine, CurrentContext, 77, u"the host says no", charset::engine);
        return 0;
    };
    EXPECT_EQ(runMain(m), 77);
    EXPECT_EQ(output(), "ask|");
    EXPECT_NE(reportedText(seen).find("the host says no"), std::string::npos) << reportedText(seen);
}

TEST_F(HostEntriesTest, WithoutTextTheErrorHasItsOwnMessage) {
    Module* m = compile(Untrapped);
    ASSERT_NE(m, nullptr);
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        // Through the call hook's default, entry 101.
        if (request == RequestOutputLine) ops().runWithHook(engine, DefaultContext, 11, nullptr, charset::engine);
        return 0;
    };
    EXPECT_EQ(runMain(m), 11);
    EXPECT_EQ(output(), "ask|");
    EXPECT_FALSE(reportedText(seen).empty());
    EXPECT_EQ(reportedText(seen).find("the host says no"), std::string::npos);
}

TEST_F(HostEntriesTest, RaiseErrorForHostRefusesOutsideARunAndForUnknownContexts) {
    // Nothing runs yet, so a known context gives notAvailable. The unknown one below gives
    // badArgument in the same state, which shows that the two refusals are told apart even without
    // a run.
    EXPECT_EQ(ops().raiseErrorForHost(engine, CurrentContext, 5, nullptr, charset::engine), status::notAvailable);
    ExecContext stranger{};
    EXPECT_EQ(ops().raiseErrorForHost(engine, reinterpret_cast<uintptr_t>(&stranger), 5, nullptr, charset::engine),
              status::badArgument);
}

TEST_F(HostEntriesTest, RaiseIfRunningRaisesOverflowOnlyWhileCodeRuns) {
    // Outside a run the call simply answers ok. The same call made from the callback below raises
    // error 6, which the script's handler traps and prints.
    EXPECT_EQ(ops().raiseIfRunning(engine, 0, 0), status::ok);
    Module* m = compile(Trapping);
    ASSERT_NE(m, nullptr);
    bool raised = false;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request != RequestOutputLine || raised) return 0;
        raised = true;
        ops().raiseIfRunning(engine, 0, 0);
        return 0;
    };
    EXPECT_EQ(runMain(m), 0);
    EXPECT_EQ(output(), "ask| 6 |");
}

TEST_F(HostEntriesTest, ContextHasHandlerLooksAtTheFramesOfTheRun) {
    Module* m = compile(
        "Sub Inner\nPrint \"inner\"\nEnd Sub\n"
        "Sub Keyed\nOn Error 11 GoTo h\nPrint \"keyed\"\nExit Sub\nh:\nEnd Sub\n"
        "Sub Main\nOn Error GoTo h\nInner\nKeyed\nExit Sub\nh:\nEnd Sub\n"
        "Sub Bare\nPrint \"bare\"\nEnd Sub\n");
    ASSERT_NE(m, nullptr);
    std::vector<uint32_t> answers;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request != RequestOutputLine) return 0;
        // Each printed line adds four answers in the order key 11 option 0, key 11 option 1, key
        // 12 option 0, key 12 option 1. Option 1 looks at the innermost frame alone. Three printed
        // lines make the twelve values compared below.
        for (uint16_t key : {uint16_t(11), uint16_t(12)})
            for (uint32_t option : {0u, 1u})
                answers.push_back(ops().contextHasHandler(engine, CurrentContext, key, option));
        return 0;
    };
    EXPECT_EQ(runMain(m), 0);
    // Bare is called by the host itself and not from Main, as otherwise Main's handler would be
    // found beneath it.
    ops().callModuleProcedure(engine, m, record(m, u"BARE"), 0, nullptr, 0);
    // inner: Main's handler takes every key, but not in the innermost frame alone; keyed: its own
    // handler takes 11 only, Main's every key; bare: none.
    EXPECT_EQ(answers, (std::vector<uint32_t>{1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(ops().contextHasHandler(engine, CurrentContext, 11, 0), 0u);  // nothing runs
}

TEST_F(HostEntriesTest, HostFailureCodesRaiseFatalErrorsOrAnswer) {
    // Codes 4 and 6 are answered with 1; 0, 7, 100 and a null pointer with 0. Codes 1, 2, 3 and 5
    // do not return at all but throw.
    for (uint32_t code : {4u, 6u}) {
        uint32_t failure[1] = {code};
        EXPECT_EQ(ops().handleHostFailureCode(failure), 1u) << code;
    }
    for (uint32_t code : {0u, 7u, 100u}) {
        uint32_t failure[1] = {code};
        EXPECT_EQ(ops().handleHostFailureCode(failure), 0u) << code;
    }
    EXPECT_EQ(ops().handleHostFailureCode(nullptr), 0u);
    // Each pair is a failure code and the error number it must raise: 1, 2 and 5 give 5, while 3
    // gives 6. No engine is passed and no script runs, so the ScriptError arrives directly in this
    // test's catch.
    for (auto [code, fatal] : {std::pair{1u, 5u}, {2u, 5u}, {5u, 5u}, {3u, 6u}}) {
        uint32_t failure[1] = {code};
        try {
            ops().handleHostFailureCode(failure);
            ADD_FAILURE() << "code " << code << " came back";
        } catch (const ScriptError& error) {
            EXPECT_EQ(error.number(), fatal) << code;
        }
    }
}

// ---- Contexts -----------------------------------------------------------------------------------

TEST_F(HostEntriesTest, HandlesResolveToTheCurrentAndTheDefaultContext) {
    ExecContext* made = nullptr;
    ASSERT_EQ(ops().createExecContext(engine, &made), status::ok);
    EXPECT_EQ(ops().resolveExecContext(engine, DefaultContext), engine->defaultContext);
    EXPECT_EQ(ops().resolveExecContext(engine, CurrentContext), engine->currentContext);
    EXPECT_EQ(ops().resolveExecContext(engine, reinterpret_cast<uintptr_t>(made)), made);
    EXPECT_EQ(ops().isEngineContext(engine, made), 1u);
    EXPECT_EQ(ops().isEngineContext(engine, engine->defaultContext), 1u);
    ExecContext stranger{};
    EXPECT_EQ(ops().isEngineContext(engine, &stranger), 0u);
    EXPECT_EQ(ops().isEngineContext(engine, nullptr), 0u);
    Module* m = emptyModule(u"Loaded");
    EXPECT_EQ(ops().isLoadedModule(engine, m), 1u);
    Module foreign{};
    EXPECT_EQ(ops().isLoadedModule(engine, &foreign), 0u);
    EXPECT_EQ(ops().deleteExecContext(engine, reinterpret_cast<uintptr_t>(made)), status::ok);
    // After the deletion `made` is only an address to look up and must not be dereferenced.
    EXPECT_EQ(ops().isEngineContext(engine, made), 0u);
}

TEST_F(HostEntriesTest, SelectingAContextAnswersThePreviousOne) {
    ExecContext* made = nullptr;
    ASSERT_EQ(ops().createExecContext(engine, &made), status::ok);
    ExecContext* original = engine->currentContext;
    EXPECT_EQ(ops().selectExecContext(engine, CurrentContext), original);  // only asks
    EXPECT_EQ(engine->currentContext, original);
    ExecContext stranger{};
    // A refused selection returns the current context just as a successful one does. The return
    // value alone does not tell them apart, so engine->currentContext is checked each time.
    EXPECT_EQ(ops().selectExecContext(engine, reinterpret_cast<uintptr_t>(&stranger)), original);
    EXPECT_EQ(engine->currentContext, original);  // a foreign pointer keeps it
    EXPECT_EQ(ops().selectExecContext(engine, reinterpret_cast<uintptr_t>(made)), original);
    EXPECT_EQ(engine->currentContext, made);
    EXPECT_EQ(ops().selectExecContext(engine, DefaultContext), made);
    EXPECT_EQ(engine->currentContext, engine->defaultContext);
}

TEST_F(HostEntriesTest, ContextUserDataAnswersTheOldValueAndUnknownContextsZero) {
    ExecContext* made = nullptr;
    ASSERT_EQ(ops().createExecContext(engine, &made), status::ok);
    auto handle = reinterpret_cast<uintptr_t>(made);
    EXPECT_EQ(ops().getContextUserData(engine, handle), 0u);
    // Setting works as an exchange: the first call returns the initial 0, the second the 5 just
    // stored, and 6 remains.
    EXPECT_EQ(ops().setContextUserData(engine, handle, 5), 0u);
    EXPECT_EQ(ops().setContextUserData(engine, handle, 6), 5u);
    EXPECT_EQ(ops().getContextUserData(engine, handle), 6u);
    // Creating a context does not select it, so the default one is still current here and the 9
    // written through one handle is read back through the other.
    EXPECT_EQ(ops().setContextUserData(engine, DefaultContext, 9), 0u);
    EXPECT_EQ(ops().getContextUserData(engine, CurrentContext), 9u);
    ExecContext stranger{};
    EXPECT_EQ(ops().setContextUserData(engine, reinterpret_cast<uintptr_t>(&stranger), 1), 0u);
    // An unknown context reads as 0, the same as one whose data was never set, so a host cannot
    // use 0 to tell whether a context exists.
    EXPECT_EQ(ops().getContextUserData(engine, reinterpret_cast<uintptr_t>(&stranger)), 0u);
}

TEST_F(HostEntriesTest, DeletingTheDefaultOrAStackedContextGives16) {
    EXPECT_EQ(ops().deleteExecContext(engine, DefaultContext), status::contextRefused);
    EXPECT_EQ(ops().deleteExecContext(engine, reinterpret_cast<uintptr_t>(engine->defaultContext)),
              status::contextRefused);
    ExecContext stranger{};
    EXPECT_EQ(ops().deleteExecContext(engine, reinterpret_cast<uintptr_t>(&stranger)), status::badArgument);
    // A context running code is on the context stack.
    ExecContext* made = nullptr;
    ASSERT_EQ(ops().createExecContext(engine, &made), status::ok);
    // The run must take place in the new context. In the default one the deletion would be refused
    // anyway, and the test would show nothing about the context stack.
    ops().selectExecContext(engine, reinterpret_cast<uintptr_t>(made));
    Module* m = compile("Sub Main\nPrint \"x\"\nEnd Sub\n");
    ASSERT_NE(m, nullptr);
    ApiStatus whileRunning = 0;
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        // The deletion is tried from inside the Print, while Main is still running. The status is
        // stored and checked after the run.
        if (request == RequestOutputLine) whileRunning = ops().deleteExecContext(engine, CurrentContext);
        return 0;
    };
    EXPECT_EQ(runMain(m), 0);
    EXPECT_EQ(whileRunning, status::contextRefused);
    EXPECT_EQ(ops().isEngineContext(engine, made), 1u);
    // Once the run is over it goes, and the first context of the list is current.
    EXPECT_EQ(ops().deleteExecContext(engine, CurrentContext), status::ok);
    EXPECT_EQ(engine->currentContext, engine->firstContext);
}

TEST_F(HostEntriesTest, StoppingAContextEndsItsSuspendedFrames) {
    Module* m = compile("Sub Main\nPrint \"before\"\nStop\nPrint \"after\"\nEnd Sub\n");
    ASSERT_NE(m, nullptr);
    // The host suspends the run where it stops.
    answer = [](int32_t request, uintptr_t, void*) -> uint16_t {
        // Output lines and error reports are answered normally with 0; any other request, which
        // includes the one made by Stop, gets 2.
        return request == RequestOutputLine || request == RequestReportError ? 0 : 2;
    };
    ApiStatus suspended = ops().callModuleProcedure(engine, m, record(m, u"MAIN"), 0, nullptr, 0);
    // Any status from 2 to 5 is accepted as a suspended run. These are assertions because the
    // steps below make sense only while frames are suspended.
    ASSERT_GE(suspended, 2);
    ASSERT_LE(suspended, 5);
    // The order matters: the suspended frames keep the module in use, so it can be deleted only
    // after stopExecContext has ended them. The output stays at "before|", as the rest of Main is
    // dropped and not resumed.
    EXPECT_EQ(ops().deleteModule(engine, m), status::moduleInUse);
    EXPECT_EQ(ops().stopExecContext(engine, CurrentContext, 0), status::ok);
    EXPECT_EQ(output(), "before|");
    EXPECT_EQ(ops().deleteModule(engine, m), status::ok);
    ExecContext stranger{};
    EXPECT_EQ(ops().stopExecContext(engine, reinterpret_cast<uintptr_t>(&stranger), 0), status::badArgument);
}

}  // namespace
}  // namespace vkscript::testing
