// Browsing the elements of a host collection through the test host's class: the host's order,
// restart ending the host's iteration before beginning it again, a collection its host let go of,
// the reference the browser holds, and handles the engine never made.
#include <cstring>
#include <string>
#include <vector>

#include "compiler/codegen_fixture.h"
#include "engine/browse_objects.h"
#include "runtime/object_registry.h"
#include "support/host_class_setup.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"
#include "vkscript/host_collections.h"

namespace vkscript::testing {
namespace {

constexpr GUID bagId{0x0BA60011, 0x1, 0x2, {1, 1, 2, 2, 3, 3, 4, 4}};
constexpr GUID boxId{0x0BA60012, 0x1, 0x2, {5, 5, 6, 6, 7, 7, 8, 8}};
constexpr GUID plainId{0x0BA60013, 0x1, 0x2, {9, 9, 1, 1, 2, 2, 3, 3}};
constexpr GUID nullId{};
// The position in this table matches the id passed to define: Bag is 0, Box is 2 and Plain is 3.
const GUID* const identifiers[] = {&bagId, &nullId, &boxId, &plainId};

// Each test makes an object in the test host, wraps it with object() to get the engine's side of
// it, and drives a collection browser over it. What the browser did is then checked from both
// ends: by reference counts in the engine and by the messages the host recorded.
class CollectionBrowseTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        // Requests from the engine go to the test host from here on, so this stands before the
        // first class is defined.
        answer = [this](int32_t request, uintptr_t argument, void* record) {
            return host.answerRequest(engine, request, argument, record);
        };
        ASSERT_EQ(define(u"Bag", 0, 0x01, definition_type::longInteger), status::ok);
        ASSERT_EQ(define(u"Box", 2, 0x01, definition_type::variant), status::ok);
        // Plain has zero flags and no item type, which makes it the class the creator refuses to
        // browse.
        ASSERT_EQ(define(u"Plain", 3, 0, 0), status::ok);
        // Drop deletes the object it is given. It is how a test gets a detached collection while a
        // browser still points to it.
        ASSERT_EQ(compile("Sub Drop(c)\n"
                          "  Delete c\n"
                          "End Sub\n"),
                  status::ok)
            << diagnosticsText();
    }
    void TearDown() override {
        // The held references go back before the base TearDown, while the engine is still there to
        // take them. Detached objects are skipped. A test that gives up its reference itself must
        // clear this list, or the reference would be released twice.
        for (Value& v : held)
            if (!isDetachedObject(static_cast<ObjectHead*>(v.payload.object)))
                ops().releaseHostObjectRef(engine, v.payload.object);
        CodegenTest::TearDown();
    }

    ApiStatus define(const char16_t* name, uint16_t id, uint16_t flags, uint32_t item) {
        HostClassDescription d = hostClassNamed(name, id, 1);
        d.flags = flags;
        d.itemType = item;
        // Only a class with flags gets a key type: Bag and Box have string keys, Plain has none.
        d.keyType = flags ? definition_type::string : 0;
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x80 + id, nullptr);
    }

    // The engine's object for a host object, one reference held by the test.
    HostObject* object(vkhost::TestHostClass::Object* o, const GUID& id) {
        Value v{};
        // EXPECT and not ASSERT, since ASSERT returns without a value and cannot stand in a
        // function that returns one.
        EXPECT_EQ(ops().makeHostObjectValue(engine, o->handle(), &id, &v), status::ok);
        held.push_back(v);
        return static_cast<HostObject*>(v.payload.object);
    }

    // Copies a text the engine handed out and gives the original back, so each text may be passed
    // here only once. A null text becomes "<null>", which lets a test compare it like any other.
    std::string take(char16_t* text) {
        if (!text) return "<null>";
        std::string out = utf8Of(text);
        ops().releaseStringForHost(engine, text);
        return out;
    }
    // "name=value" of every element from the current one on.
    std::vector<std::string> walk(BrowseObject* o) {
        std::vector<std::string> out;
        // The loop reads before it steps, because a new or restarted browser already stands on its
        // first element. Any status other than ok ends it, so a failure shows up as a shorter
        // list.
        do out.push_back(take(o->operations->nameOfElement(o)) + "=" + take(o->operations->valueText(o)));
        while (o->operations->next(o) == status::ok);
        return out;
    }
    // The iteration messages the host received, in order.
    std::vector<int32_t> iterationMessages() const {
        std::vector<int32_t> out;
        // The range test relies on the message for the next item being numbered between the begin
        // and end messages.
        for (const vkhost::RecordedMessage& m : host.messages())
            if (m.message >= MessageBeginIteration && m.message <= MessageEndIteration) out.push_back(m.message);
        return out;
    }

    vkhost::TestHostClass host;
    std::vector<Value> held;
};

