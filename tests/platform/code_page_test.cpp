// The code page: conversions both ways with the Win32 buffer rules, and the 8-bit text calls on
// Windows-1252 and on the double-byte test page.
#include <gtest/gtest.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>
#include "platform/code_page.h"

namespace {

// Converts through the two-call protocol (measure, then convert) and checks that both agree.
std::u16string toWide(UINT page, const std::string& bytes, DWORD flags = 0) {
    // A null destination with size 0 only measures. The explicit length means that no terminator
    // is counted, so zero bytes inside the text are converted like others.
    int needed = MultiByteToWideChar(page, flags, bytes.data(), int(bytes.size()), nullptr, 0);
    // A failed measurement gives 0 and so an empty string. Tests that use strict flags notice a
    // refusal by the wrong size.
    std::u16string out(size_t(needed > 0 ? needed : 0), u'\0');
    if (needed > 0) {
        EXPECT_EQ(MultiByteToWideChar(page, flags, bytes.data(), int(bytes.size()), out.data(), needed), needed);
    }
    return out;
}

// The same two calls in the other direction, with flags fixed at 0. Both calls get defaultChar and
// used, so used ends with what the converting call reported. Both must stay null for CP_UTF8,
// which refuses them.
std::string toBytes(UINT page, const std::u16string& wide, LPCSTR defaultChar = nullptr, BOOL* used = nullptr) {
    int needed = WideCharToMultiByte(page, 0, wide.data(), int(wide.size()), nullptr, 0, defaultChar, used);
    std::string out(size_t(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        EXPECT_EQ(WideCharToMultiByte(page, 0, wide.data(), int(wide.size()), out.data(), needed, defaultChar, used),
                  needed);
    }
    return out;
}

// The page choice is shared state outside the fixture. TearDown switches it back even after a
// failed ASSERT, so later tests see Windows-1252 again. Some tests switch it off themselves, and
// the second switch changes nothing.
class DoubleBytePage : public ::testing::Test {
protected:
    void SetUp() override { useDoubleByteTestPage(true); }
    void TearDown() override { useDoubleByteTestPage(false); }
};

}  // namespace

TEST(CodePage, AnsiPageIsWindows1252BothWays) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    // Bytes 0x80 to 0x9F are where Windows-1252 departs from Latin-1: 0x80 is U+20AC, for example.
    // From 0xA0 upwards the byte equals the code point.
    const Case cases[] = {
        {"plain", u"plain"},
        {"\x80\x85\x8A\x9F", u"\u20AC\u2026\u0160\u0178"},
        {"\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},  // unassigned: the same value
        {"\xA0\xE9\xFF", u"\u00A0\u00E9\u00FF"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // an explicit length passes the terminator
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWide(CP_ACP, c.bytes), c.wide) << c.bytes;
        EXPECT_EQ(toBytes(CP_ACP, c.wide), c.bytes) << c.bytes;
    }
    // Every nonzero byte must give exactly one unit and come back as itself, so no two bytes can
    // share a character.
    for (int b = 1; b < 256; ++b) {
        std::string one(1, char(b));
        std::u16string wide = toWide(CP_ACP, one);
        ASSERT_EQ(wide.size(), 1u) << b;
        EXPECT_EQ(toBytes(CP_ACP, wide), one) << b;
        EXPECT_FALSE(IsDBCSLeadByte(BYTE(b))) << b;
    }
}

TEST(CodePage, MissingCharactersBecomeTheDefaultCharacter) {
    struct Case {
        std::u16string wide;
        LPCSTR defaultChar;
        std::string bytes;
        BOOL used;
    };
    // The used flag reports a replacement, not the presence of a default character: the last row
    // passes "#" but has nothing to replace, so it expects FALSE.
    const Case cases[] = {
        {u"a\u03A9b", nullptr, "a?b", TRUE}, {u"a\u03A9b", "#", "a#b", TRUE},
        {u"\U0001F600", nullptr, "?", TRUE},  // a surrogate pair is one character
        {u"x\xD800y", nullptr, "x?y", TRUE},  // a lone surrogate
        {u"\u00E9", "#", "\xE9", FALSE},
    };
    for (const Case& c : cases) {
        // Neither TRUE nor FALSE, so a call that left the flag alone would fail in both kinds of
        // row.
        BOOL used = 7;
        EXPECT_EQ(toBytes(CP_ACP, c.wide, c.defaultChar, &used), c.bytes);
        EXPECT_EQ(used, c.used);
    }
}

TEST(CodePage, TerminatedSourcesCountTheTerminator) {
    // A length of -1 reads up to the terminator and converts it too, so three characters give 4.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, nullptr, 0), 4);
    // Filled with nonzero units, so the comparison below depends on the conversion writing the
    // terminator.
    char16_t wide[4] = {1, 1, 1, 1};
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    // The character takes two bytes in UTF-8, and the terminator makes three.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char bytes[3] = {1, 1, 1};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, bytes, 3, nullptr, nullptr), 3);
    EXPECT_STREQ(bytes, "\xC3\xA9");
}

TEST(CodePage, DestinationSizesFollowTheWin32Rules) {
    struct Case {
        int size;
        int result;
        DWORD error;
    };
    // Size 0 measures and returns 5. A size of 5 is enough because an explicit length adds no
    // terminator. With 4 the call returns 0, not the four characters that would fit.
    const Case cases[] = {
        {0, 5, 0}, {5, 5, 0}, {6, 5, 0}, {4, 0, ERROR_INSUFFICIENT_BUFFER}, {1, 0, ERROR_INSUFFICIENT_BUFFER}};
    for (const Case& c : cases) {
        char16_t wide[8];
        std::fill(std::begin(wide), std::end(wide), u'#');
        // Cleared first, because the rows that succeed expect 0 here and an earlier row may have
        // left an error.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "hello", 5, c.size ? wide : nullptr, c.size), c.result) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        if (c.error) {
            EXPECT_EQ(wide[0], u'#') << "nothing is written when it does not fit";
        }

        char bytes[8];
        SetLastError(0);
        EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"hello", 5, c.size ? bytes : nullptr, c.size, nullptr, nullptr),
                  c.result);
        EXPECT_EQ(GetLastError(), c.error) << c.size;
    }
}

