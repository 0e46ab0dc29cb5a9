// A process killed in the middle of its commits leaves a file that opens with one whole commit.
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include "cask_fixture.h"
#include "file_handlers.h"
#include "scratch_folder.h"

namespace {

constexpr uint32_t kBulk = 256 * 1024;

std::vector<uint8_t> bulkFor(uint32_t round) {
    std::vector<uint8_t> bytes(kBulk);
    for (uint32_t i = 0; i < kBulk; ++i) bytes[i] = uint8_t((i * 31 + round * 7) >> 3);
    return bytes;
}

// The child: commits rounds for ever; round k writes k into "counter" and bulkFor(k) over "bulk".
// It writes a byte to `done` after each commit, so the parent can kill it after one has finished
// however slowly the machine runs.
[[noreturn]] void commitForever(const std::string& path, int done) {
    CMWError err = CMW_NO_ERROR;
    CMWSession s = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
    CMWInstallMetahandler(&err, s, kFileType, testFileMetahandler);
    TestFileRef ref{path, false, true};
    CMWContainer c = CMWOpenExistingContainer(&err, s, &ref, kFileType, CMW_WRITE_ACCESS);
    CMWProperty p = CMWDefineProperty(&err, c, "data");
    CMWType t = CMWDefineType(&err, c, "bytes");
    CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, p);
    CMWValue counter = CMWOpenValue(&err, o, p, t);
    CMWValue bulk = CMWOpenValue(&err, o, CMWDefineProperty(&err, c, "bulk"), t);
    for (uint32_t round = 1; err == CMW_NO_ERROR; ++round) {
        std::vector<uint8_t> bytes = bulkFor(round);
        // In pieces, so that a kill can fall between them.
        for (uint32_t at = 0; at < kBulk; at += 16384) CMWWriteValue(&err, bulk, bytes.data() + at, at, 16384);
        CMWWriteValue(&err, counter, &round, 0, 4);
        CMWCommitContainer(&err, c);
        if (err == CMW_NO_ERROR && write(done, "c", 1) != 1) break;
    }
    _exit(1);
}

}  // namespace

class Killed : public CaskTest {};

TEST_F(Killed, MidCommitLeavesOneWholeCommit) {
    ScratchFolder folder("caskkill-");
    ASSERT_TRUE(folder.made());
    std::string path = folder.at("killed.cask");
    CMWInstallMetahandler(&err, session, kFileType, testFileMetahandler);
    TestFileRef ref{path, true, true};
    CMWContainer c = CMWCreateContainer(&err, session, &ref, kFileType, CMW_WRITE_ACCESS, 1, 0);
    CMWObject o = CMWCreateObject(&err, c);
    uint32_t zero = 0;
    CMWWriteValue(&err, CMWCreateValue(&err, o, property(c, "data"), type(c, "bytes")), &zero, 0, 4);
    std::vector<uint8_t> initial = bulkFor(0);
    CMWWriteValue(&err, CMWCreateValue(&err, o, property(c, "bulk"), type(c, "bytes")), initial.data(), 0, kBulk);
    close(c);

    uint32_t lastSeen = 0;
    for (int run = 0; run < 6; ++run) {
        SCOPED_TRACE(run);
        int done[2];
        ASSERT_EQ(pipe(done), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(done[0]);
            commitForever(path, done[1]);
        }
        ::close(done[1]);
        // One commit finished, then a kill at a different point of the later ones each run.
        char byte = 0;
        bool committed = ::read(done[0], &byte, 1) == 1;
        if (committed) usleep(1000 + run * 7000);
        kill(child, SIGKILL);
        ::close(done[0]);
        ASSERT_TRUE(committed) << "the child stopped before its first commit";
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        ref = TestFileRef{path, false, false};
        c = CMWOpenExistingContainer(&err, session, &ref, kFileType, 0);
        ASSERT_NE(c, nullptr) << err;
        CMWProperty p = property(c, "data");
        o = CMWFindObjectByProperty(&err, c, nullptr, p);
        uint32_t round = 0;
        CMWReadValue(&err, CMWOpenValue(&err, o, p, type(c, "bytes")), &round, 0, 4);
        CMWValue bulk = CMWOpenValue(&err, o, property(c, "bulk"), type(c, "bytes"));
        std::vector<uint8_t> seen(kBulk);
        EXPECT_EQ(CMWReadValue(&err, bulk, seen.data(), 0, kBulk), kBulk);
        EXPECT_TRUE(seen == bulkFor(round)) << "the bulk value does not belong to round " << round;
        EXPECT_GE(round, lastSeen == 0 ? 0 : 1u);
        lastSeen = round;
        close(c);
    }
    EXPECT_GT(lastSeen, 0u) << "no commit finished before the kills";
}