TEST_F(CollectionBrowseTest, ElementsComeInTheHostsOrderWithTheirPositions) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(3);
    bag->items[0].value = 7;  // the host's order, not a sorted one
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createCollectionBrowser(engine, object(bag, bagId), charset::engine, &o), status::ok);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->operations->kindOf(o), uint32_t(BrowseCollectionElements));
    // The walk leaves the browser on the third element with the end already found, which is the
    // state the next checks start from.
    EXPECT_EQ(walk(o), (std::vector<std::string>{"(0)=7", "(1)=20", "(2)=30"}));
    EXPECT_EQ(o->operations->next(o), status::noElement) << "the end stays the end";
    EXPECT_EQ(take(o->operations->valueText(o)), "30") << "the last element stays current";
    EXPECT_EQ(o->operations->categoryOfElement(o), browse_category::collectionElement);
    EXPECT_EQ(take(o->operations->typeText(o)), "Long");
    Value v{};
    ASSERT_EQ(o->operations->getValue(o, &v), status::ok);
    EXPECT_EQ(v.type, uint16_t(ValueType::Long));
    EXPECT_EQ(v.payload.longValue, 30);
    EXPECT_EQ(o->operations->setValue(o, &v), status::notFound) << "elements are the host's to change";
    EXPECT_EQ(o->operations->getValue(o, nullptr), status::badArgument);
    // Creation sends the begin message. The walk then steps three times: two steps find the second
    // and third elements and the third finds the end. The extra next() above adds no message,
    // because the browser remembers that end.
    EXPECT_EQ(iterationMessages(),
              (std::vector<int32_t>{MessageBeginIteration, MessageNextItem, MessageNextItem, MessageNextItem}))
        << "the step past the last is asked once";
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    EXPECT_EQ(iterationMessages().back(), MessageEndIteration) << "release ends the host's iteration";
    EXPECT_EQ(host.count(MessageEndIteration), 1);
}

TEST_F(CollectionBrowseTest, RestartEndsTheIterationThenBeginsItAgain) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(2);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createCollectionBrowser(engine, object(bag, bagId), charset::engine, &o), status::ok);
    // Moves off the first element, so that the walk after the restart can show that the position
    // really went back to (0).
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(take(o->operations->nameOfElement(o)), "(1)");
    // Two messages were sent so far, one begin and one next. Cutting that many off the front
    // leaves just what restart sent.
    size_t before = iterationMessages().size();
    ASSERT_EQ(o->operations->restart(o), status::ok);
    std::vector<int32_t> sent = iterationMessages();
    sent.erase(sent.begin(), sent.begin() + before);
    EXPECT_EQ(sent, (std::vector<int32_t>{MessageEndIteration, MessageBeginIteration}));
    EXPECT_EQ(walk(o), (std::vector<std::string>{"(0)=10", "(1)=20"}));
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
}

TEST_F(CollectionBrowseTest, AnEmptyOrRefusingCollectionGives33AndNoEnd) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    HostObject* empty = object(bag, bagId);
    // Taken while only the test holds the object, so the browser's reference shows as one more.
    int32_t references = empty->refCount;
    BrowseObject* o = nullptr;
    EXPECT_EQ(ops().createCollectionBrowser(engine, empty, charset::engine, &o), status::noElement);
    // A noElement status still comes with an object, and the caller has to release it as it would
    // a working one.
    ASSERT_NE(o, nullptr) << "the object is stored with its status";
    EXPECT_EQ(o->valid, 0);
    EXPECT_EQ(o->operations->next(o), status::noElement);
    EXPECT_EQ(take(o->operations->nameOfElement(o)), "<null>");
    Value v{};
    EXPECT_EQ(o->operations->getValue(o, &v), status::noElement);
    EXPECT_EQ(empty->refCount, references + 1);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    EXPECT_EQ(empty->refCount, references);

    bag->fillItems(2);
    // The same engine object now has two items, but the host refuses to begin. The creator answers
    // as it did for the empty collection.
    host.refuse(MessageBeginIteration, 5);
    EXPECT_EQ(ops().createCollectionBrowser(engine, empty, charset::engine, &o), status::noElement);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    // The counts cover both halves of the test. An end message is owed only for an iteration that
    // really began, so releasing either browser sends none.
    EXPECT_EQ(host.count(MessageEndIteration), 0) << "no iteration was under way";
    EXPECT_EQ(host.count(MessageNextItem), 0);
}

