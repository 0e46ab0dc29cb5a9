// Helpers shared by the storage-library tests.
#include "test_support.h"
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include "handlers.h"
#include "omxcask/test_hooks.h"
#include "storage_tree.h"
#include "platform/task_memory.h"

// Runs storage tests in a scratch folder and gives them helpers that build, fill, read and list
// containers through the storage calls, with gtest checks on the results. Helpers that return a
// value check with EXPECT, because ASSERT needs a void function, so after a failed call the caller
// still gets a null or empty result and has to cope with it. writeContainerWithRootDirectory works
// one layer lower, on the container library itself, so a test can store directory bytes of its own
// choosing; record encodes one entry and join chains entries into such a directory.
void BentoFolder::SetUp() { ASSERT_TRUE(scratch_.made()); }

// gtest runs this even after an ASSERT ended the test body early, so a test that stopped before
// its Release calls can report this count on top of its real failure.
void BentoFolder::TearDown() { EXPECT_EQ(benSessionRecordCount(), 0) << "a session outlived the test"; }

std::u16string BentoFolder::path(const std::string& leaf) const { return utf8ToUtf16(folder_ + "/" + leaf); }

bool fileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

IStorage* createRoot(const std::u16string& name, DWORD mode) {
    IStorage* root = nullptr;
    // STGM_CREATE is added to whatever mode the caller passes, so an existing file of that name is
    // accepted. The caller owns the returned root and must release it.
    HRESULT hr = StgCreateBento(name.c_str(), mode | STGM_CREATE, 0, &root);
    EXPECT_EQ(hr, S_OK);
    return root;
}

IStorage* openRoot(const std::u16string& name, DWORD mode) {
    IStorage* root = nullptr;
    HRESULT hr = StgOpenBento(name.c_str(), nullptr, mode, nullptr, 0, &root);
    EXPECT_EQ(hr, S_OK);
    return root;
}

// An ASSERT here leaves just this helper, not the calling test, which goes on with its next line.
void writeStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes) {
    IStream* stream = nullptr;
    ASSERT_EQ(storage->CreateStream(name, RW_EXCL | STGM_CREATE, 0, 0, &stream), S_OK);
    ULONG written = 0;
    ASSERT_EQ(stream->Write(bytes.data(), ULONG(bytes.size()), &written), S_OK);
    EXPECT_EQ(written, bytes.size());
    stream->Release();
}

std::vector<uint8_t> readStream(IStorage* storage, const char16_t* name) {
    IStream* stream = nullptr;
    EXPECT_EQ(storage->OpenStream(name, nullptr, READ_EXCL, 0, &stream), S_OK);
    // The EXPECT above does not stop the function, so without this check Stat would be called
    // through a null pointer.
    if (!stream) return {};
    STATSTG stat{};
    // STATFLAG_NONAME leaves the name out, so there is no string to free afterwards.
    EXPECT_EQ(stream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<uint8_t> bytes(size_t(stat.cbSize.QuadPart));
    ULONG got = 0;
    // An empty stream skips the read; got stays 0 and still equals the size compared below.
    if (!bytes.empty()) {
        EXPECT_EQ(stream->Read(bytes.data(), ULONG(bytes.size()), &got), S_OK);
    }
    EXPECT_EQ(got, bytes.size());
    stream->Release();
    return bytes;
}

std::vector<std::pair<std::u16string, DWORD>> listElements(IStorage* storage) {
    std::vector<std::pair<std::u16string, DWORD>> names;
    IEnumSTATSTG* e = nullptr;
    EXPECT_EQ(storage->EnumElements(0, nullptr, 0, &e), S_OK);
    if (!e) return names;
    STATSTG stat{};
    ULONG fetched = 0;
    while (e->Next(1, &stat, &fetched) == S_OK && fetched == 1) {
        names.emplace_back(stat.pwcsName, stat.type);
        // The name belongs to the caller and comes from the task allocator. It is freed after
        // emplace_back has copied it into the list.
        CoTaskMemFree(stat.pwcsName);
    }
    e->Release();
    return names;
}

// Writes a container whose root directory value holds exactly the given bytes.
void writeContainerWithRootDirectory(const std::u16string& name, const std::vector<uint8_t>& directory,
                                     bool withChildObject) {
    CMWError err = CMW_NO_ERROR;
    CMWSession session = CMWBeginSession(&err, &OmxstorSessionMetahandler, nullptr);
    ASSERT_NE(session, nullptr);
    // The handlers are tied to the type name here, before CMWCreateContainer looks that name up.
    CMWInstallMetahandler(&err, session, BEN_CONTAINER_TYPE, &OmxstorContainerMetahandler);
    BenHandlerRefCon* rc = OmxstorCreateRefCon(0, name.c_str(), nullptr);
    rc->mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_CREATE;
    CMWContainer c = CMWCreateContainer(&err, session, rc, BEN_CONTAINER_TYPE, CMW_WRITE_ACCESS, 1, 0);
    ASSERT_NE(c, nullptr);
    CMWProperty rootProperty = CMWDefineProperty(&err, c, "OleRootStorage");
    CMWType directoryType = CMWDefineType(&err, c, "Ole2DirectoryStruct");
    CMWObject root = CMWCreateObject(&err, c);
    CMWValue value = CMWCreateValue(&err, root, rootProperty, directoryType);
    // With no bytes given, the root directory value still exists but is left without data, which
    // is a case of its own for the reader.
    if (!directory.empty()) CMWWriteValue(&err, value, directory.data(), 0, uint32_t(directory.size()));
    if (withChildObject) {
        CMWProperty storageProperty = CMWDefineProperty(&err, c, "OleStorage");
        CMWObject child = CMWCreateObject(&err, c);
        CMWValue childDirectory = CMWCreateValue(&err, child, storageProperty, directoryType);
        CMWDropValue(&err, childDirectory);
        CMWDropObject(&err, child);
    }
    CMWDropValue(&err, value);
    CMWDropObject(&err, root);
    CMWCloseContainer(&err, c);
    ASSERT_EQ(err, CMW_NO_ERROR);
    CMWStopSession(&err, session, nullptr);
    // The container's handlers were given this refcon, so it goes last, after the container is
    // closed and the session stopped.
    OmxstorDeleteRefCon(rc);
}

std::vector<uint8_t> record(const std::u16string& name, DWORD type, DWORD key) {
    BenDirectoryRecord r{};
    // The record starts zeroed, so a short name is padded with zeros. A longer one is cut at 68
    // units: of 70, the last two are dropped.
    for (size_t i = 0; i < name.size() && i < 68; ++i) r.name[i] = name[i];
    r.type = type;
    r.referenceKey = key;
    std::vector<uint8_t> bytes(BEN_RECORD_SIZE);
    BenEncodeRecord(r, bytes.data());
    return bytes;
}

std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> all;
    // Order is kept and nothing is put between the parts, so two records give exactly 2 *
    // BEN_RECORD_SIZE bytes.
    for (auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}
