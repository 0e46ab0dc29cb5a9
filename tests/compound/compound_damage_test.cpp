// Damaged, truncated and foreign bytes: each gives its code, never a crash, a hang or a write.
#include <functional>
#include "compound_support.h"
#include "raw_layout.h"

namespace {

// Root: "Big" (70000 bytes, regular sectors), "Sub" (storage holding "x", 100 bytes), "tiny".
std::vector<uint8_t> sampleFile() {
    // The sizes choose how the data is stored: 70000 bytes go to regular sectors, while 100 and 10
    // bytes are small enough for the mini stream. The damages below need both kinds.
    MemoryFile file;
    Ref<IStorage> root, sub;
    EXPECT_EQ(file.create(kRW, root), S_OK);
    EXPECT_EQ(writeStream(root.get(), u"Big", patternBytes(70000, 1)), S_OK);
    EXPECT_EQ(root->CreateStorage(u"Sub", kRW, 0, 0, sub.out()), S_OK);
    EXPECT_EQ(writeStream(sub.get(), u"x", patternBytes(100, 2)), S_OK);
    sub.reset();
    EXPECT_EQ(writeStream(root.get(), u"tiny", patternBytes(10, 3)), S_OK);
    // The root is released before the content is taken, so the bytes are those of a finished file.
    root.reset();
    return file.content();
}

// Opens the bytes and reads every element, as a user of the file would.
HRESULT openAndWalk(const std::vector<uint8_t>& bytes, DWORD mode) {
    // Stops at the first failure and returns its code, in the order open, "Big", "Sub", "x".
    // Damage that the open does not notice can therefore still surface while reading.
    MemoryFile file(bytes);
    Ref<IStorage> root;
    HRESULT hr = file.open(mode, root);
    if (FAILED(hr)) return hr;
    HRESULT read;
    readStream(root.get(), u"Big", &read);
    if (FAILED(read)) return read;
    Ref<IStorage> sub;
    if (FAILED(hr = root->OpenStorage(u"Sub", nullptr, kRead, nullptr, 0, sub.out()))) return hr;
    readStream(sub.get(), u"x", &read);
    return read;
}

// apply edits a copy of the sample file; expected is the one code that each open mode must give.
struct Damage {
    const char* what;
    std::function<void(std::vector<uint8_t>&, const RawLayout&)> apply;
    HRESULT expected;
};

// Directory ids: 0 root, 1 "Big", 2 "Sub", 3 "tiny", 4 "x".
const Damage kDamages[] = {
    {"empty file", [](auto& f, auto&) { f.clear(); }, STG_E_FILEALREADYEXISTS},
    {"text file",
     [](auto& f, auto&) {
         f.assign({'h', 'e', 'l', 'l', 'o'});
     },
     STG_E_FILEALREADYEXISTS},
    {"wrong signature", [](auto& f, auto&) { f[7] = 0; }, STG_E_FILEALREADYEXISTS},
    {"header cut short", [](auto& f, auto&) { f.resize(300); }, STG_E_INVALIDHEADER},
    {"byte order", [](auto& f, auto&) { f[28] = 0xFF; }, STG_E_INVALIDHEADER},
    {"unknown version", [](auto& f, auto&) { f[26] = 5; }, STG_E_INVALIDHEADER},
    {"sector size of version 4 in version 3", [](auto& f, auto&) { f[30] = 12; }, STG_E_INVALIDHEADER},
    {"mini sector size", [](auto& f, auto&) { f[32] = 7; }, STG_E_INVALIDHEADER},
    {"mini stream cut-off", [](auto& f, auto&) { putU32(f, 56, 8192); }, STG_E_INVALIDHEADER},
    {"sector table count beyond the file", [](auto& f, auto&) { putU32(f, 44, 0x10000000); }, STG_E_DOCFILECORRUPT},
    {"sector table sector beyond the file", [](auto& f, auto&) { putU32(f, 76, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT},
    {"directory start beyond the file", [](auto& f, auto&) { putU32(f, 48, 0x00FFFFFF); }, STG_E_DOCFILECORRUPT},
    {"directory chain loops", [](auto& f, const RawLayout& r) { putU32(f, r.fatEntryOffset(u32(f, 48)), u32(f, 48)); },
     STG_E_DOCFILECORRUPT},
    {"directory chain is free",
     [](auto& f, const RawLayout& r) { putU32(f, r.fatEntryOffset(u32(f, 48)), 0xFFFFFFFF); }, STG_E_DOCFILECORRUPT},
    {"stream chain loops",
     [](auto& f, const RawLayout& r) {
         // Reads the first sector of "Big" from its directory entry and makes the fourth sector's
         // table entry point back to it, so following the chain would never end.
         uint32_t start = u32(f, r.entryOffset(1) + 116);
         putU32(f, r.fatEntryOffset(start + 3), start);
     },
     STG_E_DOCFILECORRUPT},
    {"stream chain runs into the directory",
     [](auto& f, const RawLayout& r) { putU32(f, r.fatEntryOffset(u32(f, r.entryOffset(1) + 116)), u32(f, 48)); },
     STG_E_DOCFILECORRUPT},
    {"stream longer than its chain", [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(1) + 120, 9000000); },
     STG_E_DOCFILECORRUPT},
    {"file cut inside a stream",
     [](auto& f, const RawLayout& r) { f.resize(RawLayout::sectorOffset(u32(f, r.entryOffset(1) + 116) + 20)); },
     STG_E_DOCFILECORRUPT},
    {"small stream chain loops",
     [](auto& f, const RawLayout& r) {
         // Takes the first sector of the small-stream table from the header and the first small
         // sector of "x" from its entry. Table entries have 4 bytes, so with start 1 the entry at
         // bytes 4 to 7 is made to point at itself.
         uint32_t miniFat = u32(f, 60), start = u32(f, r.entryOffset(4) + 116);
         putU32(f, RawLayout::sectorOffset(miniFat) + 4 * start, start);
     },
     STG_E_DOCFILECORRUPT},
    {"small stream beyond the mini stream",
     [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(3) + 116, 5000); }, STG_E_DOCFILECORRUPT},
    {"mini stream longer than its chain",
     [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(0) + 120, 0x7FFFFFF0); }, STG_E_DOCFILECORRUPT},
    {"sibling points at itself", [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(1) + 68, 1); },
     STG_E_DOCFILECORRUPT},
    {"child points back at the root", [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(2) + 76, 0); },
     STG_E_DOCFILECORRUPT},
    {"two parents share a child",
     [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(2) + 76, u32(f, r.entryOffset(0) + 76)); },
     STG_E_DOCFILECORRUPT},
    {"sibling id beyond the directory", [](auto& f, const RawLayout& r) { putU32(f, r.entryOffset(3) + 72, 1000); },
     STG_E_DOCFILECORRUPT},
    {"unknown element type", [](auto& f, const RawLayout& r) { f[r.entryOffset(3) + 66] = 7; }, STG_E_DOCFILECORRUPT},
    {"free entry in the tree", [](auto& f, const RawLayout& r) { f[r.entryOffset(3) + 66] = 0; }, STG_E_DOCFILECORRUPT},
    {"name length too long", [](auto& f, const RawLayout& r) { f[r.entryOffset(3) + 64] = 66; }, STG_E_DOCFILECORRUPT},
    {"root entry is not a root", [](auto& f, const RawLayout& r) { f[r.entryOffset(0) + 66] = 1; },
     STG_E_DOCFILECORRUPT},
};

