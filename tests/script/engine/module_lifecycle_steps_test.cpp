// The steps of compiling and unloading as a host sees them: option flags, the current module as
// target, USE lists, nested compiles, failed replacements, variables and definitions at unload.
#include <filesystem>
#include <functional>
#include <fstream>

#include "module/module_records.h"
#include "engine/module_compile_fixture.h"
#include "scratch_folder.h"
#include "runtime/string_heap.h"

namespace vkscript::testing {
namespace {

// Swaps the real compiler for a small one, so that a test can look at a module in the middle of
// its compile.
class StepsTest : public CompileTest {
protected:
    // A compiler of the test's own: notes the module's flags while it runs and adds one sub.
    static uint16_t notesFlagsAndAddsASub(ModuleCompile& compile) {
        // Taken here because the marks for a running compile are cleared when it ends and could
        // not be seen afterwards. The source text is never read, which is why tests using this
        // compiler pass an empty one.
        flagsWhileCompiling = compile.module->flags;
        compiledInto = compile.module;
        RecordBuilder records(compile.module);
        Assembler code(compile.module);
        uint16_t start = code.position();
        code.op(opEndProcedure);
        code.finish();
        records.procedure(u"ADDED", RecordSub, start, {}, {});
        return 0;
    }
    // Static because the compiler function has no test object to write to. Nothing resets these
    // two, so they describe the latest compile that went through the function above.
    inline static uint16_t flagsWhileCompiling = 0;
    inline static Module* compiledInto = nullptr;
};

// The long name has 38 + 5 = 43 characters, and the first 40 survive: 38 times N, then "AB". The
// cut applies alike to empty, compiled and renamed modules.
TEST_F(StepsTest, ModuleNamesKeepFortyCharactersUpperCased) {
    const std::u16string longName = std::u16string(38, u'n') + u"abcde";
    const std::string kept = std::string(38, 'N') + "AB";
    Module* empty = emptyModule(longName.c_str());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(textOf(empty->name), kept);
    // Frees the shortened name. The compile below cuts its own name to the same 40 characters and
    // would otherwise find it taken.
    EXPECT_EQ(ops().renameModule(engine, empty, u"Short", charset::engine), status::ok);
    Module* compiled = nullptr;
    ASSERT_EQ(compileText(longName.c_str(), u"x = 1\n", &compiled), status::ok);
    EXPECT_EQ(textOf(compiled->name), kept);
    // With "z" in front the name has 44 characters and is cut to Z, 38 times N and A. That differs
    // from the compiled module's name, so the rename goes through and the old name still finds the
    // compiled module.
    EXPECT_EQ(ops().renameModule(engine, empty, (u"z" + longName).c_str(), charset::engine), status::ok);
    EXPECT_EQ(textOf(ops().refreshModuleNamePointer(engine, empty)), "Z" + kept.substr(0, 39));
    EXPECT_EQ(ops().findModuleByName(engine, kept.c_str(), charset::singleByte), compiled);
}

TEST_F(StepsTest, CompileOptionsSetTheirModuleFlags) {
    runCompiler = notesFlagsAndAddsASub;
    struct Case {
        uint32_t option;
        uint16_t flag;
    };
    const Case cases[] = {
        {compile_option::option08, 0x0010},    {compile_option::immediate, 0x0020},
        {compile_option::option20, 0x0080},    {compile_option::includeAtStatement, 0x0400},
        {compile_option::byteSwapped, 0x0800}, {compile_option::gateA, 0x1000},
        {compile_option::gateB, 0x2000},
    };
    constexpr uint16_t optionFlags = 0x0010 | 0x0020 | 0x0080 | 0x0400 | 0x0800 | 0x1000 | 0x2000;
    int n = 0;
    for (const Case& c : cases) {
        // Gives each case a name of its own, OPTA to OPTG, since the modules of earlier cases stay
        // loaded.
        std::u16string name = u"OPT" + std::u16string(1, char16_t(u'A' + n++));
        Module* made = nullptr;
        ASSERT_EQ(compileText(name.c_str(), u"", &made, c.option), status::ok) << c.option;
        // Masking with the whole set and comparing with a single flag shows two things at once:
        // the option sets its flag, and it sets none of the others.
        EXPECT_EQ(flagsWhileCompiling & optionFlags, c.flag) << c.option;
        EXPECT_NE(flagsWhileCompiling & ModuleBeingCompiled, 0) << c.option;
        EXPECT_EQ(flagsWhileCompiling & ModuleIntoExisting, 0) << c.option;
        // The compile's own marks are gone once it ends; the option flags stay.
        EXPECT_EQ(made->flags & (ModuleBeingCompiled | ModuleIntoExisting), 0) << c.option;
        EXPECT_EQ(made->flags & optionFlags, c.flag) << c.option;
    }
}

// With intoExisting and a null module address, the engine's current module becomes the target and
// is written back to the caller. The empty name plays no part in finding it.
TEST_F(StepsTest, CompilingIntoExistingWithoutAModuleTakesTheCurrentOne) {
    Module* current = nullptr;
    ASSERT_EQ(compileText(u"Current", u"x = 1\n", &current), status::ok);
    ASSERT_EQ(engine->currentModule, current);
    runCompiler = notesFlagsAndAddsASub;
    Module* into = nullptr;
    ASSERT_EQ(compileText(u"", u"", &into, compile_option::intoExisting), status::ok);
    EXPECT_EQ(into, current);
    EXPECT_EQ(compiledInto, current);
    EXPECT_NE(flagsWhileCompiling & ModuleIntoExisting, 0);
    EXPECT_EQ(current->flags & (ModuleBeingCompiled | ModuleIntoExisting), 0);
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, current, u"Added", &offset, charset::engine), status::ok);
    // No second announcement and no second entry in the loaded modules.
    EXPECT_EQ(count(RequestModuleCreated), 1u);
    // The module stands directly before the global one in the list, as it did after its first
    // compile. A second entry would show up between them.
    EXPECT_EQ(current->allModulesLink.next, engine->globalModule);
}

