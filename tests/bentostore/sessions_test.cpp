// Per-thread sessions under the one lock, and roots inside a caller's container.
#include <thread>
#include "casklib/test_hooks.h"
#include "omxcask/test_hooks.h"
#include "test_support.h"

using Sessions = BentoFolder;

// The file is made and its root released first, so no object is alive when counting starts. Only
// the differences are compared, because createRoot begins sessions of its own. Two queries must
// give 2 begun and 2 stopped, not one session kept from the first call.
TEST_F(Sessions, EachEntryPointWithoutLiveObjectsBeginsAndStopsASession) {
    IStorage* made = createRoot(path("s.ben"));
    made->Release();
    uint32_t begun = CMWSessionsBegun(), stopped = CMWSessionsStopped();
    EXPECT_EQ(StgIsStorageBento(path("s.ben").c_str()), S_OK);
    EXPECT_EQ(StgIsStorageBento(path("s.ben").c_str()), S_OK);
    EXPECT_EQ(CMWSessionsBegun() - begun, 2u);
    EXPECT_EQ(CMWSessionsStopped() - stopped, 2u);
    EXPECT_EQ(benSessionRecordCount(), 0);
}

TEST_F(Sessions, OpenStorageKeepsTheThreadSessionForLaterCalls) {
    uint32_t begun = CMWSessionsBegun(), stopped = CMWSessionsStopped();
    IStorage* root = createRoot(path("s.ben"));
    IStorage* other = createRoot(path("t.ben"));
    // The root still holds s.ben exclusively, so the query is refused. It must run in the session
    // already there: after two creates and this call the begun count has risen by 1, not 3.
    EXPECT_EQ(StgIsStorageBento(path("s.ben").c_str()), STG_E_SHAREVIOLATION);
    EXPECT_EQ(CMWSessionsBegun() - begun, 1u);
    root->Release();
    EXPECT_EQ(CMWSessionsStopped() - stopped, 0u);  // the other root still holds it
    other->Release();
    EXPECT_EQ(CMWSessionsStopped() - stopped, 1u);
}

TEST_F(Sessions, ThreadsWorkInTheirOwnSessions) {
    constexpr int threads = 4;
    uint32_t begun = CMWSessionsBegun();
    std::vector<std::thread> workers;
    // Sized before the threads start, so each worker writes its own element and nothing is
    // reallocated under them. The E_FAIL start value makes a slot that was not filled count as a
    // failure.
    std::vector<HRESULT> results(threads, E_FAIL);
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop changes it while workers run. The rest is
        // captured by reference, which holds only because the join comes before those locals go
        // away.
        workers.emplace_back([&, t] {
            std::u16string name = path("thread" + std::to_string(t) + ".ben");
            IStorage* root = nullptr;
            HRESULT hr = StgCreateBento(name.c_str(), RW_EXCL | STGM_CREATE, 0, &root);
            // The first failure ends the loop and stays in hr, so it reaches results after the
            // root is released.
            for (int i = 0; SUCCEEDED(hr) && i < 20; ++i) {
                IStream* s = nullptr;
                std::u16string element = u"e" + utf8ToUtf16(std::to_string(i));
                hr = root->CreateStream(element.c_str(), RW_EXCL, 0, 0, &s);
                if (SUCCEEDED(hr)) hr = s->Write(&i, sizeof i, nullptr);
                if (s) s->Release();
            }
            if (root) root->Release();
            results[t] = hr;
        });
    }
    for (auto& w : workers) w.join();
    for (HRESULT hr : results) EXPECT_EQ(hr, S_OK);
    // A lower bound: every thread needs a session of its own, but more than four are allowed.
    EXPECT_GE(CMWSessionsBegun() - begun, uint32_t(threads));
    EXPECT_EQ(benSessionRecordCount(), 0);
    for (int t = 0; t < threads; ++t) {
        IStorage* root = openRoot(path("thread" + std::to_string(t) + ".ben"), READ_EXCL);
        ASSERT_NE(root, nullptr);
        // Elements e0 to e19 make 20 in each file, so a lost element or one written to another
        // thread's file changes a count.
        EXPECT_EQ(listElements(root).size(), 20u);
        root->Release();
    }
}

