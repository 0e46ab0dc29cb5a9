// Decimal rounding. The tie test allows for the representation error of the scaled value: a
// fraction that differs from one half by less than one unit in the fifteenth significant digit of
// the whole part is taken as a tie.
#include "runtime/number_rounding.h"
#include "runtime/math_library.h"

#include <cmath>

namespace vkscript {
namespace {

double roundDigits(double x, int digits, bool tiesAwayFromZero) {
    if (x == 0.0 || digits < -308 || digits > 308) return x;
    double scale = digits == 0 ? 1.0 : mathlib::pow(10.0, digits);
    double y = x * scale;
    if (!std::isfinite(y)) return x;
    double whole = std::trunc(y);
    double fraction = std::fabs(y - whole);
    bool tie;
    if (digits < 0) {
        tie = fraction == 0.5;
    } else {
        int e = whole == 0.0 ? 0 : int(mathlib::floor(mathlib::log10(std::fabs(whole))));
        tie = std::fabs(fraction - 0.5) < mathlib::pow(10.0, e - 15);
    }
    double away = y < 0 ? -1.0 : 1.0;
    if (tie) {
        if (tiesAwayFromZero || mathlib::fmod(whole, 2.0) != 0.0) whole += away;
    } else if (fraction > 0.5) {
        whole += away;
    }
    return whole / scale;
}

}  // namespace

double roundNumber(double x, int digits) { return roundDigits(x, digits, false); }
double roundNumberAwayFromZero(double x, int digits) { return roundDigits(x, digits, true); }

}  // namespace vkscript
