// Where the language module is looked for: the code's file, the engine library's folder, then
// the same for the default language; and which language the engine ends up with.
#include <cstdio>
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

using vkhost::MessageTexts;
using vkhost::TestHost;

// SetUp takes the EN module out of the host's memory resources, so a test decides for itself which
// languages can be found, the default one included.
class LanguageModuleTest : public EngineTest {
protected:
    void SetUp() override { host.memoryResources.removeModule(TestHost::languageFileName("EN")); }
    // Takes a complete file name, so short names such as "@FR" have to go through resolve first.
    void provide(const std::string& fileName) { host.memoryResources.addModule(fileName, TestHost::creationTexts()); }
};

struct LanguageCase {
    const char* name;
    // A null code asks for no particular language, and the search then starts at EN.
    const char* code;                  // asked for
    std::vector<std::string> present;  // module files the host has ("@XX": in the library folder)
    ApiStatus expected;
    // Keeps the spelling of the code asked for: "fr" stays "fr" although the file name has it in
    // upper case. It is not compared when creation fails, since there is no engine to read.
    const char* language;            // the engine's language afterwards
    std::vector<std::string> asked;  // file names asked of the resource service, in order
};

void PrintTo(const LanguageCase& c, std::ostream* out) { *out << c.name; }

// Turns the table's short names into file names: "FR" gives the plain language file name, "@FR"
// drops the mark and gives FR's file in the library folder.
std::string resolve(const std::string& name) {
    return name[0] == '@' ? TestHost::libraryFolderFileName(name.substr(1)) : TestHost::languageFileName(name);
}

class LanguageSearch : public LanguageModuleTest, public ::testing::WithParamInterface<LanguageCase> {};

TEST_P(LanguageSearch, FindsTheModuleInOrder) {
    const LanguageCase& c = GetParam();
    // The modules must be in place before create, because the search runs inside it.
    for (const std::string& name : c.present) provide(resolve(name));
    // Starting from null lets the check below tell a refused creation from a successful one.
    Engine* engine = nullptr;
    EXPECT_EQ(create(&engine, c.code), c.expected);
    if (engine) {
        EXPECT_STREQ(engine->languageCode, c.language);
        destroy(engine);
    }
    std::vector<std::string> asked;
    for (const std::string& name : c.asked) asked.push_back(resolve(name));
    // Comparing the whole list checks the order and also that the search stops at the first hit.
    // With only "@EN" present, code XX asks for XX, @XX, EN and @EN; with FR present, code FR asks
    // once.
    EXPECT_EQ(host.memoryResources.requestedNames(), asked);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

// The last argument names each test after its case, so the names must be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Languages, LanguageSearch,
    ::testing::Values(
        LanguageCase{"CodeFound", "FR", {"FR", "EN"}, status::ok, "FR", {"FR"}},
        LanguageCase{"CodeUpperCasedInTheName", "fr", {"FR"}, status::ok, "fr", {"FR"}},
        LanguageCase{"CodeBesideTheLibrary", "FR", {"@FR", "EN"}, status::ok, "FR", {"FR", "@FR"}},
        LanguageCase{"UnknownCodeFallsBackToDefault", "XX", {"EN"}, status::ok, "EN", {"XX", "@XX", "EN"}},
        LanguageCase{"DefaultBesideTheLibrary", "XX", {"@EN"}, status::ok, "EN", {"XX", "@XX", "EN", "@EN"}},
        LanguageCase{"NoCodeTakesDefault", nullptr, {"EN"}, status::ok, "EN", {"EN"}},
        LanguageCase{"CodeNotLettersTakesDefault", "1/", {"EN"}, status::ok, "EN", {"EN"}},
        LanguageCase{"NothingAnywhere", "FR", {}, status::notAvailable, "", {"FR", "@FR", "EN", "@EN"}}),
    [](const ::testing::TestParamInfo<LanguageCase>& info) { return std::string(info.param.name); });

