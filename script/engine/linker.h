// Links between modules: USE by name, USE entries and their binding, the import of public
// definitions of another module, and the undoing of every link when a module goes.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "module/module_store.h"

namespace vkscript {

// UseEntry fields past the ones the run time reads (module_records.h).
inline constexpr uint16_t UseEntrySize = 20;
inline constexpr uint16_t UseEntryNextUser = 12;       // 32-bit: the next module using the bound one
inline constexpr uint16_t UseEntryNextUserEntry = 16;  // that user's entry

// The module answer's marker while the host has not answered a request 55 or 56.
inline constexpr uintptr_t NoModuleAnswer = 4;

// USE of the module `name` by `asking` through host request 55 (compile time) or 56 (run time):
// 0 (the entry's offset in *entry, 0 when there was nothing to use), 201, 178, 174 or 175.
ApiStatus useModuleByName(Engine* engine, const char16_t* name, Module* asking, int32_t request, uint16_t* entry);
// Takes `user`'s entry out of the user list of the module it is bound to, and unbinds it.
void unbindUseEntry(Module* user, uint16_t entry);
// Binds `module` to `used` under `name` (null: the used module's own name); the entry's offset,
// 0 for a host-definitions module, which is never used.
uint16_t addUseEntry(Module* module, Module* used, const char16_t* name);
// The module an entry is bound to, binding it first by name or by request 55; raises 150.
Module* resolveUseEntry(Module* module, uint16_t entry);

// The definition an import record of `module` stands for: its module in *defining and its
// record in *record; raises 151 (not found) or 152 (another kind).
void resolveExternalReference(Module* module, uint16_t* record, Module** defining);

// A module loaded from an image: its users, USE bindings, cached imports and library handles
// forgotten.
void resetLoadedModuleLinks(Module* module);

// A module going away: its users forget their bindings to it, it forgets those it used.
// (detachUserModules and detachUsedModules, declared with the module store.)

}  // namespace vkscript
