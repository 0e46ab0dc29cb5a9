// compileModule: sources from memory, a host reader and files; names taken, replaced or in use;
// the host's announcement; diagnostics through the error callback; failed compiles undone.
#include <filesystem>
#include <fstream>

#include "module/module_records.h"
#include "engine/module_compile.h"
#include "engine/module_compile_fixture.h"
#include "scratch_folder.h"

namespace vkscript::testing {
namespace {

// Compiles sources with compileModule and checks both sides of the outcome: the finished module
// with its name, flags and place in the engine, or the engine put back after a refusal or failure.
// compileText supplies text from memory, while other tests pass a reader or a file path. The
// answer hook sees the engine's requests to the host while the compile is still under way, and
// errors reach errorCallback and are gathered in diagnostics. Tests that set runCompiler put their
// own function in place of the compiler, which lets them choose exactly what a compile adds before
// it succeeds or fails.
TEST_F(CompileTest, ATextInMemoryBecomesALoadedModuleAnnouncedToTheHost) {
    Module* announced = nullptr;
    bool standsInForDefinitions = false;
    Module* definitions = engine->definitionsModule;
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request != RequestModuleCreated) return 0;
        announced = static_cast<Module*>(record);
        // This has to be looked at during the request, because the state is temporary: once the
        // compile ends, definitionsModule is the earlier module again and ModuleAnnounced is
        // cleared.
        standsInForDefinitions = engine->definitionsModule == announced && (announced->flags & ModuleAnnounced);
        return 0;
    };
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Prog", u"x = 1\n", &made, 0, 99), status::ok);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(announced, made);
    EXPECT_TRUE(standsInForDefinitions);
    EXPECT_EQ(engine->definitionsModule, definitions);
    EXPECT_EQ(made->flags & (ModuleAnnounced | ModuleBeingCompiled), 0);
    // Module names are stored in upper case, so "Prog" becomes "PROG".
    EXPECT_EQ(textOf(made->name), "PROG");
    EXPECT_EQ(made->hostData, 99u);
    EXPECT_TRUE(isLoadedModule(engine, made));
    EXPECT_EQ(engine->compilingModules.first, nullptr);
    EXPECT_EQ(engine->currentModule, made);
    EXPECT_EQ(source.marker, 0);
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(CompileTest, ATakenNameIsRefusedWith28UnlessReplaced) {
    Module* first = nullptr;
    ASSERT_EQ(compileText(u"Twice", u"x = 1\n", &first), status::ok);
    Module* second = nullptr;
    // Names are compared without regard to case, so "twice" collides with "Twice". The refusal
    // leaves second null and the first module loaded.
    EXPECT_EQ(compileText(u"twice", u"x = 2\n", &second), status::moduleLoaded);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(ops().findModuleByName(engine, u"TWICE", charset::engine), first);
    second = first;
    // Replacing unloads the old module, so first must not be used after this line. The name now
    // leads to the module returned in second.
    ASSERT_EQ(compileText(u"Twice", u"x = 3\n", &second, compile_option::replace), status::ok);
    EXPECT_EQ(count(RequestModuleUnloaded), 1u);
    EXPECT_EQ(ops().findModuleByName(engine, u"TWICE", charset::engine), second);
}

TEST_F(CompileTest, ReplacingAModuleInUseGives31AndKeepsIt) {
    Module* busy = emptyModule(u"Busy");
    uint16_t sub = stoppingSub(busy);
    // The procedure stops midway with status 3 and leaves its frames in the context. They keep the
    // module in use, which is why replacing it is refused below.
    ASSERT_EQ(ops().callModuleProcedure(engine, busy, sub, 0, nullptr, 0), 3);
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Busy", u"x = 1\n", &made, compile_option::replace), status::moduleInUse);
    EXPECT_EQ(ops().findModuleByName(engine, u"BUSY", charset::engine), busy);
    EXPECT_EQ(engine->currentModule, engine->globalModule);
    runSuspendedFrames(context(), true, true);
}

TEST_F(CompileTest, RefusalsOfTheArguments) {
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Prog", u"x = 1\n", nullptr), status::badArgument);
    EXPECT_EQ(compileText(u"", u"x = 1\n", &made), status::badArgument);
    EXPECT_EQ(compileText(u"Prog", nullptr, &made), status::badArgument);
    // No file x.vks is created here, yet the answer is badArgument and not fileNotOpened: the
    // option is refused for file sources whether or not the file exists.
    EXPECT_EQ(ops().compileModule(engine, u"x.vks", 0, nullptr, nullptr, sourceFromFile, &errorCallback,
                                  compile_option::byteSwapped, &made),
              status::badArgument);
    EXPECT_EQ(ops().compileModule(engine, u"/nonexistent/folder/x", 0, nullptr, nullptr, sourceFromFile, &errorCallback,
                                  0, &made),
              status::fileNotOpened);
    Module* stranger = module;  // never loaded
    // With intoExisting the last parameter is also an input: it names the module to compile into,
    // and that module must be loaded in the engine.
    EXPECT_EQ(compileText(u"Prog", u"x = 1\n", &stranger, compile_option::intoExisting), status::badArgument);
    // None of the refusals above may write to the caller's pointer or leave a module on the
    // compiling list.
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(engine->compilingModules.first, nullptr);
}

TEST_F(CompileTest, DiagnosticsReachTheCallbackAndTheFailedModuleIsGone) {
    Module* made = nullptr;
    Module* before = engine->currentModule;
    EXPECT_EQ(compileText(u"Bad", u"x = 1\ny = * 2\n", &made), status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].number, 0xD001);
    // Lines count from 1, and the stray operator stands in the second one.
    EXPECT_EQ(diagnostics[0].line, 2);
    EXPECT_EQ(diagnostics[0].text, "Unexpected: *; Expected: an expression");
    EXPECT_FALSE(diagnostics[0].hasName);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(ops().findModuleByName(engine, u"BAD", charset::engine), nullptr);
    // A failed compile puts the current module back, whereas a successful one makes the new module
    // current.
    EXPECT_EQ(engine->currentModule, before);
    EXPECT_EQ(engine->compilingModules.first, nullptr);
    // The host is not told of an unload, since the module never finished loading.
    EXPECT_EQ(count(RequestModuleUnloaded), 0u);
    // TearDown finds nothing of it held.
}

