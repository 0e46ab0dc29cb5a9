// Browsing what running code holds through the host's calls: the members of script and host
// objects (their own first, then their parents', then what the host supplies), host variables and
// properties read and written while runs are refused and the host's raises are caught, loop
// variables in each state, and objects that went or were let go of.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/error_ids.h"
#include "engine/browse_fixture.h"
#include "runtime/host_objects.h"
#include "runtime/object_registry.h"
#include "vkhost/test_host_definitions.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// Opens browse objects on live values and checks what they read, write and refuse, often by
// letting the script or the test host tell the result afterwards. The fixtures prepare the
// sources: script objects made by Main, a Gauge whose properties the host keeps, and variables the
// host serves. The usual path is to open a browser, move it with seek or next, read or write the
// element it stands on, and release it. Hooks and the answer function let a test act in the middle
// of a host request or at a breakpoint; where they refer to locals, they have to be removed before
// those go.
constexpr char16_t PetsSource[] =
    u"Public Class Animal\n"
    u"  Public legs As Integer\n"
    u"End Class\n"
    u"Public Class Bird As Animal\n"
    u"  Public wings As Integer\n"
    u"  Public song As String\n"
    u"End Class\n"
    u"Public pet As Bird\n"
    u"Public spare As Variant\n"
    u"Sub Main\n"
    u"  Set pet = New Bird\n"
    u"  pet.legs = 2\n"
    u"  pet.wings = 4\n"
    u"  pet.song = \"tweet\"\n"
    u"  Set spare = pet\n"
    u"End Sub\n"
    u"Sub Show\n"
    u"  Print pet.wings; pet.song\n"
    u"End Sub\n"
    u"Sub Forget\n"
    u"  Set pet = Nothing\n"
    u"  spare = 0\n"
    u"End Sub\n"
    u"Sub Remove\n"
    u"  Delete pet\n"
    u"End Sub\n";

// SetUp runs Main, so a test starts with one Bird (legs 2, wings 4, song tweet) that both pet and
// spare refer to. This is why Forget clears two variables: emptying pet alone would leave the Bird
// alive through spare.
class ObjectMembersTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        module = compiled(u"PETS", PetsSource);
        ASSERT_NE(module, nullptr);
        run(u"Main");
    }
    void run(const char16_t* procedure) {
        ASSERT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, procedure), 0, nullptr, 0), RunOk);
    }
    // The members of a module variable's object, through openValueMembers.
    BrowseObject* membersOf(const char16_t* variable, ApiStatus expected = status::ok) {
        // Two browsers take part: one over the module's variables is moved to the wanted name, and
        // openValueMembers makes the second from the value found there. The first is released
        // before returning, so the second has to stand on its own; the caller releases it.
        BrowseObject* symbols = nullptr;
        EXPECT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::engine, &symbols), status::ok);
        EXPECT_EQ(seek(symbols, variable), status::ok);
        BrowseObject* members = nullptr;
        EXPECT_EQ(symbols->operations->openValueMembers(symbols, &members), expected);
        release(symbols);
        return members;
    }
    std::vector<std::string> namesAndValues(BrowseObject* o) {
        std::vector<std::string> out;
        if (!o->valid) return out;
        do out.push_back(name(o) + "=" + valueText(o));
        while (o->operations->next(o) == status::ok);
        return out;
    }
    void* petObject() {
        BrowseObject* o = membersOf(u"pet");
        // The address is read straight from the cursor's position and no reference is taken for
        // the caller. It is good for as long as the script keeps the Bird.
        void* object = o ? static_cast<BrowseCursor*>(o)->stand.object : nullptr;
        if (o) release(o);
        return object;
    }
    Module* module = nullptr;
};

TEST_F(ObjectMembersTest, AScriptObjectsMembersReadOwnBeforeItsParents) {
    // spare is a Variant that holds the same Bird, so the two variables have to give the same
    // list: WINGS and SONG from Bird, then LEGS from Animal.
    for (const char16_t* variable : {u"pet", u"spare"}) {
        BrowseObject* o = membersOf(variable);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->operations->kindOf(o), uint32_t(BrowseObjectMembers));
        EXPECT_EQ(namesAndValues(o), (std::vector<std::string>{"WINGS=4", "SONG=tweet", "LEGS=2"})) << utf8Of(variable);
        release(o);
    }
    // Methods of the object: its class's, then its parent's.
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createObjectScopeBrowser(engine, petObject(), 4, charset::engine, &o), status::ok);
    // The source declares no New or Delete, yet the pair shows up for Bird and again for Animal;
    // equal names in the two classes are not merged.
    EXPECT_EQ(names(o), (std::vector<std::string>{"NEW", "DELETE", "NEW", "DELETE"}));
    release(o);
}

