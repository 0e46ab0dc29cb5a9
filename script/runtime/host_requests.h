// Host requests and class messages: callHost and sendClassMessage with the conversion of their
// texts into the host's character set (the numbers and records are the public ones).
#pragma once
#include <cstddef>
#include <cstdint>

#include "core/engine_record.h"
#include "vkscript/host_requests.h"
#include "runtime/value.h"

namespace vkscript {

uint16_t callHost(Engine* engine, int32_t request, uintptr_t argument, void* record, int32_t charset);
// A numbered request to the host's callback, its texts converted into the engine's character set
// for output (requests 50 and 51) or for requests.
uint16_t sendHostRequest(Engine& engine, int32_t request, uintptr_t argument, void* record);
uint16_t sendClassMessage(Engine* engine, ClassCallback callback, int32_t message, HostObjectAddress* object,
                          void* record, int32_t charset);
uint16_t mapHostStatusToError(Engine* engine, uint16_t status, uint16_t fallback);

// The localized type names (messages 54636..54650, one per ValueType 0..14) and the type
// description templates (54652..54663), loaded once per engine on first use.
inline constexpr uint32_t FirstTypeName = 54636;
inline constexpr uint32_t TypeNameCount = 15;
inline constexpr uint32_t FirstTypeTemplate = 54652;
inline constexpr uint32_t TypeTemplateCount = 12;
void loadTypeNames(Engine* engine);
// Both tables, when they were loaded (engine teardown).
void freeTypeNameTables(Engine& engine);
void freeTypeNames(Engine* engine);
void loadTypeDescriptionTemplates(Engine* engine);
void freeTypeDescriptionTemplates(Engine* engine);

// Closes every open file after an untrapped error.
void closeAllFilesAfterError(Engine* engine);
// Asks the host for the text of a value that carries HostValue (request 7); 0 when the host
// answered (the cell then holds its answer), else the engine's own text is used.
int requestHostValueText(Engine* engine, Value* cell);

}  // namespace vkscript
