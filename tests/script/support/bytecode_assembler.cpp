// The test assembler: operands encoded by the opcode table's layout, little-endian.
#include "support/bytecode_assembler.h"

#include <cstring>
#include <stdexcept>

#include "module/module_records.h"
#include "runtime/value.h"

namespace vkscript::testing {

// Builds test programs inside a module: Assembler appends encoded instructions to its code, and
// RecordBuilder adds the names, procedures and variables they refer to by offset. op notes the
// position of each labelled displacement, label notes the current code size, and finish patches
// the displacements once the labels are known, so a jump may come before its label. The destructor
// calls finish if it has not run, and can therefore throw on an unknown label, though not while
// another exception is unwinding.
Assembler::~Assembler() noexcept(false) {
    if (!finished_ && !std::uncaught_exceptions()) finish();
}

// Follows the opcode's layout letter by letter, taking operands as the letters ask for them. A
// missing or extra operand throws std::logic_error, by which time the earlier bytes are already in
// the module.
Assembler& Assembler::op(Opcode code, std::initializer_list<Operand> operands) {
    emitByte(module_, code);
    const char* layout = opcodeTable[code].layout;
    auto next = operands.begin();
    auto take = [&]() -> const Operand& {
        if (next == operands.end()) throw std::logic_error(std::string("missing operand of ") + opcodeTable[code].name);
        return *next++;
    };
    for (const char* letter = layout; *letter; ++letter) {
        switch (*letter) {
            case 'b':
            case 'c':
            case 't':
            case 'S':
                emitByte(module_, uint8_t(take().value));
                break;
            case 'w':
            case 'r':
            case 'n':
            case 'o':
                // Values are cut to 16 bits, so -1 is stored as 0xFFFF.
                emitWord(module_, uint16_t(take().value));
                break;
            case 'd':
                emitDword(module_, uint32_t(take().value));
                break;
            case 'j': {
                const Operand& target = take();
                // A label operand has the value 0, which holds the place until finish. A plain
                // number is the displacement itself and gets no fixup.
                uint16_t at = emitWord(module_, uint16_t(target.value));
                if (target.label) fixups_.push_back({at, target.label});
                break;
            }
            case 'T': {
                // The count goes out as one byte but the loop uses it whole, so it must not exceed
                // 255.
                int64_t count = take().value;
                emitByte(module_, uint8_t(count));
                for (int64_t i = 0; i < count; ++i) {
                    const Operand& target = take();
                    uint16_t at = emitWord(module_, uint16_t(target.value));
                    if (target.label) fixups_.push_back({at, target.label});
                }
                break;
            }
            default:
                // Such a letter takes no operand; one supplied for it is reported as extra below.
                break;
        }
    }
    if (next != operands.end()) throw std::logic_error(std::string("extra operand of ") + opcodeTable[code].name);
    return *this;
}

Assembler& Assembler::bytes(std::initializer_list<uint8_t> values) {
    for (uint8_t b : values) emitByte(module_, b);
    return *this;
}

Assembler& Assembler::label(const std::string& name) {
    // A repeated name moves the label, and jumps not yet patched go to the later place.
    labels_[name] = module_->codeSize;
    return *this;
}

void Assembler::finish() {
    // Set before patching, so the destructor does not try again after a throw. Code added later
    // needs its own call to finish.
    finished_ = true;
    for (const Fixup& fixup : fixups_) {
        auto found = labels_.find(fixup.label);
        if (found == labels_.end()) throw std::logic_error("unknown label " + fixup.label);
        // Displacements count from the byte after the two-byte word: a word at 10 with its label
        // at 20 gets 8, and with its label at 4 gets -8, stored as 0xFFF8.
        patchWord(module_, fixup.position, uint16_t(found->second - fixup.position - 2));
    }
    fixups_.clear();
}

// ---- Records ---------------------------------------------------------------------------------

uint16_t RecordBuilder::name(const std::u16string& text) {
    uint16_t offset = 0;
    internName(&module_->nameTable, text.data(), uint16_t(text.size()), hashName(text.data(), uint16_t(text.size())),
               &offset);
    return offset;
}

uint16_t RecordBuilder::variableRecord(SymbolTable* table, const Variable& variable, uint16_t flags,
                                       uint16_t storageOffset) {
    uint16_t nameOffset = name(variable.name);
    uint16_t hash = hashName(variable.name.data(), uint16_t(variable.name.size()));
    // The table lives in the data area, which may move while the record is allocated.
    ptrdiff_t tableAt = reinterpret_cast<uint8_t*>(table) - module_->dataArea;
    uint16_t record = allocModuleRecord(module_, 16, 3);
    table = reinterpret_cast<SymbolTable*>(module_->dataArea + tableAt);
    insertSymbolRecord(table, module_->dataArea, record, hash, RecordVariable, flags);
    setRecordWord(module_, record, HeadName, nameOffset);
    setRecordWord(module_, record, HeadType, variable.type);
    setRecordWord(module_, record, VariableStorage, storageOffset);
    return record;
}

uint16_t RecordBuilder::procedure(const std::u16string& procedureName, uint16_t kind, uint16_t code,
                                  const std::vector<Variable>& parameters, const std::vector<Variable>& locals,
                                  uint16_t resultType, uint32_t stackDepth) {
    uint16_t hash = hashName(procedureName.data(), uint16_t(procedureName.size()));
    uint16_t nameOffset = name(procedureName);
    uint16_t record = allocModuleRecord(module_, ProcedureRecordSize, 3);
    insertSymbolRecord(&module_->procedureTable, module_->dataArea, record, hash, kind, SymbolPublic);
    setRecordWord(module_, record, HeadName, nameOffset);
    setRecordWord(module_, record, HeadType, kind == RecordFunction ? resultType : 10);
    setRecordWord(module_, record, ProcedureParameterCount, uint16_t(parameters.size()));
    setRecordWord(module_, record, ProcedureLocalSize, uint16_t(16 * locals.size()));
    writeDword(module_->dataArea + record + ProcedureStackDepth, stackDepth);
    setRecordWord(module_, record, ProcedureCodePosition, code);
    // Looked up again for each variable, because allocating a record may move the data area and
    // leave a kept pointer stale.
    auto table = [this, record] {
        return reinterpret_cast<SymbolTable*>(module_->dataArea + record + ProcedureLocals);
    };
    uint16_t cell = 0;
    // The result takes cell 0 but is not listed in parameters_, so parameter 0 of a function sits
    // in cell 1, and that of a sub in cell 0.
    if (kind == RecordFunction) variableRecord(table(), {u"RESULT", resultType}, StorageParameter, cell++);
    for (const Variable& p : parameters)
        parameters_[record].push_back(variableRecord(table(), p, StorageParameter, cell++));
    // Locals are placed by byte offset (0, 16, 32), whereas parameters are placed by cell number.
    uint16_t offset = 0;
    for (const Variable& l : locals) {
        locals_[record].push_back(variableRecord(table(), l, StorageLocal, offset));
        offset = uint16_t(offset + 16);
    }
    return record;
}

uint16_t RecordBuilder::moduleVariable(const Variable& variable) {
    uint16_t storage = allocModuleVariable(module_, 16, 8);
    return variableRecord(&module_->procedureTable, variable, StorageModule | SymbolPublic, storage);
}

// at throws std::out_of_range for a procedure without parameters or an n past the last.
uint16_t RecordBuilder::parameter(uint16_t procedure, uint16_t n) const { return parameters_.at(procedure).at(n); }
uint16_t RecordBuilder::local(uint16_t procedure, uint16_t n) const { return locals_.at(procedure).at(n); }
uint16_t RecordBuilder::storage(uint16_t record) const { return recordWord(module_, record, VariableStorage); }

uint16_t RecordBuilder::storedValue(const Value& value) {
    uint16_t record = allocModuleRecord(module_, 24, 7);
    setRecordWord(module_, record, HeadKind, RecordConstantValue);
    std::memcpy(module_->dataArea + record + ConstantValueAt, &value, sizeof value);
    // Answers the offset of the value inside the record, not of the record itself.
    return uint16_t(record + ConstantValueAt);
}

}  // namespace vkscript::testing
