// The letters of member access by name: the forms O to U of opcodes 79 to 85, each letter the
// opcode's own number, as the member operations and the frames they push are told them.
#pragma once
#include <cstdint>

namespace vkscript {

inline constexpr uint8_t LetterO = 79;  // its value, which must be an object
inline constexpr uint8_t LetterP = 80;  // its value
inline constexpr uint8_t LetterQ = 81;  // an assignment target
inline constexpr uint8_t LetterR = 82;  // a reference, or a call without arguments
inline constexpr uint8_t LetterS = 83;  // arguments follow, the result kept
inline constexpr uint8_t LetterT = 84;  // arguments follow, the result dropped
inline constexpr uint8_t LetterU = 85;  // its value converted to the declared type

}  // namespace vkscript
