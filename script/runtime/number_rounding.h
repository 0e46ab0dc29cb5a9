// Rounding of Doubles to a number of decimal digits, ties to even or away from zero.
#pragma once

// Visible outside the library: the test program calls these entry points directly.
#pragma GCC visibility push(default)

namespace vkscript {

// x rounded to n decimal digits (n < 0 rounds to tens, hundreds...). A fraction within the
// tolerance of one half is a tie.
double roundNumber(double x, int digits);
double roundNumberAwayFromZero(double x, int digits);

}  // namespace vkscript

#pragma GCC visibility pop
