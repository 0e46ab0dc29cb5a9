// Host definitions: the define entries with their statuses, the retry in a new definitions
// module, the announcements, and scripts that use the host's constants, variables, procedures
// and classes by name through the test host.
#include <cstring>
#include <string>

#include "compiler/codegen_fixture.h"
#include "engine/module_manager.h"
#include "runtime/class_registry.h"
#include "scratch_folder.h"
#include "support/host_class_setup.h"
#include "vkhost/test_host_class.h"
#include "vkhost/test_host_definitions.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// The identifiers array below refers to these by position: 0 is the Tally class, 1 no class, 2 the
// Child class, 3 a class that no test defines. The small numbers given to tally and
// definition_type::hostClass are these positions, so the order must stay as it is.
constexpr GUID tallyId{0x51112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID childId{0x52112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 9}};
// Serves as the missing class: index 3 gives a type or a parent whose class is not registered.
constexpr GUID unknownId{0x53112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 10}};
constexpr GUID nullId{};
const GUID* const identifiers[] = {&tallyId, &nullId, &childId, &unknownId};

const uint32_t countTypes[] = {2, 6};  // Long Count(String)
const HostPropertyDescription tallyProperties[] = {{u"Total", 7, 2, 0x0001, 0}};
// The parameter count is 1 although countTypes has two words, because the first word is the
// result.
const HostMethodDescription tallyMethods[] = {{u"Count", 4, countTypes, nullptr, 1, 0, 0, 0}};

// Joins two test hosts behind one callback: one for constants, variables and procedures, one for
// the objects of classes. The helpers fill in what a definition needs, so that a test states only
// what it is about.
class HostDefinitionTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        // Built here and not with the fixture, because it takes the engine.
        host = std::make_unique<vkhost::TestHostDefinitions>(engine);
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            uint16_t status = 0;
            // The definitions host says by its return value whether the request was its own and
            // puts the status in the third argument's place beside it. Requests it does not take
            // go on to the class host.
            if (host->answer(request, argument, record, &status)) return status;
            return hostClass.answerRequest(engine, request, argument, record);
        };
    }

    // By default the class has identifier 0 and parent 1, which is no parent. A second class in
    // the same test needs another identifier, usually 2, or it is refused as already defined.
    HostClassDescription tally(const char16_t* name = u"Tally", uint16_t identifier = 0, uint16_t parent = 1) {
        HostClassDescription d = hostClassNamed(name, identifier, parent);
        d.propertyCount = 1;
        d.properties = tallyProperties;
        d.methodCount = 1;
        d.methods = tallyMethods;
        return d;
    }
    ApiStatus defineClass(const HostClassDescription& d, const void* library = nullptr, const void* entry = nullptr,
                          uint16_t ordinal = 0) {
        // The 0x77 is the user data of the class. The class queries expect it back, and the
        // property test puts it into the object address.
        return ops().defineHostClass(engine, charset::engine, library, entry, ordinal, identifiers, &d, 0x77, nullptr);
    }
    ApiStatus defineProcedure(const char16_t* name, std::vector<uint32_t> types, uint16_t flags = 0,
                              const void* library = nullptr, const void* entry = nullptr, uint16_t number = 1,
                              const void* const* names = nullptr) {
        // The first type word is the result, so the parameter count is one less than the size: {2,
        // 2} is a procedure with one parameter. The list must not be empty, as the count would
        // then wrap round to 65535.
        return ops().defineProcedure(engine, charset::engine, name, library, entry, number, flags,
                                     uint16_t(types.size() - 1), types.data(), identifiers, names, nullptr, 0, nullptr);
    }

    // Null until SetUp has run.
    std::unique_ptr<vkhost::TestHostDefinitions> host;
    vkhost::TestHostClass hostClass;
};

// ---- Statuses --------------------------------------------------------------------------------