TEST_F(CollectionBrowseTest, TheBrowserHoldsOneReferenceUntilReleased) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(2);
    HostObject* collection = object(bag, bagId);
    // This count includes the test's own reference; the browser brings it to references + 1.
    int32_t references = collection->refCount;
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createCollectionBrowser(engine, collection, charset::engine, &o), status::ok);
    EXPECT_EQ(collection->refCount, references + 1);
    // The host lets go of its own reference: the browser's keeps the object.
    ASSERT_EQ(ops().releaseHostObjectRef(engine, collection), status::ok);
    // The test's reference was given back by hand just above, so TearDown must not find it in the
    // list.
    held.clear();
    EXPECT_EQ(collection->refCount, references);
    EXPECT_EQ(walk(o), (std::vector<std::string>{"(0)=10", "(1)=20"}));
    ASSERT_EQ(o->operations->restart(o), status::ok);
    // Restart neither takes a second reference nor drops the one it has. A drop here would free
    // the collection, as no one else holds it any more.
    EXPECT_EQ(collection->refCount, references) << "restart keeps the one reference";
    EXPECT_EQ(host.attachedObjects(), 1);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    EXPECT_EQ(host.attachedObjects(), 0) << "the browser's was the last reference";
}

TEST_F(CollectionBrowseTest, ACollectionItsHostLetGoOfAnswers35AndCanBeReleased) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(3);
    HostObject* collection = object(bag, bagId);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createCollectionBrowser(engine, collection, charset::engine, &o), status::ok);
    // The test's reference travels into the script with this value. The collection has two
    // references at this point, the Delete uses up one, and the browser's remains.
    Value argument = held.back();
    held.clear();  // the Delete takes the test's reference
    ASSERT_EQ(ops().callModuleProcedure(engine, program, recordOf("DROP"), 1, &argument, 0), status::ok);
    ASSERT_TRUE(isDetachedObject(collection));
    EXPECT_EQ(collection->refCount, 1) << "the browser's reference keeps the block";
    Value v{};
    // From here on the collection has no host object behind it, so the operations that return a
    // status answer notLive, and the texts come back null.
    EXPECT_EQ(o->operations->getValue(o, &v), status::notLive);
    EXPECT_EQ(v.type, uint16_t(ValueType::Empty));
    EXPECT_EQ(o->operations->next(o), status::notLive);
    EXPECT_EQ(o->operations->restart(o), status::notLive);
    EXPECT_EQ(take(o->operations->nameOfElement(o)), "<null>");
    EXPECT_EQ(take(o->operations->valueText(o)), "<null>");
    EXPECT_EQ(take(o->operations->typeText(o)), "<null>");
    EXPECT_EQ(o->operations->typeModule(o), nullptr);

    // A creator given one: 35 and no object.
    BrowseObject* other = reinterpret_cast<BrowseObject*>(&v);
    EXPECT_EQ(ops().createCollectionBrowser(engine, collection, charset::engine, &other), status::notLive);
    // The variable was set to a non-null address beforehand, so finding null here proves that the
    // creator stored it.
    EXPECT_EQ(other, nullptr);

    size_t sent = host.messages().size();
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    // An iteration was begun when the browser was created, yet no end message follows, since the
    // host object it belonged to is gone.
    EXPECT_EQ(host.messages().size(), sent) << "nothing is sent about an object its host let go of";
    EXPECT_EQ(host.count(MessageNextItem), 0);
    EXPECT_EQ(engine->objectRegistry->liveObjects, 0) << "the browser's was the last reference";
}

