// The string heap: sizes, reference counts, the permanent empty string, the registry of live
// blocks, strings made for the host and conversions through a converter that fails on demand.
#include <cstring>
#include <string>

#include "runtime/string_heap.h"
#include "value_fixture.h"

namespace vkscript::testing {
namespace {

using StringHeapTest = ValueTest;

// Tags 0 and 1 take two bytes per character and tag 3 takes one. Tags 2 and -4 take three per
// character plus one, so two characters need 3 * 2 + 1 = 7 bytes, and no characters still need 1.
TEST(TextBytes, MultiByteTagsHoldThreeBytesPerCharacterAndOne) {
    struct Case {
        uint32_t n;
        int32_t tag;
        uint32_t bytes;
    };
    for (Case c : {Case{5, 1, 10}, Case{5, 0, 10}, Case{5, 3, 5}, Case{2, 2, 7}, Case{3, 2, 10}, Case{2, -4, 7},
                   Case{0, 2, 1}}) {
        EXPECT_EQ(textBytes(c.n, c.tag), c.bytes) << c.n << " of tag " << c.tag;
    }
}

TEST_F(StringHeapTest, ThePermanentEmptyStringServesEveryEmptyResult) {
    char16_t* empty = emptyString(engine);
    ASSERT_NE(empty, nullptr);
    // Null text to be measured, a length of 0 and a null reference all end at the same shared
    // address, so callers get a real string instead of a null pointer.
    EXPECT_EQ(newStringFromText(engine, nullptr, MeasureText), empty);
    EXPECT_EQ(newStringFromText(engine, u"abc", 0), empty);
    EXPECT_EQ(addStringRef(engine, nullptr), empty);
    // Releases without matching references must leave the permanent count as it is, because
    // callers release an empty result like any other string.
    for (int i = 0; i < 5; ++i) releaseString(engine, empty);
    EXPECT_EQ(stringHeader(empty)->refCount, PermanentString);
    EXPECT_EQ(addStringRef(engine, empty), empty);
    EXPECT_EQ(stringHeader(empty)->refCount, PermanentString);
    EXPECT_EQ(stringLength(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    EXPECT_TRUE(isEngineString(engine, empty));
}

// The permanent strings are known by their place: each one-character string is the engine's,
// an address inside one or past the last is not, and a string of the heap still is.
TEST_F(StringHeapTest, PermanentStringsAreTheEnginesAndAddressesBetweenThemAreNot) {
    char16_t* empty = emptyString(engine);
    // Code 0 is included: its only character equals the terminator, so the length of 1 has to come
    // from the header and not from measuring.
    for (uint32_t code = 0; code < 256; ++code) {
        char16_t* s = characterString(engine, char16_t(code));
        ASSERT_TRUE(isEngineString(engine, s)) << code;
        ASSERT_EQ(stringLength(s), 1u) << code;
        ASSERT_EQ(s[0], code);
        ASSERT_EQ(stringHeader(s)->refCount, PermanentString);
        EXPECT_FALSE(isEngineString(engine, s + 1)) << code;
    }
    EXPECT_FALSE(isEngineString(engine, empty - 8)) << "before the first permanent string";
    EXPECT_FALSE(isEngineString(engine, characterString(engine, 255) + 8)) << "past the last";
    char16_t* s = text(u"hello");
    EXPECT_TRUE(isEngineString(engine, s));
    releaseString(engine, s);
}

// One string is one heap block. No run is going on here, so the last release returns the block to
// the heap at once; during a run it would be kept for reuse.
TEST_F(StringHeapTest, CountsReferencesAndFreesAtTheLastRelease) {
    uint32_t blocksBefore = host.heaps.liveBlocks();
    char16_t* s = text(u"hello");
    EXPECT_EQ(stringLength(s), 5u);
    EXPECT_EQ(s[5], 0);
    EXPECT_EQ(stringHeader(s)->refCount, 1);
    EXPECT_EQ(stringHeader(s)->charset, 1);
    EXPECT_EQ(stringHeader(s)->stamp & 1, 0) << "an engine string";
    EXPECT_EQ(addStringRef(engine, s), s);
    EXPECT_EQ(stringHeader(s)->refCount, 2);
    releaseString(engine, s);
    EXPECT_TRUE(isEngineString(engine, s));
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore + 1);
    releaseString(engine, s);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
    // The pointer serves only as an address here; its memory is already gone.
    EXPECT_FALSE(isEngineString(engine, s)) << "a freed block leaves the registry";
}

TEST_F(StringHeapTest, ACountAtItsLimitMakesTheStringPermanent) {
    // More holders than 16 bits count: the string stays (with the heap) rather than being freed
    // while holders are left.
    char16_t* s = text(u"held");
    // The count starts at 1, so INT16_MAX - 1 further references bring it exactly to INT16_MAX.
    // The next one turns it into PermanentString instead of overflowing to a negative count.
    for (int i = 1; i < INT16_MAX; ++i) addStringRef(engine, s);
    EXPECT_EQ(stringHeader(s)->refCount, INT16_MAX);
    addStringRef(engine, s);
    EXPECT_EQ(stringHeader(s)->refCount, PermanentString);
    // More releases than references were ever taken, and the text must still be there afterwards.
    for (int i = 0; i < 40000; ++i) releaseString(engine, s);
    EXPECT_TRUE(isEngineString(engine, s));
    EXPECT_EQ(std::u16string(s, stringLength(s)), u"held");
}

TEST_F(StringHeapTest, LengthLimitIs32000Characters) {
    // With an explicit length, null text gives a string of that length to be filled in, unlike
    // null with MeasureText, which gives the empty string.
    char16_t* longest = newStringFromText(engine, nullptr, MaxStringLength);
    EXPECT_EQ(stringLength(longest), MaxStringLength);
    EXPECT_EQ(longest[MaxStringLength], 0);
    releaseString(engine, longest);
    EXPECT_EQ(raised([&] { newStringFromText(engine, nullptr, MaxStringLength + 1); }), 14);
    char16_t* s = text(u"ab");
    // A resize that raises leaves the old string valid and still owned by the caller, who releases
    // it below.
    EXPECT_EQ(raised([&] { resizeString(engine, s, MaxStringLength + 1); }), 14);
    releaseString(engine, s);
}

TEST_F(StringHeapTest, ResizeKeepsCountTagAndTextAndTheRegistryFollows) {
    char16_t* s = text(u"abc");
    addStringRef(engine, s);
    char16_t* grown = resizeString(engine, s, 500);
    EXPECT_EQ(stringLength(grown), 500u);
    // Both owners' references move to the resized block, which is why two releases follow. If the
    // block moved, every holder of the old address has to take the new one.
    EXPECT_EQ(stringHeader(grown)->refCount, 2);
    EXPECT_EQ(std::u16string(grown, 3), u"abc");
    EXPECT_EQ(grown[500], 0);
    EXPECT_TRUE(isEngineString(engine, grown));
    // The heap may grow the block where it stands; only when it moved must the old address have
    // left the registry.
    if (grown != s) {
        EXPECT_FALSE(isEngineString(engine, s));
    }
    releaseString(engine, grown);
    releaseString(engine, grown);
}

TEST_F(StringHeapTest, HostStringsResizeAndFreeThroughTheErrorService) {
    char16_t* s = newHostStringConverted(engine, u"for the host", charset::engine, charset::engine, MeasureText);
    ASSERT_EQ(stringHeader(s)->stamp & 1, 1);
    s = resizeString(engine, s, 300);
    EXPECT_EQ(stringHeader(s)->stamp & 1, 1) << "the stamp keeps its service";
    EXPECT_EQ(std::u16string(s, 12), u"for the host");
    EXPECT_TRUE(isEngineString(engine, s));
    // Counted after the resize, so the release has to bring the number down by exactly one. A
    // block handed to the wrong service would show in badReleases.
    uint32_t blocksBefore = host.heaps.liveBlocks();
    releaseString(engine, s);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore - 1);
    EXPECT_EQ(host.heaps.badReleases(), 0u);
}

TEST_F(StringHeapTest, NoMemoryRaises14AndLeavesNothing) {
    uint32_t blocksBefore = host.heaps.liveBlocks();
    // Makes the next allocation fail, the one for the string's block.
    host.failAllocationAt(1);
    EXPECT_EQ(raised([&] { text(u"abc"); }), 14);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
}

TEST_F(StringHeapTest, AccountingCountsEngineStringsOnly) {
    // Switched on before the first string is made, so that its characters are counted both when
    // added and when taken off.
    engine->accounting = 1;
    uint32_t before = engine->stringChars;
    char16_t* s = text(u"abcd");
    EXPECT_EQ(engine->stringChars, before + 4);
    s = resizeString(engine, s, 10);
    // The resize from 4 to 10 characters adds only the difference of 6. Releasing the string later
    // takes off all 10.
    EXPECT_EQ(engine->stringChars, before + 10);
    char16_t* forHost = newHostStringFromInternal(engine, u"xyz", charset::multiByte, MeasureText);
    // Strings made for the host are left out when made, and so must be when released; otherwise
    // the final count would fall below the starting one.
    EXPECT_EQ(engine->stringChars, before + 10);
    releaseString(engine, forHost);
    releaseString(engine, s);
    EXPECT_EQ(engine->stringChars, before);
    engine->accounting = 0;
}

TEST_F(StringHeapTest, OneCharacterStringsBelow256AreMadeWithTheHeap) {
    uint32_t blocksBefore = host.heaps.liveBlocks();
    // The two ends of the range and one code between them. Each is passed as a single character
    // without a terminator, so the length of 1 is what bounds the read.
    for (char16_t code : {char16_t(0), char16_t(u'a'), char16_t(255)}) {
        char16_t* s = newSharedStringFromText(engine, &code, 1);
        EXPECT_EQ(s, characterString(engine, code));
        EXPECT_EQ(stringLength(s), 1u);
        EXPECT_EQ(s[0], code);
        EXPECT_EQ(s[1], 0);
        EXPECT_EQ(stringHeader(s)->refCount, PermanentString);
        EXPECT_TRUE(isEngineString(engine, s));
        releaseString(engine, s);
    }
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore) << "none is allocated on use";
    // The first code past the table. Its string is counted and allocated like any other and has to
    // be released.
    char16_t wide = 0x100;
    char16_t* s = newSharedStringFromText(engine, &wide, 1);
    EXPECT_EQ(stringHeader(s)->refCount, 1) << "a code above 255 gets a string of its own";
    releaseString(engine, s);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
}

TEST_F(StringHeapTest, OnlyAStringOfOneOwnerGrowsInItsOwnBlock) {
    engine->accounting = 1;
    uint32_t before = engine->stringChars;
    uint32_t blocksBefore = host.heaps.liveBlocks();
    // Five characters take a 32-byte block (header, text, terminator): room for ten.
    char16_t* s = text(u"abcde");
    // The header takes 10 bytes and the terminator 2, so five characters need 10 + 10 + 2 = 22
    // bytes in the 32-byte block. Ten characters need 10 + 20 + 2 = 32 and just fit; eleven would
    // need 34.
    ASSERT_TRUE(extendStringInPlace(engine, s, 10));
    EXPECT_EQ(stringLength(s), 10u);
    EXPECT_EQ(s[10], 0);
    // Ten bytes are the five characters of the old text.
    EXPECT_EQ(std::memcmp(s, u"abcde", 10), 0) << "the old text stays";
    EXPECT_EQ(engine->stringChars, before + 10);
    EXPECT_FALSE(extendStringInPlace(engine, s, 11)) << "beyond the block";
    EXPECT_EQ(stringLength(s), 10u);
    addStringRef(engine, s);
    // The length asked for is the one the string already has, so only the second owner can be the
    // reason for the refusal. Growing a shared string would change it under the other holder.
    EXPECT_FALSE(extendStringInPlace(engine, s, 10)) << "shared";
    releaseString(engine, s);
    EXPECT_FALSE(extendStringInPlace(engine, emptyString(engine), 1)) << "permanent";
    char16_t* forHost = newHostStringFromInternal(engine, u"ab", charset::engine, MeasureText);
    EXPECT_FALSE(extendStringInPlace(engine, forHost, 3)) << "made for the host";
    releaseString(engine, forHost);
    releaseString(engine, s);
    EXPECT_EQ(engine->stringChars, before);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
    engine->accounting = 0;
}

// The engine's state while a run goes on, for the strings made and freed meanwhile.
struct RunGoingOn {
    Engine* engine;
    // A contextDepth above 0 is what makes released blocks stay for reuse. The destructor restores
    // it even when a fatal assertion leaves the test early.
    explicit RunGoingOn(Engine* e) : engine(e) { ++engine->contextDepth; }
    ~RunGoingOn() { --engine->contextDepth; }
};

TEST_F(StringHeapTest, DuringARunAFreedBlockServesTheNextStringOfItsSize) {
    uint32_t blocksBefore = host.heaps.liveBlocks();
    uint32_t liveBefore = liveStrings(engine)->count();
    {
        RunGoingOn run(engine);
        char16_t* a = text(u"abcd");
        releaseString(engine, a);
        // The block is still allocated, yet its string must no longer be recognised: the registry
        // holds live strings, not blocks.
        EXPECT_FALSE(isEngineString(engine, a)) << "a kept block is no live string";
        EXPECT_EQ(liveStrings(engine)->count(), liveBefore);
        EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore + 1) << "kept for reuse";
        // Together with the equal address below, an unchanged call count proves that the second
        // string came from the kept block. The heap could otherwise have handed out the same
        // address again by chance.
        uint32_t calls = host.heaps.allocationCalls();
        char16_t* b = text(u"wxyz");
        EXPECT_EQ(b, a) << "the same block again";
        EXPECT_EQ(host.heaps.allocationCalls(), calls) << "without the heap service";
        EXPECT_TRUE(isEngineString(engine, b));
        EXPECT_EQ(textOf(b), u"wxyz");
        EXPECT_EQ(stringHeader(b)->refCount, 1);
        char16_t* longer = text(std::u16string(100, u'x'));
        EXPECT_NE(longer, a) << "another size, another block";
        // A host string does not take part in the reuse, even in the middle of a run.
        char16_t* forHost = newHostStringFromInternal(engine, u"ab", charset::engine, MeasureText);
        uint32_t withHostString = host.heaps.liveBlocks();
        releaseString(engine, forHost);
        EXPECT_EQ(host.heaps.liveBlocks(), withHostString - 1) << "a string for the host is freed at once";
        releaseString(engine, b);
        releaseString(engine, longer);
        EXPECT_EQ(liveStrings(engine)->count(), liveBefore);
    }
    // Leaving the scope only lowers the depth; the kept blocks stay allocated until this call
    // gives them back.
    releaseFreedStringBlocks(engine);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
    EXPECT_EQ(liveStrings(engine)->count(), liveBefore);
    char16_t* after = text(u"abcd");
    EXPECT_TRUE(isEngineString(engine, after));
    releaseString(engine, after);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore) << "after the run a release frees at once";
}

