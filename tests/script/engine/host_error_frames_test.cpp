// The reference host's error service under the unwinding rule: a raise throws, trapping scopes
// catch, and frames deal with their attached routines, owned blocks and guarded words by how
// they ended.
#include <cstring>
#include <gtest/gtest.h>
#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace vkscript::testing {
namespace {

class ErrorFramesTest : public ::testing::Test {
protected:
    vkhost::ReferenceHost host;
    ErrorService* errors = &host.errors;
};

int routineCalls = 0;
void countRoutine(void*) { ++routineCalls; }

TEST_F(ErrorFramesTest, TrappingScopeCatchesTheNumberRaised) {
    uint16_t trapped = runTrapped(errors, [&] { errors->raise(53); });
    EXPECT_EQ(trapped, 53);
    EXPECT_EQ(host.errors.lastRaised(), 53u);
    EXPECT_EQ(host.errors.openFrames(), 0u);
    EXPECT_EQ(runTrapped(errors, [] {}), 0);
    EXPECT_EQ(runTrapped(errors, [&] { errors->raise(0); }), runtime_error::outOfMemory);
}

TEST_F(ErrorFramesTest, ARaisePassesCleanupFramesToTheInnermostTrap) {
    uint32_t guarded = 1;
    routineCalls = 0;
    uint16_t trapped = runTrapped(errors, [&] {
        ErrorFrameScope cleanup(errors, ErrorFrameKind::cleanup);
        errors->guardWord(&guarded, 1);
        errors->attachToFrame(nullptr, &countRoutine, 1);
        guarded = 2;
        EXPECT_EQ(host.errors.openFrames(), 2u);
        errors->raise(7);
    });
    EXPECT_EQ(trapped, 7);
    EXPECT_EQ(guarded, 1u) << "a frame ended by an error restores its guarded words";
    EXPECT_EQ(routineCalls, 1);
    EXPECT_EQ(host.errors.openFrames(), 0u);
    EXPECT_EQ(host.errors.frameMismatches(), 0u);
}

// The engine's frames around host requests mark an error passing through them, since a host
// with its own copy of the C++ run time raises where the engine's copy counts no exception under
// way: here the scope ends with no exception counted, as that copy sees it.
TEST_F(ErrorFramesTest, AFrameMarkedLeftByErrorEndsByErrorWhateverTheRunTimeCounts) {
    uint32_t guarded = 1;
    routineCalls = 0;
    {
        ErrorFrameScope cleanup(errors, ErrorFrameKind::cleanup);
        errors->guardWord(&guarded, 1);
        errors->attachToFrame(nullptr, &countRoutine, 1);
        guarded = 2;
        try {
            errors->raise(11);
        } catch (const ScriptError&) {
            cleanup.leftByError();
        }
        EXPECT_EQ(std::uncaught_exceptions(), 0);
    }
    EXPECT_EQ(guarded, 1u) << "ended by error: the guarded word is restored";
    EXPECT_EQ(routineCalls, 1);
    EXPECT_EQ(host.errors.openFrames(), 0u);
    EXPECT_EQ(host.errors.frameMismatches(), 0u);
}

TEST_F(ErrorFramesTest, NormalEndRunsRoutinesAndKeepsGuardedWords) {
    uint32_t guarded = 1;
    routineCalls = 0;
    {
        ErrorFrameScope cleanup(errors, ErrorFrameKind::cleanup);
        errors->guardWord(&guarded, 1);
        errors->attachToFrame(nullptr, &countRoutine, 1);
        guarded = 2;
    }
    EXPECT_EQ(guarded, 2u);
    EXPECT_EQ(routineCalls, 1);
}

TEST_F(ErrorFramesTest, InnerTrapStopsTheRaiseAndOuterFramesEndNormally) {
    uint32_t guarded = 1;
    uint16_t outer = runTrapped(errors, [&] {
        errors->guardWord(&guarded, 1);
        guarded = 5;
        EXPECT_EQ(runTrapped(errors, [&] { errors->raise(9); }), 9);
    });
    EXPECT_EQ(outer, 0);
    EXPECT_EQ(guarded, 5u);
}

TEST_F(ErrorFramesTest, FrameOwnedBlocksGoWithTheirFrame) {
    void* kept = nullptr;
    {
        ErrorFrameScope cleanup(errors, ErrorFrameKind::cleanup);
        void* owned = errors->allocate(generalHeap, 32, alloc::frameOwned);
        void* freedEarly = errors->allocate(generalHeap, 32, alloc::frameOwned);
        kept = errors->allocate(generalHeap, 32, alloc::kept);
        ASSERT_NE(owned, nullptr);
        errors->freeBlock(freedEarly);  // freed by its owner before the frame ends: not freed twice
        EXPECT_EQ(host.heaps.liveBlocks(), 2u);
    }
    EXPECT_EQ(host.heaps.liveBlocks(), 1u);
    EXPECT_TRUE(host.heaps.isLiveBlock(kept));
    errors->freeBlock(kept);
    EXPECT_EQ(host.heaps.badReleases(), 0u);
}

TEST_F(ErrorFramesTest, AllocationRaisesUnlessAskedForNull) {
    host.heaps.failAtCall(1);
    EXPECT_EQ(runTrapped(errors, [&] { errors->allocate(generalHeap, 8, 0); }), runtime_error::outOfMemory);
    host.heaps.failAtCall(1);
    EXPECT_EQ(errors->allocate(generalHeap, 8, alloc::nullOnFailure), nullptr);
    host.heaps.failAtCall(1);
    EXPECT_EQ(runTrapped(errors, [&] { errors->createSubHeap("h", subHeapKind); }), runtime_error::outOfMemory);
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
    EXPECT_EQ(host.heaps.liveSubHeaps(), 0u);
}

TEST_F(ErrorFramesTest, ReallocateKeepsContentsAndZeroFillsTheGrowth) {
    auto* block = static_cast<unsigned char*>(errors->allocate(generalHeap, 4, alloc::zeroFill));
    block[0] = 0xAB;
    block = static_cast<unsigned char*>(errors->reallocate(block, 4096, alloc::zeroFill));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block[0], 0xAB);
    EXPECT_EQ(block[4095], 0);
    EXPECT_EQ(host.heaps.blockSize(block), 4096u);
    host.heaps.failAtCall(1);
    EXPECT_EQ(errors->reallocate(block, 8192, alloc::nullOnFailure), nullptr);
    EXPECT_TRUE(host.heaps.isLiveBlock(block)) << "a failed resize keeps the old block";
    errors->freeBlock(block);
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
}

