// Modules that use each other by name: the host's answers to requests 55 and 56 and what they
// give, constants and procedures of a used module reached from code, bindings that come undone
// when the used module goes and bind again on the next use.
#include "engine/linker.h"

#include "engine/use_module_fixture.h"
#include "module/module_records.h"

namespace vkscript::testing {
namespace {

class LinkerTest : public UseModuleTest {
protected:
    // The cached definition offset of the imported record named `name` in `user`.
    uint16_t cachedOffsetOf(Module* user, const char16_t* name) {
        uint16_t length = 0;
        while (name[length]) ++length;
        uint16_t nameAt = lookupName(&user->nameTable, name, length);
        uint8_t* record = findSymbolRecord(&user->importTable, user->dataArea, hashName(name, length), nameAt);
        if (!record) return 0xFFFF;
        return readWord(record - 8 + 4);
    }

    const char16_t* libraryText =
        u"Public Const Greeting = \"hello\"\n"
        u"Public Const Answer = 42\n"
        u"Public Sub Shout(t As String, n As Integer)\n"
        u"  Print t & \" \" & n\n"
        u"End Sub\n"
        u"Public Function Twice(n As Integer) As Integer\n"
        u"  Twice = n * 2\n"
        u"End Function\n";
};

// The statuses of a USE by name: restrictions, the host's answer, the module's state, the clash
// check the host may clear, and the naming choice.
TEST_F(LinkerTest, UseByNameGivesTheStatusOfTheHostsAnswer) {
    Module* library = compiled(u"Lib", u"Public Const OwnName = 1\nPublic Sub Routine\nEnd Sub\n");
    Module* clashing = compiled(u"Clash", u"Public Const Shared = 2\n");
    Module* asking = compiled(u"Asking", u"Public Const Shared = 3\n");
    ASSERT_TRUE(library && clashing && asking);
    struct Case {
        const char* what;
        int32_t request;
        uint16_t restrictions;
        const char16_t* name;
        uint16_t hostStatus;
        Module* answered;  // NoModuleAnswer as a pointer: the host leaves the record untouched
        bool clearCheck;
        ApiStatus expected;
    };
    Module* untouched = reinterpret_cast<Module*>(NoModuleAnswer);
    Module* compiling = emptyModule(u"Compiling");
    compiling->flags |= ModuleBeingCompiled;
    const Case cases[] = {
        {"run-time USE refused", RequestUseModule, 0x40, u"Lib", 0, library, false, status::restricted},
        {"only engine names", RequestUseModule, 0x100, u"Lib", 0, library, false, status::restricted},
        {"engine names pass", RequestUseModule, 0x100, u"*Lib", 0, library, false, status::ok},
        {"0x40 leaves compile time alone", RequestLoadModule, 0x40, u"Lib", 0, library, false, status::ok},
        {"host refuses", RequestLoadModule, 0, u"Lib", 1, library, false, status::useModuleNotSupplied},
        {"host does not answer", RequestLoadModule, 0, u"Lib", 0, untouched, false, status::useModuleNotSupplied},
        {"no module at compile time", RequestLoadModule, 0, u"Lib", 0, nullptr, false, status::useModuleNotSupplied},
        {"no module when running", RequestUseModule, 0, u"Lib", 0, nullptr, false, status::ok},
        {"still compiling", RequestLoadModule, 0, u"Compiling", 0, compiling, false, status::useModuleCompiling},
        {"public names clash", RequestLoadModule, 0, u"Clash", 0, clashing, false, status::usePublicClash},
        {"clash check cleared", RequestLoadModule, 0, u"Clash", 0, clashing, true, status::ok},
    };
    for (const Case& c : cases) {
        answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
            if (request != RequestLoadModule && request != RequestUseModule) return 0;
            auto* use = static_cast<UseRecord*>(record);
            // Copied out: the record is packed, its pointer fields unaligned.
            uint16_t check = use->checkClash, naming = use->namingChoice;
            Module* asked = use->asking;
            EXPECT_EQ(check, 1) << c.what;
            EXPECT_EQ(asked, asking) << c.what;
            EXPECT_EQ(naming, 0) << c.what;
            if (c.answered != untouched) use->result = c.answered;
            if (c.clearCheck) use->checkClash = 0;
            return c.hostStatus;
        };
        engine->restrictions = c.restrictions;
        uint16_t entry = 0xFFFF;
        EXPECT_EQ(useModuleByName(engine, c.name, asking, c.request, &entry), c.expected) << c.what;
        if (c.expected != status::ok || !c.answered) {
            EXPECT_EQ(entry, 0) << c.what;
        }
        if (c.expected == status::ok && c.answered) {
            ASSERT_NE(entry, 0) << c.what;
            EXPECT_EQ(useEntryModule(asking, entry), c.answered) << c.what;
        }
    }
    engine->restrictions = 0;
    // The naming choice 1 names the entry after the module rather than the name asked for.
    answer = [&](int32_t, uintptr_t, void* record) -> uint16_t {
        auto* use = static_cast<UseRecord*>(record);
        use->result = library;
        use->namingChoice = 1;
        return 0;
    };
    uint16_t entry = 0;
    ASSERT_EQ(useModuleByName(engine, u"OtherName", asking, RequestLoadModule, &entry), status::ok);
    uint16_t nameAt = recordWord(asking, entry, UseEntryName);
    EXPECT_EQ(
        textOf(std::u16string(nameText(&asking->nameTable, nameAt), nameLength(&asking->nameTable, nameAt)).c_str()),
        "LIB");
    // Used under two names, the module lists the asking module twice among its users.
    EXPECT_EQ(library->firstUser, asking);
    compiling->flags &= uint16_t(~ModuleBeingCompiled);
}

// Code reaches the public constants and procedures of the module it uses, through request 55.
TEST_F(LinkerTest, AUsedModulesConstantsAndProceduresAreReachedFromCode) {
    answerWithLoadedModules();
    Module* library = compiled(u"Lib", libraryText);
    Module* user = compiled(u"User",
                            u"Use \"Lib\"\n"
                            u"Sub Main\n"
                            u"  Print Greeting & \" \" & Answer\n"
                            u"  Shout \"twice\", Twice(21)\n"
                            u"End Sub\n");
    ASSERT_TRUE(library && user);
    EXPECT_EQ(useRequests, 1);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"hello 42", "twice 42"}));
    EXPECT_EQ(library->firstUser, user);
    // A resolved import keeps its definition's offset: the next call searches nothing.
    uint16_t twice = 0;
    ASSERT_EQ(ops().findSymbolInModule(engine, library, u"Twice", &twice, charset::engine), status::ok);
    EXPECT_EQ(cachedOffsetOf(user, u"TWICE"), twice);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(useRequests, 1);

    // Imported constants in expressions folded while compiling, and in constants of their own.
    Module* folding = compiled(u"Folding",
                               u"Use \"Lib\"\n"
                               u"Const More = Answer + 1\n"
                               u"Sub Main\n"
                               u"  Print Answer * 2 & \" \" & More & \" \" & Answer * 3 & \" \" & Greeting & \"!\"\n"
                               u"End Sub\n");
    ASSERT_NE(folding, nullptr);
    seen.clear();
    EXPECT_EQ(call(folding, u"Main"), status::ok);
    EXPECT_EQ(lines(), std::vector<std::string>{"84 43 126 hello!"});
}