TEST_F(ObjectMembersTest, AWrittenMemberIsWhatTheScriptThenPrints) {
    BrowseObject* o = membersOf(u"pet");
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->operations->setValueFromText(o, u"6"), status::ok);
    ASSERT_EQ(o->operations->next(o), status::ok);
    Value song{};
    song.type = uint16_t(ValueType::String);
    // The length 5 is that of chirp. This string belongs to the test, which releases it after the
    // write; the text write that follows replaces the member's value, so Show prints loud.
    song.payload.string = ops().newStringForHost(engine, u"chirp", 5, charset::engine);
    EXPECT_EQ(o->operations->setValue(o, &song), status::ok);
    ops().releaseStringForHost(engine, song.payload.string);
    EXPECT_EQ(o->operations->setValueFromText(o, u"loud"), status::ok) << "a String member takes any text";
    release(o);
    run(u"Show");
    EXPECT_EQ(lines(), (std::vector<std::string>{" 6 loud"}));
}

TEST_F(ObjectMembersTest, TheCreatorRefusesWhatIsNoObjectOfTheEngine) {
    // The odd starting value shows that a refused call sets the result to null; with a null start
    // the check below would prove nothing.
    BrowseObject* o = reinterpret_cast<BrowseObject*>(1);
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, nullptr, 1, charset::engine, &o), status::notLive);
    int notAnObject[16] = {};
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, notAnObject, 1, charset::engine, &o), status::badArgument);
    EXPECT_EQ(o, nullptr);
    void* pet = petObject();
    ASSERT_NE(pet, nullptr);
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, pet, 5, charset::engine, &o), status::badArgument);
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, pet, 1, charset::engine, nullptr), status::badArgument);
    EXPECT_EQ(o, nullptr);
}

TEST_F(ObjectMembersTest, AnObjectDeletedOrGoneAnswers35AndCanBeReleased) {
    struct Case {
        const char* what;
        const char16_t* procedure;
    };
    // The browser is opened while the Bird lives and used after it went. Operations that return a
    // status then give notLive, those that return text give null, and release still succeeds. Main
    // at the end of the loop makes a new Bird for the next round.
    for (const Case& c : {Case{"deleted by the script", u"Remove"}, Case{"its last reference gone", u"Forget"}}) {
        BrowseObject* o = membersOf(u"pet");
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(name(o), "WINGS");
        run(c.procedure);
        Value v{};
        EXPECT_EQ(o->operations->getValue(o, &v), status::notLive) << c.what;
        EXPECT_EQ(o->operations->next(o), status::notLive) << c.what;
        EXPECT_EQ(o->operations->setValueFromText(o, u"1"), status::notLive) << c.what;
        EXPECT_EQ(o->operations->nameOfElement(o), nullptr) << c.what;
        EXPECT_EQ(o->operations->valueText(o), nullptr) << c.what;
        release(o);
        run(u"Main");
    }
    // A deleted object is no object to browse.
    void* pet = petObject();
    run(u"Remove");
    BrowseObject* o = nullptr;
    EXPECT_EQ(ops().createObjectScopeBrowser(engine, pet, 1, charset::engine, &o), status::notLive);
    EXPECT_EQ(o, nullptr);
}

