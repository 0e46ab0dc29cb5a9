// The engine's modules: its own two, empty modules, names, host data, lookups and deletion.
#include "engine/module_lifecycle_fixture.h"

namespace vkscript::testing {
namespace {

using ModuleTest = LifecycleTest;

// The definitions module is on the published list but not among the loaded modules. Entries that
// accept loaded modules only therefore turn it away, as the deletion test further down relies on.
TEST_F(ModuleTest, AnEngineStartsWithItsGlobalAndDefinitionsModules) {
    ASSERT_NE(engine->globalModule, nullptr);
    EXPECT_EQ(textOf(engine->globalModule->name), "*GLOBAL");
    EXPECT_EQ(engine->currentModule, engine->globalModule);
    EXPECT_TRUE(isLoadedModule(engine, engine->globalModule));
    ASSERT_NE(engine->definitionsModule, nullptr);
    EXPECT_EQ(textOf(engine->definitionsModule->name), "*HOSTDEFS");
    EXPECT_TRUE(isPublishedModule(engine, engine->definitionsModule));
    EXPECT_FALSE(isLoadedModule(engine, engine->definitionsModule));
    EXPECT_NE(engine->definitionsModule->definitionFlags & DefinitionsModule, 0);
}

// The fixture's engine already holds the first of each kind, so these calls make the second. The
// two count differently: the global module gains a letter ("*GLOBALB"), the definitions module a
// number ("*HOSTDEFS1"). The engine's two pointers move on to the newer modules.
TEST_F(ModuleTest, LaterEngineModulesAreCounted) {
    createGlobalModule(engine);
    createDefinitionsModule(engine);
    EXPECT_EQ(textOf(engine->globalModule->name), "*GLOBALB");
    EXPECT_EQ(textOf(engine->definitionsModule->name), "*HOSTDEFS1");
}

TEST_F(ModuleTest, EmptyModulesAreRefusedWithoutAddressOrNameOrWhenTheNameIsTaken) {
    Module* first = emptyModule(u"Alpha");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(textOf(first->name), "ALPHA");
    Module* other = nullptr;
    struct Case {
        const char* what;
        // Untyped because the charset beside it decides how the characters are read: 16-bit units
        // for the engine's set, single bytes for the host's.
        const void* name;
        int32_t charset;
        Module** address;
        ApiStatus expected;
    };
    const Case cases[] = {
        {"no address", u"Beta", charset::engine, nullptr, status::badArgument},
        {"empty name", u"", charset::engine, &other, status::badArgument},
        {"null name", nullptr, charset::engine, &other, status::badArgument},
        {"the same name in other case", u"aLPHA", charset::engine, &other, status::moduleLoaded},
        {"the same name in the host's set", "alpha", charset::singleByte, &other, status::moduleLoaded},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ops().createEmptyModule(engine, c.charset, c.name, c.address), c.expected) << c.what;
        // All cases share this one variable, so it must still be null after each refusal. A module
        // written here by one case would also spoil the checks of the cases after it.
        EXPECT_EQ(other, nullptr) << c.what;
    }
}

// A lookup by file name drops the folders and the extension, then compares what is left without
// regard to case: "some/folder/prog.vks" gives "prog" and finds PROG. Both '/' and '\' end a
// folder. "prog/other.vks" finds nothing, since only its last part counts. A name must match in
// full, so PROGRAM does not find PROG.
TEST_F(ModuleTest, ModulesAreFoundByNameAndByFileName) {
    Module* prog = emptyModule(u"Prog");
    EXPECT_EQ(ops().findModuleByName(engine, u"PROG", charset::engine), prog);
    EXPECT_EQ(ops().findModuleByName(engine, "prog", charset::singleByte), prog);
    EXPECT_EQ(ops().findModuleByName(engine, u"PROGRAM", charset::engine), nullptr);
    EXPECT_EQ(ops().findModuleByFileName(engine, u"some/folder/prog.vks", charset::engine), prog);
    EXPECT_EQ(ops().findModuleByFileName(engine, "C:\\work\\Prog", charset::singleByte), prog);
    EXPECT_EQ(ops().findModuleByFileName(engine, u"prog/other.vks", charset::engine), nullptr);
}

// Setting host data returns the value it replaces: 0 for a new module, then 77 when 78 is stored.
// Reading from a null module gives 0, not an error, so a host cannot tell that from data never
// set.
TEST_F(ModuleTest, HostDataAndNamesChangeAndTellTheOldValue) {
    Module* m = emptyModule(u"Data");
    EXPECT_EQ(ops().getModuleHostData(engine, m), 0u);
    EXPECT_EQ(ops().setModuleHostData(engine, m, 77), 0u);
    EXPECT_EQ(ops().setModuleHostData(engine, m, 78), 77u);
    EXPECT_EQ(ops().getModuleHostData(engine, m), 78u);
    EXPECT_EQ(ops().getModuleHostData(engine, nullptr), 0u);
    EXPECT_EQ(ops().renameModule(engine, nullptr, u"X", charset::engine), status::badArgument);
    EXPECT_EQ(ops().renameModule(engine, m, u"Renamed", charset::engine), status::ok);
    EXPECT_EQ(ops().findModuleByName(engine, u"RENAMED", charset::engine), m);
    EXPECT_EQ(textOf(ops().refreshModuleNamePointer(engine, m)), "RENAMED");
    EXPECT_EQ(ops().refreshModuleNamePointer(engine, nullptr), nullptr);
}

TEST_F(ModuleTest, DeletingTellsTheHostWithItsDataAndFreesTheModule) {
    Module* m = emptyModule(u"Gone");
    ops().setModuleHostData(engine, m, 4242);
    uintptr_t told = 0;
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        // For this request the record argument carries the module's host data itself, not the
        // address of anything, so it is cast back to a number and must not be followed.
        if (request == RequestModuleUnloaded) told = reinterpret_cast<uintptr_t>(record);
        return 0;
    };
    EXPECT_EQ(ops().deleteModuleByName(engine, u"gone", charset::engine), status::ok);
    EXPECT_EQ(told, 4242u);
    EXPECT_EQ(ops().findModuleByName(engine, u"GONE", charset::engine), nullptr);
    // The name left with the module, so a second deletion finds nothing and reports a bad
    // argument.
    EXPECT_EQ(ops().deleteModuleByName(engine, u"gone", charset::engine), status::badArgument);
}

