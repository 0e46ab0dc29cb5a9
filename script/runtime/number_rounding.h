// Rounding of Doubles to a number of decimal digits, ties to even or away from zero.
#pragma once

namespace vkscript {

// x rounded to n decimal digits (n < 0 rounds to tens, hundreds...). A fraction within the
// tolerance of one half is a tie.
double roundNumber(double x, int digits);
double roundNumberAwayFromZero(double x, int digits);

}  // namespace vkscript
