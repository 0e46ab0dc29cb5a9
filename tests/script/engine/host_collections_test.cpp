// Host collections through the test host's class: ForAll over one (messages 272 to 274), items
// by String key or by key object (271), failing or empty answers, and a collection its host or
// the script let go of.
#include <string>

#include "compiler/codegen_fixture.h"
#include "runtime/object_registry.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"
#include "vkscript/host_collections.h"

namespace vkscript::testing {
namespace {

constexpr GUID bagId{0x0BA60001, 0x1, 0x2, {1, 1, 2, 2, 3, 3, 4, 4}};
constexpr GUID tagId{0x07A60002, 0x1, 0x2, {5, 5, 6, 6, 7, 7, 8, 8}};
constexpr GUID shelfId{0x05E10003, 0x1, 0x2, {9, 9, 1, 1, 2, 2, 3, 3}};
constexpr GUID plainId{0x0F1A0004, 0x1, 0x2, {4, 4, 3, 3, 2, 2, 1, 1}};
constexpr GUID nullId{};
// The position of each id is the number SetUp gives that class: Bag 0, Tag 2, Shelf 3, Plain 4.
// The null id sits at 1 because all four classes name 1 as their parent. Reordering this table
// would pair classes with the wrong ids.
const GUID* const identifiers[] = {&bagId, &nullId, &tagId, &shelfId, &plainId};

// Walks the collection; Stop = n leaves the loop early in the pass that reads the n-th item.
constexpr const char* WalkSource =
    "Sub Walk(c, stopAt As Integer)\n"
    "  On Error GoTo Failed\n"
    "  n = 0\n"
    "  ForAll x In c\n"
    "    n = n + 1\n"
    "    Print x;\n"
    "    If n = stopAt Then Exit ForAll\n"
    "  End ForAll\n"
    "  Print \"/\"; n\n"
    "  Exit Sub\n"
    "Failed:\n"
    "  Print \"error\"; Err\n"
    "  Exit Sub\n"
    "End Sub\n"
    "Sub Pick(c, k As String)\n"
    "  On Error Resume Next\n"
    "  v = c(k)\n"
    "  If Err Then Print \"error\"; Err Else Print v\n"
    "End Sub\n"
    "Sub Drop(c)\n"
    "  On Error Resume Next\n"
    "  ForAll x In c\n"
    "    Print x;\n"
    "    Delete c\n"
    "  End ForAll\n"
    "  Print \"/\"; Err\n"
    "  v = c(\"K1\")\n"
    "  Print \"item\"; Err\n"
    "  ForAll y In c\n"
    "  End ForAll\n"
    "  Print \"loop\"; Err\n"
    "End Sub\n"
    "Sub Plain(p)\n"
    "  On Error Resume Next\n"
    "  ForAll x In p\n"
    "  End ForAll\n"
    "  Print \"loop\"; Err\n"
    "  v = p(\"a\")\n"
    "  Print \"item\"; Err\n"
    "End Sub\n";

// Defines four host classes in the engine, hands objects of the test host to compiled script
// procedures, and compares two records of what happened: the text the script printed and the
// number of messages the host received. Both add up over a test, so a count checked after a second
// walk includes the first one.
class HostCollectionTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        // Requests from the engine end up in the test host, which answers them and keeps the
        // counts the tests read. The lambda reads engine and host through this at each call.
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            return host.answerRequest(engine, request, argument, record);
        };
        // Bag maps String keys to long integers, while Shelf takes objects of class 2, which is
        // Tag, as keys. Tag and Plain declare neither items nor keys; Plain serves as the class
        // that cannot be walked or subscripted.
        ASSERT_EQ(define(u"Bag", 0, 1, 0x01, definition_type::longInteger, definition_type::string), status::ok);
        ASSERT_EQ(define(u"Tag", 2, 1, 0, 0, 0), status::ok);
        ASSERT_EQ(define(u"Shelf", 3, 1, 0x01, definition_type::variant, definition_type::hostClass(2)), status::ok);
        ASSERT_EQ(define(u"Plain", 4, 1, 0, 0, 0), status::ok);
    }
    void TearDown() override {
        // The releases need the engine, so they come before the base class's TearDown. There is
        // one release for each entry, so a value listed twice is released twice.
        for (Value& v : held) ops().releaseHostObjectRef(engine, v.payload.object);
        CodegenTest::TearDown();
    }

    // Returns the status instead of checking it, so that SetUp can stop at the first class that
    // fails. The number passed as 0x60 + id differs for each class: 0x60 for Bag, 0x64 for Plain.
    ApiStatus define(const char16_t* name, uint16_t id, uint16_t parent, uint16_t flags, uint32_t item, uint32_t key) {
        HostClassDescription d{};
        d.charset = charset::engine;
        d.name = name;
        d.identifier = id;
        d.parentIdentifier = parent;
        d.version = 1;
        d.flags = flags;
        d.itemType = item;
        d.keyType = key;
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x60 + id, nullptr);
    }

    // An object of the test host as a Value the engine holds one reference on.
    Value object(vkhost::TestHostClass::Object* o, const GUID& id) {
        Value v{};
        // The id chooses the script class; the host object itself is made by the same newObject
        // call whether it acts as bag, tag, shelf or plain. The check is an EXPECT because a fatal
        // ASSERT cannot be used in a function that returns a value.
        EXPECT_EQ(ops().makeHostObjectValue(engine, o->handle(), &id, &v), status::ok);
        held.push_back(v);
        return v;
    }

    // Returns only what this call printed, by cutting off the output that was there before. With
    // the default stopAt of 0 the walk runs to its end, since n is already 1 when the script first
    // compares it.
    std::string walk(Value collection, int16_t stopAt = 0) {
        Value arguments[2]{collection, {}};
        arguments[1].type = uint16_t(ValueType::Integer);
        arguments[1].payload.integer = stopAt;
        size_t before = output().size();
        EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("WALK"), 2, arguments, 0), status::ok);
        return output().substr(before);
    }
    // Pick runs under On Error Resume Next, so a failing lookup is not lost: the next statement
    // finds Err set and prints its number in place of the item.
    std::string pick(Value collection, const char16_t* key) {
        Value arguments[2]{collection, {}};
        arguments[1].type = uint16_t(ValueType::String);
        arguments[1].payload.string =
            ops().newStringForHost(engine, key, uint32_t(std::char_traits<char16_t>::length(key)), charset::engine);
        size_t before = output().size();
        EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("PICK"), 2, arguments, 0), status::ok);
        return output().substr(before);
    }

    vkhost::TestHostClass host;
    // The values TearDown has to release. object() adds each value it makes, so tests need not
    // release them on their own.
    std::vector<Value> held;
};

