// Members of host classes bound when compiling: a method or property of an object whose host
// class is known is copied into the module once and called through the copy's record (44 a
// method, 45 a property read, 46 an assignment); the run time calls the member the object's class
// has under that name, and refuses one that is no longer what the code was compiled against.
#include <algorithm>
#include <cstring>

#include "compiler/codegen_fixture.h"
#include "engine/image_test_support.h"
#include "module/host_class_records.h"
#include "runtime/host_objects.h"
#include "runtime/instruction_length.h"
#include "runtime/object_registry.h"
#include "runtime/opcodes.h"
#include "support/host_class_setup.h"
#include "vkhost/test_host_class.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

constexpr GUID gaugeId{0x5A5A0201, 1, 2, {1, 1, 1, 1, 1, 1, 1, 1}};
constexpr GUID dialId{0x5A5A0202, 1, 2, {2, 2, 2, 2, 2, 2, 2, 2}};
constexpr GUID looseId{0x5A5A0203, 1, 2, {3, 3, 3, 3, 3, 3, 3, 3}};
constexpr GUID nullId{};

// The test host answers a method with its member number × 10 + its argument count, and a
// property with what was set, else its member number × 100 + the object's id.
// Gauge: Reset and Put(a As Long, b As String) (subs: the host records their arguments),
// Sum(a As Long, b As String) As Long, Label(Optional v) As String, Peek() As Long; properties
// Level (Long), Name (String, read-only), Next (a Gauge).
const uint32_t resetTypes[] = {10};
const uint32_t sumTypes[] = {2, 2, 6};
const uint32_t labelTypes[] = {6, 0x0080};
const uint32_t peekTypes[] = {2};
const uint32_t putTypes[] = {10, 2, 6};
const HostMethodDescription gaugeMethods[] = {{u"Reset", 1, resetTypes, nullptr, 0, 0, 0, 0},
                                              {u"Sum", 2, sumTypes, nullptr, 2, 0, 0, 0},
                                              {u"Label", 3, labelTypes, nullptr, 1, 0, 0, 0},
                                              {u"Peek", 4, peekTypes, nullptr, 0, 0, 0, 0},
                                              {u"Put", 10, putTypes, nullptr, 2, 0, 0, 0}};
const HostPropertyDescription gaugeProperties[] = {
    {u"Level", 5, 2, 0, 0}, {u"Name", 6, 6, 0x0001, 0}, {u"Next", 7, 0x0209 | (0u << 16), 0, 0}};
// Dial, derived from Gauge: Turn(n As Integer) As Long; everything else its parent's.
const uint32_t turnTypes[] = {2, 1};
const HostMethodDescription dialMethods[] = {{u"Turn", 8, turnTypes, nullptr, 1, 0, 0, 0}};
// Loose: members the host names when asked (message 270) besides its own Peek.
const HostMethodDescription looseMethods[] = {{u"Peek", 9, peekTypes, nullptr, 0, 0, 0, 0}};

class HostBoundMembersTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        answer = [this](int32_t request, uintptr_t argument, void* record) {
            return hostClass.answerRequest(engine, request, argument, record);
        };
        // In a module of their own, which a test may delete to define them anew.
        definitions = emptyModule(u"DEFS1");
        defineClasses(gaugeMethods, 5);
    }

    void defineClasses(const HostMethodDescription* methods, uint16_t methodCount) {
        const GUID* const gaugeIdentifiers[] = {&gaugeId, &nullId};
        const GUID* const dialIdentifiers[] = {&dialId, &gaugeId};
        const GUID* const looseIdentifiers[] = {&looseId, &nullId};
        ASSERT_EQ(define(u"Gauge", gaugeIdentifiers, 1, methods, methodCount, gaugeProperties, 3, 0), status::ok);
        ASSERT_EQ(define(u"Dial", dialIdentifiers, 1, dialMethods, 1, nullptr, 0, 0), status::ok);
        ASSERT_EQ(define(u"Loose", looseIdentifiers, 1, looseMethods, 1, nullptr, 0, 0x02), status::ok);
    }

    ApiStatus define(const char16_t* name, const GUID* const* identifiers, uint16_t parent,
                     const HostMethodDescription* methods, uint16_t methodCount,
                     const HostPropertyDescription* properties, uint16_t propertyCount, uint16_t flags) {
        HostClassDescription d = hostClassNamed(name, 0, parent);
        d.flags = flags;
        d.methodCount = methodCount;
        d.methods = methods;
        d.propertyCount = propertyCount;
        d.properties = properties;
        return ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0, definitions);
    }

    std::string run(const std::string& source) {
        seen.clear();
        diagnostics.clear();
        hostClass.methodCalls.clear();
        return runProgram(source, {}, compile_option::replace);
    }

    // The opcodes of Main, up to its end.
    std::vector<uint8_t> opcodesOfMain() {
        std::vector<uint8_t> code = codeOf("Main");
        std::vector<uint8_t> seen;
        for (size_t at = 0; at < code.size(); at += instructionLength(&code[at])) {
            seen.push_back(code[at]);
            if (code[at] == opEndProcedure) break;
        }
        return seen;
    }
    static long countOf(const std::vector<uint8_t>& ops, uint8_t op) { return std::count(ops.begin(), ops.end(), op); }

    void expectNoObjectLeft() {
        EXPECT_EQ(engine->objectRegistry->liveObjects, 0);
        EXPECT_EQ(hostClass.attachedObjects(), 0);
    }

    vkhost::TestHostClass hostClass;
    Module* definitions = nullptr;
};

