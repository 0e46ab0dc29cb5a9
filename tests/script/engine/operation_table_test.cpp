// The operation table: every engine's first word, unclaimed positions refusing, and the
// engine's own accessors.
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(EngineTest, UnclaimedPositionsRefuseWithBadArgument) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    const EngineOperationTable* table = operationsOf(engine);
    // Both slots can be called like other entries, so a host that reaches an unclaimed position
    // gets a status back.
    EXPECT_EQ(table->reserved0(engine), status::badArgument);
    EXPECT_EQ(table->reserved189(engine), status::badArgument);
    destroy(engine);
}

TEST_F(EngineTest, TheTableIsTheSameForEveryEngine) {
    Engine* a = createOrFail();
    Engine* b = createOrFail();
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(operationsOf(a), operationsOf(b));
    // Two engines agreeing would not show which table they share; this ties it to the one object
    // engineOperations.
    EXPECT_EQ(operationsOf(a), &engineOperations);
    destroy(a);
    destroy(b);
}

TEST_F(EngineTest, UserDataAndNotifyOptionsStartAtZeroAndReturnTheOldValue) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    const EngineOperationTable* table = operationsOf(engine);
    EXPECT_EQ(table->getEngineUserData(engine), 0u);
    // A setter returns the value it replaces: 0 here, then 42 when 43 goes in.
    EXPECT_EQ(table->setEngineUserData(engine, 42), 0u);
    EXPECT_EQ(table->setEngineUserData(engine, 43), 42u);
    EXPECT_EQ(table->getEngineUserData(engine), 43u);
    EXPECT_EQ(table->getNotifyOptions(engine), 0);
    EXPECT_EQ(table->setNotifyOptions(engine, 1), 0);
    EXPECT_EQ(table->getNotifyOptions(engine), 1);
    EXPECT_EQ(engine->notifyOptions, 1);
    destroy(engine);
}

TEST_F(EngineTest, CreateExecContextRefusesWithoutAResultAddress) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    // The null stands where the new context's address would be written, so the call has to refuse
    // without keeping host memory, which the check after destroy confirms.
    EXPECT_EQ(operationsOf(engine)->createExecContext(engine, nullptr), status::badArgument);
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

}  // namespace
}  // namespace vkscript::testing
