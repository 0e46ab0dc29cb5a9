// Print statements to the host: assembled item lists and the text of requests 50 and 51.
#include <functional>

#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

// Assembles small procedures that print, runs them in the engine and compares the output requests
// the host received, each as a request number and its text. The printed helper has the test add
// its opcodes, closes and registers the procedure, runs it and picks the two output requests out
// of the log of seen requests. RequestOutputLine carries text that ends a line, RequestOutputText
// text that leaves it open. The tests for raised errors build their procedures themselves, because
// the helper expects a run without error.
struct Output {
    int32_t request;
    std::string text;
    bool operator==(const Output&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Output& o) { return out << o.request << ":\"" << o.text << "\""; }

class PrintTest : public RuntimeTest {
protected:
    // Runs a sub whose body the case assembles, and gives back the output requests it made.
    std::vector<Output> printed(const std::function<void(Assembler&, RecordBuilder&)>& body) {
        // Taken before the body adds any code, so the procedure's record points at its first
        // opcode.
        uint16_t start = code->position();
        body(*code, *records);
        code->op(opEndProcedure);
        uint16_t sub = records->procedure(u"MAIN", RecordSub, start, {}, {});
        // An EXPECT, since the fatal ASSERT macros cannot be used in a function that returns a
        // value.
        EXPECT_EQ(run(sub), RunOk);
        std::vector<Output> out;
        // The log holds other kinds of request too, and it is not cleared here: a second call in
        // one test would also return the first call's output.
        for (const SeenRequest& r : seen)
            if (r.request == RequestOutputLine || r.request == RequestOutputText)
                out.push_back({r.request, r.argumentText});
        return out;
    }
    std::string nullText() const { return textOf(engine->nullText); }
};

constexpr int32_t Line = RequestOutputLine;
constexpr int32_t Text = RequestOutputText;

struct PrintCase {
    const char* what;
    std::function<void(Assembler&, RecordBuilder&)> body;
    std::vector<Output> expected;
};

TEST_F(PrintTest, ItemsBecomeTheLinesTheHostReceives) {
    // Bodies capture this lambda by reference, so it has to be declared before the table and
    // outlive it.
    auto text = [](Assembler& a, RecordBuilder& r, const char16_t* s) { a.op(opPushText, {r.name(s)}); };
    // The operand of a print opcode is its item count. A zone counts as one item, and so does a
    // Tab or Spc together with the number pushed for it. In "Print 1, 2" the first number ends at
    // column 4, so ten blanks lead to 14. In the case of two zones, "a" leaves column 2 and twelve
    // blanks reach 14; the next statement goes on from there with fourteen more to 28. A count of
    // 0 still sends an empty line.
    const std::vector<PrintCase> cases = {
        {"Print 5",
         [](Assembler& a, RecordBuilder&) { a.op(opPushInteger8, {5}).op(opPrintLine, {1}); },
         {{Line, " 5 "}}},
        {"Print -5",
         [](Assembler& a, RecordBuilder&) { a.op(opPushInteger8, {-5}).op(opPrintLine, {1}); },
         {{Line, "-5 "}}},
        {"Print \"abc\"",
         [&](Assembler& a, RecordBuilder& r) {
             text(a, r, u"abc");
             a.op(opPrintLine, {1});
         },
         {{Line, "abc"}}},
        {"Print 1; 2",
         [](Assembler& a, RecordBuilder&) { a.op(opPushInteger8, {1}).op(opPushLongOne).op(opPrintLine, {2}); },
         {{Line, " 1  1 "}}},
        {"Print 1, 2: the zone starts at column 14",
         [](Assembler& a, RecordBuilder&) {
             a.op(opPushInteger8, {1}).op(opPrintZoneItem).op(opPushInteger8, {2}).op(opPrintLine, {3});
         },
         {{Line, " 1 " + std::string(10, ' ') + " 2 "}}},
        {"Print \"a\"; ending with a separator, then Print \"b\"",
         [&](Assembler& a, RecordBuilder& r) {
             text(a, r, u"a");
             a.op(opPrint, {1});
             text(a, r, u"b");
             a.op(opPrintLine, {1});
         },
         {{Text, "a"}, {Line, "b"}}},
        {"a zone at column 14 moves to 28, the column kept across statements",
         [&](Assembler& a, RecordBuilder& r) {
             text(a, r, u"a");
             a.op(opPrintZoneItem).op(opPrint, {2}).op(opPrintZoneItem).op(opPrint, {1});
             text(a, r, u"z");
             a.op(opPrintLine, {1});
         },
         {{Text, "a" + std::string(12, ' ')}, {Text, std::string(14, ' ')}, {Line, "z"}}},
        {"Tab(10) to the right",
         [&](Assembler& a, RecordBuilder& r) {
             a.op(opPushInteger8, {10}).op(opPrintTabItem);
             text(a, r, u"x");
             a.op(opPrintLine, {2});
         },
         {{Line, std::string(9, ' ') + "x"}}},
        {"Tab left of the column ends the line first",
         [&](Assembler& a, RecordBuilder& r) {
             text(a, r, u"abcdef");
             a.op(opPushInteger8, {3}).op(opPrintTabItem);
             text(a, r, u"x");
             a.op(opPrintLine, {3});
         },
         {{Line, "abcdef"}, {Line, "  x"}}},
        {"Spc(3)",
         [&](Assembler& a, RecordBuilder& r) {
             a.op(opPushInteger8, {3}).op(opPrintSpaceItem);
             text(a, r, u"x");
             a.op(opPrintLine, {2});
         },
         {{Line, "   x"}}},
        {"an empty Print ends the line", [](Assembler& a, RecordBuilder&) { a.op(opPrintLine, {0}); }, {{Line, ""}}},
        {"Empty prints nothing",
         [](Assembler& a, RecordBuilder&) { a.op(opPushEmpty).op(opPushInteger8, {7}).op(opPrintLine, {2}); },
         {{Line, " 7 "}}},
    };
    for (const PrintCase& c : cases) {
        // A new engine and an emptied log for each case, so that no column or request of the case
        // before carries over.
        makeEngine();
        seen.clear();
        EXPECT_EQ(printed(c.body), c.expected) << c.what;
    }
}

TEST_F(PrintTest, NullAndBooleansPrintTheEngineTexts) {
    auto out = printed(
        [](Assembler& a, RecordBuilder&) { a.op(opPushNull).op(opPushTrue).op(opPushFalse).op(opPrintLine, {3}); });
    // The three texts follow one another without the blanks that numbers get. They are read from
    // the engine rather than written out here.
    std::string expected = nullText() + textOf(engine->trueText) + textOf(engine->falseText);
    EXPECT_EQ(out, (std::vector<Output>{{Line, expected}}));
}

TEST_F(PrintTest, ADoubleAndTheStringsOfAStatementAreReleased) {
    auto out = printed([](Assembler& a, RecordBuilder& r) {
        Value half{};
        setDouble(half, -0.5);
        a.op(opPushStoredValue, {r.storedValue(half)}).op(opPushText, {r.name(u"ok")}).op(opPrintLine, {2});
    });
    // The fraction prints without a zero before its point, and the blank before "ok" is the one
    // that follows every printed number.
    EXPECT_EQ(out, (std::vector<Output>{{Line, "-.5 ok"}}));
    EXPECT_EQ(context()->regs.top, 0);
    // TearDown checks that nothing is held.
}

TEST_F(PrintTest, ASpacingItemBeyondTheTemporaryAreaRaises14) {
    uint16_t start = code->position();
    code->op(opPushInteger16, {32000}).op(opPrintSpaceItem).op(opPrintLine, {1}).op(opEndProcedure);
    uint16_t sub = records->procedure(u"MAIN", RecordSub, start, {}, {});
    // The procedure has no error handler, so the error ends the run and is reported to the host.
    EXPECT_EQ(run(sub), RunUntrappedError);
    // Fatal, because the lines below read the last element of the log.
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().request, RequestReportError);
    EXPECT_EQ(seen.back().errorNumber, 14);
    // The raise comes before any output, so the host must not see even a part of the line.
    for (const SeenRequest& r : seen) EXPECT_NE(r.request, RequestOutputLine);
}

TEST_F(PrintTest, ObjectItemsRaise13) {
    uint16_t start = code->position();
    // Nothing is an object value with no object behind it, and printing it raises 13 like any
    // other object.
    code->op(opPushNothing).op(opPrintLine, {1}).op(opEndProcedure);
    uint16_t sub = records->procedure(u"MAIN", RecordSub, start, {}, {});
    EXPECT_EQ(run(sub), RunUntrappedError);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().errorNumber, 13);
}

TEST_F(PrintTest, OutputTextIsConvertedToTheHostsSet) {
    // Replaces the fixture's default engine before anything is assembled. The accented letter
    // U+00E9 then has to reach the host as the single byte E9.
    makeEngine(charset::singleByte);
    auto out =
        printed([](Assembler& a, RecordBuilder& r) { a.op(opPushText, {r.name(u"caf\u00e9")}).op(opPrintLine, {1}); });
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].request, Line);
    EXPECT_EQ(out[0].text, "caf\xe9");
}

}  // namespace
}  // namespace vkscript::testing
