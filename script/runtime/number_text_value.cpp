// Number text for the engine: parsing with its locale characters and the default text of a cell
// made a String.
#include "core/engine_record.h"
#include "core/error_raise.h"
#include "runtime/number_text.h"
#include "runtime/script_string.h"
#include "runtime/value_seams.h"
#include "vkscript/error_frames.h"

namespace vkscript {

int parseLocaleNumber(Engine* engine, const char16_t* text, int length, Value* cell, int target,
                      int mode) {
  NumberLocale locale = mode == 0 ? numberLocale(engine) : NumberLocale{u'.', 0};
  return parseNumberText(text, length, cell, target,
                         mode == 0 ? NumberForm::Locale : NumberForm::Plain, locale);
}

int numberToText(Engine* engine, Value* cell) {
  ValueType t = valueType(*cell);
  if (t == ValueType::Date) {
    Value date = *cell;
    if (runTrapped(engine->services->errors, [&] { formatDate(&date, engine, nullptr); })) return NotANumber;
    *cell = date;
    return 0;
  }
  if (t == ValueType::Boolean) {
    char16_t* text = addStringRef(engine, cell->payload.boolean ? engine->trueText : engine->falseText);
    cell->payload.bits = 0;
    cell->payload.string = text;
    cell->type = uint16_t(ValueType::String);
    return 0;
  }
  char16_t text[NumberTextCapacity];
  int length = formatNumberText(cell, numberLocale(engine).decimal, text);
  if (length == -6) raiseError(engine, 6);
  if (length < 0) return NotANumber;
  char16_t* string = newStringFromText(engine, text, uint32_t(length));
  cell->payload.bits = 0;
  cell->payload.string = string;
  cell->type = uint16_t(ValueType::String);
  return 0;
}

}  // namespace vkscript
