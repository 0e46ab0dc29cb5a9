// Scripts driving the test automation server: member access by name, the call each access makes,
// the failure numbers, arguments and results of every type with arrays both ways, ForAll over a
// collection, the engine's object routines, its OLE state and the host's conversion entries.
// Every string, VARIANT, array and interface is counted and must be gone when a test ends.
#include <algorithm>
#include <cstdio>
#include <fstream>

#include "automation_test_class.h"
#include "compiler/codegen_fixture.h"
#include "platform/monikers.h"
#include "platform/registry.h"
#include "platform/wide_text.h"
#include "runtime/automation.h"
#include "runtime/declared_procedures.h"
#include "runtime/forall.h"
#include "scratch_folder.h"
#include "support/host_class_setup.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// The bit of engine->restrictions that refuses OLE, set and cleared by the restriction test below.
constexpr uint16_t RestrictOle = 0x20;

// Runs scripts against the test server's object inside a counted span. SetUp opens the span before
// the base fixture starts and TearDown closes it after the base fixture has ended, so a reference,
// string or array that a test forgets fails that test.
class AutomationClientTest : public CodegenTest {
protected:
    void SetUp() override {
        // Counting starts before the base set-up, so that whatever the set-up allocates falls
        // inside the counted span.
        server.countFromHere();
        CodegenTest::SetUp();
        engine->oleAllowed = 1;
        ASSERT_EQ(server.start(), S_OK);
    }
    void TearDown() override {
        server.stop();
        CodegenTest::TearDown();
        runningObjectTableReset();
        registryReset();
        // This check has to come last. Anything still held by the server, the engine, the running
        // object table or the registry would otherwise be reported as left behind.
        EXPECT_EQ(server.finish(), "") << "resources left behind";
    }

    // Takes no reference: the cell borrows the pointer, so the caller's reference must last as
    // long as the cell is used.
    static Value objectValue(IDispatch* dispatch) {
        Value v{};
        v.type = uint16_t(ValueType::Object);
        v.payload.object = dispatch;
        return v;
    }
    // Main(o) run on the test object.
    std::string runOn(const std::string& body) {
        if (program) ops().deleteModule(engine, program);
        program = nullptr;
        seen.clear();
        diagnostics.clear();
        return runProgram("Sub Main(o)\n" + body + "\nEnd Sub\n", {objectValue(object)});
    }
    // The list of calls is not cleared by runOn, so the calls of several runs add up and the last
    // one is the newest. With no call recorded an empty static one is returned. The reference
    // points into the list, so fetch it again after another run.
    const TestAutomationCall& lastCall() const {
        static const TestAutomationCall none{};
        return testAutomationCalls().empty() ? none : testAutomationCalls().back();
    }
    // The text of the error report the host received last.
    std::string reportedText() const {
        std::string text;
        // The loop goes on to the end, so a later report replaces an earlier one; without a report
        // the text stays empty.
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) text = r.argumentText;
        return text;
    }

    TestAutomationServerUse server;
    // A reference and not a copy, so it shows the pointer the server holds at the time of use. It
    // must stay declared after server, which it is bound to.
    IDispatch*& object = server.object;
};

TEST_F(AutomationClientTest, APropertyPutCarriesOneNamedArgumentWithTheValueFirst) {
    EXPECT_EQ(runOn("o.Value = 3"), "");
    const TestAutomationCall& put = lastCall();
    EXPECT_EQ(put.id, DISPID_VALUE);
    EXPECT_EQ(put.flags, DISPATCH_PROPERTYPUT);
    EXPECT_EQ(put.named, std::vector<DISPID>{DISPID_PROPERTYPUT});
    ASSERT_EQ(put.arguments.size(), 1u);
    // A literal as small as 3 is a script Integer, which is 16 bits wide and so arrives as VT_I2.
    EXPECT_EQ(put.arguments[0].vt, VT_I2);
    EXPECT_EQ(put.arguments[0].iVal, 3);
    EXPECT_FALSE(put.resultAsked);

    EXPECT_EQ(runOn("o.Name = \"abc\"\nPrint o.Name & \"!\""), "abc!\n");
    // A read without arguments asks for a property alone. With arguments, as in o.Add(40, 2) in
    // the next test, the flags also allow a method, since the syntax does not tell the two apart.
    EXPECT_EQ(lastCall().flags, DISPATCH_PROPERTYGET);
    EXPECT_TRUE(lastCall().resultAsked);
    // The value read back is converted to the Long n, giving 14, and o.Echo(o.Name) makes the
    // result of one call the argument of another.
    EXPECT_EQ(runOn("o.Value = 7\nDim n As Long\nn = o.Value\nPrint n * 2; o.Echo(o.Name) & \"?\""), " 14 abc?\n");
}

TEST_F(AutomationClientTest, MethodArgumentsArriveLastFirst) {
    EXPECT_EQ(runOn("Print o.Join(\"left\", \"right\")\nPrint o.Add(40, 2) + 1"), "leftright\n 43 \n");
    // The last call recorded is Add, because the Join line ran before it.
    const TestAutomationCall& add = lastCall();
    EXPECT_EQ(add.flags, DISPATCH_METHOD | DISPATCH_PROPERTYGET);
    ASSERT_EQ(add.arguments.size(), 2u);
    EXPECT_EQ(add.arguments[0].iVal, 2) << "the last argument comes first";
    EXPECT_EQ(add.arguments[1].iVal, 40);
    EXPECT_TRUE(add.named.empty());
    // A call statement asks for no result.
    EXPECT_EQ(runOn("o.Add 1, 2"), "");
    EXPECT_FALSE(lastCall().resultAsked);
    EXPECT_EQ(lastCall().flags, DISPATCH_METHOD);
}