TEST_F(ObjectMembersTest, ObjectAndRecordValuesOpenTheirMembers) {
    Value value{};
    value.type = uint16_t(ValueType::ScriptObject);
    value.payload.object = petObject();
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().invokeObjectValue(engine, &value, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(names(o), (std::vector<std::string>{"WINGS", "SONG", "LEGS"}));
    release(o);
    // Through a reference to the variable that holds it.
    void* slot = value.payload.object;
    Value reference{};
    reference.type = ByRef | uint16_t(ValueType::ScriptObject);
    // The target is the address of slot, not of the object, so the engine has to follow one step
    // more than for the value above.
    reference.payload.ref.target = &slot;
    ASSERT_EQ(ops().invokeObjectValue(engine, &reference, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(o->operations->kindOf(o), uint32_t(BrowseObjectMembers));
    release(o);
    Value number{};
    number.type = uint16_t(ValueType::Integer);
    EXPECT_EQ(ops().invokeObjectValue(engine, &number, 1, charset::engine, &o), status::badArgument);
    EXPECT_EQ(ops().invokeObjectValue(engine, nullptr, 1, charset::engine, &o), status::badArgument);
}

// ---- Host objects ------------------------------------------------------------------------------

class HostObjectMembersTest : public HostMemberTest {
protected:
    void SetUp() override {
        HostMemberTest::SetUp();
        // The host object comes first, as its handle is what the engine object is made from. The
        // reference that arrives in v is the fixture's own, kept in object until TearDown.
        gauge = hostClass.newObject();
        Value v{};
        ASSERT_EQ(ops().makeHostObjectValue(engine, gauge->handle(), &gaugeId, &v), status::ok);
        object = v.payload.object;
        ASSERT_NE(object, nullptr);
    }
    void TearDown() override {
        // A test may have let go of the object already. The registry is asked first, since the
        // address may no longer lead to an object; only when it is known is its head read to see
        // whether it is detached.
        if (object && isRegistryObject(engine, object) && !isDetachedObject(static_cast<ObjectHead*>(object)))
            ops().releaseHostObjectRef(engine, object);
        HostMemberTest::TearDown();
    }
    BrowseObject* members(uint32_t options = 3) {
        BrowseObject* o = nullptr;
        EXPECT_EQ(ops().createObjectScopeBrowser(engine, object, options, charset::engine, &o), status::ok);
        return o;
    }
    // The hooks as they are now (1 only reads them).
    uintptr_t runHook() { return ops().setRunHook(engine, 1); }
    uintptr_t callHook() { return ops().setCallHook(engine, 1); }

    // Returning 0, which is status::ok, sets this hook apart from a refused run, which gives
    // notFound.
    static ApiStatus someRunHook(Engine*, Module*, uint32_t, uint16_t, Value*, uint32_t, uint32_t) { return 0; }
    static ApiStatus someCallHook(Engine*, uintptr_t, uint16_t, const void*, int32_t) { return 0; }

    vkhost::TestHostClass::Object* gauge = nullptr;
    void* object = nullptr;
};

TEST_F(HostObjectMembersTest, PropertiesOwnThenSuppliedThenTheParentsReadFromTheHost) {
    hostClass.suppliedMembers = {u"Extra1"};
    BrowseObject* o = members();
    ASSERT_NE(o, nullptr);
    std::vector<std::string> walked;
    do walked.push_back(name(o) + "=" + valueText(o));
    while (o->operations->next(o) == status::ok);
    // The test host answers a property it was never given as member number * 100 + object id.
    EXPECT_EQ(walked, (std::vector<std::string>{"LEVEL=201", "Extra1=10101", "SIZE=101"}));
    // The supplied members were asked about this object.
    for (const vkhost::RecordedMessage& m : hostClass.messages())
        if (m.message >= 277 && m.message <= 279) EXPECT_EQ(m.handle, gauge->handle()) << m.message;
    release(o);
}

TEST_F(HostObjectMembersTest, WritesGoToTheHostAndReadOnlyOnesAreRefused) {
    hostClass.suppliedMembers = {u"Extra1"};
    BrowseObject* o = members();
    ASSERT_NE(o, nullptr);
    Value seven{};
    seven.type = uint16_t(ValueType::Integer);
    seven.payload.integer = 7;
    // A refused write leaves the cursor in place, so a single next reaches Extra1 and another
    // reaches SIZE.
    EXPECT_EQ(o->operations->setValue(o, &seven), status::notFound) << "LEVEL is read-only";
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(o->operations->setValue(o, &seven), status::ok) << "the supplied Extra1";
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(o->operations->setValueFromText(o, u"12"), status::ok) << "SIZE";
    EXPECT_EQ(valueText(o), "12");
    release(o);
    // What the host keeps: as Longs, the declared type of both properties.
    ASSERT_EQ(gauge->properties.count(101), 1u);
    // Extra1 is kept under its number 101. The value was given as an Integer, and the host finds
    // it in longValue, so it was converted on the way.
    EXPECT_EQ(gauge->properties[101].payload.longValue, 7);
    ASSERT_EQ(gauge->properties.count(1), 1u);
    EXPECT_EQ(gauge->properties[1].type & TypeMask, uint16_t(ValueType::Long));
    EXPECT_EQ(gauge->properties[1].payload.longValue, 12);
}

TEST_F(HostObjectMembersTest, DuringAReadRunsAreRefusedAndTheHooksComeBack) {
    // Two recognisable hooks are set first, so that the later checks can tell that exactly these
    // are back after a read, whether it succeeds or fails.
    ops().setRunHook(engine, reinterpret_cast<uintptr_t>(&someRunHook));
    ops().setCallHook(engine, reinterpret_cast<uintptr_t>(&someCallHook));
    std::vector<ApiStatus> runs;
    hostClass.duringMessage = [&](int32_t message) {
        // Called from inside the host's answer, at the point where the browser waits for the
        // property, which is when a nested run has to be refused.
        if (message == MessageGetProperty) runs.push_back(ops().runThroughHook(engine, nullptr, 0, 0, nullptr, 0, 0));
    };
    BrowseObject* o = members();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(valueText(o), "201");
    EXPECT_EQ(runs, (std::vector<ApiStatus>{status::notFound}));
    EXPECT_EQ(runHook(), reinterpret_cast<uintptr_t>(&someRunHook));
    EXPECT_EQ(callHook(), reinterpret_cast<uintptr_t>(&someCallHook));

    // A host that raises an error into the script meanwhile ends the read with it.
    hostClass.duringMessage = [&](int32_t message) {
        if (message == MessageGetProperty) ops().runWithHook(engine, 0, 77, u"refused", charset::engine);
    };
    Value v{};
    // The raise carries the number 77, and getValue returns that number instead of a value, with
    // the type left at 0.
    EXPECT_EQ(o->operations->getValue(o, &v), 77);
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(runHook(), reinterpret_cast<uintptr_t>(&someRunHook));
    EXPECT_EQ(callHook(), reinterpret_cast<uintptr_t>(&someCallHook));
    // Writes set only the call hook: a run the host starts then goes through its own hook.
    ASSERT_EQ(o->operations->next(o), status::ok);
    hostClass.duringMessage = [&](int32_t message) {
        if (message == MessageSetProperty) runs.push_back(ops().runThroughHook(engine, nullptr, 0, 0, nullptr, 0, 0));
    };
    Value three{};
    three.type = uint16_t(ValueType::Long);
    three.payload.longValue = 3;
    EXPECT_EQ(o->operations->setValue(o, &three), status::ok);
    // The list still holds the notFound from the earlier read, so only its last entry belongs to
    // this write.
    EXPECT_EQ(runs.back(), status::ok) << "the host's own run hook answered";
    // The function refers to runs, which ends with this test, while the fixture still has the
    // object to release; it is therefore taken out here.
    hostClass.duringMessage = nullptr;
    release(o);
    ops().setRunHook(engine, 0);
    ops().setCallHook(engine, 0);
}

TEST_F(HostObjectMembersTest, AHostRefusingAReadGivesItsErrorAndAnEmptyValue) {
    hostClass.refuse(MessageGetProperty, 9);
    BrowseObject* o = members();
    ASSERT_NE(o, nullptr);
    Value v{};
    // The type starts as Long so that the 0 checked below can only come from getValue clearing it.
    v.type = uint16_t(ValueType::Long);
    EXPECT_NE(o->operations->getValue(o, &v), status::ok);
    EXPECT_EQ(v.type, 0);
    EXPECT_EQ(o->operations->valueText(o), nullptr);
    release(o);
}

TEST_F(HostObjectMembersTest, AnObjectLetGoOfAnswers35AndCanBeReleased) {
    struct Case {
        const char* what;
        bool dropHandle;
    };
    // The two cases cut the tie from different ends: the host's handle is withdrawn, or the engine
    // side gives up its reference. An open browser has to answer the same way in both.
    for (const Case& c : {Case{"its handle dropped", true}, Case{"its last reference released", false}}) {
        BrowseObject* o = members();
        ASSERT_NE(o, nullptr) << c.what;
        if (c.dropHandle) {
            uint32_t handle = gauge->handle();
            ASSERT_EQ(ops().releaseHostObjectHandle(engine, &handle), status::ok);
        } else {
            ASSERT_EQ(ops().releaseHostObjectRef(engine, object), status::ok);
        }
        Value v{};
        EXPECT_EQ(o->operations->getValue(o, &v), status::notLive) << c.what;
        EXPECT_EQ(o->operations->setValue(o, &v), status::notLive) << c.what;
        EXPECT_EQ(o->operations->next(o), status::notLive) << c.what;
        EXPECT_EQ(o->operations->nameOfElement(o), nullptr) << c.what;
        void* d = nullptr;
        EXPECT_EQ(o->operations->describeElement(o, &d), status::notLive) << c.what;
        release(o);
        BrowseObject* again = nullptr;
        // The opener tells the two cases apart. With the handle dropped the engine still knows the
        // address, as a reference remains, and says notLive; after the last reference is released
        // the address belongs to no object, which is a bad argument.
        EXPECT_EQ(ops().createObjectScopeBrowser(engine, object, 1, charset::engine, &again),
                  c.dropHandle ? status::notLive : status::badArgument)
            << c.what;
        // A new object for the next case.
        gauge = hostClass.newObject();
        Value made{};
        ASSERT_EQ(ops().makeHostObjectValue(engine, gauge->handle(), &gaugeId, &made), status::ok);
        object = made.payload.object;
    }
}

TEST_F(HostObjectMembersTest, AClassByIdentifierAndObjectsInTheHostsForm) {
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().callHostClassById(engine, &gaugeId, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(o->operations->kindOf(o), uint32_t(BrowseClassMembers));
    EXPECT_EQ(names(o), (std::vector<std::string>{"LEVEL", "SIZE"}));
    release(o);
    const GUID unknown{9, 9, 9, {9}};
    EXPECT_EQ(ops().callHostClassById(engine, &unknown, 1, charset::engine, &o), status::unknownHostObject);
    EXPECT_EQ(ops().callHostClassById(engine, nullptr, 1, charset::engine, &o), status::badArgument);
    EXPECT_EQ(ops().callHostClassById(engine, &gaugeId, 1, charset::engine, nullptr), status::badArgument);

    // The host's form of an object is converted in place, then browsed.
    Value form{};
    form.type = uint16_t(ValueType::HostObjectHandle);
    // The host's form has two parts: the handle in the first word and a pointer to the class
    // identifier in owner. The cast is needed because owner is not a pointer to const.
    form.payload.words[0] = gauge->handle();
    form.payload.ref.owner = const_cast<GUID*>(&gaugeId);
    ASSERT_EQ(ops().invokeObjectValue(engine, &form, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(form.type, uint16_t(ValueType::HostObject));
    // The handle already has an engine object, so the conversion finds it rather than making a
    // second one. It adds a reference, which the test gives back below while the fixture keeps its
    // own.
    EXPECT_EQ(form.payload.object, object) << "the object of that handle";
    EXPECT_EQ(names(o), (std::vector<std::string>{"LEVEL", "SIZE"}));
    release(o);
    EXPECT_EQ(ops().releaseHostObjectRef(engine, form.payload.object), status::ok);
    // The call above turned form into a HostObject, so the type and the owner have to be set again
    // before it can serve as the host's form with an unknown identifier.
    form.type = uint16_t(ValueType::HostObjectHandle);
    form.payload.ref.owner = const_cast<GUID*>(&unknown);
    EXPECT_EQ(ops().invokeObjectValue(engine, &form, 1, charset::engine, &o), status::badArgument);
}

TEST_F(HostObjectMembersTest, ASuppliedMembersDescription) {
    hostClass.suppliedMembers = {u"Extra1"};
    BrowseObject* o = members();
    ASSERT_NE(o, nullptr);
    ASSERT_EQ(o->operations->next(o), status::ok);
    ASSERT_EQ(name(o), "Extra1");
    void* made = nullptr;
    ASSERT_EQ(o->operations->describeElement(o, &made), status::ok);
    uint8_t d[330];
    std::memcpy(d, made, sizeof d);
    auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
    auto dword = [&](int at) { return uint32_t(word(at) | uint32_t(word(at + 2)) << 16); };
    // Addresses take four bytes in the description, so the engine's, like the module's below, is
    // cut to 32 bits before the comparison.
    EXPECT_EQ(dword(0), uint32_t(reinterpret_cast<uintptr_t>(engine)));
    EXPECT_EQ(word(4), DescribesMember);
    EXPECT_EQ(dword(8), 2u) << "a host class";
    EXPECT_EQ(dword(12), 0u) << "a data member";
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(dword(16)))), "Extra1");
    EXPECT_EQ(dword(20), uint32_t(reinterpret_cast<uintptr_t>(definitions)));
    EXPECT_EQ(word(26), gaugeRecord);
    EXPECT_EQ(std::memcmp(d + 28, &gaugeId, 16), 0);
    EXPECT_EQ(dword(44), 101u) << "its dispatch number";
    EXPECT_EQ(dword(54), 2u) << "Long";
    EXPECT_EQ(word(58), 16) << "readable and writable";
    // d is a copy of the bytes, but the name at offset 16 is still a pointer, so the description
    // is released after the name was read.
    EXPECT_EQ(ops().releaseDescription(engine, made), status::ok);
    release(o);
}

// ---- Host variables ----------------------------------------------------------------------------

class HostVariableBrowseTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        definitions = std::make_unique<vkhost::TestHostDefinitions>(engine);
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            // The order matters: during sees the request first and may raise or try a run, then a
            // set refusal is returned in place of an answer, and the rest goes to definitions. A
            // request it does not handle gets 0.
            if (during) during(request);
            if (request == RequestSetHostVariable && refuseWrites) return refuseWrites;
            uint16_t status = 0;
            return definitions->answer(request, argument, record, &status) ? status : 0;
        };
        ASSERT_EQ(definitions->variable(u"Speed", 2), status::ok);
        ASSERT_EQ(definitions->variable(u"Label", 6), status::ok);
        definitions->setNumber(u"Speed", 40);
    }
    BrowseObject* variableBrowser(const char16_t* name) {
        BrowseObject* o = nullptr;
        // Host variables live in the engine's definitions module, so the browser is opened there
        // and not on a compiled module.
        EXPECT_EQ(ops().createSymbolBrowser(engine, engine->definitionsModule, 0x40, charset::engine, &o), status::ok);
        EXPECT_EQ(seek(o, name), status::ok);
        return o;
    }
    std::unique_ptr<vkhost::TestHostDefinitions> definitions;
    std::function<void(int32_t)> during;
    uint16_t refuseWrites = 0;
};

