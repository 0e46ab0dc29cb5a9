// Engine creation and destruction: what a new engine holds, every refusal, and that nothing is
// left behind by a failed creation or a destruction.
#include <cstring>
#include <functional>
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(EngineTest, NewEngineHoldsWhatItWasCreatedWith) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    EXPECT_NE(engine->operations, nullptr);
    EXPECT_EQ(operationsOf(engine), engine->operations);
    EXPECT_EQ(engine->services, host.services());
    EXPECT_EQ(engine->hostValue1, 11u);
    EXPECT_EQ(engine->hostValue2, 22u);
    EXPECT_EQ(engine->creationWord, 0x1234);
    EXPECT_EQ(engine->requestCharset, charset::engine);
    EXPECT_EQ(engine->outputCharset, charset::engine);
    EXPECT_EQ(engine->hostCallback, &vkhost::RequestRecorder::callback);
    EXPECT_STREQ(engine->languageCode, "EN");
    EXPECT_EQ(engine->owner, &host.owner);
    EXPECT_EQ(engine->oleAllowed, 1u);
    EXPECT_EQ(engine->userData, 0u);
    EXPECT_EQ(engine->restrictions, 0);
    EXPECT_EQ(engine->runHook, hookNone);
    EXPECT_EQ(engine->searchPath, nullptr);
    EXPECT_NE(engine->defaultContext, nullptr);
    EXPECT_EQ(engine->currentContext, engine->defaultContext);
    EXPECT_EQ(engine->fileService, host.services()->files);
    EXPECT_EQ(engine->fileNameConverter, host.services()->fileNameConverter);
    EXPECT_EQ(engine->stringConverter, host.services()->stringConverter);
    EXPECT_EQ(engine->launchService, host.services()->launcher);
    // One reference each on the owner and the system service, for the engine's life.
    EXPECT_EQ(host.owner.references(), 1u);
    EXPECT_EQ(host.system.references(), 1u);
    EXPECT_EQ(host.memoryResources.openModules(), 1);
    EXPECT_EQ(host.errors.openFrames(), 0u);
    EXPECT_EQ(destroy(engine), status::ok);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(EngineTest, CreationTextsComeFromTheLanguageModule) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(utf8Of(engine->fallbackMessage), "text 54023");
    EXPECT_EQ(utf8Of(engine->nullText), "text 54632");
    EXPECT_EQ(utf8Of(engine->trueText), "text 54539");
    EXPECT_EQ(utf8Of(engine->falseText), "text 54540");
    EXPECT_EQ(utf8Of(engine->positionTemplate), "text 54633");
    EXPECT_EQ(utf8Of(engine->executeText1), "text 54634");
    EXPECT_EQ(utf8Of(engine->executeText2), "text 54635");
    EXPECT_EQ(utf8Of(engine->oleText1), "text 54687");
    EXPECT_EQ(utf8Of(engine->oleText2), "text 54223");
    destroy(engine);
}

