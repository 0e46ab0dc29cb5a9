// The 16-bit text library without a converter, and the bounded printf-style formatter.
#include <gtest/gtest.h>

#include <string>

#include "platform/code_page.h"
#include "runtime/wide_format.h"
#include "runtime/wide_text_library.h"

namespace vkscript {
namespace {

// Checks the bounded formatter and the 16-bit text helpers against literal expected results. Most
// formatter tests go through format, which fills its buffer with '#' so that a missing terminator
// would show in the result, passes the inserts in order and turns the nothing-written code into a
// marker text. A capacity given to it must not exceed the 512 characters of that buffer. Tests of
// an untouched destination or a null argument call wideFormat directly. The last test changes
// shared double-byte state and puts it back when it ends.
std::u16string format(const char16_t* f, std::initializer_list<FormatInsert> inserts, int capacity = 128) {
    char16_t out[512];
    for (char16_t& c : out) c = u'#';
    int r = wideFormat(out, capacity, f, inserts.begin(), int(inserts.size()));
    if (r == WideFormatNothingWritten) return u"<nothing>";
    EXPECT_EQ(r, 0);
    return std::u16string(out);
}

TEST(WideFormat, CopiesTextAndFormatsEachKindOfInsert) {
    EXPECT_EQ(format(u"abc", {}), u"abc");
    EXPECT_EQ(format(u"100%%", {}), u"100%");
    EXPECT_EQ(format(u"Error %d in %s", {FormatInsert::ofNumber(-13), FormatInsert::ofText(u"Main")}),
              u"Error -13 in Main");
    EXPECT_EQ(format(u"[%5d|%-5d|%05d]",
                     {FormatInsert::ofNumber(42), FormatInsert::ofNumber(42), FormatInsert::ofNumber(42)}),
              u"[   42|42   |   42]")
        << "0 is no flag here: it starts the width";
    EXPECT_EQ(format(u"%x %X %o %u", {FormatInsert::ofNumber(255), FormatInsert::ofNumber(255),
                                      FormatInsert::ofNumber(8), FormatInsert::ofNumber(-1)}),
              u"ff FF 10 4294967295");
    // 70000 does not fit 16 bits, and 70000 - 65536 leaves 4464.
    EXPECT_EQ(format(u"%hd", {FormatInsert::ofNumber(70000)}), u"4464") << "h takes the short value";
    EXPECT_EQ(format(u"%ld", {FormatInsert::ofNumber(7)}), u"7");
    EXPECT_EQ(format(u"%.2f|%e", {FormatInsert::ofReal(3.14159), FormatInsert::ofReal(1500.0)}), u"3.14|1.500000e+03");
    EXPECT_EQ(format(u"%Lg", {FormatInsert::ofReal(0.5)}), u"0.5") << "L never reaches the run-time library";
    // Only the low 16 bits of the number count: 0x10041 becomes 0x0041, the letter A.
    EXPECT_EQ(format(u"%c%c", {FormatInsert::ofNumber(0x10041), FormatInsert::ofNumber(u'\u00e9')}), u"A\u00e9");
}

TEST(WideFormat, StringWidthAndPrecisionWithMissingPrecisionUnlimited) {
    FormatInsert text = FormatInsert::ofText(u"abcdef");
    EXPECT_EQ(format(u"[%s]", {text}), u"[abcdef]");
    EXPECT_EQ(format(u"[%8s]", {text}), u"[  abcdef]");
    EXPECT_EQ(format(u"[%-8s]", {text}), u"[abcdef  ]");
    EXPECT_EQ(format(u"[%3s]", {text}), u"[abcdef]") << "a width smaller than the text copies it whole";
    EXPECT_EQ(format(u"[%.3s]", {text}), u"[abc]");
    // Precision cuts the text to abc first, then the width of 5 pads it with two spaces.
    EXPECT_EQ(format(u"[%5.3s]", {text}), u"[  abc]");
    EXPECT_EQ(format(u"[%-5.3s]", {text}), u"[abc  ]");
    EXPECT_EQ(format(u"[%s]", {FormatInsert::ofText(nullptr)}), u"[]");
}

TEST(WideFormat, UnknownConversionsAndPercentNAreOrdinaryText) {
    // A percent sign that starts no known conversion is copied as it stands, even as the last
    // character.
    EXPECT_EQ(format(u"%q and %", {}), u"%q and %");
    EXPECT_EQ(format(u"count%n", {FormatInsert::ofNumber(0)}), u"count%n");
    EXPECT_EQ(format(u"%-", {}), u"%-");
}

TEST(WideFormat, TakesNoMoreInsertsThanSupplied) {
    // Once the inserts run out, a number conversion prints 0 and a text conversion prints nothing.
    EXPECT_EQ(format(u"%d/%d/%s.", {FormatInsert::ofNumber(1)}), u"1/0/.");
    EXPECT_EQ(format(u"%s", {FormatInsert::ofNumber(5)}), u"") << "a number insert is no text";
    // The leading x shows that an empty result is still written: the terminator must replace it.
    char16_t out[8] = {u'x', 0};
    EXPECT_EQ(wideFormat(out, 8, u"%s", nullptr, 0), 0);
    EXPECT_EQ(out[0], 0);
}

TEST(WideFormat, NothingWrittenLeavesTheDestination) {
    char16_t out[4] = {u'k', u'e', u'e', 0};
    // An empty format counts as nothing written, unlike a %s that produces empty text, so the old
    // contents stay.
    EXPECT_EQ(wideFormat(out, 4, u"", nullptr, 0), WideFormatNothingWritten);
    EXPECT_EQ(std::u16string(out), u"kee");
    EXPECT_EQ(wideFormat(nullptr, 4, u"a", nullptr, 0), WideFormatNothingWritten);
    EXPECT_EQ(wideFormat(out, 4, nullptr, nullptr, 0), WideFormatNothingWritten);
    EXPECT_EQ(wideFormat(out, 0, u"a", nullptr, 0), WideFormatNothingWritten);
}

TEST(WideFormat, OutputIsBoundedByTheCapacity) {
    // The capacity includes the terminator, so 5 leaves room for four characters.
    EXPECT_EQ(format(u"abcdefgh", {}, 5), u"abcd");
    // In full, 1e300 would take 301 digits before the point, so a length below 256 proves the cut.
    std::u16string huge = format(u"%f", {FormatInsert::ofReal(1e300)}, 512);
    EXPECT_GT(huge.size(), 200u);
    EXPECT_LT(huge.size(), 256u) << "printed into a bounded buffer";
    EXPECT_EQ(format(u"%99999d", {FormatInsert::ofNumber(1)}, 20).size(), 19u);
    EXPECT_EQ(format(u"%.99999s", {FormatInsert::ofText(u"ab")}), u"ab");
}

TEST(WideTextLibrary, CopyMeasureSearchAndWiden) {
    char16_t buffer[32];
    wideStrCopy(buffer, u"abc");
    wideStrAppend(buffer, u"de");
    EXPECT_EQ(std::u16string(buffer), u"abcde");
    EXPECT_EQ(wideStrLen(buffer), 5u);
    EXPECT_EQ(wideStrBytes(buffer), 10u);
    size_t index = 99;
    EXPECT_EQ(wideStrChr(buffer, u'd', &index), buffer + 3);
    EXPECT_EQ(index, 3u);
    // A failed search still sets the index, to the length of the text.
    EXPECT_EQ(wideStrChr(buffer, u'z', &index), nullptr);
    EXPECT_EQ(index, 5u);
    // The fill writes two characters and no terminator, so the rest of the text survives.
    wideFill(buffer, u'-', 2);
    EXPECT_EQ(std::u16string(buffer), u"--cde");
    bytesToWide(buffer, "x\xe9y");
    EXPECT_EQ(std::u16string(buffer), u"x\u00e9y");
    wideAppendBytes(buffer, "!");
    EXPECT_EQ(std::u16string(buffer), u"x\u00e9y!");
    char16_t cut[4] = {u'#', u'#', u'#', u'#'};
    bytesToWideN(cut, "ab", 4);
    EXPECT_EQ(cut[2], 0);
    EXPECT_EQ(cut[3], u'#') << "stops after the terminator";
}

TEST(WideTextLibrary, PlainComparisonsAndClasses) {
    EXPECT_EQ(wideCompareAscii(u"abc", u"abd", 3), -1);
    EXPECT_EQ(wideCompareAscii(u"abd", u"abc", 3), 1);
    // The limit of 2 ends the comparison before the differing third character.
    EXPECT_EQ(wideCompareAscii(u"abc", u"abd", 2), 0);
    EXPECT_EQ(wideCompareAscii(u"\u00e9", u"\u00e9", 1), 1) << "not plain";
    EXPECT_EQ(wideCompareBytesNoCase(u"Hello", "hELLO"), 0);
    EXPECT_EQ(wideCompareBytesNoCase(u"abc", "abd"), -1);
    EXPECT_EQ(wideCompareBytesNoCase(u"abd", "ABC"), 1);
    EXPECT_EQ(wideCompareBytesNoCase(u"\u00e9", "\xe9"), 1);
    EXPECT_TRUE(isPlainDigit(u'7'));
    EXPECT_FALSE(isPlainDigit(u'a'));
    EXPECT_TRUE(isPlainPunctuation(u'!'));
    EXPECT_TRUE(isPlainPunctuation(u'~'));
    EXPECT_FALSE(isPlainPunctuation(u' '));
    EXPECT_FALSE(isPlainPunctuation(u'Q'));
    EXPECT_FALSE(isPlainPunctuation(u'\u00bf'));
}

TEST(WideTextLibrary, DoubleByteSystemIsAskedOnceAndKept) {
    struct Restore {
        // Runs at the end of the test, so later tests ask afresh with the test page off.
        ~Restore() {
            useDoubleByteTestPage(false);
            forgetDoubleByteSystem();
        }
    } restore;
    // An earlier test in the same process may have left an answer behind.
    forgetDoubleByteSystem();
    EXPECT_EQ(isDoubleByteSystem(), 0);
    useDoubleByteTestPage(true);
    EXPECT_EQ(isDoubleByteSystem(), 0) << "the first answer is kept";
    forgetDoubleByteSystem();
    EXPECT_EQ(isDoubleByteSystem(), 1);
    useDoubleByteTestPage(false);
    EXPECT_EQ(isDoubleByteSystem(), 1) << "the first answer is kept";
    forgetDoubleByteSystem();
    EXPECT_EQ(isDoubleByteSystem(), 0);
}

}  // namespace
}  // namespace vkscript
