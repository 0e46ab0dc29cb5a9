// Declared procedures of outside libraries, called through the tests' own library: what each
// calling form hands the entry, what comes back into the script's variables, the results of every
// type, binding by name and by ordinal, and the refusals before anything is loaded or called.
#include <algorithm>
#include <cstring>
#include <string>

#include "compiler/codegen_fixture.h"
#include "module/module_records.h"
#include "platform/modules.h"
#include "runtime/declared_procedures.h"
#include "runtime/opcodes.h"
#include "support/host_class_setup.h"
#include "vkhost/test_host_class.h"
#include "vkhost/test_host_definitions.h"
#include "vkscript/host_class_description.h"

namespace vkscript::testing {
namespace {

const std::string library = VK_OUTSIDE_TEST_LIBRARY;

class DeclaredProcedureTest : public CodegenTest {
protected:
    void SetUp() override {
        CodegenTest::SetUp();
        handle = LoadLibraryA(library.c_str());
        ASSERT_NE(handle, nullptr);
        reset = reinterpret_cast<void (*)()>(GetProcAddress(handle, "outsideReset"));
        lastSize = reinterpret_cast<uint32_t (*)()>(GetProcAddress(handle, "outsideLastSize"));
        lastBytes = reinterpret_cast<const uint8_t* (*)()>(GetProcAddress(handle, "outsideLastBytes"));
        callCount = reinterpret_cast<uint32_t (*)()>(GetProcAddress(handle, "outsideCallCount"));
        reset();
    }
    void TearDown() override {
        CodegenTest::TearDown();
        FreeLibrary(handle);
    }

    // `Declare <head> Lib "<the test library>" Alias "<entry>" <rest>` followed by the program.
    static std::string declare(const std::string& head, const std::string& entry, const std::string& rest) {
        return "Declare " + head + " Lib \"" + library + "\" Alias \"" + entry + "\" " + rest + "\n";
    }
    // Compiles, lets the test change the records, runs Main: the output, or "error N".
    template <typename Change>
    std::string runChanged(const std::string& source, Change change) {
        seen.clear();
        diagnostics.clear();
        if (compile(source, compile_option::replace) != status::ok || !program) return "compile:\n" + diagnosticsText();
        change();
        ApiStatus status = call("Main");
        std::string out = output();
        if (status != status::ok)
            for (const SeenRequest& r : seen)
                if (r.request == RequestReportError) out += "error " + std::to_string(r.errorNumber) + "\n";
        return out;
    }
    std::string run(const std::string& source) {
        return runChanged(source, [] {});
    }
    std::vector<uint8_t> bytes() const { return {lastBytes(), lastBytes() + lastSize()}; }
    uint16_t word(const std::string& procedure, uint16_t at) { return recordWord(program, recordOf(procedure), at); }
    void setWord(const std::string& procedure, uint16_t at, uint16_t value) {
        setRecordWord(program, recordOf(procedure), at, value);
    }

