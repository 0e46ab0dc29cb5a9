// Class identifiers as text and through the registry, and the class of a file.
#include <gtest/gtest.h>
#include <fstream>
#include "leak_check.h"
#include "platform/class_ids.h"
#include "platform/compound_file.h"
#include "platform/registry.h"
#include "platform/task_memory.h"
#include "scratch_folder.h"

namespace {

// Registered in both directions: a program id leads to it and its class key names that program id.
constexpr CLSID kSheet = {0x00020810, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// Its class key has an Ole1Class subkey but no ProgID, so the lookup from class to program id
// fails for it.
constexpr CLSID kChart = {0x9A3B5C7D, 0x1E2F, 0x4A6B, {0x8C, 0x9D, 0x0E, 0x1F, 0x2A, 0x3B, 0x4C, 0x5D}};

// Class keys stored in lower case, as other tools may write them: found all the same.
constexpr const char* kClasses =
    "vkregistry 1\n"
    "[HKEY_CLASSES_ROOT\\Veskor.Sheet\\CLSID]\n"
    "@ = sz:\"{00020810-0000-0000-c000-000000000046}\"\n"
    "[HKEY_CLASSES_ROOT\\Unterminated.Class\\CLSID]\n"
    "@ = "
    "hex(1):7b,39,41,33,42,35,43,37,44,2d,31,45,32,46,2d,34,41,36,42,2d,38,43,39,44,2d,30,45,31,46,32,41,33,42,34,43,"
    "35,44,7d\n"
    "[HKEY_CLASSES_ROOT\\Broken.Class\\CLSID]\n"
    "@ = sz:\"{00020810-0000-0000-C000-0000000000}\"\n"
    "[HKEY_CLASSES_ROOT\\.sheet]\n"
    "@ = sz:\"Veskor.Sheet\"\n"
    "[HKEY_CLASSES_ROOT\\.orphan]\n"
    "@ = sz:\"Nobody.Here\"\n"
    "[HKEY_CLASSES_ROOT\\clsid\\{00020810-0000-0000-c000-000000000046}\\ProgID]\n"
    "@ = sz:\"Veskor.Sheet\"\n"
    "[HKEY_CLASSES_ROOT\\CLSID\\{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D}\\Ole1Class]\n";

// The tests rely on the keys in kClasses, and a change to the seed can alter results in several of
// them.
class ClassIds : public LeakCheckTest {
protected:
    const char* registrySeed() const override { return kClasses; }
};

TEST_F(ClassIds, TextIsBracedUpperCaseAndReadsBackInEitherCase) {
    // The text has 32 digits, 4 dashes and 2 braces, so 38 characters, and the terminator makes
    // 39. The returned count includes the terminator, and a buffer of 38 gives 0 instead of a cut
    // text.
    char16_t buffer[39];
    EXPECT_EQ(StringFromGUID2(kChart, buffer, 39), 39);
    EXPECT_EQ(std::u16string(buffer), u"{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D}");
    EXPECT_EQ(StringFromGUID2(kChart, buffer, 38), 0);
    LPOLESTR text = nullptr;
    // The call allocates the text and the caller owns it, so it has to go back through
    // CoTaskMemFree.
    ASSERT_EQ(StringFromCLSID(kSheet, &text), S_OK);
    EXPECT_EQ(std::u16string(text), u"{00020810-0000-0000-C000-000000000046}");
    CLSID back{};
    EXPECT_EQ(CLSIDFromString(text, &back), S_OK);
    EXPECT_EQ(back, kSheet);
    CoTaskMemFree(text);
    EXPECT_EQ(CLSIDFromString(u"{9a3b5c7d-1e2f-4a6b-8c9d-0e1f2a3b4c5d}", &back), S_OK);
    EXPECT_EQ(back, kChart);
    EXPECT_EQ(CLSIDFromString(u"Veskor.Sheet", &back), S_OK);  // a program id
    EXPECT_EQ(back, kSheet);
}

TEST_F(ClassIds, MalformedClassStringsAreRefused) {
    // The entries vary one flaw at a time: nothing inside the braces, a missing brace, a digit too
    // many or too few, a wrong separator, a dash moved one place with the length kept, and a
    // letter past F. U+0665 is a digit in Unicode but not a hexadecimal one. The last entry has no
    // braces, so it is looked up as a program id and not found.
    const char16_t* bad[] = {
        u"",
        u"{}",
        u"{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D",
        u"9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D}",
        u"{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5DD}",
        u"{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5}",
        u"{9A3B5C7D+1E2F-4A6B-8C9D-0E1F2A3B4C5D}",
        u"{9A3B5C7D-1E2F-4A6B-8C9D0-E1F2A3B4C5D}",
        u"{9A3B5C7G-1E2F-4A6B-8C9D-0E1F2A3B4C5D}",
        u"{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C\u0665D}",
        u"Not.Registered",
    };
    for (const char16_t* text : bad) {
        // Starts as a real class, so that finding CLSID_NULL afterwards proves the failing call
        // wrote the output.
        CLSID out = kChart;
        EXPECT_EQ(CLSIDFromString(text, &out), CO_E_CLASSSTRING)
            << std::string(text, text + std::char_traits<char16_t>::length(text));
        EXPECT_EQ(out, CLSID_NULL);
    }
}

TEST_F(ClassIds, ProgramIdsMapBothWays) {
    CLSID clsid{};
    // The key is stored as Veskor.Sheet, so this also shows that the lookup ignores case.
    EXPECT_EQ(CLSIDFromProgID(u"veskor.sheet", &clsid), S_OK);
    EXPECT_EQ(clsid, kSheet);
    EXPECT_EQ(CLSIDFromProgID(u"Missing.Class", &clsid), CO_E_CLASSSTRING);
    // The key exists, but the last group of its class text has ten digits instead of twelve. Bad
    // text gives the same code as a missing program id.
    EXPECT_EQ(CLSIDFromProgID(u"Broken.Class", &clsid), CO_E_CLASSSTRING);
    // A value stored without its terminator is read to its length.
    EXPECT_EQ(CLSIDFromProgID(u"Unterminated.Class", &clsid), S_OK);
    EXPECT_EQ(clsid, kChart);
    LPOLESTR progId = nullptr;
    ASSERT_EQ(ProgIDFromCLSID(kSheet, &progId), S_OK);
    EXPECT_EQ(std::u16string(progId), u"Veskor.Sheet");
    CoTaskMemFree(progId);
    // progId still holds the address freed above, so the null check below shows that a failing
    // call clears the output.
    EXPECT_EQ(ProgIDFromCLSID(kChart, &progId), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(progId, nullptr);
}

TEST_F(ClassIds, OleOneClassesAndEmulationComeFromTheClassKeys) {
    // The Ole1Class subkey in the seed has no value. Its presence alone decides the answer.
    EXPECT_TRUE(CoIsOle1Class(kChart));
    EXPECT_FALSE(CoIsOle1Class(kSheet));
    constexpr CLSID kUnregistered = {0x11111111, 0, 0, {0}};
    // The class to be emulated must have a class key of its own, and this one has none.
    EXPECT_EQ(CoTreatAsClass(kUnregistered, kSheet), REGDB_E_CLASSNOTREG);
    CLSID used{};
    // S_FALSE means that no emulation is set. The output is still filled, with the class that was
    // asked about.
    EXPECT_EQ(CoGetTreatAsClass(kSheet, &used), S_FALSE);
    EXPECT_EQ(used, kSheet);
    ASSERT_EQ(CoTreatAsClass(kSheet, kChart), S_OK);
    EXPECT_EQ(CoGetTreatAsClass(kSheet, &used), S_OK);
    EXPECT_EQ(used, kChart);
    char text[64];
    LONG size = sizeof text;
    // Emulation is kept as text in a TreatAs subkey. The path uses upper-case digits while the
    // seeded key is in lower case, so the value was written under the existing key.
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "CLSID\\{00020810-0000-0000-C000-000000000046}\\TreatAs", text, &size),
              0);
    EXPECT_STREQ(text, "{9A3B5C7D-1E2F-4A6B-8C9D-0E1F2A3B4C5D}");
    // A loop back to the start ends at the last class.
    ASSERT_EQ(CoTreatAsClass(kChart, kSheet), S_OK);
    EXPECT_EQ(CoGetTreatAsClass(kSheet, &used), S_OK);
    // CLSID_NULL as the new class removes the emulation. Both directions of the loop are undone
    // before the last check, which expects the class to stand for itself again.
    ASSERT_EQ(CoTreatAsClass(kSheet, CLSID_NULL), S_OK);
    ASSERT_EQ(CoTreatAsClass(kChart, CLSID_NULL), S_OK);
    EXPECT_EQ(CoGetTreatAsClass(kSheet, &used), S_FALSE);
    EXPECT_EQ(used, kSheet);
}

TEST_F(ClassIds, TheClassOfAFileComesFromItsRootClassOrItsExtension) {
    ScratchFolder folder("vkclassfile");
    ASSERT_TRUE(folder.made());
    // Widens byte by byte, which is right for ASCII paths only.
    auto wide = [](const std::string& s) { return std::u16string(s.begin(), s.end()); };
    std::ofstream(folder.at("plain.sheet")) << "text";
    std::ofstream(folder.at("plain.other")) << "text";
    std::ofstream(folder.at("plain.orphan")) << "text";
    std::ofstream(folder.at("noextension")) << "text";
    // Creates a compound file and, if root is given, stores it as the root class. The storage is
    // released before GetClassFile runs, because it is open with exclusive sharing. A failed
    // ASSERT leaves this lambda only, not the test.
    auto makeCompound = [&](const std::string& leaf, const CLSID* root) {
        IStorage* storage = nullptr;
        ASSERT_EQ(StgCreateDocfile(wide(folder.at(leaf)).c_str(), STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE,
                                   0, &storage),
                  S_OK);
        if (root) {
            ASSERT_EQ(WriteClassStg(storage, *root), S_OK);
        }
        storage->Release();
    };
    makeCompound("null-root.sheet", nullptr);
    makeCompound("chart-root.sheet", &kChart);
    struct Case {
        const char* leaf;
        HRESULT result;
        CLSID clsid;
    };
    // A root class wins over the extension, and a null one falls back to it. The extension .orphan
    // is registered but names a program id without a key, so it counts as invalid. For
    // missing.sheet the extension is known, yet the file has to open first.
    const Case cases[] = {
        {"plain.sheet", S_OK, kSheet},
        {"null-root.sheet", S_OK, kSheet},
        {"chart-root.sheet", S_OK, kChart},
        {"plain.other", MK_E_INVALIDEXTENSION, CLSID_NULL},
        {"plain.orphan", MK_E_INVALIDEXTENSION, CLSID_NULL},
        {"noextension", MK_E_INVALIDEXTENSION, CLSID_NULL},
        {"missing.sheet", MK_E_CANTOPENFILE, CLSID_NULL},
    };
    for (const Case& c : cases) {
        // Preset to a real class, so that the rows expecting CLSID_NULL check that failure clears
        // the output.
        CLSID found = kChart;
        EXPECT_EQ(GetClassFile(wide(folder.at(c.leaf)).c_str(), &found), c.result) << c.leaf;
        EXPECT_EQ(found, c.clsid) << c.leaf;
    }
}

}  // namespace