TEST_F(StringHeapTest, BlocksKeptForReuseLeaveNothingHeldAfterTearDown) {
    uint32_t blocksBefore = host.heaps.liveBlocks();
    RunGoingOn run(engine);
    // Six lengths from 1 to 2000 characters, so that blocks of several sizes are waiting when the
    // engine is destroyed. The test does not give them back itself.
    for (uint32_t n : {1u, 3u, 7u, 40u, 240u, 2000u}) releaseString(engine, text(std::u16string(n, u'k')));
    EXPECT_GT(host.heaps.liveBlocks(), blocksBefore);
    // The fixture's tear-down destroys the engine, then finds nothing held and no bad release.
}

#if defined(__SANITIZE_ADDRESS__)
TEST_F(StringHeapTest, UsingAStringWhoseBlockIsKeptIsCaught) {
    RunGoingOn run(engine);
    char16_t* s = text(u"gone");
    releaseString(engine, s);
    // The read goes through a volatile pointer so that it is not optimised away. Death tests run
    // in a child process, so this one leaves the string as it was for the next.
    EXPECT_DEATH((void)*static_cast<volatile char16_t*>(s), "use-after-poison");
    EXPECT_DEATH(releaseString(engine, s), "use-after-poison");
}
#else
TEST_F(StringHeapTest, ASecondReleaseOfAKeptStringFreesNothing) {
    RunGoingOn run(engine);
    char16_t* s = text(u"once");
    releaseString(engine, s);
    // If this put the block on the list of kept blocks a second time, the next two strings of four
    // characters would share it and overwrite each other.
    releaseString(engine, s);
    char16_t* a = text(u"aaaa");
    char16_t* b = text(u"bbbb");
    EXPECT_NE(a, b) << "the block was kept once";
    EXPECT_EQ(textOf(a), u"aaaa");
    releaseString(engine, a);
    releaseString(engine, b);
}
#endif

