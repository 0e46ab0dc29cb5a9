// Root storages of both kinds on files in a scratch folder: create and reopen, the default share
// mode, the words and records of failures, the priority storage's reference, and the element
// walk over a small tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "leak_check.h"
#include "oletoolkit/element_walker.h"
#include "oletoolkit/root_storage.h"
#include "oletoolkit/storage_library.h"
#include "platform/user_prompts.h"
#include "scratch_folder.h"

namespace {

// Carries no share bits, so a root created with this mode shows which one the strategy fills in. A
// call that needs a particular share mode adds it, as the priority storage test does.
constexpr DWORD kCreate = STGM_READWRITE | STGM_CREATE;

// Widens byte by byte, which is right only for ASCII text: a multi-byte character in the path
// would become several wrong units.
std::u16string wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Keeps the low byte of each unit, so it suits ASCII names only. Null gives an empty string; the
// walker below relies on that, because a root's GetName() is null.
std::string narrow(const char16_t* text) {
    std::string out;
    for (; text && *text; ++text) out += static_cast<char>(*text);
    return out;
}

// The text of a stream of `parent`, or "<unreadable>".
std::string readStream(COmxControl* control, COmxStorage* parent, const char16_t* name) {
    COmxStream stream(control);
    char buffer[32] = {};
    ULONG done = 0;
    // The || chain stops at the first failure, so nothing is read from a stream that did not open.
    // One read of 32 bytes is made: longer contents would come back cut, and the length comes from
    // `done`, not from a terminator.
    if (stream.Setup().failed() || parent->OpenStream(&stream, name, STGM_READ, nullptr, 0).failed() ||
        stream.Read(buffer, sizeof buffer, &done).failed())
        return "<unreadable>";
    return std::string(buffer, done);
}

std::vector<std::string> filesIn(const std::string& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    // A directory iterator promises no order, so the names are sorted to be comparable with a
    // fixed list.
    std::sort(files.begin(), files.end());
    return files;
}

// The test parameter: `kind` becomes the suffix of the test's name, and `make` builds a new
// strategy on the control of the running fixture. A ready-made object could not serve, since each
// test has a control of its own.
struct Strategy {
    const char* kind;
    std::function<std::unique_ptr<COmxRootStorage>(COmxControl*)> make;
};

const Strategy kStrategies[] = {
    {"Docfile", [](COmxControl* c) { return std::make_unique<COmxDocfileRootStorage>(c); }},
    {"Bento", [](COmxControl* c) { return std::make_unique<COmxBentoRootStorage>(c); }},
};

// The references a COM object holds, seen without changing them.
ULONG references(IUnknown* object) {
    // Release returns the count after its own decrement, which is the count before the AddRef: 1
    // goes to 2 and back, and 1 is returned.
    object->AddRef();
    return object->Release();
}

// Runs each TEST_P once per entry of kStrategies, with a strategy and a document that are set up
// but not yet joined: until a test creates or opens something, the strategy has no target.
class RootStorages : public LeakCheckTest, public testing::WithParamInterface<Strategy> {
protected:
    void SetUp() override {
        LeakCheckTest::SetUp();
        ASSERT_TRUE(scratch.made());
        roots = GetParam().make(&control);
        ASSERT_EQ(roots->Setup(), OMX_S_OK);
        ASSERT_EQ(document.Setup(), OMX_S_OK);
    }
    void TearDown() override {
        // From the inside out: the document lets go of its storage before the strategy and then
        // the storage library behind them are freed. The base class comes last, when everything
        // this fixture took has been given back.
        document.Shutdown(TRUE);
        roots.reset();
        OmxFreeStorageLibrary();
        resetPromptRecords();
        LeakCheckTest::TearDown();
    }
    std::u16string path(const char* leaf) { return wide(scratch.at(leaf)); }