TEST_F(HostCollectionTest, ForAllVisitsEveryItemAndSendsNoEndAtTheEnd) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(4);
    // A number prints with a space on each side, which is why two spaces stand between items. The
    // figure after the slash is the number of passes through the body.
    EXPECT_EQ(walk(object(bag, bagId)), " 10  20  30  40 / 4 \n");
    EXPECT_EQ(host.count(MessageBeginIteration), 1);
    // The first item comes with the begin message, so four items need three next steps, and a
    // fourth one to learn that there are no more.
    EXPECT_EQ(host.count(MessageNextItem), 4) << "the fourth next step finds no item";
    EXPECT_EQ(host.count(MessageEndIteration), 0);
    EXPECT_EQ(engine->objectRegistry->liveObjects, 1) << "the loop's reference went with the loop";
}

TEST_F(HostCollectionTest, AnEmptyCollectionSkipsTheBodyWithoutAnEnd) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    Value bag = object(host.newObject(), bagId);
    EXPECT_EQ(walk(bag), "/ 0 \n");
    host.newObject();
    host.itemsGiveNothing = true;
    vkhost::TestHostClass::Object* full = host.newObject();
    full->fillItems(3);
    EXPECT_EQ(walk(object(full, bagId)), "/ 0 \n") << "a host that gives nothing is an empty collection";
    host.itemsGiveNothing = false;
    host.refuse(MessageBeginIteration, 5);
    // Walk would jump to Failed and print an error if the refused begin raised one. The plain
    // count of 0 shows that the script sees an empty loop instead.
    EXPECT_EQ(walk(object(full, bagId)), "/ 0 \n") << "a failing begin gives no element";
    // Covers all three walks above: none of them got a first item, so there was nothing to step on
    // from or to end.
    EXPECT_EQ(host.count(MessageNextItem), 0);
    EXPECT_EQ(host.count(MessageEndIteration), 0);
}

