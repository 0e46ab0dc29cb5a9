// Expression typing: the operator table, and the pass that gives each node its compile type,
// marks the conversions its operands need and finds type mismatches before any code is made.
#pragma once
#include <cstdint>

#include "compiler/codegen.h"

namespace vkscript {

// Compile types beyond the scalar ones, and the parts of an expected type word.
inline constexpr std::uint16_t TypeAnyValue = 8;  // expectation: no particular type
inline constexpr std::uint16_t TypeObject = 9;    // object or record
inline constexpr std::uint16_t TypeVariantArray = 11;
inline constexpr std::uint16_t TypeVariantList = 12;
inline constexpr std::uint16_t TypeNullObject = 13;  // the Nothing constant
inline constexpr std::uint16_t AskConversion = 0x0800;
inline constexpr std::uint16_t ObjectQualifiers = 0x0700;
inline constexpr std::uint8_t KeepAsIs = 14;  // conversion byte: keep the value, never fold

// One operator: the opcode for typed operands, the opcode for untyped ones, and the rule byte
// (0x80 binary; 0x02 with a left operand kept as is forces the untyped opcode; the low bits
// otherwise select the typing rule).
struct OperatorEntry {
    std::uint8_t typed;
    std::uint8_t untyped;
    std::uint8_t rule;
};
inline constexpr std::uint8_t RuleBinary = 0x80;
inline constexpr std::uint8_t ForceUntypedWhenKept = 0x02;

// The operator of an expression node (binary 150, Not 152, sign 153); null for any other node.
const OperatorEntry* operatorEntryOf(const SyntaxNode* node);

// Typing state of one expression (`typeErrorState` bits).
inline constexpr std::uint8_t TypeErrorsSilent = 0x01;
inline constexpr std::uint8_t TypeErrorFound = 0x02;

// The conversion a node's value gets after it is computed (0 none, KeepAsIs), kept in the node.
inline std::uint8_t conversionOf(const SyntaxNode* node) { return static_cast<std::uint8_t>(node->extra2 & 0xFF); }
inline void setConversion(SyntaxNode* node, std::uint8_t c) {
    node->extra2 = static_cast<std::uint16_t>((node->extra2 & 0xFF00) | c);
}

// Gives the node and its operands their compile types for the expected type word; the node's
// compile type. A mismatch sets TypeErrorFound in `state` and, unless silent, reports 0xD30D at
// the statement's line (once).
std::uint16_t inferExpressionType(Generator& g, SyntaxNode* node, std::uint16_t expected, std::uint8_t& state);

// The compile type of a node that is no operator, found without keeping its code.
std::uint16_t leafTypeOf(Generator& g, SyntaxNode* node);

}  // namespace vkscript
