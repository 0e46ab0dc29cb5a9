// Browse objects through the operation table, as a debugging host meets them: the module lists,
// symbols and their filter, type texts and descriptions, the frames and locals of a run stopped
// at a breakpoint, values read and written, and handles the engine never made or let go.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/browse_fixture.h"
#include "module/module_records.h"
#include "vkhost/test_host_class.h"
#include "runtime/arrays.h"
#include "runtime/exec_context.h"
#include "runtime/lists.h"

namespace vkscript::testing {
namespace {

// Statement numbers are the source's line numbers.
constexpr char16_t RecursiveSource[] =
    u"Public Counter As Integer\n"                // 1
    u"Dim Hidden As Long\n"                       // 2
    u"Public Const Limit = 3\n"                   // 3
    u"Function Depth(n As Integer) As Integer\n"  // 4
    u"  Dim text As String * 5\n"                 // 5
    u"  Dim scaled As Long\n"                     // 6
    u"  scaled = n * 10\n"                        // 7
    u"  If n > 1 Then\n"                          // 8
    u"    Depth = Depth(n - 1) + 1\n"             // 9
    u"  Else\n"                                   // 10
    u"    Depth = 0\n"                            // 11
    u"  End If\n"                                 // 12
    u"  Print text; \"|\"; scaled\n"              // 13
    u"End Function\n"                             // 14
    u"Public Sub Main\n"                          // 15
    u"  Counter = Depth(Limit)\n"                 // 16
    u"End Sub\n";                                 // 17

constexpr uint16_t BottomLine = 11;

// The same recursion through a by-reference argument: each call works on its caller's variable.
constexpr char16_t ByReferenceSource[] =
    u"Function Walk(n As Long) As Long\n"  // 1
    u"  n = n - 1\n"                       // 2
    u"  If n > 0 Then\n"                   // 3
    u"    Walk = Walk(n) + 1\n"            // 4
    u"  Else\n"                            // 5
    u"    Walk = 0\n"                      // 6
    u"  End If\n"                          // 7
    u"End Function\n"                      // 8
    u"Public Sub Main\n"                   // 9
    u"  Dim k As Long\n"                   // 10
    u"  k = 3\n"                           // 11
    u"  k = Walk(k) + k\n"                 // 12
    u"  Print k\n"                         // 13
    u"End Sub\n";                          // 14

// ---- Modules and symbols -----------------------------------------------------------------------

TEST_F(BrowseTest, ModuleListsAreWalkedListByList) {
    // Two modules are compiled first so that the lists hold something. The expected counts are
    // then taken from the engine's own linked lists and not written as constants, so the test
    // holds whatever else the engine has loaded or published.
    ASSERT_NE(compiled(u"FIRST", u"Public Sub A\nEnd Sub\n"), nullptr);
    ASSERT_NE(compiled(u"SECOND", u"Sub B\nEnd Sub\n"), nullptr);
    size_t loaded = 0, published = 0;
    for (Module* m = engine->allModules.first; m; m = m->allModulesLink.next) ++loaded;
    for (Module* m = engine->publishedModules.first; m; m = m->publishedLink.next) ++published;
    ASSERT_GT(published, 0u);

    struct Case {
        uint32_t lists;
        size_t met;
    };
    // Bit 1 selects the list of loaded modules and bit 4 the published ones. With 5 both lists are
    // walked one after the other and nothing is merged, so a module that stands in both is met
    // twice and the count is the plain sum. Bit 2 alone meets no module here, yet creation still
    // answers ok and gives an object.
    for (const Case& c : {Case{1, loaded}, Case{4, published}, Case{5, loaded + published}, Case{2, 0}}) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(ops().createModuleBrowser(engine, c.lists, charset::engine, &o), status::ok) << c.lists;
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(o->operations->kindOf(o), uint32_t(BrowseModules));
        EXPECT_EQ(o->operations->categoryOfElement(o), browse_category::module);
        size_t met = 0;
        // A new browser already stands on its first element, so the count goes up before the first
        // next. The test of valid keeps an empty browser from being counted as one element; the
        // same loop shape recurs wherever a walk may be empty.
        if (o->valid) do
                ++met;
            while (o->operations->next(o) == status::ok);
        EXPECT_EQ(met, c.met) << c.lists;
        if (c.met == 0) {
            EXPECT_EQ(o->operations->atEnd(o), 1u);
            EXPECT_EQ(o->operations->next(o), status::noElement);
        }
        release(o);
    }
}

// The same module is browsed under several option words, and the names met are compared with those
// the filter should let through. The second half uses one filtered browser for seeking, to show
// that the filter binds a search as well as a walk.
TEST_F(BrowseTest, TheSymbolFilterSelectsByKindAndPublicity) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    struct Case {
        uint32_t options;
        std::vector<std::string> names;
    };
    // Bit 0x01 passes procedures, 0x20 constants and 0x40 variables, and 0x61 is the three
    // together. Adding 0x200 drops what is not public: HIDDEN, declared with Dim, goes, while
    // DEPTH stays although its source line says neither Public nor Private.
    const Case cases[] = {
        {0x01, {"DEPTH", "MAIN"}},
        {0x40, {"COUNTER", "HIDDEN"}},
        {0x20, {"LIMIT"}},
        {0x61, {"COUNTER", "HIDDEN", "LIMIT", "DEPTH", "MAIN"}},
        {0x261, {"COUNTER", "DEPTH", "LIMIT", "MAIN"}},
    };
    for (const Case& c : cases) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(ops().createSymbolBrowser(engine, module, c.options, charset::engine, &o), status::ok);
        std::vector<std::string> got = names(o);
        std::vector<std::string> want = c.names;
        // Both sides are sorted because the order in which symbols are met is not what is tested
        // here. For the member, frame and element walks further down the order is part of the
        // result, and those compare unsorted.
        std::sort(got.begin(), got.end());
        std::sort(want.begin(), want.end());
        EXPECT_EQ(got, want) << std::hex << c.options;
        release(o);
    }
    // A private name is not found where only public records pass.
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x261, charset::engine, &o), status::ok);
    // Hidden exists in the module and the 0x40 filter above lists it, so notFound here comes from
    // the 0x200 bit. The failed search leaves the browser usable: the next seek succeeds, and it
    // finds COUNTER from a differently cased spelling.
    EXPECT_EQ(seek(o, u"Hidden"), status::notFound);
    EXPECT_EQ(seek(o, u"Counter"), status::ok);
    EXPECT_EQ(name(o), "COUNTER");
    // A plain text is no engine string.
    EXPECT_EQ(o->operations->seekElement(o, u"Counter"), status::notFound);
    release(o);
}

TEST_F(BrowseTest, SymbolElementsGiveTypesValuesAndCategories) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    // Main has to run before the values are read. Depth(1) gives 0, Depth(2) gives 0 + 1 and
    // Depth(3) gives 1 + 1, so Counter holds 2 afterwards.
    ASSERT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Main"), 0, nullptr, 0), RunOk);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x61, charset::engine, &o), status::ok);
    ASSERT_EQ(seek(o, u"Counter"), status::ok);
    EXPECT_EQ(typeText(o), "Integer");
    EXPECT_EQ(o->operations->typeOfElement(o), 1u);
    EXPECT_EQ(o->operations->categoryOfElement(o), uint32_t(RecordVariable));
    EXPECT_EQ(valueText(o), "2");
    // The value is read twice in two forms, as text above and as a typed Value here, so a fault in
    // the text conversion can be told from one in the read itself. The Value is kept, since the
    // write to the constant below uses it.
    Value v{};
    ASSERT_EQ(o->operations->getValue(o, &v), status::ok);
    EXPECT_EQ(v.type, uint16_t(ValueType::Integer));
    EXPECT_EQ(v.payload.integer, 2);

    // Written from text, read back by the script.
    ASSERT_EQ(o->operations->setValueFromText(o, u"41"), status::ok);
    EXPECT_EQ(valueText(o), "41");
    // A text that is no number is refused with the script error number 13, not with one of the
    // status constants. The read after it shows that the conversion is done before the store:
    // Counter still has the 41 written just before.
    EXPECT_EQ(o->operations->setValueFromText(o, u"abc"), uint16_t(13));
    EXPECT_EQ(valueText(o), "41");

    ASSERT_EQ(seek(o, u"Limit"), status::ok);
    EXPECT_EQ(valueText(o), "3");
    // The value offered is a well-formed Integer read from Counter, so the refusal is about the
    // target: a constant can be read through the browser but has no cell to write to.
    EXPECT_EQ(o->operations->setValue(o, &v), status::notFound);
    ASSERT_EQ(seek(o, u"Depth"), status::ok);
    // A procedure has no value. Besides the status, the refused read clears the result: v still
    // had the Integer type from the read of Counter, and its type is 0 afterwards, so a caller
    // that overlooks the status does not find an old value.
    EXPECT_EQ(o->operations->getValue(o, &v), status::notFound);
    EXPECT_EQ(v.type, 0);
    release(o);
}

