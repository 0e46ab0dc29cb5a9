// Syntax messages: the token found, the tokens that could have come, and the block left open.
#pragma once
#include <cstdint>
#include <string>

#include "compiler/compiler_services.h"

namespace vkscript {

struct CompileContext;

inline constexpr int MaxMessageText = 200;

// Reports the look-ahead the automaton cannot take and ends the compile.
[[noreturn]] void reportSyntaxError(CompileContext& context, int token);
// True while the automaton stands inside the body of a sub, function or property.
bool insideProcedureBody(CompileContext& context);
// The diagnostic of a lexer code (-1 .. -17), 0 when it has none.
std::uint16_t lexicalDiagnostic(int code);
// Appends an item to a list bounded at 200 characters; an item that does not fit is left out.
void appendExpectedText(std::u16string& list, const std::u16string& item);

}  // namespace vkscript