TEST_F(HostCollectionTest, LeavingEarlySendsOneEnd) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(5);
    // Begin brings 10 and one next step brings 20; then n equals stopAt and Exit ForAll leaves the
    // loop. The host still has items to give, so it is told of the end, unlike after a full walk.
    EXPECT_EQ(walk(object(bag, bagId), 2), " 10  20 / 2 \n");
    EXPECT_EQ(host.count(MessageEndIteration), 1);
    EXPECT_EQ(host.count(MessageNextItem), 1);
    EXPECT_EQ(engine->objectRegistry->liveObjects, 1);
    // A failing next step ends the loop as the last item would: no end message.
    host.refuse(MessageNextItem, 5);
    EXPECT_EQ(walk(object(bag, bagId)), " 10 / 1 \n");
    // Still the one end message from the first walk.
    EXPECT_EQ(host.count(MessageEndIteration), 1);
}

TEST_F(HostCollectionTest, AnItemThatCannotBeConvertedEndsTheLoopWith203) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(2);
    host.itemsUnconvertible = true;
    // The first item already fails to convert, so the body never runs and control goes to the
    // Failed label.
    EXPECT_EQ(walk(object(bag, bagId)), "error 203 \n");
    EXPECT_EQ(host.count(MessageEndIteration), 1) << "the loop had begun: it ends as one left early";
    EXPECT_EQ(engine->objectRegistry->liveObjects, 1);
    EXPECT_EQ(pick(object(bag, bagId), u"K1"), "error 203 \n");
}

TEST_F(HostCollectionTest, ItemsByStringKey) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(3);
    Value v = object(bag, bagId);
    EXPECT_EQ(pick(v, u"K2"), " 20 \n");
    EXPECT_EQ(pick(v, u"K3"), " 30 \n");
    EXPECT_EQ(pick(v, u"k2"), "error 206 \n") << "the host compares keys as it likes: exactly";
    EXPECT_EQ(pick(v, u"K9"), "error 206 \n");
    host.itemsGiveNothing = true;
    EXPECT_EQ(pick(v, u"K1"), "error 206 \n");
    host.itemsGiveNothing = false;
    // Pairs of the host's answer and the error the script sees. Answers 14 and 37 come through as
    // errors of their own, 7 and 13, while 5 looks the same as a key that is not there.
    const struct {
        uint16_t status;
        const char* shown;
    } refusals[] = {{5, "error 206 \n"}, {14, "error 7 \n"}, {37, "error 13 \n"}};
    for (const auto& r : refusals) {
        host.refuse(MessageGetItem, r.status);
        EXPECT_EQ(pick(v, u"K1"), r.shown) << "answer " << r.status;
    }
}

TEST_F(HostCollectionTest, ItemsByKeyObjectComeInTheHostForm) {
    ASSERT_EQ(compile("Sub Find(s, t)\n"
                      "  On Error Resume Next\n"
                      "  v = s(t)\n"
                      "  If Err Then Print \"error\"; Err Else Print v\n"
                      "  v = s(\"text\")\n"
                      "  Print \"text\"; Err\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    vkhost::TestHostClass::Object* tag = host.newObject();
    vkhost::TestHostClass::Object* other = host.newObject();
    vkhost::TestHostClass::Object* shelf = host.newObject();
    // This item is found by the tag's handle; its text key is left empty.
    shelf->items.push_back({u"", tag->handle(), 77});
    Value arguments[2]{object(shelf, shelfId), object(tag, tagId)};
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("FIND"), 2, arguments, 0), status::ok);
    // Another object of the right class but with a different handle: the key type fits, yet no
    // item matches, hence 206. The String key gives 13 in both calls because it does not fit
    // Shelf's key type at all.
    arguments[1] = object(other, tagId);
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("FIND"), 2, arguments, 0), status::ok);
    EXPECT_EQ(output(), " 77 \ntext 13 \nerror 206 \ntext 13 \n");
}

