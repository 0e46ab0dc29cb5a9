// A host class's default method: kept in its class record rather than among its named members,
// walked first among the methods and named by the keyword New.
#include <cstring>

#include "browse_fixture.h"

namespace vkscript::testing {
namespace {

constexpr GUID meterId{0x5A5A0003, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
const uint32_t subTypes[] = {10};
const HostMethodDescription meterMethods[] = {{u"Create", 9, subTypes, nullptr, 0, 0x10, 0, 0},
                                              {u"Reset", 5, subTypes, nullptr, 0, 0, 0, 0}};

}  // namespace

TEST_F(HostMemberTest, ADefaultMethodIsWalkedFirstUnderTheKeywordNew) {
    const GUID* const meterIdentifiers[] = {&meterId, &baseId, &noId};
    HostClassDescription meter{};
    meter.charset = charset::engine;
    meter.name = u"Meter";
    meter.identifier = 0;
    meter.parentIdentifier = 1;
    meter.methodCount = 2;
    meter.methods = meterMethods;
    meter.defaultMemberName = u"Reading";
    meter.defaultMemberValue = 7;
    ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, meterIdentifiers, &meter, 3, nullptr),
              status::ok);
    uint16_t meterRecord = 0;
    Module* module = definitions;
    ASSERT_EQ(ops().findSymbolByKind(engine, &module, 0, u"METER", &meterRecord), status::ok);

    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createClassBrowser(engine, module, meterRecord, 4, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"New", "RESET"})) << "the default method has no name of its own";
    EXPECT_EQ(o->operations->next(o), status::noElement);
    EXPECT_EQ(name(o), "RESET") << "the end leaves the cursor where it was";
    ASSERT_EQ(o->operations->restart(o), status::ok);
    EXPECT_EQ(name(o), "New");
    EXPECT_EQ(o->operations->categoryOfElement(o), 18u);
    uint32_t defaultRecord = o->operations->offsetOfElement(o);
    EXPECT_NE(defaultRecord, 0u);

    uint8_t d[330];
    auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
    auto dword = [&](int at) { return uint32_t(word(at) | uint32_t(word(at + 2)) << 16); };
    auto text = [&](int at) { return utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(dword(at)))); };
    void* made = nullptr;
    ASSERT_EQ(o->operations->describeElement(o, &made), status::ok);
    std::memcpy(d, made, sizeof d);
    EXPECT_EQ(ops().releaseDescription(engine, made), status::ok);
    EXPECT_EQ(word(4), DescribesMember);
    EXPECT_EQ(dword(12), 2u) << "a method";
    EXPECT_EQ(text(16), "New");
    EXPECT_EQ(word(24), defaultRecord);
    EXPECT_EQ(word(26), meterRecord);
    EXPECT_EQ(dword(44), 9u) << "its member number";
    EXPECT_EQ(text(48), "READING") << "the class's default member name";

    // An ordinary method keeps its own name in the description.
    ASSERT_EQ(o->operations->next(o), status::ok);
    ASSERT_EQ(o->operations->describeElement(o, &made), status::ok);
    std::memcpy(d, made, sizeof d);
    EXPECT_EQ(ops().releaseDescription(engine, made), status::ok);
    EXPECT_EQ(text(16), "RESET");
    EXPECT_EQ(dword(44), 5u);
    release(o);

    // The class record's slot holds that method, as the class description shows.
    ASSERT_EQ(ops().describeHostClass(engine, &meterId, d), status::ok);
    EXPECT_EQ(dword(86), defaultRecord);
    EXPECT_EQ(text(80), "READING");
    EXPECT_EQ(word(84), 7);

    // Data members are walked without it.
    ASSERT_EQ(ops().createClassBrowser(engine, module, meterRecord, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"SIZE"})) << "the parent's property";
    release(o);

    // An object of the class shows it first too.
    Value v{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &meterId, &v), status::ok);
    ASSERT_EQ(ops().createObjectScopeBrowser(engine, v.payload.object, 4, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"New", "RESET"}));
    release(o);
    ops().releaseHostObjectRef(engine, v.payload.object);
}

}  // namespace vkscript::testing