TEST_F(AutomationClientTest, FailuresGiveTheirNumbers) {
    // A name that the lookup does not find gives 182. The same complaint given as the answer to
    // the call itself gives 210, as the table below shows.
    EXPECT_EQ(runOn("Print o.Nope"), "error 182 at line 2\n") << "a name the object does not know";
    EXPECT_EQ(runOn("Print o.Add(1)"), "error 211 at line 2\n") << "DISP_E_BADPARAMCOUNT";
    // The sum is 2147483648, one more than a Long can hold.
    EXPECT_EQ(runOn("Print o.Add(2147483647, 1)"), "error 6 at line 2\n") << "DISP_E_OVERFLOW";
    EXPECT_EQ(runOn("Dim n\nSet n = o.Nothing\nPrint n.Value"), "error 91 at line 4\n")
        << "a null object is refused before any lookup";
}

// An HRESULT that the server is told to answer with, and the script error it must turn into.
struct FailureCase {
    const char* name;
    HRESULT code;
    uint16_t error;
};

class AutomationFailureTable : public AutomationClientTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(AutomationFailureTable, MapsTheServersAnswer) {
    char source[80];
    // Failure codes are negative as signed numbers, so they are printed with %ld:
    // DISP_E_MEMBERNOTFOUND, 0x80020003, becomes o.Raise -2147352573.
    std::snprintf(source, sizeof source, "o.Raise %ld", long(GetParam().code));
    char expected[40];
    std::snprintf(expected, sizeof expected, "error %u at line 2\n", GetParam().error);
    EXPECT_EQ(runOn(source), expected);
}

// Related codes share a script error: 210 for a missing member, 211 for a wrong index or argument
// count, 212 for wrong types. A code with no entry of its own, such as DISP_E_DIVBYZERO or E_FAIL,
// ends as the general 207.
INSTANTIATE_TEST_SUITE_P(Codes, AutomationFailureTable,
                         ::testing::Values(FailureCase{"MemberNotFound", DISP_E_MEMBERNOTFOUND, 210},
                                           FailureCase{"UnknownName", DISP_E_UNKNOWNNAME, 210},
                                           FailureCase{"Overflow", DISP_E_OVERFLOW, 6},
                                           FailureCase{"BadIndex", DISP_E_BADINDEX, 211},
                                           FailureCase{"BadParamCount", DISP_E_BADPARAMCOUNT, 211},
                                           FailureCase{"BadCallee", DISP_E_BADCALLEE, 207},
                                           FailureCase{"TypeMismatch", DISP_E_TYPEMISMATCH, 212},
                                           FailureCase{"ParamNotFound", DISP_E_PARAMNOTFOUND, 212},
                                           FailureCase{"NotACollection", DISP_E_NOTACOLLECTION, 212},
                                           FailureCase{"OutsideTheTable", DISP_E_DIVBYZERO, 207},
                                           FailureCase{"NotDispatch", E_FAIL, 207}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) { return info.param.name; });

TEST_F(AutomationClientTest, AnExceptionGivesItsTextsOrTheEnginesOwn) {
    EXPECT_EQ(runOn("o.Fail"), "error 213 at line 2\n");
    // The test language's text of 213 is "%s: %s (%d%%) %f": the two inserts are the texts.
    EXPECT_EQ(reportedText().rfind("VkTest.Automation: The test object failed as it was asked to (", 0), 0u)
        << reportedText();
    seen.clear();
    EXPECT_EQ(runOn("o.FailQuietly"), "error 213 at line 2\n");
    // This failure brings no texts of its own, so the engine's two stored texts fill the same
    // inserts. Searching backwards from position 0 makes the comparison a test of how the report
    // starts; what follows the bracket is not compared.
    std::string fallback = textOf(engine->oleText1) + ": " + textOf(engine->oleText2) + " (";
    EXPECT_EQ(reportedText().rfind(fallback, 0), 0u) << reportedText();
}

TEST_F(AutomationClientTest, AScriptObjectCannotBePassed) {
    // The class has to stand outside Main, so runOn, which puts its text inside Main, cannot be
    // used. The Print is the seventh line of this source.
    std::string out = runProgram(
        "Class C\n    Public n As Integer\nEnd Class\n"
        "Sub Main(o)\n    Dim c As C\n    Set c = New C\n    Print o.TypeOf(c)\nEnd Sub\n",
        {objectValue(object)});
    EXPECT_EQ(out, "error 13 at line 7\n");
    // The text converted before the refused argument is let go of (the counters show it).
    ops().deleteModule(engine, program);
    // This run does not go through runOn, so the old module and the requests seen are cleared by
    // hand.
    seen.clear();
    out = runProgram(
        "Class C\n    Public n As Integer\nEnd Class\n"
        "Sub Main(o)\n    Dim c As C\n    Set c = New C\n    Print o.Join(\"text\", c)\nEnd Sub\n",
        {objectValue(object)});
    EXPECT_EQ(out, "error 13 at line 7\n");
    // The arguments are converted before the object is called, so one that is refused stops the
    // call altogether.
    EXPECT_TRUE(testAutomationCalls().empty()) << "the call is not made";
}

