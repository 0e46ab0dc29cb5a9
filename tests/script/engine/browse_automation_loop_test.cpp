// A browsed loop variable of a ForAll over an automation collection: at each pass it is the
// element the collection's enumerator gave, and nothing once the loop is over.
#include "automation_test_class.h"
#include "engine/browse_fixture.h"

namespace vkscript::testing {
namespace {

// The fixture pairs an engine with an automation server, whose collection the script walks. The
// server's balance is opened before the base SetUp and read after the base TearDown, so whatever
// the engine takes or drops in between is counted.
class AutomationLoopBrowseTest : public BrowseTest {
protected:
    void SetUp() override {
        server.countFromHere();
        BrowseTest::SetUp();
        engine->oleAllowed = 1;
        ASSERT_EQ(server.start(), S_OK);
    }
    void TearDown() override {
        server.stop();
        BrowseTest::TearDown();
        EXPECT_EQ(server.finish(), "") << "resources left behind";
    }

    TestAutomationServerUse server;
    // A reference to the server's own pointer, so the test sees whatever object the server holds
    // once start() has run.
    IDispatch*& object = server.object;
};

constexpr char16_t WalkSource[] =
    u"Sub Walk(o)\n"               // 1
    u"  Dim total As Long\n"       // 2
    u"  ForAll item In o.Items\n"  // 3
    u"    total = total + 1\n"     // 4
    u"  End ForAll\n"              // 5
    u"  total = 0\n"               // 6
    u"End Sub\n";                  // 7

TEST_F(AutomationLoopBrowseTest, ALoopVariableIsTheElementTheEnumeratorGave) {
    Module* module = compiled(u"WALK", WalkSource);
    ASSERT_NE(module, nullptr);
    struct Seen {
        std::string text;
        ApiStatus read;
        uint16_t type;
    };
    std::vector<Seen> seen;
    // Runs while the script is stopped at the breakpoint. A failed ASSERT in here leaves only the
    // lambda, not the test, so such a pass adds no entry and the size check after the loop catches
    // it.
    auto look = [&] {
        BrowseObject* o = nullptr;
        ASSERT_EQ(
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x40, charset::engine, &o),
            status::ok);
        while (name(o) != "ITEM") ASSERT_EQ(o->operations->next(o), status::ok);
        Value v{};
        ApiStatus read = o->operations->getValue(o, &v);
        seen.push_back({valueText(o), read, uint16_t(v.type & TypeMask)});
        // A string read through getValue belongs to the caller and has to be given back to the
        // engine; values of other types need no release here.
        if (read == status::ok && (v.type & TypeMask) == uint16_t(ValueType::String))
            ops().releaseStringForHost(engine, v.payload.string);
        release(o);
    };
    for (uint16_t line : {uint16_t(4), uint16_t(6)}) {
        ASSERT_EQ(ops().setBreakpoint(engine, 1, module, line, 0), status::ok);
        answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
            if (request == RequestBreakpoint) look();
            return 0;
        };
        Value argument{};
        argument.type = uint16_t(ValueType::Object);
        argument.payload.object = object;
        EXPECT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Walk"), 1, &argument, 0), RunOk);
        // The handler captures locals by reference, so it is removed as soon as the run is over.
        answer = nullptr;
        ASSERT_EQ(ops().clearBreakpoint(engine, 1), status::ok);
    }
    ASSERT_EQ(seen.size(), 4u);
    const char* elements[] = {"one", "two", "three"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(seen[i].text, elements[i]) << "pass " << i;
        EXPECT_EQ(seen[i].read, status::ok) << "pass " << i;
        EXPECT_EQ(seen[i].type, uint16_t(ValueType::String)) << "pass " << i;
    }
    // After the loop the variable stands on no element.
    EXPECT_EQ(seen[3].text, "<null>");
    EXPECT_EQ(seen[3].read, status::notFound);
}

}  // namespace
}  // namespace vkscript::testing
