// The compile driver: one source text through the lexer and the parser, with the diagnostics
// delivered to the error callback; a failed compile answers 19.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "compiler/compile_context.h"

namespace vkscript {

struct CompileOptions {
    bool byteSwapped = false;                 // source units in the other byte order
    bool relocateIncludeDiagnostics = false;  // report include errors at the include statement
    bool refuseConditionals = false;          // conditional directives refused in the main source
    bool prototypeMode = false;               // declarations without bodies allowed
    std::vector<std::u16string> useNames;     // modules to USE before the source
};

// Compiles the stream's text with the context; 0, or 19 after the diagnostics were delivered.
int compileSource(CompileContext& context, SourceStream& source, const CompileOptions& options = {});

}  // namespace vkscript