TEST_F(StepsTest, AUseListReachesTheCompiler) {
    const void* useList[] = {u"Library", nullptr};
    source.text = u"x = 1\n";
    Module* made = nullptr;
    EXPECT_EQ(ops().compileModule(engine, u"User", 0, &source, useList, sourceInMemory, &errorCallback, 0, &made),
              status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].number, 0xD0E1);
    EXPECT_EQ(diagnostics[0].line, 0);
    EXPECT_EQ(diagnostics[0].text, "Cannot use the module: Library");
    EXPECT_EQ(made, nullptr);
    // An empty list is no USE at all.
    const void* none[] = {nullptr};
    diagnostics.clear();
    EXPECT_EQ(ops().compileModule(engine, u"User", 0, &source, none, sourceInMemory, &errorCallback, 0, &made),
              status::ok);
    EXPECT_TRUE(diagnostics.empty());
}

// Runs the tests with an engine whose host speaks the single-byte set. The choice has to be made
// before the base SetUp, so that everything set up there already sees it.
class HostSetStepsTest : public StepsTest {
protected:
    void SetUp() override {
        charset_ = charset::singleByte;
        StepsTest::SetUp();
    }
};

// The module's name and the USE names are both single-byte here. Read as 16-bit text they would
// not come back as "Shared" in the message.
TEST_F(HostSetStepsTest, UseNamesComeInTheHostsSet) {
    const void* useList[] = {"Shared", nullptr};
    source.text = u"x = 1\n";
    Module* made = nullptr;
    EXPECT_EQ(ops().compileModule(engine, "User", 0, &source, useList, sourceInMemory, &errorCallback, 0, &made),
              status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].text, "Cannot use the module: Shared");
}

