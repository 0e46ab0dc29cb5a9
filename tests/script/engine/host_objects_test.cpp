// Host objects through a host class of the test host: identity by handle, Attach and Detach,
// properties and methods by name, named objects, event bindings, the host entries on objects,
// and the errors of host answers.
#include <cstring>

#include "compiler/codegen_fixture.h"
#include "engine/host_definitions.h"
#include "runtime/assignment.h"
#include "runtime/builtin_routines.h"
#include "runtime/class_registry.h"
#include "runtime/host_objects.h"
#include "runtime/runtime_services.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

using PropertyDescription = HostPropertyDescription;
using MethodDescription = HostMethodDescription;
using EventDescription = HostEventDescription;
using ClassDescription = HostClassDescription;

// Runs scripts and direct engine calls against small host classes and checks the messages the host
// received, the printed text, the error numbers and the counts of live objects. A test defines its
// class first, takes a handle from the test host class, and then either turns it into a value or
// names it for member access without a With block. The fixture's answer function links the two
// sides: engine requests go through it to the test host class or to the list of named objects.
// Values made from a handle hold a reference that the test has to release, and message counts grow
// over the whole test.
constexpr GUID tallyId{0x11112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID baseId{0x99990000, 0x1, 0x2, {8, 7, 6, 5, 4, 3, 2, 1}};
constexpr GUID nullId{};

// The first number is the type of the result and the rest are the parameters' types, so Count
// gives type 2 and takes one argument of type 6. The 10 in the next table stands where a result
// type would be and marks a sub.
const uint32_t countTypes[] = {2, 6};  // Long Count(String)
const uint32_t resetTypes[] = {10};    // Sub Reset
// The second field is the number the host knows the member by, the third its type. The flag on
// Total makes it read-only, which the scripts meet as error 190. A read of an untouched property
// prints its number times 100 plus the object's number, so Total of object 1 is 701.
const PropertyDescription tallyProperties[] = {{u"Total", 7, 2, 0x0001, 0}, {u"Limit", 8, 2, 0, 0}};
// The count after the type table says how many parameters follow the result type: 1 for Count, 0
// for Reset. A method's answer prints as its number times 10 plus the arguments given, so Count
// with one argument is 41.
const MethodDescription tallyMethods[] = {{u"Count", 4, countTypes, nullptr, 1, 0, 0, 0},
                                          {u"Reset", 5, resetTypes, nullptr, 0, 0, 0, 0}};
// The number 77 is what bindings and fired events use for Full; the name matters where a script
// binds it.
const EventDescription tallyEvents[] = {{u"Full", 77, nullptr, nullptr, 0, 0}};
// Class descriptions refer to classes by their index in this table: 0 is the Tally itself, 1 the
// null identifier used as the parent of a class without one, and 2 a base class that is not
// defined in these tests. Changing the order changes what the descriptions below mean.
const GUID* const identifiers[] = {&tallyId, &nullId, &baseId};

// Adds a test host class and a list of named objects to the code generation fixture, and routes
// the engine's requests to them. Tests steer the host through hostClass, by refusals, known
// handles or members to be found, and read back from it what the engine sent.
class HostObjectTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            // Requests 257 to 280 are the messages on classes and objects. Those counted below are
            // 257 create, 258 delete, 259 bind, 261 attach, 262 detach, 263 read a property, 264
            // assign one, 265 call a method, 268 and 269 events on and off, 270 find a member and
            // 280 check a version.
            if (request >= 257 && request <= 280)
                return hostClass.answerClassMessage(engine, request, reinterpret_cast<HostObjectAddress*>(argument),
                                                    record);
            if (request == RequestFindNamedObjects) {
                // The record points straight into the vector, so the entries hold only until the
                // list next grows. Both indexes are inclusive: two entries give 0 to 1. An empty
                // list gives a last index of -1 and the answer 1, which a script meets as error
                // 159.
                auto* r = static_cast<FindNamedObjectsRecord*>(record);
                r->entries = named.data();
                r->firstIndex = 0;
                r->lastIndex = int32_t(named.size()) - 1;
                return named.empty() ? 1 : 0;
            }
            // Requests outside both groups are answered with 0 and have no effect here.
            return 0;
        };
    }

    // Defines the Tally with its two properties, two methods and one event, and hands back the
    // status so that a test can also expect a refusal. Flag 0x02 lets the engine ask the host, by
    // message 270, for members the tables lack. The parent is an index into identifiers, not a
    // class number.
    ApiStatus defineTally(uint32_t version = 3, uint16_t parent = 1, uint16_t flags = 0) {
        ClassDescription d{};
        d.flags = flags;
        d.charset = charset::engine;
        d.name = u"Tally";
        d.identifier = 0;
        d.parentIdentifier = parent;
        d.version = version;
        d.propertyCount = 2;
        d.properties = tallyProperties;
        d.methodCount = 2;
        d.methods = tallyMethods;
        d.eventCount = 1;
        d.events = tallyEvents;
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x55, nullptr);
    }

    // A host class "Other" without members, of the identifier given.
    ApiStatus defineOther(const GUID& id) {
        // The description leaves its identifier at 0, so the class takes the identifier given, and
        // index 1 makes the null identifier its parent. Its member counts stay 0, so a member
        // looked up in its records is not found.
        const GUID* const otherIdentifiers[] = {&id, &nullId};
        ClassDescription other{};
        other.charset = charset::engine;
        other.name = u"Other";
        other.parentIdentifier = 1;
        return ops().defineHostClass(engine, 1, nullptr, nullptr, 0, otherIdentifiers, &other, 0, nullptr);
    }

    // A handle the host names for `.Member` outside a With block.
    void nameObject(uint32_t handle, const GUID& id) {
        // Adds to the end of the list, and the engine looks through the entries in that order.
        // Tests that name several objects depend on it.
        NamedEntry e{handle, {}};
        std::memcpy(e.classId, &id, 16);
        named.push_back(e);
    }

#pragma pack(push, 1)
    // One entry of the table handed to the engine: 4 bytes of handle, then 16 of class identifier,
    // 20 in all. The layout is read through a plain pointer, so fields cannot be added or moved
    // here alone.
    struct NamedEntry {
        uint32_t handle;
        uint8_t classId[16];
    };
#pragma pack(pop)
    std::vector<NamedEntry> named;
    vkhost::TestHostClass hostClass;
};