// Here the browser walks the declarations of one procedure and no run is involved. It therefore
// has names, types and a place of definition but no values, unlike the locals browser, which needs
// a frame.
TEST_F(BrowseTest, RecordMembersWalkAProceduresOwnTable) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    uint16_t depth = recordOf(module, u"Depth");
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createRecordMemberBrowser(engine, module, depth, 0x40, charset::engine, &o), status::ok);
    std::vector<std::string> got = names(o);
    // The order is that of the procedure's table: the function's result comes first under the
    // function's own name, then the parameter, then the two Dim variables in source order. The
    // locals of a stopped frame are expected in the same order.
    EXPECT_EQ(got, (std::vector<std::string>{"DEPTH", "N", "TEXT", "SCALED"}));
    Module* where = nullptr;
    uint16_t at = 0;
    // The call gives no status that the test could look at, so both results start out as null and
    // zero and must be seen to change. The location is the module together with the record number
    // of the procedure whose members are walked.
    o->operations->definitionLocation(o, &where, &at);
    EXPECT_EQ(where, module);
    EXPECT_EQ(at, depth);
    EXPECT_EQ(take(engine, o->operations->containerText(o)), "DEPTH");
    Value v{};
    EXPECT_EQ(o->operations->getValue(o, &v), status::notFound);
    // A missing result pointer is told apart from a missing value: with a place to store the
    // answer this browser says notFound, without one badArgument.
    EXPECT_EQ(o->operations->getValue(o, nullptr), status::badArgument);
    release(o);
}

// ---- Type texts and descriptions ---------------------------------------------------------------

TEST_F(BrowseTest, TypeTextsForTheHost) {
    struct Case {
        uint32_t fullType;
        std::string text;
    };
    // The table shows how a full type is put together. 6 is String and 1 Integer; 0x2000 added to
    // an element type reads as an array of it and 0x4000 as a List of it. For a fixed-length
    // String the length stands in the upper half: 0x000A1006 has 0x000A there, which gives String
    // * 10.
    const Case cases[] = {
        {0x000A1006, "String * 10"}, {1, "Integer"}, {6, "String"}, {0, "Variant"}, {0x2001, "Array of Integer"},
        {0x4006, "List of String"},
    };
    for (const Case& c : cases) {
        void* text = ops().typeNameForHost(engine, nullptr, c.fullType, charset::engine);
        EXPECT_EQ(take(engine, static_cast<char16_t*>(text)), c.text) << std::hex << c.fullType;
    }
    // Another character set: the text comes converted.
    void* bytes = ops().typeNameForHost(engine, nullptr, 0x000A1006, charset::singleByte);
    ASSERT_NE(bytes, nullptr);
    EXPECT_STREQ(static_cast<const char*>(bytes), "String * 10");
    // The operation table hands out texts as char16_t pointers even when they hold single bytes,
    // hence the cast. The same release operation takes back both sorts.
    ops().releaseStringForHost(engine, static_cast<char16_t*>(bytes));
    // A module the engine does not hold: no text.
    Module stranger{};
    // The module may be left out, as the null in the loop above shows, but a module that is given
    // must be one the engine holds. Type 1 would need nothing from it, and still no text comes
    // back.
    EXPECT_EQ(ops().typeNameForHost(engine, &stranger, 1, charset::engine), nullptr);
}

// Each description is a flat record that the host reads by byte offset, so the offsets themselves
// are the contract tested here. A field that moves, grows or is left out must fail, even if the
// engine and this test were built from the same headers.
TEST_F(BrowseTest, ModuleVariableAndProcedureDescriptionsByteForByte) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    // The procedure description is the longest one read in this test: its last word lies in bytes
    // 298 and 299, which makes 300 bytes the least the buffer can have.
    uint8_t d[300];
    // The buffer is filled with 0xEE before each of the first three calls, so that a byte the
    // operation did not write can be recognised. That is how the end of the shorter descriptions
    // is found: byte 24 for a module, byte 28 for a variable.
    std::memset(d, 0xEE, sizeof d);
    ASSERT_EQ(ops().describeModule(engine, module, d), status::ok);
    // Words are put together from single bytes, low byte first. This fixes the byte order of the
    // record and avoids reading through a misaligned pointer; the dword helper joins two such
    // words, the lower one first.
    auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
    auto dword = [&](int at) { return uint32_t(word(at) | uint32_t(word(at + 2)) << 16); };
    // Addresses take four bytes in a description. Comparing here cuts the real address to 32 bits,
    // but further down a dword is turned back into a pointer and read through, which needs the
    // engine's memory to lie below 4 GB.
    EXPECT_EQ(dword(0), uint32_t(reinterpret_cast<uintptr_t>(engine)));
    EXPECT_EQ(word(4), DescribesModule);
    EXPECT_EQ(dword(8), uint32_t(reinterpret_cast<uintptr_t>(module)));
    EXPECT_EQ(dword(12), uint32_t(reinterpret_cast<uintptr_t>(module->name)));
    EXPECT_EQ(word(18), module->flags);
    EXPECT_EQ(d[24], 0xEE) << "24 bytes only";

    std::memset(d, 0xEE, sizeof d);
    uint16_t counter = recordOf(module, u"Counter");
    ASSERT_EQ(ops().describeVariable(engine, module, counter, d), status::ok);
    EXPECT_EQ(word(4), DescribesVariable);
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(dword(8)))), "COUNTER");
    EXPECT_EQ(dword(12), 1u);
    EXPECT_EQ(word(16), 0);
    EXPECT_EQ(d[28], 0xEE);

    std::memset(d, 0xEE, sizeof d);
    uint16_t depth = recordOf(module, u"Depth");
    ASSERT_EQ(ops().describeProcedure(engine, module, depth, d), status::ok);
    EXPECT_EQ(word(4), DescribesProcedure);
    EXPECT_EQ(dword(12), uint32_t(reinterpret_cast<uintptr_t>(module)));
    EXPECT_EQ(word(20), depth);
    EXPECT_EQ(word(24), 0x0100) << "public, not a class member";
    EXPECT_EQ(dword(174), 1u) << "the result's type";
    // The name of the first parameter is reached through the pointer at byte 54. Its type stands
    // at 178, four bytes after the result's type at 174, so the type table has the result as entry
    // 0 and the parameters from entry 1 on.
    EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(dword(54)))), "N");
    EXPECT_EQ(dword(178), 1u);
    EXPECT_EQ(word(298), 1);
    // A sub's first entry is its missing result.
    ASSERT_EQ(ops().describeProcedure(engine, module, recordOf(module, u"Main"), d), status::ok);
    EXPECT_EQ(dword(174), 10u);
    // Record 0 asks for the module's initializer. The module here has none, which is answered as
    // notFound and not as a bad argument, so a host can ask without knowing beforehand.
    EXPECT_EQ(ops().describeProcedure(engine, module, 0, d), status::notFound) << "no initializer";

    // Refusals: a class member or a record that is no variable, a module not held.
    EXPECT_EQ(ops().describeVariable(engine, module, depth, d), status::badArgument);
    // The record before this one was a real record of the wrong kind, a procedure. The number 3
    // names no record at all, and the answer is the same.
    EXPECT_EQ(ops().describeVariable(engine, module, 3, d), status::badArgument);
    // A module that was never given to an engine. Its address is the only thing wrong with it, so
    // the operations must compare the pointer with the modules they hold before they use what it
    // points to.
    Module stranger{};
    EXPECT_EQ(ops().describeModule(engine, &stranger, d), status::badArgument);
    EXPECT_EQ(ops().describeVariable(engine, &stranger, counter, d), status::badArgument);
}

// A browser can describe the element it stands on without the host supplying a buffer. The engine
// allocates the description and the host gives it back through releaseDescription, once; the test
// covers that hand-over and the pointers that must be refused.
TEST_F(BrowseTest, DescribeElementMakesDescriptionsTheEngineTakesBack) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x61, charset::engine, &o), status::ok);
    ASSERT_EQ(seek(o, u"Depth"), status::ok);
    void* description = nullptr;
    ASSERT_EQ(o->operations->describeElement(o, &description), status::ok);
    ASSERT_NE(description, nullptr);
    // The kind at byte 4 follows the element: standing on a procedure, the browser makes the same
    // sort of record as describeProcedure. Only the low byte of the word is compared here.
    EXPECT_EQ(static_cast<uint8_t*>(description)[4], DescribesProcedure);
    EXPECT_EQ(ops().releaseDescription(engine, description), status::ok);
    // The pointer no longer belongs to a description when it is passed a second time. The engine
    // has to recognise it by its value among the descriptions it has given out, since reading the
    // block would already be a use after release. The foreign block below tests the same with
    // memory that is readable but not the engine's.
    EXPECT_EQ(ops().releaseDescription(engine, description), status::badArgument) << "released twice";
    uint8_t foreign[300] = {};
    EXPECT_EQ(ops().releaseDescription(engine, foreign), status::badArgument);
    EXPECT_EQ(ops().releaseDescription(engine, nullptr), status::badArgument);
    // Record members describe nothing; the pointer stays cleared.
    BrowseObject* members = nullptr;
    ASSERT_EQ(
        ops().createRecordMemberBrowser(engine, module, recordOf(module, u"Depth"), 0x40, charset::engine, &members),
        status::ok);
    // The result is set to some non-null address beforehand, otherwise a null after the call would
    // not show that the operation cleared it.
    description = &members;
    EXPECT_EQ(members->operations->describeElement(members, &description), status::notFound);
    EXPECT_EQ(description, nullptr);
    // One left unreleased goes with the engine (the leak check sees to it).
    ASSERT_EQ(o->operations->describeElement(o, &description), status::ok);
    release(members);
    release(o);
}

// ---- Frames and locals of a stopped run --------------------------------------------------------

