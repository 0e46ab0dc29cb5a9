// The math library loaded on first use (beside the C library, platform/system_libraries.h); every
// function looked up once.
#include "runtime/math_library.h"

#include "platform/system_libraries.h"

namespace vkscript::mathlib {

namespace {
constexpr const char* MathLibraryName = "libm.so.6";

using Unary = double (*)(double);
using Split = double (*)(double, double*);
using Binary = double (*)(double, double);
using Mode = int (*)();
using SetMode = int (*)(int);

struct Functions {
    Unary acos, asin, atan, cos, exp, floor, log, log10, nearbyint, sin, sqrt, tan;
    Binary atan2, fmod, pow;
    Split modf;
    Mode fegetround;
    SetMode fesetround;
};

Functions loadFunctions() {
    void* library = loadSystemLibrary(MathLibraryName);
    Functions f;
    findSystemEntry(library, MathLibraryName, "acos", f.acos);
    findSystemEntry(library, MathLibraryName, "asin", f.asin);
    findSystemEntry(library, MathLibraryName, "atan", f.atan);
    findSystemEntry(library, MathLibraryName, "cos", f.cos);
    findSystemEntry(library, MathLibraryName, "exp", f.exp);
    findSystemEntry(library, MathLibraryName, "floor", f.floor);
    findSystemEntry(library, MathLibraryName, "log", f.log);
    findSystemEntry(library, MathLibraryName, "log10", f.log10);
    findSystemEntry(library, MathLibraryName, "nearbyint", f.nearbyint);
    findSystemEntry(library, MathLibraryName, "sin", f.sin);
    findSystemEntry(library, MathLibraryName, "sqrt", f.sqrt);
    findSystemEntry(library, MathLibraryName, "tan", f.tan);
    findSystemEntry(library, MathLibraryName, "atan2", f.atan2);
    findSystemEntry(library, MathLibraryName, "fmod", f.fmod);
    findSystemEntry(library, MathLibraryName, "pow", f.pow);
    findSystemEntry(library, MathLibraryName, "modf", f.modf);
    findSystemEntry(library, MathLibraryName, "fegetround", f.fegetround);
    findSystemEntry(library, MathLibraryName, "fesetround", f.fesetround);
    return f;
}

const Functions& functions() {
    static const Functions loaded = loadFunctions();
    return loaded;
}
}  // namespace

double acos(double x) { return functions().acos(x); }
double asin(double x) { return functions().asin(x); }
double atan(double x) { return functions().atan(x); }
double atan2(double y, double x) { return functions().atan2(y, x); }
double cos(double x) { return functions().cos(x); }
double exp(double x) { return functions().exp(x); }
double floor(double x) { return functions().floor(x); }
double fmod(double x, double y) { return functions().fmod(x, y); }
double log(double x) { return functions().log(x); }
double log10(double x) { return functions().log10(x); }
double modf(double x, double* whole) { return functions().modf(x, whole); }
double nearbyint(double x) { return functions().nearbyint(x); }
double pow(double x, double y) { return functions().pow(x, y); }
double sin(double x) { return functions().sin(x); }
double sqrt(double x) { return functions().sqrt(x); }
double tan(double x) { return functions().tan(x); }

}  // namespace vkscript::mathlib

// The C++ run time's number reader keeps the rounding mode around its conversion; its copy linked
// into this library takes these, so that it too reaches the math library only when it runs. They
// stay inside the library (the libraries' version script makes them local): the compiler knows
// the names as built-ins, which carry the default visibility.
extern "C" {
int fegetround() noexcept { return vkscript::mathlib::functions().fegetround(); }
int fesetround(int mode) noexcept { return vkscript::mathlib::functions().fesetround(mode); }
}