    HMODULE handle = nullptr;
    void (*reset)() = nullptr;
    uint32_t (*lastSize)() = nullptr;
    const uint8_t* (*lastBytes)() = nullptr;
    uint32_t (*callCount)() = nullptr;
};

std::vector<uint8_t> bytesOf(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    return {b, b + n};
}

template <typename T>
std::vector<uint8_t> bytesOfValue(T value) {
    return bytesOf(&value, sizeof value);
}

// What takeTwo records for (5, -2): the Long's 4 bytes, then the Double's 8.
std::vector<uint8_t> fiveThenMinusTwo() {
    std::vector<uint8_t> both = bytesOfValue(int32_t(5));
    std::vector<uint8_t> minusTwo = bytesOfValue(-2.0);
    both.insert(both.end(), minusTwo.begin(), minusTwo.end());
    return both;
}

TEST_F(DeclaredProcedureTest, ArgumentsByValueArriveAsTheEntryTakesThem) {
    struct Case {
        const char* head;
        const char* entry;
        const char* parameters;
        const char* body;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"Sub TakeWord", "takeWord", "(ByVal v As Integer)", "TakeWord -1", {0xFF, 0xFF, 0xFF, 0xFF}},
        {"Sub TakeDouble", "takeDouble", "(ByVal d As Double)", "TakeDouble 1.5", bytesOfValue(1.5)},
        {"Sub TakeCurrency", "takeCurrency", "(ByVal c As Currency)",
         "Dim c As Currency\n  c = 1.2345\n  TakeCurrency c", bytesOfValue(int64_t(12345))},
        {"Sub TakeSingle", "takeSingle", "(ByVal s As Single)", "TakeSingle 0.25", bytesOfValue(0.25f)},
        {"Sub TakeTwo", "takeTwo", "(ByVal a As Long, ByVal b As Double)", "TakeTwo 5, -2", fiveThenMinusTwo()},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(run(declare(c.head, c.entry, c.parameters) + "Sub Main\n  " + c.body + "\nEnd Sub\n"), "") << c.entry;
        EXPECT_EQ(bytes(), c.expected) << c.entry;
    }
    EXPECT_EQ(run(declare("Function TakeWord", "takeWord", "(ByVal v As Integer) As Long") +
                  "Sub Main\n  Print TakeWord(-1)\nEnd Sub\n"),
              "-1 \n");
}

TEST_F(DeclaredProcedureTest, AVariantByValueIsTheWholeValue) {
    EXPECT_EQ(run(declare("Sub TakeVariant", "takeVariant", "(ByVal v As Variant)") +
                  "Sub Main\n  Dim v As Variant\n  v = CLng(7)\n  TakeVariant v\nEnd Sub\n"),
              "");
    std::vector<uint8_t> got = bytes();
    ASSERT_EQ(got.size(), 16u);
    int32_t payload;
    uint16_t type;
    std::memcpy(&payload, got.data(), 4);
    std::memcpy(&type, got.data() + 8, 2);
    EXPECT_EQ(payload, 7);
    EXPECT_EQ(type, uint16_t(ValueType::Long));
}

TEST_F(DeclaredProcedureTest, TextsComeBackChanged) {
    // A by-value String is a copy the procedure writes into; the variable gets what it wrote.
    EXPECT_EQ(run(declare("Function OverwriteText", "overwriteText", "(ByVal s As String) As Long") +
                  "Sub Main\n  Dim s As String\n  s = \"abc\"\n  Print OverwriteText(s); s; Len(s)\nEnd Sub\n"),
              " 3 xyz 3 \n");
    EXPECT_EQ(bytes(), bytesOf("abc", 3));
    // A fixed-length string keeps its length, by value and by reference.
    EXPECT_EQ(run(declare("Function OverwriteText", "overwriteText", "(ByVal s As String) As Long") +
                  "Sub Main\n  Dim f As String * 5\n  f = \"ab\"\n  Print OverwriteText(f); \"[\" & f & \"]\"\nEnd "
                  "Sub\n"),
              " 5 [xyz  ]\n");
    EXPECT_EQ(run(declare("Sub ReplaceText", "replaceText", "(s As String, ByVal n As Long)") +
                  "Sub Main\n  Dim f As String * 10\n  f = \"0123456789\"\n  ReplaceText f, 20\n"
                  "  Print Len(f); \"[\" & f & \"]\"\nEnd Sub\n"),
              " 10 [abcdefghij]\n");
    std::u16string before = u"0123456789";
    EXPECT_EQ(bytes(), bytesOf(before.data(), 20));
    // A String variable by reference takes the string the procedure put into its cell.
    EXPECT_EQ(run(declare("Sub ReplaceText", "replaceText", "(s As String, ByVal n As Long)") +
                  "Sub Main\n  Dim t As String\n  t = \"old\"\n  ReplaceText t, 3\n  Print t\nEnd Sub\n"),
              "abc\n");
    // Left alone, the cell keeps the variable's string; the cell names the engine.
    EXPECT_EQ(run(declare("Sub KeepText", "keepText", "(s As String)") +
                  "Sub Main\n  Dim t As String\n  t = \"same\"\n  KeepText t\n  Print t\nEnd Sub\n"),
              "same\n");
    EXPECT_EQ(bytes(), bytesOf(&engine, sizeof engine));
    // A procedure that writes into the text in place changes the variable alone: the literal it
    // was given and another variable sharing its string keep theirs.
    EXPECT_EQ(run(declare("Sub WriteIntoText", "writeIntoText", "(s As String)") +
                  "Sub Main\n  Dim t As String, u As String, i As Integer\n  For i = 1 To 2\n    t = \"same\"\n"
                  "    u = t\n    WriteIntoText t\n    Print t; \" \"; u; \" \"; \"same\"\n  Next\nEnd Sub\n"),
              "Xame same same\nXame same same\n");
}

TEST_F(DeclaredProcedureTest, RecordsGoInTheLibrarysFormAndComeBack) {
    std::string source = "Type Pair\n  s As String * 5\n  n As Long\nEnd Type\n" +
                         declare("Sub FillPair", "fillPair", "(p As Pair)") +
                         "Sub Main\n  Dim p As Pair\n  p.s = \"abcde\"\n  p.n = 77\n  FillPair p\n"
                         "  Print p.s; p.n\nEnd Sub\n";
    EXPECT_EQ(run(source), "hello 42 \n");
    std::vector<uint8_t> got = bytes();
    ASSERT_EQ(got.size(), 12u);
    EXPECT_EQ(std::string(got.begin(), got.begin() + 5), "abcde");
    int32_t n;
    std::memcpy(&n, got.data() + 8, 4);
    EXPECT_EQ(n, 77) << "the Long after five one-byte characters stands at offset 8";
}

TEST_F(DeclaredProcedureTest, ReferencesAndArraysPassAddresses) {
    EXPECT_EQ(run(declare("Sub AddToLong", "addToLong", "(v As Long)") +
                  "Sub Main\n  Dim v As Long\n  v = 5\n  AddToLong v\n  Print v\nEnd Sub\n"),
              " 1005 \n");
    EXPECT_EQ(run(declare("Function SumLongs", "sumLongs", "(a() As Long, ByVal n As Long) As Long") +
                  "Sub Main\n  Dim a(1 To 3) As Long\n  a(1) = 1\n  a(2) = 20\n  a(3) = 300\n"
                  "  Print SumLongs(a, 3)\n  Dim d() As Long\n  ReDim d(2)\n  d(0) = 4\n  d(2) = 40\n"
                  "  Print SumLongs(d, 3)\nEnd Sub\n"),
              " 321 \n 44 \n");
}

TEST_F(DeclaredProcedureTest, ResultsOfEveryType) {
    struct Case {
        const char* entry;
        const char* type;
        const char* printed;
    } cases[] = {
        {"giveInteger", "Integer", "-2 \n"},       {"giveLong", "Long", " 123456789 \n"},
        {"giveSingle", "Single", " 2.5 \n"},       {"giveDouble", "Double", " 6.25 \n"},
        {"giveCurrency", "Currency", " 12345 \n"}, {"giveText", "String", "outside text\n"},
        {"giveNoText", "String", "[]\n"},          {"giveVariant", "Variant", " .5 \n"},
    };
    for (const Case& c : cases) {
        std::string print = std::string(c.entry) == "giveNoText" ? "\"[\" & Give() & \"]\"" : "Give()";
        EXPECT_EQ(run(declare("Function Give", c.entry, std::string("() As ") + c.type) + "Sub Main\n  Print " + print +
                      "\nEnd Sub\n"),
                  c.printed)
            << c.entry;
        seen.clear();
    }
    EXPECT_EQ(run(declare("Function Give", "giveBadVariant", "() As Variant") + "Sub Main\n  x = Give()\nEnd Sub\n"),
              "error 164\n");
}

TEST_F(DeclaredProcedureTest, LoadingAndBinding) {
    EXPECT_EQ(run("Declare Sub Missing Lib \"libnosuchlibrary.so\" ()\nSub Main\n  Missing\nEnd Sub\n"), "error 48\n");
    seen.clear();
    EXPECT_EQ(run(declare("Sub Missing", "noSuchEntry", "()") + "Sub Main\n  Missing\nEnd Sub\n"), "error 165\n");
    seen.clear();
    // By ordinal: the name is never looked at.
    EXPECT_EQ(runChanged(
                  declare("Function Numbered", "noSuchEntry", "() As Long") + "Sub Main\n  Print Numbered()\nEnd Sub\n",
                  [&] {
                      setWord("NUMBERED", DeclaredFlags, DeclaredByOrdinal);
                      setRecordWord(program, recordOf("NUMBERED"), DeclaredValue, 7);
                  }),
              " 4242 \n");
    seen.clear();
    EXPECT_EQ(
        runChanged(declare("Function Numbered", "takeWord", "() As Long") + "Sub Main\n  Print Numbered()\nEnd Sub\n",
                   [&] {
                       setWord("NUMBERED", DeclaredFlags, DeclaredByOrdinal);
                       setRecordWord(program, recordOf("NUMBERED"), DeclaredValue, 99);
                   }),
        "error 165\n");
}

TEST_F(DeclaredProcedureTest, RestrictedOutsideCallsLoadNothing) {
    engine->restrictions |= 0x08;
    EXPECT_EQ(run(declare("Function Seven", "numberSeven", "() As Long") + "Sub Main\n  Print Seven()\nEnd Sub\n"),
              "error 201\n");
    uint16_t libraryRecord = word("SEVEN", DeclaredLibrary);
    EXPECT_EQ(readDword(program->dataArea + libraryRecord + LibraryLoadedHandle), 0u);
    EXPECT_EQ(readDword(program->dataArea + recordOf("SEVEN") + DeclaredBoundEntry), 0u);
    engine->restrictions &= uint16_t(~0x08);
}

TEST_F(DeclaredProcedureTest, CallingFormsOneAndTwoPassTheBlock) {
    for (uint16_t kind : {2, 3}) {
        EXPECT_EQ(
            runChanged(declare("Function TakeBlock", "takeBlock", "(ByVal a As Long, ByVal b As Double) As Long") +
                           "Sub Main\n  Print TakeBlock(9, 1.5)\nEnd Sub\n",
                       [&] { EXPECT_EQ(setProcedureKind(program, recordOf("TAKEBLOCK"), kind), 1); }),
            " 99 \n");
        std::vector<uint8_t> got = bytes();
        ASSERT_EQ(got.size(), 64u);
        uint8_t expected[64]{};
        int32_t nine = 9;
        double half = 1.5;
        std::memcpy(expected, &nine, 4);
        std::memcpy(expected + 4, &half, 8);
        EXPECT_EQ(got, bytesOf(expected, 64)) << "the first argument at the block's start, the rest zero";
        seen.clear();
    }
    EXPECT_EQ(setProcedureKind(program, recordOf("TAKEBLOCK"), 4), 0);
}

TEST_F(DeclaredProcedureTest, RefusalsComeBeforeTheCall) {
    // Form 1 with a String result: 164 before the arguments, which would not fit, are looked at.
    std::string fiveVariants =
        "(ByVal a As Variant, ByVal b As Variant, ByVal c As Variant, ByVal d As Variant, "
        "ByVal e As Variant)";
    EXPECT_EQ(runChanged(declare("Function TakeBlock", "takeBlock", fiveVariants + " As String") +
                             "Sub Main\n  x = TakeBlock(1, 2, 3, 4, 5)\nEnd Sub\n",
                         [&] { setProcedureKind(program, recordOf("TAKEBLOCK"), 2); }),
              "error 164\n");
    EXPECT_EQ(callCount(), 0u);
    // Five Variants do not fit the 64-byte block: nothing is called.
    EXPECT_EQ(runChanged(declare("Function TakeBlock", "takeBlock", fiveVariants + " As Long") +
                             "Sub Main\n  x = TakeBlock(1, 2, 3, 4, 5)\nEnd Sub\n",
                         [&] { setProcedureKind(program, recordOf("TAKEBLOCK"), 2); }),
              "error 162\n");
    EXPECT_EQ(callCount(), 0u);
    seen.clear();
    // Calling form 3 is refused.
    EXPECT_EQ(runChanged(declare("Function Seven", "numberSeven", "() As Long") + "Sub Main\n  x = Seven()\nEnd Sub\n",
                         [&] { setWord("SEVEN", DeclaredFlags, 3); }),
              "error 49\n");
    EXPECT_EQ(callCount(), 0u);
}

TEST_F(DeclaredProcedureTest, HostKindAndBuiltinMarkerGoElsewhere) {
    // Kind 0 makes a host-served procedure: no library is loaded for it.
    std::string source = declare("Function Seven", "numberSeven", "() As Long") + "Sub Main\n  x = Seven()\nEnd Sub\n";
    std::string out = runChanged(source, [&] { EXPECT_EQ(setProcedureKind(program, recordOf("SEVEN"), 0), 1); });
    EXPECT_EQ(out, "") << "the host served it: request 36, answered 0";
    EXPECT_EQ(callCount(), 0u);
    EXPECT_EQ(readDword(program->dataArea + word("SEVEN", DeclaredLibrary) + LibraryLoadedHandle), 0u);
}

// The parameter word of a procedure's first parameter (after a result word without a second).
constexpr uint16_t FirstParameterWord = HostProcedureTypes + 2;

TEST_F(DeclaredProcedureTest, TextsGoInTheSelectedCharacterSet) {
    std::string source = declare("Sub ReadText", "readWideText", "(ByVal s As String)") +
                         "Sub Main\n  Dim s As String\n  s = \"ab\xC3\xA9\"\n  ReadText s\n  Print s\nEnd Sub\n";
    // Set 1: the engine's own 16-bit text.
    EXPECT_EQ(runChanged(source, [&] { setWord("READTEXT", FirstParameterWord, 0x0816); }), "ab\xE9\n");
    std::u16string wide = u"ab\u00e9";
    EXPECT_EQ(bytes(), bytesOf(wide.data(), 6));
    // Set 2: UTF-8, read here as 16-bit units.
    std::string overwrite = declare("Function OverwriteText", "overwriteText", "(ByVal s As String) As Long") +
                            "Sub Main\n  Dim s As String\n  s = \"a\xC3\xA9\"\n  Print OverwriteText(s)\nEnd Sub\n";
    EXPECT_EQ(runChanged(overwrite, [&] { setWord("OVERWRITETEXT", FirstParameterWord, 0x0826); }), " 3 \n");
    EXPECT_EQ(bytes(), (std::vector<uint8_t>{'a', 0xC3, 0xA9}));
    // Any other selector cannot be passed.
    EXPECT_EQ(runChanged(source, [&] { setWord("READTEXT", FirstParameterWord, 0x0836); }), "error 162\n");
}

TEST_F(DeclaredProcedureTest, AnyTypeAndExtraArgumentsTakeTheirOwnType) {
    EXPECT_EQ(run(declare("Sub AddToLong", "addToLong", "(v As Any)") +
                  "Sub Main\n  Dim v As Long\n  v = 1\n  AddToLong v\n  Print v\nEnd Sub\n"),
              " 1001 \n");
    EXPECT_EQ(run(declare("Sub KeepText", "keepText", "(v As Any)") +
                  "Sub Main\n  Dim t As String\n  t = \"x\"\n  KeepText t\nEnd Sub\n"),
              "");
    EXPECT_EQ(bytes(), bytesOf(&engine, sizeof engine)) << "a String through an any-type parameter is a text cell";
    // Past the declared count an argument goes by value as its own type.
    EXPECT_EQ(runChanged(declare("Sub TakeTwo", "takeTwo", "(ByVal a As Long, ByVal b As Double)") +
                             "Sub Main\n  TakeTwo 5, -2\nEnd Sub\n",
                         [&] { setWord("TAKETWO", HostProcedureParameterCount, 1); }),
              "");
    EXPECT_EQ(bytes(), fiveThenMinusTwo());
    // A signature shorter than its count is refused before the call.
    reset();
    EXPECT_EQ(runChanged(declare("Sub TakeTwo", "takeTwo", "(ByVal a As Long, ByVal b As Double)") +
                             "Sub Main\n  TakeTwo 5, -2\nEnd Sub\n",
                         [&] { setWord("TAKETWO", HostProcedureParameterCount, 3); }),
              "error 156\n");
    EXPECT_EQ(callCount(), 0u);
}

// Every copy a call makes (texts, a record's texts and buffer) is released, also when an argument
// refuses the call after others were converted.
TEST_F(DeclaredProcedureTest, TheCopiesOfACallAreReleasedOnEveryPath) {
    std::string source = "Type Named\n  name As String\n  code As String * 3\n  n As Long\nEnd Type\n" +
                         declare("Sub FillNamed", "keepText", "(r As Named)") +
                         declare("Function OverwriteText", "overwriteText", "(ByVal s As String) As Long") +
                         declare("Sub ReplaceText", "replaceText", "(s As String, ByVal n As Long)") +
                         declare("Function TakeBlock", "takeBlock",
                                 "(ByVal a As String, ByVal b As Variant, ByVal c As Variant, ByVal d As Variant, "
                                 "ByVal e As Variant) As Long") +
                         "Sub Main\n  Dim r As Named\n  r.name = \"record\"\n  FillNamed r\n"
                         "  Dim s As String\n  s = \"text\"\n  x = OverwriteText(s)\n"
                         "  Dim f As String * 4\n  ReplaceText f, 9\n  ReplaceText s, 2\nEnd Sub\n"
                         "Sub Refused\n  Dim s As String\n  s = \"text\"\n"
                         "  x = TakeBlock(s, \"b\", \"c\", \"d\", \"e\")\nEnd Sub\n";
    ASSERT_EQ(compile(source), status::ok) << diagnosticsText();
    setProcedureKind(program, recordOf("TAKEBLOCK"), 2);
    // The first run makes the strings of its literals, which the module then holds.
    EXPECT_EQ(call("Main"), status::ok);
    uint32_t before = host.heaps.liveBlocks();
    EXPECT_EQ(call("Main"), status::ok);
    EXPECT_EQ(host.heaps.liveBlocks(), before);
    // What a run-time error and the texts of the literals keep is measured on a first refusal.
    EXPECT_NE(call("Refused"), status::ok);
    uint32_t afterError = host.heaps.liveBlocks();
    EXPECT_NE(call("Refused"), status::ok);
    EXPECT_EQ(host.heaps.liveBlocks(), afterError);
    EXPECT_EQ(callCount(), 8u) << "Main made four calls each time; the refused call was not made";
}

// Outside procedures the host defines (its kinds 1 to 3 are calling forms 0 to 2; the library in
// host text), by ordinal or by entry name, called by scripts that use them by name.
TEST_F(DeclaredProcedureTest, ProceduresTheHostDefinesInALibrary) {
    // Its file name alone (a host's library name has at most 40 characters): already loaded.
    std::string fileName = library.substr(library.find_last_of('/') + 1);
    const uint32_t longResult[] = {2};
    const uint32_t blockTypes[] = {2, 0x0802, 0x0804};  // Long TakeBlock(ByVal Long, ByVal Double)
    constexpr uint16_t ByOrdinal = 0x20;
    auto define = [&](const char16_t* name, const char16_t* entry, uint16_t number, uint16_t flags,
                      const uint32_t* types, uint16_t parameters) {
        return ops().defineProcedure(engine, charset::engine, name, fileName.c_str(), entry, number, flags, parameters,
                                     types, nullptr, nullptr, nullptr, 0, nullptr);
    };
    ASSERT_EQ(define(u"ByNumber", nullptr, 8, 3 | ByOrdinal, longResult, 0), status::ok);
    ASSERT_EQ(define(u"OnlyNumbered", nullptr, 7, 1 | ByOrdinal, longResult, 0), status::ok);
    ASSERT_EQ(define(u"Block", u"takeBlock", 0, 2, blockTypes, 2), status::ok);
    EXPECT_EQ(run("Sub Main\n  Print ByNumber(); OnlyNumbered(); Block(9, 1.5)\nEnd Sub\n"), " 7  4242  99 \n");
    std::vector<uint8_t> got = bytes();
    ASSERT_EQ(got.size(), 64u) << "calling form 1 hands the whole block";
    std::vector<uint8_t> expected = bytesOfValue(int32_t(9));
    std::vector<uint8_t> half = bytesOfValue(1.5);
    expected.insert(expected.end(), half.begin(), half.end());
    expected.resize(64, 0);
    EXPECT_EQ(got, expected);
}

// A host parameter marked optional that a call leaves out, by an empty argument or the end of
// the list, receives the omitted marker of its type; one not so marked is still required.
TEST_F(DeclaredProcedureTest, LeftOutOptionalParametersTakeTheOmittedMarker) {
    std::string fileName = library.substr(library.find_last_of('/') + 1);
    const uint32_t types[] = {2, 0x0802, 0x0884, 0x0886};  // Long(ByVal Long, [ByVal Double], [ByVal String])
    ASSERT_EQ(ops().defineProcedure(engine, charset::engine, u"Block", fileName.c_str(), u"takeBlock", 0, 2, 3, types,
                                    nullptr, nullptr, nullptr, 0, nullptr),
              status::ok);
    for (const char* call : {"Block(9)", "Block(9, , )", "Block(9, )"}) {
        ASSERT_EQ(compile(std::string("Sub Main\n  Print ") + call + "\nEnd Sub\n", compile_option::replace),
                  status::ok)
            << call << "\n"
            << diagnosticsText();
        std::vector<uint8_t> code = codeOf("Main");
        const uint8_t omitted[] = {opPushOmitted, uint8_t(ValueType::Double), opPushOmitted,
                                   uint8_t(ValueType::String)};
        EXPECT_NE(std::search(code.begin(), code.end(), std::begin(omitted), std::end(omitted)), code.end()) << call;
    }
    EXPECT_NE(compile("Sub Main\n  Print Block(, 1.5)\nEnd Sub\n", compile_option::replace), status::ok);
    EXPECT_EQ(diagnostics.back().number, 0xD0D5) << "the first parameter is required";
}

// by reference goes as its {handle, class identifier} cell, and what the procedure writes there
// does not change the variable.
TEST_F(DeclaredProcedureTest, HostObjectsGoAsTheirHandles) {
    static constexpr GUID tallyId{0x61112222, 0x3333, 0x4444, {1, 2, 3, 4, 5, 6, 7, 8}};
    static constexpr GUID nullId{};
    static const GUID* const identifiers[] = {&tallyId, &nullId};
    vkhost::TestHostClass hostClass;
    answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        return hostClass.answerRequest(engine, request, argument, record);
    };
    HostClassDescription d = hostClassNamed(u"Tally", 0, 1);
    ASSERT_EQ(ops().defineHostClass(engine, charset::engine, nullptr, nullptr, 0, identifiers, &d, 0x55, nullptr),
              status::ok);
    uint32_t handle = hostClass.newObject()->handle();
    reinterpret_cast<void (*)(uint32_t)>(GetProcAddress(this->handle, "setHandleToGive"))(handle);
    std::string source = declare("Function MakeTally", "giveHandle", "() As Tally") +
                         declare("Function NoTally", "giveNoHandle", "() As Tally") +
                         declare("Sub TakeTally", "takeHostForm", "(t As Tally)") +
                         "Sub Main\n  Dim t As Tally\n  Set t = MakeTally()\n  TakeTally t\n"
                         "  Print t Is Nothing; t Is MakeTally(); NoTally() Is Nothing\nEnd Sub\n";
    EXPECT_EQ(run(source), "FalseTrueTrue\n");
    std::vector<uint8_t> got = bytes();
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(std::vector<uint8_t>(got.begin(), got.begin() + 4), bytesOfValue(handle));
    EXPECT_EQ(std::vector<uint8_t>(got.begin() + 4, got.end()), bytesOf(&tallyId, 16));
}