// A used module's public variables are read and written where they live, by both modules.
TEST_F(LinkerTest, AUsedModulesVariablesAreReadAndWrittenWhereTheyLive) {
    answerWithLoadedModules();
    Module* library = compiled(u"Counters",
                               u"Public Count As Integer\nPublic Label As String\n"
                               u"Public Sub Bump\n  Count = Count + 1\nEnd Sub\n"
                               u"Public Sub Show\n  Print Label & Count\nEnd Sub\n");
    Module* user = compiled(u"User",
                            u"Use \"Counters\"\n"
                            u"Sub Main\n  Count = 40\n  Bump\n  Bump\n  Label = \"count \"\n  Show\n"
                            u"  Print Count * 2\nEnd Sub\n");
    ASSERT_TRUE(library && user);
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(lines(), (std::vector<std::string>{"count 42", " 84 "}));
    EXPECT_EQ(library->variableSize, 32);  // the user added no storage of its own for them
    EXPECT_EQ(user->variableSize, 0);
}

// Unloading the used module clears the user's binding and cached offsets; the next use binds
// again by name, and a definition gone or changed is refused by name (151, 152).
TEST_F(LinkerTest, UnloadingAUsedModuleClearsItsBindingsAndTheNextUseBindsAgain) {
    answerWithLoadedModules();
    Module* library = compiled(u"Lib", libraryText);
    Module* user = compiled(u"User", u"Use \"Lib\"\nSub Main\n  Print Twice(4)\nEnd Sub\n");
    ASSERT_TRUE(library && user);
    ASSERT_EQ(call(user, u"Main"), status::ok);
    uint16_t entry = user->useList;
    ASSERT_NE(entry, 0);
    EXPECT_EQ(ops().deleteModule(engine, library), status::ok);
    EXPECT_EQ(useEntryModule(user, entry), nullptr);
    EXPECT_EQ(cachedOffsetOf(user, u"TWICE"), 0);

    // Nothing of that name: 150 with the name for the message.
    answer = nullptr;
    seen.clear();
    EXPECT_NE(call(user, u"Main"), status::ok);
    EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{150});

    // Loaded again: bound by name on the next call.
    Module* again = compiled(u"Lib", libraryText);
    ASSERT_NE(again, nullptr);
    seen.clear();
    EXPECT_EQ(call(user, u"Main"), status::ok);
    EXPECT_EQ(lines(), std::vector<std::string>{" 8 "});
    EXPECT_EQ(useEntryModule(user, entry), again);

    struct Case {
        const char* what;
        const char16_t* library;
        uint16_t error;
    };
    const Case cases[] = {
        {"gone", u"Public Const Other = 1\n", 151},
        {"a sub now", u"Public Sub Twice(n As Integer)\nEnd Sub\n", 152},
        {"another parameter", u"Public Function Twice(n As String) As Integer\nEnd Function\n", 152},
        {"another result", u"Public Function Twice(n As Integer) As Long\nEnd Function\n", 152},
    };
    for (const Case& c : cases) {
        Module* current = nullptr;
        ASSERT_EQ(ops().findModuleByName(engine, u"Lib", charset::engine) != nullptr, true) << c.what;
        current = ops().findModuleByName(engine, u"Lib", charset::engine);
        ASSERT_EQ(ops().deleteModule(engine, current), status::ok) << c.what;
        ASSERT_NE(compiled(u"Lib", c.library), nullptr) << c.what;
        seen.clear();
        EXPECT_NE(call(user, u"Main"), status::ok) << c.what;
        EXPECT_EQ(reportedErrors(), std::vector<uint16_t>{c.error}) << c.what;
        EXPECT_EQ(cachedOffsetOf(user, u"TWICE"), 0) << c.what;
    }
}