TEST_F(HostVariableBrowseTest, HostVariablesAreReadAndWrittenThroughTheHost) {
    BrowseObject* o = variableBrowser(u"Speed");
    EXPECT_EQ(o->operations->categoryOfElement(o), 21u);
    EXPECT_EQ(valueText(o), "40");
    // Exactly one request: moving to the variable and asking for its category cost no read.
    EXPECT_EQ(definitions->reads(u"Speed"), 1);
    EXPECT_EQ(o->operations->setValueFromText(o, u"55"), status::ok);
    EXPECT_EQ(definitions->number(u"Speed"), 55);
    EXPECT_EQ(definitions->writes(u"Speed"), 1);
    // A host that refuses the write: its status.
    refuseWrites = 7;
    Value v{};
    v.type = uint16_t(ValueType::Integer);
    v.payload.integer = 1;
    // The host's 7 comes back unchanged as the result of setValue, and its own number stays 55.
    EXPECT_EQ(o->operations->setValue(o, &v), 7);
    EXPECT_EQ(definitions->number(u"Speed"), 55);
    release(o);
    o = variableBrowser(u"Label");
    refuseWrites = 0;
    EXPECT_EQ(o->operations->setValueFromText(o, u"fast"), status::ok);
    EXPECT_EQ(definitions->text(u"Label"), u"fast");
    EXPECT_EQ(valueText(o), "fast");
    release(o);
}

