// The host entries of the module manager (operation table positions in the public header).
#pragma once
#include "core/engine_record.h"

namespace vkscript {

ApiStatus compileModule(Engine* engine, const void* nameOrPath, uint32_t hostData, void* readerRecord,
                        const void* useList, SourceReader reader, CompileErrorCallback errorCallback, uint32_t options,
                        Module** module);                                                         // 102
ApiStatus createEmptyModule(Engine* engine, int32_t charset, const void* name, Module** module);  // 103
uint32_t getModuleHostData(Engine* engine, Module* module);                                       // 104
const char16_t* refreshModuleNamePointer(Engine* engine, Module* module);                         // 105
uint32_t setModuleHostData(Engine* engine, Module* module, uint32_t value);                       // 106
Module* findModuleByName(Engine* engine, const void* name, int32_t charset);                      // 107
ApiStatus renameModule(Engine* engine, Module* module, const void* name, int32_t charset);        // 108
ApiStatus deleteModule(Engine* engine, Module* module);                                           // 109
Module* findModuleByFileName(Engine* engine, const void* path, int32_t charset);                  // 110
ApiStatus findSymbolInModule(Engine* engine, Module* module, const void* name, uint16_t* recordOffset,
                             int32_t charset);  // 112
ApiStatus findSymbolByKind(Engine* engine, Module** module, uint16_t flags, const char16_t* name,
                           uint16_t* recordOffset);                               // 113
ApiStatus deleteModuleByName(Engine* engine, const void* name, int32_t charset);  // 114
ApiStatus releaseValuesForHost(Engine* engine, Value* values, uint32_t count);    // 40
ApiStatus callModuleProcedure(Engine* engine, Module* module, uint32_t selector, uint16_t argumentCount,
                              Value* arguments, uint32_t options);  // 87

// A host's record offset names a record only inside the used data area, on a record boundary.
bool plausibleRecord(const Module* module, uint32_t offset);
// A name from the host, in its character set (1: 16-bit), as at most capacity 16-bit characters.
void nameFromHost(Engine* engine, const void* name, int32_t charset, char16_t* text, uint16_t capacity);
// The base name of a 16-bit path (after its last separator, before its last dot).
void pathBaseName(const char16_t* path, char16_t* base, uint16_t capacity);

}  // namespace vkscript
