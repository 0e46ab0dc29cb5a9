// Weak defaults of the seams towards dates, host requests and the running module.
#include "core/error_raise.h"
#include "runtime/value_seams.h"

#include "module/module_store.h"
#include "core/engine_record.h"
#include "runtime/exec_context.h"
#include "runtime/conversions.h"
#include "runtime/number_text.h"

namespace vkscript {

__attribute__((weak)) int parseDateText(Engine*, const char16_t*, const char16_t*, int, Value*) {
  return 0;
}

__attribute__((weak)) void formatDate(Value*, Engine* engine, const char16_t*) {
  raiseInternalError(engine, 3, 1125);
}

__attribute__((weak)) int requestHostValueText(Engine*, Value*) { return 1; }

int runningCompareOption(Engine* engine) {
  const ExecContext* context = engine->currentContext;
  return context && context->regs.module ? context->regs.module->compareOption : 0;
}

// Settings 8 and 9 as the locale cache holds them once read; the documented defaults before.
__attribute__((weak)) NumberLocale numberLocale(Engine* engine) {
  NumberLocale locale;
  const LocaleCache& cache = engine->locale;
  if ((cache.textRead & 0x01) && cache.shortTexts[0][0]) locale.decimal = cache.shortTexts[0][0];
  if (cache.textRead & 0x02) locale.thousands = cache.shortTexts[1][0];
  return locale;
}

}  // namespace vkscript