TEST_F(AutomationClientTest, AHostObjectGoesAsTheInterfaceItsHostGives) {
    static constexpr GUID thingId{0x51ab0001, 0x2, 0x3, {4, 5, 6, 7, 8, 9, 10, 11}};
    static constexpr GUID nullId{};
    const GUID* const identifiers[] = {&thingId, &nullId};
    vkhost::TestHostClass hostClass;
    // Sends the engine's requests to the host class object, which can then supply the automation
    // interface of a host object.
    answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        return hostClass.answerRequest(engine, request, argument, record);
    };
    HostClassDescription d = hostClassNamed(u"Thing", 0, 1);
    ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0, nullptr),
              status::ok);
    // One host object has an automation interface to give and the other has none; the script below
    // passes both.
    vkhost::TestHostClass::Object* faced = hostClass.newObject();
    faced->automation = object;
    vkhost::TestHostClass::Object* faceless = hostClass.newObject();
    Value withFace{}, withoutFace{};
    ASSERT_EQ(ops().makeHostObjectValue(engine, faced->handle(), &thingId, &withFace), status::ok);
    ASSERT_EQ(ops().makeHostObjectValue(engine, faceless->handle(), &thingId, &withoutFace), status::ok);
    // Release returns the count that is left, so an AddRef and Release pair reads the current
    // count without changing it.
    object->AddRef();
    ULONG references = object->Release();
    // TypeOf returns the VARTYPE that arrived, and 13 is VT_UNKNOWN. The host object arrives as
    // that directly, after a round trip through Echo and through a second reference to the server;
    // so does the object without an interface.
    std::string out = runProgram(
        "Sub Main(o, h, n)\n    Print o.TypeOf(h); o.TypeOf(o.Echo(h)); o.TypeOf(n)\n"
        "    Dim got\n    Set got = o.Echo(o)\n    Print o.TypeOf(got.Echo(h))\nEnd Sub\n",
        {objectValue(object), withFace, withoutFace});
    EXPECT_EQ(out, " 13  13  13 \n 13 \n");
    ASSERT_FALSE(testAutomationCalls().empty());
    EXPECT_EQ(testAutomationCalls()[0].arguments[0].vt, VT_UNKNOWN);
    EXPECT_EQ(testAutomationCalls()[0].arguments[0].punkVal, static_cast<IUnknown*>(object))
        << "the interface the host gave";
    // The recorded calls keep the arguments they received, references to the object among them, so
    // they are dropped before the count is compared.
    clearTestAutomationCalls();
    object->AddRef();
    EXPECT_EQ(object->Release(), references) << "every reference the host handed out is released";
    // The two values made for the host objects belong to the test, which gives their references
    // back itself.
    EXPECT_EQ(ops().releaseHostObjectRef(engine, withFace.payload.object), status::ok);
    EXPECT_EQ(ops().releaseHostObjectRef(engine, withoutFace.payload.object), status::ok);
}

TEST_F(AutomationClientTest, ValuesOfEveryTypeGoAndComeBack) {
    std::string out = runOn(
        "Dim i As Integer, l As Long, d As Double, c As Currency, s As String, b, f As String * 4\n"
        "i = -2: l = 70000: d = 1.5: c = 1.2345: s = \"text\": b = True: f = \"ab\"\n"
        "Print o.TypeOf(i); o.TypeOf(l); o.TypeOf(d); o.TypeOf(c); o.TypeOf(s); o.TypeOf(b); o.TypeOf(f)\n"
        "Print o.Echo(i); o.Echo(l); o.Echo(d); o.Echo(c); o.Echo(s); o.Echo(b); \"[\" & o.Echo(f) & \"]\"\n"
        "Print o.TypeOf(Null); o.TypeOf(Empty)\n"
        "Dim v\nSet v = o.Echo(o)\nPrint o.TypeOf(v); v.Add(1, 1)");
    // The first line holds VARTYPE numbers: 2 VT_I2, 3 VT_I4, 5 VT_R8, 6 VT_CY, 8 VT_BSTR, 11
    // VT_BOOL. The String * 4 travels as an ordinary string that keeps its padding, so "ab"
    // returns with two blanks. Null is 1, Empty is 0, and the server's own object is 9,
    // VT_DISPATCH.
    EXPECT_EQ(out,
              " 2  3  5  6  8  11  8 \n"
              "-2  70000  1.5  1.2345 textTrue[ab  ]\n"
              " 1  0 \n"
              " 9  2 \n");
}

TEST_F(AutomationClientTest, ArraysRoundTripAsSafeArrays) {
    std::string out = runOn(
        "Dim a(1 To 3) As Integer, d(0 To 1) As Double, s(2) As String\n"
        "a(1) = 5: a(2) = 6: a(3) = 7: d(0) = 0.25: d(1) = -8: s(0) = \"x\": s(2) = \"z\"\n"
        "Print o.TypeOf(a); o.TypeOf(d); o.TypeOf(s)\n"
        "Dim b\nb = o.Echo(a)\nPrint LBound(b); UBound(b); b(1); b(3)\n"
        "b = o.Echo(d)\nPrint b(0); b(1)\n"
        "b = o.Echo(s)\nPrint b(0) & b(1) & b(2); UBound(b)\n"
        "Dim m(1 To 2, 0 To 2)\nm(1, 0) = \"one\": m(2, 2) = 22: m(2, 0) = 1.5\n"
        "b = o.Echo(m)\nPrint o.TypeOf(m); LBound(b, 1); UBound(b, 1); LBound(b, 2); UBound(b, 2)\n"
        "Print b(1, 0); b(2, 2); b(2, 0); IsEmpty(b(1, 1))\n"
        "b = o.Numbers\nPrint b(1); b(3)");
    // An array's type is VT_ARRAY, 8192, plus that of its elements: 8194 for Integer, 8197 for
    // Double, 8200 for String and 8204 for Variant. The bounds return as declared, 1 To 3 and 1 To
    // 2 by 0 To 2. The unset s(1) adds nothing to "xz", and the unset m(1, 1) is still Empty.
    EXPECT_EQ(out,
              " 8194  8197  8200 \n"
              " 1  3  5  7 \n"
              " .25 -8 \n"
              "xz 2 \n"
              " 8204  1  2  0  2 \n"
              "one 22  1.5 True\n"
              " 10  30 \n");
}

