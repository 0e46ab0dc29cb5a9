// Fuzz target: any text given to the number parsers and the 16-bit formatter is refused or read
// safely, and what parses prints back within its bounded buffer and parses again.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "runtime/number_text.h"
#include "runtime/wide_format.h"

using namespace vkscript;

namespace {

void check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace

// The first two bytes choose the options and the rest is UTF-16 text. For example, a first byte of
// 0x85 (133) gives target 133 % 9 = 7 and, with its high bit set, the Plain form.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  int target = data[0] % 9;
  NumberForm form = (data[0] & 0x80) ? NumberForm::Plain : NumberForm::Locale;
  NumberLocale locale = (data[1] & 1) ? NumberLocale{u',', u'.'} : NumberLocale{};
  size_t count = (size - 2) / 2;
  char16_t text[600];
  // Leaves the last of the 600 units for the terminator. An odd trailing byte was already dropped
  // by the division.
  if (count > 599) count = 599;
  std::memcpy(text, data + 2, count * 2);
  text[count] = 0;

  Value cell;
  setEmpty(cell);
  int answer = parseNumberText(text, int(count), &cell, target, form, locale);
  check(answer == NumberParsed || answer == NotANumber || answer == NumberOutOfRange || answer == NumberTooSmall);
  if (answer == NumberParsed && valueType(cell) != ValueType::Date) {  // dates have no number text
    ValueType t = valueType(cell);
    check(t == ValueType::Empty || isNumericType(t));
    // Targets 2 to 6 must produce exactly the type of that number; for the others any numeric type
    // or Empty passes.
    if (target >= 2 && target <= 6) check(t == ValueType(target));
    char16_t printed[NumberTextCapacity];
    int length = formatNumberText(&cell, u'.', printed);
    check(length >= 0 && length < NumberTextCapacity && printed[length] == 0);
    if (t == ValueType::Double || t == ValueType::Currency || t == ValueType::Long) {
      Value again;
      setEmpty(again);
      // Only success is required here; the second value is not compared with the first.
      check(parseNumberText(printed, length, &again, int(t), NumberForm::Plain, NumberLocale{}) == NumberParsed);
    }
  }

  // 1e300 written out in full has 301 digits, far more than the 64 units of the output buffer.
  FormatInsert inserts[2] = {FormatInsert::ofText(u"insert"), FormatInsert::ofReal(1e300)};
  char16_t out[64];
  int r = wideFormat(out, 64, text, inserts, data[1] % 3);
  if (r == 0) {
    int end = 0;
    while (end < 64 && out[end]) ++end;
    // Reaching 64 means the formatter reported success without a terminator inside the buffer.
    check(end < 64);
  }
  return 0;
}