TEST_F(BrowseTest, FramesOfARecursiveRunByFilter) {
    // The module is run once for each option word, and the frame browser is made while the run is
    // stopped in the innermost Depth. The walk goes from the innermost call outwards, so MAIN
    // comes last.
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    struct Case {
        uint32_t options;
        std::vector<std::string> frames;
    };
    // With 0x001 and with 0x101 the lists are equal, because this run has no call from the host
    // between its frames; the test of the nested call below shows where the two differ. With 0x002
    // no frame passes the filter.
    const Case cases[] = {
        {0x001, {"DEPTH", "DEPTH", "DEPTH", "MAIN"}},
        {0x101, {"DEPTH", "DEPTH", "DEPTH", "MAIN"}},
        {0x002, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> frames;
        // The starting value is not one the checks expect. A breakpoint that is never reached then
        // fails the comparison below and cannot pass as a creation that went well.
        ApiStatus created = 99;
        atBreakpoint(module, BottomLine, [&](ExecContext* context) {
            BrowseObject* o = nullptr;
            created =
                ops().createFrameBrowser(engine, reinterpret_cast<uintptr_t>(context), c.options, charset::engine, &o);
            frames = names(o);
            // After a full walk one more step must still answer noElement. An empty browser is
            // spared this check but is released like the others: creation answered noElement and
            // nevertheless made the object.
            if (o->valid) {
                EXPECT_EQ(o->operations->next(o), status::noElement);
            }
            release(o);
        });
        EXPECT_EQ(created, c.frames.empty() ? status::noElement : status::ok) << c.options;
        EXPECT_EQ(frames, c.frames) << std::hex << c.options;
    }
}

// Each call of the recursion one level deeper than its caller, as the frames and the context
// describe them, and their lines, whichever way the call was entered and ended (its argument
// given by value or as a reference to the caller's variable).
TEST_F(BrowseTest, FramesOfARecursiveRunDescribeTheirDepthsAndLines) {
    struct Case {
        const char16_t* name;
        const char16_t* source;
        uint16_t line;
        std::vector<int> lines;
    };
    const Case cases[] = {
        {u"RECURSE", RecursiveSource, BottomLine, {11, 9, 9, 16}},
        {u"WALK", ByReferenceSource, 6, {6, 4, 4, 12}},
    };
    for (const Case& c : cases) {
        Module* module = compiled(c.name, c.source);
        ASSERT_NE(module, nullptr);
        std::vector<int> depths, lines;
        int contextDepth = -1;
        int stops = 0;
        atBreakpoint(module, c.line, [&](ExecContext* context) {
            // The stops are counted because the lists are filled by appending. A second stop would
            // put a second walk behind the first, and the comparison of depths would then fail for
            // a reason hard to see.
            ++stops;
            uint8_t d[32];
            // A failed ASSERT in this lambda leaves the lambda only, not the test. The size check
            // after the run is there to catch that case before depths is indexed.
            ASSERT_EQ(ops().describeContext(engine, reinterpret_cast<uintptr_t>(context), d), status::ok);
            // The context gives its depth as a word at bytes 22 and 23. For the frames below a
            // single byte at 20 is read, which is enough for the four levels met here.
            contextDepth = d[22] | d[23] << 8;
            BrowseObject* o = nullptr;
            ASSERT_EQ(
                ops().createFrameBrowser(engine, reinterpret_cast<uintptr_t>(context), 0x001, charset::engine, &o),
                status::ok);
            do {
                uint8_t f[32];
                // The browser hands out the frame as a pointer, while describeFrame takes it as a
                // handle together with its context. The cast is the way from the one to the other,
                // and it is good only as long as the run is stopped.
                auto frame = reinterpret_cast<uintptr_t>(o->operations->frameOfElement(o));
                ASSERT_EQ(ops().describeFrame(engine, reinterpret_cast<uintptr_t>(context), frame, f), status::ok);
                depths.push_back(f[20]);
                lines.push_back(int(o->operations->lineOfElement(o)));
            } while (o->operations->next(o) == status::ok);
            release(o);
        });
        EXPECT_EQ(stops, 1) << c.line;
        ASSERT_EQ(depths.size(), 4u);
        EXPECT_EQ(lines, c.lines);
        // The innermost frame has the depth of the context itself. From there each step outwards
        // must be exactly one less, and the last, Main's, is still at least 1.
        EXPECT_EQ(contextDepth, depths[0]);
        for (size_t i = 1; i < depths.size(); ++i) EXPECT_EQ(depths[i], depths[i - 1] - 1) << i;
        EXPECT_GE(depths.back(), 1);
    }
}

// The host calls back into the script while the script is stopped, which leaves two runs on one
// stack. The test shows that a frame walk ends by itself at that seam and goes on across it when
// 0x100 is given.
TEST_F(BrowseTest, AProcedureCalledFromTheHostEndsTheWalkUnless0x100) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    // Main calls Depth, whose breakpoint runs a nested call of Depth(1) from the host.
    bool nested = false;
    std::vector<std::string> inner, onward, contexts;
    ASSERT_EQ(ops().setBreakpoint(engine, 1, module, BottomLine, 0), status::ok);
    // The handler returns a number, and gtest's ASSERT macros can stand only in functions that
    // return void; this is why the checks inside use EXPECT. Requests other than the breakpoint
    // are answered with 0.
    answer = [&](int32_t request, uintptr_t, void* record) -> uint16_t {
        if (request != RequestBreakpoint) return 0;
        auto* context = static_cast<ExecContext*>(record);
        if (!nested) {
            // The flag is set before the nested call, not after it. Depth(1) goes straight to the
            // Else branch and stops on the same breakpoint, so with the flag still false each stop
            // would start a further call without end.
            nested = true;
            Value argument{};
            setInteger(argument, 1);
            ops().callModuleProcedure(engine, module, recordOf(module, u"Depth"), 1, &argument, 0);
            return 0;
        }
        // This part runs at the second stop, inside the nested call. With 0x001 the walk finds the
        // one frame of that call; with 0x101 it goes on through the seam to the three Depth frames
        // and Main of the outer run, five in all.
        for (uint32_t options : {0x001u, 0x101u}) {
            BrowseObject* o = nullptr;
            ops().createFrameBrowser(engine, reinterpret_cast<uintptr_t>(context), options, charset::engine, &o);
            (options == 1 ? inner : onward) = names(o);
            release(o);
        }
        BrowseObject* c = nullptr;
        EXPECT_EQ(ops().createContextBrowser(engine, 1, charset::engine, &c), status::ok);
        size_t met = 0;
        if (c->valid) do
                ++met;
            while (c->operations->next(c) == status::ok);
        // One entry is added for each time this part is reached, so the single "1" expected below
        // says two things: the stack walk met one context, and the inner stop came once.
        contexts.push_back(std::to_string(met));
        release(c);
        return 0;
    };
    EXPECT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Main"), 0, nullptr, 0), RunOk);
    // The handler refers to local variables of this test by reference. It is taken away before
    // they go out of scope, so that no later request from the engine can reach it.
    answer = nullptr;
    EXPECT_EQ(inner, (std::vector<std::string>{"DEPTH"}));
    EXPECT_EQ(onward, (std::vector<std::string>{"DEPTH", "DEPTH", "DEPTH", "DEPTH", "MAIN"}));
    // The nested run stays in the same context: the stack walk meets it once.
    EXPECT_EQ(contexts, (std::vector<std::string>{"1"}));
}

TEST_F(BrowseTest, LocalsOfAFrameByFilterWithTheirValues) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    struct Case {
        uint32_t options;
        std::vector<std::string> locals;
    };
    const Case cases[] = {
        // A fixed-length text starts as five zero characters.
        {0x0040, {"DEPTH=0", "N=1", "TEXT=", "SCALED=10"}},
        // The function's result lives in an argument cell, as its parameters do.
        {0x4040, {"DEPTH=0", "N=1"}},
        {0x2040, {"TEXT=", "SCALED=10"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> locals;
        bool first = true;
        atBreakpoint(module, BottomLine, [&](ExecContext*) {
            if (!first) return;
            first = false;
            BrowseObject* o = nullptr;
            // The two handles stand for the stopped context and its innermost frame, so the test
            // need not find them through a frame browser first. They mean something only during
            // the stop, which is why the browser is made, walked and released inside the callback.
            ASSERT_EQ(ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, c.options,
                                                charset::engine, &o),
                      status::ok);
            if (o->valid) do
                    locals.push_back(name(o) + "=" + valueText(o));
                while (o->operations->next(o) == status::ok);
            release(o);
        });
        EXPECT_EQ(locals, c.locals) << std::hex << c.options;
    }
}