TEST_F(StringHeapTest, ForeignMemoryShapedLikeAStringIsNotRecognised) {
    // A host buffer whose ten bytes in front carry the right stamp and a valid tag.
    char16_t* real = text(u"abc");
    alignas(16) unsigned char fake[64];
    // Copies the 10 header bytes and 8 bytes of text, "abc" with its terminator. The forged string
    // thus differs from the real one only by its address.
    std::memcpy(fake, stringHeader(real), 10 + 8);
    auto* forged = reinterpret_cast<char16_t*>(fake + 10);
    EXPECT_TRUE(isEngineString(engine, real));
    // Recognition must rest on the registry of live blocks. If a matching header were enough, the
    // engine would later try to free memory of the host.
    EXPECT_FALSE(isEngineString(engine, forged));
    EXPECT_FALSE(isEngineString(engine, nullptr));
    uint32_t blocksBefore = host.heaps.liveBlocks();
    char16_t* imported = importHostString(engine, forged, charset::engine);
    EXPECT_NE(imported, forged) << "copied, never adopted";
    EXPECT_EQ(textOf(imported), u"abc");
    releaseString(engine, imported);
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
    EXPECT_EQ(host.heaps.badReleases(), 0u);
    releaseString(engine, real);
}

TEST_F(StringHeapTest, ImportTakesEngineStringsAsTheyAreAndCopiesHostStrings) {
    char16_t* internal = text(u"same");
    // The caller's reference is handed on as it is, so this string is released once at the end,
    // although it was both made and imported.
    EXPECT_EQ(importHostString(engine, internal, charset::hostNative), internal);
    EXPECT_EQ(stringHeader(internal)->refCount, 1) << "no new reference";
    char16_t* forHost = newHostStringConverted(engine, u"host", charset::engine, charset::engine, MeasureText);
    EXPECT_EQ(stringHeader(forHost)->stamp & 1, 1);
    char16_t* imported = importHostString(engine, forHost, charset::hostNative);
    // The stamp bit decides here: a string made for the host is copied although it came from this
    // engine. Both the copy and the original then need a release.
    EXPECT_NE(imported, forHost);
    EXPECT_EQ(textOf(imported), u"host");
    char16_t* utf8 = newHostStringFromInternal(engine, u"d\u00e9j\u00e0", charset::multiByte, MeasureText);
    char16_t* back = importHostString(engine, utf8, charset::hostNative);
    EXPECT_EQ(textOf(back), u"d\u00e9j\u00e0") << "read by the string's own tag, not the given set";
    const char latin1[] = "caf\xe9";
    // This buffer has no string header, so the set passed in decides how its bytes are read, and
    // E9 becomes U+00E9.
    char16_t* fromHost = importHostString(engine, latin1, charset::hostNative);
    EXPECT_EQ(textOf(fromHost), u"caf\u00e9");
    EXPECT_EQ(importHostString(engine, nullptr, charset::engine), emptyString(engine));
    for (char16_t* s : {internal, forHost, imported, utf8, back, fromHost}) releaseString(engine, s);
}

