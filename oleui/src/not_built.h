// Calls into parts of the library and the platform that are not built yet; each answers as if
// what it needs were missing, until the real code replaces it in not_built.cpp.
#pragma once
#include "platform/data_transfer.h"
#include "platform/persist.h"
#include "platform/windows.h"

// The language library's load-on-use rule: the module to take resources from (null: the
// program's own), or false with the loader's failure code.
bool useResourceLibrary(HINSTANCE* module, UINT* failure = nullptr);
extern "C" int OleUILoadString(UINT id, LPSTR buffer, int size);

// The clipboard formats the language library registers, in its order.
enum class OleUIFormat {
    ObjectDescriptor,
    LinkSourceDescriptor,
    EmbedSource,
    EmbeddedObject,
    LinkSource,
    OwnerLink,
    FileName
};
CLIPFORMAT oleUIClipboardFormat(OleUIFormat which);

// The number of a clipboard format name, registering it when new; 0 on failure.
CLIPFORMAT clipboardFormatOfName(LPCSTR name);

// The platform's object calls that are not built yet: whether OLE can create an embedded object
// or a link from the data (OleQueryCreateFromData, OleQueryLinkFromData), save an object into a
// storage (OleSave) and mark an object as contained (OleSetContainedObject).
HRESULT queryCreateFromData(IDataObject* data);
HRESULT queryLinkFromData(IDataObject* data);
HRESULT saveObject(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad);
HRESULT setContainedObject(IUnknown* object, BOOL contained);

// The language library's choice: whether the new shell's file dialog is used, and the help file
// name with its window suffix that the dialogs hand to their owners.
bool oleUINewShell();
LPCSTR oleUIHelpFileName();

// The language library's choice and release, and the hatch window's class: no library is found
// and nothing is registered in this build.
extern "C" UINT OleUIInitLanguage(LPCSTR language);
extern "C" BOOL OleUIUnloadResources();
extern "C" BOOL RegisterHatchWindowClass(HINSTANCE instance);