TEST_F(HostDefinitionTest, ConstantAndVariableStatuses) {
    int32_t value = 5;
    // Forty-one characters, one more than a name may have; a name of forty is accepted in a later
    // test.
    const char16_t* fortyOne = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJK";
    // An address that belongs to no module. The entry has to recognise this without relying on
    // what is stored there.
    Module* notLoaded = reinterpret_cast<Module*>(uintptr_t(0x1000));
    // The calls are made while the table is being filled, from top to bottom, and the loop
    // afterwards only compares. Order therefore matters: "Same" must be defined before the rows
    // that use its name again as SAME and same.
    struct Case {
        const char* what;
        ApiStatus status;
        ApiStatus expected;
    } cases[] = {
        {"constant without a name", ops().defineConstant(engine, 1, nullptr, 2, 1, &value, 0, nullptr),
         status::badArgument},
        {"constant without a value", ops().defineConstant(engine, 1, u"C1", 2, 1, nullptr, 0, nullptr),
         status::badArgument},
        {"constant of type 0", ops().defineConstant(engine, 1, u"C2", 0, 1, &value, 0, nullptr), status::badArgument},
        {"constant of type 7", ops().defineConstant(engine, 1, u"C3", 7, 1, &value, 0, nullptr), status::badArgument},
        {"constant of 41 characters", ops().defineConstant(engine, 1, fortyOne, 2, 1, &value, 0, nullptr),
         status::badArgument},
        {"constant into no module", ops().defineConstant(engine, 1, u"C4", 2, 1, &value, 0, notLoaded),
         status::badArgument},
        {"constant", ops().defineConstant(engine, 1, u"Same", 2, 1, &value, 0, nullptr), status::ok},
        {"the same name again", ops().defineConstant(engine, 1, u"SAME", 2, 1, &value, 0, nullptr),
         status::alreadyDefined},
        {"variable of kind 3", ops().defineVariable(engine, 1, u"V1", 2, 1, 3, nullptr, nullptr, 0, nullptr),
         status::badArgument},
        {"variable without storage", ops().defineVariable(engine, 1, u"V2", 2, 0, 1, nullptr, nullptr, 0, nullptr),
         status::badArgument},
        {"variable of type 7", ops().defineVariable(engine, 1, u"V3", 7, 1, 1, nullptr, nullptr, 0, nullptr),
         status::badArgument},
        {"variable of an unbound class",
         ops().defineVariable(engine, 1, u"V4", definition_type::hostClass(3), 1, 1, identifiers, nullptr, 0, nullptr),
         status::badArgument},
        {"variable with an empty second name",
         ops().defineVariable(engine, 1, u"V5", 2, 1, 1, nullptr, u"", 0, nullptr), status::invalidName},
        {"variable named as a constant",
         ops().defineVariable(engine, 1, u"same", 2, 1, 1, nullptr, nullptr, 0, nullptr), status::alreadyDefined},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // V5 was refused for its second name although its first was good. The search covers the
    // definitions module's own tables and must find nothing, or a later definition of V5 would
    // meet a leftover.
    NameKey key;
    initNameKey(&key, u"V5", 2, SearchOwnTables);
    EXPECT_FALSE(searchModuleForName(engine->definitionsModule, &key)) << "a refused variable leaves no record";
}

// As above, the definitions run in table order: p15 is refused only because P15 was accepted two
// rows earlier, and the differing case shows that case does not count in names. Flag 1 asks for a
// DLL procedure and 0x21 for one by ordinal.
TEST_F(HostDefinitionTest, ProcedureStatuses) {
    const void* emptyName[] = {u""};
    // The 41 letters and ".so" make 44 characters, too long for a DLL name.
    const char* longLibrary = "ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJK.so";
    struct Case {
        const char* what;
        ApiStatus status;
        ApiStatus expected;
    } cases[] = {
        {"a DLL procedure without a DLL", defineProcedure(u"P1", {2}, 1), status::badArgument},
        {"by ordinal without a number", defineProcedure(u"P2", {2}, 0x21, "lib.so", nullptr, 0), status::badArgument},
        {"by ordinal with an entry name", defineProcedure(u"P3", {2}, 0x21, "lib.so", "entry", 3), status::badArgument},
        {"a result of a user type", defineProcedure(u"P4", {0x0109}), status::badArgument},
        {"a fixed-length text", defineProcedure(u"P5", {2, 0x1006}), status::parameterFixedText},
        {"a character set on a Long", defineProcedure(u"P6", {2, 0x0012}), status::parameterCharset},
        {"bit 15 on a Long", defineProcedure(u"P7", {2, 0x8002}), status::parameterForm},
        {"a script class", defineProcedure(u"P8", {2, 0x0409}), status::parameterFlags},
        {"an array with 0x80", defineProcedure(u"P9", {2, 0x2082}), status::parameterArrayFlags},
        {"an array by value", defineProcedure(u"P10", {2, 2, 0x2802}), status::parameterByValueArray},
        {"a parameter of type 11", defineProcedure(u"P11", {2, 11}), status::parameterType},
        {"an object of an unbound class", defineProcedure(u"P12", {2, definition_type::hostClass(3)}),
         status::typeClassMissing},
        {"an empty parameter name", defineProcedure(u"P13", {2, 2}, 0, nullptr, nullptr, 1, emptyName),
         status::invalidName},
        {"a DLL name of 44 characters", defineProcedure(u"P14", {2}, 1, longLibrary), status::badArgument},
        {"a host procedure", defineProcedure(u"P15", {2, 2}), status::ok},
        {"a DLL procedure by ordinal", defineProcedure(u"P16", {2}, 0x21, "lib.so", nullptr, 9), status::ok},
        {"the same name again", defineProcedure(u"p15", {2}), status::alreadyDefined},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    // Called directly, because the helper takes its count from the type words and cannot pass none
    // at all.
    EXPECT_EQ(ops().defineProcedure(engine, 1, u"P17", nullptr, nullptr, 1, 0, 0, nullptr, nullptr, nullptr, nullptr, 0,
                                    nullptr),
              status::badArgument)
        << "no type words";
}

TEST_F(HostDefinitionTest, ClassStatuses) {
    // Parent index 3 is unknownId, which is not registered, so the parent cannot be found.
    HostClassDescription noParent = tally(u"Orphan", 2, 3);
    // Identical to a valid class except for the item type, which names the unregistered class at
    // index 3. Each description here has one thing wrong, so the status can only come from that.
    HostClassDescription itemUnbound = tally(u"Items1", 2);
    itemUnbound.flags = 0x01;
    itemUnbound.itemType = definition_type::hostClass(3);
    itemUnbound.keyType = definition_type::string;
    HostClassDescription itemNotAllowed = tally(u"Items2", 2);
    itemNotAllowed.flags = 0x01;
    itemNotAllowed.itemType = 0x0108;
    const uint32_t userTypeResult[] = {0x0100};
    // The type words are the valid ones of Count, which leaves the kind 4 as the only reason for a
    // refusal.
    const HostMethodDescription kindFour[] = {{u"M", 1, countTypes, nullptr, 1, 4, 0, 0}};
    // A single type word and a parameter count of 0: only the result is given, and its type is
    // what gets refused.
    const HostMethodDescription badResult[] = {{u"M", 1, userTypeResult, nullptr, 0, 0, 0, 0}};
    HostClassDescription withKindFour = tally(u"Kinds", 2);
    withKindFour.methods = kindFour;
    HostClassDescription withBadResult = tally(u"Results", 2);
    withBadResult.methods = badResult;
    // The rows run in order. TALLY comes with a new identifier and Other with a used one, so name
    // and identifier are each tested alone. Served is refused first and accepted in the last row,
    // which shows that the refusal left neither its name nor its identifier taken.
    struct Case {
        const char* what;
        ApiStatus status;
        ApiStatus expected;
    } cases[] = {
        {"a parent not registered", defineClass(noParent), status::parentClassMissing},
        {"items of an unbound class", defineClass(itemUnbound), status::typeClassMissing},
        {"items of a type no definition takes", defineClass(itemNotAllowed), status::typeNotAllowed},
        {"a method of kind 4", defineClass(withKindFour), status::methodKindNotSettable},
        {"a DLL without its callback", defineClass(tally(u"Served", 2), "lib.so"), status::classCallbackMissing},
        {"a method result of a user type", defineClass(withBadResult), status::methodTypeNotValid},
        {"a class", defineClass(tally()), status::ok},
        {"its name again", defineClass(tally(u"TALLY", 2)), status::alreadyDefined},
        {"its identifier again", defineClass(tally(u"Other")), status::alreadyDefined},
        {"a class of a DLL by ordinal", defineClass(tally(u"Served", 2), "lib.so", nullptr, 4), status::ok},
    };
    for (const Case& c : cases) EXPECT_EQ(c.status, c.expected) << c.what;
    EXPECT_EQ(ops().isHostClassRegistered(engine, &unknownId), 0u) << "a refused class leaves no registry entry";
}

// ---- The frame -------------------------------------------------------------------------------

TEST_F(HostDefinitionTest, DefinitionsAreAnnouncedOnlyWhenTheHostAsks) {
    int32_t value = 1;
    ASSERT_EQ(ops().defineConstant(engine, 1, u"Quiet", 2, 1, &value, 0, nullptr), status::ok);
    ASSERT_EQ(host->variable(u"QuietVar", 2), status::ok);
    // Both definitions succeeded, yet no request was sent: announcing is off until the host turns
    // it on.
    EXPECT_EQ(count(RequestConstantsChanged) + count(RequestVariablesChanged), 0u);
    ops().setNotifyOptions(engine, 1);
    std::vector<uintptr_t> records;
    // Takes the place of the fixture's callback for the rest of the test, so neither test host
    // sees a request from here on.
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        // Packs the request and the record pointer into one number, the request times ten plus the
        // record. The record is the bare value 1 and not an address, so request 18 gives 181 and
        // request 21 gives 211.
        if (request >= RequestConstantsChanged && request <= RequestClassesChanged)
            records.push_back(uintptr_t(request) * 10 + reinterpret_cast<uintptr_t>(record));
        return 0;
    };
    ASSERT_EQ(ops().defineConstant(engine, 1, u"Loud", 2, 1, &value, 0, nullptr), status::ok);
    ASSERT_EQ(host->variable(u"LoudVar", 2), status::ok);
    ASSERT_EQ(defineProcedure(u"LoudSub", {10}), status::ok);
    ASSERT_EQ(defineClass(tally()), status::ok);
    // A refused definition must not be announced, which the list of four records below confirms.
    EXPECT_EQ(ops().defineConstant(engine, 1, u"Loud", 2, 1, &value, 0, nullptr), status::alreadyDefined);
    EXPECT_EQ(records, (std::vector<uintptr_t>{181, 191, 201, 211})) << "one request each, record 1";
    // The module also remembers which kinds of definition it has received; the mask leaves out its
    // other flags.
    uint8_t flags = engine->definitionsModule->definitionFlags;
    EXPECT_EQ(flags & (DefinedConstants | DefinedVariables | DefinedProcedures | DefinedClasses), 0x0F);
}

// Defines constants until the engine changes to another definitions module by itself, then checks
// that names from both modules can be used.
TEST_F(HostDefinitionTest, AFullDefinitionsModuleGivesWayToANewOne) {
    Module* first = engine->definitionsModule;
    int32_t value = 0;
    ApiStatus last = status::ok;
    int defined = 0;
    // Stops at the first failure, at the first new module, or after 4000 names as a guard against
    // looping on. The counter goes up once more after the definition that moved, so the last name
    // belongs to defined - 1.
    for (; defined < 4000 && last == status::ok && engine->definitionsModule == first; ++defined) {
        // Three letters count in base 26, lowest place first: number 700 gives Y, A and B, the
        // name FILLYAB. Below 4000 the third letter gets no further than F, so the names stay
        // distinct and alphabetic.
        std::u16string name = u"FILL" + std::u16string(1, char16_t(u'A' + defined % 26)) +
                              std::u16string(1, char16_t(u'A' + defined / 26 % 26)) +
                              std::u16string(1, char16_t(u'A' + defined / 676));
        // Each constant has its own number as its value, so a printed value tells which definition
        // was found.
        value = defined;
        last = ops().defineConstant(engine, 1, name.c_str(), 2, 1, &value, 0, nullptr);
    }
    EXPECT_EQ(last, status::ok);
    ASSERT_NE(engine->definitionsModule, first) << "the definition went into a new module";
    // The new module must be published, or scripts would not find the names in it.
    EXPECT_TRUE(isPublishedModule(engine, engine->definitionsModule));
    // FillAAA is the first constant, from the old module, and the other name is rebuilt from
    // defined - 1, the one that went into the new module. The script prints 0 and that number.
    EXPECT_EQ(runProgram("Sub Main\n  Print FillAAA; " + std::string("Fill") + char('A' + (defined - 1) % 26) +
                         char('A' + (defined - 1) / 26 % 26) + char('A' + (defined - 1) / 676) + "\nEnd Sub\n"),
              " 0  " + std::to_string(defined - 1) + " \n");
}

TEST_F(HostDefinitionTest, ANameInTwoDefinitionsModulesResolvesToTheNewer) {
    ASSERT_EQ(host->constantLong(u"Twice", 1), status::ok);
    // Remembered only to show that the next call really changed the current definitions module.
    Module* older = engine->definitionsModule;
    // Makes the second module directly, so that it need not be reached by filling the first.
    createDefinitionsModule(engine);
    ASSERT_NE(engine->definitionsModule, older);
    ASSERT_EQ(host->constantLong(u"Twice", 2), status::ok) << "a name of another definitions module is free";
    EXPECT_EQ(runProgram("Sub Main\n  Print Twice\nEnd Sub\n"), " 2 \n");
}

// ---- Scripts using the host's names -----------------------------------------------------------

TEST_F(HostDefinitionTest, ScriptsPrintHostConstantsFoundInAnyCase) {
    ASSERT_EQ(host->constantLong(u"Answer", 42), status::ok);
    ASSERT_EQ(host->constantText(u"Greeting", u"hello"), status::ok);
    // Exactly forty characters, the longest name allowed. The script writes it in lower case.
    const char16_t* forty = u"ABCDEFGHIJABCDEFGHIJABCDEFGHIJABCDEFGHIJ";
    ASSERT_EQ(host->constantLong(forty, 40), status::ok);
    // The value is passed by an untyped address and read according to the type word, so type 4
    // must come with a double.
    double pi = 3.5;
    ASSERT_EQ(ops().defineConstant(engine, 1, u"Half", 4, 1, &pi, 0, nullptr), status::ok);
    // The line Const Twice = ANSWER * 2 needs the host's constant as a value when compiled, not
    // only when run.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Print answer; Greeting & \"!\"; Half\n"
                         "  Print abcdefghijabcdefghijabcdefghijabcdefghij\n"
                         "  Const Twice = ANSWER * 2\n"
                         "  Print Twice\n"
                         "End Sub\n"),
              " 42 hello! 3.5 \n 40 \n 84 \n");
}

