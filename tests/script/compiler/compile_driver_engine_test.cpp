// A compile over an engine's services: its keyword texts, its source files along the search
// path, its platform constants.
#include <fstream>

#include "compiler/compile_driver.h"
#include "engine/engine_compiler_services.h"
#include "compiler/source_file_stream.h"
#include "compiler_test_support.h"
#include "engine/engine_fixture.h"
#include "scratch_folder.h"

namespace vkscript::testing {
namespace {

// Reads source files and compiles an include through a real engine instead of the in-memory host.
// SetUp writes part.vks to a scratch folder and fills the host's language module with the English
// texts before a test creates its engine. Each test then works on that folder and destroys its
// engine at the end.
class CompileOverEngine : public EngineTest {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.made());
        // The temporary stream closes at the end of this statement, so the file is complete before
        // a test opens it.
        std::ofstream(folder + "/part.vks") << "b = 2\r\nc = 3\r\n";
        // Every text of the English language module, as the test host serves them.
        TestServices english;
        vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
        ASSERT_NE(texts, nullptr);
        for (auto& [id, text] : english.texts) texts->emplace(id, text);
    }
    ScratchFolder scratch{"frontend_engine_test-"};
    // Must stay below scratch: members are initialised in declaration order, and this one reads
    // scratch.
    const std::string folder = scratch.path();
};

TEST_F(CompileOverEngine, SourceFilesAreReadWithTheDefaultExtension) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    std::unique_ptr<SourceFileStream> stream;
    std::u16string path = u16(folder + "/part");
    ASSERT_EQ(SourceFileStream::open(*engine, path, false, stream), 0);
    std::u16string text;
    // A zero unit ends the loop, which is enough here because the file holds no NUL.
    for (char16_t c = stream->nextUnit(); c; c = stream->nextUnit()) text.push_back(c);
    EXPECT_EQ(text, u"b = 2\r\nc = 3\r\n");
    EXPECT_EQ(stream->baseName(), u"part");
    EXPECT_EQ(SourceFileStream::open(*engine, u16(folder + "/none"), false, stream), 27);
    destroy(engine);
}

TEST_F(CompileOverEngine, IncludesAreFoundAlongTheSearchPath) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    std::string searchPath = "/nonexistent;" + folder;
    // The engine gets a pointer into the local string, so searchPath has to outlive the compile;
    // the pointer is cleared again before the engine is destroyed.
    engine->searchPath = searchPath.data();
    EngineCompilerServices services(*engine);
    CompileContext context(services, *engine->keywordTable);
    TextStream source(u"a = 1\n%Include \"part\"\nd = 4\n");
    EXPECT_EQ(compileSource(context, source), 0);
    ASSERT_NE(context.programNode, nullptr);
    // B and C come from part.vks and stand between A and D, so the include was read at its place
    // in the source. The first folder does not exist, so the search went on to the second.
    EXPECT_EQ(namesOfSource(context), (std::vector<std::u16string>{u"A", u"B", u"C", u"D"}));
    engine->searchPath = nullptr;
    destroy(engine);
}

}  // namespace
}  // namespace vkscript::testing
