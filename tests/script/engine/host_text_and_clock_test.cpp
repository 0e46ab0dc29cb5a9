// The reference host's text converter, date and locale service and launcher.
#include <gtest/gtest.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>
#include <cstring>
#include "vkhost/reference_host.h"
#include "vkhost/resource_service.h"
#include "vkhost/test_host.h"

namespace vkscript::testing {
namespace {

using namespace charset;

// Gives each test a converter of its own, so the failure armed in FailsOnDemand cannot reach
// another test's conversions.
class TextConverterTest : public ::testing::Test {
protected:
    vkhost::TextConverterImpl converter;
};

// The text mixes characters up to 0xFF, one above it and one that takes a surrogate pair, so each
// set has to keep, replace or lengthen something. In 16-bit units it is 10 long: eight single
// characters and the pair.
TEST_F(TextConverterTest, ConvertsTerminatedTextBetweenEverySet) {
    const char16_t wide[] = u"Gr\u00FC\u00DFe \u20AC \U0001F600";
    struct Case {
        int32_t set;
        std::string bytes;  // the expected form, without terminator
    };
    // The literals are split before the letter e because a hex escape takes in every hex digit
    // that follows, so \x9Fe would be read as one escape. The surrogate pair comes out as a single
    // '?', which makes the one-byte forms 9 bytes long against 16 in UTF-8.
    const Case cases[] = {
        {multiByte,
         "Gr\xC3\xBC\xC3\x9F"
         "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {hostNative,
         "Gr\xFC\xDF"
         "e ? ?"},
        {singleByte,
         "Gr\xFC\xDF"
         "e ? ?"},
    };
    for (const Case& c : cases) {
        char narrow[64];
        int32_t written = converter.convertTerminated(wide, narrow, engine, c.set);
        EXPECT_EQ(std::string(narrow), c.bytes) << "set " << c.set;
        EXPECT_EQ(written, static_cast<int32_t>(c.bytes.size()));
        EXPECT_EQ(converter.byteLength(narrow, c.set), static_cast<int32_t>(c.bytes.size()));
    }
    char utf8[64];
    converter.convertTerminated(wide, utf8, engine, multiByte);
    char16_t back[64];
    EXPECT_EQ(converter.convertTerminated(utf8, back, multiByte, engine), 10);
    EXPECT_EQ(std::u16string(back), std::u16string(wide));
    // The 16 bytes of UTF-8 measure 10, the size the text will have in the engine's set, not the
    // size it has now.
    EXPECT_EQ(converter.measure(utf8, multiByte), 10) << "in 16-bit characters";
    EXPECT_EQ(converter.measure(wide, engine), 10);
    EXPECT_EQ(converter.byteLengthWithTerminator(wide, engine), 22);
}

// Plain ASCII takes a short way into the engine's set; a text that leaves ASCII part way (or
// only at its last byte) gives the general path's answer from its start.
TEST_F(TextConverterTest, OneByteTextsIntoTheEngineSetAsciiOrNot) {
    struct Case {
        int32_t set;
        const char* bytes;
        std::u16string expected;
    };
    const Case cases[] = {
        {hostNative, "Print", u"Print"},
        {multiByte, "End Sub", u"End Sub"},
        {hostNative, "", u""},
        {hostNative, "Gr\xFC\xDF", u"Gr\u00FC\u00DF"},
        {singleByte, "abc\xE9", u"abc\u00E9"},
        {multiByte, "abc\xC3\xA9", u"abc\u00E9"},
    };
    for (const Case& c : cases) {
        char16_t out[16];
        std::fill(std::begin(out), std::end(out), u'x');
        EXPECT_EQ(converter.convertTerminated(c.bytes, out, c.set, engine), int32_t(c.expected.size())) << c.bytes;
        EXPECT_EQ(std::u16string(out), c.expected) << c.bytes;
    }
}

// Plain runs go sixteen bytes at a time: texts of every length up to 40, at every place in a
// page's last bytes and elsewhere, with and without a character above 127 at each position, give
// what the general conversion of a counted text gives.
TEST_F(TextConverterTest, PlainRunsConvertAsTheGeneralPathDoes) {
    std::vector<char> page(2 * 4096 + 64);
    // Adding 4096 and clearing the low twelve bits gives the first page boundary after the
    // buffer's start: a buffer at 0x5010 yields 0x6000.
    char* pageEnd = reinterpret_cast<char*>((reinterpret_cast<uintptr_t>(page.data()) + 4096) & ~uintptr_t(4095));
    for (int length = 0; length <= 40; ++length) {
        // -1 stands for a text with no character above 127; an empty text gets that run alone.
        for (int high = -1; high < length; ++high) {
            // Places 0 to 23 put the terminator that many bytes before the last byte of the page,
            // so at 0 a read beyond the terminator crosses into the next page. Places 24 to 47
            // start the text that many bytes after the boundary.
            for (int place = 0; place < 48; ++place) {
                // Ends just before a page boundary, or starts at odd places inside the page.
                char* text = place < 24 ? pageEnd - 1 - length - place : pageEnd + place;
                // The values stay between 'A' and 'z', 65 to 122, so the filler holds no zero that
                // would end the text early and no byte above 127 that would leave the plain path.
                for (int i = 0; i < length; ++i) text[i] = char('A' + (i * 7 + place) % 58);
                if (high >= 0) text[high] = '\xE9';
                text[length] = 0;
                char16_t fast[48], general[48];
                std::fill(std::begin(fast), std::end(fast), u'x');
                std::fill(std::begin(general), std::end(general), u'x');
                ASSERT_EQ(converter.convertTerminated(text, fast, hostNative, engine), length);
                ASSERT_EQ(converter.convertCount(text, general, uint32_t(length), hostNative, engine), length);
                general[length] = 0;
                ASSERT_EQ(std::u16string(fast), std::u16string(general)) << length << " " << high << " " << place;
                ASSERT_EQ(fast[length + 1], u'x') << "nothing written past the terminator";
            }
        }
    }
}

// The resource service's copy into the host's one-byte form: eight characters at a time while
// none is above 0xFF, '?' for one that is, cut to the buffer.
TEST(ResourceTextCopy, CopiesEachLengthWithAndWithoutCharactersAbove255) {
    for (size_t length = 0; length <= 30; ++length) {
        for (int wide = -1; wide < int(length); ++wide) {
            std::u16string text;
            // Every third character lies in 0xE0 to 0xFB, which must be copied as one byte and not
            // taken for '?'; the others run up to '~' at position 29.
            for (size_t i = 0; i < length; ++i) text += char16_t(i % 3 == 0 ? 0xE0 + i : u'a' + i);
            if (wide >= 0) text[wide] = u'\u20AC';
            // The capacities are an exact fit with the terminator, about half the text, and plenty
            // of room: for length 10 they are 11, 6 and 100, and 10, 5 and 10 characters are
            // copied.
            for (uint32_t capacity : {uint32_t(length + 1), uint32_t(length / 2 + 1), 100u}) {
                char buffer[128];
                std::fill(std::begin(buffer), std::end(buffer), '#');
                size_t expectedLength = std::min<size_t>(length, capacity - 1);
                ASSERT_EQ(vkhost::copyHostText(text.data(), length, buffer, capacity), int32_t(expectedLength));
                for (size_t i = 0; i < expectedLength; ++i)
                    ASSERT_EQ(uint8_t(buffer[i]), text[i] < 0x100 ? text[i] : '?') << length << " " << wide << " " << i;
                ASSERT_EQ(buffer[expectedLength], 0);
                // When the text fills the capacity, this is the first byte outside the buffer as
                // the copy was told of it, so it must still hold the filler.
                ASSERT_EQ(buffer[expectedLength + 1], '#');
            }
        }
    }
}

TEST_F(TextConverterTest, CountsStopAtTheCountAndBytesAtTheTarget) {
    char16_t out[16] = {};
    EXPECT_EQ(converter.convertCount("abcdef", out, 3, hostNative, engine), 3);
    EXPECT_EQ(std::u16string(out, 3), u"abc");
    char small[4];
    // Both sizes are in bytes: 4 of source are two characters, each needing three bytes in UTF-8.
    // A target that is too small fails the call instead of cutting the text.
    EXPECT_EQ(converter.convertBytes(u"\u20AC\u20AC", small, 4, sizeof small, engine, multiByte), -1)
        << "six bytes do not fit four";
    EXPECT_EQ(converter.convertBytes(u"\u20AC", small, 2, sizeof small, engine, multiByte), 3);
    // Broken UTF-8 becomes the replacement character, never a read past the text.
    char16_t repaired[8] = {};
    // The sequence cut off after two of its three bytes yields one replacement character, so with
    // the 'a' the answer is two 16-bit characters, 4 bytes.
    EXPECT_EQ(converter.convertBytes("a\xE2\x82", repaired, 3, sizeof repaired, multiByte, engine), 4);
    EXPECT_EQ(repaired[0], u'a');
    EXPECT_EQ(repaired[1], u'\uFFFD');
}

TEST_F(TextConverterTest, CaseMappingAndComparison) {
    char16_t text[] = u"stra\u00DFe \u00E9t\u00E9";
    converter.upperInPlace(text);
    EXPECT_EQ(std::u16string(text).substr(0, 4), u"STRA");
    EXPECT_EQ(text[7], u'\u00C9');
    converter.lowerInPlace(text);
    EXPECT_EQ(text[0], u's');
    EXPECT_EQ(converter.compareNoCase(u"Hello", u"hELLO"), 0);
    EXPECT_NE(converter.compareNoCase(u"Hello", u"Help"), 0);
    EXPECT_EQ(converter.compareNoCaseCount(u"Hello", u"HELP", 3), 0);
    EXPECT_LT(converter.collate(u"abc", u"abd", 3, 1), 0);
    // The last argument decides about case: with 1 the two texts are equal, with 0 they differ.
    EXPECT_EQ(converter.collate(u"ABC", u"abc", 3, 1), 0);
    EXPECT_NE(converter.collate(u"ABC", u"abc", 3, 0), 0);
}

TEST_F(TextConverterTest, FailsOnDemand) {
    // The count starts at this call: the second conversion fails and the third works again, so one
    // arming gives one failure.
    converter.failConversionAt(2);
    char16_t out[8];
    EXPECT_GE(converter.convertTerminated("a", out, hostNative, engine), 0);
    EXPECT_EQ(converter.convertTerminated("a", out, hostNative, engine), -1);
    EXPECT_GE(converter.convertTerminated("a", out, hostNative, engine), 0);
}

TEST(LocaleServiceTest, DateAndTimeFollowTheClockAndTheSetOperations) {
    vkhost::TestHost host;  // clock fixed at 2001-02-03 04:05:06.07
    uint16_t y, m, d, h, min, s, hs;
    host.locale.currentDate(&y, &m, &d);
    host.locale.currentTime(&h, &min, &s, &hs);
    EXPECT_EQ((std::vector<int>{y, m, d, h, min, s, hs}), (std::vector<int>{2001, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(host.locale.setDate(2024, 2, 29), 0);
    // A refused date leaves the clock as it was, as the later read of 2024-02-29 shows.
    EXPECT_EQ(host.locale.setDate(2023, 2, 29), -1) << "no such day";
    EXPECT_EQ(host.locale.setTime(23, 59, 58), 0);
    host.locale.currentDate(&y, &m, &d);
    host.locale.currentTime(&h, &min, &s, &hs);
    EXPECT_EQ((std::vector<int>{y, m, d, h, min, s}), (std::vector<int>{2024, 2, 29, 23, 59, 58}));
    EXPECT_EQ(host.locale.setTime(24, 0, 0), -1);
}

// Every setting in the "C" locale of the tests: a 24-hour clock with two-digit hours, no
// designators, two decimals; the ones left to the engine's defaults answer 0.
TEST(LocaleServiceTest, EverySettingOfTheCLocale) {
    vkhost::LocaleServiceImpl locale;
    struct Case {
        uint16_t number;
        int32_t answer;
        int16_t value;     // numeric settings 0..7
        const char* text;  // text settings 8..16
    };
    const Case cases[] = {
        {0, 1, 1, nullptr},     {1, 1, 1, nullptr},  {2, 0, -1, nullptr}, {3, 1, 2, nullptr}, {4, 0, -1, nullptr},
        {5, 0, -1, nullptr},    {6, 0, -1, nullptr}, {7, 0, -1, nullptr}, {8, 1, 0, "."},     {9, 0, 0, ""},
        {10, 0, 0, ""},         {11, 0, 0, ""},      {12, 0, 0, ""},      {13, 0, 0, ""},     {14, 0, 0, ""},
        {15, 1, 0, "MM/dd/yy"}, {16, 0, 0, ""},
    };
    for (const Case& c : cases) {
        char text[64] = {};
        // Starting from -1 shows that a setting answered with 0 leaves the caller's value alone.
        int16_t value = -1;
        if (c.number <= 7) {
            EXPECT_EQ(locale.localeSetting(c.number, &value, nullptr, 0), c.answer) << c.number;
            EXPECT_EQ(value, c.value) << c.number;
        } else {
            EXPECT_EQ(locale.localeSetting(c.number, nullptr, text, sizeof text), c.answer) << c.number;
            EXPECT_STREQ(text, c.text) << c.number;
        }
    }
}

TEST(LocaleServiceTest, SettingsAndEnvironment) {
    vkhost::LocaleServiceImpl locale;
    char text[64];
    int16_t value = -1;
    ASSERT_EQ(locale.localeSetting(8, nullptr, text, sizeof text), 1);
    EXPECT_STREQ(text, ".");  // the "C" locale of the tests
    EXPECT_EQ(locale.localeSetting(10, nullptr, text, sizeof text), 0) << "left to the engine's default";
    EXPECT_EQ(locale.localeSetting(3, &value, nullptr, 0), 1);
    setenv("VKHOST_TEST_VARIABLE", "value", 1);
    const char* found = nullptr;
    ASSERT_EQ(locale.environmentText(0, "VKHOST_TEST_VARIABLE", &found), 1);
    EXPECT_STREQ(found, "value");
    EXPECT_EQ(locale.environmentText(0, "VKHOST_NO_SUCH_VARIABLE", &found), 0);
    // Without a name the first argument is an index into the environment and the text found is a
    // whole NAME=value entry; with a name it is the value alone. An index past the last entry
    // answers 0.
    ASSERT_EQ(locale.environmentText(0, nullptr, &found), 1);
    EXPECT_NE(std::strchr(found, '='), nullptr);
    EXPECT_EQ(locale.environmentText(100000, nullptr, &found), 0);
}

// The callback is a plain function that gets only the engine, so it reports through these globals;
// a test sets endedCalls back to 0 before it starts a program.
int endedCalls = 0;
Engine* endedEngine = nullptr;
void programEnded(Engine* engine) {
    ++endedCalls;
    endedEngine = engine;
}

TEST(LaunchServiceTest, WaitedProgramsReportTheirEndOnce) {
    vkhost::TestHost host;
    auto* engine = reinterpret_cast<Engine*>(0x100);
    endedCalls = 0;
    ASSERT_EQ(host.launcher.startProgram("prog --x", 3, &programEnded, engine), 0);
    ASSERT_EQ(host.launches().size(), 1u);
    EXPECT_EQ(host.launches()[0].command, "prog --x");
    EXPECT_EQ(host.launches()[0].show, 3);
    EXPECT_EQ(host.launcher.pollLaunches(), 0);
    // The next poll picks up the end and answers the number of programs that ended; a further poll
    // answers 0 because a launch is reported once.
    host.endLaunch(host.launches()[0].id);
    EXPECT_EQ(host.launcher.pollLaunches(), 1);
    EXPECT_EQ(endedEngine, engine);
    EXPECT_EQ(host.launcher.pollLaunches(), 0);
    EXPECT_EQ(endedCalls, 1);
    EXPECT_GE(host.launcher.startWithStyle("other", 1), 32);
}

TEST(LaunchServiceTest, RealProgramsRunWithoutAShell) {
    // mkdtemp writes over the XXXXXX in place, so this must be a writable array, and it holds the
    // real path afterwards.
    char folder[] = "/tmp/vk_launch_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    std::string dir = folder;
    vkhost::LaunchServiceImpl launcher;
    endedCalls = 0;
    // Quotes keep a blank inside one argument; a variable or wildcard reaches the program as written.
    std::string command = "touch \"" + dir + "/a b\" " + dir + "/$HOME*";
    ASSERT_EQ(launcher.startProgram(command.c_str(), 1, &programEnded, nullptr), 0);
    // The end is seen only when the launcher is polled, so the loop waits a millisecond between
    // polls and gives up after 2000 of them instead of hanging.
    for (int i = 0; i < 2000 && endedCalls == 0; ++i) {
        launcher.pollLaunches();
        if (!endedCalls) usleep(1000);
    }
    EXPECT_EQ(endedCalls, 1);
    EXPECT_EQ(access((dir + "/a b").c_str(), F_OK), 0);
    EXPECT_EQ(access((dir + "/$HOME*").c_str(), F_OK), 0);
    unlink((dir + "/a b").c_str());
    unlink((dir + "/$HOME*").c_str());
    rmdir(folder);
    // A command whose program does not exist starts nothing.
    EXPECT_NE(launcher.startProgram("vk-no-such-program-here", 1, &programEnded, nullptr), 0);
    // A failed start must leave no entry behind that later polls would go on waiting for.
    EXPECT_EQ(launcher.waitingLaunches(), 0u);
}

}  // namespace
}  // namespace vkscript::testing