TEST_F(CompileTest, AFailedModuleThatWasPublishedWhileAnnouncedIsUnpublishedFirst) {
    // A host that defines constants while answering request 3 publishes the new module.
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request == RequestModuleCreated) {
            auto* made = static_cast<Module*>(record);
            // The definition flags are set before publishing and decide which change requests the
            // host gets. With constants and procedures flagged, the requests at offsets 0 and 2
            // arrive once each and the one at offset 1 does not.
            made->definitionFlags |= DefinedConstants | DefinedProcedures;
            publishModule(engine, made);
        }
        return 0;
    };
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Pub", u"x = * 1\n", &made), status::compileFailed);
    EXPECT_EQ(count(RequestConstantsChanged), 1u);
    EXPECT_EQ(count(RequestConstantsChanged + 2), 1u);
    EXPECT_EQ(count(RequestConstantsChanged + 1), 0u);
    // Only the definitions module remains published. A link left to the failed module would point
    // at freed memory.
    EXPECT_EQ(engine->publishedModules.first, engine->definitionsModule);
    EXPECT_EQ(engine->publishedModules.first->publishedLink.next, nullptr);
}

TEST_F(CompileTest, ANonzeroAnswerOfTheCallbackEndsTheCompile) {
    // Names longer than 40 characters are reported and the compile goes on.
    std::u16string longName(41, u'n');
    // Each name is 41 letters plus a digit, 42 characters in all, and so over the limit. The
    // digits keep the three names distinct, so each statement gives one diagnostic of its own.
    std::u16string text = u"Dim " + longName + u"1\nDim " + longName + u"2\nDim " + longName + u"3\n";
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Stop", text.c_str(), &made), status::compileFailed);
    EXPECT_EQ(diagnostics.size(), 3u);
    // The same source now stops at its first diagnostic, because the callback's nonzero answer
    // ends the compile.
    callbackAnswer = 1;
    diagnostics.clear();
    EXPECT_EQ(compileText(u"Stop", text.c_str(), &made), status::compileFailed);
    EXPECT_EQ(diagnostics.size(), 1u);
}