TEST_F(HostBoundMembersTest, MembersOfAKnownHostClassRunThroughTheirCopies) {
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
        const char* calls;  // the arguments of each sub call the host received, "|" between calls (a
                            // function's first cell is its result's: not compared)
        uint8_t opcode;     // the frame that must be there (44, 45 or 46)
    } cases[] = {
        {"a sub as a statement", "Sub Main\n  Dim g As New Gauge\n  g.Reset\nEnd Sub\n", "", "", opFrameMethodA},
        {"a sub's arguments converted to its parameters",
         "Sub Main\n  Dim g As New Gauge, s As String\n  s = \"4\"\n  g.Put s, 5\n  Call g.Put(2.6, \"y\")\nEnd Sub\n",
         "", "Long 4, String 5|Long 3, String y", opFrameMethodA},
        {"a function with arguments", "Sub Main\n  Dim g As New Gauge\n  Print g.Sum(\"4\", 5)\nEnd Sub\n", " 22 \n",
         nullptr, opFrameMethodA},
        {"a function called as a statement",
         "Sub Main\n  Dim g As New Gauge\n  g.Sum 1, \"x\"\n  Call g.Sum(2, \"y\")\n  Print \"ok\"\nEnd Sub\n", "ok\n",
         nullptr, opFrameMethodA},
        {"a function without arguments", "Sub Main\n  Dim g As New Gauge\n  Print g.Peek + 1\nEnd Sub\n", " 41 \n",
         nullptr, opFrameMethodA},
        // The left-out argument goes as its omitted form: the host counts it.
        {"an optional argument left out and given",
         "Sub Main\n  Dim g As New Gauge\n  Print g.Label; g.Label(7)\nEnd Sub\n", "3131\n", nullptr, opFrameMethodA},
        {"the result converted to its declared type",
         "Sub Main\n  Dim g As New Gauge\n  Print TypeName(g.Label())\nEnd Sub\n", "String\n", nullptr, opFrameMethodA},
        {"a property read", "Sub Main\n  Dim g As New Gauge\n  Print g.Name Like \"6*\"; g.Level \\ 100\nEnd Sub\n",
         "True 5 \n", "", opFrameMethodB},
        {"a property assigned and read back",
         "Sub Main\n  Dim g As New Gauge\n  g.Level = \"12\"\n  Print g.Level + 1\nEnd Sub\n", " 13 \n", "",
         opFrameMethodAssign},
        {"an object property set and a chain through it",
         "Sub Main\n  Dim a As New Gauge, b As New Gauge\n  Set a.Next = b\n  a.Next.Put 1, \"z\"\n"
         "  Print a.Next Is b; a.Next.Level \\ 100\n  Set a.Next = Nothing\nEnd Sub\n",
         "True 5 \n", "Long 1, String z", opFrameMethodAssign},
        {"a function's result in a chain",
         "Sub Main\n  Dim a As New Gauge\n  Print a.Sum(1, \"z\") + a.Peek\nEnd Sub\n", " 62 \n", nullptr,
         opFrameMethodA},
        {"a parameter typed with the class",
         "Sub Show(g As Gauge)\n  g.Put 3, \"p\"\nEnd Sub\nSub Main\n  Dim g As New Gauge\n  Show g\n  Print \"done\"\n"
         "End Sub\n",
         "done\n", "Long 3, String p", opCallBound},
        {"a function's result typed with the class",
         "Dim kept As Gauge\nFunction Current() As Gauge\n  Set Current = kept\nEnd Function\n"
         "Sub Main\n  Set kept = New Gauge\n  Print Current.Peek\n  Set kept = Nothing\nEnd Sub\n",
         " 40 \n", nullptr, opFrameMethodA},
        {"a member of a script class typed with the host class",
         "Class Holder\n  Public g As Gauge\n  Function Held() As Gauge\n    Set Held = g\n  End Function\nEnd Class\n"
         "Sub Main\n  Dim h As New Holder, x As New Gauge\n  Set h.g = x\n  h.Held.Put 5, \"h\"\n  Set h.g = Nothing\n"
         "End Sub\n",
         "", "Long 5, String h", opFrameMethodA},
        {"inside a With block",
         "Sub Main\n  Dim g As New Gauge\n  With g\n    .Put 6, \"w\"\n    Print .Level \\ 100\n  End With\nEnd Sub\n",
         " 5 \n", "Long 6, String w", opFrameMethodA},
        {"a derived class: its own method and its parent's",
         "Sub Main\n  Dim d As New Dial\n  Print d.Turn(2); d.Level \\ 100; d.Sum(1, \"d\")\nEnd Sub\n",
         " 81  5  22 \n", nullptr, opFrameMethodA},
        {"a parent's sub on a derived object", "Sub Main\n  Dim d As New Dial\n  d.Put 1, \"d\"\nEnd Sub\n", "",
         "Long 1, String d", opFrameMethodA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.source), c.expected);
        if (c.calls) {
            std::string calls;
            for (size_t i = 0; i < hostClass.methodCalls.size(); ++i)
                calls += (i ? "|" : "") + hostClass.methodCalls[i];
            EXPECT_EQ(calls, c.calls);
        }
        std::vector<uint8_t> ops = opcodesOfMain();
        EXPECT_GE(countOf(ops, c.opcode), 1);
        // Only the script class's member variable goes by name.
        EXPECT_EQ(countOf(ops, opMemberCallOrGet) + countOf(ops, opMemberCallB) + countOf(ops, opMemberGetB) +
                      countOf(ops, opMemberPut) + countOf(ops, opMemberGet) + countOf(ops, opMemberCall),
                  std::string(c.what).find("script class") != std::string::npos ? 2 : 0);
        expectNoObjectLeft();
    }
}