TEST_F(HostSetStepsTest, DiagnosticsReachTheHostAsCopiesInItsSet) {
    Module* m = emptyModule(u"Told");
    // No compile runs in this test, so the callback that a compile would have left in the module
    // is put there by hand.
    m->errorCallback = reinterpret_cast<void*>(&errorCallback);
    m->errorCallbackFlag = 1;
    uint32_t live = liveStrings(engine)->count();
    callbackAnswer = 5;
    // What the host's callback answers, here 5, is passed back unchanged as the result.
    EXPECT_EQ(compileErrorCallback(engine, m, 0, 0xD001, 4, u"Bad thing", u"part.vks"), 5);
    // From here on the include's name is held back: the second diagnostic is given "part.vks" just
    // like the first, but the host sees no name.
    m->flags |= ModuleIncludeAtStatement;
    EXPECT_EQ(compileErrorCallback(engine, m, 2, 0xD001, 4, u"Other thing", u"part.vks"), 5);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_EQ(diagnostics[0].text, "Bad thing");
    EXPECT_TRUE(diagnostics[0].hasName);
    EXPECT_EQ(diagnostics[1].text, "Other thing");
    EXPECT_FALSE(diagnostics[1].hasName);
    // The converted copies are released once the host has answered.
    EXPECT_EQ(liveStrings(engine)->count(), live);
}

TEST_F(StepsTest, ACompileInsideTheAnnouncementLeavesTheOuterOneOnTop) {
    Module* outer = nullptr;
    Module* foundWhileCompiling = nullptr;
    ApiStatus innerStatus = 0;
    ApiStatus emptyStatus = 0;
    InMemorySource inner{u"y = * 2\n", nullptr, 0};
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        // Acts once, for the announcement of the module on top of the compiling stack. `outer` is
        // set before the inner compile starts, so an announcement from that compile returns at
        // once and does not nest further.
        if (request != RequestModuleCreated || record != engine->compilingModules.first || outer) return 0;
        outer = static_cast<Module*>(record);
        // A module being compiled is found by name and holds its name.
        foundWhileCompiling = ops().findModuleByName(engine, u"OUTER", charset::engine);
        Module* other = nullptr;
        emptyStatus = ops().createEmptyModule(engine, charset::engine, u"Outer", &other);
        Module* failed = nullptr;
        // The inner source has a syntax error, so this compile fails while the outer one is still
        // open. Its cleanup must take only its own module off the stack.
        innerStatus =
            ops().compileModule(engine, u"Inner", 0, &inner, nullptr, sourceInMemory, &errorCallback, 0, &failed);
        return 0;
    };
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Outer", u"x = 1\n", &made), status::ok);
    EXPECT_EQ(made, outer);
    EXPECT_EQ(foundWhileCompiling, outer);
    EXPECT_EQ(emptyStatus, status::moduleLoaded);
    EXPECT_EQ(innerStatus, status::compileFailed);
    EXPECT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(ops().findModuleByName(engine, u"INNER", charset::engine), nullptr);
    // The inner failure must not leave the engine pointing at the module that went away: the outer
    // module ends up current and loaded, and the compiling stack is empty.
    EXPECT_EQ(engine->currentModule, made);
    EXPECT_EQ(engine->compilingModules.first, nullptr);
    EXPECT_TRUE(isLoadedModule(engine, made));
}

// A host that tries to take away the module a compile is filling.
struct DeletesWhileCompiling {
    inline static Module* target = nullptr;
    inline static std::vector<ApiStatus> statuses;
    static uint16_t callback(Engine* engine, Module*, uint16_t, uint16_t, uint16_t, const void*, const void*) {
        // Reached from inside a compile, as a diagnostic is being delivered. The target is only
        // half filled then, and deleting it would pull it away from the compiler.
        statuses.push_back(engine->operations->deleteModule(engine, target));
        return 0;
    }
};