TEST_F(LanguageModuleTest, MessageTextsComeFromTheChosenLanguage) {
    MessageTexts french = TestHost::creationTexts();
    // Only this text differs from the standard ones, so finding it in trueText shows that the
    // texts were read from the FR module. EN is absent here and cannot have supplied it.
    french[54539] = u"Vrai";
    host.memoryResources.addModule(TestHost::languageFileName("FR"), french);
    Engine* engine = nullptr;
    ASSERT_EQ(create(&engine, "FR"), status::ok);
    EXPECT_EQ(utf8Of(engine->trueText), "Vrai");
    destroy(engine);
}

TEST_F(LanguageModuleTest, MessageStringFallsBackOnceAndConvertsFromHostForm) {
    MessageTexts texts = TestHost::creationTexts();
    texts[100] = u"caf\u00E9";  // beyond plain characters: through the host's form and back
    // Registers the module first; the next statement then replaces its texts through the pointer
    // the host returns.
    provide(TestHost::languageFileName("EN"));
    *host.memoryResources.module(TestHost::languageFileName("EN")) = texts;
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    char16_t* text = loadMessageString(*engine, 100, 0);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::u16string(text), u"caf\u00E9");
    // Text 101 does not exist, so the second number, 100, supplies the result.
    char16_t* fallback = loadMessageString(*engine, 101, 100);
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(std::u16string(fallback), u"caf\u00E9");
    // With the fallback missing too, the result is null: there is one fallback and no further
    // search. A fallback of 0 ends the same way.
    EXPECT_EQ(loadMessageString(*engine, 101, 102), nullptr);
    EXPECT_EQ(loadMessageString(*engine, 101, 0), nullptr);
    destroy(engine);
    // The test releases neither loaded text itself, so this also checks that none of them outlives
    // the engine.
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

TEST(LanguageModuleFileName, IsFormedFromTheCode) {
    char name[32];
    ASSERT_TRUE(languageModuleFileName("de", name, sizeof name));
    EXPECT_STREQ(name, "vklng30DE.res");
    EXPECT_FALSE(languageModuleFileName("d", name, sizeof name));
    EXPECT_FALSE(languageModuleFileName(nullptr, name, sizeof name));
    // The name has 13 characters and needs 14 bytes with its terminator, so a size of 8 is refused
    // rather than cut.
    EXPECT_FALSE(languageModuleFileName("de", name, 8));  // does not fit
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

TEST_F(LanguageModuleTest, DamagedModuleImagesAreRefused) {
    const char garbage[] = "not a resource module at all";
    EXPECT_FALSE(
        host.memoryResources.addModuleImage(vkhost::TestHost::languageFileName("EN"), garbage, sizeof garbage));
    Engine* engine = nullptr;
    // The refused image must not have been registered either: EN stays missing, and creation fails
    // as if nothing had been provided.
    EXPECT_EQ(create(&engine), status::notAvailable);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

// The language module the build makes, read through the platform's reader.
TEST_F(LanguageModuleTest, TheBuiltEnglishModuleCreatesAnEngine) {
    std::string path = vkhost::TestHost::libraryFolderFileName("EN");
    FILE* file = std::fopen(path.c_str(), "rb");
    // The built module is optional for a test run, so its absence skips the test instead of
    // failing it.
    if (!file) GTEST_SKIP() << "no language module built at " << path;
    std::vector<char> bytes;
    char chunk[4096];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) > 0;) bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    // The bytes come from the library folder but are registered under the plain file name, where
    // the search looks first.
    ASSERT_TRUE(
        host.memoryResources.addModuleImage(vkhost::TestHost::languageFileName("EN"), bytes.data(), bytes.size()));
    Engine* engine = nullptr;
    ASSERT_EQ(create(&engine), status::ok);
    EXPECT_NE(engine->trueText, nullptr);
    EXPECT_NE(engine->trueText[0], 0);
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

}  // namespace
}  // namespace vkscript::testing