TEST_F(HostVariableBrowseTest, ARunDuringTheReadIsRefusedAndARaiseEndsIt) {
    std::vector<ApiStatus> runs;
    during = [&](int32_t request) {
        if (request == RequestGetHostVariable)
            runs.push_back(ops().runThroughHook(engine, nullptr, 0, 0, nullptr, 0, 0));
    };
    BrowseObject* o = variableBrowser(u"Speed");
    EXPECT_EQ(valueText(o), "40");
    EXPECT_EQ(runs, (std::vector<ApiStatus>{status::notFound}));
    EXPECT_EQ(ops().setRunHook(engine, 1), hookNone);
    during = [&](int32_t request) {
        // This time the raise comes in the middle of a write; setValue gives its number, 91, and
        // the two hooks read as none again.
        if (request == RequestSetHostVariable) ops().runWithHook(engine, 0, 91, u"no", charset::engine);
    };
    Value v{};
    v.type = uint16_t(ValueType::Integer);
    v.payload.integer = 3;
    EXPECT_EQ(o->operations->setValue(o, &v), 91);
    EXPECT_EQ(ops().setRunHook(engine, 1), hookNone);
    EXPECT_EQ(ops().setCallHook(engine, 1), hookNone);
    during = nullptr;
    release(o);
}

