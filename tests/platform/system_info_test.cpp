// System metrics and the pointer probes.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>
#include <cstring>
#include <vector>
#include "platform/code_page.h"
#include "platform/pointer_probes.h"
#include "platform/system_info.h"

// Checks GetSystemMetrics against a fixed table, then the IsBad... probes against memory whose
// permissions the tests set themselves. Most probe tests share a fixture that maps three adjacent
// pages with falling permissions, so one range can cross from good to bad memory. The remaining
// tests map their own pages to cover long ranges and permissions that change between two probes. A
// probe returns TRUE for bad memory, so EXPECT_FALSE means that the range is usable.
TEST(SystemMetrics, FixedAnswersAndTheDoubleByteSwitch) {
    struct Case {
        int index;
        int value;
    };
    // The last two rows are indexes with no metric behind them; the expected answer for those is
    // 0.
    const Case cases[] = {{SM_CXICON, 32},     {SM_CYICON, 32}, {SM_CYBORDER, 1}, {SM_CYHSCROLL, 16},
                          {SM_DBCSENABLED, 0}, {-1, 0},         {9999, 0}};
    for (const Case& c : cases) EXPECT_EQ(GetSystemMetrics(c.index), c.value) << c.index;
    useDoubleByteTestPage(true);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 1);
    EXPECT_TRUE(IsDBCSLeadByte(0x81));
    // The switch is not bound to this test's scope, so it is turned off again here; otherwise
    // later tests would see the double-byte page.
    useDoubleByteTestPage(false);
    EXPECT_EQ(GetSystemMetrics(SM_DBCSENABLED), 0);
}

namespace {

// Three pages in a row: read-write, read-only, no access.
class Probes : public ::testing::Test {
protected:
    // Maps all three pages writable in one call, which guarantees that they are adjacent, and only
    // then lowers the permissions of the second and third.
    void SetUp() override {
        page = size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 3 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        ASSERT_NE(p, MAP_FAILED);
        base = static_cast<char*>(p);
        // The fill must come before the mprotect calls, because writing to the second page
        // afterwards would fault. It stops after two pages, so the third is left as mapped.
        std::memset(base, 'x', 2 * page);
        ASSERT_EQ(mprotect(readOnly(), page, PROT_READ), 0);
        ASSERT_EQ(mprotect(noAccess(), page, PROT_NONE), 0);
    }
    // One munmap releases the whole range, whatever protection a test left on the single pages.
    void TearDown() override { munmap(base, 3 * page); }
    char* readWrite() const { return base; }
    char* readOnly() const { return base + page; }
    char* noAccess() const { return base + 2 * page; }
    size_t page = 0;
    char* base = nullptr;
};

}  // namespace

TEST_F(Probes, LowAddressesAreBadAndEmptyRangesNever) {
    // The list runs from null to 0xFFFF, the last address below 64 KiB. An empty range touches no
    // byte, so size 0 is expected to be good even at these addresses.
    const uintptr_t low[] = {0, 1, 0x1000, 0xFFFF};
    for (uintptr_t a : low) {
        auto* p = reinterpret_cast<char*>(a);
        EXPECT_TRUE(IsBadReadPtr(p, 1)) << a;
        EXPECT_TRUE(IsBadWritePtr(p, 1)) << a;
        EXPECT_TRUE(IsBadCodePtr(reinterpret_cast<FARPROC>(a))) << a;
        EXPECT_TRUE(IsBadStringPtrA(p, 1)) << a;
        EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(p), 1)) << a;
        EXPECT_FALSE(IsBadReadPtr(p, 0)) << a;
        EXPECT_FALSE(IsBadWritePtr(p, 0)) << a;
        EXPECT_FALSE(IsBadStringPtrA(p, 0)) << a;
    }
    int local = 0;
    // Start plus size overflows here. A probe that computed the end without checking for the wrap
    // would get an address below the start.
    EXPECT_TRUE(IsBadReadPtr(&local, UINT_PTR(-1)));  // runs past the top of the address space
}

TEST_F(Probes, RangesFollowThePagePermissions) {
    struct Case {
        const char* what;
        char* start;
        size_t size;
        bool badRead;
        bool badWrite;
    };
    // A range is as bad as its worst byte. "into read-only" starts 4 bytes before the first page
    // ends and is 8 long, so 4 bytes lie in each page: reading is fine, writing is not. "into no
    // access" takes the last read-only byte and one byte beyond it, so both probes fail.
    const Case cases[] = {
        {"read-write page", readWrite(), page, false, false},
        {"one byte", readWrite() + 17, 1, false, false},
        {"read-only page", readOnly(), page, false, true},
        {"into read-only", readWrite() + page - 4, 8, false, true},
        {"both accessible pages", readWrite(), 2 * page, false, true},
        {"into no access", readOnly() + page - 1, 2, true, true},
        {"no access", noAccess() + 5, 1, true, true},
        {"all three", readWrite(), 3 * page, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsBadReadPtr(c.start, c.size), c.badRead ? TRUE : FALSE) << c.what;
        EXPECT_EQ(IsBadWritePtr(c.start, c.size), c.badWrite ? TRUE : FALSE) << c.what;
    }
    // Probing for write changes nothing.
    readWrite()[3] = 'q';
    EXPECT_FALSE(IsBadWritePtr(readWrite(), page));
    EXPECT_EQ(readWrite()[3], 'q');
    EXPECT_EQ(readWrite()[4], 'x');
}