TEST_F(HostObjectTest, TwoReadsOfAHandleGiveOneObjectAndOneAttach) {
    ASSERT_EQ(defineTally(), status::ok);
    uint32_t handle = hostClass.newObject()->handle();
    Value a{}, b{};
    // The first call makes the object and attaches it. The second finds it by its handle and adds
    // a reference, which is why two releases are needed before message 262 goes out.
    ASSERT_EQ(ops().makeHostObjectValue(engine, handle, &tallyId, &a), status::ok);
    ASSERT_EQ(ops().makeHostObjectValue(engine, handle, &tallyId, &b), status::ok);
    EXPECT_EQ(a.payload.object, b.payload.object);
    EXPECT_EQ(hostClass.count(261), 1);
    EXPECT_EQ(engine->objectRegistry->liveObjects, 1);
    EXPECT_EQ(ops().releaseHostObjectRef(engine, a.payload.object), status::ok);
    EXPECT_EQ(hostClass.count(262), 0) << "one reference is left";
    EXPECT_EQ(ops().releaseHostObjectRef(engine, b.payload.object), status::ok);
    EXPECT_EQ(hostClass.count(262), 1);
    EXPECT_EQ(engine->objectRegistry->liveObjects, 0);
    // The identifier stands in the table passed with the definition, but no class was defined
    // under it, so no object can be made of it.
    EXPECT_EQ(ops().makeHostObjectValue(engine, handle, &baseId, &a), status::badArgument) << "an unbound class";
}

TEST_F(HostObjectTest, CreateAnsweringAKnownHandleGivesThatObjectWithoutAttach) {
    ASSERT_EQ(defineTally(), status::ok);
    uint32_t handle = hostClass.newObject()->handle();
    Value known{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, handle, &tallyId, &known), status::ok);
    // From here the host answers a create message with a handle the engine already has an object
    // for, so the engine must find that object and not build a second one on the same handle.
    hostClass.createAnswersHandle(handle);
    // createHostObject takes the class as a module and a record offset, which the registry entry
    // supplies.
    ClassRegistryEntry* entry = classRegistryFindBound(engine->classRegistry, &tallyId);
    HostObject* made = nullptr;
    // The call can raise, so it runs inside a trap; a result of 0 shows that nothing was raised.
    EXPECT_EQ(runTrapped(engine->services->errors,
                         [&] {
                             made = createHostObject(engine->objectRegistry, entry->definingModule, entry->recordOffset,
                                                     0, nullptr);
                         }),
              0);
    EXPECT_EQ(made, known.payload.object);
    // The one reference is the one held by known. createHostObject adds none, so a caller that
    // keeps the object has to count it itself.
    EXPECT_EQ(made->refCount, 1) << "no reference of its own, as a new object has none";
    EXPECT_EQ(hostClass.count(261), 1);
    // A refusal stays in force until it is replaced, so the create below fails with the host's
    // code 14, which the engine turns into error 7.
    hostClass.refuse(257, 14);
    EXPECT_EQ(
        runTrapped(
            engine->services->errors,
            [&] { createHostObject(engine->objectRegistry, entry->definingModule, entry->recordOffset, 0, nullptr); }),
        7)
        << "no memory in the host is error 7";
    hostClass.refuse(257, 0);
    hostClass.createAnswersHandle(0);
    hostClass.refuse(257, 0);
    // Made and known are the same object, so this gives back the reference that
    // makeHostObjectValue took for known. Releasing known as well would be one release too many.
    releaseObjectReference(made);
}

TEST_F(HostObjectTest, VersionsAreAskedOnlyWhenTheRegisteredOneIsNewer) {
    ASSERT_EQ(defineTally(5), status::ok);
    // A class that is not defined gives 0 at once. For the Tally, registered as version 5, asking
    // for 5 gives 1 without a message.
    EXPECT_EQ(classVersionCheck(engine, &baseId, 1), 0);
    EXPECT_EQ(classVersionCheck(engine, &tallyId, 5), 1);
    EXPECT_EQ(hostClass.count(280), 0);
    // Asking for version 4 while 5 is registered leaves the decision to the host. Its verdict of 1
    // is passed on, and a refusal counts as 0, so two messages have gone out by the end.
    hostClass.versionVerdict = 1;
    EXPECT_EQ(classVersionCheck(engine, &tallyId, 4), 1);
    hostClass.refuse(280, 3);
    EXPECT_EQ(classVersionCheck(engine, &tallyId, 4), 0);
    EXPECT_EQ(hostClass.count(280), 2);
}

TEST_F(HostObjectTest, DefinitionsAreCheckedAndUndoneOnFailure) {
    ASSERT_EQ(defineTally(), status::ok);
    EXPECT_EQ(defineTally(), status::alreadyDefined);
    ClassDescription d{};
    d.charset = charset::engine;
    d.name = u"Child";
    d.identifier = 1;  // the null identifier is no class
    // Index 2 is the base identifier, under which no class is defined, so the search for the
    // parent fails before the class is entered.
    d.parentIdentifier = 2;
    EXPECT_EQ(ops().defineHostClass(engine, 1, nullptr, nullptr, 0, identifiers, &d, 0, nullptr),
              status::parentClassMissing);
    EXPECT_EQ(ops().defineHostClass(engine, 1, "lib.so", nullptr, 0, identifiers, &d, 0, nullptr),
              status::parentClassMissing)
        << "the parent is checked first, whatever serves the class";
}

TEST_F(HostObjectTest, ScriptsUseNamedObjectsPropertiesAndMethods) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    nameObject(tally->handle(), tallyId);
    // Total is 7 times 100 plus 1, Limit gives back the 12 just stored, and Count is 4 times 10
    // plus its one argument. The assignment to Total fails with 190, and the unknown member
    // replaces that with 182.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Print .Total\n"
                         "  .Limit = 12\n"
                         "  Print .Limit\n"
                         "  Print .Count(\"a\")\n"
                         "  .Reset\n"
                         "  On Error Resume Next\n"
                         "  .Total = 1\n"
                         "  Print \"read-only:\"; Err\n"
                         "  Print .Nothing\n"
                         "  Print \"unknown:\"; Err\n"
                         "End Sub\n"),
              " 701 \n 12 \n 41 \nread-only: 190 \nunknown: 182 \n");
    EXPECT_EQ(hostClass.count(261), 1) << "one object for every use of the handle";
    // One message for Count and one for Reset.
    EXPECT_EQ(hostClass.count(265), 2);
    EXPECT_EQ(hostClass.count(270), 0) << "a class not flagged for it never asks the host for a member";
}

