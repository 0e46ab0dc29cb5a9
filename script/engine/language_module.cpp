// The language resource module (message and keyword texts) and message texts loaded from it.
#include <cctype>
#include <cstdio>
#include "engine/engine_internal.h"
#include "engine/subsystem_hooks.h"
#include "platform/modules.h"

namespace vkscript {

namespace {
constexpr uint32_t libraryPathCapacity = 262;
constexpr uint32_t messageBufferSize = 256;
}  // namespace

bool languageModuleFileName(const char* code, char* buffer, size_t capacity) {
  if (!code || !std::isalpha(static_cast<unsigned char>(code[0])) ||
      !std::isalpha(static_cast<unsigned char>(code[1])))
    return false;
  char upper[3] = {static_cast<char>(std::toupper(static_cast<unsigned char>(code[0]))),
                   static_cast<char>(std::toupper(static_cast<unsigned char>(code[1]))), 0};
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

char16_t* loadMessageString(Engine& engine, uint32_t number, uint32_t fallback) {
  char text[messageBufferSize];
  ResourceService* resources = engine.resourceService;
  int32_t length = resources->loadText(engine.languageModule, number, text, sizeof text, resourceFlags);
  if (length <= 0 && fallback) length = resources->loadText(engine.languageModule, fallback, text, sizeof text, resourceFlags);
  if (length <= 0) return nullptr;
  text[length < int32_t(sizeof text) ? length : sizeof text - 1] = 0;
  // Every host-form character takes at least one byte, so the wide text fits the same count.
  char16_t wide[messageBufferSize];
  int32_t written = engine.stringConverter->convertTerminated(text, wide, charset::hostNative, charset::engine);
  if (written < 0) return nullptr;
  wide[messageBufferSize - 1] = 0;
  uint32_t count = 0;
  while (count < messageBufferSize - 1 && wide[count]) ++count;
  return makeEngineString(engine, wide, count);
}

}  // namespace vkscript