TEST_F(StringHeapTest, MultiByteHostStringsGetRoomForEveryByte) {
    // Two characters of three UTF-8 bytes each need 6 bytes: more than 3n + 1 with bit 2 cleared.
    char16_t* s = newHostStringFromInternal(engine, u"\u20ac\u20ac", charset::multiByte, MeasureText);
    EXPECT_EQ(stringHeader(s)->charset, charset::multiByte);
    // Seven bytes: six of text and the terminator.
    EXPECT_EQ(std::memcmp(s, "\xe2\x82\xac\xe2\x82\xac", 7), 0);
    releaseString(engine, s);
    // The same size rule for an engine string, with the length given instead of measured: 3 * 3 +
    // 1 = 10 bytes, which the nine bytes of text and their terminator fill completely.
    char16_t* t = newStringConverted(engine, u"\u20ac\u20ac\u20ac", charset::engine, charset::multiByte, 3);
    EXPECT_EQ(std::memcmp(t, "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac", 10), 0);
    releaseString(engine, t);
}

TEST_F(StringHeapTest, ConstructorsFromOtherSets) {
    char16_t* a = newStringFromHostText(engine, "plain \xe9t\xe9", MeasureText);
    EXPECT_EQ(textOf(a), u"plain \u00e9t\u00e9");
    EXPECT_EQ(newStringFromHostText(engine, nullptr, MeasureText), emptyString(engine));
    // Four UTF-8 bytes become a surrogate pair, so the five bytes give three cells. The result
    // cannot be sized by counting characters.
    char16_t* b = newStringFromSet(engine, "\xf0\x9f\x98\x80!", charset::multiByte, MeasureText);
    EXPECT_EQ(textOf(b), u"\U0001F600!") << "a character beyond the plane takes two cells";
    char16_t* astral = newStringConverted(engine, "\xf0\x9f\x98\x80\xf0\x9f\x98\x81", charset::multiByte,
                                          charset::engine, MeasureText);
    EXPECT_EQ(textOf(astral), u"\U0001F600\U0001F601") << "two characters, four cells";
    releaseString(engine, astral);
    // The source is already in the engine's own set, so the text has to come through unchanged.
    char16_t* c = newStringFromSet(engine, u"wide", charset::engine, MeasureText);
    EXPECT_EQ(textOf(c), u"wide");
    for (char16_t* s : {a, b, c}) releaseString(engine, s);
}

