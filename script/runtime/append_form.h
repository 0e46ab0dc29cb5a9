// The append form of `s = s & a & b ...` where s is a plain String variable (local, of the
// module or of the current object): the text after s is gathered in a cell of its own and added
// to s's block in place at the store when s's string has no other holder and its block has
// room, so that s is not copied at each statement.
//
// The code stays as compiled. The first run of the first `&` of such a statement looks at the
// statement's instructions and notes the `&`s whose left operand is s's value (the pushed s, or
// what the `&`s before made of it) and whether the store follows; later runs read the notes.
// Only statements whose operands are values, operators and built-ins that cannot run script code
// take the form: calls of procedures, member accesses and the host's dialogs leave the
// statement to the general path, so nothing can read or assign s part-way. While the statement
// runs, s's pushed value stays where it was pushed and the cell above it holds the rest of the
// text: an error part-way leaves s as it was, and the unwinding releases both cells. The store
// still checks that s holds the string pushed and that nobody else does before it writes into
// the block. The one cell more than the general path holds is asked of the stack before the
// gathering begins, else the general path runs.
#pragma once
#include <cstdint>

namespace vkscript {

struct ExecContext;

// Runs the Concatenate at `at` in the append form when its note (or the decision made now, at
// its first run) says it is one of an append statement's `&`s and the cells are as that form
// left them: answers where the run goes on (past the store, for the last `&`), or nullptr when
// the general operator is to run the instruction.
const uint8_t* appendConcatenate(ExecContext* context, const uint8_t* at);

}  // namespace vkscript