TEST_F(BrowseTest, WrittenLocalsAreWhatTheScriptThenPrints) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    struct Case {
        std::u16string text;
        std::string printed;
    };
    // A text written into a String * 5 is fitted to the five characters of its cell: ABCDEFG is
    // cut to ABCDE and AB is filled up with three blanks. Print sets a blank before and after the
    // number, which gives the 10 its spaces.
    for (const Case& c : {Case{u"ABCDEFG", "ABCDE| 10 "}, Case{u"AB", "AB   | 10 "}}) {
        // The printed lines of the earlier case have to go, since the check at the end looks at
        // the first line.
        seen.clear();
        std::vector<ApiStatus> statuses;
        bool first = true;
        atBreakpoint(module, BottomLine, [&](ExecContext*) {
            if (!first) return;
            first = false;
            BrowseObject* o = nullptr;
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x2040, charset::engine, &o);
            ASSERT_NE(o, nullptr);
            // The option 0x2040 leaves out the result and the parameter, so the fixed-length text
            // is the first element and one step leads to SCALED. A change in the filter would make
            // the writes below go to other variables.
            EXPECT_EQ(name(o), "TEXT");
            EXPECT_EQ(typeText(o), "String * 5");
            statuses.push_back(o->operations->setValueFromText(o, c.text.c_str()));
            ASSERT_EQ(o->operations->next(o), status::ok);
            EXPECT_EQ(name(o), "SCALED");
            statuses.push_back(o->operations->setValueFromText(o, u"abc"));
            EXPECT_EQ(valueText(o), "10") << "a text that is no number leaves the value";
            release(o);
        });
        EXPECT_EQ(statuses, (std::vector<ApiStatus>{status::ok, 13}));
        ASSERT_FALSE(lines().empty());
        // The innermost call ends first and so prints first. Its line is the one that shows the
        // text written during the stop; the two calls further out print their own text and scaled,
        // which nobody changed.
        EXPECT_EQ(lines().front(), c.printed);
    }
}

// A fixed array and a dynamic one given to array parameters are both the caller's arrays: as
// locals they have no value of their own to read or write, and the call goes on with them whole.
TEST_F(BrowseTest, ArrayParametersAreNoValuesOfTheirOwn) {
    Module* module = compiled(u"ARRAYS",
                              u"Sub Take(x() As Long, d() As Long)\n"  // 1
                              u"  Print x(2); d(1)\n"                  // 2
                              u"End Sub\n"                             // 3
                              u"Public Sub Main\n"                     // 4
                              u"  Dim a(1 To 2) As Long\n"             // 5
                              u"  Dim b() As Long\n"                   // 6
                              u"  ReDim b(1)\n"                        // 7
                              u"  a(2) = 7: b(1) = 8\n"                // 8
                              u"  Take a, b\n"                         // 9
                              u"End Sub\n");                           // 10
    ASSERT_NE(module, nullptr);
    std::vector<std::string> names;
    std::vector<ApiStatus> statuses;
    atBreakpoint(module, 2, [&](ExecContext*) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x4040, charset::engine, &o),
            status::ok);
        ASSERT_TRUE(o->valid);
        do {
            names.push_back(name(o));
            Value value{};
            statuses.push_back(o->operations->getValue(o, &value));
            // The write is tried for its side effect as well as for its status. Had the 5 found
            // its way into an array or over the reference to it, the line printed after the stop
            // would no longer be 7 and 8.
            statuses.push_back(o->operations->setValueFromText(o, u"5"));
        } while (o->operations->next(o) == status::ok);
        release(o);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"X", "D"}));
    // Each parameter adds two statuses, one for the read and one for the write, so two parameters
    // give four.
    EXPECT_EQ(statuses,
              (std::vector<ApiStatus>{status::notFound, status::notFound, status::notFound, status::notFound}));
    ASSERT_FALSE(lines().empty());
    EXPECT_EQ(lines().front(), " 7  8 ");
}

// In a method the object it was called on is itself the first local, under the name Me, ahead of
// the declared parameters. It can be read like a variable but not replaced.
TEST_F(BrowseTest, AMethodsLocalsStartOnItsObject) {
    Module* module = compiled(u"METHODS",
                              u"Class Counter\n"              // 1
                              u"  Public count As Integer\n"  // 2
                              u"  Sub Bump(by As Integer)\n"  // 3
                              u"    count = count + by\n"     // 4
                              u"  End Sub\n"                  // 5
                              u"End Class\n"                  // 6
                              u"Sub Main\n"                   // 7
                              u"  Dim c As New Counter\n"     // 8
                              u"  c.Bump 2\n"                 // 9
                              u"End Sub\n");                  // 10
    ASSERT_NE(module, nullptr);
    std::vector<std::string> locals;
    uint16_t objectType = 0;
    ApiStatus refused = 0;
    atBreakpoint(module, 4, [&](ExecContext*) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(
            ops().createLocalsBrowser(engine, currentContextHandle, currentFrameHandle, 0x40, charset::engine, &o),
            status::ok);
        Value v{};
        EXPECT_EQ(o->operations->getValue(o, &v), status::ok);
        objectType = v.type;
        EXPECT_NE(v.payload.object, nullptr);
        // The very value just read is offered back, so its type fits and nothing would change.
        // That it is refused all the same shows that Me takes no write at all, not that the value
        // was unsuitable.
        refused = o->operations->setValue(o, &v);
        EXPECT_EQ(typeText(o), "COUNTER");
        do locals.push_back(name(o));
        while (o->operations->next(o) == status::ok);
        release(o);
    });
    EXPECT_EQ(locals, (std::vector<std::string>{"Me", "BY"}));
    EXPECT_EQ(objectType, uint16_t(ValueType::ScriptObject));
    EXPECT_EQ(refused, status::notFound);
}

TEST_F(BrowseTest, ContextsAndTheirDescriptions) {
    ExecContext* made = nullptr;
    // A second context is made so that the walk has more to find than the default one. Nothing is
    // running, so option 0 must list the engine's contexts as such, not those on the stack as
    // option 1 does in the nested test above.
    ASSERT_EQ(ops().createExecContext(engine, &made), status::ok);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createContextBrowser(engine, 0, charset::engine, &o), status::ok);
    std::vector<ExecContext*> met;
    // There is no look at valid before the loop: the engine has its default context, and the
    // creation above answered ok, so a first element is there.
    do met.push_back(o->operations->contextOfElement(o));
    while (o->operations->next(o) == status::ok);
    EXPECT_EQ(met.front(), engine->defaultContext);
    EXPECT_NE(std::find(met.begin(), met.end(), made), met.end());
    EXPECT_EQ(o->operations->categoryOfElement(o), browse_category::context);
    release(o);

    uint8_t d[32];
    std::memset(d, 0xEE, sizeof d);
    ASSERT_EQ(ops().describeContext(engine, defaultContextHandle, d), status::ok);
    EXPECT_EQ(d[4], DescribesContext);
    // Four bytes are compared directly with the start of the pointer variable, which is its lower
    // half where addresses are wider. The check of byte 30 below finds the end of the description.
    EXPECT_EQ(std::memcmp(d + 12, &engine->defaultContext, 4), 0);
    EXPECT_EQ(d[30], 0xEE);
    ExecContext stranger{};
    EXPECT_EQ(ops().describeContext(engine, reinterpret_cast<uintptr_t>(&stranger), d), status::badArgument);
    // The handle for no context is refused here. It differs from the default context's handle,
    // which the call above accepts, so the two are not interchangeable in descriptions.
    EXPECT_EQ(ops().describeContext(engine, noContextHandle, d), status::badArgument);
    EXPECT_EQ(ops().describeFrame(engine, defaultContextHandle, reinterpret_cast<uintptr_t>(d), d), status::badArgument)
        << "a frame not of the context";
    BrowseObject* frames = nullptr;
    EXPECT_EQ(ops().createFrameBrowser(engine, reinterpret_cast<uintptr_t>(&stranger), 0xFF, charset::engine, &frames),
              status::badArgument);
    EXPECT_EQ(frames, nullptr);
}

// ---- Bad input ---------------------------------------------------------------------------------

TEST_F(BrowseTest, HandlesTheEngineDidNotMakeOrLetGoAreRefused) {
    // Three sorts of wrong handle are tried: one already released, one the engine never made, and
    // one that belongs to another engine. None may be acted upon, and the object or module behind
    // it must come to no harm.
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x61, charset::engine, &o), status::ok);
    release(o);
    EXPECT_EQ(ops().releaseBrowseObject(engine, o), status::badArgument) << "released twice";
    BrowseObject never{};
    EXPECT_EQ(ops().releaseBrowseObject(engine, &never), status::badArgument);
    EXPECT_EQ(ops().releaseBrowseObject(engine, nullptr), status::badArgument);

    // Another engine's object and module.
    Engine* other = createOrFail();
    BrowseObject* theirs = nullptr;
    ASSERT_EQ(other->operations->createModuleBrowser(other, 1, charset::engine, &theirs), status::ok);
    // The first engine must refuse an object that is live but not its own. That its maker can
    // still release it in the next step shows the refusal left the object as it was.
    EXPECT_EQ(ops().releaseBrowseObject(engine, theirs), status::badArgument);
    EXPECT_EQ(other->operations->releaseBrowseObject(other, theirs), status::ok);
    // The module is loaded, but in the first engine. The result pointer, which until now held the
    // address of the released browser, is cleared by the refusal.
    EXPECT_EQ(other->operations->createSymbolBrowser(other, module, 0x61, charset::engine, &theirs),
              status::badArgument);
    EXPECT_EQ(theirs, nullptr);
    destroy(other);

    Module stranger{};
    struct Refusal {
        const char* what;
        ApiStatus status;
    };
    BrowseObject* r = nullptr;
    // The calls are made while the array is being filled, in the order written; the loop below
    // merely compares what they answered. They share the result r, which must be null at the end.
    const Refusal refusals[] = {
        {"no result", ops().createModuleBrowser(engine, 1, charset::engine, nullptr)},
        {"module not loaded", ops().createSymbolBrowser(engine, &stranger, 0x61, charset::engine, &r)},
        {"null module", ops().createDependencyBrowser(engine, nullptr, 1, charset::engine, &r)},
        {"zero record", ops().createRecordMemberBrowser(engine, module, 0, 0x40, charset::engine, &r)},
        {"misaligned record", ops().createRecordMemberBrowser(engine, module, 7, 0x40, charset::engine, &r)},
        {"record past the end", ops().createRecordMemberBrowser(engine, module, 0xFFFC, 0x40, charset::engine, &r)},
        {"no frame", ops().createLocalsBrowser(engine, currentContextHandle, 0, 0x40, charset::engine, &r)},
        {"foreign frame", ops().createLocalsBrowser(engine, currentContextHandle,
                                                    reinterpret_cast<uintptr_t>(&stranger), 0x40, charset::engine, &r)},
    };
    // The record numbers are wrong in different ways: 0 is no record, 7 does not lie where a
    // record can begin, and 0xFFFC does but is beyond the module's records. For the host they all
    // come to the same status.
    for (const Refusal& c : refusals) EXPECT_EQ(c.status, status::badArgument) << c.what;
    EXPECT_EQ(r, nullptr);
}

