// The localized type names and type-description templates, loaded on first use and freed with
// the engine.
#include "runtime/host_requests.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

// Entry i holds message first + i, so the ids of a table must be consecutive. The callers store
// the table in the engine after it is filled.
char16_t** loadTextTable(Engine* engine, uint32_t first, uint32_t count) {
    auto** table = static_cast<char16_t**>(allocateEngineBlock(engine, count * sizeof(char16_t*), true));
    for (uint32_t i = 0; i < count; ++i) table[i] = loadMessageString(*engine, first + i, 0);
    return table;
}

// Takes the engine's own field by reference so that it can be nulled: a second call then does
// nothing, and a later load builds the table afresh. count must be the one the table was loaded
// with. The strings go first, since their addresses are in the block.
void freeTextTable(Engine* engine, char16_t**& table, uint32_t count) {
    if (!table) return;
    for (uint32_t i = 0; i < count; ++i) releaseString(engine, table[i]);
    freeEngineBlock(engine, table);
    table = nullptr;
}

}  // namespace

void loadTypeNames(Engine* engine) {
    if (!engine->typeNames) engine->typeNames = loadTextTable(engine, FirstTypeName, TypeNameCount);
}

void loadTypeDescriptionTemplates(Engine* engine) {
    if (!engine->typeTemplates) engine->typeTemplates = loadTextTable(engine, FirstTypeTemplate, TypeTemplateCount);
}

void freeTypeNames(Engine* engine) { freeTextTable(engine, engine->typeNames, TypeNameCount); }

void freeTypeDescriptionTemplates(Engine* engine) { freeTextTable(engine, engine->typeTemplates, TypeTemplateCount); }

void freeTypeNameTables(Engine& engine) {
    freeTypeNames(&engine);
    freeTypeDescriptionTemplates(&engine);
}

}  // namespace vkscript