TEST_F(AutomationClientTest, SubscriptsReachTheDefaultMember) {
    // The Variant c holds an object and not an array, so c(2) becomes a call of its default
    // member. The collection counts from 1 and has three items, which makes 4 the first index past
    // its end.
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nPrint c(2); c.Count"), "two 3 \n");
    EXPECT_EQ(lastCall().id, 1) << "Count";
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nPrint c(4)"), "error 211 at line 4\n") << "DISP_E_BADINDEX";
}

TEST_F(AutomationClientTest, AnAssignmentThroughTheDefaultMemberPutsWithTheSubscriptsFirst) {
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nc(2) = \"deux\"\nPrint c(2); c(1)"), "deuxone\n");
    const std::vector<TestAutomationCall>& calls = testAutomationCalls();
    // The put is searched for because the reads made by the Print line come after it in the list.
    auto put = std::find_if(calls.begin(), calls.end(),
                            [](const TestAutomationCall& c) { return c.flags == DISPATCH_PROPERTYPUT; });
    ASSERT_NE(put, calls.end());
    EXPECT_EQ(put->id, DISPID_VALUE);
    // Two arguments but one name: the value alone is named, and the subscript follows it by
    // position.
    EXPECT_EQ(put->named, std::vector<DISPID>{DISPID_PROPERTYPUT});
    ASSERT_EQ(put->arguments.size(), 2u);
    ASSERT_EQ(put->arguments[0].vt, VT_BSTR) << "the value comes first";
    EXPECT_EQ(textOf(put->arguments[0].bstrVal), "deux");
    EXPECT_EQ(put->arguments[1].vt, VT_I2);
    EXPECT_EQ(put->arguments[1].iVal, 2);
    EXPECT_FALSE(put->resultAsked);

    // Subscripts and values that are calls of their own.
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nDim i As Integer\ni = 1\nc(i + 2) = c(i) & o.Echo(\"!\")\nPrint c(3)"),
              "one!\n");
    // Two subscripts reach the object's own default member, whose put takes the value only.
    EXPECT_EQ(runOn("o(1, \"a\") = 3"), "error 211 at line 2\n");
    ASSERT_EQ(lastCall().arguments.size(), 3u);
    EXPECT_EQ(lastCall().flags, DISPATCH_PROPERTYPUT);
    // After the value the subscripts run from last to first, so "a" comes before 1.
    EXPECT_EQ(lastCall().arguments[0].iVal, 3);
    EXPECT_EQ(lastCall().arguments[1].vt, VT_BSTR);
    EXPECT_EQ(lastCall().arguments[2].iVal, 1);
    // The server's refusal, and a value that fails before the put: nothing is left behind, and a
    // trapped failure lets the next statement run.
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nc(4) = 1"), "error 211 at line 4\n") << "DISP_E_BADINDEX";
    // Echo(0) makes the division fail with 11. The subscript is a text built at run time, so if
    // the failure lost it the counters would show it in TearDown.
    EXPECT_EQ(runOn("Dim c\nSet c = o.Items\nc(\"x\" & 1) = 1 / o.Echo(0)"), "error 11 at line 4\n");
    size_t before = testAutomationCalls().size();
    // The first assignment fails and is skipped. The second must find nothing of it left over, and
    // c(1) then reads back its value.
    EXPECT_EQ(runOn("On Error Resume Next\nDim c\nSet c = o.Items\nc(1) = 1 / o.Echo(0)\nc(1) = \"ok\"\nPrint c(1)"),
              "ok\n");
    EXPECT_GT(testAutomationCalls().size(), before);
    EXPECT_EQ(runOn("Dim c\nSet c = o.Nothing\nc(1) = 2"), "error 91 at line 4\n") << "a null object";
}

TEST_F(AutomationClientTest, ForAllWalksTheCollectionAndLetsGoOfTheEnumerator) {
    EXPECT_EQ(runOn("ForAll x In o.Items\nPrint x\nEnd ForAll"), "one\ntwo\nthree\n");
    // The baseline is taken after a loop has run to its end, so the comparisons below show what an
    // early exit or an error would add to it.
    long objects = testAutomationObjectsAlive();
    EXPECT_EQ(runOn("ForAll x In o.NoItems\nPrint \"pass\"\nEnd ForAll\nPrint \"done\""), "done\n")
        << "a first Next of S_FALSE runs no pass";
    EXPECT_EQ(runOn("ForAll x In o.Items\nPrint x\nExit ForAll\nEnd ForAll"), "one\n");
    EXPECT_EQ(testAutomationObjectsAlive(), objects) << "no enumerator or collection is left";
    EXPECT_EQ(runOn("ForAll x In o\nPrint x\nEnd ForAll"), "error 205 at line 2\n") << "no _NewEnum";
    EXPECT_EQ(runOn("ForAll x In o.Items\nPrint x\nError 5\nEnd ForAll"), "one\nerror 5 at line 4\n");
    EXPECT_EQ(testAutomationObjectsAlive(), objects) << "an error in the body ends the loop too";
}