TEST_F(HostVariableBrowseTest, HostProcedureDescriptionsSayHowTheyAreReached) {
    // Result type first, then the parameter's: the same 2 and 6 are expected at offsets 174 and
    // 178.
    const uint32_t types[] = {2, 6};
    const void* names[] = {u"Text"};
    ASSERT_EQ(ops().defineProcedure(engine, charset::engine, u"Shout", "libc.so.6", u"puts", 0, 1, 1, types, nullptr,
                                    names, nullptr, 0, nullptr),
              status::ok);
    ASSERT_EQ(definitions->procedure(u"Served", 7, {10, 2}, nullptr, [](uint16_t, Value*) { return uint16_t(0); }),
              status::ok);
    struct Case {
        const char16_t* name;
        uint16_t linkage;
        const char* entry;
        bool library;
        uint16_t attributes;
        uint32_t result;
    };
    for (const Case& c : {Case{u"SHOUT", 1, "puts", true, 0x0422, 2}, Case{u"SERVED", 0, nullptr, false, 0x0822, 10}}) {
        uint16_t record = 0;
        ASSERT_EQ(ops().findSymbolInModule(engine, engine->definitionsModule, c.name, &record, charset::engine),
                  status::ok);
        uint8_t d[300];
        // The filler makes a field that was left unwritten show up: the missing entry name of
        // SERVED has to be a written 0, not 0xEEEEEEEE. The last field read, at 298, ends exactly
        // at the 300 bytes.
        std::memset(d, 0xEE, sizeof d);
        ASSERT_EQ(ops().describeProcedure(engine, engine->definitionsModule, record, d), status::ok);
        auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
        auto dword = [&](int at) { return uint32_t(word(at) | uint32_t(word(at + 2)) << 16); };
        auto text = [&](int at) -> std::string {
            uint32_t p = dword(at);
            return p ? utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(p))) : "<none>";
        };
        EXPECT_EQ(word(4), DescribesProcedure);
        EXPECT_EQ(word(24), c.attributes) << utf8Of(c.name);
        EXPECT_EQ(word(38), c.linkage) << utf8Of(c.name);
        EXPECT_EQ(text(44), c.entry ? c.entry : "<none>") << utf8Of(c.name);
        EXPECT_EQ(word(48) != 0, c.library) << utf8Of(c.name);
        EXPECT_EQ(dword(174), c.result) << utf8Of(c.name);
        EXPECT_EQ(dword(178), c.linkage ? 6u : 2u) << utf8Of(c.name);
        EXPECT_EQ(word(298), 1) << utf8Of(c.name);
        if (c.linkage) EXPECT_EQ(text(54), "Text");
    }
}

// ---- Object variables written by the host ------------------------------------------------------

constexpr char16_t KeepersSource[] =
    u"Public Class Animal\n"
    u"  Public legs As Integer\n"
    u"End Class\n"
    u"Public Class Bird As Animal\n"
    u"End Class\n"
    u"Public Class Stone\n"
    u"  Public weight As Integer\n"
    u"End Class\n"
    u"Public pet As Animal\n"
    u"Public keeper As Bird\n"
    u"Public rock As Stone\n"
    u"Sub Main\n"
    u"  Set pet = New Animal\n"
    u"  pet.legs = 4\n"
    u"  Set keeper = New Bird\n"
    u"  keeper.legs = 2\n"
    u"  Set rock = New Stone\n"
    u"  rock.weight = 9\n"
    u"End Sub\n"
    u"Sub Show\n"
    u"  If pet Is Nothing Then Print \"none\" Else Print pet.legs\n"
    u"  If pet Is keeper Then Print \"same\"\n"
    u"  Print rock.weight\n"
    u"End Sub\n"
    u"Sub Forget\n"
    u"  Set keeper = Nothing\n"
    u"End Sub\n";