// A class flagged for it asks the host (270) for members its records do not name: a property
// read and assigned by the number the host gives, a method with arguments and a sub, and the
// misuses of what the host named.
TEST_F(HostObjectTest, MembersTheRecordsDoNotNameAreFoundByTheHost) {
    ASSERT_EQ(defineTally(3, 1, 0x02), status::ok);
    // The fields are the kind of member, its number, its type, its argument count and its flags.
    // Twice is method 3 with a result of type 2 and two arguments; Clear has type 10, as a sub
    // has.
    hostClass.foundMembers[u"Extra"] = {FoundMemberProperty, 9, 2, 0, 0};
    hostClass.foundMembers[u"Fixed"] = {FoundMemberProperty, 11, 2, 0, FoundMemberReadOnly};
    hostClass.foundMembers[u"Twice"] = {FoundMemberMethod, 3, 2, 2, 0};
    hostClass.foundMembers[u"Clear"] = {FoundMemberMethod, 6, 10, 0, 0};
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    Value held{};
    // The value holds one reference through the whole test, so the object stays attached until the
    // release at the end.
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    // The parameter v has no declared type, so its class is known at run time only and members are
    // looked up as each line runs. Assigning 12.4 stores 12 in the Long member, so adding 1 prints
    // 13.
    ASSERT_EQ(compile("Sub Use(v)\n"
                      "  Print v.Extra\n"
                      "  v.Extra = 12.4\n"
                      "  Print v.Extra + 1\n"
                      "  Print v.Twice(1, 2)\n"
                      "  v.Clear\n"
                      "  Print v.Total\n"
                      "  On Error Resume Next\n"
                      "  v.Fixed = 1\n"
                      "  Print \"read-only:\"; Err\n"
                      "  Print v.Clear\n"
                      "  Print \"sub as value:\"; Err\n"
                      "  Print v.Twice\n"
                      "  Print \"no arguments:\"; Err\n"
                      "  Print v.Nope\n"
                      "  Print \"unknown:\"; Err\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    // Procedures are looked up by their upper-case name, whatever the case in the source.
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("USE"), 1, &held, 0), status::ok);
    // Extra of object 1 is member 9: 900 + 1; Twice is member 3 with two arguments: 30 + 2.
    EXPECT_EQ(output(),
              " 901 \n 13 \n 32 \n 701 \nread-only: 190 \nsub as value: 187 \nno arguments: 185 \n"
              "unknown: 182 \n");
    EXPECT_EQ(tally->properties.count(9), 1u);
    EXPECT_EQ(tally->properties[9].type, uint16_t(ValueType::Long)) << "the value converted to the member's type";
    // The nine are three uses of Extra, two of Twice, two of Clear, and one each of Fixed and
    // Nope. Total is in the class's own table, so it adds none. The member found is not
    // remembered: a second use asks again.
    EXPECT_EQ(hostClass.count(270), 9) << "a member the records name is not asked for";
    // The good calls of Twice and Clear reach the host. Clear used as a value and Twice without
    // arguments are refused after the member is found but before the method is called.
    EXPECT_EQ(hostClass.count(265), 2);
    ops().releaseHostObjectRef(engine, held.payload.object);
}

// A value assigned to a host property is converted to the property's type as an assignment to a
// variable of that type converts it, whether the class records the property or the host names it
// (270); what cannot be converted gives that assignment's error.
TEST_F(HostObjectTest, AssignedPropertiesConvertToTheirDeclaredTypes) {
    ASSERT_EQ(defineTally(3, 1, 0x02), status::ok);
    // The three members have types 2, 6 and 7, which are Long, String and Date, so one script
    // covers number, text and date conversions.
    hostClass.foundMembers[u"Extra"] = {FoundMemberProperty, 9, 2, 0, 0};
    hostClass.foundMembers[u"Label"] = {FoundMemberProperty, 12, 6, 0, 0};
    hostClass.foundMembers[u"Stamp"] = {FoundMemberProperty, 13, 7, 0, 0};
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    nameObject(tally->handle(), tallyId);
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    // What each assignment hands the host (the host keeps no String).
    std::vector<std::pair<uint16_t, std::u16string>> assigned;
    // Runs while the host handles a message and looks at the newest one. The record of message 264
    // begins with a pointer to the value, hence the double indirection. The text is copied at
    // once, so the comparison at the end does not depend on the engine's string.
    hostClass.duringMessage = [&](int32_t message) {
        if (message != 264) return;
        const Value* value = *reinterpret_cast<Value* const*>(hostClass.messages().back().record);
        // Flag bits such as ByRef share the word with the type and have to be masked off before
        // comparing.
        uint16_t type = value->type & TypeMask;
        std::u16string text;
        if (type == uint16_t(ValueType::String))
            text.assign(value->payload.string, stringLength(value->payload.string));
        assigned.emplace_back(type, text);
    };
    // Limit comes from the class's table and Extra from the host, and both turn text into a Long.
    // The two bad texts give 13 and 6; setting Err to 0 between them keeps the second result from
    // being mistaken for the first. Typed repeats the assignment where the compiler knows the
    // class.
    ASSERT_EQ(compile("Sub Use(v)\n"
                      "  v.Limit = \"12\"\n"
                      "  Print v.Limit + 1\n"
                      "  v.Extra = \"34\"\n"
                      "  Print v.Extra + 1\n"
                      "  v.Label = 56\n"
                      "  v.Stamp = 2.5\n"
                      "  .Limit = \"7\"\n"
                      "  Print .Limit * 2\n"
                      "  On Error Resume Next\n"
                      "  v.Limit = \"many\"\n"
                      "  Print \"text:\"; Err\n"
                      "  Err = 0\n"
                      "  v.Extra = \"99999999999\"\n"
                      "  Print \"overflow:\"; Err\n"
                      "End Sub\n"
                      "Sub Typed(t As Tally)\n"
                      "  t.Limit = \"21\"\n"
                      "  Print t.Limit\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("USE"), 1, &held, 0), status::ok);
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("TYPED"), 1, &held, 0), status::ok);
    EXPECT_EQ(output(), " 13 \n 35 \n 14 \ntext: 13 \noverflow: 6 \n 21 \n");
    const uint16_t Long = uint16_t(ValueType::Long), String = uint16_t(ValueType::String);
    // In order these are Limit, Extra, Label, Stamp, the implicit Limit and the Limit set in
    // Typed. The two failed assignments have no entry.
    const std::vector<std::pair<uint16_t, std::u16string>> expected = {
        {Long, u""}, {Long, u""}, {String, u"56"}, {uint16_t(ValueType::Date), u""}, {Long, u""}, {Long, u""}};
    EXPECT_EQ(assigned, expected) << "a value that does not convert is not sent";
    // The last good write to Limit is the 21 from Typed. Extra still has 34, since the text that
    // overflowed did not reach the host.
    EXPECT_EQ(tally->properties[8].payload.longValue, 21);
    EXPECT_EQ(tally->properties[9].payload.longValue, 34);
    EXPECT_EQ(tally->properties[13].payload.dbl, 2.5);
    // The hook refers to the local list above, while hostClass outlives the test body, so it has
    // to be taken off before the list goes.
    hostClass.duringMessage = nullptr;
    ops().releaseHostObjectRef(engine, held.payload.object);
}

