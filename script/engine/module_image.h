// Module images: the host entries that save a loaded module and load one (operation table 92,
// 157..160), and the loader itself for those that must stop before its top-level code runs.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

// Image files without an extension of their own get this one.
inline constexpr char DefaultImageExtension[] = ".vkm";

ApiStatus saveModuleImageToStream(Engine* engine, Module* module, ImageWriteCallback write, void* record);  // 92
ApiStatus loadModuleImage(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData, uint32_t options,
                          const void* name, int32_t charset, Module** module);  // 157
ApiStatus loadModuleImageFromStream(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData,
                                    uint32_t options, Module** module);  // 158
ApiStatus loadModuleImageFromFile(Engine* engine, const void* path, int32_t charset, uint32_t hostData,
                                  uint32_t options, Module** module);                   // 159
ApiStatus saveModuleImageToFile(Engine* engine, Module* module, const char16_t* path);  // 160

// The loader of entry 157 with the name in 16-bit text: every check, then, unless told not to,
// the module's top-level code. A module loaded without it is loaded all the same (flag 0x02 left
// clear, so its first call runs it).
ApiStatus loadImage(Engine* engine, ImageReadCallback read, void* record, uint32_t hostData, uint32_t options,
                    const char16_t* name, Module** module, bool runTopLevelCode);

}  // namespace vkscript
