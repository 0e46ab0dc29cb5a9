// The undoing of a failed compile: sizes and heads put back, the links of what was kept cut
// where they led to what was added, and the added records and names dropped.
#include "module/module_rollback.h"

#include <cstring>
#include <initializer_list>

#include "module/host_class_records.h"
#include "module/module_records.h"

namespace vkscript {

ModuleRollback::ModuleRollback(const Module* m)
    : codeSize_(m->codeSize),
      variableSize_(m->variableSize),
      dataSize_(m->dataSize),
      auxSize_(m->auxSize),
      recordCount_(m->recordCount),
      constantChain_(m->constantChain),
      initProcedure_(m->initProcedure),
      termProcedure_(m->termProcedure),
      useList_(m->useList),
      libraryList_(m->libraryList),
      hostClassList_(m->hostClassList),
      procedureTable_(m->procedureTable),
      importTable_(m->importTable),
      typeTable_(m->typeTable),
      typeImportTable_(m->typeImportTable),
      suffixTable_(m->suffixTable),
      nameUsed_(m->nameTable.used) {
    std::memcpy(nameBuckets_, m->nameTable.buckets, sizeof nameBuckets_);
    for (uint16_t at = m->hostClassList; at; at = recordWord(m, at, HostClassNext)) {
        SymbolTable members;
        std::memcpy(&members, m->dataArea + at + HostClassMembers, sizeof members);
        hostClassMembers_.emplace_back(at, members);
    }
}

void ModuleRollback::restore(Module* m, UseEntryUnbinder unbind) const {
    // USE entries the compile added leave the user lists of the modules they bound (their
    // records are read before the added records are cleared).
    if (unbind)
        for (uint16_t entry = m->useList; entry && entry != useList_; entry = recordWord(m, entry, UseEntryNext))
            unbind(m, entry);
    if (m->dataSize > dataSize_) std::memset(m->dataArea + dataSize_, 0, m->dataSize - dataSize_);
    m->codeSize = codeSize_;
    m->variableSize = variableSize_;
    m->dataSize = dataSize_;
    if (m->auxSize > auxSize_) m->auxSize = auxSize_;
    m->recordCount = recordCount_;
    m->constantChain = constantChain_;
    m->initProcedure = initProcedure_;
    m->termProcedure = termProcedure_;
    m->useList = useList_;
    m->libraryList = libraryList_;
    m->procedureTable = procedureTable_;
    m->importTable = importTable_;
    m->typeTable = typeTable_;
    m->typeImportTable = typeImportTable_;
    m->suffixTable = suffixTable_;
    // Links of the records that were there before may lead to what was added.
    cutLinks(m, libraryList_, LibraryNext);
    for (const SymbolTable* table : {&m->procedureTable, &m->importTable, &m->typeTable, &m->typeImportTable})
        cutTableLinks(m, *table);
    m->hostClassList = hostClassList_;
    cutLinks(m, hostClassList_, HostClassNext);
    for (const auto& [at, members] : hostClassMembers_) {
        std::memcpy(m->dataArea + at + HostClassMembers, &members, sizeof members);
        cutTableLinks(m, members);
    }
    for (const SymbolBucket& bucket : m->suffixTable.buckets) cutLinks(m, bucket.first, 2);
    m->nameTable.used = nameUsed_;
    std::memcpy(m->nameTable.buckets, nameBuckets_, sizeof nameBuckets_);
    for (uint16_t head : m->nameTable.buckets) {
        for (uint16_t entry = head; entry != NoName;) {
            uint16_t next = readWord(m->nameTable.buffer + entry);
            if (next != NoName && next >= nameUsed_) {
                writeWord(m->nameTable.buffer + entry, NoName);
                break;
            }
            entry = next;
        }
    }
}

void ModuleRollback::cutTableLinks(Module* m, const SymbolTable& table) const {
    cutLinks(m, table.first, HeadNextInList);
    for (const SymbolBucket& bucket : table.buckets) cutLinks(m, bucket.first, HeadNextInBucket);
}

// Ends a chain of kept records at the first link past the kept part of the data area.
void ModuleRollback::cutLinks(Module* m, uint16_t first, uint16_t linkAt) const {
    for (uint16_t at = first; at != 0 && at < dataSize_;) {
        uint16_t next = recordWord(m, at, linkAt);
        if (next >= dataSize_) {
            setRecordWord(m, at, linkAt, 0);
            return;
        }
        at = next;
    }
}

}  // namespace vkscript
