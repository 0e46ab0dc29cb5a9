// Calls of declared procedures: the one routine the interpreter calls for every kind-15 record
// (outside library, host-served, the engine's own object routines), the binding of outside
// entries on first call and the kind a host gives the procedures it defines.
#include <string>

#include "core/error_ids.h"
#include "module/module_records.h"
#include "runtime/declared_procedures.h"
#include "runtime/interpreter.h"
#include "runtime/runtime_services.h"
#include "runtime/text_conversion.h"

namespace vkscript {

namespace {

constexpr uint16_t RestrictOutsideCalls = 0x08;
constexpr uint16_t LoaderFlags = 16;
// The type word, under CompileTypeMask, of a procedure that has no result.
constexpr uint16_t NoResultWord = 10;

// A name of the module's name table in the host's form, for the loader.
std::string hostFormName(Engine* engine, Module* module, uint16_t name) {
    const char16_t* text = nameText(&module->nameTable, name);
    uint32_t length = nameLength(&module->nameTable, name);
    // One byte more than the converted text needs, for the terminating zero; the string is cut
    // back to the text's own length below.
    std::string out(textBytes(length, charset::hostNative) + 1, '\0');
    if (wideToHostTextZ(text, out.data(), uint32_t(out.size()), engine->stringConverter) < 0)
        raiseError(engine, run_error::ErrorInLoadingDLL);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

bool returnsValue(Module* module, uint16_t procedure) {
    return (recordWord(module, procedure, HostProcedureTypes) & CompileTypeMask) != NoResultWord;
}

}  // namespace

// Both the calling form and the host bit are cleared first, so nothing of an earlier kind remains,
// while the word's other bits stay. Kind 3 then stores calling form 2; kind 0 sets the host bit
// and leaves the form 0.
int setProcedureKind(Module* module, uint16_t procedure, uint16_t kind) {
    if (kind > ProcedureKindLastLibrary) return 0;
    uint16_t flags =
        uint16_t(recordWord(module, procedure, DeclaredFlags) & ~(DeclaredCallingForm | DeclaredServedByHost));
    flags |= kind == ProcedureKindHost ? DeclaredServedByHost : uint16_t(kind - 1);
    setRecordWord(module, procedure, DeclaredFlags, flags);
    return 1;
}

// The handle is kept in the library's own record, where 0 means not loaded. A failed load writes 0
// again, so the next call retries.
LibraryHandle loadDeclaredLibrary(Engine* engine, Module* module, uint16_t library) {
    uint8_t* handleWord = module->dataArea + library + LibraryLoadedHandle;
    if (uint32_t loaded = readDword(handleWord)) return reinterpret_cast<LibraryHandle>(uintptr_t(loaded));
    uint16_t name = recordWord(module, library, LibraryName);
    if (name == NoName || !engine->libraryLoader) return nullptr;
    LibraryHandle handle = engine->libraryLoader->loadLibrary(hostFormName(engine, module, name).c_str(), LoaderFlags);
    writeDword(handleWord, uint32_t(reinterpret_cast<uintptr_t>(handle)));
    return handle;
}

// Failures come back through error, which is untouched on success. The exception is a name that
// hostFormName cannot convert: that raises from here.
HostFunction findLibraryEntry(Engine* engine, Module* module, uint16_t library, bool byOrdinal, uint32_t ordinal,
                              uint16_t name, int* error) {
    LibraryHandle handle = library ? loadDeclaredLibrary(engine, module, library) : nullptr;
    // Record 0 means the procedure names no library, which counts as a missing entry rather than a
    // failed load.
    if (!handle) {
        *error = library ? run_error::ErrorInLoadingDLL : run_error::EntryPointNotFoundInDLL;
        return nullptr;
    }
    HostFunction entry =
        byOrdinal ? engine->libraryLoader->entryByOrdinal(handle, ordinal, LoaderFlags)
                  : engine->libraryLoader->entryByName(handle, hostFormName(engine, module, name).c_str(), LoaderFlags);
    if (!entry) *error = run_error::EntryPointNotFoundInDLL;
    return entry;
}

// The entry is cached in the procedure's record. A failed bind leaves that word 0, so a later call
// searches again.
HostFunction bindDeclaredProcedure(Engine* engine, Module* module, uint16_t procedure) {
    uint8_t* entryWord = module->dataArea + procedure + DeclaredBoundEntry;
    if (uint32_t bound = readDword(entryWord)) return reinterpret_cast<HostFunction>(uintptr_t(bound));
    uint16_t name = recordWord(module, procedure, DeclaredEntryName);
    // Without an entry name of its own the procedure is looked up under its declared name.
    if (!name || name == NoName) name = recordWord(module, procedure, HeadName);
    int error = 0;
    HostFunction entry = findLibraryEntry(engine, module, recordWord(module, procedure, DeclaredLibrary),
                                          recordWord(module, procedure, DeclaredFlags) & DeclaredByOrdinal,
                                          readDword(module->dataArea + procedure + DeclaredValue), name, &error);
    if (!entry) raiseError(engine, error);
    writeDword(entryWord, uint32_t(reinterpret_cast<uintptr_t>(entry)));
    return entry;
}

void callLibraryProcedure(ExecContext* context, Module* module, uint16_t procedure, Value* cells, uint16_t arguments,
                          bool function) {
    Engine* engine = context->engine;
    // Tested before binding, so a restricted engine does not even load the library.
    if (engine->restrictions & RestrictOutsideCalls) raiseError(engine, run_error::OperationDisallowed);
    // The returned entry is not needed here: binding leaves it in the procedure's record, and the
    // call below is given that record.
    bindDeclaredProcedure(engine, module, procedure);
    callOutsideLibrary(context, function ? cells + 1 : cells, arguments, module, procedure, function ? cells : nullptr);
}

// Above the pending frame lie the result cell, if the procedure returns a value, and then the
// arguments. The record chooses which of three routines gets these cells; the frame is dropped at
// the end whichever ran.
void callDeclaredProcedure(ExecContext* context) {
    Engine* engine = context->engine;
    RegisterBlock& r = context->regs;
    uint16_t frame = r.pendingFrame;
    RegisterBlock* request = frameRegisters(context, frame);
    Module* module = request->module;
    uint16_t procedure = request->procedure;
    bool function = returnsValue(module, procedure);
    uint16_t first = uint16_t(frame + FrameBytes);  // the cell after the frame's seven
    // top is the offset of the last cell in use, hence the 1 added: with top two cells above first
    // there are three cells, a result and two arguments for a function. With top one cell below
    // first there are none.
    uint16_t cells = uint16_t((r.top - first) / CellBytes + 1);
    uint16_t arguments = uint16_t(cells - (function ? 1 : 0));
    Value* cell = stackCellAt(context, first);
    uint16_t flags = recordWord(module, procedure, DeclaredFlags);
    // The marker is tested before the flags because it changes what DeclaredValue means: a
    // selector for the engine's own routines, an ordinal for a library entry.
    if (recordWord(module, procedure, DeclaredBuiltinMarker) == BuiltinRoutineMarker) {
        automationBuiltin(engine, readDword(module->dataArea + procedure + DeclaredValue), arguments, cell);
    } else if (flags & DeclaredServedByHost) {
        callHostProcedure(context, module, procedure, cell, arguments);
    } else {
        callLibraryProcedure(context, module, procedure, cell, arguments, function);
    }
    Value result{};
    if (function) {
        // The result is taken out before endImmediateCall drops the cells, and its cell is emptied
        // so that the value has one holder when they go.
        result = cell[0];
        setEmpty(cell[0]);
    }
    endImmediateCall(context, function ? &result : nullptr);
}

}  // namespace vkscript
