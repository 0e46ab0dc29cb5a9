// The reference host's file service: files, sharing and locks between handles, failure codes,
// search, attributes, and the path operations with both separators.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include "scratch_folder.h"
#include "vkhost/reference_host.h"

namespace vkscript::testing {
namespace {

namespace fo = file_open;
namespace fe = file_error;

// Drives the host's file service against real files in a scratch folder and compares handles, byte
// counts and failure codes with fixed values. Where a test needs a file beforehand, it writes it
// through a plain C++ stream, so that input does not depend on the service. An opened file gives a
// handle above zero, while a failure comes back as a code in the same return value. Sharing and
// locks are settled between the handles of one service, so the order of opening and closing
// decides the results.
class FileServiceTest : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running, so no test works in a folder that was
    // not made.
    void SetUp() override { ASSERT_TRUE(scratch.made()); }
    std::string at(const std::string& name) const { return folder + "/" + name; }
    // The temporary stream closes at the end of the statement, so the text is written out before
    // the service opens the file.
    void write(const std::string& name, const std::string& text) { std::ofstream(at(name)) << text; }

    vkhost::FileServiceImpl files;
    ScratchFolder scratch{"vkhost-files-"};
    // Initialised from scratch, so it must stay declared below it: members are initialised in the
    // order of their declaration.
    const std::string folder = scratch.path();
};

TEST_F(FileServiceTest, WritesReadsSeeksAndMeasures) {
    FileHandle out = files.openFile(at("a.txt").c_str(), fo::write | fo::create);
    ASSERT_GT(out, 0);
    EXPECT_EQ(files.writeFile(out, "hello world", 11), 11);
    EXPECT_EQ(files.closeFile(out), 0);
    EXPECT_EQ(files.fileLength(at("a.txt").c_str()), 11);

    FileHandle in = files.openFile(at("a.txt").c_str(), fo::read);
    ASSERT_GT(in, 0);
    char buffer[16] = {};
    // Position 6 of the 11 bytes leaves 5 to read, so asking for 16 gives 5. The buffer started
    // zeroed, which ends the text for the comparison.
    EXPECT_EQ(files.seekFile(in, 6, SeekOrigin::begin), 6);
    EXPECT_EQ(files.readFile(in, buffer, 16), 5);
    EXPECT_STREQ(buffer, "world");
    EXPECT_EQ(files.atEndOfFile(in), 1);
    // A move by 0 from the current place reports the position: 6 plus the 5 bytes read is 11.
    EXPECT_EQ(files.seekFile(in, 0, SeekOrigin::current), 11);
    EXPECT_EQ(files.seekFile(in, -1, SeekOrigin::begin), fe::generic);
    EXPECT_EQ(files.writeFile(in, "x", 1), -1) << "a read-only handle does not write";
    EXPECT_EQ(files.closeFile(in), 0);
    EXPECT_EQ(files.closeFile(in), fe::generic);
    EXPECT_EQ(files.openHandles(), 0u);
}

TEST_F(FileServiceTest, FailureCodesTellTheCausesApart) {
    struct Case {
        std::string path;
        int32_t openValue;
        int32_t expected;
    };
    write("present.txt", "x");
    mkdir(at("sub").c_str(), 0777);
    // A missing file and a missing folder have codes of their own, and asking to create the file
    // does not make up for the folder. A folder opened as a file gives the access code.
    const Case cases[] = {
        {at("missing.txt"), fo::read, fe::notFound},
        {at("nofolder/missing.txt"), fo::read, fe::pathNotFound},
        {at("nofolder/new.txt"), fo::write | fo::create, fe::pathNotFound},
        {at("sub"), fo::read, fe::access},
        {"", fo::read, fe::generic},
    };
    for (const Case& c : cases) EXPECT_EQ(files.openFile(c.path.c_str(), c.openValue), c.expected) << c.path;
}

TEST_F(FileServiceTest, SharingIsEnforcedBetweenHandles) {
    write("s.txt", "data");
    std::string path = at("s.txt");
    FileHandle exclusive = files.openFile(path.c_str(), fo::readWrite | fo::shareExclusive);
    ASSERT_GT(exclusive, 0);
    EXPECT_EQ(files.openFile(path.c_str(), fo::read | fo::shareDenyNone), fe::access);
    files.closeFile(exclusive);

    // Two readers that deny writing get along because neither writes. The writer below is refused
    // by what they deny, although it denies nothing itself, and the file can be deleted once both
    // are closed.
    FileHandle denyWrite = files.openFile(path.c_str(), fo::read | fo::shareDenyWrite);
    ASSERT_GT(denyWrite, 0);
    FileHandle reader = files.openFile(path.c_str(), fo::read | fo::shareDenyWrite);
    EXPECT_GT(reader, 0) << "readers that deny writing share";
    EXPECT_EQ(files.openFile(path.c_str(), fo::write | fo::shareDenyNone), fe::access);
    EXPECT_EQ(files.deleteFile(path.c_str()), fe::access) << "an open file is not deleted";
    files.closeFile(reader);
    files.closeFile(denyWrite);
    EXPECT_EQ(files.deleteFile(path.c_str()), 0);
    EXPECT_EQ(files.deleteFile(path.c_str()), fe::notFound);
}

TEST_F(FileServiceTest, LocksConflictBetweenHandlesOfTheProcess) {
    write("l.txt", "0123456789");
    std::string path = at("l.txt");
    // Both handles deny nothing, so the two opens succeed and what conflicts below is the locks
    // alone.
    FileHandle a = files.openFile(path.c_str(), fo::readWrite | fo::shareDenyNone);
    FileHandle b = files.openFile(path.c_str(), fo::readWrite | fo::shareDenyNone);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    // The last argument locks with 1 and unlocks with 0. The first handle takes bytes 2 to 5, so
    // the second is refused 5 to 6, which share byte 5, but gets 6 to 7.
    EXPECT_EQ(files.lockRange(a, 2, 4, 1), 0);
    EXPECT_EQ(files.lockRange(b, 5, 2, 1), fe::access);
    EXPECT_EQ(files.lockRange(b, 6, 2, 1), 0);
    EXPECT_EQ(files.lockRange(a, 2, 3, 0), fe::generic) << "unlock needs the exact range";
    EXPECT_EQ(files.lockRange(a, 2, 4, 0), 0);
    EXPECT_EQ(files.lockRange(b, 2, 4, 1), 0);
    files.closeFile(a);
    files.closeFile(b);
}

TEST_F(FileServiceTest, OpensAlongTheSearchPath) {
    mkdir(at("one").c_str(), 0777);
    mkdir(at("two").c_str(), 0777);
    write("two/found.txt", "x");
    // Folders are parted by a semicolon. The file is in the second one, so the search has to go on
    // past the first.
    std::string searchPath = at("one") + ";" + at("two");
    char found[512];
    FileHandle file = files.openAlongPath("found.txt", fo::read, searchPath.c_str(), found, sizeof found);
    ASSERT_GT(file, 0);
    EXPECT_EQ(std::string(found), at("two/found.txt"));
    files.closeFile(file);
    EXPECT_EQ(files.openAlongPath("none.txt", fo::read, searchPath.c_str(), found, sizeof found), fe::notFound);
}

TEST_F(FileServiceTest, RenameRefusesAnExistingTarget) {
    write("old.txt", "x");
    write("taken.txt", "y");
    // The refused rename must leave old.txt where it was, since the last rename moves it.
    EXPECT_EQ(files.renameFile(at("old.txt").c_str(), at("taken.txt").c_str()), fe::exists);
    EXPECT_EQ(files.renameFile(at("gone.txt").c_str(), at("new.txt").c_str()), fe::notFound);
    EXPECT_EQ(files.renameFile(at("old.txt").c_str(), at("new.txt").c_str()), 0);
    EXPECT_EQ(files.fileLength(at("new.txt").c_str()), 1);
}

TEST_F(FileServiceTest, FoldersAttributesAndSearch) {
    EXPECT_EQ(files.makeFolder(at("d").c_str()), 0);
    EXPECT_EQ(files.makeFolder(at("d").c_str()), fe::exists);
    write("b.TXT", "1");
    write("a.txt", "22");
    write("c.dat", "333");
    uint16_t attributes = 0;
    EXPECT_EQ(files.getAttributes(at("d").c_str(), &attributes), 0);
    EXPECT_TRUE(attributes & file_attribute::directory);
    EXPECT_EQ(files.setAttributes(at("a.txt").c_str(), file_attribute::readOnly), 0);
    EXPECT_EQ(files.getAttributes(at("a.txt").c_str(), &attributes), 0);
    EXPECT_TRUE(attributes & file_attribute::readOnly);
    EXPECT_EQ(files.getAttributes(at("x").c_str(), &attributes), fe::notFound);

    char name[64];
    std::string pattern = folder + "\\*.txt";  // either separator, case ignored
    // findNext takes no search handle: the service itself holds the search that findFirst began.
    // The name a.txt comes first although b.TXT was written earlier.
    ASSERT_EQ(files.findFirst(pattern.c_str(), 0, name, sizeof name), 0);
    EXPECT_STREQ(name, "a.txt");
    ASSERT_EQ(files.findNext(name, sizeof name), 0);
    EXPECT_STREQ(name, "b.TXT");
    EXPECT_EQ(files.findNext(name, sizeof name), fe::notFound);
    std::string all = folder + "/*";
    int withFolders = 0;
    // With folders asked for, the count is a.txt, b.TXT, c.dat and d, so the folder's own entry
    // and its parent's are not reported.
    for (int32_t r = files.findFirst(all.c_str(), file_attribute::directory, name, sizeof name); r == 0;
         r = files.findNext(name, sizeof name))
        ++withFolders;
    EXPECT_EQ(withFolders, 4) << "three files and the folder";
    EXPECT_EQ(files.removeFolder(at("d").c_str()), 0);
}

TEST_F(FileServiceTest, PathOperationsAcceptBothSeparators) {
    char drive[64], dir[64], base[64], extension[64];
    ASSERT_EQ(files.splitPath("C:\\work\\sub/name.tar.gz", drive, dir, base, extension, 64), 0);
    EXPECT_STREQ(drive, "C:");
    EXPECT_STREQ(dir, "\\work\\sub/");
    EXPECT_STREQ(base, "name.tar");
    EXPECT_STREQ(extension, ".gz");
    ASSERT_EQ(files.splitPath("/a/.hidden", nullptr, dir, base, extension, 64), 0);
    EXPECT_STREQ(base, ".hidden");
    EXPECT_STREQ(extension, "");

    char joined[64];
    ASSERT_EQ(files.joinPath(joined, sizeof joined, "", "/x/y", "file", "txt"), 0);
    EXPECT_STREQ(joined, "/x/y/file.txt");
    // The path takes 13 characters and a terminator, 14 in all, against room for 8.
    EXPECT_EQ(files.joinPath(joined, 8, "", "/x/y", "file", ".txt"), fe::generic) << "does not fit";

    struct Cut {
        const char* path;
        const char* folder;
    };
    const Cut cuts[] = {{"/usr/lib/libx.so", "/usr/lib"}, {"C:\\dir\\file", "C:\\dir"}, {"/file", "/"}, {"file", ""}};
    for (const Cut& c : cuts) {
        char path[64];
        // cutToFolder shortens the path in place, so it gets a writable copy of the literal.
        std::snprintf(path, sizeof path, "%s", c.path);
        EXPECT_EQ(files.cutToFolder(path), 0);
        EXPECT_STREQ(path, c.folder) << c.path;
    }
    char path[32] = "/usr/lib";
    ASSERT_EQ(files.appendName(path, sizeof path, "vklng30EN.res"), 0);
    EXPECT_STREQ(path, "/usr/lib/vklng30EN.res");
    char slash[32] = "/usr/";
    ASSERT_EQ(files.appendName(slash, sizeof slash, "n"), 0);
    EXPECT_STREQ(slash, "/usr/n");
    char tiny[8] = "/usr";
    EXPECT_EQ(files.appendName(tiny, sizeof tiny, "toolong"), fe::generic);
    EXPECT_STREQ(tiny, "/usr") << "a name that does not fit leaves the path as it was";

    char full[256];
    // The two dots take away b, the single dot goes, and the backslash becomes a slash.
    ASSERT_EQ(files.fullPath("/a/b/../c/./d\\e", full, sizeof full), 0);
    EXPECT_STREQ(full, "/a/c/d/e");
    char cwd[256];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    ASSERT_EQ(files.fullPath("rel.txt", full, sizeof full), 0);
    EXPECT_EQ(std::string(full), std::string(cwd) + "/rel.txt");
}

}  // namespace
}  // namespace vkscript::testing