// Two ways of losing a module in mid-compile are tried: deleting it from the error callback, and
// replacing it by name from the announcement. Both must be refused with moduleInUse and leave the
// module findable.
TEST_F(StepsTest, TheModuleACompileFillsCannotBeTakenAway) {
    Module* target = nullptr;
    ASSERT_EQ(compileText(u"Target", u"x = 1\n", &target), status::ok);
    DeletesWhileCompiling::target = target;
    DeletesWhileCompiling::statuses.clear();
    source.text = u"y = * 1\n";
    Module* into = target;
    EXPECT_EQ(ops().compileModule(engine, nullptr, 0, &source, nullptr, sourceInMemory,
                                  &DeletesWhileCompiling::callback, compile_option::intoExisting, &into),
              status::compileFailed);
    // A vector with one entry also shows that the bad source gave exactly one diagnostic.
    EXPECT_EQ(DeletesWhileCompiling::statuses, (std::vector<ApiStatus>{status::moduleInUse}));
    EXPECT_EQ(ops().findModuleByName(engine, u"TARGET", charset::engine), target);

    // Nor can a compile inside the announcement replace the new module that is announced.
    ApiStatus replaced = 0;
    Module* announced = nullptr;
    InMemorySource inner{u"z = 1\n", nullptr, 0};
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        // Only the first announcement counts. Without the check on `announced`, an announcement
        // sent by the inner compile would start yet another one.
        if (request != RequestModuleCreated || announced) return 0;
        announced = static_cast<Module*>(record);
        Module* other = nullptr;
        replaced = ops().compileModule(engine, u"Fresh", 0, &inner, nullptr, sourceInMemory, &errorCallback,
                                       compile_option::replace, &other);
        return 0;
    };
    Module* fresh = nullptr;
    ASSERT_EQ(compileText(u"Fresh", u"x = 2\n", &fresh), status::ok);
    EXPECT_EQ(replaced, status::moduleInUse);
    EXPECT_EQ(fresh, announced);
    EXPECT_EQ(ops().findModuleByName(engine, u"FRESH", charset::engine), fresh);
}

TEST_F(StepsTest, NoCompileGoesIntoAModuleWhileItRunsOrIsCompiled) {
    Module* running = emptyModule(u"Running");
    Assembler code(running);
    RecordBuilder records(running);
    uint16_t start = code.position();
    code.op(opPushText, {records.name(u"a")}).op(opPrintLine, {1});
    code.op(opPushText, {records.name(u"b")}).op(opPrintLine, {1}).op(opEndProcedure);
    code.finish();
    uint16_t sub = records.procedure(u"TWO", RecordSub, start, {}, {});
    // Enough source to grow the code area, were it compiled.
    std::u16string text;
    // Makes 26 * 8 = 208 subs, PAA to PZH. The first and the last name are looked up later to tell
    // whether any, or all, of this source went in.
    for (char16_t c = u'A'; c <= u'Z'; ++c)
        for (char16_t d = u'A'; d <= u'H'; ++d)
            text += u"Sub P" + std::u16string{c, d} + u"\nPrint \"" + std::u16string(8, c) + u"\"\nEnd Sub\n";
    InMemorySource more{text.c_str(), nullptr, 0};
    std::vector<ApiStatus> statuses;
    // Tries a compile at two moments. The first output line targets the running module by its
    // address. The announcement leaves `into` null, which stands for the current module, the very
    // one being compiled. Other requests are answered with 0.
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        Module* into = nullptr;
        // The check for an empty list limits this to the first line, so the line "b" does not try
        // again.
        if (request == RequestOutputLine && statuses.empty()) into = running;
        // The announced module is the current one, on the compiling stack.
        if (request == RequestModuleCreated && record == engine->currentModule)
            into = nullptr;
        else if (!into)
            return 0;
        statuses.push_back(ops().compileModule(engine, nullptr, 0, &more, nullptr, sourceInMemory, &errorCallback,
                                               compile_option::intoExisting, &into));
        return 0;
    };
    // Noted before the run to show that the refused compile added no code under it. Line "b"
    // coming out after the attempt shows that the run went on undisturbed.
    uint16_t codeSize = running->codeSize;
    EXPECT_EQ(ops().callModuleProcedure(engine, running, sub, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(running->codeSize, codeSize);
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Fresh", u"x = 1\n", &made), status::ok);
    EXPECT_EQ(statuses, (std::vector<ApiStatus>{status::moduleInUse, status::moduleInUse}));
    EXPECT_EQ(made->flags & ModuleBeingCompiled, 0);
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, made, u"PAA", &offset, charset::engine), status::noSuchName);
    // Once the run is over the module takes more source.
    answer = nullptr;
    Module* into = running;
    EXPECT_EQ(ops().compileModule(engine, nullptr, 0, &more, nullptr, sourceInMemory, &errorCallback,
                                  compile_option::intoExisting, &into),
              status::ok);
    // PZH is the last sub of the text, so finding it means the whole source was taken in.
    EXPECT_EQ(ops().findSymbolInModule(engine, running, u"PZH", &offset, charset::engine), status::ok);
    // The code area has grown past its starting size, so the source was indeed large enough to
    // have moved things under the run.
    EXPECT_GT(running->codeCapacity, NewModuleAreaBytes);
}

