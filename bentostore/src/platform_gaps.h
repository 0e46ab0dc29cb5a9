// Platform calls this library needs that the platform layer does not offer yet: pointer probes.
#pragma once
#include <cstddef>
#include "platform/storage.h"

// Pointer probes: null and addresses below 64 KiB are bad; nothing else can be seen here.
bool benReadable(const void* p, std::size_t size);
bool benWritable(void* p, std::size_t size);
