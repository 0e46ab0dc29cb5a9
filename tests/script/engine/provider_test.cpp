// The provider protocol: provider entry, registration routine, message handler, and engines
// created through the factory, which each hold a reference to it.
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

// ASSERT_ macros return without a value, so they cannot be used in this non-void helper. It
// records failures with EXPECT_ and returns null, and callers must check the result before using
// it.
ProviderHandler registeredHandler() {
    // The record starts with version 0 and a null handler, so what is read back comes from the
    // routine. The host word is preset to 0xABCD to show that the routine leaves it alone.
    ProviderRegistration record{0xABCD, 0, nullptr};
    RegistrationRoutine routine = getRegistrationHandler(0, 1);
    EXPECT_NE(routine, nullptr);
    if (!routine) return nullptr;
    EXPECT_EQ(routine(&record, 0), &record);
    EXPECT_EQ(record.hostWord, 0xABCDu);
    EXPECT_EQ(record.version, providerVersion);
    return record.handler;
}

TEST(ProviderEntry, AnswersOnlySelectorZeroWithVersionOne) {
    struct Case {
        uint32_t selector, version;
        bool answered;
    };
    // 0x10001 and 0x30001 both have 1 in their low 16 bits and are answered, so the bits above
    // must not cause a refusal.
    const Case cases[] = {{0, 1, true},  {0, 0x10001, true}, {0, 0x30001, true},
                          {1, 1, false}, {0, 0, false},      {0, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(getRegistrationHandler(c.selector, c.version) != nullptr, c.answered)
            << c.selector << ", " << std::hex << c.version;
}

TEST(ProviderEntry, HandlerMessages) {
    ProviderHandler handler = registeredHandler();
    ASSERT_NE(handler, nullptr);
    // Message 0 checks a version against a minimum: 3 is accepted and 2 is not.
    EXPECT_EQ(handler(0, 3, 0), 1);
    EXPECT_EQ(handler(0, 2, 0), 0);
    // Read as signed, this value would be -1 and fall below 3.
    EXPECT_EQ(handler(0, 0xFFFFFFFF, 0), 1);  // taken unsigned
    ProviderRegistration record{};
    EXPECT_EQ(handler(1, reinterpret_cast<uintptr_t>(&record), 0), 0);
    EXPECT_EQ(record.version, providerVersion);
    EXPECT_EQ(handler(1, 0, 0), -1);
    EXPECT_EQ(handler(3, 0, 0), -1);
    EXPECT_EQ(handler(2, 0, 0), 0);  // no host object: no factory
}

class FactoryTest : public EngineTest {
protected:
    // Message 2 takes the host object's address as an integer and returns the factory the same
    // way, or zero on failure. The new factory has a count of 0, so a caller must pair AddRef with
    // Release to free it.
    EngineFactory* makeFactory() {
        ProviderHandler handler = registeredHandler();
        if (!handler) return nullptr;
        return reinterpret_cast<EngineFactory*>(
            static_cast<uintptr_t>(handler(2, reinterpret_cast<uintptr_t>(&host.memory), 0)));
    }
};

TEST_F(FactoryTest, FactoryIsABlockOfTheHostObjectWithABackPointer) {
    EngineFactory* factory = makeFactory();
    ASSERT_NE(factory, nullptr);
    EXPECT_EQ(host.memory.references(), 1u);
    // The heap block starts one pointer before the factory, and that slot holds the host object's
    // address.
    void* block = reinterpret_cast<char*>(factory) - sizeof(void*);
    EXPECT_TRUE(host.heaps.isLiveBlock(block));
    EXPECT_EQ(*static_cast<MemoryHeapService**>(block), &host.memory);
    EXPECT_EQ(factory->AddRef(), 1u);
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(FactoryTest, QueryInterfaceAlwaysRefuses) {
    EngineFactory* factory = makeFactory();
    ASSERT_NE(factory, nullptr);
    factory->AddRef();
    // A non-null start value shows that the refusal itself clears the output pointer.
    void* result = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(factory->QueryInterface(IID_IUnknown, &result), E_NOINTERFACE);
    EXPECT_EQ(result, nullptr);
    EXPECT_EQ(factory->QueryInterface(IID_IClassFactory, &result), E_NOINTERFACE);
    factory->Release();
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(FactoryTest, EnginesHoldTheFactoryUntilDestroyed) {
    EngineFactory* factory = makeFactory();
    ASSERT_NE(factory, nullptr);
    // This is the test's own reference; the engine adds a second, which is why the Release below
    // returns 1 rather than 0.
    factory->AddRef();
    Engine* engine = nullptr;
    ASSERT_EQ(factory->createEngineForHost(1, 2, &vkhost::RequestRecorder::callback, "EN", 3, charset::engine, &engine,
                                           host.services(), 0),
              status::ok);
    adopt(engine);
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->owner, factory);
    EXPECT_EQ(host.owner.references(), 0u);  // the system service's owner is not asked for

    // The fifth operation applies entry 76 to the engine.
    operationsOf(engine)->setEngineUserData(engine, 0x5150);
    EXPECT_EQ(factory->forwardOperation(engine), 0x5150u);

    // The host lets go first: the factory lives on for its engine.
    EXPECT_EQ(factory->Release(), 1u);
    EXPECT_EQ(host.memory.references(), 1u);
    // Destroying the engine drops the last reference and frees the factory, so the pointer must
    // not be used afterwards.
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(FactoryTest, FailedCreationThroughTheFactoryKeepsItsCount) {
    EngineFactory* factory = makeFactory();
    ASSERT_NE(factory, nullptr);
    factory->AddRef();
    // Without the "EN" language module, creation fails with notAvailable.
    host.memoryResources.removeModule(vkhost::TestHost::languageFileName("EN"));
    Engine* engine = nullptr;
    EXPECT_EQ(factory->createEngineForHost(0, 0, nullptr, "EN", 0, charset::engine, &engine, host.services(), 0),
              status::notAvailable);
    EXPECT_EQ(engine, nullptr);
    // Reaching 0 here shows that the failed creation left no reference behind; a leaked one would
    // give 1.
    EXPECT_EQ(factory->Release(), 0u);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST_F(FactoryTest, NoFactoryWhenTheHostHasNoMemory) {
    // The first allocation fails, so the handler has no block for the factory and makeFactory
    // passes its zero on as null.
    host.failAllocationAt(1);
    EXPECT_EQ(makeFactory(), nullptr);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

}  // namespace
}  // namespace vkscript::testing