// The exact code: the object (74), 44 and the method's copy, the arguments, 37; 45 and the
// property's copy, 35; 46, the value, 33 (34 for Set); a function's result dropped (49) in a
// statement. Main's variables: g (a Gauge), x (a Long).
TEST_F(HostBoundMembersTest, TheBoundFormsCompileToTheirFramesOfTheCopies) {
    struct Case {
        const char* body;
        const char* pattern;
    } cases[] = {
        {"  g.Put 1, \"a\"\n", "1A ?? 00 4A ?? ?? 2C ?? ?? 89 7D ?? ?? 25 1D"},
        {"  x = g.Peek\n", "1A ?? 00 62 ?? ?? ?? 4A ?? ?? 2C ?? ?? 25 96 A5 1D"},
        {"  g.Sum 1, \"a\"\n", "1A ?? 00 4A ?? ?? 2C ?? ?? 89 7D ?? ?? 25 31 1D"},
        {"  x = g.Level\n", "1A ?? 00 62 ?? ?? ?? 4A ?? ?? 2D ?? ?? 23 96 A5 1D"},
        {"  g.Level = 2\n", "1A ?? 00 4A ?? ?? 2E ?? ?? 8F 02 03 21 1D"},
        {"  Set g.Next = g\n", "1A ?? 00 4A ?? ?? 2E ?? ?? 4A ?? ?? 22 1D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        ASSERT_EQ(compile(std::string("Sub Main\n  Dim g As Gauge, x As Long\n") + c.body + "End Sub\n",
                          compile_option::replace),
                  status::ok)
            << diagnosticsText();
        std::string code = hex(codeOf("Main"));
        EXPECT_TRUE(matches(code, c.pattern)) << code << "\nexpected\n" << c.pattern;
        // The frame's operand is the module's copy, of the member's kind.
        std::vector<uint8_t> bytes = codeOf("Main");
        for (size_t at = 0; at < bytes.size(); at += instructionLength(&bytes[at])) {
            uint8_t op = bytes[at];
            if (op != opFrameMethodA && op != opFrameMethodB && op != opFrameMethodAssign) continue;
            uint16_t copy = uint16_t(bytes[at + 1] | bytes[at + 2] << 8);
            EXPECT_EQ(recordKind(program, copy), op == opFrameMethodA ? RecordHostClassMethod : RecordHostClassMember);
            break;
        }
    }
}

// Each member the module uses is copied once, into the module's copy of the class that declares
// it: the frames of two calls name one record.
TEST_F(HostBoundMembersTest, AMemberIsCopiedOnceIntoItsDeclaringClasssCopy) {
    ASSERT_EQ(compile("Sub Main\n  Dim g As New Gauge, d As New Dial\n  g.Reset\n  g.Reset\n  d.Reset\n"
                      "  Print g.Level, d.Level\nEnd Sub\n",
                      compile_option::replace),
              status::ok)
        << diagnosticsText();
    std::vector<uint8_t> code = codeOf("Main");
    std::vector<uint16_t> methods, reads;
    for (size_t at = 0; at < code.size(); at += instructionLength(&code[at])) {
        if (code[at] == opFrameMethodA) methods.push_back(uint16_t(code[at + 1] | code[at + 2] << 8));
        if (code[at] == opFrameMethodB) reads.push_back(uint16_t(code[at + 1] | code[at + 2] << 8));
        if (code[at] == opEndProcedure) break;
    }
    ASSERT_EQ(methods.size(), 3u);
    EXPECT_EQ(methods[0], methods[1]);
    EXPECT_EQ(methods[1], methods[2]) << "Dial's Reset is its parent's";
    ASSERT_EQ(reads.size(), 2u);
    EXPECT_EQ(reads[0], reads[1]);
    EXPECT_EQ(recordKind(program, methods[0]), RecordHostClassMethod);
    EXPECT_EQ(recordKind(program, reads[0]), RecordHostClassMember);
    // The copy lies in the member table of the module's copy of Gauge, which the module's
    // host classes hold beside Dial.
    uint16_t gauge = 0;
    for (uint16_t at = program->hostClassList; at; at = recordWord(program, at, HostClassNext))
        if (std::memcmp(program->dataArea + at + HostClassId, &gaugeId, 16) == 0) gauge = at;
    ASSERT_NE(gauge, 0);
    SymbolTable members;
    std::memcpy(&members, program->dataArea + gauge + HostClassMembers, sizeof members);
    EXPECT_EQ(members.count, 2u);
    EXPECT_EQ(run("Sub Main\n  Dim d As New Dial\n  d.Reset\n  Print d.Level\nEnd Sub\n"), " 501 \n");
    expectNoObjectLeft();
}

