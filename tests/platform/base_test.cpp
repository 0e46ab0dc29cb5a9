// Base types, codes, GUIDs, 16-bit text and module loading.
#include <gtest/gtest.h>
#include <cstring>
#include "platform/modules.h"
#include "platform/storage.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"

TEST(ResultCodes, SuccessIsBit31Clear) {
    // S_FALSE is 1, so bit 31 is clear and it counts as a success although it differs from S_OK.
    EXPECT_TRUE(SUCCEEDED(S_FALSE));
    EXPECT_TRUE(FAILED(E_FAIL));
    // The facility sits in the upper half and the code in the low 16 bits: STG_E_SHAREVIOLATION is
    // 0x80030020, which gives facility 3 and code 0x20.
    EXPECT_EQ(HRESULT_FACILITY(STG_E_FILENOTFOUND), FACILITY_STORAGE);
    EXPECT_EQ(HRESULT_CODE(STG_E_SHAREVIOLATION), 0x20);
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED), E_ACCESSDENIED);
    // Zero passes through unchanged. Merging in the failure bit and the Win32 facility would turn
    // success into 0x80070000.
    EXPECT_EQ(HRESULT_FROM_WIN32(0), S_OK);
}

TEST(Guid, ComparesByValueAndHasTheStandardLayout) {
    GUID a = IID_IStorage;
    EXPECT_TRUE(IsEqualGUID(a, IID_IStorage));
    EXPECT_FALSE(IsEqualGUID(a, IID_IStream));
    EXPECT_FALSE(IsEqualGUID(GUID_NULL, IID_IUnknown));  // same Data1, different Data4
    // Data1, Data2 and Data3 take 4 + 2 + 2 bytes, so Data4 starts at offset 8 and its last byte
    // is at 15.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a);
    EXPECT_EQ(bytes[0], 0x0B);  // Data1 little-endian
    EXPECT_EQ(bytes[8], 0xC0);
    EXPECT_EQ(bytes[15], 0x46);
}

TEST(WideText, FunctionsWorkOnSixteenBitUnits) {
    char16_t buf[8];
    EXPECT_EQ(wcslen(u"abc"), 3u);
    EXPECT_EQ(lstrcmpiW(u"Stream", u"STREAM"), 0);
    // By raw value 'a' (0x61) comes after 'B' (0x42), so this order holds only if case is folded
    // before comparing.
    EXPECT_LT(lstrcmpiW(u"a", u"B"), 0);
    EXPECT_NE(wcscmp(u"a", u"A"), 0);
    // The count includes the terminator, so 4 leaves room for three characters.
    lstrcpynW(buf, u"abcdefghij", 4);
    EXPECT_EQ(std::u16string(buf), u"abc");
    const char16_t* p = u"x\\y\\z";
    EXPECT_EQ(wcsrchr(p, u'\\'), p + 3);
    EXPECT_EQ(wcschr(p, u'q'), nullptr);
}

TEST(WideText, Utf8RoundTripAndMalformedInput) {
    // Four characters of one unit each and one surrogate pair make six units, with the high
    // surrogate at index 4.
    std::string s = "\xC3\xA9t\xC3\xA9 \xF0\x9F\x98\x80";
    std::u16string w = utf8ToUtf16(s);
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0], 0xE9);
    EXPECT_EQ(w[4], 0xD83D);
    EXPECT_EQ(utf16ToUtf8(w), s);
    EXPECT_EQ(utf8ToUtf16("\xC3"), u"\uFFFD");
    EXPECT_EQ(utf8ToUtf16("a\xFFz"), u"a\uFFFDz");
    EXPECT_EQ(utf8ToUtf16("\xC0\x80"), u"\uFFFD\uFFFD");  // overlong
}

TEST(Modules, LoadsByNameFindsEntriesAndKnowsItsFileName) {
    // The address of a function inside the library identifies the module, so the test needs no
    // fixed path. The path found here is then used to load the library by name.
    HMODULE self = moduleOfAddress(reinterpret_cast<const void*>(&LoadLibraryA));
    ASSERT_NE(self, nullptr);
    char path[512];
    ASSERT_GT(GetModuleFileNameA(self, path, sizeof path), 0u);
    EXPECT_NE(std::strstr(path, "libvkplatform.so"), nullptr);

    HMODULE lib = LoadLibraryA(path);
    ASSERT_NE(lib, nullptr);
    EXPECT_NE(GetProcAddress(lib, "GetLastError"), nullptr);
    EXPECT_EQ(GetProcAddress(lib, "NoSuchEntry"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(lib));

    EXPECT_EQ(LoadLibraryA("libno-such-library.so"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(0x12345678)));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    char small[5];
    // Five bytes hold four characters and the terminator. A path that is cut returns the
    // characters stored, not the length it would have needed.
    EXPECT_EQ(GetModuleFileNameA(self, small, sizeof small), 4u);
    EXPECT_EQ(std::strlen(small), 4u);
}

TEST(TaskMemory, FailsOnDemandAndCountsLiveBlocks) {
    // Counts are compared with this starting value, because blocks from elsewhere may already be
    // live.
    long before = taskMemoryLiveBlocks();
    void* a = CoTaskMemAlloc(10);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(taskMemoryLiveBlocks(), before + 1);
    // The argument counts the failing call itself: the next allocation succeeds and the second
    // returns null. The failed call adds no live block, so freeing a and b brings the count back.
    taskMemoryFailAfter(2);
    void* b = CoTaskMemAlloc(1);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(CoTaskMemAlloc(1), nullptr);
    CoTaskMemFree(a);
    CoTaskMemFree(b);
    EXPECT_EQ(taskMemoryLiveBlocks(), before);
}
