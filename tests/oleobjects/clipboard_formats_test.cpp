// Registered clipboard formats: one id per name from 0xC000, names read back and cut.
#include <cstring>
#include <string>
#include "leak_check.h"
#include "platform/clipboard.h"

namespace {

using ClipboardFormats = LeakCheckTest;

// The second name shows that different names get different ids, and the upper-case spelling shows
// that the lookup ignores case.
TEST_F(ClipboardFormats, OneNameOneIdIgnoringCase) {
    UINT embedded = RegisterClipboardFormatA("Embedded Object");
    UINT link = RegisterClipboardFormatA("Link Source");
    // Both ends of the range matter: an id above 0xFFFF would lose bits when cast to the 16-bit
    // CLIPFORMAT.
    EXPECT_GE(embedded, 0xC000u);
    EXPECT_LE(embedded, 0xFFFFu);
    EXPECT_NE(embedded, link);
    EXPECT_EQ(RegisterClipboardFormatA("Embedded Object"), embedded);
    EXPECT_EQ(RegisterClipboardFormatA("EMBEDDED OBJECT"), embedded);
    // The count is taken once both names exist, so the lower-case "link source" must find the
    // existing entry and not add a third.
    long before = clipboardRegisteredFormats();
    RegisterClipboardFormatA("link source");
    EXPECT_EQ(clipboardRegisteredFormats(), before);
}

TEST_F(ClipboardFormats, NullOrEmptyNamesAreRefused) {
    EXPECT_EQ(RegisterClipboardFormatA(nullptr), 0u);
    EXPECT_EQ(RegisterClipboardFormatA(""), 0u);
}

TEST_F(ClipboardFormats, NamesReadBackAsRegisteredAndCut) {
    UINT format = RegisterClipboardFormatA("Object Descriptor");
    char buffer[64];
    // The returned length leaves out the terminator: 6 + 1 + 10 characters make 17.
    EXPECT_EQ(GetClipboardFormatNameA(format, buffer, sizeof buffer), 17);
    EXPECT_STREQ(buffer, "Object Descriptor");
    char shortBuffer[7];
    // The fill leaves no stray zero byte, so the string can only end at 6 if the call writes the
    // terminator into the seventh byte itself.
    std::memset(shortBuffer, 'x', sizeof shortBuffer);
    EXPECT_EQ(GetClipboardFormatNameA(format, shortBuffer, sizeof shortBuffer), 6);
    EXPECT_STREQ(shortBuffer, "Object");
    // A size of 1 has room for the terminator alone, so no characters are copied and the earlier
    // text is wiped.
    EXPECT_EQ(GetClipboardFormatNameA(format, buffer, 1), 0);
    EXPECT_STREQ(buffer, "");
}

TEST_F(ClipboardFormats, StandardAndUnknownFormatsHaveNoName) {
    char buffer[16] = "unchanged";
    EXPECT_EQ(GetClipboardFormatNameA(CF_METAFILEPICT, buffer, sizeof buffer), 0);
    EXPECT_EQ(GetClipboardFormatNameA(0xFFFF, buffer, sizeof buffer), 0);
    // The format is a registered one here, so the 0 comes from the null buffer.
    EXPECT_EQ(GetClipboardFormatNameA(RegisterClipboardFormatA("Native"), nullptr, 16), 0);
}

}  // namespace