TEST_F(HostDefinitionTest, ScriptsReadAndWriteHostVariables) {
    ASSERT_EQ(host->variable(u"Counter", 2), status::ok);
    ASSERT_EQ(host->variable(u"Label", 6), status::ok);
    // Sets the variable on the host's side. This is not counted as a write, since the expected
    // count below includes only the script's store.
    host->setNumber(u"Counter", 7);
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Print Counter\n"
                         "  Counter = Counter + 1\n"
                         "  Label = \"n=\" & Counter\n"
                         "  Print Label\n"
                         "End Sub\n"),
              " 7 \nn=8\n");
    EXPECT_EQ(host->number(u"Counter"), 8);
    EXPECT_EQ(host->text(u"Label"), u"n=8");
    EXPECT_EQ(host->writes(u"Counter"), 1) << "the store went to the host (request 38)";
    // One read each for Print Counter, Counter + 1 and "n=" & Counter. The value is not kept
    // between statements, so the host is asked every time.
    EXPECT_EQ(host->reads(u"Counter"), 3);
}

// Input #, Line Input #, LSet and Mid write into a variable instead of assigning to it. A host
// variable has no cell of the script's to write into, so each result has to be sent to the host.
TEST_F(HostDefinitionTest, StatementsWritingIntoVariablesWriteHostVariablesThroughTheHost) {
    ScratchFolder folder{"host_variables-"};
    // Without the folder the script could not open its file, so the test ends here.
    ASSERT_TRUE(folder.made());
    ASSERT_EQ(host->variable(u"Amount", 2), status::ok);
    ASSERT_EQ(host->variable(u"Word", 6), status::ok);
    ASSERT_EQ(host->variable(u"Whole", 6), status::ok);
    std::string path = folder.path() + "/h.txt";
    // The script writes its own input first. Input # splits "42,word" into Amount and Word, Line
    // Input # takes the whole second line, and Mid replaces characters 3 to 7 of "a whole line"
    // with WHOLE.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Open \"" +
                         path +
                         "\" For Output As #1\n"
                         "  Print #1, \"42,word\"\n"
                         "  Print #1, \"a whole line\"\n"
                         "  Close #1\n"
                         "  Open \"" +
                         path +
                         "\" For Input As #1\n"
                         "  Input #1, Amount, Word\n"
                         "  Line Input #1, Whole\n"
                         "  Close #1\n"
                         "  LSet Word = \"ab\"\n"
                         "  Mid(Whole, 3, 5) = \"WHOLE\"\n"
                         "  Print Amount; \"[\" & Word & \"]\"; Whole\n"
                         "End Sub\n"),
              " 42 [ab  ]a WHOLE line\n");
    EXPECT_EQ(host->number(u"Amount"), 42);
    EXPECT_EQ(host->text(u"Word"), u"ab  ") << "LSet kept the length the host's text had";
    EXPECT_EQ(host->text(u"Whole"), u"a WHOLE line");
    EXPECT_EQ(host->writes(u"Word"), 2) << "Input # and LSet each sent the new text (request 38)";
    // One write by Line Input # and one by the Mid statement. Mid changes part of the text, but
    // the host receives the complete new text.
    EXPECT_EQ(host->writes(u"Whole"), 2);
}