TEST_F(AutomationClientTest, OleNotAllowedRefusesEveryUse) {
    engine->oleAllowed = 0;
    EXPECT_EQ(runOn("Print o.Value"), "error 207 at line 2\n");
    EXPECT_EQ(runOn("ForAll x In o.Items\nEnd ForAll"), "error 207 at line 2\n");
    // The refusal comes before the object is touched: the server saw no call, and OLE was not
    // initialised for it either.
    EXPECT_TRUE(testAutomationCalls().empty());
    EXPECT_FALSE(engine->optionFlags & engine_option::oleInitialised);
}

TEST_F(AutomationClientTest, TheRestrictionRefusesOnlyUntilOleIsUsable) {
    engine->restrictions |= RestrictOle;
    EXPECT_EQ(runOn("Print o.Value"), "error 201 at line 2\n");
    EXPECT_EQ(engine->oleAllowed, 1u) << "the refusal uses up no try";
    engine->restrictions &= uint16_t(~RestrictOle);
    EXPECT_EQ(runOn("o.Value = 1\nPrint o.Value"), " 1 \n");
    // The same bit is set again, but the run before has made OLE usable by now, so it refuses
    // nothing. The value 1 is still in the server's object from that run, which gives 2.
    engine->restrictions |= RestrictOle;
    EXPECT_EQ(runOn("Print o.Value + 1"), " 2 \n");
}

// OleInitialize answers S_FALSE when the thread is already initialised, and that answer still has
// to be matched by an OleUninitialize. The engine must therefore count it as an initialisation of
// its own.
TEST_F(AutomationClientTest, AnInitialisationAlreadyMadeIsOwnedTooAndEndsWithTheEngine) {
    ASSERT_EQ(OleInitialize(nullptr), S_OK);
    EXPECT_EQ(ensureOle(engine), 0);
    EXPECT_EQ(engine->optionFlags & (engine_option::oleInitialised | engine_option::oleInitialisedHere),
              engine_option::oleInitialised | engine_option::oleInitialisedHere);
    EXPECT_EQ(ensureOle(engine), 0) << "usable now, without another initialisation";
    ASSERT_EQ(destroy(engine), status::ok);
    // The engine is already destroyed here, so the pointer is cleared before the fixture's own
    // teardown sees it.
    engine = nullptr;
    OleUninitialize();
    // S_OK, and not S_FALSE, shows that the count was back at zero: the engine ended its
    // initialisation and the test ended the one it made first.
    EXPECT_EQ(OleInitialize(nullptr), S_OK) << "the engine's initialisation ended with it";
    OleUninitialize();
}

// ---- The engine's object routines -------------------------------------------------------------

class AutomationRoutinesTest : public AutomationClientTest {
protected:
    // Makes a cell that owns a newly made engine string; release() lets go of it together with the
    // other cells.
    static Value text(Engine* engine, const char16_t* s) {
        Value v{};
        v.type = uint16_t(ValueType::String);
        v.payload.string = newStringFromText(engine, s, uint32_t(std::char_traits<char16_t>::length(s)));
        return v;
    }
    // The routine's status (0 or the error raised) with cells {result, arguments...}.
    uint16_t callRoutine(uint32_t selector, std::vector<Value>& cells) {
        // Cell 0 takes the result and is left out of the argument count. There must be at least
        // that cell, since an empty vector would give a count of 65535.
        return runTrapped(engine->services->errors,
                          [&] { automationBuiltin(engine, selector, uint16_t(cells.size() - 1), cells.data()); });
    }
    // Reads the Name property with the engine's own lookup and invoke. The text is copied out
    // before the Value holding it is released; the object in result stays with the caller.
    std::u16string nameOf(const Value& result) {
        Value got{};
        auto* dispatch = static_cast<IDispatch*>(result.payload.object);
        DISPID id = 0;
        EXPECT_EQ(getDispatchId(engine, dispatch, u"Name", &id), 0);
        invokeAutomationMember(engine, dispatch, id, 'P', 0, nullptr, &got);
        std::u16string name(got.payload.string ? got.payload.string : u"", stringLength(got.payload.string));
        releaseValue(engine, &got);
        return name;
    }
    void release(std::vector<Value>& cells) {
        for (Value& v : cells) releaseValue(engine, &v);
    }
    ScratchFolder folder{"automation"};
};

TEST_F(AutomationRoutinesTest, CreateObjectTriesALocalServerThenInProcess) {
    // Each pass registers the class for one kind of server, and creation has to succeed after
    // both.
    for (DWORD context : {DWORD(CLSCTX_INPROC_SERVER), DWORD(CLSCTX_LOCAL_SERVER)}) {
        ASSERT_EQ(registerTestAutomationClass(context), S_OK);
        std::vector<Value> cells{Value{}, text(engine, kTestAutomationProgId)};
        EXPECT_EQ(callRoutine(builtin_routine::CreateObject, cells), 0) << "context " << context;
        EXPECT_EQ(cells[0].type, uint16_t(ValueType::Object));
        EXPECT_NE(cells[0].payload.object, nullptr);
        release(cells);
    }
    std::vector<Value> unknown{Value{}, text(engine, u"No.Such.Class")};
    EXPECT_EQ(callRoutine(builtin_routine::CreateObject, unknown), 208);
    // On failure the result cell is still an Object, with a null pointer, so it can be released
    // like a good one.
    EXPECT_EQ(unknown[0].type, uint16_t(ValueType::Object));
    EXPECT_EQ(unknown[0].payload.object, nullptr);
    release(unknown);
    // The ProgID that worked above fails with the same 208 once its registration is gone.
    unregisterTestAutomationClass();
    std::vector<Value> unregistered{Value{}, text(engine, kTestAutomationProgId)};
    EXPECT_EQ(callRoutine(builtin_routine::CreateObject, unregistered), 208) << "a class with no server";
    release(unregistered);
}