class HostSetCompileTest : public CompileTest {
protected:
    void SetUp() override {
        // The character set is chosen before the base SetUp runs, so that the setup already finds
        // it in place.
        charset_ = charset::singleByte;
        CompileTest::SetUp();
    }
};

TEST_F(HostSetCompileTest, DiagnosticTextsArriveInTheHostsSet) {
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Bad", u"x = 1 2\n", &made), status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].text, "Unexpected: 2; Expected: =, end of statement");
}

TEST_F(CompileTest, ASourceFileNamesItsModule) {
    ScratchFolder scratch("module_lifecycle_compile-");
    ASSERT_TRUE(scratch.made());
    const std::string& folder = scratch.path();
    // The temporary stream closes at the end of the statement, so the whole file is written before
    // the compile opens it.
    std::ofstream(folder + "/first_prog.vks") << "x = 1\r\ny = 2\r\n";
    // The path leaves out the extension. The compile finds the .vks file, and the later lookup by
    // file name accepts the same short path.
    std::u16string path = u16(folder + "/first_prog");
    Module* made = nullptr;
    ASSERT_EQ(ops().compileModule(engine, path.c_str(), 0, nullptr, nullptr, sourceFromFile, &errorCallback, 0, &made),
              status::ok);
    // The module name is the file name without folder or extension, in upper case.
    EXPECT_EQ(textOf(made->name), "FIRST_PROG");
    EXPECT_EQ(ops().findModuleByFileName(engine, path.c_str(), charset::engine), made);
}

// Sources around the 4,096-byte block of file text: the text after it still compiles.
TEST_F(CompileTest, SourceFilesAroundABlockCompileWhole) {
    ScratchFolder scratch("module_lifecycle_blocks-");
    ASSERT_TRUE(scratch.made());
    const std::string& folder = scratch.path();
    const std::string tail = "Sub Main\r\nEnd Sub\r\n";
    // The first size fills one block exactly, the second runs one byte into the next, and 9000
    // reaches into a third block.
    for (size_t size : {size_t(4096), size_t(4097), size_t(9000)}) {
        // A comment line pads the file to the wanted size. For 4096 the tail is 19 bytes, so 4073
        // fillers, 2 bytes of comment opening, 2 of line end and the tail add up to 4096.
        std::string text = "' " + std::string(size - tail.size() - 4, 'x') + "\r\n" + tail;
        ASSERT_EQ(text.size(), size);
        std::string file = folder + "/block_" + std::to_string(size);
        // Binary mode keeps the line ends as written. A translation of them would change the size
        // the test depends on.
        std::ofstream(file + ".vks", std::ios::binary) << text;
        std::u16string path = u16(file);
        Module* made = nullptr;
        ASSERT_EQ(
            ops().compileModule(engine, path.c_str(), 0, nullptr, nullptr, sourceFromFile, &errorCallback, 0, &made),
            status::ok)
            << size;
        uint16_t main = 0;
        // Main stands in the last 19 bytes, so finding it shows that the text was read to its end.
        EXPECT_EQ(ops().findSymbolInModule(engine, made, u"Main", &main, charset::engine), status::ok) << size;
    }
    EXPECT_TRUE(diagnostics.empty());
}

