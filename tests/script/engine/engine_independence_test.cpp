// Engines of one process: each fully its own, while the six host functions are the latest
// creation's.
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

int otherRaiseCalls = 0;
void otherRaiseFatal(uint32_t, uint32_t) { ++otherRaiseCalls; }

TEST_F(EngineTest, TwoEnginesAreIndependent) {
    second.system.setFunction("vkRaiseFatal", reinterpret_cast<HostFunction>(&otherRaiseFatal));
    Engine* a = nullptr;
    Engine* b = nullptr;
    ASSERT_EQ(create(&a), status::ok);
    // Taken before the second creation, because that replaces the process-wide functions;
    // afterwards the first host's pointer could no longer be read from there.
    RaiseFatalFunction firstRaise = hostRuntimeFunctions().raiseFatal;
    ASSERT_EQ(create(&b, "EN", nullptr, &second), status::ok);
    EXPECT_NE(a, b);
    EXPECT_EQ(hostRuntimeFunctions().raiseFatal, &otherRaiseFatal);
    EXPECT_NE(firstRaise, &otherRaiseFatal);

    // Options and state of one do not show in the other.
    operationsOf(a)->setEngineUserData(a, 7);
    // Each engine gets a different setting, 7 in a and 1 in b, and is asked for the other's, so
    // state shared in either direction shows up as a nonzero answer.
    operationsOf(b)->setNotifyOptions(b, 1);
    EXPECT_EQ(operationsOf(b)->getEngineUserData(b), 0u);
    EXPECT_EQ(operationsOf(a)->getNotifyOptions(a), 0);
    EXPECT_NE(a->defaultContext, b->defaultContext);
    EXPECT_NE(a->stringHeap, 0u);
    EXPECT_NE(a->nullText, b->nullText);
    EXPECT_EQ(a->services, host.services());
    EXPECT_EQ(b->services, second.services());

    // Ending one leaves the other whole.
    destroy(a);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
    EXPECT_EQ(utf8Of(b->nullText), "text 54632");
    EXPECT_EQ(operationsOf(b)->getNotifyOptions(b), 1);
    destroy(b);
    EXPECT_TRUE(second.nothingHeld()) << second.heldReport();
}

TEST_F(EngineTest, ARefusedLookupKeepsTheFunctionsThatWork) {
    Engine* a = createOrFail();
    ASSERT_NE(a, nullptr);
    HostRuntimeFunctions before = hostRuntimeFunctions();
    // One function is missing and another is changed, so a creation that stored functions one by
    // one could leave the new raiseFatal behind. Both must still equal the copy taken by value in
    // before.
    second.system.setFunction("vkAllocate", nullptr);
    second.system.setFunction("vkRaiseFatal", reinterpret_cast<HostFunction>(&otherRaiseFatal));
    Engine* b = nullptr;
    EXPECT_EQ(create(&b, "EN", nullptr, &second), status::notAvailable);
    EXPECT_EQ(hostRuntimeFunctions().raiseFatal, before.raiseFatal);
    EXPECT_EQ(hostRuntimeFunctions().allocate, before.allocate);
    destroy(a);
}

TEST_F(EngineTest, RuntimeFunctionsServeTheHostsHeaps) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    const HostRuntimeFunctions& f = hostRuntimeFunctions();
    // The engine holds blocks of its own, so the counts are relative. The new heap adds none
    // itself: only the 40-byte block makes it before + 1. Byte 39 is that block's last, which
    // shows the zero fill reaches the end.
    uint32_t before = host.heaps.liveBlocks();
    HeapHandle heap = f.createHeap(0, "test heap", subHeapKind);
    ASSERT_NE(heap, 0u);
    void* block = f.allocate(0, heap, 40, alloc::zeroFill);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block)[39], 0);
    EXPECT_EQ(host.heaps.liveBlocks(), before + 1);
    f.release(0, block);
    f.destroyHeap(0, heap);
    EXPECT_EQ(host.heaps.liveBlocks(), before);
    EXPECT_THROW(f.raiseFatal(0, 5), ScriptError);
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

}  // namespace
}  // namespace vkscript::testing