// With a null error callback the status is the only sign of failure. Compiling under the same name
// again shows that the failed attempt did not keep it.
TEST_F(StepsTest, ACompileWithoutAnErrorCallbackFailsQuietly) {
    std::u16string longName(41, u'n');
    std::u16string text = u"Dim " + longName + u"1\nDim " + longName + u"2\n";
    source.text = text.c_str();
    Module* made = nullptr;
    EXPECT_EQ(ops().compileModule(engine, u"Quiet", 0, &source, nullptr, sourceInMemory, nullptr, 0, &made),
              status::compileFailed);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(ops().findModuleByName(engine, u"QUIET", charset::engine), nullptr);
    source.text = u"x = 1\n";
    EXPECT_EQ(ops().compileModule(engine, u"Quiet", 0, &source, nullptr, sourceInMemory, nullptr, 0, &made),
              status::ok);
}

TEST_F(StepsTest, IncludeDiagnosticsCarryTheIncludeOrMoveToItsStatement) {
    ScratchFolder scratch("module_lifecycle_steps-");
    ASSERT_TRUE(scratch.made());
    const std::string& folder = scratch.path();
    // Binary mode keeps the line ends exactly as written; text mode on Windows would add another
    // carriage return. The stream is a temporary, so the file is flushed and closed by the end of
    // this statement, before the compile reads it.
    std::ofstream(folder + "/part.vks", std::ios::binary) << "y = 2\r\ny = 3\r\ny = * 2\r\n";
    std::u16string text = u"x = 1\n%Include \"" + u16(folder) + u"/part.vks\"\nz = 3\n";
    struct Case {
        uint32_t options;
        uint16_t includeLine, line;
        bool hasName;
    };
    for (const Case& c : {Case{0, 0, 3, true}, Case{compile_option::includeAtStatement, 3, 2, false}}) {
        diagnostics.clear();
        Module* made = nullptr;
        EXPECT_EQ(compileText(u"Includer", text.c_str(), &made, c.options), status::compileFailed) << c.options;
        ASSERT_EQ(diagnostics.size(), 1u) << c.options;
        EXPECT_EQ(diagnostics[0].number, 0xD001) << c.options;
        EXPECT_EQ(diagnostics[0].includeLine, c.includeLine) << c.options;
        EXPECT_EQ(diagnostics[0].line, c.line) << c.options;
        EXPECT_EQ(diagnostics[0].hasName, c.hasName) << c.options;
    }
}