TEST_F(AutomationRoutinesTest, GetObjectBindsAPathWithOrWithoutItsClassOrTakesTheRunningObject) {
    std::string path = folder.path() + "/document" + utf16ToUtf8(kTestAutomationExtension);
    std::ofstream(path) << "content";
    // Widens byte by byte, which is right for plain ASCII paths.
    std::u16string widePath(path.begin(), path.end());

    std::vector<Value> withClass{Value{}, text(engine, widePath.c_str()), text(engine, kTestAutomationProgId)};
    ASSERT_EQ(callRoutine(builtin_routine::GetObject, withClass), 0);
    Value loaded{};
    // Member 2 gives back the path that the object was loaded from.
    invokeAutomationMember(engine, static_cast<IDispatch*>(withClass[0].payload.object), 2, 'P', 0, nullptr, &loaded);
    EXPECT_EQ(textOf(loaded.payload.string), path) << "loaded through IPersistFile";
    releaseValue(engine, &loaded);
    release(withClass);

    std::vector<Value> byMoniker{Value{}, text(engine, widePath.c_str()), text(engine, u"")};
    ASSERT_EQ(callRoutine(builtin_routine::GetObject, byMoniker), 0) << "the file's class from its extension";
    EXPECT_NE(byMoniker[0].payload.object, nullptr);
    release(byMoniker);

    std::u16string missing = widePath + u".gone";
    std::vector<Value> absent{Value{}, text(engine, missing.c_str()), text(engine, u"")};
    EXPECT_EQ(callRoutine(builtin_routine::GetObject, absent), 209) << "MK_E_CANTOPENFILE";
    release(absent);

    // An empty path with a class asks for an object that is already running. There is none until
    // the registration below, so the first try gives 208 and the second finds it.
    std::vector<Value> notRunning{Value{}, text(engine, u""), text(engine, kTestAutomationProgId)};
    EXPECT_EQ(callRoutine(builtin_routine::GetObject, notRunning), 208);
    release(notRunning);
    DWORD cookie = 0;
    ASSERT_EQ(registerActiveTestAutomationObject(&cookie), S_OK);
    std::vector<Value> running{Value{}, text(engine, u""), text(engine, kTestAutomationProgId)};
    ASSERT_EQ(callRoutine(builtin_routine::GetObject, running), 0);
    EXPECT_EQ(nameOf(running[0]), u"running");
    release(running);
    revokeActiveTestAutomationObject(cookie);

    // With neither a path nor a class there is nothing to look for, which gives 207 and not the
    // 208 of a class that is not running.
    std::vector<Value> neither{Value{}, text(engine, u""), text(engine, u"")};
    EXPECT_EQ(callRoutine(builtin_routine::GetObject, neither), 207);
    release(neither);
}

TEST_F(AutomationRoutinesTest, IsPlatformConstantAndUnknownSelectors) {
    std::vector<Value> cells{Value{}, text(engine, u"NoSuchPlatformConstant")};
    ASSERT_EQ(callRoutine(builtin_routine::IsPlatformConstant, cells), 0);
    // The answer is an Integer, 0 for no and -1 for yes, the numbers of the script's False and
    // True.
    EXPECT_EQ(cells[0].type, uint16_t(ValueType::Integer));
    EXPECT_EQ(cells[0].payload.integer, 0);
    release(cells);
    // The constant that tells OLE is allowed, once defined.
    const char16_t* oleName = engine->platformConstants.names[12];
    ASSERT_NE(oleName, nullptr);
    // Names and defined flags are parallel arrays, so entry 12 must be changed in the same place
    // it was read from.
    engine->platformConstants.defined[12] = 1;
    std::vector<Value> defined{Value{}, text(engine, oleName)};
    ASSERT_EQ(callRoutine(builtin_routine::IsPlatformConstant, defined), 0);
    EXPECT_EQ(defined[0].payload.integer, -1);
    release(defined);
    std::vector<Value> other{Value{}};
    // Numbers that belong to none of the routines raise error 5. The only cell is the one for the
    // result, so the argument count is 0.
    EXPECT_EQ(callRoutine(2, other), 5);
    EXPECT_EQ(callRoutine(4, other), 5);
}

TEST_F(AutomationRoutinesTest, TheBuiltInRecordsAreDefined) {
    ASSERT_NE(engine->builtinProcedure.module, nullptr);
    EXPECT_EQ(recordKind(engine->builtinProcedure.module, engine->builtinProcedure.offset), RecordHostProcedureVariant);
    // The names are looked up in upper case, and a record of 0 means that the name was not found.
    for (const char16_t* name : {u"CREATEOBJECT", u"GETOBJECT", u"ISPLATFORMCONSTANT"}) {
        uint16_t record = findSymbolByName(engine->definitionsModule, name,
                                           uint16_t(std::char_traits<char16_t>::length(name)), SearchOwnTables);
        ASSERT_NE(record, 0) << textOf(name);
        Module* at = engine->definitionsModule;
        EXPECT_EQ(recordKind(at, record), RecordHostProcedure);
        // The marker word in the declared-procedure record is what identifies these as the
        // engine's own routines.
        EXPECT_EQ(recordWord(at, record, DeclaredBuiltinMarker), BuiltinRoutineMarker);
    }
}

