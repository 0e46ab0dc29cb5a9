// The Execute statement (opcode 213): script text compiled at run time into a temporary module
// that runs and is deleted again. The module manager carries it out (engine/execute_statement.cpp).
#pragma once
#include <cstdint>

namespace vkscript {

struct ExecContext;
struct RegisterBlock;

// Runs the String on top as script code; leaves an Integer (0, or the End code) in its place.
// After an error inside the text that a handler of the executing code took, the registers hold
// where the run goes on.
void executeStatement(ExecContext* context);
// The trap meets the host entry of a temporary module's run with an error: a procedure's error
// continues as 156 with a text that names the module and line; an error of the top-level code
// goes into the module's Execute request.
void noteExecuteModuleError(ExecContext* context, const RegisterBlock* block);

}  // namespace vkscript