// A variable of a class with items, subscripted: the item by key (199), checked when compiling.
TEST_F(HostCollectionTest, ItemsOfAVariableOfTheClassByKey) {
    ASSERT_EQ(compile("Sub Typed(c As Bag, k As String)\n"
                      "  On Error Resume Next\n"
                      "  v = c(k)\n"
                      "  If Err Then Print \"error\"; Err Else Print v; c(\"K1\") + 1\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(3);
    Value arguments[2]{object(bag, bagId), {}};
    // K2 prints its item, 20, and then the item of K1 plus one, 10 + 1 = 11, so an item can be
    // used directly in an expression. With K9 the first lookup fails and only the error is
    // printed.
    for (const char16_t* key : {u"K2", u"K9"}) {
        arguments[1].type = uint16_t(ValueType::String);
        arguments[1].payload.string =
            ops().newStringForHost(engine, key, uint32_t(std::char_traits<char16_t>::length(key)), charset::engine);
        ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("TYPED"), 2, arguments, 0), status::ok);
    }
    EXPECT_EQ(output(), " 20  11 \nerror 206 \n");
}

TEST_F(HostCollectionTest, AnItemOfAVariableOfTheClassTakesOneKey) {
    EXPECT_EQ(compile("Sub A(c As Bag, p As Plain)\n  Print c()\n  Print c(1, 2)\n  Print p(1)\nEnd Sub\n"),
              status::compileFailed);
    EXPECT_EQ(diagnosticsText(), "D0D9@2\nD01F@3\nD01B@4\n");
}

TEST_F(HostCollectionTest, AClassWithoutItemsGives205) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    Value plain = object(host.newObject(), plainId);
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("PLAIN"), 1, &plain, 0), status::ok);
    EXPECT_EQ(output(), "loop 205 \nitem 205 \n");
    // The engine raises 205 from the class definition alone, without asking the host to begin.
    EXPECT_EQ(host.count(MessageBeginIteration), 0);
}

TEST_F(HostCollectionTest, ACollectionLetGoOfInsideItsLoopEndsItWithoutMessages) {
    ASSERT_EQ(compile(WalkSource), status::ok) << diagnosticsText();
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(3);
    Value v = object(bag, bagId);
    ops().addHostObjectRef(engine, v.payload.object);  // the Delete drops one; TearDown the other
    held.push_back(v);
    // Drop deletes its collection in the first pass, after printing the 10 that came with begin.
    // The 0 after the slash is Err, not a count: losing the collection ends the running loop
    // without an error, and only the later lookup and the new loop fail.
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("DROP"), 1, &v, 0), status::ok);
    // The Delete took the handle away: no next step is sent, the loop ends, later uses give 91.
    EXPECT_EQ(output(), " 10 / 0 \nitem 91 \nloop 91 \n");
    EXPECT_EQ(host.count(258), 1);
    EXPECT_EQ(host.count(MessageNextItem), 0);
    EXPECT_EQ(host.count(MessageEndIteration), 0);
}

TEST_F(HostCollectionTest, ItemAndKeyTypesAreCheckedWhenTheClassIsDefined) {
    constexpr GUID badId{0x0BAD0005, 0x1, 0x2, {1, 2, 3, 4, 4, 3, 2, 1}};
    // A table of its own, as this class is not among the fixture's. The description leaves its
    // identifier at 0, which is badId here, and parent 1 is again the null id.
    const GUID* const mine[] = {&badId, &nullId};
    HostClassDescription d{};
    d.charset = charset::engine;
    d.name = u"Odd";
    d.parentIdentifier = 1;
    d.version = 1;
    d.flags = 0x01;
    d.keyType = definition_type::longInteger;
    EXPECT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, mine, &d, 0x70, nullptr),
              status::typeNotAllowed)
        << "keys are String or objects of a host class";
    // A refused definition leaves nothing behind: the same name is free again.
    d.keyType = definition_type::string;
    // The key type is valid by now, so this refusal can only come from the item type. Setting that
    // back to 0 is the one change before the definition that succeeds.
    d.itemType = 0x0F;
    EXPECT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, mine, &d, 0x70, nullptr),
              status::typeNotAllowed);
    d.itemType = 0;
    EXPECT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, mine, &d, 0x70, nullptr), status::ok);
}

}  // namespace
}  // namespace vkscript::testing