TEST_F(HostDefinitionTest, AnObjectAssignedToAHostVariableGoesToTheHostInItsForm) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    // Type 0 makes Held a Variant, so it can take an object.
    ASSERT_EQ(host->variable(u"Held", 0), status::ok);
    // Zero means that no handle has been seen; the check at the end relies on it.
    uint32_t handle = 0;
    answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        // This request is taken before the definitions host can see it, so only the form of the
        // value is observed and nothing is stored. Other requests follow the same path as in
        // SetUp.
        if (request == RequestSetHostVariable) {
            const Value* v = static_cast<SetHostVariableRecord*>(record)->value;
            // The type is masked first, so flag bits beside it do not disturb the comparison. In
            // the host's form the first payload word is the handle.
            if ((v->type & TypeMask) == uint16_t(ValueType::HostObjectHandle)) handle = v->payload.words[0];
            return 0;
        }
        uint16_t status = 0;
        if (host->answer(request, argument, record, &status)) return status;
        return hostClass.answerRequest(engine, request, argument, record);
    };
    EXPECT_EQ(runProgram("Sub Main\n  Dim t As Tally\n  Set t = New Tally\n  Set Held = t\nEnd Sub\n"), "");
    EXPECT_NE(handle, 0u) << "request 38 carried the object's handle";
}