TEST_F(ErrorFramesTest, SubHeapsCarryASerialAndGoWithTheirBlocks) {
    HeapHandle a = errors->createSubHeap("a", subHeapKind);
    HeapHandle b = errors->createSubHeap("b", subHeapKind);
    EXPECT_NE((a >> 16) & 0x7FFF, 0u);
    EXPECT_NE(a >> 16, b >> 16);
    for (int i = 0; i < 3; ++i) errors->allocate(a, 10, 0);
    errors->allocate(b, 10, 0);
    EXPECT_EQ(host.heaps.liveBlocksOf(a), 3u);
    errors->destroySubHeap(a);
    EXPECT_EQ(host.heaps.liveBlocks(), 1u);
    errors->destroySubHeap(b);
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
    EXPECT_EQ(host.heaps.liveSubHeaps(), 0u);
}

TEST_F(ErrorFramesTest, ForeignPointersAreNotFreed) {
    int local = 0;
    host.memory.freeBlock(&local);
    errors->freeBlock(&local);
    EXPECT_EQ(host.heaps.badReleases(), 2u);
}

// A freed block waits for reuse by a later allocation of its size class: meanwhile it is no
// live block (a second free of it is refused), and what it held does not leak into its reuse.
TEST_F(ErrorFramesTest, FreedBlocksAreReusedAsNewOnes) {
    auto* first = static_cast<unsigned char*>(host.memory.allocate(generalHeap, 40, 0));
    std::memset(first, 0xCD, 40);
    host.memory.freeBlock(first);
    EXPECT_FALSE(host.heaps.isLiveBlock(first));
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
    host.memory.freeBlock(first);
    EXPECT_EQ(host.heaps.badReleases(), 1u) << "a block freed twice";
    auto* second = static_cast<unsigned char*>(host.memory.allocate(generalHeap, 48, alloc::zeroFill));
    ASSERT_NE(second, nullptr);
    for (int i = 0; i < 48; ++i) ASSERT_EQ(second[i], 0) << i;
    EXPECT_EQ(host.heaps.blockSize(second), 48u);
    second[0] = 0x5A;
    second = static_cast<unsigned char*>(host.memory.reallocate(second, 36, 0));
    EXPECT_EQ(host.heaps.blockSize(second), 36u) << "a resize within the class";
    second = static_cast<unsigned char*>(host.memory.reallocate(second, 600, alloc::zeroFill));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second[0], 0x5A);
    EXPECT_EQ(second[599], 0);
    EXPECT_EQ(host.heaps.liveBlocks(), 1u);
    host.memory.freeBlock(second);
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
    EXPECT_EQ(host.heaps.badReleases(), 1u);
}

// Blocks too large for the cache come zero-filled without being cleared by hand: memory the
// process had already used and freed must still come back all zero (and a block not asked to be
// zero-filled still works as one).
TEST_F(ErrorFramesTest, LargeZeroFilledBlocksAreZeroOverMemoryUsedBefore) {
    for (uint32_t size : {600u, 40000u, 300000u}) {
        for (int round = 0; round < 3; ++round) {
            auto* dirty = static_cast<unsigned char*>(host.memory.allocate(generalHeap, size, 0));
            ASSERT_NE(dirty, nullptr);
            std::memset(dirty, 0xA5, size);
            host.memory.freeBlock(dirty);
            auto* clean = static_cast<unsigned char*>(host.memory.allocate(generalHeap, size, alloc::zeroFill));
            ASSERT_NE(clean, nullptr);
            for (uint32_t i = 0; i < size; ++i) ASSERT_EQ(clean[i], 0) << size << " at " << i;
            EXPECT_EQ(host.heaps.blockSize(clean), size);
            EXPECT_TRUE(host.heaps.isLiveBlock(clean));
            host.memory.freeBlock(clean);
        }
    }
    EXPECT_EQ(host.heaps.liveBlocks(), 0u);
    EXPECT_EQ(host.heaps.badReleases(), 0u);
}

TEST_F(ErrorFramesTest, HeapWalkVisitsEveryBlock) {
    HeapHandle heap = errors->createSubHeap("walk", subHeapKind);
    for (int i = 0; i < 3; ++i) host.memory.allocate(heap, 16 + i, 0);
    HeapWalkEntry entry{heap, nullptr, 0};
    int seen = 0;
    for (bool more = host.memory.firstHeapEntry(&entry); more && entry.heap == heap;
         more = host.memory.nextHeapEntry(&entry))
        ++seen;
    EXPECT_EQ(seen, 3);
    errors->destroySubHeap(heap);
}

}  // namespace
}  // namespace vkscript::testing
