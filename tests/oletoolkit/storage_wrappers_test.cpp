// The storage and stream wrappers over real compound files in global memory: child wrappers, the
// forced exclusive share, names in Stat, the words of failures and the medium release.
#include <gtest/gtest.h>

#include <string>

#include "oletoolkit/storage_medium.h"
#include "oletoolkit/storage_wrapper.h"
#include "platform/task_memory.h"

namespace {

// Direct-mode compound files open a child element only under an exclusive share, so the tests use
// this mode for the root and for most children.
constexpr DWORD kReadWrite = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

// A fresh root storage in global memory serves each test. Wrappers made in a test body are
// destroyed before TearDown runs, so the block count compared there covers them as well as the
// root.
class StorageWrappers : public testing::Test {
protected:
    void SetUp() override {
        // The count has to be taken before Setup; a block the root allocated earlier would be part
        // of the baseline and could not show up as a leak.
        before = taskMemoryLiveBlocks();
        ASSERT_EQ(root.Setup(), OMX_S_OK);
        ASSERT_EQ(root.CreateOnHGlobal(nullptr, TRUE, kReadWrite), OMX_S_OK);
    }
    void TearDown() override {
        root.Shutdown(TRUE);
        EXPECT_EQ(taskMemoryLiveBlocks(), before);
    }
    long before = 0;
    COmxControl control;
    // Declared after control because it holds control's address: members are destroyed in reverse
    // order, so control outlives root.
    COmxStorage root{&control};
};

TEST_F(StorageWrappers, ChildrenAreOpenedExclusivelyAndKnowTheirParent) {
    COmxStorage child(&control);
    // The share asked for is deny-write, 0x20 in the share bits, and Stat below must report
    // exclusive, 0x10. The mask 0x70 keeps just those bits.
    ASSERT_EQ(root.CreateStorage(&child, u"Child", STGM_READWRITE | STGM_SHARE_DENY_WRITE | STGM_CREATE, 0, 0),
              OMX_S_OK);
    EXPECT_EQ(child.parent, &root);
    EXPECT_EQ(std::u16string(child.GetName()), u"Child");
    COmxElementInfo info;
    ASSERT_EQ(child.Stat(&info), OMX_S_OK);
    EXPECT_EQ(info.mode & 0x70, static_cast<DWORD>(STGM_SHARE_EXCLUSIVE));
    // The named wrapper lends its own name.
    EXPECT_EQ(info.name, child.GetName());
    EXPECT_TRUE(info.nameBorrowed);

    // A target already in use is refused before any call.
    EXPECT_EQ(root.CreateStorage(&child, u"Other", kReadWrite | STGM_CREATE, 0, 0),
              omxFailure(OMX_E_STORAGETARGETINUSE));
    // The refusal is decided in the wrapper and leaves the control's failure record untouched.
    EXPECT_EQ(control.failedCode, 0);
    // The child lets go of its storage first, so that nothing holds the element open when the
    // parent destroys it by name.
    child.Shutdown(TRUE);
    EXPECT_EQ(root.DestroyElement(u"Child"), OMX_S_OK);
}

TEST_F(StorageWrappers, StreamsReadWriteAndNameAnUnnamedWrapper) {
    COmxStream stream(&control);
    ASSERT_EQ(root.CreateStream(&stream, u"Data", kReadWrite | STGM_CREATE, 0, 0), OMX_S_OK);
    // Preset to a wrong value, so the 5 below must have been stored by Write.
    ULONG done = 99;
    ASSERT_EQ(stream.Write("hello", 5, &done), OMX_S_OK);
    EXPECT_EQ(done, 5u);
    // Writing left the seek pointer at 5, and a read from there would find no bytes.
    EXPECT_EQ(stream.Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr), OMX_S_OK);
    char buffer[8] = {};
    // Eight bytes are asked for and five exist: a short read still succeeds, and done tells how
    // much of the buffer counts.
    ASSERT_EQ(stream.Read(buffer, sizeof buffer, &done), OMX_S_OK);
    EXPECT_EQ(std::string(buffer, done), "hello");

    COmxStream clone(&control);
    ASSERT_EQ(stream.Clone(&clone), OMX_S_OK);
    EXPECT_EQ(stream.Clone(&clone), omxFailure(OMX_E_STREAMTARGETINUSE));
    EXPECT_EQ(std::u16string(clone.GetName()), u"Data");