TEST_F(HostDefinitionTest, HostVariablesPassedByReferenceAreReadFromTheHost) {
    ASSERT_EQ(host->variable(u"Common", 2), status::ok);
    host->setNumber(u"Common", 5);
    // Show Common passes the variable itself by reference, while Show (Common) passes the value of
    // an expression. The parameter has to read 5 in both cases, although there is no script
    // variable behind the first.
    EXPECT_EQ(runProgram("Sub Show(x As Long)\n  Print x\nEnd Sub\n"
                         "Sub Main\n  Show Common\n  Show (Common)\nEnd Sub\n"),
              " 5 \n 5 \n");
}

TEST_F(HostDefinitionTest, ScriptsCallHostProcedures) {
    // The types are a Long result and two Longs by value, the 0x0800 in 0x0802 marking by value.
    // The number 3 is what the host later sees as the procedure called.
    ASSERT_EQ(host->procedure(u"AddUp", 3, {2, 0x0802, 0x0802}, nullptr,
                              [](uint16_t count, Value* cells) -> uint16_t {
                                  // The count covers the arguments only. Cell 0 is for the result,
                                  // so two arguments stand in cells 1 and 2.
                                  if (count != 2) return 1;
                                  // The type is set together with the value, because the engine
                                  // reads the result according to it.
                                  cells[0].type = uint16_t(ValueType::Long);
                                  cells[0].payload.longValue = cells[1].payload.longValue + cells[2].payload.longValue;
                                  return 0;
                              }),
              status::ok);
    std::u16string heard;
    ASSERT_EQ(host->procedure(u"Say", 4, {10, 0x0806}, nullptr,
                              [&](uint16_t, Value* cells) -> uint16_t {
                                  // Copies the text out of the cell, so the test has it after the
                                  // call is over.
                                  heard = cells[1].payload.string;
                                  return 0;
                              }),
              status::ok);
    // Always fails with status 3, which the script sees as error 5 at the line of the call.
    ASSERT_EQ(host->procedure(u"Broken", 5, {2}, nullptr, [](uint16_t, Value*) -> uint16_t { return 3; }), status::ok);
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Print AddUp(2, 40)\n"
                         "  Say \"hi \" & AddUp(1, 1)\n"
                         "  Print Broken()\n"
                         "End Sub\n"),
              " 42 \nerror 5 at line 4\n");
    EXPECT_EQ(heard, u"hi 2");
    // AddUp appears twice before Say, because its second call is an argument of Say and must be
    // finished first.
    EXPECT_EQ(host->calls(), (std::vector<uint16_t>{3, 3, 4, 5})) << "request 36 with each procedure's number";
}

