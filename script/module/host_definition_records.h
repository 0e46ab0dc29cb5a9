// Records of the host's constants, variables and procedures in a host-definitions module (kinds
// 4, 21 and 15), as scripts that import them copy them. Byte offsets within each record.
#pragma once
#include <cstdint>

#include "module/module_records.h"

namespace vkscript {

// Constant (kind 4), 32 bytes: the compile type in the head's type word; the Value at 16, or
// for a text the name-table offset of its characters.
inline constexpr uint16_t HostConstantSize = 32;
inline constexpr uint16_t HostConstantText = 14;

// Host variable (kind 21), 24 bytes: the type word in the head; the class record of an object
// of a host class at 14; the host's value of the variable (what requests 14 and 38 pass); the
// second name (NoName for none) and the host's word.
inline constexpr uint16_t HostVariableSize = 24;
inline constexpr uint16_t HostVariableClass = VariableTypeRecord;
inline constexpr uint16_t HostVariableValue = 16;  // 32-bit
inline constexpr uint16_t HostVariableSecondName = 20;
inline constexpr uint16_t HostVariableHostWord = 22;

// Host or declared procedure (kind 15): the bound entry at 12, the procedure number at 16 (the
// DLL ordinal, or what request 36 passes), words 20 to 30, then the counts and the type words
// (module_records.h). The parameter names are a list record (kind 19) of name offsets.
inline constexpr uint16_t ProcedureBoundEntry = 12;  // 32-bit
inline constexpr uint16_t ProcedureNumber = 16;      // 32-bit
inline constexpr uint16_t ProcedureLibrary = 20;
inline constexpr uint16_t ProcedureOrdinal = 22;
inline constexpr uint16_t ProcedureEntryName = 24;
inline constexpr uint16_t ProcedureSecondName = 26;
inline constexpr uint16_t ProcedureHostWord = 28;
inline constexpr uint16_t ProcedureParameterNames = 30;
inline constexpr uint16_t ProcedureBuiltinMarker = 36;
inline constexpr uint16_t BuiltinObjectRoutine = 0xFFFF;

// Head flags of a kind-15 record beyond the symbol flags: the calling form of a DLL procedure
// (bits 0..1), the host serving it (0x04), bound by ordinal (0x08); a host definition carries
// the public flag.
inline constexpr uint16_t ProcedureCallingForm = 0x0003;
inline constexpr uint16_t ProcedureServedByHost = 0x0004;
inline constexpr uint16_t ProcedureByOrdinal = 0x0008;
inline constexpr uint16_t ProcedureHostFlagA = 0x0002;        // host flag 0x40
inline constexpr uint16_t ProcedureHostFlagB = 0x0400;        // host flag 0x80: one more type word
inline constexpr uint16_t ProcedureFromDefinitions = 0x0080;  // a copy of a host definition

inline uint16_t procedureRecordSize(uint16_t typeWords) {
    return uint16_t((HostProcedureTypes + 2u * typeWords + 3u) & ~3u);
}

// List record (kind 19) of names: the count at 12 and at 16, the name offsets from 22.
inline constexpr uint16_t NameListCount = 12;
inline constexpr uint16_t NameListCountAgain = 16;
inline constexpr uint16_t NameListFirst = 22;
inline uint16_t nameListSize(uint16_t count) { return uint16_t((NameListFirst + 2u * count + 3u) & ~3u); }

}  // namespace vkscript
