// The current CP_ACP one character at a time, shared by the conversions and the 8-bit text calls.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace vkcodepage {

bool isLeadByte(unsigned char byte);
// Bytes of the character at `text` (1 or 2); a lead byte without its trail byte counts as 1.
inline size_t characterBytes(const unsigned char* text) { return isLeadByte(text[0]) && text[1] ? 2 : 1; }

// Whole texts; malformed bytes become U+FFFD, unknown characters `fallback`, and the flags say so.
std::u16string decodeAnsi(std::string_view ansi, bool* malformed);
std::string encodeAnsi(std::u16string_view wide, std::string_view fallback, bool* usedFallback);

// The upper-case form of a single-byte character of the page.
unsigned char upperAnsiByte(unsigned char byte);

}  // namespace vkcodepage