TEST_F(Sessions, ObjectsMadeOnOneThreadWorkFromAnother) {
    IStorage* root = createRoot(path("cross.ben"));
    IStream* made = nullptr;
    // Joined in the same statement, so made is set before it is read and the two threads do not
    // use the root at the same time.
    std::thread([&] {
        root->CreateStream(u"fromOther", RW_EXCL, 0, 0, &made);
        if (made) made->Write("abc", 3, nullptr);
    }).join();
    // Stands in for the result of CreateStream, which the lambda drops.
    ASSERT_NE(made, nullptr);
    made->Release();
    root->Release();
    EXPECT_EQ(benSessionRecordCount(), 0);
    root = openRoot(path("cross.ben"), READ_EXCL);
    EXPECT_EQ(readStream(root, u"fromOther"), (std::vector<uint8_t>{'a', 'b', 'c'}));
    root->Release();
}

TEST(CallerContainer, RootsLiveInsideTheCallersContainerWhichStaysOpen) {
    CMWError err = CMW_NO_ERROR;
    CMWSession session = CMWBeginSession(&err, &CMWPlainSessionMetahandler, nullptr);
    ASSERT_NE(session, nullptr);
    CMWInstallMetahandler(&err, session, "Test", &CMWMemoryMetahandler);
    CMWMemoryFile* file = CMWMemoryFileNew();
    CMWContainer container = CMWCreateContainer(&err, session, file, "Test", CMW_WRITE_ACCESS, 1, 0);
    ASSERT_NE(container, nullptr);
    ASSERT_EQ(err, CMW_NO_ERROR);
    IStorage* first = nullptr;
    IStorage* second = nullptr;
    // The same call with the container succeeds on the next line; a file argument without one is
    // refused.
    EXPECT_EQ(StgCreateBentoEx(u"first.doc", RW_EXCL, 0, &first, nullptr, nullptr, file), STG_E_INVALIDPARAMETER);
    ASSERT_EQ(StgCreateBentoEx(u"first.doc", RW_EXCL, 0, &first, container, nullptr, file), S_OK);
    ASSERT_EQ(StgCreateBentoEx(u"second.doc", RW_EXCL, 0, &second, container, nullptr, file), S_OK);
    {
        IStorage* own = nullptr;  // the same thread on a file of its own: a second record
        ASSERT_EQ(StgCreateBento(nullptr, RW_EXCL | STGM_DELETEONRELEASE, 0, &own), S_OK);
        EXPECT_EQ(benSessionRecordCount(), 2);
        own->Release();
        EXPECT_EQ(benSessionRecordCount(), 1);
    }
    // The two roots get different element names, so the listing after reopening tells which root
    // was opened.
    writeStream(first, u"one", patternBytes(10, 1));
    writeStream(second, u"two", patternBytes(10, 2));
    ASSERT_EQ(first->Commit(STGC_DEFAULT), S_OK);
    ASSERT_EQ(second->Commit(STGC_DEFAULT), S_OK);
    first->Release();
    second->Release();
    CMWObject found = nullptr;
    // The root was created as second.doc, and the leading path does not keep it from being found.
    ASSERT_EQ(StgGetRootStorage(u"/x/second.doc", container, &found), S_OK);
    IStorage* again = nullptr;
    ASSERT_EQ(StgOpenBentoEx(u"second.doc", nullptr, READ_EXCL, nullptr, 0, &again, container, found, file), S_OK);
    auto names = listElements(again);  // the second root, not the first one found
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(names[0].first, u"two");
    again->Release();
    // The object found is dropped here by the caller, after the root opened through it is
    // released.
    CMWDropObject(&err, found);
    EXPECT_EQ(StgGetRootStorage(u"third.doc", container, &found), STG_E_FILENOTFOUND);
    EXPECT_EQ(StgIsStorageBentoEx(u"first.doc", container, nullptr, file), S_OK);
    // The order matters: the container is closed first, then the session it belongs to is stopped,
    // and the memory file under it is deleted last.
    CMWCloseContainer(&err, container);  // still open: ours to close
    EXPECT_EQ(err, CMW_NO_ERROR);
    CMWStopSession(&err, session, nullptr);
    CMWMemoryFileDelete(file);
}

TEST_F(Sessions, AllocationFailureAtEntryLeavesTheListAsItWas) {
    IStorage* made = createRoot(path("s.ben"));
    made->Release();
    // Both n = 1 and n = 2 must fail the call with E_OUTOFMEMORY and still leave no session record
    // behind.
    for (unsigned n = 1; n <= 2; ++n) {
        benMemoryFailAfter(n);
        EXPECT_EQ(StgIsStorageBento(path("s.ben").c_str()), E_OUTOFMEMORY) << n;
        benMemoryFailAfter(0);
        EXPECT_EQ(benSessionRecordCount(), 0);
    }
    // With the failures switched off, the same call works again, so the failed entries left
    // nothing that blocks a later one.
    EXPECT_EQ(StgIsStorageBento(path("s.ben").c_str()), S_OK);
}
