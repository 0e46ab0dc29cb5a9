// Comparison of texts in the three compare modes, and the converter-facing text routines: the
// converter sees only the rest of a text from its first character that is not plain.
#include <string>
#include <vector>

#include "module/module_store.h"
#include "runtime/compare_text.h"
#include "runtime/exec_context.h"
#include "runtime/text_conversion.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

// Passes every call to the reference converter and records the texts it was handed.
class RecordingConverter final : public TextConverter {
public:
    // No other interface is offered, so the out pointer is cleared along with the failure code and
    // a caller is not left holding a stale pointer.
    HRESULT QueryInterface(const IID&, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The counts are constants because the recorder is a plain member of the fixture: its lifetime
    // follows the fixture, and a release must not destroy it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    int32_t convertTerminated(const void* s, void* t, int32_t a, int32_t b) override {
        return inner.convertTerminated(s, t, a, b);
    }
    // Shares its counter with convertBytes, so a count of zero means neither of the two was
    // reached. The terminated form above is passed on without being counted.
    int32_t convertCount(const void* s, void* t, uint32_t n, int32_t a, int32_t b) override {
        ++conversions;
        return inner.convertCount(s, t, n, a, b);
    }
    int32_t byteLength(const void* t, int32_t s) override {
        // Stores the recorder's own mode field as it stands during the call. That field is not
        // copied to inner, which is why inner.mode can be checked separately afterwards.
        modes.push_back(mode);
        return inner.byteLength(t, s);
    }
    int32_t compareNoCase(const char16_t* a, const char16_t* b) override {
        modes.push_back(mode);
        return inner.compareNoCase(a, b);
    }
    int32_t compareNoCaseCount(const char16_t* a, const char16_t* b, uint32_t n) override {
        return inner.compareNoCaseCount(a, b, n);
    }
    int32_t collate(const char16_t* a, const char16_t* b, uint32_t n, int32_t flag) override {
        // Builds "first|second|flag", for example "ab|ab|0". Both texts are read up to their
        // terminator, not by n, and the flag fits its single character only from 0 to 9.
        collated.push_back(std::u16string(a) + u"|" + std::u16string(b) + u"|" + char16_t(u'0' + flag));
        modes.push_back(mode);
        return inner.collate(a, b, n, flag);
    }
    // Latin-1 letters by their fixed distance, so the cases do not hang on the process locale.
    int32_t lowerInPlace(char16_t* t) override {
        // The copy is taken before the loop, since the loop changes the text and moves the
        // pointer. What is recorded is therefore the text as handed over, not the result.
        mapped.push_back(t);
        modes.push_back(mode);
        // Stops at the first zero, so one call maps one segment. 0xD7 lies inside the range of
        // capitals but is the multiplication sign and has no small form; 0xC9 becomes 0xE9.
        for (; *t; ++t)
            if ((*t >= u'A' && *t <= u'Z') || (*t >= 0xC0 && *t <= 0xDE && *t != 0xD7)) *t = char16_t(*t + 0x20);
        return 0;
    }
    int32_t upperInPlace(char16_t* t) override {
        mapped.push_back(t);
        modes.push_back(mode);
        // Mirrors the lower mapping: 0xE9 becomes 0xC9, and 0xF7, the division sign, is left out.
        // 0xFF is beyond the range because its capital is not a Latin-1 character.
        for (; *t; ++t)
            if ((*t >= u'a' && *t <= u'z') || (*t >= 0xE0 && *t <= 0xFE && *t != 0xF7)) *t = char16_t(*t - 0x20);
        return 0;
    }
    int32_t measure(const void* t, int32_t s) override { return inner.measure(t, s); }
    int32_t byteLengthWithTerminator(const void* t, int32_t s) override { return inner.byteLengthWithTerminator(t, s); }
    int32_t nativeFormMeasurable() override { return inner.nativeFormMeasurable(); }
    int32_t convertBytes(const void* s, void* t, uint32_t sb, uint32_t tb, int32_t a, int32_t b) override {
        ++conversions;
        // Keeps the size of the source in bytes, so one UTF-16 unit is recorded as 2.
        byteConversions.push_back(sb);
        return inner.convertBytes(s, t, sb, tb, a, b);
    }

    vkhost::TextConverterImpl inner;
    std::vector<std::u16string> collated;
    std::vector<std::u16string> mapped;
    std::vector<int32_t> modes;
    std::vector<uint32_t> byteConversions;
    int conversions = 0;
};

