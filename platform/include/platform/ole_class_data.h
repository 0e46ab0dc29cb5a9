// What the registry says of an object class: its status bits, user type names and verbs
// (HKEY_CLASSES_ROOT\CLSID\{...}).
#pragma once
#include "platform/export.h"
#include "platform/ole_objects.h"

extern "C" {
// MiscStatus (decimal), overridden by the MiscStatus\<aspect> subkey; a class without the key
// gives S_OK and 0; REGDB_E_CLASSNOTREG for a class not in the registry.
VKPLATFORM_API HRESULT OleRegGetMiscStatus(REFCLSID clsid, DWORD aspect, DWORD* status);
// The full name is the class key's default value; the other forms AuxUserType\<form>, which
// falls back to the full name when missing. The text comes in task memory.
VKPLATFORM_API HRESULT OleRegGetUserType(REFCLSID clsid, DWORD form, LPOLESTR* userType);
// The Verb\<number> subkeys ("name,flags,attributes") in number order; OLEOBJ_E_NOVERBS without any.
VKPLATFORM_API HRESULT OleRegEnumVerbs(REFCLSID clsid, IEnumOLEVERB** out);
}

// The verbs of a list, handed out by an enumerator of the platform (names copied into task
// memory at each Next, owned by the caller); what OleRegEnumVerbs and objects answering from
// the registry hand out.
VKPLATFORM_API HRESULT newVerbEnumerator(const OLEVERB* verbs, ULONG count, IEnumOLEVERB** out);