    // Stores the characters without the terminating zero, so readStream gets exactly the same text
    // back. A failed ASSERT here leaves only this helper; the calling test marks the failure but
    // runs on.
    void writeStream(COmxStorage* parent, const char16_t* name, const char* text) {
        COmxStream stream(&control);
        ASSERT_EQ(stream.Setup(), OMX_S_OK);
        ASSERT_EQ(parent->CreateStream(&stream, name, kCreate, 0, 0), OMX_S_OK);
        ULONG done = 0;
        ASSERT_EQ(stream.Write(text, static_cast<ULONG>(strlen(text)), &done), OMX_S_OK);
    }
    // Root { A, S1 { B, Deep { C } }, S2 { D } }.
    void buildTree(const std::u16string& name) {
        // A root call that worked answers OMX_S_UNCHECKED, while calls on the storages and streams
        // themselves answer OMX_S_OK. The two are not interchangeable in these comparisons.
        ASSERT_EQ(roots->Create(&document, name.c_str(), kCreate), OMX_S_UNCHECKED);
        writeStream(&document, u"A", "a");
        COmxStorage s1(&control), s2(&control), deep(&control);
        ASSERT_EQ(s1.Setup(), OMX_S_OK);
        ASSERT_EQ(s2.Setup(), OMX_S_OK);
        ASSERT_EQ(deep.Setup(), OMX_S_OK);
        ASSERT_EQ(document.CreateStorage(&s1, u"S1", kCreate, 0, 0), OMX_S_OK);
        writeStream(&s1, u"B", "b");
        ASSERT_EQ(s1.CreateStorage(&deep, u"Deep", kCreate, 0, 0), OMX_S_OK);
        writeStream(&deep, u"C", "c");
        ASSERT_EQ(document.CreateStorage(&s2, u"S2", kCreate, 0, 0), OMX_S_OK);
        writeStream(&s2, u"D", "d");
        // Deep is closed before S1, which contains it. No sub-storage may stay open here:
        // sub-storages are opened exclusively, so a walk, or a test that opens S1 itself, would
        // otherwise be refused.
        deep.Shutdown(TRUE);
        s1.Shutdown(TRUE);
        s2.Shutdown(TRUE);
        ASSERT_EQ(document.Commit(STGC_DEFAULT), OMX_S_OK);
    }

