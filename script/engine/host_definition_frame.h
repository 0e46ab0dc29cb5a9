// What every host definition shares: its name converted and checked, the module it goes into,
// the trapping frame with one retry in a new host-definitions module, and the announcement.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/engine_record.h"
#include "platform/guid.h"

namespace vkscript {

inline constexpr uint16_t MaxDefinitionName = 40;

// A host name as 16-bit text: the engine's own form (1) copied, host code-page text (0, 3) and
// any other set converted. False for no text, an empty one, a failed conversion or more than 40
// characters.
bool convertDefinitionName(Engine* engine, const void* text, int32_t charset, std::u16string& out);
// The name interned in the module's name table (upper-cased when asked); raises 44 when it
// cannot be converted. The hash goes to *hash when given.
uint16_t internDefinitionName(Engine* engine, Module* module, const void* text, int32_t charset, bool upper,
                              uint16_t* hash);
// The name is defined among the values (constants, variables, procedures) or the types of
// `module` or of a loaded module.
bool isNameDefined(Engine* engine, Module* module, const std::u16string& upperName, bool types);
// The module a definition goes into: `given`, or the definitions module for null; null when
// `given` is no module that can take one.
Module* definitionTarget(Engine* engine, Module* given);

// Runs `body` on the module inside a trapping frame. A trapped error 41 to 55 is the answer; any
// other is 14, except that a definition into the engine's definitions module is tried once more
// in a new one. What a failed attempt allocated in the module is given back (the body enters
// its symbol record last). On success the module is published, marks the kind of definition
// (`defined`) and, when the host asked for it, the host hears `request` with record 1.
ApiStatus runDefinition(Engine* engine, Module* module, uint8_t defined, int32_t request,
                        const std::function<void(Module*)>& body);

// ---- Type words of definitions (each failure raises its status) -------------------------------

// A variable's or a collection's type: a simple type (the word masked with 0x070F at most 6)
// unchanged; 0x0209 an object of a bound host class, whose record in `module` goes to
// *classRecord (a class of another module copied in first; unbound: 42); anything else 43.
uint16_t convertDefinitionType(Engine* engine, const GUID* const* identifiers, Module* module, uint32_t word,
                               uint16_t* classRecord);
// The words of a procedure's or method's types (result first), each checked and followed by its
// second word where it has one. `ownIndex` names the class being defined (its record `ownRecord`,
// 0 while there is none).
std::vector<uint16_t> checkParameterTypes(Engine* engine, const GUID* const* identifiers, Module* module,
                                          const uint32_t* words, uint16_t count, uint16_t ownIndex, uint16_t ownRecord);
// A result type the procedure kind (0 host, 1..3 DLL) can give; the word is adjusted in place.
bool isValidDeclaredType(uint16_t kind, uint16_t* word);
// The module's library record of a DLL name (host text, at most 40 characters: 44 otherwise),
// added at the head of its list when new.
uint16_t findOrAddLibraryRecord(Engine* engine, Module* module, const void* name);

}  // namespace vkscript
