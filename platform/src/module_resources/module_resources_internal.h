// Inside the module resources area: the resource module behind a module handle.
#pragma once
#include <string>
#include "platform/module_resources.h"
#include "platform/resources.h"

namespace vkres {

// The resources of a data-file module or of a shared library (null when it has none).
const ResourceModule* resourcesOf(HMODULE module);
// The file a data-file module of this name is read from: "/" for "\\"; a bare name ("ole2.dll")
// is a resource module beside this library, its extension replaced by ".res".
std::string dataFilePath(LPCSTR name);
// FreeLibrary of a data-file module: true when the handle was one.
bool freeDataFile(HMODULE module);
// A resource by integer id or name, as FindResourceA takes them.
bool findResource(const ResourceModule* m, uint16_t type, LPCSTR name, const uint8_t** data, size_t* size);
// Bytes from `p` to the end of the found resource holding it; 0 when no found resource holds it
// (memory of the caller's, whose size is not known).
size_t foundResourceBytesFrom(const void* p);

}  // namespace vkres
