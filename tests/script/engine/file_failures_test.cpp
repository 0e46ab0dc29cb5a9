// Numbered files when the host's file service fails or answers as a test says, or the host
// restricted files: the error each raises, what is left on disk and that no file stays open.
#include <fstream>

#include "engine/module_compile_fixture.h"
#include "runtime/file_table.h"
#include "scratch_folder.h"

namespace vkscript::testing {
namespace {

// The reference host's file service with transfers that can be made to fail or fall short.
class FaultyFiles final : public FileService {
public:
    // Keeps a reference only, so the real service must outlive this object. Reference counting is
    // forwarded too: this wrapper has no count of its own and is never deleted by a Release.
    explicit FaultyFiles(FileService& real) : real_(real) {}
    // A longer request is cut to this many bytes and still reported as the real service reports
    // the shorter transfer. With 2, a request for 6 bytes passes on 2; with 0 nothing would be
    // transferred.
    int32_t writeLimit = -1;  // bytes a write transfers at most; -1: all
    bool writesFail = false, readsFail = false;
    // Not owned: the value pointed to must live as long as files are asked for their time. While
    // it is set, the path is not looked at, so even a missing file would get this time.
    const FileDateTime* changedAt = nullptr;  // the time every file was last changed, when set

    HRESULT QueryInterface(REFIID id, void** result) override { return real_.QueryInterface(id, result); }
    ULONG AddRef() override { return real_.AddRef(); }
    ULONG Release() override { return real_.Release(); }
    FileHandle openFile(const char* p, int32_t v) override { return real_.openFile(p, v); }
    FileHandle openAlongPath(const char* p, int32_t v, const char* s, char* f, uint32_t c) override {
        return real_.openAlongPath(p, v, s, f, c);
    }
    int32_t closeFile(FileHandle f) override { return real_.closeFile(f); }
    int32_t writeFile(FileHandle f, const void* b, uint32_t n) override {
        // Checked before the limit, so a failing write never reaches the real file, whatever
        // writeLimit says.
        if (writesFail) return -1;
        if (writeLimit >= 0 && n > uint32_t(writeLimit)) n = uint32_t(writeLimit);
        return real_.writeFile(f, b, n);
    }
    int32_t readFile(FileHandle f, void* b, uint32_t n) override { return readsFail ? -1 : real_.readFile(f, b, n); }
    int32_t seekFile(FileHandle f, int32_t o, SeekOrigin s) override { return real_.seekFile(f, o, s); }
    int32_t changeFolder(const char* p) override { return real_.changeFolder(p); }
    int32_t currentFolder(int32_t d, char* b, uint32_t c) override { return real_.currentFolder(d, b, c); }
    int32_t changeDrive(int32_t d) override { return real_.changeDrive(d); }
    int32_t currentDrive(char* b, uint32_t c) override { return real_.currentDrive(b, c); }
    int32_t fileDateTime(const char* p, FileDateTime* r) override {
        if (!changedAt) return real_.fileDateTime(p, r);
        *r = *changedAt;
        return 0;
    }
    int32_t fileLength(const char* p) override { return real_.fileLength(p); }
    int32_t makeFolder(const char* p) override { return real_.makeFolder(p); }
    int32_t removeFolder(const char* p) override { return real_.removeFolder(p); }
    int32_t deleteFile(const char* p) override { return real_.deleteFile(p); }
    int32_t renameFile(const char* a, const char* b) override { return real_.renameFile(a, b); }
    int32_t getAttributes(const char* p, uint16_t* a) override { return real_.getAttributes(p, a); }
    int32_t setAttributes(const char* p, uint16_t a) override { return real_.setAttributes(p, a); }
    int32_t findFirst(const char* p, uint16_t a, char* n, uint32_t c) override { return real_.findFirst(p, a, n, c); }
    int32_t findNext(char* n, uint32_t c) override { return real_.findNext(n, c); }
    int32_t atEndOfFile(FileHandle f) override { return real_.atEndOfFile(f); }
    int32_t lockRange(FileHandle f, uint32_t s, uint32_t l, int32_t k) override { return real_.lockRange(f, s, l, k); }
    int32_t splitPath(const char* p, char* d, char* f, char* b, char* e, uint32_t c) override {
        return real_.splitPath(p, d, f, b, e, c);
    }
    int32_t joinPath(char* r, uint32_t c, const char* d, const char* f, const char* b, const char* e) override {
        return real_.joinPath(r, c, d, f, b, e);
    }
    int32_t cutToFolder(char* p) override { return real_.cutToFolder(p); }
    int32_t appendName(char* p, uint32_t c, const char* n) override { return real_.appendName(p, c, n); }
    int32_t fullPath(const char* p, char* r, uint32_t c) override { return real_.fullPath(p, r, c); }

private:
    FileService& real_;
};

// Runs scripts on an engine whose file service is the faulty wrapper. A test sets the wrapper's
// switches, runs a body through runMain, then checks the error, the files on disk and the host's
// count of open handles. The helpers that write and read files use standard streams, so the
// switches do not affect them.
class FileFailures : public CompileTest {
protected:
    // The base class must have made the engine first. Only the engine's pointer is changed; the
    // host's services keep the real one.
    void SetUp() override {
        CompileTest::SetUp();
        real = engine->fileService;
        engine->fileService = &faulty;
    }
    // The pointer goes back before the base class tears down, because faulty is a member of this
    // class and is destroyed before the base parts are. An engine still pointing at it then would
    // call a dead object.
    void TearDown() override {
        engine->fileService = real;
        CompileTest::TearDown();
    }

