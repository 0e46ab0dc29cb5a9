// The unwinder entries of a library or program that links its own hidden C++ run time. They
// forward to the process's one unwinder, the shared libgcc_s, loaded when this object first
// throws or catches: naming it at link time maps and relocates it (and runs its processor
// probe) at every start, while most runs throw nothing. One unwinder for every object still:
// copies of it cannot hand a throw to each other. Made local by the libraries' version script.
#include <dlfcn.h>
#include <unwind.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
constexpr const char* UnwinderLibrary = "libgcc_s.so.1";

struct Unwinder {
    decltype(&_Unwind_RaiseException) raiseException;
    decltype(&_Unwind_Resume) resume;
    decltype(&_Unwind_Resume_or_Rethrow) resumeOrRethrow;
    decltype(&_Unwind_DeleteException) deleteException;
    decltype(&_Unwind_GetIPInfo) getIPInfo;
    decltype(&_Unwind_GetLanguageSpecificData) getLanguageSpecificData;
    decltype(&_Unwind_GetRegionStart) getRegionStart;
    decltype(&_Unwind_GetDataRelBase) getDataRelBase;
    decltype(&_Unwind_GetTextRelBase) getTextRelBase;
    decltype(&_Unwind_SetGR) setGR;
    decltype(&_Unwind_SetIP) setIP;
};

// Beside the C library the process runs with (asked of the loader), which spares the search along
// a run path; else by its name.
void* openUnwinder() {
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&std::strlen), &info) && info.dli_fname) {
        std::string path = info.dli_fname;
        auto slash = path.rfind('/');
        if (slash != std::string::npos) {
            path.replace(slash + 1, std::string::npos, UnwinderLibrary);
            if (void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL)) return handle;
        }
    }
    return dlopen(UnwinderLibrary, RTLD_NOW | RTLD_GLOBAL);
}

[[noreturn]] void unwinderMissing(const char* what) {
    std::fprintf(stderr, "%s: %s\n", UnwinderLibrary, what);
    std::abort();
}

template <class F>
void find(void* library, F& entry, const char* name) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    if (!entry) unwinderMissing(name);
}

Unwinder load() {
    void* library = openUnwinder();
    if (!library) unwinderMissing(dlerror());
    Unwinder u;
    find(library, u.raiseException, "_Unwind_RaiseException");
    find(library, u.resume, "_Unwind_Resume");
    find(library, u.resumeOrRethrow, "_Unwind_Resume_or_Rethrow");
    find(library, u.deleteException, "_Unwind_DeleteException");
    find(library, u.getIPInfo, "_Unwind_GetIPInfo");
    find(library, u.getLanguageSpecificData, "_Unwind_GetLanguageSpecificData");
    find(library, u.getRegionStart, "_Unwind_GetRegionStart");
    find(library, u.getDataRelBase, "_Unwind_GetDataRelBase");
    find(library, u.getTextRelBase, "_Unwind_GetTextRelBase");
    find(library, u.setGR, "_Unwind_SetGR");
    find(library, u.setIP, "_Unwind_SetIP");
    return u;
}

const Unwinder& unwinder() {
    static const Unwinder loaded = load();
    return loaded;
}
}  // namespace

extern "C" {
_Unwind_Reason_Code _Unwind_RaiseException(_Unwind_Exception* exception) {
    return unwinder().raiseException(exception);
}
void _Unwind_Resume(_Unwind_Exception* exception) { unwinder().resume(exception); }
_Unwind_Reason_Code _Unwind_Resume_or_Rethrow(_Unwind_Exception* exception) {
    return unwinder().resumeOrRethrow(exception);
}
void _Unwind_DeleteException(_Unwind_Exception* exception) { unwinder().deleteException(exception); }
_Unwind_Ptr _Unwind_GetIPInfo(_Unwind_Context* context, int* beforeInsn) {
    return unwinder().getIPInfo(context, beforeInsn);
}
void* _Unwind_GetLanguageSpecificData(_Unwind_Context* context) { return unwinder().getLanguageSpecificData(context); }
_Unwind_Ptr _Unwind_GetRegionStart(_Unwind_Context* context) { return unwinder().getRegionStart(context); }
_Unwind_Ptr _Unwind_GetDataRelBase(_Unwind_Context* context) { return unwinder().getDataRelBase(context); }
_Unwind_Ptr _Unwind_GetTextRelBase(_Unwind_Context* context) { return unwinder().getTextRelBase(context); }
void _Unwind_SetGR(_Unwind_Context* context, int index, _Unwind_Word value) { unwinder().setGR(context, index, value); }
void _Unwind_SetIP(_Unwind_Context* context, _Unwind_Ptr ip) { unwinder().setIP(context, ip); }
}
