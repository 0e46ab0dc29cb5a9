// A host class's default method: kept in its class record rather than among its named members,
// walked first among the methods and named by the keyword New.
#include <cstring>

#include "browse_fixture.h"
#include "runtime/host_objects.h"

namespace vkscript::testing {
namespace {

// Defines two host classes with a creation member and checks that browsing puts this member first
// and calls it New. Dial is made by a running script, and its object is then found through the
// messages the test host recorded. Meter is walked by its class record, and its member and class
// descriptions are compared with each other. Both tests need the classes defined before a compile
// or a lookup names them, and both lean on the fixture's Base, which adds the SIZE property.
constexpr GUID meterId{0x5A5A0003, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
const uint32_t subTypes[] = {10};
const HostMethodDescription meterMethods[] = {{u"Create", 9, subTypes, nullptr, 0, 0x10, 0, 0},
                                              {u"Reset", 5, subTypes, nullptr, 0, 0, 0, 0}};

// The list holds the result's type first and then the parameters' types. Make has one parameter,
// of type 2, so New Dial(4) reaches the host as "Long 4".
const uint32_t makeTypes[] = {10, 2};
const HostMethodDescription dialMethods[] = {{u"Make", 11, makeTypes, nullptr, 1, 0x10, 0, 0},
                                             {u"Reset", 5, subTypes, nullptr, 0, 0, 0, 0}};
constexpr GUID dialId{0x5A5A0004, 1, 2, {4, 4, 4, 4, 4, 4, 4, 4}};

// A class with methods, a child of the fixture's Base (identifiers: its own, Base's, none).
HostClassDescription classWithMethods(const char16_t* name, const HostMethodDescription* methods, uint16_t count) {
    // Fields not set here stay zero: identifier 0 picks the class's own entry in the table given
    // to defineHostClass, and there are no properties. The method table is stored as a pointer, so
    // it has to outlive the description.
    HostClassDescription d{};
    d.charset = charset::engine;
    d.name = name;
    d.parentIdentifier = 1;
    d.methodCount = count;
    d.methods = methods;
    return d;
}

}  // namespace

// With the creation path live: a script makes the object through the creation member, and the
// object shows that member first; an object of a class without one shows no such member.
TEST_F(HostMemberTest, AnObjectTheScriptMadeThroughItsCreationMemberShowsItFirst) {
    const GUID* const dialIdentifiers[] = {&dialId, &baseId, &noId};
    HostClassDescription dial = classWithMethods(u"Dial", dialMethods, 2);
    ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, dialIdentifiers, &dial, 4, nullptr),
              status::ok);
    Module* module = compiled(u"Prog",
                              u"Public d As Dial, g As Gauge\nSub Main\n  Set d = New Dial(4)\n  Set g = New Gauge\n"
                              u"End Sub\n");
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Main"), 0, nullptr, 0), RunOk);
    ASSERT_EQ(hostClass.creations, (std::vector<std::string>{"Long 4", ""}));
    std::vector<HostObject*> made;
    // The script hands back no handles, so they come from the recorded messages. The order is that
    // of the two New statements: made[0] is the Dial and made[1] the Gauge.
    for (const vkhost::RecordedMessage& m : hostClass.messages())
        if (m.message == 261) made.push_back(objectMapFind(engine->objectRegistry, m.handle));
    ASSERT_EQ(made.size(), 2u);
    ASSERT_NE(made[0], nullptr);
    ASSERT_NE(made[1], nullptr);

    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createObjectScopeBrowser(engine, made[0], 4, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"New", "RESET"}));
    release(o);
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, made[1], 4, charset::engine, &o), status::noElement)
        << "a class without methods, and no creation member";
    // The same Gauge object does open for its data members, so the refusal above concerned the
    // methods alone.
    ASSERT_EQ(ops().createObjectScopeBrowser(engine, made[1], 1, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"LEVEL", "SIZE"}));
    release(o);
}

TEST_F(HostMemberTest, ADefaultMethodIsWalkedFirstUnderTheKeywordNew) {
    const GUID* const meterIdentifiers[] = {&meterId, &baseId, &noId};
    HostClassDescription meter = classWithMethods(u"Meter", meterMethods, 2);
    // This name is separate from the method's name Create: the description below gives New as the
    // element's name and READING as the class's default member.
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
    // Kept to compare with two other sources: the member description holds it at offset 24 and the
    // class description at offset 86.
    uint32_t defaultRecord = o->operations->offsetOfElement(o);
    EXPECT_NE(defaultRecord, 0u);

    // The readers below capture d by reference and so read whichever description it holds last.
    // They join single bytes, low byte first, because fields such as the one at 86 are not aligned
    // to four.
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
    // The value comes with a reference to the new engine object, which the test gives back after
    // the browser is released.
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &meterId, &v), status::ok);
    ASSERT_EQ(ops().createObjectScopeBrowser(engine, v.payload.object, 4, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"New", "RESET"}));
    release(o);
    ops().releaseHostObjectRef(engine, v.payload.object);
}

}  // namespace vkscript::testing