TEST_F(AutomationRoutinesTest, ScriptsCallThemAsDeclaredProcedures) {
    EXPECT_EQ(runProgram("Sub Main\n    Dim o\n    Set o = CreateObject(\"VkTest.Automation\")\n"
                         "    o.Name = \"made\"\n    Print o.Name; IsPlatformConstant(\"NoSuchName\")\n"
                         "    Set o = CreateObject(\"No.Such.Class\")\nEnd Sub\n"),
              "made 0 \nerror 208 at line 6\n");
    DWORD cookie = 0;
    ASSERT_EQ(registerActiveTestAutomationObject(&cookie), S_OK);
    // Two programs run in this test without runOn, so the first module is removed by hand before
    // the second is compiled.
    ops().deleteModule(engine, program);
    seen.clear();
    EXPECT_EQ(runProgram("Sub Main\n    Dim o\n    Set o = GetObject(\"\", \"VkTest.Automation\")\n"
                         "    Print o.Name\n    Set o = GetObject(\"\", \"\")\nEnd Sub\n"),
              "running\nerror 207 at line 5\n");
    revokeActiveTestAutomationObject(cookie);
}

// The routines' left-out arguments: GetObject's path and class may each be left out, by an empty
// argument or the end of the list; CreateObject's class may not.
struct LeftOutCase {
    // One way of writing the call and what the script must print. PATH may stand in the expected
    // text too, where it is replaced without quotes.
    const char* name;
    const char* call;  // the call, with PATH standing for the document's path
    const char* expected;
};

class LeftOutArgumentTable : public AutomationRoutinesTest, public ::testing::WithParamInterface<LeftOutCase> {};

// Prints both Name and Path because they tell which object came back: the running one has a name
// and no path, the one loaded from the file a path and no name.
TEST_P(LeftOutArgumentTable, TakesTheOmittedForm) {
    std::string path = folder.path() + "/document" + utf16ToUtf8(kTestAutomationExtension);
    std::ofstream(path) << "content";
    // An object is running in every case, so the cases with a path also show that a given path is
    // preferred to it.
    DWORD cookie = 0;
    ASSERT_EQ(registerActiveTestAutomationObject(&cookie), S_OK);
    std::string call = GetParam().call;
    if (size_t at = call.find("PATH"); at != std::string::npos) call.replace(at, 4, "\"" + path + "\"");
    std::string got =
        runProgram("Sub Main\n    Dim o\n    Set o = " + call + "\n    Print o.Name; \"|\"; o.Path\nEnd Sub\n");
    revokeActiveTestAutomationObject(cookie);
    std::string expected = GetParam().expected;
    if (size_t at = expected.find("PATH"); at != std::string::npos) expected.replace(at, 4, path);
    EXPECT_EQ(got, expected);
}

// GetObject takes two arguments that may both be missing, so GetObject(, ) compiles and fails when
// run. A third argument is refused at compile time with D02A, and so is the second one in
// CreateObject(, ). CreateObject() gets D0D5 for its missing class.
INSTANTIATE_TEST_SUITE_P(
    Calls, LeftOutArgumentTable,
    ::testing::Values(LeftOutCase{"ClassOnly", "GetObject(, \"VkTest.Automation\")", "running|\n"},
                      LeftOutCase{"EmptyTextStillWorks", "GetObject(\"\", \"VkTest.Automation\")", "running|\n"},
                      LeftOutCase{"PathOnly", "GetObject(PATH)", "|PATH\n"},
                      LeftOutCase{"PathAndEmptyClass", "GetObject(PATH, )", "|PATH\n"},
                      LeftOutCase{"PathAndClass", "GetObject(PATH, \"VkTest.Automation\")", "|PATH\n"},
                      LeftOutCase{"Neither", "GetObject()", "error 207 at line 3\n"},
                      LeftOutCase{"NeitherByCommas", "GetObject(, )", "error 207 at line 3\n"},
                      LeftOutCase{"TooMany", "GetObject(, , \"x\")", "compile:\nD02A@3\n"},
                      LeftOutCase{"RequiredClass", "CreateObject()", "compile:\nD0D5@3\n"},
                      LeftOutCase{"RequiredClassEmpty", "CreateObject(, )", "compile:\nD02A@3\n"}),
    [](const ::testing::TestParamInfo<LeftOutCase>& info) { return std::string(info.param.name); });

// ---- Host entries -----------------------------------------------------------------------------------

TEST_F(AutomationClientTest, TheHostsConversionEntries) {
    // Tests the conversions that a host calls directly, with no script running. The flag is set by
    // hand further down because no script has made OLE usable.
    Value values[2] = {};
    setLong(values[0], 7);
    values[1].type = uint16_t(ValueType::String);
    values[1].payload.string = newStringFromText(engine, u"hi", 2);
    VARIANT variants[2];
    engine->oleAllowed = 0;
    EXPECT_EQ(ops().valuesToVariantsForHost(engine, values, variants, 2), 18) << "OLE not usable";
    engine->optionFlags |= engine_option::oleInitialised;  // usable, without an initialisation to end
    ASSERT_EQ(ops().valuesToVariantsForHost(engine, values, variants, 2), 0);
    EXPECT_EQ(variants[0].vt, VT_BSTR) << "the last Value first";
    EXPECT_EQ(variants[1].vt, VT_I4);
    // Converting back reverses the order again, so 7 and "hi" return to the places they had in
    // values.
    Value back[2] = {};
    ASSERT_EQ(ops().variantsToValuesForHost(engine, variants, back, 2), 0);
    EXPECT_EQ(back[0].type, uint16_t(ValueType::Long));
    EXPECT_EQ(back[0].payload.longValue, 7);
    EXPECT_EQ(textOf(back[1].payload.string), "hi");
    // The variants, the converted values and the original string are separate holdings, and each
    // is released by its own call.
    releaseVariants(variants, 2);
    EXPECT_EQ(ops().releaseValuesForHost(engine, back, 2), status::ok);
    // A released Value is left Empty, with type 0.
    EXPECT_EQ(back[1].type, 0);

    // The order is reversed, so bad[1] is converted first, into back[0]. The VT_I8 in bad[0] then
    // has no script type and fails with 13, and the string already converted must be let go.
    VARIANT bad[2];
    VariantInit(&bad[0]);
    bad[0].vt = VT_I8;
    bad[1].vt = VT_BSTR;
    bad[1].bstrVal = SysAllocString(u"first");
    EXPECT_EQ(ops().variantsToValuesForHost(engine, bad, back, 2), 13);
    EXPECT_EQ(back[0].type, 0) << "what was converted is released";
    releaseVariants(bad, 2);
    releaseValue(engine, &values[1]);
    // The flag was set without a real initialisation, so it is taken back before the engine is
    // torn down.
    engine->optionFlags &= uint16_t(~engine_option::oleInitialised);
}

