// The engine builds its keyword table from its language module at creation.
#include "compiler/keyword_table.h"
#include "compiler/token_ids.h"
#include "engine/engine_fixture.h"

namespace vkscript::testing {
namespace {

TEST_F(EngineTest, CreationBuildsTheKeywordTableFromTheLanguageModule) {
    vkhost::MessageTexts* texts = host.memoryResources.module(vkhost::TestHost::languageFileName("EN"));
    ASSERT_NE(texts, nullptr);
    (*texts)[token::Dim + 1] = u"Dim";
    (*texts)[token::ForAll + 1] = u"ForAll";
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->keywordTable, nullptr);
    EXPECT_EQ(engine->keywordTable->lookup(u"dim"), token::Dim);
    EXPECT_EQ(engine->keywordTable->lookup(u"FORALL"), token::ForAll);
    EXPECT_EQ(engine->keywordTable->lookup(u"Sub"), -1);  // not in this module: an empty text
    destroy(engine);
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
}

}  // namespace
}  // namespace vkscript::testing
