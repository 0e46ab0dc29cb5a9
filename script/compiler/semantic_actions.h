// The semantic actions that rules run on their nodes, by action number. Actions that later
// compiler stages provide only build their node until then.
#pragma once
#include <cstdint>
#include <string>

namespace vkscript {

struct CompileContext;

void runSemanticAction(CompileContext& context, int action);
// What reading a Use statement did, kept in its node's `extra`.
inline constexpr std::uint16_t UseStatementBound = 1;
inline constexpr std::uint16_t UseStatementRefused = 2;
// Interns the last shifted token's text as written into the compile's token texts; its offset.
std::uint16_t internTokenText(CompileContext& context);
// Offset of an upper-cased name in the compile's name table, interning it.
std::uint16_t internName(CompileContext& context, const std::u16string& upperName);
// Removes `~` escapes from a name in place, cuts it to 40 characters (0xD00B); its length.
int scanName(CompileContext& context, std::u16string& name, int& suffixClass, bool& escaped);

}  // namespace vkscript