TEST_F(EngineTest, PlatformConstantsFollowThePlatformCodeAndOle) {
    struct Case {
        uint32_t platformCode;
        uint32_t oleAllowed;
        std::vector<uint16_t> defined;  // the 14 flags
    };
    const Case cases[] = {
        {4, 0, {0, 1, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {16, 0, {0, 1, 0, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {7, 0, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {7, 1, {0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
    };
    for (const Case& c : cases) {
        host.system.setPlatformCode(c.platformCode);
        Engine* engine = nullptr;
        ASSERT_EQ(createFor(nullptr, &engine, "EN", charset::engine, nullptr, nullptr, 0, 0, 0, c.oleAllowed),
                  status::ok);
        const PlatformConstants& constants = engine->platformConstants;
        ASSERT_EQ(constants.count, platformConstantCount);
        std::vector<uint16_t> defined(constants.defined, constants.defined + constants.count);
        EXPECT_EQ(defined, c.defined) << "platform code " << c.platformCode << ", OLE " << c.oleAllowed;
        EXPECT_EQ(utf8Of(constants.names[0]), "PLATFORM1");
        EXPECT_EQ(utf8Of(constants.names[12]), "text 54687");
        EXPECT_EQ(utf8Of(constants.names[13]), "PLATFORM14");
        destroy(engine);
    }
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

// Each refusal, with nothing left behind.
struct Refusal {
    const char* name;
    std::function<void(vkhost::TestHost&)> arrange;
    bool nullResult;
    bool passOwner;
    ApiStatus expected;
};

void PrintTo(const Refusal& r, std::ostream* out) { *out << r.name; }

class CreationRefusal : public EngineTest, public ::testing::WithParamInterface<Refusal> {};

TEST_P(CreationRefusal, GivesItsStatusAndLeavesNothing) {
    const Refusal& r = GetParam();
    r.arrange(host);
    Engine* engine = reinterpret_cast<Engine*>(0x1);
    ApiStatus answer = create(r.nullResult ? nullptr : &engine, "EN", r.passOwner ? &host.owner : nullptr);
    EXPECT_EQ(answer, r.expected);
    if (!r.nullResult) {
        EXPECT_EQ(engine, nullptr);
    }
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

void nothingToArrange(vkhost::TestHost&) {}

INSTANTIATE_TEST_SUITE_P(
    Statuses, CreationRefusal,
    ::testing::Values(
        Refusal{"NullResult", nothingToArrange, true, true, status::badArgument},
        Refusal{"NoOwnerAnywhere", [](vkhost::TestHost& h) { h.system.setOwner(nullptr); }, false, false,
                status::notAvailable},
        Refusal{"NoLanguageModule",
                [](vkhost::TestHost& h) { h.memoryResources.removeModule(vkhost::TestHost::languageFileName("EN")); },
                false, true, status::notAvailable},
        Refusal{"MissingCreationText",
                [](vkhost::TestHost& h) {
                    h.memoryResources.module(vkhost::TestHost::languageFileName("EN"))->erase(54635);
                },
                false, true, status::trapped},
        Refusal{
            "CreationTextsAllMissing",
            [](vkhost::TestHost& h) { h.memoryResources.module(vkhost::TestHost::languageFileName("EN"))->clear(); },
            false, true, status::trapped},
        Refusal{"CreationTextNotConvertible", [](vkhost::TestHost& h) { h.stringConverter.failConversionsFrom(1); },
                false, true, status::trapped},
        Refusal{"MissingRaiseFatal", [](vkhost::TestHost& h) { h.system.setFunction("vkRaiseFatal", nullptr); }, false,
                true, status::notAvailable},
        Refusal{"MissingCreateHeap", [](vkhost::TestHost& h) { h.system.setFunction("vkCreateHeap", nullptr); }, false,
                true, status::notAvailable},
        Refusal{"MissingDestroyHeap", [](vkhost::TestHost& h) { h.system.setFunction("vkDestroyHeap", nullptr); },
                false, true, status::notAvailable},
        Refusal{"MissingAllocate", [](vkhost::TestHost& h) { h.system.setFunction("vkAllocate", nullptr); }, false,
                true, status::notAvailable},
        Refusal{"MissingRelease", [](vkhost::TestHost& h) { h.system.setFunction("vkRelease", nullptr); }, false, true,
                status::notAvailable},
        Refusal{"NoServiceTable", [](vkhost::TestHost& h) { h.services()->errors = nullptr; }, false, true,
                status::badArgument}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

TEST_F(EngineTest, TheSixthHostFunctionMayBeMissing) {
    host.system.setFunction("vkHostReserved", nullptr);
    Engine* engine = nullptr;
    EXPECT_EQ(create(&engine), status::ok);
    EXPECT_EQ(hostRuntimeFunctions().reserved, nullptr);
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(EngineTest, OwnerIsAskedOfTheSystemServiceWhenNoneIsGiven) {
    Engine* engine = nullptr;
    ASSERT_EQ(create(&engine, "EN", nullptr), status::ok);
    EXPECT_EQ(engine->owner, &host.owner);
    EXPECT_EQ(host.owner.references(), 1u);
    destroy(engine);
    EXPECT_EQ(host.owner.references(), 0u);
}

TEST_F(EngineTest, AGivenOwnerIsUsedInsteadOfTheSystemServices) {
    vkhost::CountedService<IUnknown> mine;
    Engine* engine = nullptr;
    ASSERT_EQ(create(&engine, "EN", &mine), status::ok);
    EXPECT_EQ(engine->owner, &mine);
    EXPECT_EQ(mine.references(), 1u);
    EXPECT_EQ(host.owner.references(), 0u);
    destroy(engine);
    EXPECT_EQ(mine.references(), 0u);
}

TEST_F(EngineTest, DestroyingNoEngineDoesNothing) {
    EXPECT_EQ(destroyEngine(nullptr), status::ok);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(EngineTest, DestroyEndsTheHostsLaunches) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    int calls = 0;
    static int* counter = nullptr;
    counter = &calls;
    ASSERT_EQ(host.launcher.startProgram(
                  "true", 1, [](Engine*) { ++*counter; }, engine),
              0);
    ASSERT_EQ(host.launcher.waitingLaunches(), 1u);
    destroy(engine);
    EXPECT_EQ(host.launcher.waitingLaunches(), 0u);
    host.endLaunch(host.launches().at(0).id);
    EXPECT_EQ(host.launcher.pollLaunches(), 0);
    EXPECT_EQ(calls, 0);
}

// Every allocation of a creation failing in turn: each run ends in 14 with nothing held, until
// the run in which no allocation fails.
TEST_F(EngineTest, FailingAllocatorAtEachStepLeavesNothing) {
    uint32_t failures = 0;
    for (uint32_t n = 1; n < 1000; ++n) {
        host.failAllocationAt(n);
        Engine* engine = nullptr;
        ApiStatus answer = create(&engine);
        host.failAllocationAt(0);
        if (answer == status::ok) {
            ASSERT_NE(engine, nullptr);
            destroy(engine);
            EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
            break;
        }
        ++failures;
        EXPECT_EQ(answer, status::trapped) << "allocation " << n;
        EXPECT_EQ(engine, nullptr);
        ASSERT_TRUE(host.nothingHeld()) << "allocation " << n << ": " << host.heldReport();
    }
    // The engine block, the string heap, the strings, the constants, the context, the sub-heaps.
    EXPECT_GT(failures, 20u);
}

}  // namespace
}  // namespace vkscript::testing
