// The unwinder entries of a library or program that links its own hidden C++ run time. They
// forward to the process's one unwinder, the shared libgcc_s, loaded when this object first
// throws or catches: naming it at link time maps and relocates it (and runs its processor
// probe) at every start, while most runs throw nothing. One unwinder for every object still:
// copies of it cannot hand a throw to each other. Made local by the libraries' version script.
#include <unwind.h>

#include "../../platform/include/platform/system_libraries.h"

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

Unwinder load() {
    void* library = loadSystemLibrary(UnwinderLibrary);
    Unwinder u;
    findSystemEntry(library, UnwinderLibrary, "_Unwind_RaiseException", u.raiseException);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_Resume", u.resume);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_Resume_or_Rethrow", u.resumeOrRethrow);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_DeleteException", u.deleteException);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_GetIPInfo", u.getIPInfo);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_GetLanguageSpecificData", u.getLanguageSpecificData);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_GetRegionStart", u.getRegionStart);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_GetDataRelBase", u.getDataRelBase);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_GetTextRelBase", u.getTextRelBase);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_SetGR", u.setGR);
    findSystemEntry(library, UnwinderLibrary, "_Unwind_SetIP", u.setIP);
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
