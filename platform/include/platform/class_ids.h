// Class identifiers as text and through the registry: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}",
// program ids, OLE 1 classes and emulation (TreatAs).
#pragma once
#include "platform/export.h"
#include "platform/guid.h"
#include "platform/result_codes.h"

// The length of a braced class string with its terminator.
inline constexpr int GUID_STRING_CHARS = 39;

extern "C" {
// From HKEY_CLASSES_ROOT\<progId>\CLSID; CO_E_CLASSSTRING when missing or malformed.
VKPLATFORM_API HRESULT CLSIDFromProgID(LPCOLESTR progId, CLSID* out);
// The default value of CLSID\{..}\ProgID in task memory; REGDB_E_CLASSNOTREG without one.
VKPLATFORM_API HRESULT ProgIDFromCLSID(REFCLSID clsid, LPOLESTR* out);
// A braced class string (either case), or a program id; CO_E_CLASSSTRING otherwise.
VKPLATFORM_API HRESULT CLSIDFromString(LPCOLESTR text, CLSID* out);
// The braced upper-case string in task memory.
VKPLATFORM_API HRESULT StringFromCLSID(REFCLSID clsid, LPOLESTR* out);
// Writes the braced upper-case string; the characters written with the terminator, 0 when the
// buffer is smaller than 39.
VKPLATFORM_API int StringFromGUID2(REFGUID guid, LPOLESTR buffer, int bufferChars);
// TRUE when the registry marks the class as an OLE 1 class (CLSID\{..}\Ole1Class).
VKPLATFORM_API BOOL CoIsOle1Class(REFCLSID clsid);
// Makes old emulated by new (CLSID\{old}\TreatAs); CLSID_NULL or new == old removes it.
// REGDB_E_CLASSNOTREG when CLSID\{old} does not exist.
VKPLATFORM_API HRESULT CoTreatAsClass(REFCLSID oldClass, REFCLSID newClass);
// The class old is emulated by (followed to its end); old itself and S_FALSE without one.
VKPLATFORM_API HRESULT CoGetTreatAsClass(REFCLSID oldClass, CLSID* out);
}
