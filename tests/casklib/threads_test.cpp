// Sessions on several threads at once: each thread's errors and containers stay its own.
#include <thread>
#include "cask_fixture.h"

// Runs several threads that each build, commit, reopen and read back a container in a session of
// their own. Nothing of the library's is passed between them: session, file, handles and error
// word are locals of the thread. Results go back as text, one slot per thread, and the main thread
// checks them after joining.
TEST(CaskThreads, EachThreadWorksInItsOwnSession) {
    constexpr int kThreads = 4, kObjects = 50;
    // Sized before the threads start, so no thread makes it grow; each writes only its own element
    // and no lock is needed.
    std::vector<std::string> failures(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            CMWError err = CMW_NO_ERROR;
            CMWSession s = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
            CMWInstallMetahandler(&err, s, kMemoryType, CMWMemoryMetahandler);
            CMWMemoryFile* file = CMWMemoryFileNew();
            CMWContainer c = CMWCreateContainer(&err, s, file, kMemoryType, CMW_WRITE_ACCESS, 1, 0);
            CMWProperty p = CMWDefineProperty(&err, c, "p");
            CMWType ty = CMWDefineType(&err, c, "t");
            for (int i = 0; i < kObjects; ++i) {
                CMWObject o = CMWCreateObject(&err, c);
                CMWValue v = CMWCreateValue(&err, o, p, ty);
                std::string text = std::to_string(t) + ":" + std::to_string(i);
                CMWWriteValue(&err, v, text.data(), 0, static_cast<uint32_t>(text.size()));
                // Commits at i = 0, 10, 20, 30 and 40; the close stores the objects after the last
                // of these.
                if (i % 10 == 0) CMWCommitContainer(&err, c);
                // A failure on this thread must not land in another thread's word.
                CMWError other = CMW_NO_ERROR;
                CMWValueSize(&other, nullptr);
                if (other != CMW_ERR_BAD_HANDLE) failures[t] = "error word of another thread";
            }
            CMWCloseContainer(&err, c);
            c = CMWOpenExistingContainer(&err, s, file, kMemoryType, 0);
            p = CMWDefineProperty(&err, c, "p");  // tokens belong to one open container
            int seen = 0;
            for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p); o;
                 o = CMWFindObjectByProperty(&err, c, o, p)) {
                CMWValue v = CMWOpenValue(&err, o, p, CMWDefineType(&err, c, "t"));
                char buffer[32] = {};
                // One byte less than the buffer, so the zero fill always ends the string.
                CMWReadValue(&err, v, buffer, 0, sizeof buffer - 1);
                // Objects come back in creation order, so thread 2 must read "2:0", then "2:1" and
                // so on.
                if (std::string(buffer) != std::to_string(t) + ":" + std::to_string(seen)) failures[t] = buffer;
                ++seen;
            }
            CMWCloseContainer(&err, c);
            CMWStopSession(&err, s, nullptr);
            CMWMemoryFileDelete(file);
            // The error word keeps the first error, so a single check here covers the calls above.
            if (err != CMW_NO_ERROR) failures[t] = "error " + std::to_string(err);
            if (seen != kObjects) failures[t] = "saw " + std::to_string(seen);
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], "") << "thread " << t;
}