TEST(CodePage, BadArgumentsAndFlagsAreRefused) {
    char16_t wide[4];
    char bytes[8] = "abc";
    BOOL used;
    struct Case {
        const char* what;
        // The call is wrapped so that it runs inside the loop, after the last error has been
        // cleared. The lambdas capture the local buffers by reference.
        std::function<int()> call;
        DWORD error;
    };
    // Apart from the flaw named in its label, a row passes arguments meant to be acceptable, so
    // the error can be traced to that flaw. A default character and a used flag are tried
    // separately with UTF-8, since either one is enough for a refusal.
    const Case cases[] = {
        {"null source", [&] { return MultiByteToWideChar(CP_ACP, 0, nullptr, 3, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"empty source", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"length below -1", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", -2, wide, 4); },
         ERROR_INVALID_PARAMETER},
        {"negative size", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, wide, -1); }, ERROR_INVALID_PARAMETER},
        {"size without buffer", [&] { return MultiByteToWideChar(CP_ACP, 0, "abc", 3, nullptr, 4); },
         ERROR_INVALID_PARAMETER},
        {"same buffer", [&] { return MultiByteToWideChar(CP_ACP, 0, bytes, 3, reinterpret_cast<char16_t*>(bytes), 4); },
         ERROR_INVALID_PARAMETER},
        {"unknown page", [&] { return MultiByteToWideChar(1250, 0, "abc", 3, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"unknown flag", [&] { return MultiByteToWideChar(CP_ACP, 0x100, "abc", 3, wide, 4); }, ERROR_INVALID_FLAGS},
        {"UTF-8 precomposed", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "abc", 3, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"wide null source", [&] { return WideCharToMultiByte(CP_ACP, 0, nullptr, 3, bytes, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"UTF-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, bytes, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"UTF-8 used flag", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"abc", 3, bytes, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"ANSI strict",
         [&] { return WideCharToMultiByte(CP_ACP, WC_ERR_INVALID_CHARS, u"abc", 3, bytes, 4, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        // Zero alone doesn't tell the reasons apart, so the error code is checked as well.
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePage, Utf8MalformedInputIsReplacedOrRefused) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    // The literal after \xE2 is split because A is a hexadecimal digit and would otherwise become
    // part of the escape.
    const Case cases[] = {
        {"\xC3\xA9t\xF0\x9F\x98\x80", u"\u00E9t\U0001F600"},
        {"a\xFFz", u"a\uFFFDz"},
        {"\xE2"
         "A",
         u"\uFFFDA"},  // a cut sequence does not swallow what follows
        {"ab\xC3", u"ab\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWide(CP_UTF8, c.bytes), c.wide);
        // Derived from the expected text: a replacement character there means that the input was
        // malformed. This holds as long as no row contains a genuine U+FFFD.
        bool valid = c.wide.find(u'\uFFFD') == std::u16string::npos;
        SetLastError(0);
        // In strict mode the malformed rows give 0 and an error instead of a replacement.
        // Well-formed rows give the same count as before, 4 for the first: one unit each for two
        // characters and two for the surrogate pair.
        int strict =
            MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), nullptr, 0);
        EXPECT_EQ(strict, valid ? int(c.wide.size()) : 0);
        EXPECT_EQ(GetLastError(), valid ? 0u : ERROR_NO_UNICODE_TRANSLATION);
    }
    // A lone low surrogate has no UTF-8 form, so it is written as U+FFFD, which is the three bytes
    // EF BF BD.
    EXPECT_EQ(toBytes(CP_UTF8, u"x\xDC00"), "x\xEF\xBF\xBD");
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"x\xDC00", 2, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePage, WholeTextHelpersUseTheAnsiPage) {
    EXPECT_EQ(ansiToWide("caf\xE9\x80"), u"caf\u00E9\u20AC");
    // U+4E00 is not in Windows-1252 and becomes the question mark, while the two characters before
    // it convert back exactly.
    EXPECT_EQ(wideToAnsi(u"caf\u00E9\u20AC\u4E00"), "caf\xE9\x80?");
}

TEST_F(DoubleBytePage, LeadBytesAreTheTwoRanges) {
    for (int b = 0; b < 256; ++b) {
        // The byte 0x80, the block 0xA0 to 0xDF between the ranges and the bytes above 0xFC stand
        // for themselves.
        bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
        EXPECT_EQ(IsDBCSLeadByte(BYTE(b)), lead ? TRUE : FALSE) << b;
    }
    // The same byte is an ordinary character once the test page is off.
    useDoubleByteTestPage(false);
    EXPECT_FALSE(IsDBCSLeadByte(0x81));
}

TEST_F(DoubleBytePage, EveryPairIsOneCharacterAndComesBack) {
    // One flag for each possible 16-bit unit, so a converted character can be used directly as the
    // index.
    std::vector<bool> seen(0x10000);
    // The loop runs across the gap between the two lead ranges and the test below skips it. That
    // leaves 31 + 29 = 60 lead bytes with 188 trail bytes each, so 11280 pairs.
    for (int lead = 0x81; lead <= 0xFC; ++lead) {
        if (!IsDBCSLeadByte(BYTE(lead))) continue;
        for (int trail = 0x40; trail <= 0xFC; ++trail) {
            // 0x7F lies inside the trail range but is no trail byte.
            if (trail == 0x7F) continue;
            std::string pair{char(lead), char(trail)};
            // With the strict flag a refused pair comes back empty and fails the size check,
            // instead of passing as a replacement character.
            std::u16string wide = toWide(CP_ACP, pair, MB_ERR_INVALID_CHARS);
            ASSERT_EQ(wide.size(), 1u) << lead << " " << trail;
            EXPECT_FALSE(seen[wide[0]]) << "two pairs gave one character";
            seen[wide[0]] = true;
            EXPECT_EQ(toBytes(CP_ACP, wide), pair);
        }
    }
    // Both ends of the single-byte block move by 0xFEC0: 0xA0 becomes U+FF60 and 0xDF becomes
    // U+FF9F. The byte 0x80 keeps its value.
    EXPECT_EQ(toWide(CP_ACP, "A\xA0\xDF\x80"), u"A\uFF60\uFF9F\u0080");
    EXPECT_EQ(toBytes(CP_ACP, u"A\uFF60\uFF9F\u0080"), "A\xA0\xDF\x80");
    EXPECT_EQ(toBytes(CP_ACP, u"\u00E9"), "?");  // not in this page
}

TEST_F(DoubleBytePage, LeadBytesWithoutTrailAreMalformed) {
    struct Case {
        std::string bytes;
        std::u16string wide;
    };
    // Only the lead byte is replaced, and the byte after it is converted on its own, so "\x81\x7F"
    // gives two units. In the last row the zero byte lies within the explicit length and is kept
    // as a character.
    const Case cases[] = {
        {"\x81 ", u"\uFFFD "},  // space is no trail byte; it stays itself
        {"\x81\x7F", u"\uFFFD\x7F"},
        {"ab\xE0", u"ab\uFFFD"},  // cut off by the end
        {std::string("\x81\0", 2), std::u16string(u"\uFFFD\0", 2)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWide(CP_ACP, c.bytes), c.wide);
        // The same inputs are refused in strict mode. The error code separates that refusal from
        // other reasons for 0.
        SetLastError(0);
        EXPECT_EQ(MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, c.bytes.data(), int(c.bytes.size()), nullptr, 0),
                  0);
        EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    }
}

TEST_F(DoubleBytePage, BuffersAreCountedInBytesAndUnits) {
    // Three bytes but two characters, so the sizes differ by direction: 2 units for the wide text
    // and 3 bytes for the way back.
    const char* text = "\x81\x40z";
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, 3, nullptr, 0), 2);
    std::u16string wide = toWide(CP_ACP, text);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), 2, nullptr, 0, nullptr, nullptr), 3);
    char bytes[2];
    SetLastError(0);
    // One unit needs two bytes here and the stated size is 1. The call fails rather than store
    // half a pair.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, wide.data(), 1, bytes, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A double-byte default character is used whole.
    EXPECT_EQ(toBytes(CP_ACP, u"\u00E9", "\x81\x40"), "\x81\x40");
}