// `.Member` outside a With block: a named object whose class lets the host name members is asked
// (270) when its records lack the member, once for each access; a class that does not is passed.
TEST_F(HostObjectTest, ImplicitMembersAskTheHostOfAClassThatAllowsIt) {
    static constexpr GUID otherId{0x55550000, 0x5, 0x6, {2, 2, 2, 2, 2, 2, 2, 2}};
    // The Other is defined without flag 0x02, so a member it lacks is not asked of the host. Its
    // object is named first, which makes the engine pass it before it comes to the Tally.
    ASSERT_EQ(defineOther(otherId), status::ok);
    ASSERT_EQ(defineTally(3, 1, 0x02), status::ok);
    hostClass.foundMembers[u"Extra"] = {FoundMemberProperty, 9, 2, 0, 0};
    hostClass.foundMembers[u"Twice"] = {FoundMemberMethod, 3, 2, 2, 0};
    hostClass.foundMembers[u"Clear"] = {FoundMemberMethod, 6, 10, 0, 0};
    nameObject(hostClass.newObject()->handle(), otherId);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    nameObject(tally->handle(), tallyId);
    // Extra of object 2 is member 9: 900 + 2; Twice is member 3 with two arguments: 30 + 2.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Print .Extra\n"
                         "  .Extra = \"5\"\n"
                         "  Print .Extra * 3\n"
                         "  Print .Twice(1, 2)\n"
                         "  .Clear\n"
                         "  x& = .Extra\n"
                         "  Print x&; .Total\n"
                         "  On Error Resume Next\n"
                         "  Print .Nope\n"
                         "  Print \"unknown:\"; Err\n"
                         "End Sub\n"),
              " 902 \n 15 \n 32 \n 5  702 \nunknown: 182 \n");
    // The seven are four uses of Extra, counting the assignment, and one each of Twice, Clear and
    // Nope. Total is in the class's table and adds none.
    EXPECT_EQ(hostClass.count(270), 7) << "one for each access of a member the records do not name";
    EXPECT_EQ(hostClass.count(265), 2);
    EXPECT_EQ(hostClass.count(261), 1) << "the object of the class that does not ask is never made";
    EXPECT_EQ(tally->properties[9].type, uint16_t(ValueType::Long));
    // A single message carrying the first object's handle would show that the passed object had
    // been attached or asked after all.
    for (const auto& m : hostClass.messages()) EXPECT_EQ(m.handle, tally->handle()) << "message " << m.message;
}

// A host refusing message 270 gives its mapped error (no memory: 7), else 182.
TEST_F(HostObjectTest, HostRefusingToFindAMemberGivesTheMappedError) {
    ASSERT_EQ(defineTally(3, 1, 0x02), status::ok);
    hostClass.foundMembers[u"Extra"] = {FoundMemberProperty, 9, 2, 0, 0};
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &held), status::ok);
    ASSERT_EQ(compile("Sub Ask(v)\n  On Error Resume Next\n  Print v.Extra\n  Print \"found:\"; Err\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    // The order matters: Err outlasts a call, so the run without a refusal has to come first to
    // print 0. Code 14 then gives 7, and 3, which has no error of its own here, gives 182.
    for (uint16_t refusal : {uint16_t(0), uint16_t(14), uint16_t(3)}) {
        hostClass.refuse(270, refusal);
        EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("ASK"), 1, &held, 0), status::ok);
    }
    EXPECT_EQ(output(), " 901 \nfound: 0 \nfound: 7 \nfound: 182 \n");
    // One message for each of the three calls: neither a member found nor a refusal is remembered
    // for the next run.
    EXPECT_EQ(hostClass.count(270), 3);
    EXPECT_EQ(hostClass.count(263), 1) << "a refused member is not read";
    ops().releaseHostObjectRef(engine, held.payload.object);
}

TEST_F(HostObjectTest, ImplicitMembersUseTheNamedObjectWhoseClassHasTheMember) {
    static constexpr GUID otherId{0x77770000, 0x5, 0x6, {9, 9, 9, 9, 9, 9, 9, 9}};
    ASSERT_EQ(defineOther(otherId), status::ok);
    ASSERT_EQ(defineTally(), status::ok);
    // Two objects whose class lacks the member stand before the one that has it, so the engine
    // must go through the list by class and attach no object it merely passes.
    nameObject(hostClass.newObject()->handle(), otherId);
    nameObject(hostClass.newObject()->handle(), otherId);
    vkhost::TestHostClass::Object* third = hostClass.newObject();
    nameObject(third->handle(), tallyId);
    // Total of object 3 is member 7: 700 + 3.
    EXPECT_EQ(runProgram("Sub Main\n  Print .Total\nEnd Sub\n"), " 703 \n");
    EXPECT_EQ(hostClass.count(261), 1) << "only the object used is made";
    EXPECT_EQ(hostClass.messages().back().handle, third->handle());
}

TEST_F(HostObjectTest, DeleteSendsDeleteAndLeavesTheObjectDetached) {
    ASSERT_EQ(defineTally(), status::ok);
    Value first{}, second{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &first), status::ok);
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &second), status::ok);
    // Drop uses the object again after deleting it, to see what is left of it, and Refused deletes
    // one the host will not let go.
    ASSERT_EQ(compile("Sub Drop(x)\n"
                      "  Delete x\n"
                      "  On Error Resume Next\n"
                      "  Print x.Total\n"
                      "  Print \"then\"; Err\n"
                      "End Sub\n"
                      "Sub Refused(x)\n"
                      "  On Error Resume Next\n"
                      "  Delete x\n"
                      "  Print \"refused\"; Err\n"
                      "End Sub\n"),
              status::ok);
    // first needs no release afterwards, since Delete has given up its reference. The read that
    // follows in Drop finds no object and gives 91.
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("DROP"), 1, &first, 0), status::ok);
    EXPECT_EQ(hostClass.count(258), 1);
    // Delete dropped the one reference, the host's: the object went, without Detach (it has no handle).
    EXPECT_EQ(engine->objectRegistry->liveObjects, 1);
    EXPECT_EQ(hostClass.count(262), 0);
    // Refused deletes come back as error 220 and leave the object as it was, so second still has
    // to be released at the end.
    hostClass.refuse(258, 5);
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("REFUSED"), 1, &second, 0), status::ok);
    EXPECT_EQ(output(), "then 91 \nrefused 220 \n");
    ops().releaseHostObjectRef(engine, second.payload.object);
}

TEST_F(HostObjectTest, AHostObjectVariableTakesObjectsOfItsClassOnly) {
    static constexpr GUID otherId{0x66660000, 0x5, 0x6, {1, 1, 1, 1, 1, 1, 1, 1}};
    ASSERT_EQ(defineOther(otherId), status::ok);
    ASSERT_EQ(defineTally(), status::ok);
    Value tally{}, stranger{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &tally), status::ok);
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &otherId, &stranger), status::ok);
    // Stands for the script variable: the target cell refers to it by address, and the assignment
    // writes the object pointer here.
    void* storage = nullptr;
    Value cells[2]{};
    // The first cell is the target and the second the value to be assigned. The class the variable
    // accepts travels in the target's pointer and extra fields, copied here from a value of the
    // Tally.
    cells[0].payload.ref.target = &storage;
    cells[0].type = uint16_t(ValueType::HostObject) | ByRef;
    cells[0].pointer = tally.pointer;  // a variable of the tally's class
    cells[0].extra = tally.extra;
    cells[1] = tally;
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { assignObject(cells, engine); }), 0);
    EXPECT_EQ(storage, tally.payload.object);
    // The stranger's class differs from the one in the target cell, so error 13 is raised before
    // the variable is touched.
    cells[1] = stranger;
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { assignObject(cells, engine); }), 13);
    EXPECT_EQ(storage, tally.payload.object) << "a refused assignment keeps the old object";
    // Nothing is a cell of the general object type with a null payload. It is taken for a variable
    // of any class and leaves the storage empty, so the test's own two references are all that is
    // left to release.
    cells[1] = Value{};
    cells[1].type = uint16_t(ValueType::Object);  // Nothing
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { assignObject(cells, engine); }), 0);
    EXPECT_EQ(storage, nullptr);
    ops().releaseHostObjectRef(engine, tally.payload.object);
    ops().releaseHostObjectRef(engine, stranger.payload.object);
}

