// Number text for the engine: parsing with its locale characters and the default text of a cell
// made a String.
#include "core/engine_record.h"
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/number_text.h"
#include "runtime/script_string.h"
#include "runtime/date_text.h"
#include "vkscript/error_frames.h"

namespace vkscript {

// Settings 8 and 9 as the locale cache holds them once read; the documented defaults before.
NumberLocale numberLocale(Engine* engine) {
  NumberLocale locale;
  const LocaleCache& cache = engine->locale;
  // An empty decimal text keeps the '.' default, because a decimal character of 0 could not be
  // written or matched.
  if ((cache.textRead & 0x01) && cache.shortTexts[0][0]) locale.decimal = cache.shortTexts[0][0];
  // Here a first character of 0 is taken over as it stands, since 0 means that there is no
  // thousands separator.
  if (cache.textRead & 0x02) locale.thousands = cache.shortTexts[1][0];
  return locale;
}

int parseLocaleNumber(Engine* engine, const char16_t* text, int length, Value* cell, int target,
                      int mode) {
  // Mode 0 is the locale form. Every other mode reads '.' as the decimal character and has no
  // separator, whatever the engine's settings are.
  NumberLocale locale = mode == 0 ? numberLocale(engine) : NumberLocale{u'.', 0};
  return parseNumberText(text, length, cell, target,
                         mode == 0 ? NumberForm::Locale : NumberForm::Plain, locale);
}

int numberToText(Engine* engine, Value* cell) {
  ValueType t = valueType(*cell);
  if (t == ValueType::Date) {
    // formatDate works on a copy and runs trapped, so a date that cannot be written leaves the
    // caller's cell as it was.
    Value date = *cell;
    if (runTrapped(engine->services->errors, [&] { formatDate(&date, engine, nullptr); })) return NotANumber;
    *cell = date;
    return 0;
  }
  if (t == ValueType::Boolean) {
    char16_t* text = addStringRef(engine, cell->payload.boolean ? engine->trueText : engine->falseText);
    // All payload bits are cleared first, so nothing of the old number stays beside the pointer
    // where a pointer is narrower than the payload.
    cell->payload.bits = 0;
    cell->payload.string = text;
    cell->type = uint16_t(ValueType::String);
    return 0;
  }
  char16_t text[NumberTextCapacity];
  int length = formatNumberText(cell, numberLocale(engine).decimal, text);
  // A non-finite Double ends here as a raised Overflow, not as an answer; the cell is still
  // unchanged then.
  if (length == -6) raiseError(engine, run_error::Overflow);
  if (length < 0) return NotANumber;
  char16_t* string = newStringFromText(engine, text, uint32_t(length));
  cell->payload.bits = 0;
  cell->payload.string = string;
  cell->type = uint16_t(ValueType::String);
  return 0;
}

}  // namespace vkscript
