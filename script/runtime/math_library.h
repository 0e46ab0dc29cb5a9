// The C math library's functions that the run time and the compiler use, reached through the
// library loaded when a script first needs one: most runs compute no sine, and a library named
// at link time is mapped and relocated at every start.
#pragma once

namespace vkscript::mathlib {

double acos(double x);
double asin(double x);
double atan(double x);
double atan2(double y, double x);
double cos(double x);
double exp(double x);
double floor(double x);
double fmod(double x, double y);
double log(double x);
double log10(double x);
double modf(double x, double* whole);
double nearbyint(double x);
double pow(double x, double y);
double sin(double x);
double sqrt(double x);
double tan(double x);

}  // namespace vkscript::mathlib