TEST_F(HostObjectTest, HostObjectsHaveTheirClassesName) {
    ASSERT_EQ(defineTally(), status::ok);
    Value tally{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &tally), status::ok);
    // The cell is passed by value because builtinTypeNameOf puts its result in place of its
    // operand. The text is copied out and the string in the cell released, so the caller's object
    // cell stays as it was.
    auto nameOf = [&](Value cell) {
        std::u16string name;
        EXPECT_EQ(runTrapped(engine->services->errors, [&] { builtinTypeNameOf(&cell, engine); }), 0);
        if ((cell.type & TypeMask) != uint16_t(ValueType::String)) return std::u16string(u"(no text)");
        name.assign(cell.payload.string, stringLength(cell.payload.string));
        releaseValue(engine, &cell);
        return name;
    };
    // A null object of the class names the class the cell was declared of.
    Value empty{};
    // With no object in the payload, the name can come only from the class fields. It is given in
    // upper case although the class was defined as Tally.
    empty.type = uint16_t(ValueType::HostObject);
    empty.pointer = tally.pointer;
    empty.extra = tally.extra;
    EXPECT_EQ(nameOf(empty), u"TALLY");
    // A live object names its own class, whatever the cell says.
    Value cell = tally;
    // With the class fields cleared, the name can come only from the object itself.
    cell.pointer = nullptr;
    cell.extra = 0;
    EXPECT_EQ(nameOf(cell), u"TALLY");
    ops().releaseHostObjectRef(engine, tally.payload.object);
}

TEST_F(HostObjectTest, FailedMessagesGiveTheirErrors) {
    ASSERT_EQ(defineTally(), status::ok);
    nameObject(hostClass.newObject()->handle(), tallyId);
    // The same host code gives different errors by message: 218 for reading or assigning a
    // property, 219 for a method.
    hostClass.refuse(263, 5);
    hostClass.refuse(264, 5);
    hostClass.refuse(265, 5);
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  On Error Resume Next\n"
                         "  x = .Total\n"
                         "  Print Err\n"
                         "  .Limit = 1\n"
                         "  Print Err\n"
                         "  .Reset\n"
                         "  Print Err\n"
                         "End Sub\n"),
              " 218 \n 218 \n 219 \n");
}