// The host may still hold browsers when a module goes away. They stay valid as handles but have
// nothing left to show: operations with a status answer notLive, which is 35, those that return a
// pointer give null, and release still works.
TEST_F(BrowseTest, AnObjectWhoseModuleWentAnswers35AndCanBeReleased) {
    struct Case {
        const char* how;
        std::function<void(Module*)> remove;
    };
    // A module can go in two ways, by being deleted or by a compilation that replaces it under the
    // same name. In the second case a module called GOING exists afterwards, but the browser must
    // not slip over to it.
    const Case cases[] = {
        {"deleted", [this](Module* m) { EXPECT_EQ(ops().deleteModule(engine, m), status::ok); }},
        {"replaced",
         [this](Module*) {
             Module* again = nullptr;
             EXPECT_EQ(compileText(u"GOING", u"Dim other As Integer\n", &again, compile_option::replace), status::ok);
         }},
    };
    for (const Case& c : cases) {
        Module* module = compiled(u"GOING", u"Dim a As Integer\nDim b As Integer\n");
        ASSERT_NE(module, nullptr);
        BrowseObject* symbols = nullptr;
        BrowseObject* members = nullptr;
        ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::engine, &symbols), status::ok);
        // This browser is empty from the start, since the module depends on nothing. Creation says
        // noElement and makes the object all the same, and that object is used and released
        // further down.
        ASSERT_EQ(ops().createDependencyBrowser(engine, module, 2, charset::engine, &members), status::noElement);
        c.remove(module);
        EXPECT_EQ(symbols->operations->next(symbols), status::notLive) << c.how;
        EXPECT_EQ(symbols->operations->nameOfElement(symbols), nullptr) << c.how;
        EXPECT_EQ(symbols->operations->recordOfElement(symbols), nullptr) << c.how;
        EXPECT_EQ(symbols->operations->moduleOfElement(symbols), nullptr) << c.how;
        Value v{};
        EXPECT_EQ(symbols->operations->getValue(symbols, &v), status::notLive) << c.how;
        void* description = nullptr;
        EXPECT_EQ(symbols->operations->describeElement(symbols, &description), status::notLive) << c.how;
        // While the module lived, the empty browser had simply no element. Now notLive is answered
        // instead, so the check that the module is still there comes before the question whether
        // the walk is at its end.
        EXPECT_EQ(members->operations->next(members), status::notLive) << c.how;
        release(symbols);
        release(members);
        // After the replacing case a new module of that name is left and is removed here; after
        // the deleting case nothing is found. Either way the name is free again.
        if (Module* left = ops().findModuleByName(engine, u"GOING", charset::engine)) ops().deleteModule(engine, left);
    }
}

TEST_F(BrowseTest, AFrameBrowserWhoseContextRanOnAnswers35) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    // The browser is kept past the stop on purpose. It is declared outside the callback so that it
    // can be used after the run has gone on and the frames it walked have been left.
    BrowseObject* kept = nullptr;
    bool first = true;
    atBreakpoint(module, BottomLine, [&](ExecContext* context) {
        if (!first) return;
        first = false;
        ASSERT_EQ(ops().createFrameBrowser(engine, reinterpret_cast<uintptr_t>(context), 0x101, charset::engine, &kept),
                  status::ok);
        // One step is made while the run is stopped, to show that the browser works and still has
        // frames ahead of it. The refusal after the run therefore comes from the context having
        // moved on, not from the end of the walk.
        ASSERT_EQ(kept->operations->next(kept), status::ok);
    });
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept->operations->next(kept), status::notLive);
    EXPECT_EQ(kept->operations->frameOfElement(kept), nullptr);
    EXPECT_EQ(kept->operations->nameOfElement(kept), nullptr);
    release(kept);
}

TEST_F(BrowseTest, MemoryRunningOutAtCreationLeavesNothing) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    // The result starts as a non-null pointer to itself, of no use but to be recognised: only a
    // null stored by the failing creation can make the check below pass.
    BrowseObject* o = reinterpret_cast<BrowseObject*>(&o);
    host.failAllocationAt(1);
    EXPECT_EQ(ops().createSymbolBrowser(engine, module, 0x61, charset::engine, &o), status::trapped);
    EXPECT_EQ(o, nullptr);
    // The engine's own chain of browse objects is looked at as well. An object that was linked in
    // before the failure and not taken out again would show here, even though the caller got null.
    EXPECT_EQ(engine->browseObjects, nullptr);
    host.failAllocationAt(0);
}

// Each allocation of a creation, a text and a description failing in turn: the operation's status,
// nothing stored and nothing left behind (the fixture's leak check).
TEST_F(BrowseTest, EveryAllocationFailingInTurnLeavesNothing) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    uint16_t depth = recordOf(module, u"Depth");
    bool sawEveryStepSucceed = false;
    // The loop lets the first allocation fail, then the second, and so on. It ends with the first
    // round in which n lies beyond the last allocation and all steps succeed; 40 is only a bound
    // that keeps it from running on.
    for (uint32_t n = 1; n <= 40 && !sawEveryStepSucceed; ++n) {
        host.failAllocationAt(n);
        BrowseObject* o = nullptr;
        // The single-byte character set is chosen because the texts must then be converted, which
        // brings further allocations into the sequence. While n is small the failure falls in this
        // creation and the round ends early; later rounds get through it and fail in one of the
        // steps below.
        ApiStatus created = ops().createRecordMemberBrowser(engine, module, depth, 0x40, charset::singleByte, &o);
        if (created != status::ok) {
            EXPECT_EQ(created, status::trapped) << n;
            EXPECT_EQ(o, nullptr) << n;
            EXPECT_EQ(engine->browseObjects, nullptr) << n;
            continue;
        }
        char16_t* text = o->operations->nameForHost(o);
        char16_t* type = o->operations->typeTextForHost(o);
        BrowseObject* symbols = nullptr;
        ApiStatus second = ops().createSymbolBrowser(engine, module, 0x01, charset::engine, &symbols);
        void* description = nullptr;
        // When the second browser could not be made there is nothing to describe, and the step
        // counts as trapped. This avoids a call through null and keeps the round from passing as a
        // success.
        ApiStatus described = symbols ? symbols->operations->describeElement(symbols, &description) : status::trapped;
        // The failure is switched off before anything is checked or released, so that the cleanup
        // of this round cannot itself be hit by it.
        host.failAllocationAt(0);
        if (text && type && second == status::ok && described == status::ok) sawEveryStepSucceed = true;
        EXPECT_TRUE(described == status::ok || described == status::trapped || described == status::notFound) << n;
        if (described != status::ok) {
            EXPECT_EQ(description, nullptr) << n;
        }
        if (description) {
            EXPECT_EQ(ops().releaseDescription(engine, description), status::ok);
        }
        // Each of the results may or may not exist, depending on where the failure fell. What was
        // made is given back piece by piece; anything a failing step had left behind would then
        // remain for the leak check.
        if (text) ops().releaseStringForHost(engine, text);
        if (type) ops().releaseStringForHost(engine, type);
        if (symbols) release(symbols);
        release(o);
    }
    host.failAllocationAt(0);
    // Without this the loop could use up its 40 rounds and end with the later allocations never
    // tried. Should the operations come to need more of them, the bound has to be raised.
    EXPECT_TRUE(sawEveryStepSucceed);
}

TEST_F(BrowseTest, TextsInAnotherCharacterSetComeConverted) {
    Module* module = compiled(u"RECURSE", RecursiveSource);
    ASSERT_NE(module, nullptr);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::singleByte, &o), status::ok);
    ASSERT_EQ(seek(o, u"Counter"), status::ok);
    // The pointer type says char16_t whatever the character set. The browser was made with the
    // single-byte set, so the text must be read as bytes, and each of the two texts is released by
    // the host.
    char16_t* text = o->operations->nameForHost(o);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "COUNTER");
    ops().releaseStringForHost(engine, text);
    text = o->operations->typeTextForHost(o);
    EXPECT_STREQ(reinterpret_cast<const char*>(text), "Integer");
    ops().releaseStringForHost(engine, text);
    release(o);
}

// ---- Arrays and Lists --------------------------------------------------------------------------