TEST_F(HostDefinitionTest, AHostProcedureResultInTheHostsFormBecomesAHostObject) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    // Made by the host before any script runs. The engine does not know the object until the
    // procedure returns its handle.
    vkhost::TestHostClass::Object* made = hostClass.newObject();
    // The result type names index 0 of identifiers, the Tally class, so the result can be assigned
    // to a variable of that type.
    ASSERT_EQ(host->procedure(u"MakeTally", 6, {definition_type::hostClass(0)}, identifiers,
                              [&](uint16_t, Value* cells) -> uint16_t {
                                  // An object in the host's form has three parts: the type, the
                                  // handle in the first word, and a pointer to the class
                                  // identifier as owner. The cast is only there because the owner
                                  // field is not const.
                                  cells[0].type = uint16_t(ValueType::HostObjectHandle);
                                  cells[0].payload.words[0] = made->handle();
                                  cells[0].payload.ref.owner = const_cast<GUID*>(&tallyId);
                                  return 0;
                              }),
              status::ok);
    // Declared with result type 0, a Variant, but answers with a kind of value that may not come
    // back from a host procedure. The script stops with error 164 instead of using it.
    ASSERT_EQ(host->procedure(u"Odd", 7, {0}, nullptr,
                              [&](uint16_t, Value* cells) -> uint16_t {
                                  cells[0].type = uint16_t(ValueType::RecordRef);
                                  return 0;
                              }),
              status::ok);
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Dim t As Tally\n"
                         "  Set t = MakeTally()\n"
                         "  Print t.Total; TypeName(t)\n"
                         "  Print Odd()\n"
                         "End Sub\n"),
              " 701 TALLY\nerror 164 at line 5\n");
    EXPECT_EQ(hostClass.count(261), 1) << "the handle's object was attached once";
}

TEST_F(HostDefinitionTest, ScriptsUseHostClassesByName) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    // Dim alone makes no object, so the first test for Nothing is True. The class is found in any
    // case, as New tally shows, and TypeName gives its name in capitals.
    EXPECT_EQ(runProgram("Sub Main\n"
                         "  Dim t As Tally\n"
                         "  Print t Is Nothing\n"
                         "  Set t = New Tally\n"
                         "  Print t Is Nothing; t.Count(\"x\")\n"
                         "  Dim v As Variant\n"
                         "  Set v = New tally\n"
                         "  Print TypeName(v)\n"
                         "End Sub\n"),
              "True\nFalse 41 \nTALLY\n");
    EXPECT_EQ(hostClass.count(257), 2) << "each New asked the host to create (message 257)";
}

TEST_F(HostDefinitionTest, AHostClassWithoutCreationMemberTakesNoArguments) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    // Refused when compiled, so no creation is sent. Tally has a method, but none marked as a
    // creation member, and the diagnostic is the same one that Plain gives in the creation tests.
    EXPECT_EQ(compile("Sub Main\n  Dim t As Tally\n  Set t = New Tally(1)\nEnd Sub\n"), status::compileFailed);
    EXPECT_EQ(diagnosticsText(), "D0E0@3\n");
}

// ---- Host operations ---------------------------------------------------------------------------

class HostOperationTest : public HostDefinitionTest {
protected:
    // A sub printing what the host gives for a text on the operand (an Empty, or an Integer).
    uint16_t evaluating(const char16_t* text, bool emptyOperand = true) {
        // The operation's operand is the offset of a record in the module, so that record is made
        // and given its kind before the code that names it.
        uint16_t blob = allocModuleRecord(module, 8, 3);
        setRecordWord(module, blob, HeadKind, RecordBlobReference);
        // Taken before the first instruction is written, since this is where the procedure begins.
        uint16_t start = code->position();
        // The text is pushed first and the operand on top of it; the host operation takes both and
        // leaves the result for the print instruction.
        code->op(opPushText, {records->name(text)});
        if (emptyOperand)
            code->op(opPushEmpty);
        else
            code->op(opPushInteger16, {7});
        code->op(opHostOperation, {blob}).op(opPrintLine, {1}).op(opEndProcedure);
        code->finish();
        // Gives the number by which run starts the sub. Each call builds another one, so a loop
        // can use a different operand in each pass.
        return records->procedure(u"EVAL", RecordSub, start, {}, {});
    }
};