TEST_F(BrowseTest, AnObjectVariableTakesAnObjectOfItsClassAndKeepsItAlive) {
    Module* module = compiled(u"KEEPERS", KeepersSource);
    ASSERT_NE(module, nullptr);
    auto run = [&](const char16_t* procedure) {
        EXPECT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, procedure), 0, nullptr, 0), RunOk);
    };
    run(u"Main");
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::engine, &o), status::ok);
    // Reading a variable also moves the shared cursor to it. A write after it therefore seeks its
    // own target, unless it is meant for the same variable.
    auto valueOf = [&](const char16_t* variable) {
        Value v{};
        EXPECT_EQ(seek(o, variable), status::ok);
        EXPECT_EQ(o->operations->getValue(o, &v), status::ok);
        return v;
    };
    Value bird = valueOf(u"keeper");
    ASSERT_EQ(bird.type & TypeMask, uint16_t(ValueType::ScriptObject));
    // A derived class fits; a class of its own does not, and the variable keeps what it held.
    ASSERT_EQ(seek(o, u"pet"), status::ok);
    // From here pet and keeper hold one Bird, so Show prints its legs, 2, instead of the Animal's
    // 4, and then same.
    EXPECT_EQ(o->operations->setValue(o, &bird), status::ok);
    ASSERT_EQ(seek(o, u"rock"), status::ok);
    EXPECT_EQ(o->operations->setValue(o, &bird), run_error::TypeMismatch);
    Value number{};
    number.type = uint16_t(ValueType::Integer);
    number.payload.integer = 1;
    // The cursor is still on rock. A value that is no object gets a different status from an
    // object of the wrong class, and the 9 printed next shows that rock kept its Stone.
    EXPECT_EQ(o->operations->setValue(o, &number), status::notFound) << "no object";
    run(u"Show");
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2 ", "same", " 9 "}));
    // The variable holds its own reference: the script letting go of its other one leaves the
    // object alive, and so does writing the variable's own object back.
    run(u"Forget");
    Value same = valueOf(u"pet");
    // valueOf has left the cursor on pet, so this writes the Bird back over itself. If the old
    // reference were dropped before the new one was taken, the last one would be gone, as keeper
    // is already empty.
    EXPECT_EQ(o->operations->setValue(o, &same), status::ok);
    run(u"Show");
    // lines() keeps the output of earlier runs, so the list grows by one Show at a time. This run
    // adds 2 and 9 without same, because keeper is Nothing.
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2 ", "same", " 9 ", " 2 ", " 9 "}));
    // Nothing empties it.
    Value nothing{};
    nothing.type = uint16_t(ValueType::Object);
    EXPECT_EQ(o->operations->setValue(o, &nothing), status::ok);
    run(u"Show");
    EXPECT_EQ(lines(), (std::vector<std::string>{" 2 ", "same", " 9 ", " 2 ", " 9 ", "none", "same", " 9 "}))
        << "both Nothing";
    release(o);
}

TEST_F(HostMemberTest, AHostObjectVariableTakesTheHostsFormOfAnObjectOfItsClass) {
    Module* module = compiled(u"GAUGES", u"Public g As Gauge\n");
    ASSERT_NE(module, nullptr);
    vkhost::TestHostClass::Object* made = hostClass.newObject();
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::engine, &o), status::ok);
    ASSERT_EQ(seek(o, u"g"), status::ok);
    // Pairs the same object's handle with a class identifier of choice, so the two writes below
    // differ in the class alone.
    auto hostForm = [&](const GUID* id) {
        Value v{};
        v.type = uint16_t(ValueType::HostObjectHandle);
        v.payload.words[0] = made->handle();
        v.payload.ref.owner = const_cast<GUID*>(id);
        return v;
    };
    // The parent class does not fit; the variable keeps what it held.
    Value baseForm = hostForm(&baseId);
    EXPECT_EQ(o->operations->setValue(o, &baseForm), 13);
    Value held{};
    ASSERT_EQ(o->operations->getValue(o, &held), status::ok);
    EXPECT_EQ(held.payload.object, nullptr);
    Value gaugeForm = hostForm(&gaugeId);
    EXPECT_EQ(o->operations->setValue(o, &gaugeForm), status::ok);
    ASSERT_EQ(o->operations->getValue(o, &held), status::ok);
    ASSERT_EQ(held.type & TypeMask, uint16_t(ValueType::HostObject));
    auto* object = static_cast<HostObject*>(held.payload.object);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->address.hostHandle, made->handle());
    // The variable's reference is the only one the engine holds: Nothing lets the object go.
    Value nothing{};
    nothing.type = uint16_t(ValueType::Object);
    EXPECT_EQ(o->operations->setValue(o, &nothing), status::ok);
    // Either way out counts: the address is no longer registered, or the object is there but
    // detached. The registry comes first, so the head is not read once the object is gone.
    EXPECT_FALSE(isRegistryObject(engine, object) && !isDetachedObject(object));
    release(o);
}

// ---- Loop variables ----------------------------------------------------------------------------

