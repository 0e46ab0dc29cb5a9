// The math library loaded on first use: found beside the C library the process already runs
// with (asked of the loader), else by its name; every function looked up once.
#include "runtime/math_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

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

void* openMathLibrary() {
    // The folder of the C library holds its math library: taking it from there spares the search
    // along this library's run path.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&std::strlen), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path.replace(slash + 1, std::string::npos, MathLibraryName);
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return handle;
        }
    }
    return dlopen(MathLibraryName, RTLD_NOW | RTLD_LOCAL);
}

template <class F>
void find(void* library, F& function, const char* name) {
    function = reinterpret_cast<F>(dlsym(library, name));
    if (function) return;
    // The C library's own math library always has these: without it nothing can be computed.
    std::fprintf(stderr, "vkscript: %s has no %s\n", MathLibraryName, name);
    std::abort();
}

Functions loadFunctions() {
    void* library = openMathLibrary();
    if (!library) {
        std::fprintf(stderr, "vkscript: %s cannot be loaded: %s\n", MathLibraryName, dlerror());
        std::abort();
    }
    Functions f;
    find(library, f.acos, "acos");
    find(library, f.asin, "asin");
    find(library, f.atan, "atan");
    find(library, f.cos, "cos");
    find(library, f.exp, "exp");
    find(library, f.floor, "floor");
    find(library, f.log, "log");
    find(library, f.log10, "log10");
    find(library, f.nearbyint, "nearbyint");
    find(library, f.sin, "sin");
    find(library, f.sqrt, "sqrt");
    find(library, f.tan, "tan");
    find(library, f.atan2, "atan2");
    find(library, f.fmod, "fmod");
    find(library, f.pow, "pow");
    find(library, f.modf, "modf");
    find(library, f.fegetround, "fegetround");
    find(library, f.fesetround, "fesetround");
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