TEST_F(HostOperationTest, TheHostEvaluatesATextOnNoObject) {
    uint16_t sub = evaluating(u"six times seven");
    std::u16string asked;
    answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        // Other requests are answered with 0 and left alone, so only the evaluation is examined.
        if (request != RequestEvaluateText) return 0;
        auto* r = static_cast<EvaluateRecord*>(record);
        // The text comes as the request's argument, not in the record. It is copied, so it can be
        // compared after the run.
        asked = reinterpret_cast<const char16_t*>(argument);
        // An Empty operand reaches the host as no object: handle 0, the null identifier and no
        // block.
        EXPECT_EQ(r->hostHandle, 0u);
        EXPECT_EQ(std::memcmp(r->classIdentifier, &nullId, 16), 0);
        EXPECT_EQ(r->block, nullptr);
        // The answer is written through the record's result pointer, type and value together, and
        // the script's print shows it.
        r->result->type = uint16_t(ValueType::Long);
        r->result->payload.longValue = 42;
        return 0;
    };
    EXPECT_EQ(run(sub), RunOk);
    EXPECT_EQ(asked, u"six times seven");
    EXPECT_EQ(lines(), (std::vector<std::string>{" 42 "}));
}

TEST_F(HostOperationTest, RefusalsAndFailures) {
    // The first two cases have host answer 0, so their errors 194 and 201 come from the engine's
    // own checks. In the last two the host's status decides: 3 gives 221 and 14 gives 7.
    struct Case {
        const char* what;
        bool emptyOperand;
        uint16_t restrictions;
        uint16_t hostAnswer;
        uint16_t error;
    } cases[] = {
        {"an operand that is no object", false, 0, 0, 194},
        {"host operations restricted", true, 0x80, 0, 201},
        {"the host failing", true, 0, 3, 221},
        {"the host out of memory", true, 0, 14, 7},
    };
    for (const Case& c : cases) {
        seen.clear();
        // An operand that is no object is the Integer 7 that evaluating pushes when emptyOperand
        // is false.
        uint16_t sub = evaluating(u"x", c.emptyOperand);
        // Set for each case, so the 0x80 of the second does not stay on for the two after it.
        engine->restrictions = c.restrictions;
        answer = [&](int32_t request, uintptr_t, void*) -> uint16_t {
            return request == RequestEvaluateText ? c.hostAnswer : 0;
        };
        EXPECT_EQ(run(sub), RunUntrappedError) << c.what;
        EXPECT_EQ(reportedError(), c.error) << c.what;
    }
    // Takes the restriction off again, whatever the last case had set.
    engine->restrictions = 0;
}

// ---- Class queries and object values ----------------------------------------------------------

TEST_F(HostDefinitionTest, ClassQueriesAnswerForBoundClassesOnly) {
    HostClassDescription parent = tally();
    ASSERT_EQ(defineClass(parent), status::ok);
    // Identifier 2 with parent index 0, so Child descends from Tally. The parent has to be defined
    // first, since a parent that is not registered is refused.
    HostClassDescription child = tally(u"Child", 2, 0);
    ASSERT_EQ(defineClass(child), status::ok);
    EXPECT_EQ(ops().isHostClassRegistered(engine, &childId), 1u);
    EXPECT_EQ(ops().isHostClassRegistered(engine, &unknownId), 0u);
    // Names are kept in capitals, so Child is answered as CHILD.
    EXPECT_EQ(std::u16string(ops().hostClassName(engine, &childId)), u"CHILD");
    EXPECT_EQ(std::u16string(ops().hostClassName(engine, &unknownId)), u"");
    EXPECT_EQ(std::memcmp(ops().hostClassBaseId(engine, &childId), &tallyId, 16), 0);
    EXPECT_EQ(std::memcmp(ops().hostClassBaseId(engine, &tallyId), &nullId, 16), 0) << "no parent";
    EXPECT_EQ(ops().hostClassUserData(engine, &tallyId), 0x77u);
    EXPECT_EQ(ops().hostClassUserData(engine, &unknownId), 0u);
    // Defining a class does not yet bind its callback. This must be asked before
    // makeHostObjectValue below, which is the first use and binds it.
    EXPECT_EQ(ops().hostClassCallback(engine, &tallyId), 0u) << "not bound before the first use";
    Value made{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &tallyId, &made), status::ok);
    EXPECT_EQ(ops().hostClassCallback(engine, &tallyId), uintptr_t(1)) << "the host's callback serves it";
    // The value holds a reference to the object, which the test gives back itself.
    ops().releaseValueForHost(engine, &made);
}