    // Members are destroyed in reverse order, so the document and the strategy go before the
    // control whose address they were given, and the folder goes after everything that may hold a
    // file in it. Keep this order when adding members.
    ScratchFolder scratch{"roots"};
    COmxControl control;
    std::unique_ptr<COmxRootStorage> roots;
    COmxStorage document{&control};
};

TEST_P(RootStorages, ACreatedDocumentReopensWithItsStreams) {
    std::u16string name = path("doc.omx");
    // The block form of Create is used because the mode is written back into the block; the form
    // that takes a name and a mode has nowhere to show it.
    OMXCREATEBLOCK block{name.c_str(), kCreate, 0};
    ASSERT_EQ(roots->Create(&document, &block), OMX_S_UNCHECKED);
    EXPECT_EQ(roots->target, &document);
    // No share bit given: the file is made exclusive, and the caller's block says so.
    EXPECT_EQ(block.mode, kCreate | STGM_SHARE_EXCLUSIVE);
    // A root has no name of its own, even though its file has one.
    EXPECT_EQ(document.GetName(), nullptr);
    COmxElementInfo info;
    ASSERT_EQ(document.Stat(&info), OMX_S_OK);
    // 0x70 masks the share bits of an STGM mode: exclusive is 0x10, deny-none 0x40. Here the block
    // went in as 0x1002 and came back as 0x1012, and the open storage must report the same 0x10.
    EXPECT_EQ(info.mode & 0x70, static_cast<DWORD>(STGM_SHARE_EXCLUSIVE));
    info.Clear();
    writeStream(&document, u"Text", "hello");
    ASSERT_EQ(document.Commit(STGC_DEFAULT), OMX_S_OK);
    // The file was made exclusive, so it has to be closed before it can be opened again. Shutdown
    // also undoes Setup, which is why the same wrapper is set up anew below.
    document.Shutdown(TRUE);

    ASSERT_EQ(document.Setup(), OMX_S_OK);
    ASSERT_EQ(roots->Open(&document, name.c_str(), STGM_READ, nullptr, nullptr), OMX_S_UNCHECKED);
    EXPECT_EQ(readStream(&control, &document, u"Text"), "hello");
    EXPECT_EQ(control.failedCode, 0);
}

TEST_P(RootStorages, AnExplicitShareModeIsPassedUnchanged) {
    std::u16string name = path("shared.omx");
    // Compound files allow writing together with deny-none sharing only in transacted mode, so
    // STGM_TRANSACTED is needed for the create to succeed at all.
    const DWORD mode = STGM_READWRITE | STGM_CREATE | STGM_TRANSACTED | STGM_SHARE_DENY_NONE;
    OMXCREATEBLOCK block{name.c_str(), mode, 0};
    ASSERT_EQ(roots->Create(&document, &block), OMX_S_UNCHECKED);
    EXPECT_EQ(block.mode, mode);
    COmxElementInfo info;
    ASSERT_EQ(document.Stat(&info), OMX_S_OK);
    EXPECT_EQ(info.mode & 0x70, static_cast<DWORD>(STGM_SHARE_DENY_NONE));
}

TEST_P(RootStorages, FailuresComeBackAsResourceWords) {
    // A missing document: the platform's answer with category 7.
    std::u16string missing = path("missing.omx");
    OMXRESULT opened = roots->Open(&document, missing.c_str(), STGM_READ, nullptr, nullptr);
    EXPECT_TRUE(opened.failed());
    EXPECT_EQ(opened.category(), 7u);
    // The mask clears bits 20 to 30, where the category sits, and keeps the failure bit and the
    // low 20 bits. What is left must be the plain platform code, 0x80030002.
    EXPECT_EQ(opened.word() & 0x800FFFFFu, static_cast<uint32_t>(STG_E_FILENOTFOUND));
    EXPECT_EQ(document.Interface(), nullptr);
    // The target is noted even when the open fails, so a set target does not mean that the
    // document has a storage; Interface() tells that.
    EXPECT_EQ(roots->target, &document);

    // A folder that does not exist.
    std::u16string nowhere = path("no/such/folder/doc.omx");
    // Create makes the file but not the folders above it.
    OMXRESULT created = roots->Create(&document, nowhere.c_str(), kCreate);
    EXPECT_TRUE(created.failed());
    EXPECT_EQ(created.category(), 7u);
    EXPECT_EQ(document.Interface(), nullptr);
}

TEST_P(RootStorages, AnUnwritableBlockIsRefusedWithoutACall) {
    // Both overloads must give this one answer, whether the block or the document is the null
    // argument.
    const OMXRESULT refused = OMXRESULT::of(STG_E_INVALIDPARAMETER, OmxCategory::resources);
    EXPECT_EQ(roots->Create(&document, static_cast<OMXCREATEBLOCK*>(nullptr)), refused);
    EXPECT_EQ(roots->Open(&document, static_cast<OMXOPENBLOCK*>(nullptr)), refused);
    // CreateRoot is the lower layer and answers a bare HRESULT, so the code comes back without a
    // category.
    EXPECT_EQ(roots->CreateRoot(nullptr, nullptr), STG_E_INVALIDPARAMETER);
    EXPECT_EQ(control.failedCode, 0);
    // This holds in any test order because TearDown frees the library after each test.
    EXPECT_EQ(OmxStorageLibrary(), nullptr);  // the container library was not even needed
    std::u16string name = path("doc.omx");
    EXPECT_EQ(roots->Create(nullptr, name.c_str(), kCreate), refused);
}

TEST_P(RootStorages, APriorityStorageGetsAReferenceForTheCall) {
    std::u16string name = path("doc.omx");
    ASSERT_EQ(roots->Create(&document, name.c_str(), kCreate), OMX_S_UNCHECKED);
    writeStream(&document, u"Text", "x");
    ASSERT_EQ(document.Commit(STGC_DEFAULT), OMX_S_OK);
    document.Shutdown(TRUE);

    COmxStorage priority(&control);
    ASSERT_EQ(priority.Setup(), OMX_S_OK);
    // A storage in memory is enough to stand as the priority storage, as only its reference count
    // is looked at.
    ASSERT_EQ(priority.CreateOnHGlobal(nullptr, TRUE, kCreate | STGM_SHARE_EXCLUSIVE), OMX_S_OK);
    // Opening a root with a priority storage releases the one passed in. The strategy therefore
    // has to add a reference first; without it the count afterwards would be one lower than this,
    // and the wrapper would later release a reference it no longer has.
    const ULONG before = references(priority.Interface());
    ASSERT_EQ(document.Setup(), OMX_S_OK);
    // The result is left unchecked on purpose of the count: the reference has to balance whether
    // or not the open succeeds.
    roots->Open(&document, name.c_str(), STGM_READ, &priority, nullptr);
    // The called function let go of the reference it was given, not of the wrapper's.
    EXPECT_EQ(references(priority.Interface()), before);
    priority.Shutdown(TRUE);
}

TEST_P(RootStorages, SetupTwiceIsRefusedAndShutdownForgetsTheTarget) {
    EXPECT_EQ(roots->Setup(), omxFailure(OMX_E_ALREADYSETUP));
    std::u16string name = path("doc.omx");
    ASSERT_EQ(roots->Create(&document, name.c_str(), kCreate), OMX_S_UNCHECKED);
    // Shutdown clears both the target and the set-up mark, and it is the cleared mark that lets
    // the last Setup succeed where the first one in this test was refused.
    EXPECT_EQ(roots->Shutdown(FALSE), OMX_S_OK);
    EXPECT_EQ(roots->target, nullptr);
    EXPECT_FALSE(roots->isSetUp);
    EXPECT_EQ(roots->Setup(), OMX_S_OK);
}

// Writes down every element as "parent:name" (the root's name is empty).
class RecordingWalker : public COmxElementWalker {
public:
    using COmxElementWalker::COmxElementWalker;
    // Answering OMX_S_OK lets the walk continue. Only the direct parent's name is noted, not the
    // whole path, so C inside S1's Deep is written as "Deep:C".
    OMXRESULT VisitElement(COmxStorage* parent, COmxElementInfo* element) override {
        seen.push_back(narrow(parent->GetName()) + ":" + narrow(element->name));
        return OMX_S_OK;
    }
    std::vector<std::string> seen;
};

TEST_P(RootStorages, AWalkVisitsDirectElementsOrTheWholeTree) {
    buildTree(path("tree.omx"));
    RecordingWalker walker(&control);
    ASSERT_EQ(walker.Setup(), OMX_S_OK);
    EXPECT_EQ(walker.Setup(), omxFailure(OMX_E_ALREADYSETUP));

    ASSERT_TRUE(walker.Walk(&document, FALSE, 0, nullptr, 0).succeeded());
    std::vector<std::string> direct = walker.seen;
    // The order in which a storage lists its elements is not part of what is tested, so both walks
    // are compared sorted.
    std::sort(direct.begin(), direct.end());
    EXPECT_EQ(direct, (std::vector<std::string>{":A", ":S1", ":S2"}));

    // `seen` grows over all walks of one walker, so it is emptied before the next.
    walker.seen.clear();
    ASSERT_TRUE(walker.Walk(&document, TRUE, 0, nullptr, 0).succeeded());
    std::vector<std::string> all = walker.seen;
    std::sort(all.begin(), all.end());
    // A storage appears as an element of its parent and then as the parent of its own elements:
    // "S1:Deep" and "Deep:C". The seven entries are the four streams and three sub-storages of the
    // tree.
    EXPECT_EQ(all, (std::vector<std::string>{":A", ":S1", ":S2", "Deep:C", "S1:B", "S1:Deep", "S2:D"}));

    // E_FAIL is 0x80004005; with category 1 at bit 20 it becomes 0x80104005. The refusal is only
    // returned, not recorded in the control.
    EXPECT_EQ(walker.Walk(nullptr, TRUE, 0, nullptr, 0), OMXRESULT(0x80104005));
    EXPECT_EQ(control.failedCode, 0);
}

TEST_P(RootStorages, ASubStorageThatCannotBeOpenedIsTheAnswerButTheWalkGoesOn) {
    buildTree(path("tree.omx"));
    // Held open exclusively, S1 cannot be opened by the walk; S2 still can.
    COmxStorage held(&control);
    ASSERT_EQ(held.Setup(), OMX_S_OK);
    ASSERT_EQ(document.OpenStorage(&held, u"S1", STGM_READWRITE, 0, nullptr, nullptr), OMX_S_OK);

    RecordingWalker walker(&control);
    ASSERT_EQ(walker.Setup(), OMX_S_OK);
    OMXRESULT walked = walker.Walk(&document, TRUE, 0, nullptr, 0);
    EXPECT_TRUE(walked.failed());
    // Category 2, not the 7 of root failures: the sub-storage is opened through the wrapper's
    // OpenStorage, not through the root strategy.
    EXPECT_EQ(walked.category(), 2u);
    EXPECT_EQ(control.failedMethod, std::string("OpenStorage"));
    std::vector<std::string> all = walker.seen;
    std::sort(all.begin(), all.end());
    // S1 itself is still visited, since its parent lists it without opening it. B, Deep and C are
    // missing, and "S2:D" proves that the walk went on.
    EXPECT_EQ(all, (std::vector<std::string>{":A", ":S1", ":S2", "S2:D"}));
    held.Shutdown(TRUE);
}

TEST_P(RootStorages, ASafeSaveReplacesTheDocumentWithAFullCopy) {
    OMXCREATEBLOCK block{nullptr, kCreate, 0};
    OMXCREATEBLOCK used{};
    // The document is set up, but the strategy has no target yet and so has nothing to copy.
    EXPECT_FALSE(roots->CommitViaTempFile(&block, &used));  // nothing created or opened yet

    std::u16string name = path("tree.omx");
    buildTree(name);
    block.name = name.c_str();
    ASSERT_TRUE(roots->CommitViaTempFile(&block, &used));
    EXPECT_EQ(document.Interface(), nullptr);  // left shut down: the caller reopens
    EXPECT_EQ(used.name, block.name);          // never the temporary name after the call
    EXPECT_EQ(used.mode & STGM_CREATE, static_cast<DWORD>(STGM_CREATE));
    // Neither the temporary copy nor a second file may remain beside the document.
    EXPECT_EQ(filesIn(scratch.path()), std::vector<std::string>{"tree.omx"});

    ASSERT_EQ(document.Setup(), OMX_S_OK);
    ASSERT_EQ(roots->Open(&document, name.c_str(), STGM_READ, nullptr, nullptr), OMX_S_UNCHECKED);
    RecordingWalker walker(&control);
    ASSERT_EQ(walker.Setup(), OMX_S_OK);
    ASSERT_TRUE(walker.Walk(&document, TRUE, 0, nullptr, 0).succeeded());
    std::sort(walker.seen.begin(), walker.seen.end());
    // The same seven entries as before the save, so the copy went into nested storages as well.
    // Names are compared here, not the contents of the streams.
    EXPECT_EQ(walker.seen, (std::vector<std::string>{":A", ":S1", ":S2", "Deep:C", "S1:B", "S1:Deep", "S2:D"}));
    EXPECT_EQ(control.failedCode, 0);
}

// A compound-file strategy whose copies cannot be made.
class NoCopies : public COmxDocfileRootStorage {
public:
    using COmxDocfileRootStorage::COmxDocfileRootStorage;
    // The first call is the test's own Create and goes through; the second comes from
    // CommitViaTempFile making its temporary file, and it fails as if the disk were full.
    HRESULT CreateRoot(OMXCREATEBLOCK* block, IStorage** out) override {
        if (++creates > 1) return STG_E_MEDIUMFULL;
        return COmxDocfileRootStorage::CreateRoot(block, out);
    }
    int creates = 0;
};

// Not parameterised, because its test brings its own strategy instead of one from kStrategies.
class RootStorageSafeSave : public LeakCheckTest {};

TEST_F(RootStorageSafeSave, AFailedCopyLeavesTheDocumentAndNoTemporaryFile) {
    ScratchFolder scratch("failsave");
    COmxControl control;
    NoCopies roots(&control);
    ASSERT_EQ(roots.Setup(), OMX_S_OK);
    COmxStorage document(&control);
    ASSERT_EQ(document.Setup(), OMX_S_OK);
    std::u16string name = wide(scratch.at("doc.omx"));
    ASSERT_EQ(roots.Create(&document, name.c_str(), kCreate), OMX_S_UNCHECKED);
    {
        // The inner scope ends the stream before the save shuts the document down.
        COmxStream stream(&control);
        ASSERT_EQ(stream.Setup(), OMX_S_OK);
        ASSERT_EQ(document.CreateStream(&stream, u"Text", kCreate, 0, 0), OMX_S_OK);
        ASSERT_EQ(stream.Write("kept", 4, nullptr), OMX_S_OK);
    }
    OMXCREATEBLOCK block{name.c_str(), kCreate, 0};
    OMXCREATEBLOCK used{};
    EXPECT_FALSE(roots.CommitViaTempFile(&block, &used));
    // A failed save leaves the document shut down just as a successful one does, so the caller has
    // to set it up and reopen it in both cases.
    EXPECT_EQ(document.Interface(), nullptr);
    EXPECT_EQ(filesIn(scratch.path()), std::vector<std::string>{"doc.omx"});

    ASSERT_EQ(document.Setup(), OMX_S_OK);
    ASSERT_EQ(roots.Open(&document, name.c_str(), STGM_READ, nullptr, nullptr), OMX_S_UNCHECKED);
    EXPECT_EQ(readStream(&control, &document, u"Text"), "kept");
}

// The suffix gives names such as
// BothKinds/RootStorages.SetupTwiceIsRefusedAndShutdownForgetsTheTarget/Bento. GoogleTest accepts
// only letters, digits and underscores here, and the kinds must differ from each other.
INSTANTIATE_TEST_SUITE_P(BothKinds, RootStorages, testing::ValuesIn(kStrategies),
                         [](const testing::TestParamInfo<Strategy>& info) { return std::string(info.param.kind); });

// The compound-file strategy records its failures under the function's name; the container
// strategy leaves the record to the library.
TEST(RootStorageRecords, OnlyTheCompoundFileStrategyRecordsItsCalls) {
    ScratchFolder scratch("records");
    std::u16string missing = wide(scratch.at("missing.omx"));
    {
        // Each block has its own control, so a record left by one call cannot be taken for that of
        // the next.
        COmxControl control;
        COmxDocfileRootStorage roots(&control);
        COmxStorage document(&control);
        ASSERT_EQ(document.Setup(), OMX_S_OK);
        EXPECT_TRUE(roots.Open(&document, missing.c_str(), STGM_READ, nullptr, nullptr).failed());
        EXPECT_EQ(control.failedFunction, std::string("(lpfnStgOpenStorage)"));
        // The record holds the platform's code as it came, without the category that the returned
        // word carries.
        EXPECT_EQ(control.failedCode, STG_E_FILENOTFOUND);
    }
    {
        COmxControl control;
        COmxDocfileRootStorage roots(&control);
        COmxStorage document(&control);
        ASSERT_EQ(document.Setup(), OMX_S_OK);
        std::u16string nowhere = wide(scratch.at("no/such/doc.omx"));
        EXPECT_TRUE(roots.Create(&document, nowhere.c_str(), kCreate).failed());
        EXPECT_EQ(control.failedFunction, std::string("(lpfnStgCreateDocfile)"));
    }
    {
        COmxControl control;
        COmxBentoRootStorage roots(&control);
        COmxStorage document(&control);
        ASSERT_EQ(document.Setup(), OMX_S_OK);
        OMXRESULT opened = roots.Open(&document, missing.c_str(), STGM_READ, nullptr, nullptr);
        EXPECT_EQ(opened.category(), 7u);
        EXPECT_EQ(control.failedFunction, nullptr);
        EXPECT_EQ(control.failedCode, 0);
        // A plain TEST has no fixture whose TearDown would free the library.
        OmxFreeStorageLibrary();
    }
}

}  // namespace
