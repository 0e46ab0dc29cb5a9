// Numeric conversions between Integer, Long, Single, Double, Currency and Date cells.
#include "runtime/conversions.h"
#include "core/error_ids.h"

#include <cfloat>
#include <cmath>

#include "runtime/currency.h"

namespace vkscript {
namespace {

// Converts a numeric cell to another numeric type and reports failure as an error number instead
// of raising it. convertNumber reads the source by its type and passes it to fromLong for whole
// numbers or to fromDouble for the rest, and these use the range helpers before they write. The
// work is done on a copy of the cell, which replaces the original only on success.
constexpr double LongMin = -2147483648.0;
constexpr double LongMax = 2147483647.0;
// Below the smallest denormal Single a value underflows to 0 instead of failing.
constexpr double SingleUnderflow = 1.4012984643248171e-45;

int fromDouble(Value* cell, double d, ValueType target) {
  switch (target) {
    case ValueType::Integer: {
      int32_t n;
      int16_t s;
      // Rounding comes before the Integer range check: 32767.5 rounds to 32768 and overflows,
      // while -32768.5 rounds to the even -32768 and fits.
      if (int e = doubleToRoundedLong(d, &n)) return e;
      if (int e = checkIntegerRange(n, &s)) return e;
      setInteger(*cell, s);
      return 0;
    }
    case ValueType::Long: {
      int32_t n;
      if (int e = doubleToRoundedLong(d, &n)) return e;
      setLong(*cell, n);
      return 0;
    }
    case ValueType::Single: {
      float f;
      if (std::fabs(d) < SingleUnderflow) {
        f = 0.0f;
      } else if (int e = doubleToSingle(d, &f)) {
        return e;
      }
      // A Single fills only part of the payload, so the rest is cleared of the old value's bits.
      cell->payload.bits = 0;
      cell->payload.single = f;
      cell->type = uint16_t(ValueType::Single);
      return 0;
    }
    case ValueType::Currency: {
      int64_t amount;
      if (int e = doubleToCurrency(d, &amount)) return e;
      cell->payload.currency = amount;
      cell->type = uint16_t(ValueType::Currency);
      return 0;
    }
    case ValueType::Double:
    case ValueType::Date:
      cell->payload.dbl = d;
      cell->type = uint16_t(target);
      return 0;
    default:
      return run_error::TypeMismatch;
  }
}

int fromLong(Value* cell, int32_t n, ValueType target) {
  switch (target) {
    case ValueType::Integer: {
      int16_t s;
      if (int e = checkIntegerRange(n, &s)) return e;
      setInteger(*cell, s);
      return 0;
    }
    case ValueType::Long:
      setLong(*cell, n);
      return 0;
    case ValueType::Single:
      cell->payload.bits = 0;
      // Large values lose low digits without an error: 16777217 becomes 16777216.
      cell->payload.single = float(n);
      cell->type = uint16_t(ValueType::Single);
      return 0;
    case ValueType::Currency:
      // Widened before the multiplication, since the product would soon overflow 32 bits; in 64
      // bits every Long fits.
      cell->payload.currency = int64_t(n) * CurrencyScale;
      cell->type = uint16_t(ValueType::Currency);
      return 0;
    default:
      return fromDouble(cell, double(n), target);
  }
}

}  // namespace

int checkIntegerRange(int32_t value, int16_t* result) {
  if (value < -32768 || value > 32767) return run_error::Overflow;
  *result = int16_t(value);
  return 0;
}

int doubleToLong(double value, int32_t* result) {
  // Truncating first lets 2147483647.9 pass as 2147483647.
  double whole = std::trunc(value);
  // Written as a negated test so that NaN, which fails both comparisons, also overflows.
  if (!(whole >= LongMin && whole <= LongMax)) return run_error::Overflow;
  *result = int32_t(whole);
  return 0;
}

int doubleToSingle(double value, float* result) {
  if (std::isnan(value)) return run_error::Overflow;
  // The limit is tested before rounding, so a value just above FLT_MAX fails even if it would
  // round down to it. Infinities fail here too.
  if (std::fabs(value) > double(FLT_MAX)) return run_error::Overflow;
  *result = float(value);
  return 0;
}

int doubleToRoundedLong(double value, int32_t* result) {
  int32_t whole;
  if (int e = doubleToLong(value, &whole)) return e;
  double fraction = std::fabs(value - double(whole));
  // A tie moves away from zero only when the truncated number is odd: 2.5 stays 2, 3.5 becomes 4
  // and -3.5 becomes -4.
  if (fraction > 0.5 || (fraction == 0.5 && (whole & 1) != 0)) {
    // The sign comes from value, not whole, because -0.6 truncates to 0 and still has to become
    // -1.
    if (value < 0) {
      if (whole == INT32_MIN) return run_error::Overflow;
      --whole;
    } else {
      if (whole == INT32_MAX) return run_error::Overflow;
      ++whole;
    }
  }
  *result = whole;
  return 0;
}

int convertNumber(Value* cell, ValueType target) {
  // Relies on the order of ValueType, in which the accepted targets lie between Integer and Date.
  if (target < ValueType::Integer || target > ValueType::Date) return run_error::TypeMismatch;
  // Only InVariant is masked out; a cell with another flag, such as a reference, matches no case
  // and ends as a type mismatch.
  uint16_t word = cell->type & ~InVariant;
  Value converted = *cell;
  int error;
  switch (ValueType(word)) {
    case ValueType::Empty:
      // All bits zero is the value 0 in every target type, so no conversion is needed.
      cell->payload.bits = 0;
      cell->type = uint16_t(target) | InVariant;
      return 0;
    case ValueType::Null:
      return run_error::InvalidUseOfNull;
    case ValueType::Integer:
    case ValueType::Boolean:
      error = fromLong(&converted, cell->payload.integer, target);
      break;
    case ValueType::Long:
      error = fromLong(&converted, cell->payload.longValue, target);
      break;
    case ValueType::Single:
      error = fromDouble(&converted, double(cell->payload.single), target);
      break;
    case ValueType::Double:
    case ValueType::Date:
      error = fromDouble(&converted, cell->payload.dbl, target);
      break;
    case ValueType::Currency:
      // The amount stays untouched, as a detour through Double would lose digits in amounts beyond
      // 2^53.
      if (target == ValueType::Currency) {
        cell->type = uint16_t(ValueType::Currency);
        return 0;
      }
      // An amount of 25000 becomes 2.5 here, and 2 for a Long target.
      error = fromDouble(&converted, currencyToDouble(cell->payload.currency), target);
      break;
    default:
      return run_error::TypeMismatch;
  }
  if (error) return error;
  *cell = converted;
  return 0;
}

}  // namespace vkscript