TEST_F(CompileTest, ASourcePathBeyond260CharactersIsRefused) {
    ScratchFolder scratch("module_lifecycle_long-");
    ASSERT_TRUE(scratch.made());
    // The 300 letters exceed the limit whatever the scratch folder's own length. The answer is
    // badArgument, not fileNotOpened, so the length is refused before the missing file counts.
    std::u16string path = u16(scratch.path() + "/") + std::u16string(300, u'p');
    Module* made = nullptr;
    EXPECT_EQ(ops().compileModule(engine, path.c_str(), 0, nullptr, nullptr, sourceFromFile, &errorCallback, 0, &made),
              status::badArgument);
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(engine->compilingModules.first, nullptr);
}

// A source that hands out one character per call and counts the calls. The record pointer given to
// compileModule comes back in each call, which lets the static function reach its own state.
struct CountedReader {
    const char16_t* text;
    int calls = 0;
    static char16_t next(Engine*, Module*, void* record) {
        auto* self = static_cast<CountedReader*>(record);
        ++self->calls;
        // At the terminator the pointer stays where it is, so reading on after the end keeps
        // giving 0 and never passes the text.
        return *self->text ? *self->text++ : 0;
    }
};

TEST_F(CompileTest, AHostReaderIsCalledWithItsRecord) {
    CountedReader reader{u"x = 1 2\n"};
    Module* made = nullptr;
    EXPECT_EQ(
        ops().compileModule(engine, u"Reader", 0, &reader, nullptr, &CountedReader::next, &errorCallback, 0, &made),
        status::compileFailed);
    // The source has 8 characters including the line feed, and each costs one call. A further call
    // for the end is allowed but not required.
    EXPECT_GE(reader.calls, 8);
    ASSERT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(diagnostics[0].line, 1);
}

// A compiler of the test's own: code and records as a generator would leave them.
uint16_t addsAProcedureAndFails(ModuleCompile& compile) {
    Module* m = compile.module;
    RecordBuilder records(m);
    Assembler code(m);
    uint16_t start = code.position();
    code.op(opEndProcedure);
    code.finish();
    // The code and the record are both in the module before the failure is reported, so the
    // undoing has something real to remove.
    records.procedure(u"HALFDONE", RecordSub, start, {}, {});
    compile.report(0, 0xD001, 3, u"made up", nullptr);
    return status::compileFailed;
}

uint16_t printsAtTopLevel(ModuleCompile& compile) {
    Module* m = compile.module;
    RecordBuilder records(m);
    Assembler code(m);
    std::u16string text;
    // A zero character ends the source, so the loop takes the whole text and uses it as the line
    // to print.
    for (char16_t c = compile.nextCharacter(); c; c = compile.nextCharacter()) text.push_back(c);
    code.op(opPushText, {records.name(text)}).op(opPrintLine, {1}).op(opEndProcedure);
    code.finish();
    return 0;
}

TEST_F(CompileTest, AFailedCompileIntoAnExistingModuleLeavesItAsItWas) {
    Module* target = emptyModule(u"Target");
    uint16_t kept = printingSub(target, u"KEPT", u"kept");
    // These sizes are taken after KEPT is added, so they mark the exact state to which the failed
    // compile must return.
    uint16_t dataSize = target->dataSize;
    uint16_t codeSize = target->codeSize;
    uint16_t records = target->recordCount;
    runCompiler = addsAProcedureAndFails;
    Module* into = target;
    EXPECT_EQ(compileText(u"", u"", &into, compile_option::intoExisting), status::compileFailed);
    EXPECT_EQ(diagnostics.size(), 1u);
    EXPECT_EQ(target->dataSize, dataSize);
    EXPECT_EQ(target->codeSize, codeSize);
    EXPECT_EQ(target->recordCount, records);
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, target, u"HALFDONE", &offset, charset::engine), status::noSuchName);
    EXPECT_EQ(ops().findSymbolInModule(engine, target, u"KEPT", &offset, charset::engine), status::ok);
    // The record must be found at its old offset, because callers hold such offsets as selectors.
    EXPECT_EQ(offset, kept);
    EXPECT_EQ(target->flags & (ModuleIntoExisting | ModuleBeingCompiled), 0);
    // The procedure kept still runs, and nothing added after it is reachable.
    EXPECT_EQ(ops().callModuleProcedure(engine, target, kept, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"kept"}));
}

