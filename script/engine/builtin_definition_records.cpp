// The engine's own records in the first host-definitions module: the two nameless object-member
// records (kinds 41 and 42) that carry members the host finds at run time, the bare record of
// kind 40, and the placeholder class to which objects of unloaded classes are moved.
#include <initializer_list>

#include "engine/not_built.h"
#include "module/module_records.h"
#include "module/module_store.h"

namespace vkscript {

namespace {

constexpr uint16_t MarkerRecordSize = 12;
constexpr uint16_t ClassRecordSize = 92;
// No script can write this name, so no script reaches the class by it.
constexpr char16_t PlaceholderClassName[] = u"%PLACEHOLDER";

uint16_t nameIn(Module* module, const char16_t* text, uint16_t length, uint16_t* hash) {
    *hash = hashName(text, length);
    uint16_t offset = 0;
    internName(&module->nameTable, text, length, *hash, &offset);
    return offset;
}

}  // namespace

void addBuiltinDefinitionRecords(Engine& engine) {
    Module* module = engine.definitionsModule;
    if (!module) return;
    uint16_t hash = 0;
    uint16_t empty = nameIn(module, u"", 0, &hash);
    for (uint16_t kind : {uint16_t(RecordMarkerB), uint16_t(RecordMarkerC)}) {
        uint16_t record = allocModuleRecord(module, MarkerRecordSize, 3);
        insertSymbolRecord(&module->procedureTable, module->dataArea, record, hash, kind, 0);
        setRecordWord(module, record, HeadName, empty);
        (kind == RecordMarkerB ? engine.builtinKind41 : engine.builtinKind42) = record;
    }
    engine.builtinMarkersModule = module;
    uint16_t bare = allocModuleRecord(module, MarkerRecordSize, 3);
    setRecordWord(module, bare, HeadKind, RecordMarkerA);
    engine.builtinKind40 = {module, bare};
    uint16_t name = nameIn(module, PlaceholderClassName, uint16_t(sizeof PlaceholderClassName / 2 - 1), &hash);
    uint16_t placeholder = allocModuleRecord(module, ClassRecordSize, 3);
    insertSymbolRecord(&module->typeTable, module->dataArea, placeholder, hash, RecordScriptClass, 0);
    setRecordWord(module, placeholder, HeadName, name);
    setRecordWord(module, placeholder, HeadType, CompileTypeObject | DeclaredScriptClass);
    engine.placeholderClass = {module, placeholder};
}

}  // namespace vkscript