TEST_F(StringHeapTest, ForeignBuffersAreMeasuredInsideTheirBounds) {
    char latin1[17] = "abc";
    char16_t* s = newStringFromForeignBuffer(engine, latin1, 8, charset::hostNative, charset::engine, sizeof latin1);
    // The text ends after three characters, but the length stays that of the buffer. Hence only
    // the first three are compared below.
    EXPECT_EQ(stringLength(s), 8u) << "sized for the buffer's characters";
    EXPECT_EQ(std::u16string(s, 3), u"abc");
    releaseString(engine, s);
    // A buffer filled to its end with no room for a terminator is read only inside its bounds.
    char full[4] = {'w', 'x', 'y', 'z'};
    // The count passed is 2, yet all four bytes are read as characters, up to the size in bytes
    // given last.
    char16_t* f = newStringFromForeignBuffer(engine, full, 2, charset::hostNative, charset::engine, sizeof full);
    EXPECT_EQ(textOf(f), u"wxyz");
    releaseString(engine, f);
    // Five bytes hold three characters, so here the length in characters and the length in bytes
    // differ.
    char utf8[16] = "\xc3\xa9t\xc3\xa9";
    char16_t* u = newStringFromForeignBuffer(engine, utf8, 3, charset::multiByte, charset::engine, sizeof utf8);
    EXPECT_EQ(textOf(u), u"\u00e9t\u00e9");
    releaseString(engine, u);
    char16_t wide[6] = u"hi";
    char16_t* w = newStringFromForeignBuffer(engine, wide, 2, charset::engine, charset::engine, sizeof wide);
    EXPECT_EQ(textOf(w), u"hi");
    releaseString(engine, w);
}

