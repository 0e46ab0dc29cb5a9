// Allocation failures at every allocation: each operation fails cleanly, nothing leaks, the file stays sound.
#include <cstdlib>
#include <cstring>
#include "cask_fixture.h"

namespace {

// Runs the container library on an allocator that counts its calls and fails the one numbered
// failAt, then looks for leaks and damage. The first test counts the allocations of a clean
// lifeOfASession and repeats that life once for each of them. The second builds a fresh container
// for each try and lets only one change to a value meet the failure. Both share these counters:
// allocations goes back to 0 before the stretch under test, failAt 0 turns failures off, and live
// must be 0 once the session has stopped.
uint32_t allocations = 0, failAt = 0;
long live = 0;

void countingReport(int32_t number) {
    // A warning is dropped here, so it does not go on to CMWReportError as a failure would.
    if (number != CMW_WARNING) CMWReportError(number);
}
void* countingAlloc(uint32_t size) {
    // The count is raised before the comparison, so the first allocation is number 1 and a failAt
    // of 0 matches none.
    if (++allocations == failAt) {
        CMWReportError(1004);  // as the storage library's handler does
        return nullptr;
    }
    ++live;
    return calloc(1, size);
}
void countingFree(void* block) {
    // Freeing null is allowed and must not lower the count, as no block was handed out for it.
    if (block) --live;
    free(block);
}
CMWHandler countingSession(const char*, const char* operation) {
    if (!strcmp(operation, CMW_OP_REPORT_ERROR)) return reinterpret_cast<CMWHandler>(countingReport);
    if (!strcmp(operation, CMW_OP_ALLOC_MEMORY)) return reinterpret_cast<CMWHandler>(countingAlloc);
    if (!strcmp(operation, CMW_OP_FREE_MEMORY)) return reinterpret_cast<CMWHandler>(countingFree);
    return nullptr;
}

// A session's whole life: create with two commits, reopen, change, close. Stops at the first failure.
CMWError lifeOfASession(CMWMemoryFile* file) {
    CMWError err = CMW_NO_ERROR;
    CMWSession s = CMWBeginSession(&err, countingSession, nullptr);
    // Without a session there is nothing to stop, and err already holds the reason.
    if (!s) return err;
    CMWInstallMetahandler(&err, s, kMemoryType, CMWMemoryMetahandler);
    CMWContainer c =
        err == CMW_NO_ERROR ? CMWCreateContainer(&err, s, file, kMemoryType, CMW_WRITE_ACCESS, 1, 0) : nullptr;
    for (int i = 0; c && i < 6 && err == CMW_NO_ERROR; ++i) {
        CMWObject o = CMWCreateObject(&err, c);
        CMWValue v = CMWCreateValue(&err, o, CMWDefineProperty(&err, c, "name"), CMWDefineType(&err, c, "text"));
        std::string text(100 + i * 50, char('a' + i));
        CMWWriteValue(&err, v, text.data(), 0, static_cast<uint32_t>(text.size()));
        uint8_t key[4];
        CMWCreateReference(&err, v, o, key);
        // The first commit holds the objects of 100, 150 and 200 bytes. Those of 250, 300 and 350
        // bytes are left for the close.
        if (i == 2) CMWCommitContainer(&err, c);
    }
    if (c) {
        if (err == CMW_NO_ERROR) CMWCloseContainer(&err, c);
        // This is a second test and not an else, because the close itself may fail and the
        // container must then still be let go. The abort gets its own error variable so that err
        // keeps the first failure.
        if (err != CMW_NO_ERROR) {
            CMWError ignored = CMW_NO_ERROR;
            CMWAbortContainer(&ignored, c);
        }
    }
    if (err == CMW_NO_ERROR) {
        c = CMWOpenExistingContainer(&err, s, file, kMemoryType, CMW_WRITE_ACCESS);
        CMWProperty p = c ? CMWDefineProperty(&err, c, "name") : nullptr;
        CMWObject o = p ? CMWFindObjectByProperty(&err, c, nullptr, p) : nullptr;
        CMWValue v = o ? CMWOpenValue(&err, o, p, CMWDefineType(&err, c, "text")) : nullptr;
        if (v) CMWWriteValue(&err, v, "XY", 10, 2);
        if (c && err == CMW_NO_ERROR) CMWCloseContainer(&err, c);
        if (c && err != CMW_NO_ERROR) {
            CMWError ignored = CMW_NO_ERROR;
            CMWAbortContainer(&ignored, c);
        }
    }
    CMWError stopped = CMW_NO_ERROR;
    // The session is stopped after a failure too, or its blocks would count as leaks. A failure in
    // stopping is returned only when nothing failed earlier.
    CMWStopSession(&stopped, s, nullptr);
    return err != CMW_NO_ERROR ? err : stopped;
}

}  // namespace

