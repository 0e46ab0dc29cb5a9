// What this library lacks yet: entries of dialogs not built, each refusing with one result.
#include "not_built.h"
#include "oleui/dialogs.h"
#include "platform/module_resources.h"
#include "platform/system_info.h"

// The Busy dialog needs the language library, which is not chosen in this build.
extern "C" UINT OleUIBusy(LPOLEUIBUSY /*busy*/) { return OLEUI_ERR_NOLIBRARYPATH; }

// No language library can be chosen in this build: resources come from the program's own module,
// as they do while nothing is chosen.
bool useResourceLibrary(HINSTANCE* module, UINT* /*failure*/) {
    if (module) *module = nullptr;
    return true;
}
extern "C" int OleUILoadString(UINT id, LPSTR buffer, int size) {
    if (buffer && size > 0) buffer[0] = '\0';
    return LoadStringA(nullptr, id, buffer, size);
}
CLIPFORMAT oleUIClipboardFormat(OleUIFormat /*which*/) { return 0; }

// The platform has no clipboard format table yet.
CLIPFORMAT clipboardFormatOfName(LPCSTR /*name*/) { return 0; }

// The platform cannot create, save or run embedded objects yet.
HRESULT queryCreateFromData(IDataObject* /*data*/) { return S_FALSE; }
HRESULT queryLinkFromData(IDataObject* /*data*/) { return S_FALSE; }
HRESULT saveObject(IPersistStorage* /*object*/, IStorage* /*storage*/, BOOL /*sameAsLoad*/) { return E_NOTIMPL; }
HRESULT setContainedObject(IUnknown* /*object*/, BOOL /*contained*/) { return E_NOTIMPL; }

// Nothing chosen: the version decides the shell, and there is no help file.
bool oleUINewShell() { return (GetVersion() & 0xFF) >= 4; }
LPCSTR oleUIHelpFileName() { return ""; }

extern "C" UINT OleUIInitLanguage(LPCSTR /*language*/) { return OLEUI_ERR_NOLIBRARYPATH; }
extern "C" BOOL OleUIUnloadResources() { return TRUE; }
extern "C" BOOL RegisterHatchWindowClass(HINSTANCE /*instance*/) { return FALSE; }
