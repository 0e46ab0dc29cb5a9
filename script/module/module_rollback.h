// What a compile may change in a module, taken before it starts, so that a failed compile can
// be undone: the areas' sizes, the records, chains and symbol tables, the USE list and the names.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "module/module_store.h"

namespace vkscript {

// Takes a USE entry out of the user list of the module it is bound to (the linker's).
using UseEntryUnbinder = void (*)(Module* user, uint16_t entry);

class ModuleRollback {
public:
    explicit ModuleRollback(const Module* module);

    // Puts the module back as it was. The USE entries added since are first unbound through
    // `unbind`; null where the compile cannot have added any (they are bound while reading, before
    // the code is generated).
    void restore(Module* module, UseEntryUnbinder unbind) const;

private:
    void cutLinks(Module* module, uint16_t first, uint16_t linkAt) const;
    void cutTableLinks(Module* module, const SymbolTable& table) const;

    uint16_t codeSize_, variableSize_, dataSize_, auxSize_, recordCount_, constantChain_;
    uint16_t initProcedure_, termProcedure_, useList_, libraryList_, hostClassList_;
    // The member tables of the module's copies of host classes, which a compile adds the members
    // its code calls to: each copy's offset and its table.
    std::vector<std::pair<uint16_t, SymbolTable>> hostClassMembers_;
    SymbolTable procedureTable_, importTable_, typeTable_, typeImportTable_;
    KeyedTable suffixTable_;
    uint16_t nameUsed_;
    uint16_t nameBuckets_[NameTableBuckets];
};

}  // namespace vkscript
