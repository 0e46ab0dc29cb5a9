// Host entries of execution contexts, of runs of single records and of errors raised for the host.
#pragma once
#include "vkscript.h"

namespace vkscript {

// For a function or sub, argumentCount must equal the declared count. For a property it is always
// 1, and a read overwrites that Value with the result.
ApiStatus callProcedureRecord(Engine* engine, Module* module, uint16_t record, void* object, uint16_t argumentCount,
                              Value* arguments);  // 91
// Returns only when nothing was raised: for an unknown context, when no code is running, or when
// the text could not be converted.
ApiStatus raiseErrorForHost(Engine* engine, uintptr_t context, uint16_t errorNumber, const void* text,
                            int32_t charset);                                                  // 101
ApiStatus deleteExecContext(Engine* engine, uintptr_t context);                                // 115
ApiStatus stopExecContext(Engine* engine, uintptr_t context, uint32_t option);                 // 116
// Pass 0 to ask for the current context without changing it.
ExecContext* selectExecContext(Engine* engine, uintptr_t context);                             // 117
uint32_t getContextUserData(Engine* engine, uintptr_t context);                                // 118
// Returns the old value, or 0 for an unknown handle.
uint32_t setContextUserData(Engine* engine, uintptr_t context, uint32_t value);                // 119
ExecContext* resolveExecContext(Engine* engine, uintptr_t context);                            // 120
uint32_t isEngineContext(Engine* engine, const void* pointer);                                 // 121
uint32_t isLoadedModuleForHost(Engine* engine, const void* pointer);                           // 122
ApiStatus raiseIfRunning(Engine* engine, uint32_t, uint32_t);                                  // 123
// Answers 1 or 0 and changes nothing; a nonzero option looks at the innermost frame only.
uint32_t contextHasHandler(Engine* engine, uintptr_t context, uint16_t key, uint32_t option);  // 124
uint32_t handleHostFailureCode(const uint32_t* record);                                        // 125

}  // namespace vkscript