TEST_F(CollectionBrowseTest, ElementsInTheHostsObjectFormThatNameNoClassAreRefused) {
    vkhost::TestHostClass::Object* box = host.newObject();
    box->fillItems(1);
    host.itemsUnconvertible = true;
    BrowseObject* o = nullptr;
    // Creation succeeds even though the element cannot be converted; the refusal comes only when
    // its value is read.
    ASSERT_EQ(ops().createCollectionBrowser(engine, object(box, boxId), charset::engine, &o), status::ok);
    // The type text follows the item type Box was defined with, so it is available without a
    // usable element.
    EXPECT_EQ(take(o->operations->typeText(o)), "Variant");
    Value v{};
    v.type = uint16_t(ValueType::Long);
    EXPECT_EQ(o->operations->getValue(o, &v), status::badArgument);
    EXPECT_EQ(v.payload.bits, 0u);
    EXPECT_EQ(take(o->operations->valueText(o)), "<null>");
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
}

TEST_F(CollectionBrowseTest, ObjectElementsAreLentAndHeldUntilTheCursorMoves) {
    vkhost::TestHostClass::Object* box = host.newObject();
    vkhost::TestHostClass::Object* item = host.newObject();
    box->fillItems(2);
    // Both items now stand for the same host object, presented as class Plain.
    host.itemObjectHandle = item->handle();
    host.itemObjectClass = &plainId;
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createCollectionBrowser(engine, object(box, boxId), charset::engine, &o), status::ok);
    // Taken after the browser exists, so the count already includes the box and any rise comes
    // from an element.
    int attached = host.attachedObjects();
    Value v{};
    ASSERT_EQ(o->operations->getValue(o, &v), status::ok);
    ASSERT_EQ(v.type, uint16_t(ValueType::HostObject));
    auto* element = static_cast<HostObject*>(v.payload.object);
    EXPECT_EQ(element->address.hostHandle, item->handle());
    EXPECT_EQ(host.attachedObjects(), attached + 1);
    ASSERT_EQ(o->operations->getValue(o, &v), status::ok);
    EXPECT_EQ(v.payload.object, element) << "the same object again";
    // Two reads leave the count at 1, so getValue adds no reference for its caller. The value is
    // good only while the browser stays on this element, and the caller must not release it.
    EXPECT_EQ(element->refCount, 1) << "the browser's reference only: the host's copy is lent";
    EXPECT_EQ(take(o->operations->valueText(o)), "<null>") << "an object has no text";
    EXPECT_EQ(element->refCount, 1) << "the text attempt took nothing";
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(host.attachedObjects(), attached) << "moving on let the element go";
    ASSERT_EQ(o->operations->getValue(o, &v), status::ok);
    // The second element is the same host object as the first, but it has to be attached anew
    // because the step dropped it. The earlier element pointer is no longer used.
    EXPECT_EQ(host.attachedObjects(), attached + 1);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    EXPECT_EQ(host.attachedObjects(), attached) << "the element went with the browser";
}

TEST_F(CollectionBrowseTest, HandlesTheEngineDidNotMakeAreRefused) {
    vkhost::TestHostClass::Object* bag = host.newObject();
    bag->fillItems(1);
    HostObject* collection = object(bag, bagId);
    BrowseObject* o = nullptr;
    EXPECT_EQ(ops().createCollectionBrowser(engine, nullptr, charset::engine, &o), status::badArgument);
    EXPECT_EQ(ops().createCollectionBrowser(engine, collection, charset::engine, nullptr), status::badArgument);
    HostObject stranger{};  // never the engine's: not even read
    // Every byte is filled with junk, so the block holds no field that could pass for a real
    // object's.
    std::memset(static_cast<void*>(&stranger), 0xA5, sizeof stranger);
    EXPECT_EQ(ops().createCollectionBrowser(engine, &stranger, charset::engine, &o), status::badArgument);
    EXPECT_EQ(o, nullptr);
    EXPECT_EQ(ops().createCollectionBrowser(engine, object(host.newObject(), plainId), charset::engine, &o),
              status::badArgument)
        << "a class without items";
    // All the refusals above come before the host is asked to begin anything.
    EXPECT_EQ(host.count(MessageBeginIteration), 0);

    int32_t references = collection->refCount;
    ASSERT_EQ(ops().createCollectionBrowser(engine, collection, charset::engine, &o), status::ok);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::ok);
    // The pointer is stale by now and must be turned down as a handle the engine does not know.
    // The two checks below show that neither the reference nor the end message was given a second
    // time.
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::badArgument) << "released twice";
    EXPECT_EQ(collection->refCount, references) << "the second release touched nothing";
    EXPECT_EQ(host.count(MessageEndIteration), 1);
}

}  // namespace
}  // namespace vkscript::testing
