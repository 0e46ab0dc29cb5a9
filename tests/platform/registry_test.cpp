// The registry: names ignoring case, sorted enumeration, missing against empty values, sizes,
// stale handles, values kept as given, the text form and the profile.
#include <gtest/gtest.h>
#include <cstring>
#include "leak_check.h"
#include "platform/registry.h"
#include "scratch_folder.h"

namespace {

// Tests drive the registry through the Win32 calls and check return codes, sizes and bytes, while
// registrySaveText, registryLoadText and registryReset let them compare or replace the whole store
// as one string. The fixture's create returns an open handle that the test must close, make closes
// it at once, and subkeys walks a key by index until the enumeration ends. The tests work on one
// store behind the predefined roots, which are passed without being opened first. The exact lists
// and counts hold only if that store is empty when a test starts.
class Registry : public LeakCheckTest {
protected:
    // Opens the key if it already exists, so tests also use it to get back to a key made earlier.
    // EXPECT is used because the fatal ASSERT macros need a function returning void.
    HKEY create(HKEY root, const char* path) {
        HKEY key = nullptr;
        EXPECT_EQ(RegCreateKeyA(root, path, &key), 0);
        return key;
    }
    void make(HKEY root, const char* path) { RegCloseKey(create(root, path)); }
    std::vector<std::string> subkeys(HKEY key) {
        std::vector<std::string> names;
        char name[64];
        LONG error;
        // The last code is kept so that the check after the loop can tell a normal end from a
        // failure. A name of 64 characters or more would not fit with its terminator and would
        // fail that check.
        for (DWORD i = 0; (error = RegEnumKeyA(key, i, name, sizeof name)) == ERROR_SUCCESS; ++i) names.push_back(name);
        EXPECT_EQ(error, static_cast<LONG>(ERROR_NO_MORE_ITEMS));
        return names;
    }
};

TEST_F(Registry, EnumerationIsSortedIgnoringCaseAndNamesComeBackAsStored) {
    // Made out of order, so insertion order cannot pass for sorting. A plain byte compare would
    // put "ALPHA2" before "Alpha", since 'L' is below 'l'; ignoring case, the shorter name comes
    // first.
    for (const char* name : {"beta", "ALPHA2", "Alpha", "gamma", "_first"}) make(HKEY_CLASSES_ROOT, name);
    // Compared upper-cased, as lstrcmpiA compares: '_' comes after the letters.
    EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT), (std::vector<std::string>{"Alpha", "ALPHA2", "beta", "gamma", "_first"}));
    // Opening by another case finds the stored key, and creating it again makes nothing new.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyA(HKEY_CLASSES_ROOT, "aLpHa", &key), 0);
    // Zero is neither of the two disposition codes, so the call has to write the answer.
    DWORD disposition = 0;
    HKEY again = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CLASSES_ROOT, "BETA", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &again, &disposition),
              0);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    EXPECT_EQ(subkeys(HKEY_CLASSES_ROOT).size(), 5u);
    // Index 1 is "ALPHA2" in sorted order: six bytes hold its letters but not the terminator.
    char name[6];
    EXPECT_EQ(RegEnumKeyA(HKEY_CLASSES_ROOT, 1, name, sizeof name),
              static_cast<LONG>(ERROR_MORE_DATA));  // "ALPHA2" needs 7
    RegCloseKey(key);
    RegCloseKey(again);
}

