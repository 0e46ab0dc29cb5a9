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

// Host or declared procedure (kind 15), beyond the words module_records.h names: the second name
// and a list record (kind 19) holding the host's word (at 4) and the parameter names.
inline constexpr uint16_t ProcedureSecondName = 30;
inline constexpr uint16_t ProcedureExtras = 36;
inline constexpr uint16_t ExtrasHostWord = 4;

// DeclaredFlags bits of a host definition beyond the kind and the ordinal.
inline constexpr uint16_t ProcedureHostDefinition = 0x0010;
inline constexpr uint16_t ProcedureHostFlagA = 0x0002;  // host flag 0x40
inline constexpr uint16_t ProcedureHostFlagB = 0x0400;  // host flag 0x80: one more type word

inline uint16_t procedureRecordSize(uint16_t typeWords) {
    return uint16_t((HostProcedureTypes + 2u * typeWords + 3u) & ~3u);
}

// List record (kind 19) of names: the count at 12 and at 16, the name offsets from 22.
inline constexpr uint16_t NameListCount = 12;
inline constexpr uint16_t NameListCountAgain = 16;
inline constexpr uint16_t NameListFirst = 22;
// An empty list ends at its counts: 16 bytes, the size walks of the data area give it.
inline uint16_t nameListSize(uint16_t count) {
    return count ? uint16_t((NameListFirst + 2u * count + 3u) & ~3u) : uint16_t(16);
}

}  // namespace vkscript
