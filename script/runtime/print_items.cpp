// printItems: the text of each item, the blanks around numbers, print zones, Tab and Spc, Write's
// quotes and commas, and the line breaks of a line width. The line is built in the context's
// temporary area and sent whenever a line ends, and once more at the end of the statement.
#include "runtime/print_items.h"
#include "core/error_ids.h"

#include "runtime/host_requests.h"
#include "runtime/interpreter.h"
#include "runtime/operand_text.h"
#include "runtime/runtime_services.h"
#include "runtime/date_text.h"

namespace vkscript {

namespace {

constexpr uint16_t ZoneWidth = 14;

// Item flags.
constexpr uint8_t ItemText = 1;
// Marks text that gets Print's blanks around it; errors and dates do not carry it.
constexpr uint8_t ItemNumber = 2;
// Set when the text was made for this item, so textItem has to release it before it returns.
constexpr uint8_t ItemRelease = 8;
constexpr uint8_t ItemQuoted = 16;

// Write's dates, by which of their parts are nonzero: neither, time only, date only, both. Right
// after an hour, mm means minutes.
constexpr const char16_t* writeDateFormats[4] = {u"#yyyy-mm-dd#", u"#hh:mm:ss#", u"#yyyy-mm-dd#",
                                                 u"#yyyy-mm-dd hh:mm:ss#"};

// Lives for one statement: item for each cell in order, then finish, which sends the rest and
// stores the column. tempUsed counts the text not yet sent, while column_ also counts what earlier
// sends or statements put on the same line, so the two may differ.
class Line {
 public:
  Line(ExecContext* context, PrintFile* file, uint16_t width, bool writeMode)
      : context_(context), file_(file), width_(width), writeMode_(writeMode),
        text_(reinterpret_cast<char16_t*>(context->tempArea)),
        column_(file ? file->column : hostOutputColumn(context)) {
    // Whatever the temporary area held before is dropped; the line is built from its start.
    context_->tempUsed = 0;
    // A stored column of 0 counts as the start of a line, since the width arithmetic below is
    // 1-based.
    if (column_ == 0) column_ = 1;
  }

  void item(Value* cell, bool last) {
    Value value = *cell;
    bool copied = (value.type & ByRef) && !(value.type & ContainerMask);
    if (copied) dereferenceCell(context_, &value);
    // The dereferenced copy owns its own string, whatever happens to the item.
    struct Release {
      Engine* engine;
      Value* value;
      ~Release() {
        if (value) releaseOperandCell(engine, value);
      }
    } release{context_->engine, copied ? &value : nullptr};
    // Tested after the dereference, so a container is refused whether the cell holds it or the
    // dereferenced copy shows it.
    if (value.type & ContainerMask) raiseError(context_->engine, run_error::TypeMismatch);
    switch (valueType(value)) {
      case ValueType::PrintTab:
        tab(value.payload.integer);
        break;
      case ValueType::PrintSpace:
        space(value.payload.integer);
        break;
      case ValueType::PrintZone:
        zone();
        break;
      default:
        textItem(value);
        break;
    }
    // Added after the item, so when the item ended a line the comma opens the next one.
    if (writeMode_ && !last) append(u",", 1);
    // Only the last item's break matters to finish. An item may break first and then add text,
    // which is why finish also checks that tempUsed is 0.
    lineJustEnded_ = lastWasBreak_;
    lastWasBreak_ = false;
  }

  uint16_t finish(bool continueLine) {
    // A file line the last item already ended is not written again; the host always hears
    // the statement's end (a Tab to a new line, then the statement's own line end).
    if (!(file_ && lineJustEnded_ && context_->tempUsed == 0)) send(continueLine);
    // With continueLine the column is kept, and the next statement on this output goes on from it.
    if (!continueLine) column_ = 1;
    storeColumn(column_);
    context_->tempUsed = 0;
    return answer_;
  }

 private:
  Engine* engine() const { return context_->engine; }