// Err belongs to the run's context, not to a call: a resume-next handler that took a host's
// failure leaves it for the next call of the same procedure (and for the caller) until the
// script sets Err or a Resume clears it.
TEST_F(HostObjectTest, ErrOfAResumeNextHandlerLastsUntilSetOrResumed) {
    ASSERT_EQ(defineTally(), status::ok);
    nameObject(hostClass.newObject()->handle(), tallyId);
    // Look prints Err on entry and again after the read, so one line shows both what was left from
    // before and what the read did. The semicolon after the first Print keeps the two on one line.
    ASSERT_EQ(compile("Sub Look\n"
                      "  On Error Resume Next\n"
                      "  Print \"before\"; Err;\n"
                      "  x = .Total\n"
                      "  Print \"after\"; Err\n"
                      "End Sub\n"
                      "Sub Twice\n"
                      "  Look\n"
                      "  Print \"caller\"; Err\n"
                      "  Err = 0\n"
                      "  Look\n"
                      "End Sub\n"
                      "Sub Handled\n"
                      "  On Error GoTo fixup\n"
                      "  x = .Total\n"
                      "  Print \"resumed\"; Err\n"
                      "  Exit Sub\n"
                      "fixup:\n"
                      "  Resume Next\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    hostClass.refuse(263, 5);
    EXPECT_EQ(call("Look"), status::ok);
    // With the refusal lifted, the first Look in Twice reads without error and still prints 218
    // twice, the number left by the earlier call. After Err = 0 the second Look prints 0 twice.
    hostClass.refuse(263, 0);
    EXPECT_EQ(call("Twice"), status::ok);
    EXPECT_EQ(output(),
              "before 0 after 218 \n"
              "before 218 after 218 \ncaller 218 \n"
              "before 0 after 0 \n");
    hostClass.refuse(263, 5);
    EXPECT_EQ(call("Look"), status::ok);
    hostClass.refuse(263, 0);
    // On Error GoTo does not clear Err either, and with no error the handler is not entered, so
    // the old 218 is printed.
    EXPECT_EQ(call("Handled"), status::ok) << "no error: what was left shows";
    hostClass.refuse(263, 5);
    EXPECT_EQ(call("Handled"), status::ok) << "the go-to handler's Resume clears it";
    // The output keeps growing, so the comparison starts at the last line that Look printed.
    EXPECT_EQ(output().substr(output().rfind("before")), "before 0 after 218 \nresumed 218 \nresumed 0 \n");
}

TEST_F(HostObjectTest, NoNamedObjectIsError159) {
    ASSERT_EQ(defineTally(), status::ok);
    // No object was named, so the host answers that it has none, and the untrapped error reports
    // the line of the access.
    EXPECT_EQ(runProgram("Sub Main\n  x = .Total\nEnd Sub\n"), "error 159 at line 2\n");
}

TEST_F(HostObjectTest, EventsOnOnceForTwoBindingsAndOffAfterBoth) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    auto* object = static_cast<HostObject*>(held.payload.object);
    ASSERT_EQ(compile("Sub A(s As Tally)\n  Print \"a\"\nEnd Sub\nSub B(s As Tally)\n  Print \"b\"\nEnd Sub\n"),
              status::ok);
    uint16_t a = recordOf("A"), b = recordOf("B");
    // Binds through the runtime directly. The first binding of the event tells the host to start
    // sending it; the second needs no further message. The newest binding runs first, so B prints
    // before A.
    bindEventHandler(object, 77, nullptr, program, a);
    bindEventHandler(object, 77, nullptr, program, b);
    EXPECT_EQ(hostClass.count(268), 1);
    EXPECT_EQ(ops().fireHostObjectEvent(engine, tally->handle(), 77, 0, nullptr, 1), status::ok);
    EXPECT_EQ(output(), "b\na\n");
    // An event without a binding and a handle without an object give different statuses, so a host
    // can tell that nobody listens from not being known.
    EXPECT_EQ(ops().fireHostObjectEvent(engine, tally->handle(), 78, 0, nullptr, 1), status::notFound);
    EXPECT_EQ(ops().fireHostObjectEvent(engine, 12345, 77, 0, nullptr, 1), status::unknownHostObject);

    // A binding unbound while its handler runs stays, inactive, until the next search passes it idle.
    EventHandlerNode* first = firstActiveEventHandler(object, 77);
    // Raising the count by hand plays the part of a handler that is running. The node may not be
    // unlinked then, so unbinding just clears its handler record.
    ++first->busyCount;
    unbindEventHandlers(object, 77, program, first->handlerRecord);
    EXPECT_EQ(first->handlerRecord, 0);
    EXPECT_EQ(object->handlers, first) << "still linked while busy";
    --first->busyCount;
    // The search finds A's binding and unlinks the idle, cleared node on its way. After this first
    // is compared as a pointer and not read through.
    EXPECT_NE(firstActiveEventHandler(object, 77), nullptr);
    EXPECT_NE(object->handlers, first) << "removed by the search once idle";
    EXPECT_EQ(hostClass.count(269), 0);
    // Handler record 0 unbinds whatever the module still has on this event. With the last active
    // binding gone the host is told to stop, and unbinding once more raises 166.
    unbindEventHandlers(object, 77, program, 0);
    EXPECT_EQ(hostClass.count(269), 1);
    EXPECT_EQ(runTrapped(engine->services->errors, [&] { unbindEventHandlers(object, 77, program, a); }), 166);
    ops().releaseHostObjectRef(engine, object);
}

TEST_F(HostObjectTest, ScriptsBindEventsByName) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    nameObject(tally->handle(), tallyId);
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    // The parameters have no declared type, so the event is looked up by its name when the
    // statement runs. That is why the unknown event in Wrong still compiles.
    ASSERT_EQ(compile("Dim t As Variant\n"
                      "Sub OnFull(s As Tally)\n  Print \"full\"\nEnd Sub\n"
                      "Sub Watch(x)\n  On Event Full From x Call OnFull\nEnd Sub\n"
                      "Sub Unwatch(x)\n  Off Event Full From x Call OnFull\nEnd Sub\n"
                      "Sub Wrong(x)\n  On Event Nowhere From x Call OnFull\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    uint16_t watch = recordOf("WATCH"), unwatch = recordOf("UNWATCH"), wrong = recordOf("WRONG");
    EXPECT_EQ(ops().callModuleProcedure(engine, program, watch, 1, &held, 0), status::ok);
    EXPECT_EQ(hostClass.boundEvents(), 1);
    EXPECT_EQ(ops().fireHostObjectEvent(engine, tally->handle(), 77, 0, nullptr, 1), status::ok);
    EXPECT_EQ(output(), "full\n");
    // The failure goes untrapped, so the call returns the run's error status and the number is
    // read from what the fixture recorded: 195 for an event the class does not have.
    EXPECT_EQ(ops().callModuleProcedure(engine, program, wrong, 1, &held, 0), RunUntrappedError);
    EXPECT_EQ(seen.back().errorNumber, 195);
    EXPECT_EQ(ops().callModuleProcedure(engine, program, unwatch, 1, &held, 0), status::ok);
    EXPECT_EQ(hostClass.boundEvents(), 0);
    ops().releaseHostObjectRef(engine, held.payload.object);
}

// A source of a known class binds by the event's number (203 with 77); its handler gets the
// object the event came from; Off Event without a handler lets every handler of the event go.
TEST_F(HostObjectTest, ScriptsBindEventsByNumberWhenTheSourceClassIsKnown) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    ASSERT_EQ(compile("Sub OnFull(s As Tally)\n  Print \"full\"; s.Total\nEnd Sub\n"
                      "Sub Again(s As Tally)\n  Print \"again\"\nEnd Sub\n"
                      "Sub Watch(x As Tally)\n  On Event Full From x Call OnFull\n"
                      "  On Event Full From x Call Again\nEnd Sub\n"
                      "Sub Unwatch(x As Tally)\n  Off Event Full From x\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    // 203 is CB in hex and 77 is 4D, stored in four bytes with the lowest first. The Off Event
    // form has 205, which is CD, the same number and two zero bytes in place of a handler.
    EXPECT_NE(hex(codeOf("WATCH")).find("CB 4D 00 00 00"), std::string::npos) << hex(codeOf("WATCH"));
    EXPECT_NE(hex(codeOf("UNWATCH")).find("CD 4D 00 00 00 00 00"), std::string::npos) << "205 with no handler";
    uint16_t watch = recordOf("WATCH"), unwatch = recordOf("UNWATCH");
    EXPECT_EQ(ops().callModuleProcedure(engine, program, watch, 1, &held, 0), status::ok);
    EXPECT_EQ(hostClass.count(268), 1);
    EXPECT_EQ(ops().fireHostObjectEvent(engine, tally->handle(), 77, 0, nullptr, 1), status::ok);
    // The later binding runs first. The 701 comes from the handler's own parameter, so the handler
    // was given the object that sent the event.
    EXPECT_EQ(output(), "again\nfull 701 \n");
    EXPECT_EQ(ops().callModuleProcedure(engine, program, unwatch, 1, &held, 0), status::ok);
    // One Off Event lets both handlers go and tells the host once, after which firing the event
    // finds no binding.
    EXPECT_EQ(hostClass.count(269), 1);
    EXPECT_EQ(hostClass.boundEvents(), 0);
    EXPECT_EQ(ops().fireHostObjectEvent(engine, tally->handle(), 77, 0, nullptr, 1), status::notFound);
    ops().releaseHostObjectRef(engine, held.payload.object);
}

// The checks of the event binding statement where the source's class is known.
TEST_F(HostObjectTest, EventBindingsOfAKnownClassAreCheckedWhenCompiled) {
    ASSERT_EQ(defineTally(), status::ok);
    struct Case {
        const char* handler;
        const char* statement;
        const char* expected;
    };
    const Case cases[] = {
        {"Sub H(s As Tally)\nEnd Sub\n", "On Event Nowhere From t Call H", "compile:\nD005@6\n"},
        {"Sub H(s As Tally)\nEnd Sub\n", "On Event Total From t Call H", "compile:\nD0DF@6\n"},
        {"Function H(s As Tally)\nEnd Function\n", "On Event Full From t Call H", "compile:\nD05F@6\n"},
        {"Sub H\nEnd Sub\n", "On Event Full From t Call H", "compile:\nD0D2@6\n"},
        {"Sub H(s As Tally, n As Integer)\nEnd Sub\n", "On Event Full From t Call H", "compile:\nD0D2@6\n"},
        {"Sub H(s As Integer)\nEnd Sub\n", "On Event Full From t Call H", "compile:\nD0A7@6\n"},
        {"Sub H(s As Tally)\nEnd Sub\n", "Off Event Full From n Call H", "compile:\nD0A3@6\n"},
    };
    for (const Case& c : cases) {
        std::string source = std::string("Dim t As Tally\nDim n As Integer\n") + c.handler + "Sub Main\n  " +
                             c.statement + "\nEnd Sub\n";
        EXPECT_EQ(runProgram(source), c.expected) << source;
        // Diagnostics pile up over the loop, so without this the next case would also show those
        // before it.
        diagnostics.clear();
    }
}

// Handlers of events named in the code are checked when they are bound (196, 197).
TEST_F(HostObjectTest, HandlersOfEventsFoundByNameAreCheckedWhenBound) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    // Since x has no declared type, the compiler cannot check the handlers, and the faults show
    // when the binding statement runs: 197 for the missing parameter, 196 for one of the wrong
    // type.
    ASSERT_EQ(compile("Sub Bare\nEnd Sub\nSub Wrong(s As Integer)\nEnd Sub\n"
                      "Sub BindBare(x)\n  On Event Full From x Call Bare\nEnd Sub\n"
                      "Sub BindWrong(x)\n  On Event Full From x Call Wrong\nEnd Sub\n"),
              status::ok)
        << diagnosticsText();
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("BINDBARE"), 1, &held, 0), RunUntrappedError);
    EXPECT_EQ(seen.back().errorNumber, 197);
    EXPECT_EQ(ops().callModuleProcedure(engine, program, recordOf("BINDWRONG"), 1, &held, 0), RunUntrappedError);
    EXPECT_EQ(seen.back().errorNumber, 196);
    EXPECT_EQ(hostClass.count(268), 0) << "nothing bound";
    ops().releaseHostObjectRef(engine, held.payload.object);
}