    // Runs Sub Main with @ standing for the scratch folder; the error it ends with, or 0.
    uint16_t runMain(const std::string& body) {
        // Every @ in the body is replaced, so a script here cannot hold a literal one. The text is
        // then widened char by char, which is right only for ASCII in both the body and the
        // folder's path.
        std::string text = "Sub Main\n";
        for (char c : body) text += c == '@' ? folder.path() : std::string(1, c);
        text += "\nEnd Sub\n";
        std::u16string wide(text.begin(), text.end());
        Module* m = nullptr;
        // The counter gives each run its own module name, FILESA, then FILESB, so a second run in
        // one test does not meet the first one's module.
        std::u16string name = u"FILES" + std::u16string(1, char16_t(u'A' + runs++));
        EXPECT_EQ(compileText(name.c_str(), wide.c_str(), &m), status::ok);
        // No test expects this value, so a body that does not compile cannot pass for a run
        // without error.
        if (!m) return 0xFFFF;
        uint16_t main = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, m, u"MAIN", &main, charset::engine), status::ok);
        ops().callModuleProcedure(engine, m, main, 0, nullptr, 0);
        // The first error reported since seen was last cleared is the result; the status of the
        // call is not used. A test that runs twice therefore clears seen in between, or the second
        // run would return the first one's error.
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) return r.errorNumber;
        return 0;
    }
    bool exists(const std::string& name) const { return std::ifstream(folder.at(name)).good(); }
    std::string contents(const std::string& name) const {
        std::ifstream in(folder.at(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The stream is a temporary, closed at the end of the statement, so the bytes are on disk
    // before a script opens the file. Binary mode keeps line ends as given.
    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(folder.at(name), std::ios::binary) << bytes;
    }

    FileService* real = nullptr;
    int runs = 0;
    FaultyFiles faulty{*host.services()->files};
    ScratchFolder folder{"file_failures-"};
};

TEST_F(FileFailures, AShortOrFailedWriteIsADeviceErrorAndClosesEveryFile) {
    // Only #1 is written to, yet #2 is open as well: the count of 0 shows that the error closes
    // the untouched file too.
    faulty.writeLimit = 2;
    EXPECT_EQ(runMain("Open \"@/a.txt\" For Output As #1\nOpen \"@/b.txt\" For Output As #2\nPrint #1, \"abcdef\""),
              run_error::DeviceIOError);
    EXPECT_EQ(host.files.openHandles(), 0u);
    faulty.writeLimit = -1;
    faulty.writesFail = true;
    // Both runs expect the same error, so without this the second check would pass on the first
    // run's report and prove nothing.
    seen.clear();
    EXPECT_EQ(runMain("Dim n As Integer\nn = 7\nOpen \"@/c.bin\" For Binary As #1\nPut #1, , n"),
              run_error::DeviceIOError);
    EXPECT_EQ(host.files.openHandles(), 0u);
}

TEST_F(FileFailures, AFailedReadIsADeviceError) {
    write("in.txt", "one\r\ntwo\r\n");
    faulty.readsFail = true;
    EXPECT_EQ(runMain("Dim s As String\nOpen \"@/in.txt\" For Input As #1\nLine Input #1, s"),
              run_error::DeviceIOError);
    EXPECT_EQ(host.files.openHandles(), 0u);
}

TEST_F(FileFailures, AFailedCopyClosesBothFiles) {
    write("from.txt", "payload");
    // Reading still works, so it is the write to the copy that fails. The source must keep its
    // content; what remains of to.txt is not checked.
    faulty.writesFail = true;
    EXPECT_EQ(runMain("FileCopy \"@/from.txt\", \"@/to.txt\""), run_error::DeviceIOError);
    EXPECT_EQ(host.files.openHandles(), 0u);
    EXPECT_EQ(contents("from.txt"), "payload");
}

TEST_F(FileFailures, FileDateTimeIsTheServicesTimeAsADate) {
    // As a date this is days since 30 December 1899 plus the part of the day: 3 February 2001 is
    // day 36925, and 4:05:06 is 14706 of 86400 seconds, or 0.1702083333.
    const FileDateTime when{2001, 2, 3, 4, 5, 6};
    faulty.changedAt = &when;
    write("dated.txt", "x");
    EXPECT_EQ(runMain("Dim x As Double\nx = FileDateTime(\"@/dated.txt\")\nPrint x"), 0);
    EXPECT_EQ(lines().back(), " 36925.1702083333 ");  // numbers print with a sign place and a blank
    // One year past 9999, the last a date can hold: the service succeeds, but its answer must end
    // in an error and not in a wrong number.
    const FileDateTime beyond{10000, 1, 1, 0, 0, 0};
    faulty.changedAt = &beyond;
    seen.clear();
    EXPECT_EQ(runMain("Dim x As Double\nx = FileDateTime(\"@/dated.txt\")"), run_error::IllegalFunctionCall);
}

// A restricted operation is refused before it touches anything.
TEST_F(FileFailures, RestrictedFileOperationsTouchNothing) {
    write("kept.txt", "kept");
    engine->restrictions |= RestrictWriting;
    EXPECT_EQ(runMain("Open \"@/new.txt\" For Output As #1"), run_error::OperationDisallowed);
    EXPECT_FALSE(exists("new.txt"));
    seen.clear();
    EXPECT_EQ(runMain("Kill \"@/kept.txt\""), run_error::OperationDisallowed);
    EXPECT_EQ(contents("kept.txt"), "kept");
    seen.clear();
    EXPECT_EQ(runMain("Dim s As String\nOpen \"@/kept.txt\" For Input As #1\nLine Input #1, s\nClose #1\nPrint s"), 0);
    EXPECT_EQ(lines().back(), "kept");  // reading is still allowed
    // Added to the writing restriction, not put in its place. The same Open For Input that worked
    // just above is now refused, so it is this bit that decides.
    engine->restrictions |= RestrictReading;
    seen.clear();
    EXPECT_EQ(runMain("Open \"@/kept.txt\" For Input As #1"), run_error::OperationDisallowed);
    EXPECT_EQ(host.files.openHandles(), 0u);
}

}  // namespace
}  // namespace vkscript::testing
