// The built English language module holds the engine's creation texts and the run-time error texts.
#include <gtest/gtest.h>
#include <set>
#include "module_builder.h"

namespace {

constexpr uint32_t ERROR_TEXT_BASE = 0xD300;

class LanguageModule : public ::testing::Test {
protected:
    void SetUp() override {
        module_.reset(resourceModuleOpen(LANGUAGE_MODULE_EN));
        ASSERT_TRUE(module_) << LANGUAGE_MODULE_EN;
    }
    std::u16string text(uint32_t id) const {
        std::u16string_view t;
        return resourceString(module_.get(), id, &t) ? std::u16string(t) : std::u16string();
    }
    bool has(uint32_t id) const { return resourceString(module_.get(), id, nullptr); }
    // The conversions of a printf-style text, in order ("sd" for "%s ... %d"); "%%" is not one.
    static std::string conversions(const std::u16string& t) {
        std::string out;
        for (size_t i = 0; i < t.size(); ++i) {
            if (t[i] != u'%') continue;
            if (i + 1 < t.size() && t[i + 1] == u'%') {
                ++i;
                continue;
            }
            size_t k = i + 1;
            while (k < t.size() && std::u16string_view(u"-+ #0123456789.hlL").find(t[k]) != std::u16string_view::npos)
                ++k;
            out += k < t.size() ? static_cast<char>(t[k]) : '?';
            i = k;
        }
        return out;
    }
    ModulePtr module_;
};

TEST_F(LanguageModule, HasTheNineCreationTexts) {
    for (uint32_t id : {54023u, 54632u, 54539u, 54540u, 54633u, 54634u, 54635u, 54687u, 54223u})
        EXPECT_TRUE(has(id)) << id;
    EXPECT_EQ(text(54539), u"True");
    EXPECT_EQ(text(54540), u"False");
    EXPECT_EQ(text(54632), u"Null");
    // The fallback message and the exception description are error texts 7 and 207.
    EXPECT_EQ(text(54023), text(ERROR_TEXT_BASE + 7));
    EXPECT_EQ(text(54223), text(ERROR_TEXT_BASE + 207));
    // Templates: the position takes a name then a line; nested Execute names take the depth.
    EXPECT_EQ(conversions(text(54633)), "sd");
    EXPECT_EQ(conversions(text(54635)), "d");
    EXPECT_EQ(conversions(text(54634)), "");
    EXPECT_NE(text(54634), text(54635));
    for (char16_t c : text(54687))
        EXPECT_TRUE((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) << "a constant name";
}

// Every number the engine raises has its own text.
const uint16_t RAISED[] = {
    1,   3,   5,   6,   7,   9,   11,  13,  14,  18,  19,  20,  24,  25,  26,  27,  28,  31,  32,  35,
    37,  38,  39,  44,  45,  46,  47,  48,  49,  51,  53,  54,  55,  57,  59,  60,  62,  63,  68,  70,
    74,  75,  76,  91,  92,  94,  98,  99,  100, 101, 102, 104, 105, 120, 149, 150, 151, 152, 153, 156,
    158, 159, 160, 161, 162, 164, 165, 166, 168, 169, 170, 171, 172, 174, 175, 176, 177, 178, 179, 181,
    182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194, 195, 196, 197, 198, 199, 200, 201,
    202, 203, 204, 205, 206, 207, 208, 209, 210, 211, 212, 213, 214, 216, 217, 218, 219, 220, 221,
};

TEST_F(LanguageModule, ErrorTextsForEveryRaisedNumber) {
    std::set<std::u16string> seen;
    for (uint16_t n : RAISED) {
        std::u16string t = text(ERROR_TEXT_BASE + n);
        EXPECT_FALSE(t.empty()) << n;
        EXPECT_TRUE(seen.insert(t).second) << "error " << n << " repeats another error's text";
    }
    const std::pair<uint16_t, std::u16string> wording[] = {
        {6, u"Overflow"},      {11, u"Division by zero"},     {13, u"Type mismatch"},  {9, u"Subscript out of range"},
        {7, u"Out of memory"}, {20, u"Resume without error"}, {53, u"File not found"}, {94, u"Invalid use of Null"},
    };
    for (const auto& [n, want] : wording) EXPECT_EQ(text(ERROR_TEXT_BASE + n), want) << n;
}

TEST_F(LanguageModule, UnusedNumbersAreAbsentAndNothingPast221) {
    std::set<uint16_t> raised(std::begin(RAISED), std::end(RAISED));
    for (uint32_t n = 0; n <= 0xFF; ++n)
        EXPECT_EQ(has(ERROR_TEXT_BASE + n), raised.count(static_cast<uint16_t>(n)) == 1) << n;
}

TEST_F(LanguageModule, InsertsOnlyWhereTheRaiserFillsThem) {
    // The text is formatted with the two detail words, so a stray conversion would read garbage.
    for (uint16_t n : RAISED) {
        std::string want = n == 51 ? "dd" : n == 213 ? "ss" : (n >= 149 && n <= 152) ? "s" : "";
        EXPECT_EQ(conversions(text(ERROR_TEXT_BASE + n)), want) << n;
    }
}

}  // namespace