class TextComparisonTest : public ValueTest {
protected:
    void SetUp() override {
        // The base set-up has to come first, because engine and host are used right after it.
        ValueTest::SetUp();
        saved = engine->stringConverter;
        engine->stringConverter = &recorder;
        recorder.memory = host.services()->memory;
    }
    void TearDown() override {
        // The old converter goes back before the base tears down, so the engine no longer points
        // at the recorder during that step or after the fixture is gone.
        engine->stringConverter = saved;
        ValueTest::TearDown();
    }
    // Lengths are passed explicitly, so a zero inside a text counts as content and does not end
    // it.
    int compare(const std::u16string& a, const std::u16string& b, int mode) {
        return compareText(engine, a.data(), uint32_t(a.size()), b.data(), uint32_t(b.size()), mode);
    }
    RecordingConverter recorder;
    TextConverter* saved = nullptr;
};

TEST_F(TextComparisonTest, EmptyTextsAndPrefixes) {
    // In each mode a text that is the start of another sorts before it, and the result is exactly
    // -1, 0 or 1.
    for (int mode : {0, 1, 2}) {
        EXPECT_EQ(compare(u"", u"", mode), 0);
        EXPECT_EQ(compare(u"", u"a", mode), -1);
        EXPECT_EQ(compare(u"a", u"", mode), 1);
        EXPECT_EQ(compare(u"abc", u"ab", mode), 1);
        EXPECT_EQ(compare(u"ab", u"abc", mode), -1);
        EXPECT_EQ(compare(u"abc", u"abc", mode), 0);
    }
}

TEST_F(TextComparisonTest, CaseCountsOnlyWithoutTheCaseOption) {
    // Modes 0 and 2 both put the small letters after the capitals; by code this is 0x61 against
    // 0x41. Mode 1 ignores case, so only the last letter, c against D, can decide.
    EXPECT_EQ(compare(u"abc", u"ABC", 0), 1);
    EXPECT_EQ(compare(u"abc", u"ABC", 1), 0);
    EXPECT_EQ(compare(u"abc", u"ABD", 1), -1);
    EXPECT_EQ(compare(u"abc", u"ABC", 2), 1);
    for (int32_t m : recorder.modes) EXPECT_EQ(m, 1) << "the mode field is set around each call";
    EXPECT_EQ(recorder.inner.mode, 0);
    EXPECT_EQ(recorder.mode, 0) << "and restored";
}

TEST_F(TextComparisonTest, EmbeddedZerosAreComparedSegmentBySegment) {
    // The explicit length 5 is needed: without it the constructor would stop at the zero and both
    // texts would be just "ab".
    std::u16string a(u"ab\0cd", 5), b(u"ab\0ce", 5);
    EXPECT_EQ(compare(a, b, 0), -1);
    EXPECT_EQ(compare(a, a, 1), 0);
    // The first two records belong to the first comparison: "ab" against "ab" is equal, so it goes
    // on behind the zero, where "cd" against "ce" gives -1. The second comparison may add more
    // records, hence a lower bound.
    ASSERT_GE(recorder.collated.size(), 2u);
    EXPECT_EQ(recorder.collated[0], u"ab|ab|0");
    EXPECT_EQ(recorder.collated[1], u"cd|ce|0");
}

TEST_F(TextComparisonTest, ByCodePlainTextNeverReachesTheConverter) {
    // The texts differ at c against d, both plain, so the result is found without any call to the
    // converter.
    EXPECT_EQ(compare(u"abc", u"abd", 2), -1);
    EXPECT_EQ(recorder.conversions, 0);
    EXPECT_TRUE(recorder.collated.empty());
    // The common "ab" is skipped and each text has one unit left, 0xE9 against 0xE8. Each rest is
    // converted once, which makes two records of 2 bytes.
    EXPECT_EQ(compare(u"ab\u00e9", u"ab\u00e8", 2), 1);
    ASSERT_EQ(recorder.byteConversions.size(), 2u);
    EXPECT_EQ(recorder.byteConversions[0], 2u) << "only the rest from the first other character";
}

TEST_F(TextComparisonTest, CollationCallbackDecidesExceptByCode) {
    // Static because the callback must be a plain function pointer, so the lambda cannot capture a
    // local. It is reset by hand since its value outlives a single run of the test.
    static int calls;
    calls = 0;
    engine->optionFlags |= engine_option::collation;
    engine->collationCallback =
        reinterpret_cast<HostFunction>(+[](const char16_t*, uint32_t, const char16_t*, uint32_t, int32_t) -> int32_t {
            ++calls;
            return -42;
        });
    // The callback's -42 comes back as -1. It also contradicts the real order of b and a, so -1
    // can only come from the callback, while the by-code result of 1 shows that it was not asked.
    EXPECT_EQ(compare(u"b", u"a", 0), -1);
    EXPECT_EQ(compare(u"b", u"a", 1), -1);
    EXPECT_EQ(compare(u"b", u"a", 2), 1);
    EXPECT_EQ(calls, 2);
    engine->optionFlags &= uint16_t(~engine_option::collation);
    engine->collationCallback = nullptr;
}

