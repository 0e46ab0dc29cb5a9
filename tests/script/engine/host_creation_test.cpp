// New of a host class whose creation member takes arguments: the arguments checked when compiled,
// fitted to the member's parameters when run and sent with Create (257); what the host refuses;
// every object released when its variables go.
#include <algorithm>
#include <cstring>

#include "compiler/codegen_fixture.h"
#include "engine/image_test_support.h"
#include "runtime/host_objects.h"
#include "runtime/instruction_length.h"
#include "runtime/object_registry.h"
#include "runtime/opcodes.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// The three identifiers differ in the first field and in the last eight bytes, so no class can be
// found under another's. They reach the engine as lists of pointers, and the parent indices and
// the high halves of class type words count positions in those lists.
constexpr GUID counterId{0x5A5A0101, 1, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID linkId{0x5A5A0102, 1, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID plainId{0x5A5A0103, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
// Stands for no class in the identifier lists below. A parent index that lands on it defines a
// class without a parent.
constexpr GUID nullId{};

// Counter: Make(start As Long, label As String) creates it; Total (read-only Long).
const uint32_t makeTypes[] = {10, 2, 6};
// The type words begin with the result, so makeTypes has three words for a parameter count of 2:
// result 10, then 2 for the Long and 6 for the String. The value 0x10 is what sets Make and Join,
// the creation members, apart from the ordinary sub Take, which has 0 there.
const HostMethodDescription counterMethods[] = {{u"Make", 9, makeTypes, nullptr, 2, 0x10, 0, 0}};
const HostPropertyDescription counterProperties[] = {{u"Total", 7, 2, 0x0001, 0}};
// Link: made from a Counter (identifier index 1: the Counter class) and an optional Variant.
const uint32_t linkTypes[] = {10, 0x8209 | (1u << 16), 0x0080};
// And a sub Take(c As Counter).
const uint32_t takeTypes[] = {10, 0x8209 | (1u << 16)};
// Both members name the Counter class through index 1 of the list passed when Link is defined. The
// second parameter of Join may be left out, which is why New Link(c) and New Link(c, 4) both
// compile.
const HostMethodDescription linkMethods[] = {{u"Join", 3, linkTypes, nullptr, 2, 0x10, 0, 0},
                                             {u"Take", 4, takeTypes, nullptr, 1, 0, 0, 0}};

class HostCreationTest : public CodegenTest {
protected:
    // Counter is defined before Link because Link's member types refer to Counter's identifier.
    void SetUp() override {
        CodegenTest::SetUp();
        // Hands each request of the engine to the test host unchanged. The host keeps what it was
        // asked, and the tests read that afterwards.
        answer = [this](int32_t request, uintptr_t argument, void* record) {
            return hostClass.answerRequest(engine, request, argument, record);
        };
        // Counter's identifiers: its own, none; Link's: its own, Counter's, none.
        const GUID* const counterIdentifiers[] = {&counterId, &nullId};
        // The position of counterId matters: linkTypes and takeTypes carry index 1 in their high
        // half. Moving it would make both parameters ask for another class.
        const GUID* const linkIdentifiers[] = {&linkId, &counterId, &nullId};
        const GUID* const plainIdentifiers[] = {&plainId, &nullId};
        // Parent index 1 selects nullId, so Counter has no parent. A definition that fails ends
        // the set-up here, before any script runs without its class.
        ASSERT_EQ(define(u"Counter", counterIdentifiers, 1, counterMethods, 1, counterProperties, 1), status::ok);
        // The parent index is 2 this time, because position 1 of Link's list is taken by Counter.
        // Index 1 would make Counter the parent of Link.
        ASSERT_EQ(define(u"Link", linkIdentifiers, 2, linkMethods, 2, nullptr, 0), status::ok);
        // With no methods there is no creation member, so New Plain takes no arguments.
        ASSERT_EQ(define(u"Plain", plainIdentifiers, 1, nullptr, 0, nullptr, 0), status::ok);
    }

    // A class of the test host's, its identifier the first of those given.
    ApiStatus define(const char16_t* name, const GUID* const* identifiers, uint16_t parent,
                     const HostMethodDescription* methods, uint16_t methodCount,
                     const HostPropertyDescription* properties, uint16_t propertyCount) {
        // Starts with all fields zero, so whatever is not set below, such as the flags and the
        // item type, stays zero.
        HostClassDescription d{};
        d.charset = charset::engine;
        d.name = name;
        d.parentIdentifier = parent;
        d.methodCount = methodCount;
        d.methods = methods;
        d.propertyCount = propertyCount;
        d.properties = properties;
        // No library, no entry and ordinal 0: the class is served by the host's callback and not
        // by a DLL.
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0, nullptr);
    }

    // What the run printed, its error or its diagnostics (of this run only).
    std::string run(const std::string& source) {
        // Clears the output, the diagnostics and the recorded creations, but neither methodCalls
        // nor the message counts. Those run on through a test, so a test with several runs takes
        // differences, adds up, or clears them itself.
        seen.clear();
        diagnostics.clear();
        hostClass.creations.clear();
        // With replace, the program takes the place of the one from the run before, and the module
        // variables of that one go with it. Tests that run several scripts rely on this to release
        // module-level objects.
        return runProgram(source, {}, compile_option::replace);
    }

    // Every object the runs made is gone: none live, none attached.
    void expectNoObjectLeft() {
        // Looks from both sides: the engine's registry counts the objects it still has, the test
        // host those still attached. A leak on either side alone is caught too.
        EXPECT_EQ(engine->objectRegistry->liveObjects, 0);
        EXPECT_EQ(hostClass.attachedObjects(), 0);
    }

    // Lives as long as one test, since the framework builds a new fixture for each. Refusals and
    // fixed answers set in one test do not reach the next.
    vkhost::TestHostClass hostClass;
};

// Each script makes one Counter, and the text the host recorded shows the types after conversion.
// With s = "12" and d = 2.5 the parameters Long and String turn the pair into "Long 12, String
// 2.5".
TEST_F(HostCreationTest, ArgumentsReachTheHostFittedToTheCreationMember) {
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
        const char* creation;
    } cases[] = {
        {"Set with New",
         "Sub Main\n  Dim c As Counter\n  Set c = New Counter(5, \"abc\")\n  Print c Is Nothing\nEnd Sub\n", "False\n",
         "Long 5, String abc"},
        {"a Variant target", "Sub Main\n  Dim v\n  Set v = New Counter(1, \"v\")\n  Print TypeName(v)\nEnd Sub\n",
         "COUNTER\n", "Long 1, String v"},
        {"Dim As New, local",
         "Sub Main\n  Dim c As New Counter(2 + 3, \"x\" & \"y\")\n  Print c.Total \\ 100\nEnd Sub\n", " 7 \n",
         "Long 5, String xy"},
        {"Dim As New, module level",
         "Dim c As New Counter(8, \"m\")\nSub Main\n  Print c Is Nothing\n  Set c = Nothing\nEnd Sub\n", "False\n",
         "Long 8, String m"},
        {"converted as assigned to typed variables",
         "Sub Main\n  Dim s As String, d As Double\n  s = \"12\"\n  d = 2.5\n  Dim c As New Counter(s, d)\nEnd Sub\n",
         "", "Long 12, String 2.5"},
        {"a Variant argument converted at run time",
         "Sub Main\n  Dim a, b\n  a = \"40\"\n  b = 7\n  Dim c As New Counter(a, b)\nEnd Sub\n", "",
         "Long 40, String 7"},
        {"a host variable... of the script: a local passed by reference",
         "Sub Main\n  Dim n As Long\n  n = 3\n  Dim c As New Counter(n, \"r\")\n  Print n\nEnd Sub\n", " 3 \n",
         "Long 3, String r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The count of Create messages runs on over the cases, so each case is measured by its
        // difference.
        int before = hostClass.count(257);
        EXPECT_EQ(run(c.source), c.expected);
        EXPECT_EQ(hostClass.count(257) - before, 1);
        // Has to stop the test when it fails, because the next line reads element 0.
        ASSERT_EQ(hostClass.creations.size(), 1u);
        EXPECT_EQ(hostClass.creations[0], c.creation);
        // Holds for the module-level case only because its script sets c to Nothing; otherwise the
        // variable would keep the object until the module is replaced.
        expectNoObjectLeft();
    }
}

// Covers an object argument three ways: a Counter or Nothing in a typed place, an object of the
// wrong class inside a Variant, and a Variant holding no object.
TEST_F(HostCreationTest, ObjectArgumentsGoInTheHostsFormAndMustBeOfTheParametersClass) {
    EXPECT_EQ(run("Sub Main\n  Dim c As New Counter(1, \"a\")\n  Dim l As Link\n  Set l = New Link(c, 4)\n"
                  "  Set l = New Link(Nothing)\n  Print \"made\"\nEnd Sub\n"),
              "made\n");
    // The Counter comes first, then the two Links in script order, so the indices 1 and 2 below
    // are the Links.
    ASSERT_EQ(hostClass.creations.size(), 3u);
    EXPECT_EQ(hostClass.creations[1], "Object 1, Integer 4") << "the Counter the host made first";
    EXPECT_EQ(hostClass.creations[2], "Object null, omitted") << "Nothing, and the optional Variant left out";
    expectNoObjectLeft();

    // Through a Variant only the run time sees the class.
    EXPECT_EQ(run("Sub Main\n  Dim p As New Plain\n  Dim v\n  Set v = p\n  Dim l As Link\n  Set l = New Link(v)\n"
                  "End Sub\n"),
              "error 13 at line 6\n");
    // The count includes the three creations of the first run. Only the New Plain adds to it: v
    // holds a Plain while Join asks for a Counter, and the mismatch shows before the host is
    // asked.
    EXPECT_EQ(hostClass.count(257), 3 + 1) << "the Plain made, the Link refused before any Create";
    expectNoObjectLeft();
    // A number in the Variant gives the same error 13 as an object of the wrong class, at the line
    // of the Set.
    EXPECT_EQ(run("Sub Main\n  Dim v\n  v = 5\n  Dim l As Link\n  Set l = New Link(v)\nEnd Sub\n"),
              "error 13 at line 5\n");
    expectNoObjectLeft();
}

// An object variable given to a host method goes as its object, whether the method is reached
// through a typed variable or a Variant.
TEST_F(HostCreationTest, AnObjectVariableGivenToAHostMethodGoesAsItsObject) {
    EXPECT_EQ(run("Sub Main\n  Dim c As New Counter(1, \"a\")\n  Dim l As New Link(c)\n  l.Take c\n  Dim v\n"
                  "  Set v = l\n  v.Take c\nEnd Sub\n"),
              "");
    // One entry from l.Take through the typed variable and one from v.Take through the Variant.
    // Both name object 1, the Counter, which was made before the Link.
    EXPECT_EQ(hostClass.methodCalls, (std::vector<std::string>{"Object 1", "Object 1"}));
    expectNoObjectLeft();
    // A parameter holds a reference to its caller's variable: what goes is the object it holds.
    hostClass.methodCalls.clear();
    // Here c and v are parameters, and both refer to the one variable c of Main. One parameter is
    // typed and the other a Variant, so both ways of following the reference are used.
    EXPECT_EQ(run("Sub Pass(c As Counter, v)\n  Dim l As New Link(c, v)\n  l.Take c\n  l.Take v\nEnd Sub\n"
                  "Sub Main\n  Dim c As New Counter(1, \"a\")\n  Pass c, c\nEnd Sub\n"),
              "");
    ASSERT_EQ(hostClass.creations.size(), 2u);
    // Takes the text before the comma, for example "Object 3" out of "Object 3, Object 3". The
    // number depends on the objects made earlier in the test, so it is read from the record and
    // not written here.
    std::string counter = hostClass.creations[1].substr(0, hostClass.creations[1].find(','));
    // Needed because two arguments the host could not recognise would also be equal to each other
    // and pass the comparison below.
    EXPECT_NE(counter, "Object unknown");
    EXPECT_EQ(hostClass.creations[1], counter + ", " + counter);
    EXPECT_EQ(hostClass.methodCalls, std::vector<std::string>(2, counter));
    expectNoObjectLeft();
}

// Some mismatches show when compiled and give a diagnostic, others only when run. The value 1E+20
// appears both ways: as a constant it gives D06C, inside a Variant it compiles and gives error 6
// at the Set.
TEST_F(HostCreationTest, ArgumentsThatDoNotFitTheCreationMemberAreRefused) {
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
    } cases[] = {
        {"too few", "Sub Main\n  Dim c As Counter\n  Set c = New Counter(1)\nEnd Sub\n", "compile:\nD0D5@3\n"},
        {"none", "Sub Main\n  Dim c As Counter\n  Set c = New Counter\nEnd Sub\n", "compile:\nD0D5@3\n"},
        {"too many", "Sub Main\n  Dim c As New Counter(1, \"a\", 2)\nEnd Sub\n", "compile:\nD02A@2\n"},
        {"a text that is no number",
         "Sub Main\n  Dim a, c As Counter\n  a = \"many\"\n  Set c = New Counter(a, \"x\")\nEnd Sub\n",
         "error 13 at line 4\n"},
        {"out of range", "Sub Main\n  Dim d, c As Counter\n  d = 1E+20\n  Set c = New Counter(d, \"x\")\nEnd Sub\n",
         "error 6 at line 4\n"},
        {"out of range when compiled", "Sub Main\n  Dim c As New Counter(1E+20, \"x\")\nEnd Sub\n",
         "compile:\nD06C@2\n"},
        {"arguments to a class without a creation member", "Sub Main\n  Dim p As New Plain(1)\nEnd Sub\n",
         "compile:\nD0E0@2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.source), c.expected);
        // The run cleared the list first, so an empty list speaks for this case alone. In the
        // run-time cases it shows that arguments are converted before Create is sent.
        EXPECT_TRUE(hostClass.creations.empty()) << "nothing reaches the host";
        expectNoObjectLeft();
    }
}

// The host's status is mapped to a script error: 14 becomes error 7 and 3 becomes 217.
TEST_F(HostCreationTest, ACreateTheHostRefusesStopsWithItsError) {
    hostClass.refuse(257, 14);
    EXPECT_EQ(run("Sub Main\n  Dim c As Counter\n  Set c = New Counter(1, \"a\")\nEnd Sub\n"), "error 7 at line 3\n")
        << "no memory";
    // Replaces the refusal set above. On Error Resume Next lets the script go on, so it can show
    // both the error number and that c is still Nothing.
    hostClass.refuse(257, 3);
    EXPECT_EQ(run("Sub Main\n  Dim c As Counter\n  On Error Resume Next\n  Set c = New Counter(1, \"a\")\n"
                  "  Print Err; c Is Nothing\nEnd Sub\n"),
              " 217 True\n");
    EXPECT_EQ(hostClass.creations.size(), 1u) << "the arguments went to the host";
    hostClass.refuse(257, 0);
    expectNoObjectLeft();
}

// A host may answer Create with an object it already gave: that object, counted once per
// variable that holds it, as a new one would be.
TEST_F(HostCreationTest, ACreateAnsweringAKnownHandleGivesThatObjectCountedByItsHolders) {
    // The host's own reference to the object, taken before any script runs. It keeps the object
    // alive after c and d are gone, so its count can still be read.
    Value held{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, hostClass.newObject()->handle(), &counterId, &held), status::ok);
    auto* object = static_cast<ObjectHead*>(held.payload.object);
    // From here on Create answers with the handle of the object in held instead of a new one.
    hostClass.createAnswersHandle(static_cast<HostObject*>(held.payload.object)->address.hostHandle);
    EXPECT_EQ(run("Sub Main\n  Dim c As Counter, d As Counter\n  Set c = New Counter(1, \"a\")\n"
                  "  Set d = New Counter(2, \"b\")\n  Print c Is d\nEnd Sub\n"),
              "True\n");
    // The one Attach came from makeHostObjectValue above; both News found the object by its
    // handle.
    EXPECT_EQ(hostClass.count(261), 1) << "no second Attach";
    EXPECT_EQ(object->refCount, 1) << "the host's value's reference only";
    // The fixed answer is taken back before the object goes, and then the last reference is
    // released by hand. No script variable would do that for held.
    hostClass.createAnswersHandle(0);
    ops().releaseHostObjectRef(engine, held.payload.object);
    expectNoObjectLeft();
}

// Four objects are made: three in the loop and one for the module variable. The loop's objects go
// when c is set again or when Main ends, while kept outlives Main.
TEST_F(HostCreationTest, ObjectsMadeThroughTheCreationMemberAreReleasedWithTheirVariables) {
    EXPECT_EQ(run("Dim kept As Counter\nSub Main\n  Dim i As Integer\n  For i = 1 To 3\n"
                  "    Dim c As Counter\n    Set c = New Counter(i, \"loop\")\n  Next\n"
                  "  Set kept = New Counter(9, \"kept\")\n  Print kept.Total \\ 100\nEnd Sub\n"),
              " 7 \n");
    EXPECT_EQ(hostClass.count(257), 4);
    EXPECT_EQ(hostClass.attachedObjects(), 1) << "the module variable still holds its object";
    EXPECT_EQ(hostClass.count(262), 3) << "each one the loop replaced detached";
    // An empty program is enough: replacing the module releases its variable kept, and with it the
    // fourth object.
    EXPECT_EQ(run("Sub Main\nEnd Sub\n"), "") << "the module replaced";
    expectNoObjectLeft();
}

// A module keeps its copy of the creation member: an image of it, in either byte order, makes its
// objects as the compiled module did.
TEST_F(HostCreationTest, AnImageMakesItsObjectsThroughTheCreationMemberItKeeps) {
    // The arguments are of the wrong types on purpose, a text for the Long and a number for the
    // String. The loaded image can only convert them if it still knows the member's parameters.
    const char* source =
        "Sub Main\n  Dim c As Counter\n  Set c = New Counter(\"21\", 3.5)\n  Dim l As New Link(c)\n"
        "  Print \"made\"\nEnd Sub\n";
    ASSERT_EQ(run(source), "made\n");
    // A copy, because the list is cleared before each loaded module runs.
    std::vector<std::string> expected = hostClass.creations;
    ASSERT_EQ(expected.size(), 2u);
    EXPECT_EQ(expected[0], "Long 21, String 3.5");
    MemoryImage image;
    ASSERT_EQ(ops().saveModuleImageToStream(engine, program, &MemoryImage::write, &image), status::ok);
    std::string problem;
    // Gives the same image in the opposite byte order. An empty result means the conversion
    // failed, and problem then says why.
    std::vector<uint8_t> foreign = otherByteOrder(image.bytes, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    for (const std::vector<uint8_t>* bytes : {&image.bytes, &foreign}) {
        Module* loaded = nullptr;
        ASSERT_EQ(loadImageBytes(*bytes, u"LOADED", &loaded), status::ok);
        // The loaded module is started by callMain and not by run, so the output and the creations
        // of the previous pass are cleared here.
        seen.clear();
        hostClass.creations.clear();
        EXPECT_EQ(callMain(loaded), status::ok);
        EXPECT_EQ(output(), "made\n");
        ASSERT_EQ(hostClass.creations.size(), 2u);
        EXPECT_EQ(hostClass.creations[0], expected[0]);
        // Only the beginning of the text is compared, since the Counter made in this pass need not
        // have the number it had in the compiled run.
        EXPECT_EQ(hostClass.creations[1].rfind("Object ", 0), 0u) << "the Counter made just before";
        // Each pass loads under the name LOADED, so the module is deleted before the next image
        // comes in.
        EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
    }
    expectNoObjectLeft();
}

// The compiled form: 43 pushes the member's frame and the object cell, 36 completes it; a class
// without a creation member is made by 43 alone.
TEST_F(HostCreationTest, TheCreationMemberIsEnteredByItsOwnCompletingInstruction) {
    // Collects the first byte of each instruction of Main. It steps by instruction length, because
    // an operand byte may have the same value as an opcode and would be counted in a plain search.
    auto opcodes = [this] {
        std::vector<uint8_t> code = codeOf("Main");
        std::vector<uint8_t> seen;
        for (size_t at = 0; at < code.size(); at += instructionLength(&code[at])) {
            seen.push_back(code[at]);
            // The end opcode itself is kept in the list, and nothing after it is read as an
            // instruction.
            if (code[at] == opEndProcedure) break;
        }
        return seen;
    };
    auto count = [](const std::vector<uint8_t>& ops, uint8_t op) { return std::count(ops.begin(), ops.end(), op); };
    ASSERT_EQ(
        compile("Sub Main\n  Dim c As Counter\n  Set c = New Counter(1, \"a\")\nEnd Sub\n", compile_option::replace),
        status::ok);
    std::vector<uint8_t> ops = opcodes();
    ASSERT_EQ(count(ops, opNewHostObject), 1);
    EXPECT_EQ(count(ops, opCallNewHostObject), 1);
    // Compares the first place of each opcode. Were the completing one absent, find would give the
    // end and this would still pass, so the counts above are needed as well.
    EXPECT_LT(std::find(ops.begin(), ops.end(), opNewHostObject),
              std::find(ops.begin(), ops.end(), opCallNewHostObject));
    ASSERT_EQ(compile("Sub Main\n  Dim p As Plain\n  Set p = New Plain\nEnd Sub\n", compile_option::replace),
              status::ok);
    ops = opcodes();
    // One instruction makes the Plain, and there is no member to enter afterwards.
    EXPECT_EQ(count(ops, opNewHostObject), 1);
    EXPECT_EQ(count(ops, opCallNewHostObject), 0);
}

}  // namespace
}  // namespace vkscript::testing
