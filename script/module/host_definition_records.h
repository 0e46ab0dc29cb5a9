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

// Host or declared procedure (kind 15): the layout of declared procedures (module_records.h);
// the parameter names are a list record (kind 19) of name offsets.
inline constexpr uint16_t ProcedureBoundEntry = DeclaredBoundEntry;  // 32-bit
inline constexpr uint16_t ProcedureNumber = DeclaredValue;  // 32-bit: the DLL ordinal, or what request 36 passes
inline constexpr uint16_t ProcedureLibrary = DeclaredLibrary;
inline constexpr uint16_t ProcedureEntryName = DeclaredEntryName;
inline constexpr uint16_t ProcedureSecondName = DeclaredSecondName;
inline constexpr uint16_t ProcedureHostWord = DeclaredHostWord;
inline constexpr uint16_t ProcedureParameterNames = DeclaredParameterNames;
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