TEST_F(CompileTest, AFailedNewModuleIsFreedWithWhatItsCompilerAdded) {
    // The same failing compiler now works on a module of its own. Here the whole module goes,
    // instead of being cut back to its earlier sizes.
    runCompiler = addsAProcedureAndFails;
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"Half", u"", &made), status::compileFailed);
    EXPECT_EQ(ops().findModuleByName(engine, u"HALF", charset::engine), nullptr);
    EXPECT_EQ(made, nullptr);
}

TEST_F(CompileTest, TopLevelCodeRunsAtTheFirstCall) {
    runCompiler = printsAtTopLevel;
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Top", u"hello", &made), status::ok);
    // Compiling only leaves the top-level code pending. The first selector 0 call runs it and the
    // second does not, hence a single "hello".
    EXPECT_EQ(made->flags & ModuleTopLevelDone, 0);
    EXPECT_EQ(ops().callModuleProcedure(engine, made, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, made, 0, 0, nullptr, 0), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"hello"}));
}

TEST_F(CompileTest, AnImmediateModuleHasNoTopLevelCodeLeftToRun) {
    runCompiler = printsAtTopLevel;
    Module* made = nullptr;
    ASSERT_EQ(compileText(u"Now", u"hi", &made, compile_option::immediate), status::ok);
    EXPECT_NE(made->flags & ModuleImmediate, 0);
    // An ordinary compile leaves this flag clear. Here it is already set, so a later call will not
    // run the top-level code.
    EXPECT_NE(made->flags & ModuleTopLevelDone, 0);
}

TEST_F(CompileTest, IncludeDiagnosticsAtTheStatementCarryNoName) {
    Module* m = emptyModule(u"Inc");
    m->errorCallback = reinterpret_cast<void*>(&errorCallback);
    // The flag, not the pointer, tells whether there is a host callback. At the end of the test
    // only the flag is cleared, and the compile is told to stop although the pointer is still set.
    m->errorCallbackFlag = 1;
    EXPECT_EQ(compileErrorCallback(engine, m, 4, 0xD001, 9, u"text", u"part.vks"), 0);
    // The call below repeats the one above exactly, so the missing name comes from this flag
    // alone. The include line, 4, is still passed on.
    m->flags |= ModuleIncludeAtStatement;
    EXPECT_EQ(compileErrorCallback(engine, m, 4, 0xD001, 9, u"text", u"part.vks"), 0);
    ASSERT_EQ(diagnostics.size(), 2u);
    EXPECT_TRUE(diagnostics[0].hasName);
    EXPECT_FALSE(diagnostics[1].hasName);
    EXPECT_EQ(diagnostics[1].includeLine, 4);
    // Without a host callback (the Execute statement's module) the compile is told to stop.
    m->errorCallbackFlag = 0;
    EXPECT_EQ(compileErrorCallback(engine, m, 0, 0xD001, 1, u"text", nullptr), status::compileStopped);
}

TEST_F(CompileTest, PositionedMessagesFollowTheTemplate) {
    char16_t* text = formatPositionedMessage(engine, u"PROG", 7, u"Type mismatch");
    EXPECT_EQ(textOf(text), "PROG(7): Type mismatch");
    // The formatted string belongs to the caller, who has to release it.
    releaseString(engine, text);
    // 65535 is the largest 16-bit line number and must not come out negative. A null message
    // counts as empty text, while the colon and the space after it remain.
    text = formatPositionedMessage(engine, u"P", 65535, nullptr);
    EXPECT_EQ(textOf(text), "P(65535): ");
    releaseString(engine, text);
}

}  // namespace
}  // namespace vkscript::testing
