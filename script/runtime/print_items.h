// Print and Write: the item cells of one statement become one line of text (or several, where a
// line width breaks it), handed to the host by requests 50 and 51 or to a file's writer.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"

namespace vkscript {

// A file as Print # and Write # see it: its column (1 at the start of a line) and the writer that
// takes each piece of text (continueLine clear: the piece ends a line). The file statements fill
// it; host output has none.
struct PrintFile {
    void* file;
    uint16_t column;
    uint16_t (*write)(ExecContext* context, const char16_t* text, uint16_t length, bool continueLine, void* file);
};

// The output column of host Print, kept in the context (1 at creation and after each line).
inline uint16_t& hostOutputColumn(ExecContext* context) { return context->tempFlag; }

// Prints the n cells on top of the stack (the first item deepest) and pops them. continueLine:
// the statement ends with a separator, so the line goes on. width 0: no line width. writeMode:
// Write's quotes and commas, numbers without blanks. Answers the status of the last request or
// write. Raises 13 for arrays, Lists and objects, 14 when a line outgrows the temporary area.
uint16_t printItems(ExecContext* context, uint16_t n, bool continueLine, PrintFile* file, uint16_t width,
                    bool writeMode);

}  // namespace vkscript