TEST_F(TextComparisonTest, StringComparisonOperatorsUseTheModule) {
    Value cells[2];
    cells[0] = stringCell(u"abc");
    cells[1] = stringCell(u"ABC");
    // The result replaces the left operand in cells[0]. The right cell is left to the caller,
    // which is why the test releases it after each comparison.
    genericEqualTo(cells, engine);
    EXPECT_EQ(cells[0].type, 0x800B);
    EXPECT_EQ(cells[0].payload.boolean, 0) << "compare option 0 keeps case";
    releaseOperandCell(engine, &cells[1]);
    ASSERT_NE(engine->currentContext, nullptr);
    static Module caseless{};
    caseless.compareOption = 1;
    // The operator takes its compare option from the module in the current context, so the module
    // is swapped for the second comparison and put back at the end.
    Module* running = engine->currentContext->regs.module;
    engine->currentContext->regs.module = &caseless;
    cells[0] = stringCell(u"abc");
    cells[1] = stringCell(u"ABC");
    genericEqualTo(cells, engine);
    EXPECT_EQ(cells[0].payload.boolean, -1) << "the running module compares without case";
    releaseOperandCell(engine, &cells[1]);
    engine->currentContext->regs.module = running;
}

TEST_F(TextComparisonTest, CaseMappingHandsOnlyTheRestToTheConverter) {
    char16_t text[] = u"abc\u00e9de";
    // The routine maps "abc" itself and hands over everything from the first other character,
    // including the plain "de" behind it.
    wideUpperInPlace(text, &recorder);
    EXPECT_EQ(std::u16string(text), u"ABC\u00c9DE");
    ASSERT_EQ(recorder.mapped.size(), 1u);
    EXPECT_EQ(recorder.mapped[0], u"\u00e9de");
    char16_t plain[] = u"MiXeD";
    wideLowerInPlace(plain, &recorder);
    EXPECT_EQ(std::u16string(plain), u"mixed");
    EXPECT_EQ(recorder.mapped.size(), 1u) << "plain text is mapped here";
    EXPECT_EQ(wideCharUpper(u'q', &recorder), u'Q');
    EXPECT_EQ(wideCharUpper(u'\u00f1', &recorder), u'\u00d1');
    EXPECT_EQ(wideCharLower(u'\u00d1', &recorder), u'\u00f1');
    // Seven units are mapped: "ab", the accented letter, an empty segment between the two zeros,
    // and "c". The last segment has no zero of its own, so the cell at index 7 is borrowed as
    // terminator and must be writable.
    char16_t segments[] = {u'a', u'b', 0, u'\u00e0', 0, 0, u'c', u'!'};
    wideUpperSegments(segments, 7, &recorder);
    EXPECT_EQ(segments[0], u'A');
    EXPECT_EQ(segments[3], u'\u00c0');
    EXPECT_EQ(segments[6], u'C');
    EXPECT_EQ(segments[7], u'!') << "the cell after the last segment is restored";
    for (int32_t m : recorder.modes) EXPECT_EQ(m, 1);
}

TEST_F(TextComparisonTest, ConversionsToAndFromHostText) {
    char16_t wide[16];
    // The terminated forms return the length without the terminator but need room for it:
    // "toolong" does not fit 4 cells, and five characters do not fit a target of 5.
    EXPECT_EQ(hostTextToWideZ("na\xefve", wide, 16, &recorder), 5);
    EXPECT_EQ(std::u16string(wide), u"na\u00efve");
    EXPECT_EQ(hostTextToWideZ("toolong", wide, 4, &recorder), -1);
    char narrow[16];
    EXPECT_EQ(wideToHostTextZ(u"caf\u00e9", narrow, 16, &recorder), 4);
    EXPECT_EQ(std::string(narrow), "caf\xe9");
    EXPECT_EQ(wideToHostTextZ(u"caf\u00e9s", narrow, 5, &recorder), -1) << "bounded by the target";
    // The literal is split because the d would otherwise be read as part of the hex escape. This
    // counted form fills all 4 cells and writes no terminator, so the check below gives the
    // length.
    EXPECT_EQ(hostTextToWide("ab\xe7"
                             "d",
                             wide, 4, &recorder),
              4);
    EXPECT_EQ(std::u16string(wide, 4), u"ab\u00e7d");
    EXPECT_EQ(wideToHostText(u"xy", narrow, 2, &recorder), 2);
    // Lengths are in bytes without the terminator: three wide characters give 6, and a two-byte
    // sequence gives 2 although it is one character.
    EXPECT_EQ(textByteLength(u"abc", charset::engine, &recorder), 6);
    EXPECT_EQ(textByteLength("\xc3\xa9", charset::multiByte, &recorder), 2);
    EXPECT_EQ(textConverterCompare(u"Abc", u"aBC", &recorder), 0);
}

}  // namespace
}  // namespace vkscript::testing
