// Pointer probes: whether a range can be read, written or run, from the mapping permissions of
// the process. Null and addresses below 64 KiB are bad; freed heap memory is still mapped and so
// cannot be told apart from live memory. The caller's stack and the main heap are answered
// without a system call; other memory is asked of the kernel each time.
#pragma once
#include "platform/export.h"
#include "platform/modules.h"

using UINT_PTR = uintptr_t;

extern "C" {
// A size of 0 is never bad.
VKPLATFORM_API BOOL IsBadReadPtr(const void* address, UINT_PTR size);
VKPLATFORM_API BOOL IsBadWritePtr(LPVOID address, UINT_PTR size);
VKPLATFORM_API BOOL IsBadCodePtr(FARPROC address);
// Reads up to the terminator or `maxCharacters` characters, whichever comes first; a maximum of
// 0 is never bad.
VKPLATFORM_API BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR maxCharacters);
VKPLATFORM_API BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR maxCharacters);
}