TEST_F(StepsTest, AnImmediateCompileRunsEachModuleStatementAsItComes) {
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Now", u"Print \"one\"\nPrint \"two\"\n", &made, compile_option::immediate), status::ok)
        << (diagnostics.empty() ? "" : diagnostics[0].text);
    EXPECT_EQ(lines(), (std::vector<std::string>{"one", "two"}));
    // Nothing is left to run at the first call.
    EXPECT_EQ(ops().callModuleProcedure(engine, made, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines().size(), 2u);
    // Without the option the statements wait for the first call.
    Module* later = nullptr;
    ASSERT_EQ(compileText(u"Later", u"Print \"three\"\n", &later), status::ok);
    EXPECT_EQ(lines().size(), 2u);
    EXPECT_EQ(ops().callModuleProcedure(engine, later, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines().back(), "three");
}

// The old module is unloaded even though its successor does not compile, so a failed replacement
// has no way back. The caller's address is cleared, and the global module becomes current again
// because the old one had been.
TEST_F(StepsTest, AFailedReplacementLeavesNeitherModule) {
    Module* first = nullptr;
    ASSERT_EQ(compileText(u"Swap", u"x = 1\n", &first), status::ok);
    Module* address = first;
    EXPECT_EQ(compileText(u"Swap", u"x = * 1\n", &address, compile_option::replace), status::compileFailed);
    EXPECT_EQ(address, nullptr);
    EXPECT_EQ(count(RequestModuleUnloaded), 1u);
    EXPECT_EQ(ops().findModuleByName(engine, u"SWAP", charset::engine), nullptr);
    EXPECT_EQ(engine->currentModule, engine->globalModule);
}

// Every allocation of a module entry failing in turn: each run fails, leaving the lists as they
// were and nothing more allocated, until the run in which no allocation fails.
TEST_F(StepsTest, RunningOutOfMemoryAtAnyStepOfMakingAModuleLeavesNothing) {
    const char16_t* text = u"Dim s As String\nSub Main\ns = \"x\"\nEnd Sub\n";
    Module* warm = nullptr;  // the first compile loads what every later one shares
    ASSERT_EQ(compileText(u"Warm", text, &warm), status::ok);
    // Removes the module but keeps what the first compile loaded. The lists are then back to the
    // global module alone, which is what the checks in the loop compare with.
    ASSERT_EQ(ops().deleteModule(engine, warm), status::ok);
    struct Case {
        const char* what;
        std::function<ApiStatus(Module**)> make;
    };
    const Case cases[] = {
        {"compile", [&](Module** made) { return compileText(u"Scarce", text, made); }},
        {"empty module",
         [&](Module** made) { return ops().createEmptyModule(engine, charset::engine, u"Scarce", made); }},
    };
    for (const Case& c : cases) {
        // Counted after the warm-up, so that blocks loaded once and kept are not taken for leaks.
        uint32_t held = host.heaps.liveBlocks();
        uint32_t failures = 0;
        for (uint32_t n = 1; n < 2000; ++n) {
            // Makes the n-th allocation from here on fail. As n rises by one each round, the
            // failure moves one step further through the work until the work ends before reaching
            // it.
            host.failAllocationAt(n);
            Module* made = nullptr;
            // This local hides the fixture's member of the same name, which answers host requests;
            // here it is only a status.
            ApiStatus answer = c.make(&made);
            // Switched off before anything is checked, so that the lookups and the deletion below
            // cannot run into the planned failure themselves.
            host.failAllocationAt(0);
            if (answer == status::ok) {
                EXPECT_EQ(ops().deleteModule(engine, made), status::ok) << c.what;
                EXPECT_EQ(host.heaps.liveBlocks(), held) << c.what;
                break;
            }
            ++failures;
            EXPECT_EQ(made, nullptr) << c.what << " " << n;
            EXPECT_EQ(ops().findModuleByName(engine, u"SCARCE", charset::engine), nullptr) << c.what << " " << n;
            EXPECT_EQ(engine->compilingModules.first, nullptr) << c.what << " " << n;
            EXPECT_EQ(engine->currentModule, engine->globalModule) << c.what << " " << n;
            EXPECT_EQ(engine->allModules.first, engine->globalModule) << c.what << " " << n;
            // Stops the test at the first leak. Blocks left over would put every later count off
            // as well and hide which allocation caused it.
            ASSERT_EQ(host.heaps.liveBlocks(), held) << c.what << " allocation " << n << ": " << host.heldReport();
        }
        // Guards against a test that proves nothing: had the entry succeeded in the first rounds,
        // hardly any failure path would have been tried.
        EXPECT_GT(failures, 2u) << c.what;
    }
}

TEST_F(StepsTest, UnloadingReleasesTheModulesVariables) {
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Holder", u"Dim s As String\nSub Fill\ns = \"zz\"\nEnd Sub\n", &made), status::ok)
        << (diagnostics.empty() ? "" : diagnostics[0].text);
    uint16_t fill = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, made, u"Fill", &fill, charset::engine), status::ok);
    // Counted after the compile, so that the only difference the run makes is the one string that
    // Fill stores in s.
    uint32_t before = liveStrings(engine)->count();
    ASSERT_EQ(ops().callModuleProcedure(engine, made, fill, 0, nullptr, 0), status::ok);
    EXPECT_EQ(liveStrings(engine)->count(), before + 1);
    EXPECT_EQ(ops().deleteModule(engine, made), status::ok);
    EXPECT_EQ(liveStrings(engine)->count(), before);
}