TEST_F(Registry, AKeyWithoutADefaultValueIsToldApartFromAnEmptyOne) {
    // NoDefault comes into being only as the parent of Child, so nothing has given it a default
    // value.
    make(HKEY_CLASSES_ROOT, "NoDefault\\Child");
    // Creates the subkey and sets its default value in one call. The length of 0 does not count:
    // the text is stored with its terminator, hence the size of 1 read back below.
    ASSERT_EQ(RegSetValueA(HKEY_CLASSES_ROOT, "Empty", REG_SZ, "", 0), 0);
    char text[16] = "unchanged";
    LONG size = sizeof text;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "NoDefault", text, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "Missing", text, &size), static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // The size is both input and output, so it is set again after the failed queries.
    size = sizeof text;
    EXPECT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "empty", text, &size), 0);
    EXPECT_EQ(size, 1);
    EXPECT_STREQ(text, "");
    HKEY key = create(HKEY_CLASSES_ROOT, "NoDefault");
    DWORD bytes = sizeof text;
    // A null name and an empty name both mean the default value, and both must report it missing.
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(RegQueryValueExA(key, "", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    RegCloseKey(key);
}

TEST_F(Registry, AShortBufferAnswersMoreDataWithTheSizeNeeded) {
    // The path has 15 characters, so 16 bytes are stored with the terminator, although the length
    // passed is 0.
    ASSERT_EQ(RegSetValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Components", REG_SZ, "/opt/components", 0), 0);
    LONG size = 0;
    // A null buffer asks only for the size and succeeds, even with a size of 0 going in.
    EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "software\\veskor\\components", nullptr, &size), 0);
    EXPECT_EQ(size, 16);
    char small[4];
    size = sizeof small;
    EXPECT_EQ(RegQueryValueA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Components", small, &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 16);

    HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Ombrix");
    const DWORD flag = 7;
    ASSERT_EQ(RegSetValueExA(key, "Flag", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&flag), 4), 0);
    // Two bytes are too few for a DWORD. The failed call still reports the type and raises bytes
    // to 4, which is why the second query can follow without setting it again.
    DWORD type = 0, value = 0, bytes = 2;
    EXPECT_EQ(RegQueryValueExA(key, "FLAG", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(RegQueryValueExA(key, "flag", nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes), 0);
    EXPECT_EQ(value, 7u);
    RegCloseKey(key);
}

TEST_F(Registry, TextWithoutATerminatorIsKeptAsGiven) {
    HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Components");
    // The length of 4 covers just the letters, so unlike RegSetValueA this call stores no
    // terminator.
    ASSERT_EQ(RegSetValueExA(key, "LocalPath", 0, REG_SZ, reinterpret_cast<const BYTE*>("/usr"), 4), 0);
    char data[8];
    // The filler makes a stray write visible: a terminator added on reading would replace the
    // fifth byte, which must still be 'x'.
    std::memset(data, 'x', sizeof data);
    DWORD bytes = sizeof data, type = 0;
    ASSERT_EQ(RegQueryValueExA(key, "localpath", nullptr, &type, reinterpret_cast<BYTE*>(data), &bytes), 0);
    EXPECT_EQ(bytes, 4u);
    EXPECT_EQ(std::string(data, 5), "/usrx");  // nothing written past the stored bytes
    RegCloseKey(key);
    // The text form keeps it unterminated, and reloading gives the same bytes.
    std::string saved = registrySaveText();
    // The number in brackets is the value type, 1 for REG_SZ, and the bytes spell "/usr". A reader
    // of this form can thus tell it from text stored with a terminator.
    EXPECT_NE(saved.find("\"LocalPath\" = hex(1):2f,75,73,72"), std::string::npos) << saved;
    // Emptied first, so the matching text can only come from the load.
    registryReset();
    ASSERT_TRUE(registryLoadText(saved));
    EXPECT_EQ(registrySaveText(), saved);
}

TEST_F(Registry, StaleAndForeignHandlesAnswerInvalidHandle) {
    HKEY key = create(HKEY_CLASSES_ROOT, "Stale");
    ASSERT_EQ(RegCloseKey(key), 0);
    char name[16];
    DWORD bytes = sizeof name;
    // No key is opened between the first close and these calls, so the old handle value cannot
    // have been given out again.
    EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegQueryValueExA(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(name), &bytes),
              static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegEnumKeyA(key, 0, name, sizeof name), static_cast<LONG>(ERROR_INVALID_HANDLE));
    HKEY foreign = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x12345));
    HKEY out = nullptr;
    EXPECT_EQ(RegOpenKeyA(foreign, "Stale", &out), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegCloseKey(nullptr), static_cast<LONG>(ERROR_INVALID_HANDLE));
    // A handle to a deleted key stays a handle, but the key is gone.
    HKEY child = create(HKEY_CLASSES_ROOT, "Stale\\Child");
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "Stale"), static_cast<LONG>(ERROR_ACCESS_DENIED));  // has a subkey
    // Deleting works while child is still open on the key.
    EXPECT_EQ(RegDeleteKeyA(HKEY_CLASSES_ROOT, "stale\\child"), 0);
    // A null subkey means the key of the handle itself, which no longer exists.
    EXPECT_EQ(RegSetValueA(child, nullptr, REG_SZ, "x", 1), static_cast<LONG>(ERROR_KEY_DELETED));
    EXPECT_EQ(RegCloseKey(child), 0);
}

