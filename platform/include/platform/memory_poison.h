// Memory a heap keeps for reuse, marked unusable to the address sanitizer so that a use after
// its release is still caught; no effect in other builds.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define VK_POISON(address, size) ASAN_POISON_MEMORY_REGION(address, size)
#define VK_UNPOISON(address, size) ASAN_UNPOISON_MEMORY_REGION(address, size)
#else
#define VK_POISON(address, size) ((void)(address), (void)(size))
#define VK_UNPOISON(address, size) ((void)(address), (void)(size))
#endif