// A script type with its raw payload bits, and the VARTYPE it must become on the way to the host.
struct ConversionCase {
    const char* name;
    uint16_t type;
    uint64_t payload;
    VARTYPE vt;
};

class AutomationConversionTable : public AutomationClientTest, public ::testing::WithParamInterface<ConversionCase> {};

TEST_P(AutomationConversionTable, AValueGoesAndComesBackAsItWas) {
    engine->optionFlags |= engine_option::oleInitialised;
    Value given{};
    given.type = GetParam().type;
    // The payload is set and compared as 64 raw bits, so the unused upper bits must come back as
    // zero too: an Integer of -1 is 0xFFFF and must not return sign-extended.
    given.payload.bits = GetParam().payload;
    VARIANT variant;
    ASSERT_EQ(ops().valuesToVariantsForHost(engine, &given, &variant, 1), 0);
    EXPECT_EQ(variant.vt, GetParam().vt);
    Value back{};
    ASSERT_EQ(ops().variantsToValuesForHost(engine, &variant, &back, 1), 0);
    EXPECT_EQ(back.type, GetParam().type);
    EXPECT_EQ(back.payload.bits, GetParam().payload);
    releaseVariants(&variant, 1);
    engine->optionFlags &= uint16_t(~engine_option::oleInitialised);
}

INSTANTIATE_TEST_SUITE_P(
    Types, AutomationConversionTable,
    ::testing::Values(ConversionCase{"Empty", 0, 0, VT_EMPTY}, ConversionCase{"Null", 1, 0, VT_NULL},
                      ConversionCase{"Integer", 2, 0xFFFF, VT_I2}, ConversionCase{"Long", 3, 0x80000000u, VT_I4},
                      ConversionCase{"Single", 4, 0x3FC00000u, VT_R4},
                      ConversionCase{"Double", 5, 0x3FF8000000000000ull, VT_R8},
                      ConversionCase{"Currency", 6, 12345, VT_CY},
                      ConversionCase{"Date", 7, 0x40E0000000000000ull, VT_DATE},
                      ConversionCase{"Error", 10, 0x800A0005u, VT_ERROR}, ConversionCase{"True", 11, 0xFFFF, VT_BOOL},
                      ConversionCase{"False", 11, 0, VT_BOOL}),
    [](const ::testing::TestParamInfo<ConversionCase>& info) { return info.param.name; });

TEST_F(AutomationClientTest, SafeArraysBeyondTheScriptsLimitsAreRefused) {
    engine->optionFlags |= engine_option::oleInitialised;
    // A bound is given as element count and lower bound. These arrays have nine dimensions of one
    // element, indexes 40000 to 40001, which do not fit in 16 signed bits, and 70000 elements
    // counted from 0.
    SAFEARRAYBOUND nine[9];
    for (SAFEARRAYBOUND& b : nine) b = {1, 0};
    SAFEARRAYBOUND farOut[1] = {{2, 40000}};
    SAFEARRAYBOUND tooMany[1] = {{70000, 0}};
    for (auto [dims, bounds] : {std::pair{9u, nine}, std::pair{1u, farOut}, std::pair{1u, tooMany}}) {
        VARIANT v;
        VariantInit(&v);
        v.vt = VT_ARRAY | VT_I2;
        v.parray = SafeArrayCreate(VT_I2, dims, bounds);
        ASSERT_NE(v.parray, nullptr);
        Value back{};
        // All three shapes are valid SAFEARRAYs, and the same error 171 answers for each limit.
        // Nothing is left in the target, while the array still belongs to the variant and is
        // released with it.
        EXPECT_EQ(ops().variantsToValuesForHost(engine, &v, &back, 1), 171) << dims;
        EXPECT_EQ(back.type, 0);
        releaseVariants(&v, 1);
    }
    VARIANT unknowns;
    VariantInit(&unknowns);
    unknowns.vt = VT_ARRAY | VT_UNKNOWN;
    // One element from 0 is within the limits, so the type of the elements is what fails here,
    // with 13 and not 171.
    SAFEARRAYBOUND one{1, 0};
    unknowns.parray = SafeArrayCreate(VT_UNKNOWN, 1, &one);
    Value back{};
    EXPECT_EQ(ops().variantsToValuesForHost(engine, &unknowns, &back, 1), 13) << "no script array of interfaces";
    releaseVariants(&unknowns, 1);
    engine->optionFlags &= uint16_t(~engine_option::oleInitialised);
}

}  // namespace
}  // namespace vkscript::testing
