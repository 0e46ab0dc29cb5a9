// A small assembler for test programs: instructions by opcode with their operands in the order
// of the opcode table, labels for jump displacements, and records for procedures and variables.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <type_traits>
#include <vector>

#include "module/module_store.h"
#include "runtime/opcodes.h"
#include "runtime/value.h"

namespace vkscript::testing {

// An operand: a number, or a label name for a displacement.
struct Operand {
    template <class T, std::enable_if_t<std::is_integral_v<T> || std::is_enum_v<T>, int> = 0>
    Operand(T v) : value(int64_t(v)) {}
    Operand(const char* name) : label(name) {}
    int64_t value = 0;
    const char* label = nullptr;
};

class Assembler {
public:
    explicit Assembler(Module* module) : module_(module) {}
    ~Assembler() noexcept(false);

    // Appends one instruction; operands follow the opcode's layout. For a jump table (59, 61)
    // give the count, then the labels.
    Assembler& op(Opcode code, std::initializer_list<Operand> operands = {});
    // Raw bytes, for damaged or invalid code.
    Assembler& bytes(std::initializer_list<uint8_t> values);
    Assembler& label(const std::string& name);
    uint16_t position() const { return module_->codeSize; }
    uint16_t at(const std::string& name) const { return labels_.at(name); }
    // Patches every displacement; an unknown label fails the test program's construction.
    void finish();

private:
    struct Fixup {
        uint16_t position;
        std::string label;
    };
    Module* module_;
    std::map<std::string, uint16_t> labels_;
    std::vector<Fixup> fixups_;
    bool finished_ = false;
};

// A parameter, local or module variable of a test procedure.
struct Variable {
    std::u16string name;
    uint16_t type = 0;  // declared type word (0 Variant; compile types 1..7; 0x0800 by value)
};

// Builds the records the run time reads: names, procedures with their local tables, variables.
class RecordBuilder {
public:
    explicit RecordBuilder(Module* module) : module_(module) {}

    uint16_t name(const std::u16string& text);
    // A function (kind 7) or sub (kind 8) whose code starts at `code`. Parameters occupy the
    // argument cells (after the result cell of a function); locals the local area, 16 bytes each.
    uint16_t procedure(const std::u16string& procedureName, uint16_t kind, uint16_t code,
                       const std::vector<Variable>& parameters, const std::vector<Variable>& locals,
                       uint16_t resultType = 0, uint32_t stackDepth = 16);
    // A module-level variable in the variable area (16 bytes each).
    uint16_t moduleVariable(const Variable& variable);
    // The record of the n-th parameter or local of a procedure, as built above.
    uint16_t parameter(uint16_t procedure, uint16_t n) const;
    uint16_t local(uint16_t procedure, uint16_t n) const;
    // Storage offset of a local (in the local area) or module variable (in the variable area).
    uint16_t storage(uint16_t record) const;
    // A 16-byte Value stored in the data area (kind 2); the operand of opcode 126.
    uint16_t storedValue(const Value& value);

private:
    uint16_t variableRecord(SymbolTable* table, const Variable& variable, uint16_t flags, uint16_t storageOffset);
    Module* module_;
    std::map<uint16_t, std::vector<uint16_t>> parameters_;
    std::map<uint16_t, std::vector<uint16_t>> locals_;
};

}  // namespace vkscript::testing