// A module named by Use that cannot be had is 0xD0E1 naming it, at the statement's line; a USE
// cycle fails both compiles; a failed compile leaves no binding in the module it used.
TEST_F(LinkerTest, UseFailuresAreDiagnosticsAndLeaveNoBinding) {
    Module* made = nullptr;
    EXPECT_EQ(compileText(u"User", u"Print 1\nUse \"Missing\"\n", &made), status::compileFailed);
    ASSERT_EQ(diagnostics.size(), 1u) << diagnosticsText();
    EXPECT_EQ(diagnostics[0].number, 0xD0E1);
    EXPECT_EQ(diagnostics[0].line, 2);
    EXPECT_EQ(diagnostics[0].text, "Cannot use the module: Missing");

    answerWithLoadedModules();
    Module* library = compiled(u"Lib", libraryText);
    ASSERT_NE(library, nullptr);
    diagnostics.clear();
    EXPECT_EQ(compileText(u"User", u"Use \"Lib\"\nPrint Twice(\n", &made), status::compileFailed);
    EXPECT_EQ(library->firstUser, nullptr);
    EXPECT_EQ(library->firstUserEntry, 0);

    // A cycle: the host compiles B while A compiles, and B asks for A.
    answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        if (request != RequestLoadModule) return 0;
        auto* use = static_cast<UseRecord*>(record);
        std::string name = textOf(reinterpret_cast<const char16_t*>(argument));
        if (name == "B") {
            InMemorySource saved = source;
            Module* b = nullptr;
            EXPECT_EQ(compileText(u"B", u"Use \"A\"\nPublic Const Bee = 2\n", &b), status::compileFailed);
            source = saved;
            use->result = b;
            return 0;
        }
        for (Module* m = engine->compilingModules.first; m; m = m->compilingLink.next)
            if (textOf(m->name) == name) use->result = m;
        return 0;
    };
    diagnostics.clear();
    EXPECT_EQ(compileText(u"A", u"Use \"B\"\nPublic Const Ay = 1\n", &made), status::compileFailed);
    EXPECT_EQ(ops().findModuleByName(engine, u"A", charset::engine), nullptr);
    EXPECT_EQ(ops().findModuleByName(engine, u"B", charset::engine), nullptr);
    ASSERT_EQ(diagnostics.size(), 2u) << diagnosticsText();
    EXPECT_EQ(diagnostics[0].text, "Cannot use the module: A");
    EXPECT_EQ(diagnostics[1].text, "Cannot use the module: B");
    EXPECT_EQ(library->firstUser, nullptr);
}

}  // namespace
}  // namespace vkscript::testing