TEST(CaskMemoryFailure, EveryAllocationMayFail) {
    CMWMemoryFile* file = CMWMemoryFileNew();
    failAt = 0;
    allocations = 0;
    ASSERT_EQ(lifeOfASession(file), CMW_NO_ERROR);
    uint32_t total = allocations;
    ASSERT_EQ(live, 0);
    // Guards against a count so small that the loop below would prove little.
    ASSERT_GT(total, 20u);
    for (uint32_t n = 1; n <= total; ++n) {
        SCOPED_TRACE(n);
        // An empty file makes each run repeat the clean one up to the failure, so that n means the
        // same allocation in both.
        CMWMemoryFileAssign(file, nullptr, 0);
        allocations = 0;
        failAt = n;
        CMWError err = lifeOfASession(file);
        EXPECT_EQ(err, 1004);  // the handler's report comes first and is kept
        EXPECT_EQ(live, 0) << "blocks left behind";
        // The file holds a container, or values of one never committed (no header): never a damaged one.
        failAt = 0;
        // The file is judged through a plain session, whose allocations do not touch the counters.
        CMWError word = CMW_NO_ERROR;
        CMWSession s = CMWBeginSession(&word, CMWPlainSessionMetahandler, nullptr);
        CMWInstallMetahandler(&word, s, kMemoryType, CMWMemoryMetahandler);
        CMWContainer c = CMWOpenExistingContainer(&word, s, file, kMemoryType, 0);
        if (c)
            CMWCloseContainer(&word, c);
        else
            EXPECT_EQ(word, CMW_ERR_NOT_CONTAINER);
        CMWStopSession(&word, s, nullptr);
    }
    CMWMemoryFileDelete(file);
}

// Each change to a value whose pieces the last commit holds, with each of its allocations failing
// in turn: the value reads as before, the bookkeeping stays sound, and the same change then works.
TEST(CaskMemoryFailure, AFailedChangeLeavesTheValueAsItWas) {
    struct Change {
        const char* name;
        uint32_t offset, length;  // bytes written (or cut, when `cut`)
        bool cut;
    };
    // The pieces meet at 20,000, 40,000 and 60,000. The first change covers 30,000 to 70,000: half
    // of the second piece, all of the third and half of the fourth. The write at 90,000 leaves a
    // gap of 10,000 after the end, and the cut takes the second piece whole and half of the third.
    const Change changes[] = {
        {"overwrite across pieces", 30000, 40000, false},
        {"overwrite one byte", 12345, 1, false},
        {"write past the end", 90000, 5000, false},
        {"cut across pieces", 20000, 30000, true},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        // There is no upper bound because the number of allocations is not known beforehand. If a
        // change makes three, n = 1, 2 and 3 fail and n = 4 goes through, which ends the loop.
        for (uint32_t n = 1;; ++n) {
            SCOPED_TRACE(n);
            failAt = 0;
            CMWError err = CMW_NO_ERROR;
            CMWMemoryFile* file = CMWMemoryFileNew();
            CMWSession s = CMWBeginSession(&err, countingSession, nullptr);
            CMWInstallMetahandler(&err, s, kMemoryType, CMWMemoryMetahandler);
            CMWContainer c = CMWCreateContainer(&err, s, file, kMemoryType, CMW_WRITE_ACCESS, 1, 0);
            CMWObject o = CMWCreateObject(&err, c);
            CMWValue v = CMWCreateValue(&err, o, CMWDefineProperty(&err, c, "p"), CMWDefineType(&err, c, "t"));
            std::string before;
            for (int piece = 0; piece < 4; ++piece) {  // four committed pieces of 20,000 bytes
                std::string bytes(20000, char('a' + piece));
                CMWWriteValue(&err, v, bytes.data(), uint32_t(before.size()), uint32_t(bytes.size()));
                CMWCommitContainer(&err, c);
                before += bytes;
            }
            ASSERT_EQ(err, CMW_NO_ERROR);
            std::string data(change.length, 'Z');
            // Counting restarts after the setup, so n numbers the allocations of the change alone.
            allocations = 0;
            failAt = n;
            if (change.cut)
                CMWCutValue(&err, v, change.offset, change.length);
            else
                CMWWriteValue(&err, v, data.data(), change.offset, change.length);
            // Failures are turned off before the checks, since reading the value back and trying
            // again may allocate as well.
            failAt = 0;
            bool done = err == CMW_NO_ERROR;
            if (!done) {
                EXPECT_EQ(err, 1004);
                // Cleared so that the reads and the second try start without the expected failure.
                err = CMW_NO_ERROR;
                std::string now(CMWValueSize(&err, v), '\0');
                CMWReadValue(&err, v, now.data(), 0, uint32_t(now.size()));
                EXPECT_TRUE(now == before) << "the value changed";
                EXPECT_TRUE(CMWCheckContainer(c));
                if (change.cut)
                    CMWCutValue(&err, v, change.offset, change.length);
                else
                    CMWWriteValue(&err, v, data.data(), change.offset, change.length);
                EXPECT_EQ(err, CMW_NO_ERROR) << "the same change then works";
            }
            EXPECT_TRUE(CMWCheckContainer(c));
            CMWCloseContainer(&err, c);
            CMWStopSession(&err, s, nullptr);
            EXPECT_EQ(err, CMW_NO_ERROR);
            EXPECT_EQ(live, 0) << "blocks left behind";
            CMWMemoryFileDelete(file);
            if (done) break;
        }
    }
}