TEST_F(HostDefinitionTest, ObjectsOfValuesGiveTheirHandleAndClass) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    vkhost::TestHostClass::Object* object = hostClass.newObject();
    Value made{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, object->handle(), &tallyId, &made), status::ok);
    // Starts with a value that is not the object's handle, so a call that wrote nothing would be
    // noticed.
    uint32_t handle = 99;
    GUID id{};
    EXPECT_EQ(ops().getObjectFromValue(engine, &made, &handle, &id), status::ok);
    EXPECT_EQ(handle, object->handle());
    EXPECT_EQ(std::memcmp(&id, &tallyId, 16), 0);
    // A reference to the value above, with no object reference of its own. It must not be
    // released, and made has to outlive it.
    Value variant{};
    variant.type = uint16_t(ValueType::Variant) | ByRef;
    variant.payload.ref.target = &made;
    handle = 0;
    EXPECT_EQ(ops().getObjectFromValue(engine, &variant, &handle, &id), status::ok)
        << "a Variant reference is followed";
    EXPECT_EQ(handle, object->handle());
    // Built by hand, with a handle that no object has. It comes back as 1234, so a value in the
    // host's form is read as it stands and not looked up.
    Value hostForm{};
    hostForm.type = uint16_t(ValueType::HostObjectHandle);
    hostForm.payload.words[0] = 1234;
    EXPECT_EQ(ops().getObjectFromValue(engine, &hostForm, &handle, &id), status::ok);
    EXPECT_EQ(handle, 1234u);
    EXPECT_EQ(std::memcmp(&id, &nullId, 16), 0) << "no identifier given: the null one";
    Value number{};
    number.type = uint16_t(ValueType::Long);
    // Set to 5 so that the zero found after the refusal is known to have been written by the call.
    handle = 5;
    EXPECT_EQ(ops().getObjectFromValue(engine, &number, &handle, &id), status::badArgument);
    EXPECT_EQ(handle, 0u) << "the outs start as null";
    ops().releaseValueForHost(engine, &made);
}

TEST_F(HostDefinitionTest, TheHostReadsAndSetsPropertiesOfTheObjectOfAHandle) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    vkhost::TestHostClass::Object* object = hostClass.newObject();
    Value made{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, object->handle(), &tallyId, &made), status::ok);
    // Names the object as the host knows it, by handle, engine, user data and class identifier.
    // The identifier is copied in as sixteen bytes.
    HostObjectAddress address{object->handle(), engine, 0x77, {}};
    std::memcpy(address.classIdentifier, &tallyId, 16);
    Value twelve{};
    twelve.type = uint16_t(ValueType::Long);
    twelve.payload.longValue = 12;
    // Tally describes only property 7, yet number 8 is accepted: on this path the number goes to
    // the object without being looked up in the class's description.
    EXPECT_EQ(ops().setHostObjectProperty(engine, &address, 8, &twelve), status::ok);
    Value read{};
    EXPECT_EQ(ops().getHostObjectProperty(engine, &address, 8, &read), status::ok);
    EXPECT_EQ(read.payload.longValue, 12);
    EXPECT_EQ(hostClass.count(264), 1);
    // Message 263 reads a property and 264 sets one, so only reading is refused from here on. The
    // class's status 7 comes back as 218.
    hostClass.refuse(263, 7);
    EXPECT_EQ(ops().getHostObjectProperty(engine, &address, 8, &read), 218) << "the class's refusal, mapped";
    // A copy with only the handle changed, so the handle alone is the reason for the failure.
    // Reading gives notFound although the refusal is still set, so the handle is looked up before
    // the class is asked.
    HostObjectAddress unknown = address;
    unknown.hostHandle = 0x4321;
    EXPECT_EQ(ops().getHostObjectProperty(engine, &unknown, 8, &read), status::notFound);
    EXPECT_EQ(ops().setHostObjectProperty(engine, &unknown, 8, &twelve), status::notFound);
    ops().releaseValueForHost(engine, &made);
}

TEST_F(HostDefinitionTest, DroppingAHandleCountsOnlyHandlesTheEngineKnows) {
    ASSERT_EQ(defineClass(tally()), status::ok);
    vkhost::TestHostClass::Object* object = hostClass.newObject();
    Value made{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, object->handle(), &tallyId, &made), status::ok);
    // Three handles for three outcomes: one the engine never had, zero for no handle, and one in
    // use.
    uint32_t never = 0x1234, none = 0, handle = object->handle();
    // A null pointer and a handle of zero are wrong arguments, while a handle that is merely
    // unknown is reported as not found.
    EXPECT_EQ(ops().releaseHostObjectHandle(engine, nullptr), status::badArgument);
    EXPECT_EQ(ops().releaseHostObjectHandle(engine, &none), status::badArgument);
    EXPECT_EQ(ops().releaseHostObjectHandle(engine, &never), status::notFound);
    EXPECT_EQ(engine->droppedHandleCount, 0u) << "an unknown handle leaves the count";
    // Takes the handle from the object but does not end the object: made still refers to it, as
    // the checks below show.
    EXPECT_EQ(ops().releaseHostObjectHandle(engine, &handle), status::ok);
    EXPECT_EQ(engine->droppedHandleCount, 1u);
    EXPECT_EQ(ops().releaseHostObjectHandle(engine, &handle), status::notFound) << "the handle is gone";
    // The 99 proves that the call wrote the zero. It still succeeds, because the value holds an
    // object, only one without a handle.
    uint32_t left = 99;
    GUID id{};
    EXPECT_EQ(ops().getObjectFromValue(engine, &made, &left, &id), status::ok);
    EXPECT_EQ(left, 0u) << "the object has no handle any more";
    // The reference in made is still owed after the handle has gone; dropping the one does not
    // release the other.
    ops().releaseValueForHost(engine, &made);
}

}  // namespace
}  // namespace vkscript::testing
