// Print # and Write # as printItems serves them: a file's column and width, Write's quotes and
// commas, through a writer that records each piece of text; and the host's column and status.
#include "runtime/print_items.h"
#include "runtime/script_string.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

// Runs printItems against a writer that records what it gets, then compares the recorded pieces
// and the column left in the PrintFile. The print helper sets the starting column, pushes a copy
// of each item on the context's stack and calls printItems inside runTrapped, so a raised error
// comes back as a number. The writer appends to the vector whose address the PrintFile carries,
// and a piece with continueLine false is one that ends its line. Columns count from 1, the start
// of a line. Two tests call printItems directly, because the helper drops its status: one makes
// the writer answer an error, the other passes no file so that the text goes to the host.
struct Piece {
    std::string text;
    bool continueLine;
    bool operator==(const Piece&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Piece& p) {
    return out << '"' << p.text << '"' << (p.continueLine ? "+" : "");
}

// Recorded pieces pile up over several print calls in one test; a test that wants them apart
// clears the vector itself.
class PrintFileTest : public RuntimeTest {
protected:
    // The text comes with a length and is read by it, not up to a terminator. Each unit is
    // narrowed to one char, so expected texts must keep to characters that survive the cast.
    static uint16_t write(ExecContext*, const char16_t* text, uint16_t length, bool continueLine, void* file) {
        auto* pieces = static_cast<std::vector<Piece>*>(file);
        std::string s;
        for (uint16_t i = 0; i < length; ++i) s += char(text[i]);
        pieces->push_back({s, continueLine});
        return writerAnswer;
    }
    // Static because the writer is a static function with no fixture to read from. It therefore
    // outlives a test, and TearDown sets it back to 0.
    static inline uint16_t writerAnswer = 0;

    // Pushes the items and prints them to the recording file; the trapped error number, or 0.
    uint16_t print(const std::vector<Value>& items, uint16_t width, bool writeMode, bool continueLine = false,
                   uint16_t column = 1) {
        // Overwrites the column the previous print left, so successive calls do not continue one
        // another's line unless the test passes that column in.
        file.column = column;
        return runTrapped(engine->services->errors, [&] {
            // Items are pushed first to last, so the last one ends on top. They are copied because
            // the originals stay owned by the test and are released in TearDown.
            for (const Value& item : items) {
                Value* cell = pushCell(context());
                copyValue(engine, cell, &item);
            }
            printItems(context(), uint16_t(items.size()), continueLine, &file, width, writeMode);
        });
    }

    // The returned Value and the one in kept are plain copies sharing a single reference. TearDown
    // releases it, so a test must not release the returned Value as well.
    Value text(const char16_t* s) {
        Value v{};
        v.payload.string = newStringFromText(engine, s, MeasureText);
        v.type = uint16_t(ValueType::String);
        kept.push_back(v);
        return v;
    }
    Value number(int16_t n) {
        Value v{};
        setInteger(v, n);
        return v;
    }
    // Serves items whose meaning is a type plus a small number: the argument of Tab or Spc, a zone
    // with 0, or a Boolean with -1.
    Value item(ValueType type, int16_t n) {
        Value v{};
        v.payload.integer = n;
        v.type = uint16_t(type);
        return v;
    }

    Value error(int32_t code) {
        Value v{};
        v.payload.errorCode = code;
        v.type = uint16_t(ValueType::Error);
        return v;
    }
    Value hostNumber(int16_t n) {
        Value v = number(n);
        v.type |= HostValue;
        return v;
    }
    // The payload stays zero, so whatever printItems does with such an item has to follow from its
    // type alone.
    Value typed(ValueType type) {
        Value v{};
        v.type = uint16_t(type);
        return v;
    }

    void TearDown() override {
        writerAnswer = 0;
        // Strings and leftover cells go before the base tear-down, because releasing them still
        // needs the engine and its context.
        for (Value& v : kept) releaseValue(engine, &v);
        // Items of a print that raised are still on the stack.
        while (context()->regs.top) popCell(context());
        RuntimeTest::TearDown();
    }

