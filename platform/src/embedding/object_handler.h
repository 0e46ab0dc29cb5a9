// The object the platform hands out for an embedded, linked or static object: the handler round
// a server's object (aggregated while it runs), a link on its source, or a static picture. One
// class with a kind, as the three share the cache, the views, the advise holders and persistence.
#pragma once
#include "platform/ole_embedding.h"
#include "presentation_cache.h"

namespace embedding {

enum class HandlerKind { embedding, link, picture };

class ObjectHandler;

// A new handler with one reference on its controlling unknown (the inner one when not aggregated).
ObjectHandler* newObjectHandler(HandlerKind kind, REFCLSID clsid, IUnknown* outer);
IUnknown* innerUnknownOf(ObjectHandler* handler);
// What creation needs beyond the interfaces.
HRESULT handlerInitNew(ObjectHandler* handler, IStorage* storage);
HRESULT handlerAddCache(ObjectHandler* handler, DWORD render, FORMATETC* format);
HRESULT handlerRun(ObjectHandler* handler);
// Loads a file into the running server (IPersistFile::Load).
HRESULT handlerLoadFile(ObjectHandler* handler, LPCOLESTR fileName);
// The picture of a static object.
HRESULT handlerSetPicture(ObjectHandler* handler, const FORMATETC& format, const STGMEDIUM& medium);

}  // namespace embedding