TEST_F(DoubleBytePage, CharNextAndCharPrevStepByWholeCharacters) {
    // A, a pair, a pair whose trail byte is '\', B, a lead byte before the terminator.
    const char* text =
        "A\x81\x40\x82\x5C"
        "B\x81";
    // Byte offsets where characters start, with the terminator at 7. The lead byte at 6 has no
    // trail, so it is stepped over as a single byte and the walk doesn't run past the terminator.
    const int boundaries[] = {0, 1, 3, 5, 6, 7};
    const char* at = text;
    for (size_t i = 1; i < std::size(boundaries); ++i) {
        at = CharNextA(at);
        EXPECT_EQ(at - text, boundaries[i]);
        // Stepping back from a boundary must land on the one before it. From 5 the answer is 3,
        // although the byte at 4 is a backslash by value.
        EXPECT_EQ(CharPrevA(text, text + boundaries[i]) - text, boundaries[i - 1]);
    }
    EXPECT_EQ(CharNextA(text + 7), text + 7);  // the terminator stays put
    EXPECT_EQ(CharPrevA(text, text), text);
    // 0x81 is also a valid trail byte: only a walk from the start tells the pairs apart.
    const char* runs = "\x81\x81\x81\x40";
    // The bytes form two pairs, at 0 and 2. Looking only at the byte before the end would not show
    // where the last pair begins.
    EXPECT_EQ(CharPrevA(runs, runs + 4), runs + 2);
    EXPECT_EQ(CharPrevA(runs, runs + 2), runs);
    useDoubleByteTestPage(false);
    // With the test page off the same bytes are single characters, so both directions move by one.
    EXPECT_EQ(CharNextA(text + 1), text + 2);
    EXPECT_EQ(CharPrevA(runs, runs + 4), runs + 3);
}