    std::vector<Piece> pieces;
    std::vector<Value> kept;
    // Refers to pieces by address, the pointer the writer gets back as its file argument.
    PrintFile file{&pieces, 1, &PrintFileTest::write};
};

TEST_F(PrintFileTest, WriteQuotesStringsAndSeparatesWithCommas) {
    Value null{};
    null.type = uint16_t(ValueType::Null);
    ASSERT_EQ(print({text(u"a"), number(1), null}, 0, true), 0);
    std::string nullText = textOf(engine->nullText);
    // One piece holds the whole statement: only the string is quoted, and commas stand between
    // items but not after the last. The statement ends its line, which puts the column back to 1.
    EXPECT_EQ(pieces, (std::vector<Piece>{{"\"a\",1," + nullText, false}}));
    EXPECT_EQ(file.column, 1);
}

TEST_F(PrintFileTest, WidthsBreakLines) {
    struct Case {
        const char* what;
        std::vector<Value> items;
        uint16_t column;
        std::vector<Piece> expected;
        uint16_t columnAfter;
    };
    // All cases use width 20, where the room left is 20 - column + 1. At column 15 that is 6, so
    // ten characters go to a new line and end at column 11. At 16 it is 5, which "abcde" fills
    // exactly, so the line ends and the column is 1. Tab(23) becomes 23 mod 20 = 3, giving two
    // blanks before x. Spc(8) at column 15 uses up the 6 columns left and carries 8 - 6 = 2 blanks
    // to the next line.
    Case cases[] = {
        {"a 10-character text at column 15 of 20 starts a new line",
         {text(u"abcdefghij")},
         15,
         {{"", false}, {"abcdefghij", true}},
         11},
        {"a text that fills the line ends it", {text(u"abcde")}, 16, {{"abcde", false}}, 1},
        {"a zone that does not fit ends the line without blanks",
         {item(ValueType::PrintZone, 0), text(u"x")},
         15,
         {{"", false}, {"x", true}},
         2},
        {"the zone column 14 still fits a width of 20",
         {item(ValueType::PrintZone, 0), text(u"x")},
         1,
         {{std::string(13, ' ') + "x", true}},
         15},
        {"Tab beyond the width is taken modulo the width",
         {item(ValueType::PrintTab, 23), text(u"x")},
         1,
         {{"  x", true}},
         4},
        {"Spc beyond the room left wraps",
         {item(ValueType::PrintSpace, 8), text(u"x")},
         15,
         {{"", false}, {"  x", true}},
         4},
    };
    for (Case& c : cases) {
        pieces.clear();
        // The statement itself asks to continue its line, so a piece marked false shows that the
        // width or an item ended it.
        ASSERT_EQ(print(c.items, 20, false, true, c.column), 0) << c.what;
        EXPECT_EQ(pieces, c.expected) << c.what;
        EXPECT_EQ(file.column, c.columnAfter) << c.what;
    }
}

TEST_F(PrintFileTest, ItemsLayOutByColumn) {
    struct Case {
        const char* what;
        std::vector<Value> items;
        uint16_t width;
        bool writeMode;
        uint16_t column;
        std::vector<Piece> expected;
        uint16_t columnAfter;
    };
    // Read from the engine so that the expected text and column follow whatever text it uses for
    // True.
    const std::string trueText = textOf(engine->trueText);
    // Width 0 means no line is broken for length. Zones start at multiples of 14: column 1 needs
    // 13 blanks to reach 14, and column 14 needs 14 to reach 28. With width 20, Tab(25) becomes 5,
    // which lies left of column 10, so the line ends and four blanks follow. A printed 5 takes
    // three columns with its blanks: it fits at 18 but not at 19. In the last case "abcd" with
    // quotes and comma takes 7 columns, leaving 3 of 10, too few for the 6 of the next text.
    Case cases[] = {
        {"a zone at column 1 moves to column 14",
         {item(ValueType::PrintZone, 0), text(u"x")},
         0,
         false,
         1,
         {{std::string(13, ' ') + "x", true}},
         15},
        {"a zone at column 14 moves to column 28",
         {item(ValueType::PrintZone, 0), text(u"x")},
         0,
         false,
         14,
         {{std::string(14, ' ') + "x", true}},
         29},
        {"Tab(0) goes to column 1, ending the line",
         {text(u"ab"), item(ValueType::PrintTab, 0), text(u"c")},
         0,
         false,
         1,
         {{"ab", false}, {"c", true}},
         2},
        {"a negative Tab goes to column 1", {item(ValueType::PrintTab, -4), text(u"c")}, 0, false, 1, {{"c", true}}, 2},
        {"a Tab to the current column adds nothing",
         {text(u"ab"), item(ValueType::PrintTab, 3), text(u"c")},
         0,
         false,
         1,
         {{"abc", true}},
         4},
        {"with a width, a Tab left of the column ends the line",
         {item(ValueType::PrintTab, 25)},
         20,
         false,
         10,
         {{"", false}, {"    ", true}},
         5},
        {"Spc(0) and a negative Spc add nothing",
         {item(ValueType::PrintSpace, 0), item(ValueType::PrintSpace, -2), text(u"x")},
         0,
         false,
         1,
         {{"x", true}},
         2},
        {"Spc beyond the width is taken modulo the width",
         {item(ValueType::PrintSpace, 25), text(u"x")},
         20,
         false,
         1,
         {{"     x", true}},
         7},
        {"Spc that just fills the room stays on the line",
         {item(ValueType::PrintSpace, 5), text(u"x")},
         20,
         false,
         15,
         {{"     x", false}},
         1},
        {"a number's blanks count against the room", {number(5)}, 20, false, 18, {{" 5 ", false}}, 1},
        {"a number that does not fit starts a new line", {number(5)}, 20, false, 19, {{"", false}, {" 5 ", true}}, 4},
        {"a text longer than the width at column 1 is written whole",
         {text(u"abcdefgh")},
         5,
         false,
         1,
         {{"abcdefgh", false}},
         1},
        {"an Error item prints its number without blanks", {error(7)}, 0, false, 1, {{"7", true}}, 2},
        {"a number of the host's prints as any number when the host gives no text",
         {hostNumber(12)},
         0,
         false,
         1,
         {{" 12 ", true}},
         5},
        {"a type without a text prints nothing",
         {typed(ValueType::HostObjectHandle), text(u"x")},
         0,
         false,
         1,
         {{"x", true}},
         2},
        {"Write: Empty writes nothing between its commas, a Boolean its text unquoted",
         {text(u"a"), typed(ValueType::Empty), item(ValueType::Boolean, -1)},
         0,
         true,
         1,
         {{"\"a\",," + trueText, true}},
         uint16_t(6 + trueText.size())},
        {"Write: a quoted text that does not fit the width starts a new line",
         {text(u"abcd"), text(u"efgh")},
         10,
         true,
         1,
         {{"\"abcd\",", false}, {"\"efgh\"", true}},
         7},
    };
    for (Case& c : cases) {
        pieces.clear();
        ASSERT_EQ(print(c.items, c.width, c.writeMode, true, c.column), 0) << c.what;
        EXPECT_EQ(pieces, c.expected) << c.what;
        EXPECT_EQ(file.column, c.columnAfter) << c.what;
    }
}

TEST_F(PrintFileTest, ReferencesAreReadThroughAndTheirStorageKept) {
    int16_t counter = 42;
    Value integerReference{};
    // The reference points at a bare int16_t, while the Variant one below points at a whole Value,
    // so both ways of reading through are covered.
    integerReference.payload.ref.target = &counter;
    integerReference.type = uint16_t(ValueType::Integer) | ByRef;
    Value held = text(u"held");
    Value variantReference{};
    variantReference.payload.ref.target = &held;
    variantReference.type = uint16_t(ValueType::Variant) | ByRef;
    ASSERT_EQ(print({integerReference, variantReference}, 0, false), 0);
    EXPECT_EQ(pieces, (std::vector<Piece>{{" 42 held", false}}));
    // held and its copy in kept share one reference, so 1 means that printing neither kept an
    // extra one nor released the variable's.
    EXPECT_EQ(stringHeader(held.payload.string)->refCount, 1) << "the variable keeps its own string";
}

TEST_F(PrintFileTest, TheWritersStatusIsAnsweredAndTheHostColumnLeftAlone) {
    // A value that differs from both the start column 1 and the final 4, so a stray write to the
    // host's column would show.
    hostOutputColumn(context()) = 9;
    writerAnswer = 57;
    Value abc = text(u"abc");
    EXPECT_EQ(runTrapped(engine->services->errors,
                         [&] {
                             Value* cell = pushCell(context());
                             copyValue(engine, cell, &abc);
                             // A failing writer is reported by the return value, not raised:
                             // runTrapped gives 0 while printItems gives 57. The file's column
                             // still advances by three, from 1 to 4.
                             EXPECT_EQ(printItems(context(), 1, true, &file, 0, false), 57);
                         }),
              0);
    EXPECT_EQ(file.column, 4);
    EXPECT_EQ(hostOutputColumn(context()), 9);
    EXPECT_EQ(context()->regs.top, 0) << "the items are popped";
}

TEST_F(PrintFileTest, HostOutputAnswersTheHostsStatusAndKeepsTheContextsColumn) {
    // Gives the two output requests different answers, so the status also tells which one was
    // made: 3 for text that leaves the line open, 4 for a finished line.
    answer = [](int32_t request, uintptr_t, void*) -> uint16_t { return request == RequestOutputText ? 3 : 4; };
    Value abc = text(u"abc");
    auto printToHost = [&](bool continueLine) {
        uint16_t status = 0;
        EXPECT_EQ(runTrapped(engine->services->errors,
                             [&] {
                                 copyValue(engine, pushCell(context()), &abc);
                                 status = printItems(context(), 1, continueLine, nullptr, 0, false);
                             }),
                  0);
        return status;
    };
    hostOutputColumn(context()) = 1;
    EXPECT_EQ(printToHost(true), 3);
    EXPECT_EQ(hostOutputColumn(context()), 4);
    // This text starts at column 4, where the open line stopped; ending the line puts the
    // context's column back to 1.
    EXPECT_EQ(printToHost(false), 4);
    EXPECT_EQ(hostOutputColumn(context()), 1);
    EXPECT_TRUE(pieces.empty()) << "nothing reaches a file";
}

TEST_F(PrintFileTest, ALineEndedByTheLastItemIsNotWrittenAgain) {
    // Five characters fill the width of 5 and end the line. The statement's own line end must then
    // add no second, empty piece.
    ASSERT_EQ(print({text(u"12345")}, 5, false), 0);
    EXPECT_EQ(pieces, (std::vector<Piece>{{"12345", false}}));
}

// The blank before 3 stands where -4 has its sign, and each number is followed by one blank. Both
// calls record into the same vector, hence two pieces.
TEST_F(PrintFileTest, NumbersInPrintModeGetTheirBlanksInWriteModeNone) {
    ASSERT_EQ(print({number(3), number(-4)}, 0, false), 0);
    ASSERT_EQ(print({number(3), number(-4)}, 0, true), 0);
    EXPECT_EQ(pieces, (std::vector<Piece>{{" 3 -4 ", false}, {"3,-4", false}}));
}

TEST_F(PrintFileTest, ArraysAndObjectsRaise13LeavingTheTextUnsent) {
    Value array = number(1);
    array.type |= ArrayFlag;
    // No array stands behind the flag, so the refusal must come from the type.
    array.payload.bits = 0;
    // "before" was laid out but not yet sent when the array raised. The items stay on the stack,
    // and later calls push theirs above them.
    EXPECT_EQ(print({text(u"before"), array}, 0, false), 13);
    Value list = text(u"in a List");
    // Only this copy gets the flag; the Value in kept stays a plain string and is released as one.
    list.type |= ListFlag;
    EXPECT_EQ(print({list}, 0, true), 13);
    for (ValueType type : {ValueType::Object, ValueType::Interface, ValueType::RecordRef, ValueType::ScriptObject,
                           ValueType::HostObject})
        EXPECT_EQ(print({typed(type)}, 0, false), 13) << "type " << int(type);
    EXPECT_TRUE(pieces.empty());
}

TEST_F(PrintFileTest, AnItemThatRaisesAfterALineEndedLeavesTheColumnAtItsStart) {
    // From column 5, "abcdef" reaches 11; Tab(3) lies left of that, so the line is sent and the
    // column becomes 1. The object then raises before the Tab's two blanks are sent. In the second
    // print nothing was sent, so the column stays at 5.
    EXPECT_EQ(print({text(u"abcdef"), item(ValueType::PrintTab, 3), typed(ValueType::Object)}, 0, false, false, 5), 13);
    EXPECT_EQ(pieces, (std::vector<Piece>{{"abcdef", false}}));
    EXPECT_EQ(file.column, 1);
    pieces.clear();
    EXPECT_EQ(print({text(u"abc"), typed(ValueType::Object)}, 0, false, false, 5), 13);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(file.column, 5) << "nothing was written";
}

TEST_F(PrintFileTest, ALongTextBeyondTheTemporaryAreaRaises14) {
    std::u16string big(16000, u'x');
    Value first = text(big.c_str());
    Value second = text(big.c_str());
    // Each text is a valid string by itself; it is their sum of 32000 characters that does not
    // fit.
    EXPECT_EQ(print({first, second}, 0, false), 14);
    EXPECT_TRUE(pieces.empty());
    EXPECT_EQ(print({item(ValueType::PrintTab, 32000)}, 0, false), 14) << "Tab is checked as Spc is";
    EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace vkscript::testing
