// The language resource module (message and keyword texts): its file name and where it is looked for.
#include <cctype>
#include <cstdio>
#include "engine/engine_internal.h"
#include "engine/not_built.h"
#include "platform/modules.h"

namespace vkscript {

namespace {
// Builds the file name of a language's resource module and loads it, first by the bare name
// through the host's resource service, then by full path from the engine library's folder. A null
// answer means the code was malformed or neither attempt gave a module.
constexpr uint32_t libraryPathCapacity = 262;
}  // namespace

bool languageModuleFileName(const char* code, char* buffer, size_t capacity) {
    // A one-letter code fails on its terminator, so nothing beyond the string is read; characters
    // after the second are ignored.
    if (!code || !std::isalpha(static_cast<unsigned char>(code[0])) ||
        !std::isalpha(static_cast<unsigned char>(code[1])))
        return false;
    char upper[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                     static_cast<char>(std::toupper(static_cast<unsigned char>(code[1]))), 0};
    // Code "de" gives "vklng30DE.res", 13 characters. snprintf answers the length the full name
    // needs, so a result of `capacity` or more means it was cut and is refused.
    int n = std::snprintf(buffer, capacity, "%s%d%d%.2s.%s", "vklng", 3, 0, upper, "res");
    return n > 0 && static_cast<size_t>(n) < capacity;
}

ResourceModuleHandle loadLanguageResources(HostServices& services, const char* code) {
    char fileName[32];
    if (!languageModuleFileName(code, fileName, sizeof fileName)) return nullptr;
    ResourceService* resources = services.resources;
    if (ResourceModuleHandle module = resources->loadModule(languageModuleKind, fileName, resourceFlags)) return module;

    // Beside the engine library itself.
    char path[libraryPathCapacity];
    HMODULE library = engineLibraryInstance();
    if (!library || GetModuleFileNameA(library, path, sizeof path) == 0) return nullptr;
    if (services.files->cutToFolder(path) < 0) return nullptr;
    if (services.files->appendName(path, sizeof path, fileName) < 0) return nullptr;
    return resources->loadModule(languageModuleKind, path, resourceFlags);
}

}  // namespace vkscript