// The front end's compile goes through, then the compile is refused: what its statements stored
// must go with the module.
uint16_t compilesThenRefuses(ModuleCompile& compile) {
    if (uint16_t failed = compileWithFrontEnd(compile)) return failed;
    compile.report(0, 0xD001, 1, u"refused afterwards", nullptr);
    return status::compileFailed;
}

// The immediate option makes the statements run during the compile, and the printed "zz" proves
// that s was filled. The compile is then refused, and the string count must return to its value
// from before, although the caller never received a module to delete.
TEST_F(StepsTest, AModuleRefusedAfterItsStatementsRanReleasesWhatTheyStored) {
    runCompiler = compilesThenRefuses;
    uint32_t before = liveStrings(engine)->count();
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Half", u"Dim s As String\ns = \"zz\"\nPrint s\n", &made, compile_option::immediate),
              status::compileFailed);
    EXPECT_EQ(lines(), (std::vector<std::string>{"zz"}));
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(liveStrings(engine)->count(), before);
}

TEST_F(StepsTest, UnloadingTellsTheHostWhatLeavesWithTheModule) {
    struct Case {
        const char* what;
        uint8_t definitions;
        bool published;
        bool temporary;
        std::vector<int32_t> requests;  // lifecycle requests in the order sent
    };
    // Request 4 tells of the unload itself, and one more follows for each kind of definition held:
    // 18 constants, 19 variables, 20 procedures, 21 classes. So variables with classes give 4, 19,
    // 21. A temporary module leaves out the 4 but still reports its definitions, as the last case
    // shows with 20 alone.
    const Case cases[] = {
        {"plain", 0, false, false, {4}},
        {"published without definitions", 0, true, false, {4}},
        {"constants", DefinedConstants, true, false, {4, 18}},
        {"variables and classes", DefinedVariables | DefinedClasses, true, false, {4, 19, 21}},
        {"every kind", 0x0F, true, false, {4, 18, 19, 20, 21}},
        {"temporary of Execute", 0, false, true, {}},
        {"temporary with procedures", DefinedProcedures, true, true, {20}},
    };
    int n = 0;
    for (const Case& c : cases) {
        std::u16string name = u"GOING" + std::u16string(1, char16_t(u'A' + n++));
        Module* m = emptyModule(name.c_str());
        // The flags are set by hand; no definitions are made. What is sent at unload follows from
        // these bits.
        m->definitionFlags = c.definitions;
        if (c.published) publishModule(engine, m);
        if (c.temporary) m->flags |= ModuleExecuteTemporary;
        // Drops the requests from making and publishing the module, so that only those of the
        // deletion are compared.
        seen.clear();
        EXPECT_EQ(ops().deleteModule(engine, m), status::ok) << c.what;
        std::vector<int32_t> requests;
        for (const SeenRequest& r : seen)
            if (r.request == RequestModuleUnloaded || (r.request >= 18 && r.request <= 21))
                requests.push_back(r.request);
        EXPECT_EQ(requests, c.requests) << c.what;
        EXPECT_EQ(engine->publishedModules.first, engine->definitionsModule) << c.what;
        // The definitions module is first and last in the published list again, so a published
        // module has left it and an unpublished one has not disturbed it.
        EXPECT_EQ(engine->publishedModules.first->publishedLink.next, nullptr) << c.what;
    }
}

}  // namespace
}  // namespace vkscript::testing