// `Set x = Bind [Class](text)`: message 259 with the text; the object the host names.
TEST_F(HostObjectTest, BindGivesTheObjectTheHostNamesForAText) {
    ASSERT_EQ(defineTally(), status::ok);
    // The first Bind takes its class from the variable it sets. The second sets a Variant, so the
    // class has to be named. Each text gives an object of its own, numbered 1 and 2, hence 701 and
    // 702.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Dim t As Tally\n"
                         "  Set t = Bind(\"first\")\n"
                         "  Print t.Total\n"
                         "  Dim v\n"
                         "  Set v = Bind Tally(\"second\" & 1)\n"
                         "  Print v.Total; t Is v\n"
                         "End Sub\n"),
              " 701 \n 702 False\n");
    EXPECT_EQ(hostClass.count(259), 2);
    EXPECT_EQ(hostClass.count(261), 2) << "each object attached once";
    hostClass.refuse(259, 1);
    // The first program goes before the next one is compiled. The collected output is not cleared
    // with it, so the expected text below begins with the earlier lines.
    ASSERT_EQ(ops().deleteModule(engine, program), status::ok);
    EXPECT_EQ(runProgram("Sub Main\n  Dim t As Tally\n  Set t = Bind(\"none\")\nEnd Sub\n"),
              " 701 \n 702 False\nerror 159 at line 3\n")
        << "the output so far, then the error";
}