    COmxStream unnamed(&control);
    // A wrapper given a bare interface has no name of its own. Stat therefore takes the name from
    // the stream, reports it as not borrowed, and leaves the wrapper named.
    ASSERT_EQ(unnamed.SetInterface(stream.Interface()), OMX_S_UNCHECKED);
    COmxElementInfo info;
    ASSERT_EQ(unnamed.Stat(&info), OMX_S_OK);
    EXPECT_FALSE(info.nameBorrowed);
    EXPECT_EQ(std::u16string(unnamed.GetName()), u"Data");
    EXPECT_EQ(info.size.QuadPart, 5u);
}

TEST_F(StorageWrappers, FailuresCarryTheirCategoriesAndAreRecorded) {
    COmxStream writer(&control);
    ASSERT_EQ(root.CreateStream(&writer, u"Data", kReadWrite | STGM_CREATE, 0, 0), OMX_S_OK);
    // The exclusive share would make the second open fail while the writer still held the stream.
    writer.Shutdown(TRUE);
    COmxStream reader(&control);
    ASSERT_EQ(root.OpenStream(&reader, u"Data", STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr, 0), OMX_S_OK);

    ULARGE_INTEGER size = {};
    size.QuadPart = 10;
    // The stream was opened for reading, so SetSize and Write both fail in the stream itself, but
    // they are reported under different categories: 0 here and 2 for Write.
    OMXRESULT setSize = reader.SetSize(size);
    ASSERT_TRUE(setSize.failed());
    EXPECT_EQ(setSize.category(), 0u);  // the bare HRESULT
    EXPECT_EQ(control.failedMethod, std::string("SetSize"));
    ASSERT_NE(control.failedInterface, nullptr);
    EXPECT_TRUE(IsEqualIID(*control.failedInterface, IID_IStream));

    ULONG done = 0;
    OMXRESULT write = reader.Write("x", 1, &done);
    EXPECT_TRUE(write.failed());
    EXPECT_EQ(write.category(), 2u);

    COmxStream empty(&control);
    char buffer[4];
    // An empty wrapper answers with its own code instead of calling through a null pointer.
    EXPECT_EQ(empty.Read(buffer, 4, &done), omxFailure(OMX_E_NOSTREAM));
    EXPECT_EQ(reader.Read(nullptr, 4, &done), OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure));
}

TEST_F(StorageWrappers, LockBytesOnlyForMemoryStorages) {
    HGLOBAL memory = reinterpret_cast<HGLOBAL>(1);
    EXPECT_EQ(root.GetHGlobal(&memory), OMX_S_OK);
    EXPECT_NE(memory, nullptr);

    COmxStorage plain(&control);
    // This wrapper shares the root's storage but did not create it on memory, so it has no lock
    // bytes to answer from. The handle is cleared on that failure.
    ASSERT_EQ(plain.SetInterface(root.Interface()), OMX_S_UNCHECKED);
    EXPECT_EQ(plain.GetHGlobal(&memory), omxFailure(OMX_E_NOLOCKBYTES));
    EXPECT_EQ(memory, nullptr);
    COmxStorage none(&control);
    EXPECT_EQ(none.Commit(0), omxFailure(OMX_E_NOSTORAGE));
}

TEST_F(StorageWrappers, ReleasingAStreamMediumLeavesTheWrapperEmpty) {
    COmxStream stream(&control);
    ASSERT_EQ(root.CreateStream(&stream, u"Data", kReadWrite | STGM_CREATE, 0, 0), OMX_S_OK);
    OMXSTGMEDIUM medium = {};
    medium.tymed = TYMED_ISTREAM;
    medium.stream = &stream;
    // The wrapper is a local of the test, so the release must empty it without deleting it. It
    // drops the interface and keeps the name.
    OmxReleaseStgMedium(&medium);
    EXPECT_EQ(stream.Interface(), nullptr);
    EXPECT_EQ(std::u16string(stream.GetName()), u"Data");
    EXPECT_EQ(medium.tymed, static_cast<DWORD>(TYMED_NULL));
    EXPECT_EQ(medium.stream, nullptr);

    // A file medium held by someone else keeps its file but frees its name.
    OMXSTGMEDIUM file = {};
    file.tymed = TYMED_FILE;
    file.lpszFileName = taskMemoryCopy(u"never-deleted.tmp");
    COmxStorage holder(&control);
    holder.SetInterface(root.Interface());
    file.pUnkForRelease = holder.Interface();
    // The medium's release gives up one reference through pUnkForRelease. Without this AddRef it
    // would use up the one holder still counts on.
    holder.Interface()->AddRef();
    OmxReleaseStgMedium(&file);
    EXPECT_EQ(file.lpszFileName, nullptr);
}

}  // namespace