constexpr char16_t LoopsSource[] =
    u"Sub Walk(c)\n"                                   // 1
    u"  Dim total As Long\n"                           // 2
    u"  ForAll item In c\n"                            // 3
    u"    total = total + 1\n"                         // 4
    u"  End ForAll\n"                                  // 5
    u"  total = 0\n"                                   // 6
    u"End Sub\n"                                       // 7
    u"Sub Main\n"                                      // 8
    u"  Dim total As Long\n"                           // 9
    u"  Dim numbers(1 To 2) As Integer\n"              // 10
    u"  numbers(1) = 5: numbers(2) = 6\n"              // 11
    u"  Dim words List As String\n"                    // 12
    u"  words(\"a\") = \"x\": words(\"b\") = \"y\"\n"  // 13
    u"  ForAll number In numbers\n"                    // 14
    u"    total = total + 1\n"                         // 15
    u"  End ForAll\n"                                  // 16
    u"  ForAll word In words\n"                        // 17
    u"    total = total + 1\n"                         // 18
    u"  End ForAll\n"                                  // 19
    u"  total = 0\n"                                   // 20
    u"End Sub\n";                                      // 21

TEST_F(BrowseTest, ALoopVariableIsTheElementItsLoopStandsOn) {
    Module* module = compiled(u"LOOPS", LoopsSource);
    ASSERT_NE(module, nullptr);
    std::vector<std::string> seen;
    // Builds one line for each stop, with name:category=value for a variable that reads and the
    // status in brackets for one that does not, as in "NUMBER:5=5 " and "NUMBER:5=(18) ". The
    // closing space keeps a search for 5 from matching 55.
    auto look = [&](ExecContext*) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x40, charset::engine, &o),
            status::ok);
        std::string line;
        do {
            Value v{};
            ApiStatus read = o->operations->getValue(o, &v);
            line += name(o) + ":" + std::to_string(o->operations->categoryOfElement(o)) + "=" +
                    (read == status::ok ? valueText(o) : "(" + std::to_string(read) + ")") + " ";
            // getValue hands over a string of its own with a String value, so the caller releases
            // it; the text shown in the line was fetched apart by valueText.
            if (read == status::ok && (v.type & TypeMask) == uint16_t(ValueType::String))
                ops().releaseStringForHost(engine, v.payload.string);
        } while (o->operations->next(o) == status::ok);
        seen.push_back(line);
        release(o);
    };
    // Array elements, then List elements in insertion order (loop variables are of category 5).
    atBreakpoint(module, 15, look);
    atBreakpoint(module, 18, look);
    ASSERT_EQ(seen.size(), 4u);
    EXPECT_NE(seen[0].find("NUMBER:5=5 "), std::string::npos) << seen[0];
    EXPECT_NE(seen[1].find("NUMBER:5=6 "), std::string::npos) << seen[1];
    EXPECT_NE(seen[2].find("WORD:5=x "), std::string::npos) << seen[2];
    EXPECT_NE(seen[3].find("WORD:5=y "), std::string::npos) << seen[3];
    // Once the loops are over their variables stand on nothing.
    seen.clear();
    // Statement 20 comes after both loops and is reached once. The variables are still listed, but
    // reading them gives status 18.
    atBreakpoint(module, 20, look);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_NE(seen[0].find("NUMBER:5=(18) "), std::string::npos) << seen[0];
    EXPECT_NE(seen[0].find("WORD:5=(18) "), std::string::npos) << seen[0];
}

TEST_F(BrowseTest, ALoopVariableOverAHostCollectionIsTheElementTheHostGave) {
    static constexpr GUID bagId{0x0BA60021, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    static constexpr GUID none{};
    static const GUID* const ids[] = {&bagId, &none};
    vkhost::TestHostClass bags;
    HostClassDescription bag{};
    bag.charset = charset::engine;
    bag.name = u"Bag";
    bag.identifier = 0;
    bag.parentIdentifier = 1;
    bag.flags = 0x01;
    bag.itemType = definition_type::longInteger;
    bag.keyType = definition_type::string;
    ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, ids, &bag, 1, nullptr), status::ok);
    Module* module = compiled(u"LOOPS", LoopsSource);
    ASSERT_NE(module, nullptr);
    vkhost::TestHostClass::Object* items = bags.newObject();
    items->fillItems(2);
    Value collection{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, items->handle(), &bagId, &collection), status::ok);
    std::vector<std::string> seen;
    // The breakpoint is set by hand because atBreakpoint runs Main, while the loop over a
    // parameter is in Walk, which needs an argument.
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, 4, 0), status::ok);
    answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
        if (request != RequestBreakpoint) return 0;
        BrowseObject* o = nullptr;
        EXPECT_EQ(
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x40, charset::engine, &o),
            status::ok);
        do
            if (name(o) == "ITEM") seen.push_back(valueText(o));
        while (o->operations->next(o) == status::ok);
        release(o);
        return 0;
    };
    // The call gets a copy of the value, so collection still names the object to release at the
    // end.
    Value argument = collection;
    EXPECT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Walk"), 1, &argument, 0), RunOk);
    answer = nullptr;
    ASSERT_EQ(ops().clearBreakpoint(engine, 1), status::ok);
    // fillItems(2) gave two items, so the loop stops twice, with 10 and then 20.
    EXPECT_EQ(seen, (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(ops().releaseHostObjectRef(engine, collection.payload.object), status::ok);
}

}  // namespace
}  // namespace vkscript::testing