TEST_F(HostObjectTest, BindNeedsAHostClassTarget) {
    ASSERT_EQ(defineTally(), status::ok);
    struct Case {
        const char* source;
        const char* expected;
    };
    // In order: a Variant target with no class named, an Integer target, a script class named in
    // the Bind, a script class as the target's type, and Me as the target.
    const Case cases[] = {
        {"Sub Main\n  Dim v\n  Set v = Bind(\"a\")\nEnd Sub\n", "compile:\nD093@3\n"},
        {"Sub Main\n  Dim n As Integer\n  Set n = Bind Tally(\"a\")\nEnd Sub\n", "compile:\nD075@3\n"},
        {"Class C\nEnd Class\nSub Main\n  Dim v\n  Set v = Bind C(\"a\")\nEnd Sub\n", "compile:\nD05A@5\n"},
        {"Class C\nEnd Class\nSub Main\n  Dim c As C\n  Set c = Bind(\"a\")\nEnd Sub\n", "compile:\nD05A@5\n"},
        {"Class C\n  Sub S\n    Set Me = Bind Tally(\"a\")\n  End Sub\nEnd Class\n", "compile:\nD053@3\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runProgram(c.source), c.expected) << c.source;
        diagnostics.clear();
    }
    // The faults were found while compiling, so the host was not asked for an object.
    EXPECT_EQ(hostClass.count(259), 0);
}

TEST_F(HostObjectTest, DestroyingTheEngineDetachesEveryObject) {
    ASSERT_EQ(defineTally(), status::ok);
    vkhost::TestHostClass::Object* tally = hostClass.newObject();
    Value held{};
    // This reference is deliberately still held when the engine goes, so the detach counted below
    // comes from destroying the engine and not from a release.
    ASSERT_EQ(ops().makeHostObjectValue(engine, tally->handle(), &tallyId, &held), status::ok);
    ASSERT_EQ(compile("Sub A\nEnd Sub\n"), status::ok);
    bindEventHandler(static_cast<HostObject*>(held.payload.object), 77, nullptr, program, recordOf("A"));
    // The fixture's own module is not the engine's: it goes first, so the host shows what the engine left.
    freeModuleStorage(module);
    freeEngineBlock(engine, module);
    destroy(engine);
    // Both pointers refer to what was just destroyed; clearing them keeps later code in the
    // fixture from using them.
    engine = nullptr;
    program = nullptr;
    EXPECT_TRUE(host.nothingHeld()) << host.heldReport();
    EXPECT_EQ(hostClass.attachedObjects(), 0);
    EXPECT_EQ(hostClass.count(262), 1);
    EXPECT_EQ(hostClass.count(269), 0) << "bindings go with their object, without EventsOff";
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// The registry's counts (engine values 30 to 36) after runs: nothing is left of the objects a
// procedure made once it has ended, but what a module variable holds.
class ObjectLifetimeTest : public CodegenTest {
protected:
    int32_t query(int32_t item) { return objectRegistryQuery(engine->objectRegistry, item); }
    // The registry is settled when live and referenced objects both equal the number held and the
    // other three counts are 0. An object left without a reference would show under 35 even where
    // the live count happened to fit.
    void expectOnlyHeld(int32_t held) {
        EXPECT_EQ(query(30), held) << "live objects";
        EXPECT_EQ(query(31), 0) << "handles";
        EXPECT_EQ(query(35), 0) << "unreferenced";
        EXPECT_EQ(query(36), 0) << "pending";
        EXPECT_EQ(query(34), held) << "referenced";
    }
};

TEST_F(ObjectLifetimeTest, EveryObjectAProcedureMadeGoesWhenItEnds) {
    ASSERT_EQ(compile("Class Item\n"
                      "  Sub New(fail As Integer)\n"
                      "    If fail Then Error 5\n"
                      "  End Sub\n"
                      "  Sub Delete\n"
                      "    Print \"gone\"\n"
                      "  End Sub\n"
                      "End Class\n"
                      "Dim kept As Item\n"
                      "Sub Make\n"
                      "  Dim a As New Item(0)\n"
                      "  Dim b As Item\n"
                      "  Set b = New Item(0)\n"
                      "  Set kept = New Item(0)\n"
                      "End Sub\n"
                      "Sub Failing\n"
                      "  On Error Resume Next\n"
                      "  Dim c As Item\n"
                      "  Set c = New Item(1)\n"
                      "End Sub\n"),
              status::ok)
        << diagnosticsText();
    // Make creates three objects. The two in local variables are deleted when it ends, each
    // printing one line, and the third stays in the module variable.
    EXPECT_EQ(call("Make"), status::ok);
    EXPECT_EQ(output(), "gone\ngone\n");
    expectOnlyHeld(1);
    // A constructor that fails leaves an object no reference holds: it goes when the run ends.
    EXPECT_EQ(call("Failing"), status::ok);
    // The live count is back to the one in kept, and the third line printed shows that the Delete
    // sub runs even for an object whose constructor failed.
    expectOnlyHeld(1);
    EXPECT_EQ(output(), "gone\ngone\ngone\n");
}

// `Dim x As New Tally`: the host makes the object where the declaration runs (the top-level code
// for a module variable, the procedure for a local); what it refuses.
TEST_F(HostObjectTest, DimAsNewMakesTheObjectWhereTheDeclarationRuns) {
    ASSERT_EQ(defineTally(), status::ok);
    // The replace option lets one program follow another in the same test. Errors and diagnostics
    // of the case before are dropped first, so a result shows its own case alone.
    auto run = [this](const std::string& source) {
        seen.clear();
        diagnostics.clear();
        return runProgram(source, {}, compile_option::replace);
    };
    // Dividing Total by 100 without remainder takes the object's number out of the result: 701 and
    // 702 both give 7, so the expected text does not depend on how many objects earlier cases
    // made. Cases refused by the compiler must make none.
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
        int creates;
    } cases[] = {
        {"a module variable, made by the top-level code",
         "Dim t As New Tally\nSub Main\n  Print t Is Nothing; t.Total \\ 100; t.Count(\"x\")\nEnd Sub\n",
         "False 7  41 \n", 1},
        {"a local, made when the procedure runs",
         "Sub Main\n  Dim t As New Tally\n  Print t Is Nothing; t.Total \\ 100\nEnd Sub\n", "False 7 \n", 1},
        {"one object per variable", "Sub Main\n  Dim a As New Tally, b As New Tally\n  Print a Is b\nEnd Sub\n",
         "False\n", 2},
        {"empty parentheses", "Sub Main\n  Dim t As New Tally()\n  Print t Is Nothing\nEnd Sub\n", "False\n", 1},
        {"a module variable unused: still made", "Dim t As New Tally\nSub Main\n  Print 1\nEnd Sub\n", " 1 \n", 1},
        {"arguments to a class without a creation member", "Sub Main\n  Dim t As New Tally(1)\nEnd Sub\n",
         "compile:\nD0E0@2\n", 0},
        {"an array of host objects", "Sub Main\n  Dim a(2) As New Tally\nEnd Sub\n", "compile:\nD04D@2\n", 0},
        {"an unknown class", "Sub Main\n  Dim t As New Nobody\nEnd Sub\n", "compile:\nD076@2\n", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The host's counts run on over the cases, so each case is judged by the difference.
        int before = hostClass.count(257);
        EXPECT_EQ(run(c.source), c.expected);
        EXPECT_EQ(hostClass.count(257) - before, c.creates);
    }
}

// A read-only property of a variable's host class is refused as a target when compiling; read,
// and written through a Variant (where only the run time knows the class), it is not.
TEST_F(HostObjectTest, AReadOnlyPropertyOfAKnownClassIsNoTarget) {
    ASSERT_EQ(defineTally(), status::ok);
    EXPECT_EQ(runProgram("Sub Main\n  Dim t As New Tally\n  t.Limit = 3\n  t.Total = 5\nEnd Sub\n", {},
                         compile_option::replace),
              "compile:\nD0D3@4\n");
    // Through the Variant the same assignment compiles and fails at run time with 190. Reading
    // Total through t still gives 7 after the division by 100.
    EXPECT_EQ(runProgram("Sub Main\n  Dim t As New Tally\n  Dim v\n  Set v = t\n  On Error Resume Next\n"
                         "  v.Total = 5\n  Print Err; t.Total \\ 100\nEnd Sub\n",
                         {}, compile_option::replace),
              " 190  7 \n");
}

}  // namespace
}  // namespace vkscript::testing

namespace vkscript::testing {
namespace {

// A Variant result set into a variable of a host class is checked for its class when the code
// runs (158 before the assignment): an object of another host class, or a script object, is 13
// and the variable keeps its object; the right class and Nothing are taken; Empty is no object (13).
TEST_F(HostObjectTest, AVariantSetIntoAHostClassVariableIsCheckedForItsClass) {
    static constexpr GUID otherId{0x66660000, 0x5, 0x6, {1, 1, 1, 1, 1, 1, 1, 1}};
    ASSERT_EQ(defineOther(otherId), status::ok);
    ASSERT_EQ(defineTally(), status::ok);
    // Pick gives a different kind of result for each number, and 5 matches no line, so its result
    // stays Empty. The two refused objects leave t as it was, shown by False after each 13, and
    // Nothing then empties it. Err is set to 0 after each refusal so that the next line shows its
    // own outcome.
    EXPECT_EQ(runProgram("Class Script\nEnd Class\n"
                         "Function Pick(which As Integer) As Variant\n"
                         "  If which = 1 Then Set Pick = New Tally\n"
                         "  If which = 2 Then Set Pick = New Other\n"
                         "  If which = 3 Then Set Pick = New Script\n"
                         "  If which = 4 Then Set Pick = Nothing\n"
                         "End Function\n"
                         "Sub Main\n"
                         "  Dim t As Tally\n"
                         "  On Error Resume Next\n"
                         "  Set t = Pick(1)\n  Print Err; t Is Nothing; t.Total \\ 100\n"
                         "  Set t = Pick(2)\n  Print Err; t Is Nothing\n  Err = 0\n"
                         "  Set t = Pick(3)\n  Print Err; t Is Nothing\n  Err = 0\n"
                         "  Set t = Pick(4)\n  Print Err; t Is Nothing\n"
                         "  Set t = Pick(5)\n  Print Err\n"
                         "End Sub\n",
                         {}, compile_option::replace),
              " 0 False 7 \n 13 False\n 13 False\n 0 True\n 13 \n");
}

}  // namespace
}  // namespace vkscript::testing