TEST(CompoundDamage, EachDamageGivesItsCodeAndLeavesTheBytesAlone) {
    const auto good = sampleFile();
    // The untouched file must pass first, or a failure below could not be blamed on the damage.
    ASSERT_EQ(openAndWalk(good, kRead), S_OK);
    for (const auto& d : kDamages) {
        auto bytes = good;
        // The layout is built from the good bytes, because offsets have to be found before the
        // damage destroys what leads to them.
        RawLayout layout(good);
        d.apply(bytes, layout);
        for (DWORD mode : {kRead, kRW, kRW | STGM_TRANSACTED}) {
            MemoryFile file(bytes);
            Ref<IStorage> root;
            HRESULT hr = file.open(mode, root);
            // Some damage is met only when streams are read. The walk uses a MemoryFile of its
            // own; the one above stays open meanwhile and is compared afterwards.
            if (SUCCEEDED(hr)) hr = openAndWalk(bytes, mode);
            EXPECT_EQ(hr, d.expected) << d.what;
            // Released before the comparison, so that anything written on closing would show up
            // too.
            root.reset();
            EXPECT_EQ(file.content(), bytes) << d.what << ": the bytes were written to";
        }
        // The quick check accepts files whose damage lies behind a valid header, expected as
        // STG_E_DOCFILECORRUPT, and rejects those with a bad signature or header.
        EXPECT_EQ(StgIsStorageILockBytes(MemoryFile(bytes).bytes.get()),
                  d.expected == STG_E_DOCFILECORRUPT ? S_OK : S_FALSE)
            << d.what;
    }
}

TEST(CompoundDamage, EveryTruncationOpensCleanlyOrFails) {
    const auto good = sampleFile();
    // Tries lengths 0, 97, 194 and so on. The step is not a divisor of the sector size, so the
    // cuts fall at varying places within sectors.
    for (size_t cut = 0; cut < good.size(); cut += 97) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + cut);
        HRESULT hr = openAndWalk(bytes, kRead);
        // S_OK is allowed because a cut may remove only bytes that the walk doesn't need.
        EXPECT_TRUE(hr == STG_E_FILEALREADYEXISTS || hr == STG_E_INVALIDHEADER || hr == STG_E_DOCFILECORRUPT ||
                    hr == S_OK)
            << cut << " " << std::hex << hr;
    }
}

TEST(CompoundDamage, DuplicateNamesKeepTheFirst) {
    auto bytes = sampleFile();
    RawLayout layout(bytes);
    // Rename "tiny" to "BIG": same name as entry 1, ignoring case.
    size_t at = layout.entryOffset(3);
    const char16_t name[] = u"BIG";
    // Four units cover the three letters and the ending zero, which also overwrites the "y" of
    // "tiny".
    for (int i = 0; i < 4; ++i) {
        bytes[at + 2 * i] = static_cast<uint8_t>(name[i]);
        bytes[at + 2 * i + 1] = 0;
    }
    // The stored name length is in bytes and counts the ending zero: 4 units of 2 bytes make 8.
    bytes[at + 64] = 8;
    MemoryFile file(bytes);
    Ref<IStorage> root;
    ASSERT_EQ(file.open(kRead, root), S_OK);
    // The root had "Big", "Sub" and "tiny". The renamed third entry now clashes with the first, so
    // two elements are listed and the open still succeeds.
    EXPECT_EQ(elementNames(root.get()).size(), 2u);
}

}  // namespace
