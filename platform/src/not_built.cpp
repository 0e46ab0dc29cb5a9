// Calls declared but not built yet: each answers E_NOTIMPL (or its call's failure) until its
// real code lands, which must delete the entry here.
#include "platform/class_ids.h"
#include "platform/com.h"
#include "platform/registry.h"

namespace {
// Answers COM, class name, registry and profile calls with fixed results and keeps no state. The
// calls that return an HRESULT give E_NOTIMPL, the Reg calls return kNotBuilt, and the counting,
// loading and reset functions at the end return zero, false, empty text or nothing. Callers
// therefore take their failure paths.
constexpr LONG kNotBuilt = 50;  // ERROR_NOT_SUPPORTED
}

extern "C" {
// A supplied out pointer is set to null before the failure, so a caller that releases whatever it
// was given finds nothing to release.
HRESULT CoGetMalloc(DWORD, IMalloc** out) { if (out) *out = nullptr; return E_NOTIMPL; }
HRESULT CoRegisterClassObject(REFCLSID, IUnknown*, DWORD, DWORD, DWORD* cookie) { if (cookie) *cookie = 0; return E_NOTIMPL; }
HRESULT CoRevokeClassObject(DWORD) { return E_NOTIMPL; }
HRESULT CoGetClassObject(REFCLSID, DWORD, void*, REFIID, void** out) { if (out) *out = nullptr; return E_NOTIMPL; }
HRESULT CoCreateInstance(REFCLSID, IUnknown*, DWORD, REFIID, void** out) { if (out) *out = nullptr; return E_NOTIMPL; }
HRESULT OleInitialize(IMalloc*) { return E_NOTIMPL; }
void OleUninitialize() {}
DWORD OleBuildVersion() { return 0; }
HRESULT CoRegisterMessageFilter(IMessageFilter*, IMessageFilter** old) { if (old) *old = nullptr; return E_NOTIMPL; }
HRESULT CoLockObjectExternal(IUnknown*, BOOL, BOOL) { return E_NOTIMPL; }
HRESULT CoDisconnectObject(IUnknown*, DWORD) { return E_NOTIMPL; }

// The CLSID is left unwritten, unlike the string and interface outputs here, so the caller must go
// by the result.
HRESULT CLSIDFromProgID(LPCOLESTR, CLSID*) { return E_NOTIMPL; }
HRESULT ProgIDFromCLSID(REFCLSID, LPOLESTR* out) { if (out) *out = nullptr; return E_NOTIMPL; }
HRESULT CLSIDFromString(LPCOLESTR, CLSID*) { return E_NOTIMPL; }
HRESULT StringFromCLSID(REFCLSID, LPOLESTR* out) { if (out) *out = nullptr; return E_NOTIMPL; }
// 0 is the count of characters written, so the buffer keeps whatever it held.
int StringFromGUID2(REFGUID, LPOLESTR, int) { return 0; }
BOOL CoIsOle1Class(REFCLSID) { return FALSE; }
HRESULT CoTreatAsClass(REFCLSID, REFCLSID) { return E_NOTIMPL; }
HRESULT CoGetTreatAsClass(REFCLSID, CLSID*) { return E_NOTIMPL; }

// The Reg calls leave their outputs untouched, the key handle and sizes included; only the nonzero
// return tells the caller that nothing was filled in.
LONG RegOpenKeyA(HKEY, LPCSTR, HKEY*) { return kNotBuilt; }
LONG RegOpenKeyExA(HKEY, LPCSTR, DWORD, REGSAM, HKEY*) { return kNotBuilt; }
LONG RegCreateKeyA(HKEY, LPCSTR, HKEY*) { return kNotBuilt; }
LONG RegCreateKeyExA(HKEY, LPCSTR, DWORD, LPSTR, DWORD, REGSAM, void*, HKEY*, DWORD*) { return kNotBuilt; }
LONG RegCloseKey(HKEY) { return kNotBuilt; }
LONG RegDeleteKeyA(HKEY, LPCSTR) { return kNotBuilt; }
LONG RegDeleteValueA(HKEY, LPCSTR) { return kNotBuilt; }
LONG RegQueryValueA(HKEY, LPCSTR, LPSTR, LONG*) { return kNotBuilt; }
LONG RegQueryValueExA(HKEY, LPCSTR, DWORD*, DWORD*, BYTE*, DWORD*) { return kNotBuilt; }
LONG RegSetValueA(HKEY, LPCSTR, DWORD, LPCSTR, DWORD) { return kNotBuilt; }
LONG RegSetValueExA(HKEY, LPCSTR, DWORD, DWORD, const BYTE*, DWORD) { return kNotBuilt; }
LONG RegEnumKeyA(HKEY, DWORD, LPSTR, DWORD) { return kNotBuilt; }
LONG RegEnumValueA(HKEY, DWORD, LPSTR, DWORD*, DWORD*, DWORD*, BYTE*, DWORD*) { return kNotBuilt; }
LONG RegQueryInfoKeyA(HKEY, LPSTR, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, DWORD*, FILETIME*) { return kNotBuilt; }
// Answers as for an entry that is absent. A negative default passes through the unsigned cast, so
// -1 comes back as 0xFFFFFFFF.
UINT GetProfileIntA(LPCSTR, LPCSTR, INT defaultValue) { return static_cast<UINT>(defaultValue); }
}

void comFailGetMalloc(bool) {}
long comRegisteredFactories() { return 0; }
long comExternalLockCount(IUnknown*) { return 0; }
long comLockedIdentities() { return 0; }
long comDisconnectCalls() { return 0; }
void comReset() {}
// False comes without details: the error structure is not filled in.
bool registryLoadText(std::string_view, RegistryTextError*) { return false; }
bool registryLoadFile(const std::string&, RegistryTextError*) { return false; }
std::string registrySaveText() { return {}; }
bool registrySaveFile(const std::string&) { return false; }
void registryReset() {}
long registryOpenKeys() { return 0; }
