// Platform calls this library needs that the platform layer does not offer yet: the file-time
// clock and pointer probes.
#pragma once
#include <cstddef>
#include "platform/storage.h"

// The current time as a FILETIME (100 ns units since 1601).
FILETIME benFileTimeNow();
// Pointer probes: null and addresses below 64 KiB are bad; nothing else can be seen here.
bool benReadable(const void* p, std::size_t size);
bool benWritable(void* p, std::size_t size);
