// Links between modules: USE by name, USE entries and their binding, the import of public
// definitions of another module, and the undoing of every link when a module goes.
#pragma once
#include <cstdint>
#include <vector>

#include "core/engine_record.h"
#include "module/module_records.h"
#include "module/module_store.h"

namespace vkscript {

// UseEntry fields past the ones the run time reads (module_records.h).
inline constexpr uint16_t UseEntrySize = 20;
inline constexpr uint16_t UseEntryNextUser = 12;       // 32-bit: the next module using the bound one
inline constexpr uint16_t UseEntryNextUserEntry = 16;  // that user's entry

// Import entry fields (its head size and record kinds: module_records.h).
inline constexpr uint16_t ImportUseEntry = 2;  // a member's: the record of its class's entry
inline constexpr uint16_t ImportCachedOffset = 4;
inline constexpr uint16_t ImportLayoutStamp = 6;
// Type words whose second word names a record: a user type, a script class or a host class.
inline constexpr uint16_t DeclaredWithRecord =
    DeclaredUserType | DeclaredHostClass |
    DeclaredScriptClass;  // user types and script classes: the definition's stamp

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

// A procedure's parameter words (each type word, then its second word when it has one), from
// its parameter records or, for an import entry, from the words kept in it.
std::vector<uint16_t> parameterWords(const Module* module, uint16_t procedure);
std::vector<uint16_t> importedParameterWords(const Module* module, uint16_t record);
// The USE entry through which `into` reaches `from`, made when there is none (0 for a
// host-definitions module).
uint16_t useEntryFor(Module* into, Module* from);
// An import entry for another module's procedure, in the import table; a member of an imported
// class goes into its class entry's member table and names that entry in place of a USE entry.
uint16_t importProcedureInto(Module* into, Module* from, uint16_t definition, const NameKey* key, uint16_t classEntry);

// A procedure's words as its import entry keeps them: its parameter words, then, for a function
// whose result is a record, the result's type word and record.
std::vector<uint16_t> signatureWords(const Module* module, uint16_t procedure);

// Functions of other modules whose result is a record (result_links.cpp; the compiler's part in
// module_store.h): the result's type word and record of a definition (none for another result).
std::vector<uint16_t> recordResultWords(const Module* module, uint16_t function);
// False when the record is no such entry; else the hand-over record and its module, or 151 or
// 152 naming the function (the function's entry bound first).
bool resolveResultHandOver(Module* module, uint16_t* record, Module** defining);

// Script classes of other modules (class_links.cpp): the kind-38 entry of a class with its base
// and its constructor and destructor; a member imported into the entry on first mention; the
// member's definition found through its class's.
uint16_t importScriptClass(Module* into, Module* from, uint16_t definition);
// (*found 0 when the member is gone, 0xFFFF when it is no longer what the code calls: 152.)
void resolveClassMemberReference(Module* module, uint16_t record, Module** defining, uint16_t* found);
// Every member entry of an imported class forgets its definition's offset.
void clearExternalMemberSlots(Module* module, uint16_t classEntry);

// Properties of other modules (property_links.cpp): the entry of both halves, in the import
// table or, for a member of an imported class, in its class entry's member table; a half found
// by name is still the one code calls when it is the same half, present, of the same type.
uint16_t importPropertyInto(Module* into, Module* from, uint16_t definition, uint16_t classEntry);
bool samePropertyHalf(const Module* module, uint16_t record, const Module* source, uint16_t found);

// User types of other modules (type_links.cpp): the kind-37 entry of a public type, every member
// copied (nested types imported, fixed-array shapes copied); 0 when it cannot be had (another
// type of that name known here, a type of a host-definitions module).
uint16_t importUserType(Module* into, Module* from, uint16_t definition);
// A 16-bit stamp of a type's or class's layout: sizes, and each member variable's name, place
// and type (nested types by their own stamps). A definition laid out anew gets another stamp.
uint16_t layoutStamp(const Module* module, uint16_t typeRecord);
// The entry head and copy of another module's type or class record (its member table empty), the
// record's offset in `into`.
uint16_t copyLayoutEntry(Module* into, Module* from, uint16_t definition, uint16_t kind, uint16_t recordSize,
                         uint16_t useEntry);
// The record a type word's second word names in `from`, as `into` knows it (types and classes
// imported, host classes copied; a fixed text's length as it is); 0 when it cannot be had.
uint16_t importTypeWordRecord(Module* into, Module* from, uint16_t type, uint16_t extra);
// A copy in `into` of an array shape of `from`, its element type imported.
uint16_t copyArrayShape(Module* into, Module* from, uint16_t shape);

// A type as a declaration gives it: the module and record the type word refers to (a class,
// user type, registry ordinal for 0x8209, or a fixed text's length).
struct TypeReference {
    Module* module;
    uint16_t record;
    uint16_t type;
};
// Same type: equal type words, and for object and record types the same definition (host
// classes by identifier). Assignable: also a host class derived from the target's in the class
// registry, or a script class whose base chain reaches the target's class (type_checks.cpp).
bool isSameType(Engine* engine, const TypeReference& a, const TypeReference& b);
bool isTypeAssignable(Engine* engine, const TypeReference& target, const TypeReference& source);
// The host classes of a module loaded from an image checked against the class registry by
// identifier and version: 60 when one is refused.
ApiStatus registerModuleClasses(Module* module);

// A module loaded from an image: its users, USE bindings, cached imports and library handles
// forgotten.
void resetLoadedModuleLinks(Module* module);

// A module going away: its users forget their bindings to it, it forgets those it used.
// (detachUserModules and detachUsedModules, declared with the module store.)

}  // namespace vkscript