TEST(LongProbes, ABadPageIsFoundPastManyGoodOnes) {
    // More pages than one batch of the read probe holds, with the bad one last.
    const size_t page = size_t(sysconf(_SC_PAGESIZE)), good = 1500;
    // One page more than the good ones is mapped, so the bad page directly follows the 1500th good
    // page.
    void* p = mmap(nullptr, (good + 1) * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    char* base = static_cast<char*>(p);
    ASSERT_EQ(mprotect(base + good * page, page, PROT_NONE), 0);
    EXPECT_FALSE(IsBadReadPtr(base, good * page));
    EXPECT_FALSE(IsBadWritePtr(base, good * page));
    EXPECT_TRUE(IsBadReadPtr(base, good * page + 1));
    // Starting 3 bytes in with the same length makes the range end 3 bytes inside the bad page.
    EXPECT_TRUE(IsBadWritePtr(base + 3, good * page));
    // The two bytes are the last of page 1023 and the first of page 1024, counted from 0; both are
    // readable.
    EXPECT_FALSE(IsBadReadPtr(base + 1024 * page - 1, 2));  // across the batch boundary
    munmap(p, (good + 1) * page);
}

// The caller's stack and the heap are answered without asking the kernel; memory seen good and
// then unmapped or protected is bad at once, and a range that leaves the stack is asked for.
TEST(QuickProbes, StackAndHeapAreGoodAndMappingChangesAreSeenAtOnce) {
    char local[64] = {};
    std::vector<char> heap(100);
    EXPECT_FALSE(IsBadWritePtr(local, sizeof local));
    EXPECT_FALSE(IsBadReadPtr(heap.data(), heap.size()));
    EXPECT_FALSE(IsBadWritePtr(heap.data(), heap.size()));
    const size_t page = size_t(sysconf(_SC_PAGESIZE));
    void* p = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    char* base = static_cast<char*>(p);
    EXPECT_FALSE(IsBadWritePtr(base, 2 * page));
    // The range was found good one line earlier, so an answer remembered from that probe would now
    // be wrong for writing but still right for reading.
    ASSERT_EQ(mprotect(base, page, PROT_READ), 0);
    EXPECT_TRUE(IsBadWritePtr(base, 1));
    EXPECT_FALSE(IsBadReadPtr(base, 1));
    munmap(base, 2 * page);
    // Both pages are probed because they had different permissions before the unmapping: the first
    // was read-only, the second still writable.
    EXPECT_TRUE(IsBadReadPtr(base, 1));
    EXPECT_TRUE(IsBadReadPtr(base + page, 1));
}

TEST_F(Probes, CodeMustBeExecutable) {
    EXPECT_FALSE(IsBadCodePtr(reinterpret_cast<FARPROC>(&GetSystemMetrics)));
    // The page can be read and written but was mapped without PROT_EXEC, so read access alone must
    // not be enough for a code pointer.
    EXPECT_TRUE(IsBadCodePtr(reinterpret_cast<FARPROC>(readWrite())));
    EXPECT_TRUE(IsBadCodePtr(reinterpret_cast<FARPROC>(noAccess())));
}

TEST_F(Probes, StringsAreReadUpToTheTerminatorOrTheMaximum) {
    // "abc" without a terminator at the very end of the read-only page.
    ASSERT_EQ(mprotect(readOnly(), page, PROT_READ | PROT_WRITE), 0);
    // The three letters fill the last bytes before the no-access page. With a maximum of 10 the
    // scan finds no terminator and reaches a fourth byte that cannot be read; with 3 it stops in
    // time.
    char* tail = noAccess() - 3;
    std::memcpy(tail, "abc", 3);
    // This string has its terminator, so even the largest possible maximum is good: the scan ends
    // at the zero and the length is not treated as a range to check in full.
    std::strcpy(readOnly(), "fine");
    ASSERT_EQ(mprotect(readOnly(), page, PROT_READ), 0);
    EXPECT_TRUE(IsBadStringPtrA(tail, 10));
    EXPECT_FALSE(IsBadStringPtrA(tail, 3));
    EXPECT_FALSE(IsBadStringPtrA(readOnly(), UINT_PTR(-1)));
    EXPECT_TRUE(IsBadStringPtrA(noAccess(), 1));

    // Two units take the last 4 bytes of the read-only page and neither is zero, so a maximum of 3
    // leads into the no-access page and a maximum of 2 does not.
    auto* wideTail = reinterpret_cast<char16_t*>(noAccess()) - 2;  // two units of 'x' bytes
    EXPECT_TRUE(IsBadStringPtrW(wideTail, 3));
    EXPECT_FALSE(IsBadStringPtrW(wideTail, 2));
    // A unit that straddles the page end is bad.
    EXPECT_TRUE(IsBadStringPtrW(reinterpret_cast<LPCWSTR>(noAccess() - 1), 1));
    EXPECT_FALSE(IsBadStringPtrW(u"text", 100));
}
