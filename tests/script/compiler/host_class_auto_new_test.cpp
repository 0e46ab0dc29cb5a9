// `Dim x As New H` of a host class H: the host makes the object where the declaration runs (the
// top-level code for a module variable, the procedure for a local), and what it refuses.
#include <string>

#include "compiler/codegen_fixture.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

// Registers a host class Tally with the engine, then compiles and runs small programs that declare
// variables of it with New. The fixture sends the engine's class requests to hostClass, which
// answers them and counts them by number, so a test can check both the program's output and how
// many objects were asked for. SetUp has to define the class before a source is compiled. run then
// takes one source after another on the same engine, and the counts go on adding up within a test.
constexpr GUID tallyId{0x81112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr GUID nullId{};
// The description names its class and its parent by index into this list: identifier 0 is tallyId
// and parentIdentifier 1 is the all-zero nullId, so the order here must match SetUp.
const GUID* const identifiers[] = {&tallyId, &nullId};

// The result type comes first, then the parameter types, so 2 is Long and 6 is String.
const uint32_t countTypes[] = {2, 6};  // Long Count(String)
const HostPropertyDescription tallyProperties[] = {{u"Total", 7, 2, 0x0001, 0}};
const HostMethodDescription tallyMethods[] = {{u"Count", 4, countTypes, nullptr, 1, 0, 0, 0}};

class HostClassAutoNewTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        // Requests 257 to 280 are passed on with their argument read as an object address; other
        // requests get 0.
        answer = [this](int32_t request, uintptr_t argument, void* record) -> uint16_t {
            if (request >= 257 && request <= 280)
                return hostClass.answerClassMessage(engine, request, reinterpret_cast<HostObjectAddress*>(argument),
                                                    record);
            return 0;
        };
        HostClassDescription d{};
        d.charset = charset::engine;
        d.name = u"Tally";
        d.identifier = 0;
        d.parentIdentifier = 1;
        d.version = 1;
        d.propertyCount = 1;
        d.properties = tallyProperties;
        d.methodCount = 1;
        d.methods = tallyMethods;
        // A fatal failure here keeps the test body from running, so no case is compiled without
        // the class.
        ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x77, nullptr),
                  status::ok);
    }

    // Compiles the source over the last one and runs it: the output, error or diagnostics.
    std::string run(const std::string& source) {
        // The cases of one test share the fixture, so what the previous run left has to go before
        // the next result is read.
        seen.clear();
        diagnostics.clear();
        return runProgram(source, {}, compile_option::replace);
    }

    vkhost::TestHostClass hostClass;
};

TEST_F(HostClassAutoNewTest, ObjectsAreMadeWhereTheDeclarationRuns) {
    // Total is divided by 100 without remainder, so an answer from 700 to 799 prints as 7. Numbers
    // print with a space on each side, hence the two spaces between 7 and 41.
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Request 257 is the one that creates an object. Its count carries over from the earlier
        // cases, so only the difference belongs to this source, 2 for the case with a and b.
        int before = hostClass.count(257);
        EXPECT_EQ(run(c.source), c.expected);
        EXPECT_EQ(hostClass.count(257) - before, c.creates);
    }
}

TEST_F(HostClassAutoNewTest, WhatIsRefused) {
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
    } cases[] = {
        {"arguments to a class without a creation member", "Sub Main\n  Dim t As New Tally(1)\nEnd Sub\n",
         "compile:\nD08F@2\n"},
        {"an array of host objects", "Sub Main\n  Dim a(2) As New Tally\nEnd Sub\n", "compile:\nD04D@2\n"},
        {"an unknown class", "Sub Main\n  Dim t As New Nobody\nEnd Sub\n", "compile:\nD076@2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.source), c.expected);
        // The total itself can be compared with 0, since the fixture is new for this test and a
        // source refused at compile time never asks the host for an object.
        EXPECT_EQ(hostClass.count(257), 0);
    }
}

}  // namespace
}  // namespace vkscript::testing