TEST_F(Registry, ValuesEnumerateSortedWithTheirSizesAndTheKeyCountsThem) {
    HKEY key = create(HKEY_CLASSES_ROOT, "CLSID\\{00000000-0000-0000-0000-000000000001}");
    ASSERT_EQ(RegSetValueExA(key, "zeta", 0, REG_SZ, reinterpret_cast<const BYTE*>("z"), 2), 0);
    ASSERT_EQ(RegSetValueExA(key, "Alpha", 0, REG_BINARY, reinterpret_cast<const BYTE*>("\1\2\3"), 3), 0);
    ASSERT_EQ(RegSetValueA(key, nullptr, REG_SZ, "Default", 0), 0);
    // subKeys starts at 9 so that the expected 0 has to be written by the call.
    DWORD values = 0, longestName = 0, largest = 0, subKeys = 9;
    ASSERT_EQ(RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, &longestName,
                               &largest, nullptr, nullptr),
              0);
    EXPECT_EQ(subKeys, 0u);
    EXPECT_EQ(values, 3u);
    // Name lengths leave out the terminator, 5 for "Alpha", while data sizes include it for text,
    // 8 for "Default".
    EXPECT_EQ(longestName, 5u);
    EXPECT_EQ(largest, 8u);
    // The default value has an empty name and so sorts first, though it was set last.
    const char* expected[] = {"", "Alpha", "zeta"};
    const DWORD sizes[] = {8, 3, 2};
    for (DWORD i = 0; i < 3; ++i) {
        char name[16];
        BYTE data[16];
        // Set anew in each round, because the call takes nameChars as the buffer size and returns
        // it as the name length without the terminator.
        DWORD nameChars = sizeof name, bytes = sizeof data, type = 0;
        ASSERT_EQ(RegEnumValueA(key, i, name, &nameChars, nullptr, &type, data, &bytes), 0) << i;
        EXPECT_STREQ(name, expected[i]);
        EXPECT_EQ(nameChars, std::strlen(expected[i]));
        EXPECT_EQ(bytes, sizes[i]);
    }
    char name[3];
    DWORD nameChars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 1, name, &nameChars, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    // Index 3 is one past the last value, so the end is reported even though the buffer is as
    // small as before.
    nameChars = sizeof name;
    EXPECT_EQ(RegEnumValueA(key, 3, name, &nameChars, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    RegCloseKey(key);
}

// Covers the parts of the text form: header, comment, default value as @, escapes in strings, an
// empty binary value, and %25 for a percent sign in a key path. Backslashes are doubled for C++,
// so the loader itself sees \x09 and \xe9.
constexpr const char* kSample =
    "vkregistry 1\n"
    "; a class and its program id\n"
    "[HKEY_CLASSES_ROOT\\Veskor.Sheet]\n"
    "@ = sz:\"Veskor \\\"Sheet\\\"\"\n"
    "[HKEY_CLASSES_ROOT\\Veskor.Sheet\\CLSID]\n"
    "@ = sz:\"{00020810-0000-0000-C000-000000000046}\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Veskor\\Ombrix]\n"
    "\"Count\" = dword:0000002a\n"
    "\"Raw\" = hex(3):\n"
    "\"Tab\\x09Name\" = sz:\"caf\\xe9\"\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Empty%25Key]\n"
    "[PROFILE\\windows]\n"
    "\"DragScrollInset\" = sz:\"11\"\n";

TEST_F(Registry, TheTextFormLoadsAndSavesWhatItHolds) {
    RegistryTextError error;
    ASSERT_TRUE(registryLoadText(kSample, &error)) << error.line << ": " << error.message;
    char text[64];
    LONG size = sizeof text;
    ASSERT_EQ(RegQueryValueA(HKEY_CLASSES_ROOT, "veskor.sheet", text, &size), 0);
    EXPECT_STREQ(text, "Veskor \"Sheet\"");
    HKEY key = create(HKEY_LOCAL_MACHINE, "SOFTWARE\\Veskor\\Ombrix");
    DWORD count = 0, bytes = 4;
    ASSERT_EQ(RegQueryValueExA(key, "count", nullptr, nullptr, reinterpret_cast<BYTE*>(&count), &bytes), 0);
    // The dword is written in hexadecimal: 2a is 42.
    EXPECT_EQ(count, 42u);
    bytes = sizeof text;
    ASSERT_EQ(RegQueryValueExA(key, "Tab\tName", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes), 0);
    EXPECT_STREQ(text, "caf\xe9");
    RegCloseKey(key);
    HKEY empty = nullptr;
    EXPECT_EQ(RegOpenKeyA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Empty%Key", &empty), 0);
    RegCloseKey(empty);
    // The PROFILE root backs the profile calls, with section and entry found in any case. An entry
    // that is absent gives the caller's default, as the next check shows.
    EXPECT_EQ(GetProfileIntA("Windows", "dragscrollinset", 4), 11u);
    EXPECT_EQ(GetProfileIntA("windows", "DragScrollInterval", 50), 50u);

    // Saving and loading again gives the same store, and a file round trip too.
    std::string saved = registrySaveText();
    registryReset();
    ASSERT_TRUE(registryLoadText(saved));
    EXPECT_EQ(registrySaveText(), saved);
    ScratchFolder folder("vkregistry");
    ASSERT_TRUE(folder.made());
    ASSERT_TRUE(registrySaveFile(folder.at("registry.txt")));
    registryReset();
    ASSERT_TRUE(registryLoadFile(folder.at("registry.txt")));
    EXPECT_EQ(registrySaveText(), saved);
    EXPECT_FALSE(registryLoadFile(folder.at("missing.txt"), &error));
    EXPECT_EQ(error.line, 0);
}

TEST_F(Registry, ADamagedTextTellsItsLineAndLoadsNothing) {
    using namespace std::string_view_literals;
    struct Case {
        const char* name;
        std::string_view text;
        int line;
    };
    const Case cases[] = {
        {"no header", "[HKEY_CLASSES_ROOT\\A]\n", 1},
        {"empty text", "", 1},
        {"unknown root", "vkregistry 1\n[HKEY_USERS\\A]\n", 2},
        {"unclosed key", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A\n", 2},
        {"value before a key", "vkregistry 1\n@ = sz:\"x\"\n", 2},
        {"unclosed string", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n@ = sz:\"x\n", 3},
        {"bad escape", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n@ = sz:\"\\q\"\n", 3},
        {"short dword", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n\"n\" = dword:\n", 3},
        {"bad hex byte", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n\"n\" = hex(3):01,0g\n", 3},
        {"trailing text", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n\"n\" = dword:00000001 x\n", 3},
        {"no equals sign", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n\"n\" sz:\"x\"\n", 3},
        {"bad key escape", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A%2]\n", 2},
        {"NUL in a key name", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A\0B]\n"sv, 2},
        {"late damage", "vkregistry 1\n[HKEY_CLASSES_ROOT\\A]\n@ = sz:\"x\"\n[HKEY_CLASSES_ROOT\\B]\n@ = what\n", 5},
    };
    ASSERT_TRUE(registryLoadText("vkregistry 1\n[HKEY_CLASSES_ROOT\\Kept]\n@ = sz:\"kept\"\n"));
    const std::string before = registrySaveText();
    for (const Case& c : cases) {
        // A fresh error for each case, so a line or message left from the previous one cannot
        // satisfy the checks.
        RegistryTextError error;
        EXPECT_FALSE(registryLoadText(c.text, &error)) << c.name;
        EXPECT_EQ(error.line, c.line) << c.name;
        EXPECT_FALSE(error.message.empty()) << c.name;
        EXPECT_EQ(registrySaveText(), before) << c.name;
    }
}

TEST_F(Registry, ProfileIntegersReadTheirLeadingNumber) {
    ASSERT_TRUE(registryLoadText(
        "vkregistry 1\n[PROFILE\\windows]\n\"a\" = sz:\"  -12px\"\n\"b\" = sz:\"none\"\n\"c\" = hex(1):37\n"));
    // Leading spaces are skipped and reading stops at 'p'. The call returns an unsigned number, so
    // the cast brings back the sign.
    EXPECT_EQ(static_cast<INT>(GetProfileIntA("windows", "a", 0)), -12);
    // The default stands in only for a missing entry: text without a number reads as 0, not 5.
    EXPECT_EQ(GetProfileIntA("windows", "b", 5), 0u);
    // The single byte 37 in hexadecimal is the character '7'.
    EXPECT_EQ(GetProfileIntA("windows", "c", 5), 7u);  // stored without a terminator
    EXPECT_EQ(GetProfileIntA("other", "a", 5), 5u);
}

}  // namespace