// A host variable given to an outside procedure is read from the host first; what the procedure
// leaves in it goes back to the host (by reference, and a String's copy by value).
TEST_F(DeclaredProcedureTest, HostVariablesAreReadAndWrittenBack) {
    vkhost::TestHostDefinitions definitions(engine);
    answer = [&](int32_t request, uintptr_t argument, void* record) -> uint16_t {
        uint16_t status = 0;
        return definitions.answer(request, argument, record, &status) ? status : 0;
    };
    ASSERT_EQ(definitions.variable(u"HostCount", 2), status::ok);
    ASSERT_EQ(definitions.variable(u"HostText", 6), status::ok);
    definitions.setNumber(u"HostCount", 5);
    EXPECT_EQ(run(declare("Sub AddToLong", "addToLong", "(v As Long)") +
                  declare("Function OverwriteText", "overwriteText", "(ByVal s As String) As Long") +
                  "Sub Main\n  AddToLong HostCount\n  HostText = \"abcd\"\n  x = OverwriteText(HostText)\n"
                  "  Print HostCount; HostText\nEnd Sub\n"),
              " 1005 xyzd\n");
    EXPECT_EQ(definitions.number(u"HostCount"), 1005);
    EXPECT_EQ(definitions.text(u"HostText"), u"xyzd");
}

TEST(ExportTableTest, OrdinalsComeOnlyFromTheTable) {
    HMODULE module = LoadLibraryA(library.c_str());
    ASSERT_NE(module, nullptr);
    auto seventh = reinterpret_cast<int32_t (*)()>(GetProcAddress(module, ordinalName(7)));
    ASSERT_NE(seventh, nullptr);
    EXPECT_EQ(seventh(), 4242);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(module, ordinalName(1))),
              reinterpret_cast<void*>(GetProcAddress(module, "takeWord")));
    EXPECT_EQ(GetProcAddress(module, ordinalName(2)), nullptr);
    EXPECT_NE(GetProcAddress(module, "giveLong"), nullptr) << "names outside the table are plain symbols";
    // A library without a table has no ordinals.
    HMODULE platform = LoadLibraryA("libvkplatform.so");
    ASSERT_NE(platform, nullptr);
    EXPECT_EQ(GetProcAddress(platform, ordinalName(7)), nullptr);
    FreeLibrary(platform);
    FreeLibrary(module);
}

}  // namespace
}  // namespace vkscript::testing
