// Print # and Write # as printItems serves them: a file's column and width, Write's quotes and
// commas, through a writer that records each piece of text.
#include "runtime/print_items.h"
#include "runtime/script_string.h"
#include "support/runtime_fixture.h"

namespace vkscript::testing {
namespace {

struct Piece {
  std::string text;
  bool continueLine;
  bool operator==(const Piece&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Piece& p) {
  return out << '"' << p.text << '"' << (p.continueLine ? "+" : "");
}

class PrintFileTest : public RuntimeTest {
 protected:
  static uint16_t write(ExecContext*, const char16_t* text, uint16_t length, bool continueLine, void* file) {
    auto* pieces = static_cast<std::vector<Piece>*>(file);
    std::string s;
    for (uint16_t i = 0; i < length; ++i) s += char(text[i]);
    pieces->push_back({s, continueLine});
    return 0;
  }

  // Pushes the items and prints them to the recording file; the trapped error number, or 0.
  uint16_t print(const std::vector<Value>& items, uint16_t width, bool writeMode, bool continueLine = false,
                 uint16_t column = 1) {
    file.column = column;
    return runTrapped(engine->services->errors, [&] {
      for (const Value& item : items) {
        Value* cell = pushCell(context());
        copyValue(engine, cell, &item);
      }
      printItems(context(), uint16_t(items.size()), continueLine, &file, width, writeMode);
    });
  }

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
  Value item(ValueType type, int16_t n) {
    Value v{};
    v.payload.integer = n;
    v.type = uint16_t(type);
    return v;
  }

  void TearDown() override {
    for (Value& v : kept) releaseValue(engine, &v);
    // Items of a print that raised are still on the stack.
    while (context()->regs.top) popCell(context());
    RuntimeTest::TearDown();
  }

  std::vector<Piece> pieces;
  std::vector<Value> kept;
  PrintFile file{&pieces, 1, &PrintFileTest::write};
};

TEST_F(PrintFileTest, WriteQuotesStringsAndSeparatesWithCommas) {
  Value null{};
  null.type = uint16_t(ValueType::Null);
  ASSERT_EQ(print({text(u"a"), number(1), null}, 0, true), 0);
  std::string nullText = textOf(engine->nullText);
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
  Case cases[] = {
      {"a 10-character text at column 15 of 20 starts a new line", {text(u"abcdefghij")}, 15,
       {{"", false}, {"abcdefghij", true}}, 11},
      {"a text that fills the line ends it", {text(u"abcde")}, 16, {{"abcde", false}}, 1},
      {"a zone that does not fit ends the line without blanks", {item(ValueType::PrintZone, 0), text(u"x")}, 15,
       {{"", false}, {"x", true}}, 2},
      {"the zone column 14 still fits a width of 20", {item(ValueType::PrintZone, 0), text(u"x")}, 1,
       {{std::string(13, ' ') + "x", true}}, 15},
      {"Tab beyond the width is taken modulo the width", {item(ValueType::PrintTab, 23), text(u"x")}, 1,
       {{"  x", true}}, 4},
      {"Spc beyond the room left wraps", {item(ValueType::PrintSpace, 8), text(u"x")}, 15,
       {{"", false}, {"  x", true}}, 4},
  };
  for (Case& c : cases) {
    pieces.clear();
    ASSERT_EQ(print(c.items, 20, false, true, c.column), 0) << c.what;
    EXPECT_EQ(pieces, c.expected) << c.what;
    EXPECT_EQ(file.column, c.columnAfter) << c.what;
  }
}

TEST_F(PrintFileTest, ALineEndedByTheLastItemIsNotWrittenAgain) {
  ASSERT_EQ(print({text(u"12345")}, 5, false), 0);
  EXPECT_EQ(pieces, (std::vector<Piece>{{"12345", false}}));
}

TEST_F(PrintFileTest, NumbersInPrintModeGetTheirBlanksInWriteModeNone) {
  ASSERT_EQ(print({number(3), number(-4)}, 0, false), 0);
  ASSERT_EQ(print({number(3), number(-4)}, 0, true), 0);
  EXPECT_EQ(pieces, (std::vector<Piece>{{" 3 -4 ", false}, {"3,-4", false}}));
}

TEST_F(PrintFileTest, ArraysAndObjectsRaise13LeavingTheTextUnsent) {
  Value array = number(1);
  array.type |= ArrayFlag;
  array.payload.bits = 0;
  EXPECT_EQ(print({text(u"before"), array}, 0, false), 13);
  Value nothing{};
  nothing.type = uint16_t(ValueType::Object);
  EXPECT_EQ(print({nothing}, 0, false), 13);
  EXPECT_TRUE(pieces.empty());
}

TEST_F(PrintFileTest, ALongTextBeyondTheTemporaryAreaRaises14) {
  std::u16string big(16000, u'x');
  Value first = text(big.c_str());
  Value second = text(big.c_str());
  EXPECT_EQ(print({first, second}, 0, false), 14);
  EXPECT_TRUE(pieces.empty());
}

}  // namespace
}  // namespace vkscript::testing
