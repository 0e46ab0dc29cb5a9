// Calls into parts of the library and the platform that are not built yet; each answers as if
// what it needs were missing, until the real code replaces it in not_built.cpp.
#pragma once
#include "platform/data_transfer.h"
#include "platform/persist.h"
#include "platform/windows.h"

// The platform's object calls that are not built yet: whether OLE can create an embedded object
// or a link from the data (OleQueryCreateFromData, OleQueryLinkFromData), save an object into a
// storage (OleSave) and mark an object as contained (OleSetContainedObject).
HRESULT queryCreateFromData(IDataObject* data);
HRESULT queryLinkFromData(IDataObject* data);
HRESULT saveObject(IPersistStorage* object, IStorage* storage, BOOL sameAsLoad);
HRESULT setContainedObject(IUnknown* object, BOOL contained);

// The hatch window's class.
extern "C" BOOL RegisterHatchWindowClass(HINSTANCE instance);