class ElementBrowseTest : public BrowseTest {
protected:
    // An Integer array (1 To 2, 0 To 1) made by the host, elements 11, 12, 21, 22 by index.
    void SetUp() override {
        BrowseTest::SetUp();
        HostArrayDescription description{};
        description.elementType = 1;
        description.dimensionCount = 2;
        description.bounds[0] = {1, 2};
        // Bounds are given as lower and upper index, both included. With 1 to 2 and 0 to 1 the
        // dimensions have different lower bounds, so a mix-up of index and position shows at once.
        description.bounds[1] = {0, 1};
        ASSERT_EQ(ops().newArrayForHost(engine, &description, 0, &array), status::ok);
        // The value wraps the address of the array variable, not the array it points to now. A
        // browser made from it follows that variable, which matters when the array is
        // redimensioned or deleted.
        ASSERT_EQ(ops().wrapValueForHost(engine, &array, &byReference, 1), status::ok);
        // An Integer takes two bytes. Each stored number spells its own place, ten times the first
        // index plus the second, so (2,1) holds 21 and a walk in a wrong order can be read off the
        // values.
        auto* cells = reinterpret_cast<int16_t*>(array->data);
        // Stored with the first index fastest: (1,0) (2,0) (1,1) (2,1).
        cells[0] = 10;
        cells[1] = 20;
        cells[2] = 11;
        cells[3] = 21;
    }
    void TearDown() override {
        // A test may already have deleted the array, hence the check. The array goes before the
        // base class's TearDown runs, because deleting it still needs the engine.
        if (array) ops().deleteArrayForHost(engine, &array);
        BrowseTest::TearDown();
    }
    BrowseObject* browse(const Value* value) {
        BrowseObject* o = nullptr;
        EXPECT_EQ(ops().createArrayElementBrowser(engine, value, charset::engine, &o), status::ok);
        return o;
    }
    ArrayDescriptor* array = nullptr;
    Value byReference{};
};

// The walk does not follow memory. The cells lie as 10, 20, 11, 21, but the browser turns the last
// index fastest and so meets 10, 11, 20, 21; it has to work out each cell from the indexes and
// cannot just step on.
TEST_F(ElementBrowseTest, AnArrayIsWalkedLastIndexFastest) {
    BrowseObject* o = browse(&byReference);
    ASSERT_NE(o, nullptr);
    std::vector<std::string> walked;
    do walked.push_back(name(o) + "=" + valueText(o));
    while (o->operations->next(o) == status::ok);
    EXPECT_EQ(walked, (std::vector<std::string>{"(1)(0)=10", "(1)(1)=11", "(2)(0)=20", "(2)(1)=21"}));
    EXPECT_EQ(o->operations->next(o), status::noElement) << "and stays on the last";
    // An index is passed as the number of dimensions followed by one entry for each, so two
    // dimensions need three cells. On the last element that reads 2, 2, 1.
    int16_t index[3] = {};
    ASSERT_EQ(o->operations->getIndex(o, index), status::ok);
    EXPECT_EQ(std::vector<int16_t>(index, index + 3), (std::vector<int16_t>{2, 2, 1}));
    EXPECT_EQ(o->operations->categoryOfElement(o), browse_category::arrayElement);
    EXPECT_EQ(typeText(o), "Integer");
    EXPECT_EQ(o->operations->typeOfElement(o), 1u);

    struct Case {
        int16_t first, second;
        ApiStatus status;
        std::vector<int16_t> after;
    };
    const Case cases[] = {
        {1, 1, status::ok, {2, 1, 1}},
        {0, 0, status::ok, {2, 1, 0}},           // below a lower bound: its first element
        {3, 0, status::badArgument, {2, 1, 0}},  // above an upper bound: refused, unchanged
        {2, 2, status::badArgument, {2, 1, 0}},
    };
    for (const Case& c : cases) {
        // The first cell is deliberately nonsense: when an index is set, the count in front is not
        // looked at. The cases build on each other, each starting from the position the one before
        // left; (2,2) is refused for its second index, and the first is not taken over either.
        int16_t given[3] = {99, c.first, c.second};
        EXPECT_EQ(o->operations->setIndex(o, given), c.status) << c.first << "," << c.second;
        ASSERT_EQ(o->operations->getIndex(o, index), status::ok);
        EXPECT_EQ(std::vector<int16_t>(index, index + 3), c.after) << c.first << "," << c.second;
    }
    EXPECT_EQ(o->operations->setIndex(o, nullptr), status::badArgument);
    void* description = &o;
    EXPECT_EQ(o->operations->describeElement(o, &description), status::notFound);
    EXPECT_EQ(description, nullptr);
    release(o);
}

TEST_F(ElementBrowseTest, AWrittenElementIsWhatTheScriptThenPrints) {
    Module* module = compiled(u"SHOW", u"Sub Show(a() As Integer)\n  Print a(2, 1); a(1, 0)\nEnd Sub\n");
    ASSERT_NE(module, nullptr);
    BrowseObject* o = browse(&byReference);
    ASSERT_NE(o, nullptr);
    // Position (2,1) is the last cell in storage and (1,0) the first. Writing both and letting a
    // script print them by index shows that browser and script agree on where an element lies.
    int16_t at[3] = {0, 2, 1};
    ASSERT_EQ(o->operations->setIndex(o, at), status::ok);
    Value v{};
    setInteger(v, 77);
    EXPECT_EQ(o->operations->setValue(o, &v), status::ok);
    int16_t first[3] = {0, 1, 0};
    ASSERT_EQ(o->operations->setIndex(o, first), status::ok);
    EXPECT_EQ(o->operations->setValueFromText(o, u"5"), status::ok);
    // The refused text comes after the 5 was written to the same element. The script prints 5, so
    // the failed write did not touch it.
    EXPECT_EQ(o->operations->setValueFromText(o, u"x"), uint16_t(13));
    release(o);
    ASSERT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Show"), 1, &byReference, 0), RunOk);
    EXPECT_EQ(lines(), (std::vector<std::string>{" 77  5 "}));
}

TEST_F(ElementBrowseTest, TheArrayDescriptionByteForByte) {
    uint8_t d[64];
    std::memset(d, 0xEE, sizeof d);
    ASSERT_EQ(ops().describeArray(engine, &byReference, d), status::ok);
    auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
    EXPECT_EQ(std::memcmp(d, &engine, 4), 0);
    EXPECT_EQ(word(4), DescribesArray);
    EXPECT_EQ(word(10), 1) << "Integer's full type";
    EXPECT_EQ(word(12), 0);
    EXPECT_EQ(word(14), 4);
    EXPECT_EQ(word(16), 2);
    EXPECT_EQ(word(20), 2);
    // Each dimension gives its lower bound and then one past its upper bound, unlike the
    // description used to create the array: 1 to 2 appears as 1, 3 and 0 to 1 as 0, 2.
    EXPECT_EQ((std::vector<uint16_t>{word(22), word(24), word(26), word(28)}), (std::vector<uint16_t>{1, 3, 0, 2}));
    // The listed bytes are gaps inside the record that the operation leaves alone, and byte 30,
    // its end: the bounds start at 22 and take four bytes for each of the two dimensions.
    for (int at : {6, 7, 8, 9, 18, 19, 30}) EXPECT_EQ(d[at], 0xEE) << "byte " << at << " not written";
    EXPECT_EQ(ops().describeArray(engine, nullptr, d), status::badArgument);
    EXPECT_EQ(ops().describeArray(engine, &byReference, nullptr), status::badArgument);
}

// The two ways of giving an array to a browser behave differently. By reference the array may
// change under the browser, which then answers notLive; given as it is, the array is locked for as
// long as the browser exists.
TEST_F(ElementBrowseTest, AnArrayThatWentOrMovedAnswers35) {
    BrowseObject* byRef = browse(&byReference);
    ASSERT_NE(byRef, nullptr);
    HostArrayBounds bounds[2] = {{1, 2}, {0, 40}};
    // The second dimension grows from 2 to 41 elements, so the array no longer is the one the
    // browser was opened on. The browser notices this at its next use and does not go on with the
    // old position.
    ASSERT_EQ(ops().redimArrayForHost(engine, &array, 1, 2, bounds), status::ok);
    EXPECT_EQ(byRef->operations->next(byRef), status::notLive);
    Value v{};
    EXPECT_EQ(byRef->operations->getValue(byRef, &v), status::notLive);
    EXPECT_EQ(byRef->operations->nameOfElement(byRef), nullptr);
    release(byRef);

    // An array given as it is stays locked while browsed: a ReDim is refused meanwhile.
    Value held{};
    ASSERT_EQ(ops().wrapValueForHost(engine, &array, &held, 0), status::ok);
    BrowseObject* pinned = browse(&held);
    ASSERT_NE(pinned, nullptr);
    // The very ReDim that went through above is now refused with the script error 216, because the
    // second browser holds the lock. The read after it shows that the elements are still in place.
    EXPECT_EQ(ops().redimArrayForHost(engine, &array, 1, 2, bounds), uint16_t(216));
    EXPECT_EQ(pinned->operations->getValue(pinned, &v), status::ok);
    // Deleted while browsed: the block waits for the browser's release.
    ASSERT_EQ(ops().deleteArrayForHost(engine, &array), status::ok);
    // The deletion itself was accepted, so the array counts as gone at once and the browser says
    // notLive, although its memory stays until the release in the next step.
    EXPECT_EQ(pinned->operations->next(pinned), status::notLive);
    release(pinned);

    BrowseObject* none = nullptr;
    EXPECT_EQ(ops().createArrayElementBrowser(engine, nullptr, charset::engine, &none), status::arrayWithoutData);
    Value empty{};
    EXPECT_EQ(ops().createArrayElementBrowser(engine, &empty, charset::engine, &none), status::arrayWithoutData);
    // The variable behind the reference no longer has an array at this point, and the answer is
    // still badArgument. The missing result pointer is thus found before the array is looked at.
    EXPECT_EQ(ops().createArrayElementBrowser(engine, &byReference, charset::engine, nullptr), status::badArgument);
}

class ListBrowseTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        ASSERT_EQ(createList(engine, &list, 2, nullptr, 0), status::ok);  // Long elements
    }
    void TearDown() override {
        // The list has to be erased while the engine still exists, so this comes before the base
        // class's TearDown. The check spares a list that was never created.
        if (list) eraseList(engine, &list, true);
        BrowseTest::TearDown();
    }
    ListNode* add(const char16_t* key, int32_t value) {
        uint32_t length = 0;
        while (key[length]) ++length;
        char16_t* text = ops().newStringForHost(engine, key, length, charset::engine);
        // The node is looked up by key and made if it is missing, so adding a key twice gives the
        // same node with the later value. The key string is released right after, yet the walks
        // read the names later: the list does not lean on the caller's string.
        ListNode* node = findListNodeByKey(engine, list, text, FindOrCreate, false);
        ops().releaseStringForHost(engine, text);
        // The four bytes of a Long are copied straight into the node's element, past any
        // conversion. This fits only because SetUp creates the list with Long elements.
        std::memcpy(listNodeElement(node), &value, 4);
        return node;
    }
    ListHeader* list = nullptr;
};

TEST_F(ListBrowseTest, AListIsWalkedInInsertionOrder) {
    // The keys are added in an order that is not alphabetical, so a walk by sorted key would give
    // alpha first and fail. The middle node is kept for the deletion at the end.
    add(u"zeta", 1);
    ListNode* middle = add(u"alpha", 2);
    add(u"mid", 3);
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createListElementBrowser(engine, list, charset::engine, &o), status::ok);
    std::vector<std::string> walked;
    do walked.push_back(name(o) + "=" + valueText(o));
    while (o->operations->next(o) == status::ok);
    EXPECT_EQ(walked, (std::vector<std::string>{"zeta=1", "alpha=2", "mid=3"}));
    EXPECT_EQ(typeText(o), "Long");
    EXPECT_EQ(o->operations->categoryOfElement(o), browse_category::listElement);

    uint8_t d[16];
    std::memset(d, 0xEE, sizeof d);
    ASSERT_EQ(ops().describeList(engine, list, d), status::ok);
    EXPECT_EQ(d[4], DescribesList);
    EXPECT_EQ(d[8], 2) << "Long";
    EXPECT_EQ(d[12], 3) << "elements";

    // The current node deleted: the walk ends there.
    ASSERT_EQ(o->operations->restart(o), status::ok);
    ASSERT_EQ(o->operations->next(o), status::ok);
    // The browser has been restarted and stands on alpha, the node now deleted. The next step
    // answers noElement although mid is still in the list: the link onwards went with the node. It
    // is not notLive, because the list itself still exists.
    deleteListNode(engine, list, middle);
    EXPECT_EQ(o->operations->next(o), status::noElement);
    release(o);
}

TEST_F(ListBrowseTest, AnEmptyListAndAnErasedOne) {
    BrowseObject* o = nullptr;
    // An empty list is no error in the list, and a browser is made for it that must be released.
    // Null, tried at the end of the test, is no list and is refused as a bad argument.
    EXPECT_EQ(ops().createListElementBrowser(engine, list, charset::engine, &o), status::noElement);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->valid, 0);
    EXPECT_EQ(o->operations->next(o), status::noElement);
    uint8_t d[16] = {};
    ASSERT_EQ(ops().describeList(engine, list, d), status::ok);
    EXPECT_EQ(d[12], 0);
    release(o);

    add(u"a", 1);
    ASSERT_EQ(ops().createListElementBrowser(engine, list, charset::engine, &o), status::ok);
    // The browser stands on a live element when the list is erased beneath it. This is answered as
    // notLive, unlike the deletion of a single node above, which merely ends the walk.
    eraseList(engine, &list, false);
    EXPECT_EQ(o->operations->next(o), status::notLive);
    EXPECT_EQ(o->operations->nameOfElement(o), nullptr);
    release(o);
    EXPECT_EQ(ops().createListElementBrowser(engine, nullptr, charset::engine, &o), status::badArgument);
}

// ---- Members -----------------------------------------------------------------------------------

constexpr char16_t ClassesSource[] =
    u"Class Animal\n"
    u"  Public legs As Integer\n"
    u"  Sub Speak\n"
    u"  End Sub\n"
    u"End Class\n"
    u"Class Bird As Animal\n"
    u"  Public wings As Integer\n"
    u"  Public song As String\n"
    u"  Sub Fly\n"
    u"  End Sub\n"
    u"End Class\n"
    u"Public Type Point\n"
    u"  x As Integer\n"
    u"  y As Integer\n"
    u"End Type\n"
    u"Public Spot As Point\n"
    u"Sub Main\n"
    u"  Spot.x = 3\n"
    u"  Spot.y = 4\n"
    u"End Sub\n";

// The classes and type above, compiled.
class ClassMembersTest : public BrowseTest {
protected:
    void SetUp() override {
        BrowseTest::SetUp();
        module = compiled(u"CLASSES", ClassesSource);
        ASSERT_NE(module, nullptr);
        // Classes and user types are looked up by their name in capitals. Zero stands for no
        // record, so the check after it keeps the tests from going on with a number that names
        // nothing.
        bird = typeRecordOf(module, u"BIRD");
        ASSERT_NE(bird, 0);
    }
    Module* module = nullptr;
    uint16_t bird = 0;
};

TEST_F(ClassMembersTest, AClassesOwnMembersPrecedeItsParents) {
    struct Case {
        uint32_t options;
        ApiStatus status;
        std::vector<std::string> members;
    };
    // Bit 1 asks for data members and bit 4 for methods; asking for both at once, or for nothing,
    // is refused and makes no object. Adding 2 to 1 changes nothing for these classes. With 8 a
    // browser is made but has no element. In each list Bird's own members come first and Animal's
    // follow.
    const Case cases[] = {
        {1, status::ok, {"WINGS", "SONG", "LEGS"}},
        {3, status::ok, {"WINGS", "SONG", "LEGS"}},
        // Every class has its constructor and destructor among its methods.
        {4, status::ok, {"FLY", "NEW", "DELETE", "SPEAK", "NEW", "DELETE"}},
        {5, status::badArgument, {}},
        {0, status::badArgument, {}},
        {8, status::noElement, {}},
    };
    for (const Case& c : cases) {
        BrowseObject* o = nullptr;
        EXPECT_EQ(ops().createClassBrowser(engine, module, bird, c.options, charset::engine, &o), c.status)
            << c.options;
        if (c.status == status::badArgument) {
            EXPECT_EQ(o, nullptr);
            continue;
        }
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(names(o), c.members) << c.options;
        if (o->valid) {
            EXPECT_EQ(o->operations->next(o), status::noElement);
        }
        release(o);
    }
    // Where each member was found; a class browser has no values.
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createClassBrowser(engine, module, bird, 1, charset::engine, &o), status::ok);
    EXPECT_EQ(take(engine, o->operations->containerText(o)), "BIRD");
    EXPECT_EQ(o->operations->categoryOfElement(o), 67u);
    Value v{};
    EXPECT_EQ(o->operations->getValue(o, &v), status::notFound);
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(typeText(o), "String");
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(take(engine, o->operations->containerText(o)), "ANIMAL");
    BrowseObject* again = nullptr;
    // The browser stands on its last member, LEGS, when the new one is opened. The new one
    // nevertheless starts at the beginning and has the same class and filter, and the two are
    // released separately.
    ASSERT_EQ(o->operations->openValueMembers(o, &again), status::ok);
    EXPECT_EQ(names(again), (std::vector<std::string>{"WINGS", "SONG", "LEGS"}));
    release(again);
    release(o);
    EXPECT_EQ(ops().createClassBrowser(engine, module, 0, 1, charset::engine, &o), status::badArgument);
    // The record of Main exists but is no class, which gives notFound; record 0 in the line before
    // is no record at all and gives badArgument.
    EXPECT_EQ(ops().createClassBrowser(engine, module, recordOf(module, u"Main"), 1, charset::engine, &o),
              status::notFound);
}