  void reserve(uint32_t count) {
    // Leaves room for the zero that send writes behind the text. With a limit of 100 and 90 used,
    // 7 more fit (99) and 8 raise (100).
    if (uint32_t(context_->tempUsed) + count + 2 >= context_->tempLimit) raiseError(engine(), runtime_error::outOfMemory);
  }

  void append(const char16_t* text, uint32_t count) {
    reserve(count);
    // A count of 0 never reads text, so an empty item may come with a null pointer.
    for (uint32_t i = 0; i < count; ++i) text_[context_->tempUsed + i] = text[i];
    context_->tempUsed = uint16_t(context_->tempUsed + count);
    column_ = uint16_t(column_ + count);
  }

  void blanks(int32_t count) {
    // Blanks stop at the line width: with width 20 and column 18 at most 3 are added, leaving
    // column 21, which means the line is full.
    if (width_ && count > width_ - column_ + 1) count = width_ - column_ + 1;
    if (count <= 0) return;
    reserve(uint32_t(count));
    for (int32_t i = 0; i < count; ++i) text_[context_->tempUsed + i] = u' ';
    context_->tempUsed = uint16_t(context_->tempUsed + count);
    column_ = uint16_t(column_ + count);
  }

  void send(bool continueLine) {
    // The zero is not part of the length passed on, and tempUsed stays as it is; callers reset it
    // after sending.
    text_[context_->tempUsed] = 0;
    if (file_) {
      // Each send overwrites answer_, so a statement that breaks into several lines answers the
      // status of the last one.
      answer_ = file_->write(context_, text_, context_->tempUsed, continueLine, file_->file);
    } else {
      int32_t request = continueLine ? RequestOutputText : RequestOutputLine;
      answer_ = sendHostRequest(*engine(), request, reinterpret_cast<uintptr_t>(text_),
                                reinterpret_cast<void*>(uintptr_t(context_->tempUsed)));
    }
  }

  void storeColumn(uint16_t column) {
    if (file_) file_->column = column;
    else hostOutputColumn(context_) = column;
  }

  void endLine() {
    send(false);
    context_->tempUsed = 0;
    column_ = 1;
    // Should a later item raise, the output still stands at the start of a line.
    storeColumn(1);
    lastWasBreak_ = true;
  }

  void tab(int32_t n) {
    // Columns past the width wrap: with width 80, Tab(85) goes to column 5, and Tab(160) gives 0,
    // which the next line makes 1.
    if (width_ && n > width_) n %= width_;
    if (n < 1) n = 1;
    // A column already passed is reached on a new line: at column 10, Tab(5) ends the line and
    // adds 4 blanks. Tab to the current column adds nothing.
    if (n < column_) endLine();
    blanks(n - column_);
  }

  void space(int32_t n) {
    if (width_) {
      n %= width_;
      if (n > width_ - column_) {
        // Only the blanks that did not fit go to the new line. With width 20 and column 18, Spc(5)
        // uses up columns 18 to 20 and leaves 5 + 18 - 20 - 1 = 2.
        n = n + column_ - width_ - 1;
        endLine();
      }
    }
    blanks(n);
  }

  void zone() {
    // The target lies at least one column ahead, so a zone separator always adds a blank or ends
    // the line.
    int32_t target = column_ - column_ % ZoneWidth + ZoneWidth;
    if (width_ && target > width_) {
      endLine();
      return;
    }
    blanks(target - column_);
  }