TEST_F(DoubleBytePage, CaseAndComparisonLeaveTrailBytesAlone) {
    // The literals are split so that the hexadecimal escapes end before the letter a. The text is
    // the letter a, the pair 81 61, the pair E0 7A and the letter q, and only the two single
    // letters may change.
    char text[] =
        "a\x81"
        "a\xE0zq";
    EXPECT_EQ(CharUpperA(text), text);
    EXPECT_STREQ(text,
                 "A\x81"
                 "a\xE0zQ");
    // 81 61 and 81 41 are two different characters. Folding byte by byte would make them equal.
    EXPECT_NE(lstrcmpiA("\x81"
                        "a",
                        "\x81"
                        "A"),
              0);
    // Single letters around an identical pair still fold, x with X and b with B.
    EXPECT_EQ(lstrcmpiA("x\x81"
                        "a"
                        "b",
                        "X\x81"
                        "a"
                        "B"),
              0);
    useDoubleByteTestPage(false);
    // On Windows-1252 the byte 0x81 stands alone and the letters after it fold, so the texts that
    // differed above are now equal.
    EXPECT_EQ(lstrcmpiA("\x81"
                        "a",
                        "\x81"
                        "A"),
              0);
}

TEST_F(DoubleBytePage, CopiesAndPathsNeverSplitACharacter) {
    char buffer[8];
    struct Case {
        int n;
        const char* copied;
    };
    // The count includes the terminator. With 4 there is room for three bytes, which would split
    // the pair after "ab", so the pair is dropped whole. With 5 it fits.
    const Case cases[] = {{3, "ab"}, {4, "ab"}, {5, "ab\x81\x40"}, {1, ""}};
    for (const Case& c : cases) {
        // Filled so that the terminator seen in the comparison has to come from the copy.
        std::fill(std::begin(buffer), std::end(buffer), '#');
        EXPECT_EQ(lstrcpynA(buffer, "ab\x81\x40z", c.n), buffer);
        EXPECT_STREQ(buffer, c.copied) << c.n;
    }
    char folder[_MAX_DIR], name[_MAX_FNAME], extension[_MAX_EXT];
    // The first backslash is a separator, but the 0x5C after 0x81 is a trail byte and stays in the
    // name. The drive is passed as null because it isn't wanted.
    _splitpath("dir\\\x81\x5Cname.txt", nullptr, folder, name, extension);
    EXPECT_STREQ(folder, "dir\\");
    EXPECT_STREQ(name, "\x81\x5Cname");
    EXPECT_STREQ(extension, ".txt");
}