TEST_F(ClassMembersTest, TheMembersOfAUserTypeValueReadAndWrite) {
    ASSERT_EQ(ops().callModuleProcedure(engine, module, recordOf(module, u"Main"), 0, nullptr, 0), RunOk);
    BrowseObject* symbols = nullptr;
    ASSERT_EQ(ops().createSymbolBrowser(engine, module, 0x40, charset::engine, &symbols), status::ok);
    ASSERT_EQ(seek(symbols, u"Spot"), status::ok);
    EXPECT_EQ(typeText(symbols), "POINT");
    BrowseObject* members = nullptr;
    // The symbol browser stands on Spot, a variable of a user type, and opens a second browser
    // over the members of the value it holds. Main has run before, so those members are 3 and 4.
    ASSERT_EQ(symbols->operations->openValueMembers(symbols, &members), status::ok);
    ASSERT_NE(members, nullptr);
    EXPECT_EQ(members->operations->kindOf(members), uint32_t(BrowseRecordValueMembers));
    std::vector<std::string> walked;
    do walked.push_back(name(members) + "=" + valueText(members));
    while (members->operations->next(members) == status::ok);
    EXPECT_EQ(walked, (std::vector<std::string>{"X=3", "Y=4"}));
    // After the walk the browser stays on the last member, so this writes Y, and the value read
    // back is that of the variable itself.
    EXPECT_EQ(members->operations->setValueFromText(members, u"40"), status::ok);
    EXPECT_EQ(valueText(members), "40");
    release(members);
    release(symbols);
    // A record value browser needs its instance.
    BrowseObject* none = nullptr;
    uint16_t point = typeRecordOf(module, u"POINT");
    ASSERT_NE(point, 0);
    // A type alone has no values to show, so the address of an instance is required and null
    // answers notLive. With an instance given, the options are judged as for a class: 5 asks for
    // data and methods together and is refused.
    EXPECT_EQ(ops().createRecordValueBrowser(engine, module, point, nullptr, 1, charset::engine, &none),
              status::notLive);
    uint8_t instance[16] = {};
    EXPECT_EQ(ops().createRecordValueBrowser(engine, module, point, instance, 5, charset::engine, &none),
              status::badArgument);
    EXPECT_EQ(none, nullptr);
}

TEST_F(HostMemberTest, SuppliedMembersComeBetweenTheClassesOwnAndItsParents) {
    struct Case {
        const char* what;
        std::vector<std::u16string> supplied;
        uint16_t refuseBegin;
        std::vector<std::string> members;
        std::vector<int32_t> messages;
    };
    // The host is asked with 277 to begin, with 278 for each name and with 279 to end. Two names
    // take three 278 calls, since the third finds no more. When 277 is refused no enumeration was
    // begun, so neither 278 nor 279 may follow, and the walk goes on to the parent's SIZE.
    const Case cases[] = {
        {"two supplied", {u"Extra1", u"Extra2"}, 0, {"LEVEL", "Extra1", "Extra2", "SIZE"}, {277, 278, 278, 278, 279}},
        {"none supplied: 278 without a name ends with 279", {}, 0, {"LEVEL", "SIZE"}, {277, 278, 279}},
        {"277 refused: the parent follows", {u"Extra1"}, 5, {"LEVEL", "SIZE"}, {277}},
    };
    for (const Case& c : cases) {
        // The host class is replaced by a fresh one for each case, so that messages recorded and
        // refusals set by the case before do not count for this one.
        hostClass = vkhost::TestHostClass();
        hostClass.suppliedMembers = c.supplied;
        if (c.refuseBegin) hostClass.refuse(277, c.refuseBegin);
        BrowseObject* o = nullptr;
        ASSERT_EQ(ops().createClassBrowser(engine, definitions, gaugeRecord, 1, charset::engine, &o), status::ok);
        std::vector<std::string> members;
        std::vector<uint32_t> categories;
        do {
            members.push_back(name(o));
            categories.push_back(o->operations->categoryOfElement(o));
        } while (o->operations->next(o) == status::ok);
        EXPECT_EQ(members, c.members) << c.what;
        EXPECT_EQ(suppliedMessages(), c.messages) << c.what;
        release(o);
    }
    // A supplied member reads as a Long data member with no record of its own.
    hostClass = vkhost::TestHostClass();
    hostClass.suppliedMembers = {u"Extra1"};
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createClassBrowser(engine, definitions, gaugeRecord, 1, charset::engine, &o), status::ok);
    // The browser opens on LEVEL, the class's own member; one step leads to the first member
    // supplied by the host.
    ASSERT_EQ(o->operations->next(o), status::ok);
    EXPECT_EQ(name(o), "Extra1");
    EXPECT_EQ(o->operations->typeOfElement(o), 2u);
    EXPECT_EQ(o->operations->categoryOfElement(o), 17u);
    EXPECT_EQ(o->operations->recordOfElement(o), nullptr);
    // Released on a supplied member: its name goes with it (the leak check sees to it).
    release(o);
}

TEST_F(HostMemberTest, HostClassAndMemberDescriptionsByteForByte) {
    // The member description read later in this test is the longer of the two and sets the size.
    // Its 330 bytes are copied over the same buffer, so the helpers below serve both records.
    uint8_t d[330];
    std::memset(d, 0xEE, sizeof d);
    auto word = [&](int at) { return uint16_t(d[at] | d[at + 1] << 8); };
    auto dword = [&](int at) { return uint32_t(word(at) | uint32_t(word(at + 2)) << 16); };
    auto text = [&](int at) { return utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(dword(at)))); };
    ASSERT_EQ(ops().describeHostClass(engine, &gaugeId, d), status::ok);
    EXPECT_EQ(word(4), DescribesHostClass);
    EXPECT_EQ(dword(12), 0u) << "no library";
    EXPECT_EQ(text(20), "GAUGE");
    // The class's own identifier and that of its base are stored whole, sixteen bytes each and one
    // behind the other, from byte 24 and byte 40.
    EXPECT_EQ(std::memcmp(d + 24, &gaugeId, 16), 0);
    EXPECT_EQ(std::memcmp(d + 40, &baseId, 16), 0);
    EXPECT_EQ(dword(60), uint32_t(reinterpret_cast<uintptr_t>(definitions)));
    EXPECT_EQ(word(64), gaugeRecord);
    EXPECT_EQ(word(66), 2) << "members supplied by the host, no collection";
    EXPECT_EQ(dword(68), 2u) << "the class value";
    EXPECT_EQ(d[90], 0xEE);
    const GUID unknown{7, 7, 7, {7}};
    EXPECT_EQ(ops().describeHostClass(engine, &unknown, d), status::badArgument);
    EXPECT_EQ(ops().describeHostClass(engine, &gaugeId, nullptr), status::badArgument);

    // The class's read-only property, through its browser.
    BrowseObject* o = nullptr;
    ASSERT_EQ(ops().createClassBrowser(engine, definitions, gaugeRecord, 1, charset::engine, &o), status::ok);
    void* made = nullptr;
    ASSERT_EQ(o->operations->describeElement(o, &made), status::ok);
    // The description belongs to the engine and is gone after its release, so it is copied first
    // and the fields are checked on the copy.
    std::memcpy(d, made, 330);
    EXPECT_EQ(ops().releaseDescription(engine, made), status::ok);
    release(o);
    EXPECT_EQ(word(4), DescribesMember);
    EXPECT_EQ(dword(8), 2u) << "a host class";
    EXPECT_EQ(dword(12), 0u) << "a data member";
    // The name is read through a pointer after both the description and the browser were released.
    // It must therefore point to text that neither of them owns.
    EXPECT_EQ(text(16), "LEVEL");
    EXPECT_EQ(word(26), gaugeRecord);
    EXPECT_EQ(std::memcmp(d + 28, &gaugeId, 16), 0);
    EXPECT_EQ(dword(44), 2u) << "its member number";
    EXPECT_EQ(dword(54), 2u) << "Long";
    // Only the lowest bit is compared; the other bits of this word are left open by the test.
    EXPECT_EQ(word(58) & 0x0001, 1) << "read-only";
}

TEST_F(ClassMembersTest, ScriptClassMemberDescriptions) {
    struct Case {
        uint32_t options;
        uint32_t memberKind;
        std::string name;
    };
    // A member kind of 0 marks a data member and 2 a method. The options 1 and 4 choose which sort
    // the browser walks, and in each case the first member is Bird's own.
    for (const Case& c : {Case{1, 0, "WINGS"}, Case{4, 2, "FLY"}}) {
        BrowseObject* o = nullptr;
        ASSERT_EQ(ops().createClassBrowser(engine, module, bird, c.options, charset::engine, &o), status::ok);
        void* made = nullptr;
        ASSERT_EQ(o->operations->describeElement(o, &made), status::ok) << c.name;
        const auto* d = static_cast<const uint8_t*>(made);
        uint32_t classKind, memberKind, name;
        // The fields are copied out with memcpy, since the description is only a run of bytes
        // here. The local called name hides the fixture's helper of the same name within this
        // loop.
        std::memcpy(&classKind, d + 8, 4);
        std::memcpy(&memberKind, d + 12, 4);
        std::memcpy(&name, d + 16, 4);
        EXPECT_EQ(classKind, 1u) << "a script class";
        EXPECT_EQ(memberKind, c.memberKind) << c.name;
        EXPECT_EQ(utf8Of(reinterpret_cast<const char16_t*>(uintptr_t(name))), c.name);
        EXPECT_EQ(ops().releaseDescription(engine, made), status::ok);
        release(o);
    }
    uint8_t d[330];
    // The member and the class are each given as a module with a record number. This call pairs a
    // real class with a procedure outside it, and the next passes the class as the member and the
    // procedure as its class; both must be refused.
    EXPECT_EQ(ops().describeMember(engine, module, recordOf(module, u"Main"), module, bird, d), status::badArgument)
        << "a procedure that is no class member";
    EXPECT_EQ(ops().describeMember(engine, module, bird, module, recordOf(module, u"Main"), d), status::badArgument)
        << "a class record that is none";
}

}  // namespace
}  // namespace vkscript::testing
