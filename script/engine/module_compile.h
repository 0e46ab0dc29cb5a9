// Compiling modules for the host: the one place where the module manager hands a source to the
// compiler, and the way the compiler's diagnostics come back to the host.
#pragma once
#include <cstdint>

#include "core/engine_record.h"

namespace vkscript {

// One compile as the compiler sees it: the module to fill, its reader, the USE list and the
// options of compileModule.
struct ModuleCompile {
    Engine* engine;
    Module* module;
    SourceReader reader;
    void* readerRecord;
    const void* useList;
    uint32_t options;

    char16_t nextCharacter() { return reader(engine, module, readerRecord); }
    // Asked after nextCharacter answered 0: a host's reader ends there; a file may hold a NUL.
    bool readerEnded() const;
    // The line of a sequence of a source file that is no UTF-8 character, 0 for none.
    uint16_t malformedLine() const;
    // Sends one diagnostic through compileErrorCallback; nonzero stops the compile.
    uint16_t report(uint16_t includeLine, uint16_t messageNumber, uint16_t line, const char16_t* text,
                    const char16_t* name);
};

// Runs the compiler over the source: 0, or 19 after its diagnostics were reported. Other
// failures raise. Tests put a compiler of their own here.
using CompilerRoutine = uint16_t (*)(ModuleCompile& compile);
extern CompilerRoutine runCompiler;
// The compiler front end (the default of runCompiler).
uint16_t compileWithFrontEnd(ModuleCompile& compile);

// A compile diagnostic for the module's host error callback (texts 16-bit): the host's answer.
uint16_t compileErrorCallback(Engine* engine, Module* module, uint16_t includeLine, uint16_t messageNumber,
                              uint16_t line, const char16_t* messageText, const char16_t* nameText);

// A compile message of an Execute statement's temporary module, kept in its Execute request.
void noteExecuteCompileError(Engine* engine, Module* module, uint16_t line, const char16_t* messageText);

// A new ScriptString: the position template (message 54633) filled with the module name and the
// line, followed by the message text; the engine's fallback message when that fails.
char16_t* formatPositionedMessage(Engine* engine, const char16_t* moduleName, uint16_t line,
                                  const char16_t* messageText);

}  // namespace vkscript