  void textItem(Value& value) {
    Engine* e = engine();
    const char16_t* text = nullptr;
    uint32_t length = 0;
    uint8_t flags = ItemText;
    Value made;
    setEmpty(made);
    switch (valueType(value)) {
      case ValueType::Empty:
        text = e->emptyString;
        break;
      case ValueType::Null:
        text = e->nullText;
        break;
      case ValueType::Boolean:
        text = value.payload.boolean ? e->trueText : e->falseText;
        break;
      case ValueType::Integer: case ValueType::Long: case ValueType::Single: case ValueType::Double:
      case ValueType::Currency:
        // A value of the host's keeps HostValue: the host may give its text.
        made = value;
        made.type = uint16_t(uint16_t(valueType(value)) | (value.type & HostValue));
        valueToString(&made, e);
        flags |= ItemNumber | ItemRelease;
        break;
      case ValueType::Error:
        // The code is converted as a Long but without ItemNumber, so Print puts no blanks around
        // it.
        setLong(made, value.payload.errorCode);
        made.type |= value.type & HostValue;
        valueToString(&made, e);
        flags |= ItemRelease;
        break;
      case ValueType::Date:
        made = value;
        made.type = uint16_t(ValueType::Date);
        if (writeMode_) {
          double serial = value.payload.date;
          // The cast cuts toward zero: 2.5 has both parts (format 3), 0.25 only a time (format 1),
          // and 0 neither (format 0).
          bool hasDate = int64_t(serial) != 0;
          bool hasTime = serial != double(int64_t(serial));
          formatDate(&made, e, writeDateFormats[(hasDate ? 2 : 0) + (hasTime ? 1 : 0)]);
        } else {
          valueToString(&made, e);
        }
        flags |= ItemRelease;
        break;
      case ValueType::String: {
        CellText held = cellText(value);
        text = held.chars;
        length = held.length;
        if (writeMode_) flags |= ItemQuoted;
        break;
      }
      case ValueType::Object: case ValueType::Interface: case ValueType::RecordRef:
      case ValueType::ScriptObject: case ValueType::HostObject:
        raiseError(e, run_error::TypeMismatch);
      default:
        return;  // prints nothing
    }
    if (flags & ItemRelease) {
      text = made.payload.string;
      length = stringLength(text);
    } else if (text && !length && valueType(value) != ValueType::String) {
      // Strings bring their own length, so a String of length 0 is left alone; only the engine's
      // fixed texts are measured here.
      length = stringLength(text);
    }
    struct Release {
      Engine* engine;
      char16_t* string;
      ~Release() { releaseString(engine, string); }
    } release{e, (flags & ItemRelease) ? made.payload.string : nullptr};

    // A sign takes the place of the leading blank: 5 prints as " 5 " and -5 as "-5 ".
    bool blankBefore = !writeMode_ && (flags & ItemNumber) && !(length && (text[0] == u'-' || text[0] == u'+'));
    bool blankAfter = !writeMode_ && (flags & ItemNumber);
    bool quoted = (flags & ItemQuoted) != 0;
    uint32_t added = length + (blankBefore ? 1 : 0) + (blankAfter ? 1 : 0) + (quoted ? 2 : 0);
    // Checked for the whole item at once, so one that does not fit raises before any of its
    // quotes, blanks or text is added.
    reserve(added);
    // Items are not split. With width 20 and column 15 six columns are left, so 7 characters start
    // a new line; at column 1 an overlong item is printed whole.
    if (width_ && column_ != 1 && int32_t(added) > width_ - column_ + 1) endLine();
    if (blankBefore) append(u" ", 1);
    if (quoted) append(u"\"", 1);
    append(text, length);
    if (quoted) append(u"\"", 1);
    if (blankAfter) append(u" ", 1);
    // A line filled to its last column ends at once, not when the next item comes.
    if (width_ && column_ > width_) endLine();
  }

  ExecContext* context_;
  PrintFile* file_;
  int32_t width_;
  bool writeMode_;
  char16_t* text_;
  uint16_t column_;
  uint16_t answer_ = 0;
  bool lastWasBreak_ = false;
  bool lineJustEnded_ = false;
};

}  // namespace

uint16_t printItems(ExecContext* context, uint16_t n, bool continueLine, PrintFile* file, uint16_t width,
                    bool writeMode) {
  Line line(context, file, width, writeMode);
  // The first item is the deepest cell, n - 1 below the top. For n = 0 the subtraction would wrap,
  // so index 0 is taken and the loop does not run.
  Value* first = stackCellFromTop(context, n ? n - 1u : 0u);
  for (uint16_t i = 0; i < n; ++i) line.item(first + i, i + 1 == n);
  // Runs even without items, so an empty Print still ends its line.
  uint16_t answer = line.finish(continueLine);
  popCells(context, n);
  return answer;
}

}  // namespace vkscript