TEST(AnsiText, UpperCaseFollowsWindows1252) {
    // The distance between the cases isn't constant: 0xE9 goes to 0xC9 and 0x9A to 0x8A, while
    // 0xFF goes to 0x9F. The last three bytes have no upper-case form in this page and stay as
    // they are.
    char text[] = "az\xE9\x9A\x9C\x9E\xFF\xF7\xDF\xB5";
    CharUpperA(text);
    EXPECT_STREQ(text, "AZ\xC9\x8A\x8C\x8E\x9F\xF7\xDF\xB5");
    // CharUpperA also takes a single character in place of a pointer, when the high bits are zero,
    // and returns the result the same way. The casts pack and unpack that value, and no memory is
    // read through it.
    auto single = [](unsigned char c) {
        return uint8_t(reinterpret_cast<uintptr_t>(CharUpperA(reinterpret_cast<LPSTR>(uintptr_t(c)))));
    };
    EXPECT_EQ(single('q'), 'Q');
    EXPECT_EQ(single(0xE9), 0xC9);
    EXPECT_EQ(single('1'), '1');
}

TEST(AnsiText, LengthsCopiesAndComparisons) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
    char buffer[16];
    EXPECT_STREQ(lstrcpyA(buffer, "ab"), "ab");
    EXPECT_STREQ(lstrcatA(buffer, "cd"), "abcd");
    EXPECT_STREQ(lstrcpynA(buffer, "abcdef", 3), "ab");
    // A null source gives an empty string, so the text from the line before doesn't remain.
    EXPECT_STREQ(lstrcpynA(buffer, nullptr, 3), "");
    struct Case {
        const char* a;
        const char* b;
        // Expected from lstrcmpA, which compares the bytes as they are.
        int exact;
        // Expected from lstrcmpiA, which folds case by the ANSI page, accented letters included.
        int folded;
        // Expected sign of _stricmp.
        int runtime;
    };
    const Case cases[] = {
        {"abc", "abc", 0, 0, 0},   {"abc", "ABC", 1, 0, 0}, {"abc", "abd", -1, -1, -1},
        {"ab", "abc", -1, -1, -1}, {"\xE9", "a", 1, 1, 1},  // bytes compare unsigned
        {"\xE9", "\xC9", 1, 0, 1},                          // the run-time library folds ASCII only
        {"[", "a", -1, 1, -1},  // lstrcmpiA folds to upper case ('A' < '['), the run time to lower
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lstrcmpA(c.a, c.b), c.exact) << c.a << " " << c.b;
        EXPECT_EQ(lstrcmpiA(c.a, c.b), c.folded) << c.a << " " << c.b;
        int r = _stricmp(c.a, c.b);
        // Only the sign of a run-time comparison is defined, so it is reduced to -1, 0 or 1. The
        // two Win32 calls above are checked for those exact values.
        EXPECT_EQ((r > 0) - (r < 0), c.runtime) << c.a << " " << c.b;
    }
    // A null text is accepted and sorts before one that isn't null, on either side.
    EXPECT_EQ(lstrcmpA(nullptr, "a"), -1);
    EXPECT_EQ(lstrcmpiA("a", nullptr), 1);
}

TEST(AnsiText, SplitPathFindsDriveFolderNameAndExtension) {
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // Only the last dot of the name starts the extension, and a dot in a folder doesn't count.
    // Both slashes separate, the folder keeps its last one, and the extension keeps its dot even
    // when nothing follows it.
    const Case cases[] = {
        {"C:\\a\\b.c.txt", "C:", "\\a\\", "b.c", ".txt"},
        {"/x.y/z", "", "/x.y/", "z", ""},
        {"name.", "", "", "name", "."},
        {"/only/", "", "/only/", "", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        char drive[_MAX_DRIVE], folder[_MAX_DIR], name[_MAX_FNAME], extension[_MAX_EXT];
        _splitpath(c.path, drive, folder, name, extension);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    // Longer than the name buffer, so the name is cut to _MAX_FNAME - 1 characters plus the
    // terminator. The outputs passed as null are skipped.
    std::string longName(400, 'n');
    char name[_MAX_FNAME];
    _splitpath(("/d/" + longName + ".e").c_str(), nullptr, nullptr, name, nullptr);
    EXPECT_EQ(std::string(name), longName.substr(0, _MAX_FNAME - 1));
}