TEST_F(ModuleTest, DeletionRefusesNullForeignAndTheGlobalModule) {
    EXPECT_EQ(ops().deleteModule(engine, nullptr), status::badArgument);
    EXPECT_EQ(ops().deleteModule(engine, engine->globalModule), status::badArgument);
    // Refused although the engine owns it, because it is published and not loaded.
    EXPECT_EQ(ops().deleteModule(engine, engine->definitionsModule), status::badArgument);
    // The fixture's own module was never loaded.
    EXPECT_EQ(ops().deleteModule(engine, module), status::badArgument);
    Engine* other = nullptr;
    ASSERT_EQ(createFor(nullptr, &other), status::ok);
    Module* foreign = nullptr;
    ASSERT_EQ(other->operations->createEmptyModule(other, charset::engine, u"Foreign", &foreign), status::ok);
    // The foreign module is alive and loaded, but in the other engine. Deletion and symbol lookup
    // both go by the engine they are given, and they refuse with different statuses: badArgument
    // here, notFound for the lookup.
    EXPECT_EQ(ops().deleteModule(engine, foreign), status::badArgument);
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, foreign, u"X", &offset, charset::engine), status::notFound);
    destroy(other);
}

TEST_F(ModuleTest, AModuleInUseRefusesDeletionWith31UntilItsRunEnds) {
    Module* m = emptyModule(u"Busy");
    uint16_t sub = stoppingSub(m);
    // The run stops in the middle (status 3) and can be resumed: the module is in use.
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0), 3);
    EXPECT_GT(m->inUseCount, 0u);
    EXPECT_EQ(ops().deleteModule(engine, m), status::moduleInUse);
    EXPECT_EQ(ops().findModuleByName(engine, u"BUSY", charset::engine), m);
    // Finishing the stopped run is what brings the use count back to 0. Until then deletion is
    // refused and the module can still be found by name.
    runSuspendedFrames(context(), true, true);
    EXPECT_EQ(m->inUseCount, 0u);
    EXPECT_EQ(ops().deleteModule(engine, m), status::ok);
}

TEST_F(ModuleTest, SymbolsAreFoundByNameInTheirModule) {
    Module* m = emptyModule(u"Symbols");
    uint16_t sub = printingSub(m, u"SHOWIT", u"x");
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolInModule(engine, m, u"ShowIt", &offset, charset::engine), status::ok);
    // The offset handed back is that of the procedure's record, the same value the record builder
    // returned when the sub was made.
    EXPECT_EQ(offset, sub);
    EXPECT_EQ(ops().findSymbolInModule(engine, m, "showit", &offset, charset::singleByte), status::ok);
    EXPECT_EQ(ops().findSymbolInModule(engine, m, u"Other", &offset, charset::engine), status::noSuchName);
    EXPECT_EQ(ops().findSymbolInModule(engine, m, nullptr, &offset, charset::engine), status::badArgument);
    EXPECT_EQ(ops().findSymbolInModule(engine, m, u"ShowIt", nullptr, charset::engine), status::badArgument);
}

