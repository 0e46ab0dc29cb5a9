// Platform calls this library needs that the platform layer does not offer yet: the file-time
// clock, pointer probes and the class of a file that is not a container.
#pragma once
#include <cstddef>
#include "platform/storage.h"

// The current time as a FILETIME (100 ns units since 1601).
FILETIME benFileTimeNow();
// Pointer probes: null and addresses below 64 KiB are bad; nothing else can be seen here.
bool benReadable(const void* p, std::size_t size);
bool benWritable(void* p, std::size_t size);
// The class of a plain file through the platform's GetClassFile when it exists.
HRESULT benPlatformClassFile(const char16_t* name, CLSID* clsid);
