// The platform constants of conditional compilation: names compared ignoring case, their
// defined flags, and names that are none of them put to the host.
#include "engine_fixture.h"

namespace vkscript::testing {
namespace {

constexpr int32_t requestIsNameDefined = 52;

TEST_F(EngineTest, PlatformConstantNamesAnswerByTheirFlag) {
    Engine* engine = createOrFail();  // platform code 4: names 2, 3 and 5 defined; OLE: name 13
    ASSERT_NE(engine, nullptr);
    struct Case {
        const char16_t* name;
        int defined;
    };
    const Case cases[] = {{u"PLATFORM1", 0}, {u"platform2", 1},  {u"Platform3", 1}, {u"PLATFORM4", 0},
                          {u"PLATFORM5", 1}, {u"TEXT 54687", 1}, {u"PLATFORM14", 0}};
    for (const Case& c : cases) EXPECT_EQ(isPlatformConstantDefined(*engine, c.name), c.defined) << utf8Of(c.name);
    EXPECT_TRUE(recorder.requests().empty()) << "known names are not put to the host";
    destroy(engine);
}

// The thirteenth name (the OLE text of the creation texts) is defined only when the host
// allows OLE; known names are answered by their flag, also 0, without asking the host.
TEST_F(EngineTest, TheOleNameFollowsTheCreationsOleFlag) {
    Engine* engine = nullptr;
    ASSERT_EQ(
        createFor(&vkhost::RequestRecorder::callback, &engine, "EN", charset::engine, nullptr, nullptr, 11, 22, 0, 0),
        status::ok);
    recorder.answer(requestIsNameDefined, 1);
    EXPECT_EQ(isPlatformConstantDefined(*engine, u"TEXT 54687"), 0);
    EXPECT_EQ(isPlatformConstantDefined(*engine, u"PLATFORM1"), 0);
    for (const vkhost::RecordedRequest& r : recorder.requests()) EXPECT_NE(r.request, requestIsNameDefined);
    destroy(engine);
}

TEST_F(EngineTest, OtherNamesArePutToTheHost) {
    Engine* engine = createOrFail();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(isPlatformConstantDefined(*engine, u"MYHOST"), 0);
    recorder.answer(requestIsNameDefined, 7);
    EXPECT_EQ(isPlatformConstantDefined(*engine, u"MYHOST"), 1);
    ASSERT_EQ(recorder.requests().size(), 2u);
    const vkhost::RecordedRequest& asked = recorder.requests()[1];
    EXPECT_EQ(asked.engine, engine);
    EXPECT_EQ(asked.request, requestIsNameDefined);
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(asked.argument)), "MYHOST");
    destroy(engine);
}

}  // namespace
}  // namespace vkscript::testing