TEST_F(HostBoundMembersTest, TheErrorsOfTheBoundForms) {
    struct Case {
        const char* what;
        const char* source;
        const char* expected;
    } cases[] = {
        {"Nothing", "Sub Main\n  Dim g As Gauge\n  g.Reset\nEnd Sub\n", "error 91 at line 3\n"},
        {"Nothing, a property", "Sub Main\n  Dim g As Gauge\n  Print g.Level\nEnd Sub\n", "error 91 at line 3\n"},
        {"Nothing, an assignment", "Sub Main\n  Dim g As Gauge\n  g.Level = 1\nEnd Sub\n", "error 91 at line 3\n"},
        {"a deleted object",
         "Sub Main\n  Dim g As New Gauge, h As Gauge\n  Set h = g\n  Delete g\n  Print h.Sum(1, \"a\")\nEnd Sub\n",
         "error 91 at line 5\n"},
        {"an argument that does not convert",
         "Sub Main\n  Dim g As New Gauge, a\n  a = \"many\"\n  g.Put a, 1\nEnd Sub\n", "error 13 at line 4\n"},
        {"trapped, the statement after it goes on",
         "Sub Main\n  Dim g As Gauge\n  On Error Resume Next\n  g.Reset\n  Print Err\nEnd Sub\n", " 91 \n"},
        // Misfits the compiler leaves to the late-bound form, whose errors the run time gives.
        {"too many arguments", "Sub Main\n  Dim g As New Gauge\n  Print g.Peek(1)\nEnd Sub\n", "error 185 at line 3\n"},
        {"too few arguments", "Sub Main\n  Dim g As New Gauge\n  Print g.Sum(1)\nEnd Sub\n", "error 185 at line 3\n"},
        {"a sub as a value", "Sub Main\n  Dim g As New Gauge\n  Print g.Reset\nEnd Sub\n", "error 187 at line 3\n"},
        {"a suffix of another type", "Sub Main\n  Dim g As New Gauge\n  Print g.Peek$\nEnd Sub\n",
         "error 181 at line 3\n"},
        {"a name the class does not have", "Sub Main\n  Dim g As New Gauge\n  g.Missing\nEnd Sub\n",
         "error 182 at line 3\n"},
        {"a read-only property", "Sub Main\n  Dim g As New Gauge\n  g.Name = \"x\"\nEnd Sub\n", "compile:\nD0D3@3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(run(c.source), c.expected);
    }
}

// What the compiler cannot know stays late-bound: a Variant or Object value, and a member the
// class's definition does not name but its host does when asked.
TEST_F(HostBoundMembersTest, ValuesOfNoKnownClassAndMembersTheHostNamesStayLateBound) {
    hostClass.foundMembers[u"Extra"] = {2, 12, 2, 0, 0};
    EXPECT_EQ(run("Sub Main\n  Dim v\n  Set v = New Gauge\n  Print v.Peek\n  Dim l As New Loose\n"
                  "  Print l.Peek; l.Extra\nEnd Sub\n"),
              " 40 \n 90  120 \n");
    std::vector<uint8_t> ops = opcodesOfMain();
    EXPECT_EQ(countOf(ops, opFrameMethodA), 1) << "Loose's own Peek";
    EXPECT_EQ(countOf(ops, opMemberGetB), 2) << "v.Peek and l.Extra";
    expectNoObjectLeft();
}

// An image names its copies: loaded after the class was defined anew (no module keeps a copy of
// a class that is defined again), it calls the member the class has now, or gives the documented
// error when the member is gone (151) or no longer takes what the code was compiled for (152),
// never a call through the old copy.
TEST_F(HostBoundMembersTest, AnImageLoadedAfterItsClassWasDefinedAnewNeverCallsThroughTheOldCopy) {
    ASSERT_EQ(run("Sub Main\n  Dim g As New Gauge\n  Print g.Sum(1, \"a\")\nEnd Sub\n"), " 22 \n");
    MemoryImage image;
    ASSERT_EQ(ops().saveModuleImageToStream(engine, program, &MemoryImage::write, &image), status::ok);
    ASSERT_EQ(compile("Sub Main\nEnd Sub\n", compile_option::replace), status::ok) << "the copy gone with it";
    int generation = 1;
    auto redefineAndRun = [&](const HostMethodDescription* methods, uint16_t count) {
        EXPECT_EQ(ops().deleteModule(engine, definitions), status::ok);
        std::u16string name = u"DEFS" + std::u16string(1, char16_t(u'0' + ++generation));
        definitions = emptyModule(name.c_str());
        defineClasses(methods, count);
        Module* loaded = nullptr;
        EXPECT_EQ(loadImageBytes(image.bytes, u"LOADED", &loaded), status::ok);
        if (!loaded) return std::string("not loaded");
        seen.clear();
        hostClass.methodCalls.clear();
        ApiStatus status = callMain(loaded);
        std::string out = output();
        for (const SeenRequest& r : seen)
            if (r.request == RequestReportError) out += "error " + std::to_string(r.errorNumber);
        EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
        return status == status::ok ? out : out + " (status " + std::to_string(status) + ")";
    };
    EXPECT_EQ(redefineAndRun(gaugeMethods, 5), " 22 \n") << "the same class";
    // Sum under another member number: that number goes to the host.
    const HostMethodDescription renumbered[] = {{u"Sum", 20, sumTypes, nullptr, 2, 0, 0, 0}};
    EXPECT_EQ(redefineAndRun(renumbered, 1), " 202 \n");
    EXPECT_EQ(hostClass.methodCalls.size(), 1u);
    // Sum with other parameters: the code converted its arguments for the old ones.
    const uint32_t otherTypes[] = {2, 6, 6};
    const HostMethodDescription reshaped[] = {{u"Sum", 2, otherTypes, nullptr, 2, 0, 0, 0}};
    EXPECT_EQ(redefineAndRun(reshaped, 1).substr(0, 9), "error 152");
    EXPECT_TRUE(hostClass.methodCalls.empty());
    // Sum gone (Gauge has only Reset).
    EXPECT_EQ(redefineAndRun(gaugeMethods, 1).substr(0, 9), "error 151");
    EXPECT_TRUE(hostClass.methodCalls.empty());
    expectNoObjectLeft();
}

// A compile into the module that fails takes back the members it copied: the class's copy keeps
// only what the module had, and the next compile copies the member anew.
TEST_F(HostBoundMembersTest, AFailedCompileIntoTheModuleTakesBackTheMembersItCopied) {
    ASSERT_EQ(compile("Dim g As Gauge\nSub Main\n  Set g = New Gauge\n  Print g.Level \\ 100\nEnd Sub\n",
                      compile_option::replace),
              status::ok)
        << diagnosticsText();
    uint16_t gauge = 0;
    for (uint16_t at = program->hostClassList; at; at = recordWord(program, at, HostClassNext))
        if (std::memcmp(program->dataArea + at + HostClassId, &gaugeId, 16) == 0) gauge = at;
    ASSERT_NE(gauge, 0);
    auto members = [&] {
        SymbolTable table;
        std::memcpy(&table, program->dataArea + gauge + HostClassMembers, sizeof table);
        return table;
    };
    SymbolTable before = members();
    ASSERT_EQ(before.count, 1u) << "Level";
    uint16_t dataBefore = program->dataSize;
    uint16_t classesBefore = program->hostClassList;
    // Put and Peek copied, Dial and its Turn, then a statement the compile refuses (arguments to a
    // class without a creation member).
    EXPECT_EQ(compile("Sub More\n  g.Put 1, \"a\"\n  Print g.Peek\n  Dim d As New Dial\n  d.Turn 1\n  Dim p As New "
                      "Gauge(1)\nEnd Sub\n",
                      compile_option::intoExisting),
              status::compileFailed);
    EXPECT_EQ(program->dataSize, dataBefore);
    EXPECT_EQ(program->hostClassList, classesBefore) << "Dial's copy gone";
    EXPECT_EQ(std::memcmp(&before, program->dataArea + gauge + HostClassMembers, sizeof before), 0);
    diagnostics.clear();
    ASSERT_EQ(compile("Sub More\n  g.Put 2, \"b\"\nEnd Sub\n", compile_option::intoExisting), status::ok)
        << diagnosticsText();
    EXPECT_EQ(members().count, 2u) << "Level and Put";
    hostClass.methodCalls.clear();
    ASSERT_EQ(call("Main"), status::ok);
    ASSERT_EQ(call("More"), status::ok);
    EXPECT_EQ(hostClass.methodCalls, std::vector<std::string>{"Long 2, String b"});
    // The tables hold together: the module saves and loads.
    MemoryImage image;
    ASSERT_EQ(ops().saveModuleImageToStream(engine, program, &MemoryImage::write, &image), status::ok);
    Module* loaded = nullptr;
    EXPECT_EQ(loadImageBytes(image.bytes, u"LOADED", &loaded), status::ok);
    if (loaded) EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
    ASSERT_EQ(compile("Sub Main\nEnd Sub\n", compile_option::replace), status::ok);
    expectNoObjectLeft();
}

// An image keeps the copies: saved, loaded in either byte order and run, it calls the host as the
// compiled module did; a damaged copy is refused when loaded.
TEST_F(HostBoundMembersTest, AnImageKeepsTheCopiesAndRefusesThemDamaged) {
    const char* source =
        "Sub Main\n  Dim a As New Gauge, b As New Gauge, d As New Dial\n  Set a.Next = b\n"
        "  Print a.Next.Sum(\"7\", 8); d.Turn(1); a.Label\n  a.Level = 4\n  Print a.Level\n"
        "  Set a.Next = Nothing\nEnd Sub\n";
    ASSERT_EQ(run(source), " 22  81 31\n 4 \n");
    std::vector<std::string> expected = hostClass.methodCalls;
    MemoryImage image;
    ASSERT_EQ(ops().saveModuleImageToStream(engine, program, &MemoryImage::write, &image), status::ok);
    std::string problem;
    std::vector<uint8_t> foreign = otherByteOrder(image.bytes, &problem);
    ASSERT_FALSE(foreign.empty()) << problem;
    for (const std::vector<uint8_t>* bytes : {&image.bytes, &foreign}) {
        Module* loaded = nullptr;
        ASSERT_EQ(loadImageBytes(*bytes, u"LOADED", &loaded), status::ok);
        seen.clear();
        hostClass.methodCalls.clear();
        EXPECT_EQ(callMain(loaded), status::ok);
        EXPECT_EQ(output(), " 22  81 31\n 4 \n");
        EXPECT_EQ(hostClass.methodCalls, expected);
        EXPECT_EQ(ops().deleteModule(engine, loaded), status::ok);
    }
    expectNoObjectLeft();

    // Damage: the library word of a method's copy, the class word of the object property's copy,
    // each naming a record of another kind (Main's).
    ImageParts parts = ImageParts::parse(image.bytes);
    const std::vector<uint8_t>& data = parts.areas.at(5);
    std::vector<uint16_t> methodCopies = recordsOfKind(data, RecordHostClassMethod);
    std::vector<uint16_t> propertyCopies = recordsOfKind(data, RecordHostClassMember);
    uint16_t other = findRecordOfKind(data, RecordSub);  // Main
    ASSERT_FALSE(methodCopies.empty());
    ASSERT_FALSE(propertyCopies.empty());
    ASSERT_NE(other, 0);
    uint16_t objectProperty = 0;
    for (uint16_t at : propertyCopies)
        if ((uint16_t(data[at + HeadType] | data[at + HeadType + 1] << 8) & 0x0F) == CompileTypeObject)
            objectProperty = at;
    ASSERT_NE(objectProperty, 0);
    struct Damage {
        const char* what;
        uint32_t at;
    } damages[] = {{"a method's library", uint32_t(methodCopies[0] + DeclaredLibrary)},
                   {"an object property's class", uint32_t(objectProperty + HostPropertyTypeRecord)}};
    for (const Damage& d : damages) {
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (otherOrder ? ", other byte order" : ""));
            std::vector<uint8_t> damaged = withDataWord(parts, d.at, other, otherOrder, &problem);
            ASSERT_FALSE(damaged.empty()) << problem;
            Module* loaded = nullptr;
            EXPECT_EQ(loadImageBytes(damaged, u"DAMAGED", &loaded), status::imageDamaged);
            EXPECT_EQ(loaded, nullptr);
        }
    }
}

}  // namespace
}  // namespace vkscript::testing
