// Many commits: the container file stays near the size of what it holds, whatever their number.
#include <sys/stat.h>
#include <random>
#include "test_support.h"

namespace {

// The size is the one the file system reports, not the container's own idea of it. It is 0 if stat
// fails.
uint64_t fileSizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// STGM_CREATE makes this a replacement when the name is already taken. The caller gets the
// reference and must release it.
IStream* createStream(IStorage* storage, const char16_t* name) {
    IStream* stream = nullptr;
    EXPECT_EQ(storage->CreateStream(name, RW_EXCL | STGM_CREATE, 0, 0, &stream), S_OK);
    return stream;
}

IStorage* createStorage(IStorage* storage, const char16_t* name) {
    IStorage* child = nullptr;
    EXPECT_EQ(storage->CreateStorage(name, RW_EXCL | STGM_CREATE, 0, 0, &child), S_OK);
    return child;
}

void writeAll(IStream* stream, const std::vector<uint8_t>& bytes) {
    ULONG written = 0;
    EXPECT_EQ(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written), S_OK);
}

}  // namespace

class Growth : public BentoFolder {
protected:
    Growth() : BentoFolder(true) {}
};

// One way of changing a 1,000-byte stream before each commit; `kept` is a stream that stays open.
struct GrowthCase {
    // This becomes part of the test's name, so it must be unique in the table and hold letters,
    // digits or underscores only.
    const char* name;
    // The lambdas capture nothing, which lets them convert to a plain function pointer. State that
    // has to outlast a round goes through `kept`, which belongs to the test.
    void (*change)(IStorage* root, const std::vector<uint8_t>& bytes, int i, IStream*& kept);
};

const GrowthCase kGrowthCases[] = {
    {"replace",
     [](IStorage* root, const std::vector<uint8_t>& bytes, int, IStream*&) {
         // The previous round's 1,000 bytes are given up here, and their space has to be used
         // again for the file to stay small.
         IStream* s = createStream(root, u"s");
         writeAll(s, bytes);
         s->Release();
     }},
    {"overwrite",
     [](IStorage* root, const std::vector<uint8_t>& bytes, int, IStream*& kept) {
         // Created in the first round and then kept open across the commits, so the same stream
         // object must go on working after them.
         if (!kept) kept = createStream(root, u"s");
         LARGE_INTEGER zero{};
         // Without the return to the start, 3,000 rounds would append 3,000,000 bytes and pass the
         // limit through real content.
         ASSERT_EQ(kept->Seek(zero, STREAM_SEEK_SET, nullptr), S_OK);
         writeAll(kept, bytes);
     }},
    {"newChild",
     [](IStorage* root, const std::vector<uint8_t>& bytes, int i, IStream*&) {
         std::u16string name = u"c" + utf8ToUtf16(std::to_string(i)), old = u"c" + utf8ToUtf16(std::to_string(i - 1));
         IStorage* child = createStorage(root, name.c_str());
         IStream* s = createStream(child, u"s");
         writeAll(s, bytes);
         s->Release();
         child->Release();
         // Round 0 has no predecessor. Later rounds create the new child before the old one goes,
         // for example c1 and then c0, so one child is left at the end.
         if (i) ASSERT_EQ(root->DestroyElement(old.c_str()), S_OK);
     }},
    {"nested",
     [](IStorage* root, const std::vector<uint8_t>& bytes, int, IStream*&) {
         IStorage* a = nullptr;
         // The first round finds no a or b and creates them. Later rounds open the existing ones,
         // so just the stream inside is replaced.
         if (root->OpenStorage(u"a", nullptr, RW_EXCL, nullptr, 0, &a) != S_OK) a = createStorage(root, u"a");
         IStorage* b = nullptr;
         if (a->OpenStorage(u"b", nullptr, RW_EXCL, nullptr, 0, &b) != S_OK) b = createStorage(a, u"b");
         IStream* s = createStream(b, u"s");
         writeAll(s, bytes);
         s->Release();
         b->Release();
         a->Release();
     }},
};

class ManyCommits : public Growth, public ::testing::WithParamInterface<GrowthCase> {};

// A stream of 1,000 bytes changed and committed 3,000 times: the file stays under 1 MiB.
TEST_P(ManyCommits, KeepTheFileSmall) {
    constexpr int kCommits = 3000;
    IStorage* root = createRoot(path("many.ben"));
    ASSERT_NE(root, nullptr);
    IStream* kept = nullptr;
    for (int i = 0; i < kCommits; ++i) {
        // The seed repeats after 256 rounds, but neighbouring rounds differ, so each commit has
        // changed bytes to store.
        GetParam().change(root, patternBytes(1000, static_cast<uint8_t>(i)), i, kept);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK) << i;
    }
    // Null for the ways that do not keep a stream. The stream is released before the root it
    // belongs to.
    if (kept) kept->Release();
    root->Release();
    // The rounds write 3,000,000 bytes of content in total against a limit of 1,048,576, so a file
    // that kept the old versions would fail.
    EXPECT_LT(fileSizeOf(narrow("many.ben")), 1u << 20);
    root = openRoot(path("many.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    // One element remains whichever way was used: the stream s, the last numbered child, or the
    // storage a.
    EXPECT_EQ(listElements(root).size(), 1u);
    root->Release();
}

INSTANTIATE_TEST_SUITE_P(Ways, ManyCommits, ::testing::ValuesIn(kGrowthCases),
                         [](const ::testing::TestParamInfo<GrowthCase>& info) { return std::string(info.param.name); });

// One-byte changes at random places of a 16 MiB stream, each committed: the file stays below
// twice the stream and reads back as written.
TEST_F(Growth, SmallRandomChangesInABigStream) {
    constexpr uint32_t kSize = 16u << 20;
    constexpr int kChanges = 3000;
    std::vector<uint8_t> expected = patternBytes(kSize, 7);
    IStorage* root = createRoot(path("big.ben"));
    ASSERT_NE(root, nullptr);
    IStream* s = createStream(root, u"big");
    writeAll(s, expected);
    ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
    // A fixed seed gives the same positions and bytes on each run, so a failure can be repeated.
    std::mt19937 random(12);
    for (int i = 0; i < kChanges; ++i) {
        uint32_t at = random() % kSize;
        uint8_t byte = static_cast<uint8_t>(random());
        // The change is mirrored in memory, where a later one at the same position simply replaces
        // it. The whole stream is compared with this copy at the end.
        expected[at] = byte;
        LARGE_INTEGER to{};
        to.QuadPart = at;
        ASSERT_EQ(s->Seek(to, STREAM_SEEK_SET, nullptr), S_OK);
        ASSERT_EQ(s->Write(&byte, 1, nullptr), S_OK);
        ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK) << i;
    }
    s->Release();
    root->Release();
    // The limit is 33,554,432 bytes for a stream of 16,777,216. Writing the whole stream anew for
    // a one-byte change, without reusing the space, would pass it after very few commits.
    EXPECT_LT(fileSizeOf(narrow("big.ben")), 2ull * kSize);
    root = openRoot(path("big.ben"), READ_EXCL);
    ASSERT_NE(root, nullptr);
    EXPECT_TRUE(readStream(root, u"big") == expected);
    root->Release();
}