// detail is the number expected in the second cell of errorDetail, which tells the constructors
// apart, since all of them raise the same error.
struct FailingConversion {
    const char* name;
    int detail;
    std::function<char16_t*(Engine*)> make;
};

class ConversionFailure : public ValueTest, public ::testing::WithParamInterface<FailingConversion> {};

TEST_P(ConversionFailure, RaisesInternalErrorWithItsDetailAndFreesTheBlock) {
    const FailingConversion& c = GetParam();
    uint32_t blocksBefore = host.heaps.liveBlocks();
    // Both converters are set to fail at their first conversion, so a case need not know which of
    // them its character set goes through.
    host.stringConverter.failConversionAt(1);
    host.fileNameConverter.failConversionAt(1);
    EXPECT_EQ(raised([&] { c.make(engine); }), 51);
    EXPECT_EQ(engine->errorDetail[0], 3u);
    EXPECT_EQ(engine->errorDetail[1], uint32_t(c.detail));
    // The block was allocated before its text was converted, so the constructor has to free it on
    // the way out; the caller gets no pointer to release.
    EXPECT_EQ(host.heaps.liveBlocks(), blocksBefore);
    // Passing 0 turns the failure off again, also in the converter that the case did not use.
    host.stringConverter.failConversionAt(0);
    host.fileNameConverter.failConversionAt(0);
}

// Every case passes an explicit length. The last two expect the same detail, 4. The case name
// becomes part of the test's name, so it has to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ConversionFailure,
    ::testing::Values(
        FailingConversion{"fromSet", 1, [](Engine* e) { return newStringFromSet(e, "x\xe9", charset::hostNative, 2); }},
        FailingConversion{
            "converted", 2,
            [](Engine* e) { return newStringConverted(e, u"ab", charset::engine, charset::multiByte, 2); }},
        FailingConversion{"hostFromInternal", 3,
                          [](Engine* e) { return newHostStringFromInternal(e, u"ab", charset::multiByte, 2); }},
        FailingConversion{
            "hostConverted", 4,
            [](Engine* e) { return newHostStringConverted(e, u"ab", charset::engine, charset::multiByte, 2); }},
        FailingConversion{"foreignBuffer", 4,
                          [](Engine* e) {
                              static char buffer[8] = "abc";
                              return newStringFromForeignBuffer(e, buffer, 3, charset::hostNative, charset::engine, 8);
                          }}),
    [](const ::testing::TestParamInfo<FailingConversion>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vkscript::testing