TEST_F(ModuleTest, TypesAreFoundInOneModuleOrInEveryModule) {
    Module* first = emptyModule(u"First");
    Module* second = emptyModule(u"Second");
    // Makes a type record by hand. The name has to be interned before the record is inserted,
    // because interning also yields the hash under which the type table files it. The name's
    // offset is then written into the record's head so that lookups can compare it.
    auto addType = [](Module* m, const char16_t* name, uint16_t flags) {
        uint16_t record = allocModuleRecord(m, 80, 3);
        uint16_t hash = 0;
        uint16_t nameAt = internUpperCaseName(&m->nameTable, name, &hash);
        insertSymbolRecord(&m->typeTable, m->dataArea, record, hash, RecordUserType, flags);
        setRecordWord(m, record, HeadName, nameAt);
        return record;
    };
    uint16_t hidden = addType(first, u"POINT", 0);
    uint16_t shown = addType(second, u"POINT", SymbolPublic);
    Module* where = first;
    uint16_t offset = 0;
    EXPECT_EQ(ops().findSymbolByKind(engine, &where, 0, u"point", &offset), status::ok);
    EXPECT_EQ(offset, hidden);
    // First does have a POINT, but it was added without SymbolPublic, so asking with 0x8000 passes
    // over it.
    EXPECT_EQ(ops().findSymbolByKind(engine, &where, 0x8000, u"point", &offset), status::noSuchName);
    where = nullptr;
    // With a null module the search covers the engine's modules and writes back the one that
    // matched. The hidden POINT in First is skipped and the public one in Second is found, so
    // `where` changes from null to Second.
    EXPECT_EQ(ops().findSymbolByKind(engine, &where, 0x8002, u"Point", &offset), status::ok);
    EXPECT_EQ(where, second);
    EXPECT_EQ(offset, shown);
    EXPECT_EQ(ops().findSymbolByKind(engine, &where, 0x0002, u"Line", &offset), status::noSuchName);
    where = module;  // not one of the engine's
    EXPECT_EQ(ops().findSymbolByKind(engine, &where, 0, u"Point", &offset), status::badArgument);
}

// Records what an engine sends while it is destroyed. The callback is a static function without an
// object of its own, so the list is static too and can still be read once the engine is gone.
struct DestructionRecorder {
    inline static std::vector<std::pair<int32_t, uintptr_t>> requests;
    static uint16_t callback(Engine*, int32_t request, uintptr_t, void* record) {
        if (request == RequestModuleUnloaded || (request >= 18 && request <= 21))
            requests.emplace_back(request, reinterpret_cast<uintptr_t>(record));
        return 0;
    }
};

TEST_F(ModuleTest, DestroyingTheEngineUnloadsTheLoadedModulesThenTheDefinitionsModules) {
    Engine* other = nullptr;
    ASSERT_EQ(createFor(&DestructionRecorder::callback, &other), status::ok);
    Module* loaded = nullptr;
    ASSERT_EQ(other->operations->createEmptyModule(other, charset::engine, u"Loaded", &loaded), status::ok);
    other->operations->setModuleHostData(other, loaded, 7);
    // Setting the flags is enough to have their requests sent at unload: 18 for constants and 21
    // for classes. The bits for 19 and 20 stay clear, so those two must not appear.
    other->definitionsModule->definitionFlags |= DefinedConstants | DefinedClasses;
    // Drops whatever was recorded while the engine and its module were being made.
    DestructionRecorder::requests.clear();
    destroy(other);
    // The loaded module, the global module, then the definitions module with what it held.
    const std::vector<std::pair<int32_t, uintptr_t>> expected = {
        {RequestModuleUnloaded, 7}, {RequestModuleUnloaded, 0}, {RequestModuleUnloaded, 0}, {18, 0}, {21, 0}};
    EXPECT_EQ(DestructionRecorder::requests, expected);
}

// Deletion by a host is refused while a run is suspended, but destroying the engine must not be
// held up by it. The run is left stopped on purpose, so the module is still in use when the engine
// goes.
TEST_F(ModuleTest, DestroyingTheEngineUnloadsEveryModuleEvenOneInUse) {
    Module* m = emptyModule(u"Left");
    uint16_t sub = stoppingSub(m);
    EXPECT_EQ(ops().callModuleProcedure(engine, m, sub, 0, nullptr, 0), 3);
    // TearDown destroys the engine and checks that nothing is held.
}

}  // namespace
}  // namespace vkscript::testing
