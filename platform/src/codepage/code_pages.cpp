// The two 8-bit pages CP_ACP can be: Windows-1252 and the double-byte test page (see code_page.h).
#include <atomic>
#include "code_page_internal.h"
#include "platform/code_page.h"

namespace vkcodepage {
namespace {

// One switch for the whole process. decodeAnsi and encodeAnsi read it once per text, so a switch
// made by another thread cannot mix two pages in one result.
std::atomic<bool> doubleBytePage{false};

// Windows-1252 between 0x80 and 0x9F; the unassigned bytes map to themselves.
constexpr char16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char16_t windows1252Decode(unsigned char b) { return b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : char16_t(b); }

int windows1252Encode(char32_t c) {
    // Outside 0x80 to 0x9F the page equals Latin-1. The search below turns U+20AC into 0x80 and
    // U+0081 into 0x81, while U+0080 is not in the table and gives -1.
    if (c < 0x80 || (c >= 0xA0 && c < 0x100)) return int(c);
    for (int i = 0; i < 32; ++i)
        if (kWindows1252High[i] == c) return 0x80 + i;
    return -1;
}

// The double-byte test page: 60 lead bytes times 188 trail bytes from U+4E00 on.
constexpr char32_t kDoubleByteBase = 0x4E00;
constexpr int kTrailCount = 188;
constexpr int kLeadCount = 60;
constexpr char32_t kHalfWidthBase = 0xFF60;

// Joins the two lead ranges into one index: 0x81 to 0x9F give 0 to 30, 0xE0 to 0xFC give 31 to 59.
// The gap between them holds the single-byte half-width characters.
int leadIndex(unsigned char b) {
    if (b >= 0x81 && b <= 0x9F) return b - 0x81;
    if (b >= 0xE0 && b <= 0xFC) return 31 + (b - 0xE0);
    return -1;
}
// 0x40 to 0x7E give 0 to 62 and 0x80 to 0xFC give 63 to 187; 0x7F is no trail byte. These ranges
// overlap the lead bytes and ASCII letters, so a byte's role depends on what precedes it.
int trailIndex(unsigned char b) {
    if (b >= 0x40 && b <= 0x7E) return b - 0x40;
    if (b >= 0x80 && b <= 0xFC) return 63 + (b - 0x80);
    return -1;
}
// leadByte and trailByte undo leadIndex and trailIndex; they must change together, or encoded text
// no longer decodes to itself. The index has to be within kLeadCount or kTrailCount.
unsigned char leadByte(int index) { return static_cast<unsigned char>(index < 31 ? 0x81 + index : 0xE0 + index - 31); }
unsigned char trailByte(int index) { return static_cast<unsigned char>(index < 63 ? 0x40 + index : 0x80 + index - 63); }

char16_t testPageSingle(unsigned char b) {
    // 0xA0 to 0xDF become U+FF60 to U+FF9F; the other bytes that are not lead bytes keep their
    // value.
    return b >= 0xA0 && b <= 0xDF ? char16_t(kHalfWidthBase + (b - 0xA0)) : char16_t(b);
}

// Appends the bytes of `c` in the test page; false when the page lacks it.
bool testPageEncode(char32_t c, std::string& out) {
    // These are the single bytes that testPageSingle maps to themselves: 0x00 to 0x80 and 0xFD to
    // 0xFF.
    if (c <= 0x80 || (c >= 0xFD && c <= 0xFF)) {
        out += char(c);
        return true;
    }
    if (c >= kHalfWidthBase && c < kHalfWidthBase + 0x40) {
        out += char(0xA0 + (c - kHalfWidthBase));
        return true;
    }
    if (c >= kDoubleByteBase && c < kDoubleByteBase + kLeadCount * kTrailCount) {
        // U+5000 has index 512, which is 2 * 188 + 136, so the bytes are 0x83 and 0xC9. The last
        // character of the range is U+7A0F, with index 11279.
        int index = int(c - kDoubleByteBase);
        out += char(leadByte(index / kTrailCount));
        out += char(trailByte(index % kTrailCount));
        return true;
    }
    return false;
}

}  // namespace

// On Windows-1252 this is false for every byte, so callers that step with characterBytes advance
// one byte at a time.
bool isLeadByte(unsigned char byte) { return doubleBytePage.load(std::memory_order_relaxed) && leadIndex(byte) >= 0; }

std::u16string decodeAnsi(std::string_view ansi, bool* malformed) {
    bool doubleByte = doubleBytePage.load(std::memory_order_relaxed);
    bool bad = false;
    std::u16string out;
    out.reserve(ansi.size());
    for (size_t i = 0; i < ansi.size(); ++i) {
        auto b = static_cast<unsigned char>(ansi[i]);
        if (!doubleByte) {
            out += windows1252Decode(b);
            continue;
        }
        int lead = leadIndex(b);
        if (lead < 0) {
            out += testPageSingle(b);
            continue;
        }
        // A lead byte at the very end has no trail byte and counts as malformed, like one followed
        // by a byte outside the trail ranges.
        int trail = i + 1 < ansi.size() ? trailIndex(static_cast<unsigned char>(ansi[i + 1])) : -1;
        if (trail < 0) {
            // Only the lead byte is replaced: 0x81 0x20 gives U+FFFD and then a space.
            out += u'\uFFFD';
            bad = true;
            continue;
        }  // the next byte stands on its own
        out += char16_t(kDoubleByteBase + lead * kTrailCount + trail);
        ++i;
    }
    if (malformed) *malformed = bad;
    return out;
}

std::string encodeAnsi(std::u16string_view wide, std::string_view fallback, bool* usedFallback) {
    bool doubleByte = doubleBytePage.load(std::memory_order_relaxed);
    bool used = false;
    std::string out;
    out.reserve(wide.size());
    for (size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        // A surrogate pair is one character, which neither page has.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            // 0xD83D 0xDE00 becomes 0x1F600. Joining the pair makes it yield one fallback instead
            // of two; a lone surrogate keeps its value and yields one of its own.
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        }
        bool done;
        if (doubleByte) {
            done = testPageEncode(c, out);
        } else {
            int b = windows1252Encode(c);
            done = b >= 0;
            if (done) out += char(b);
        }
        if (!done) {
            // The fallback is appended as bytes of the page and is not checked; it may be longer
            // than one byte.
            out += fallback;
            used = true;
        }
    }
    if (usedFallback) *usedFallback = used;
    return out;
}

unsigned char upperAnsiByte(unsigned char b) {
    if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 0x20);
    // The test page has case only for ASCII letters. Lead bytes therefore come back unchanged,
    // which lstrcmpiA relies on when it folds a byte before testing it.
    if (doubleBytePage.load(std::memory_order_relaxed)) return b;
    // Windows-1252: the Latin-1 small letters (not the division sign, not sharp s) and four above 0x80.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 0x20);
    // These capitals lie outside the fixed distance of 0x20 used above, so each is paired by hand.
    switch (b) {
        case 0x9A:
            return 0x8A;  // š
        case 0x9C:
            return 0x8C;  // œ
        case 0x9E:
            return 0x8E;  // ž
        case 0xFF:
            return 0x9F;  // ÿ
        default:
            return b;
    }
}

}  // namespace vkcodepage

void useDoubleByteTestPage(bool on) { vkcodepage::doubleBytePage.store(on); }
bool doubleByteTestPageInUse() { return vkcodepage::doubleBytePage.load(); }

extern "C" BOOL IsDBCSLeadByte(BYTE byte) { return vkcodepage::isLeadByte(byte) ? TRUE : FALSE; }
