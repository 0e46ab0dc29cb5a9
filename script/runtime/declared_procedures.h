// Procedures a script declares but does not define: procedures of outside libraries, procedures
// the host serves and the engine's own object routines. Their binding to a library entry, the
// one call routine the interpreter uses for all of them, and the outside-library call.
#pragma once
#include <cstdint>

#include "runtime/exec_context.h"
#include "vkscript/host_services.h"

namespace vkscript {

struct Engine;
struct Module;

// Procedure kinds a host gives: served by the host itself, or one of the library calling forms.
inline constexpr uint16_t ProcedureKindHost = 0;
inline constexpr uint16_t ProcedureKindLastLibrary = 3;

// The kind a host gives a procedure it defines: 0 served by the host, 1 to 3 in an outside library
// with calling form 0 to 2. 1, or 0 for a kind outside 0..3 (the record unchanged).
int setProcedureKind(Module* module, uint16_t procedure, uint16_t kind);

// The handle of a library record's library, loaded once through the host's loader; null when it
// cannot be loaded.
LibraryHandle loadDeclaredLibrary(Engine* engine, Module* module, uint16_t library);
// The entry of a library record's library by ordinal, else by the name at `name` (module's name
// table): null with `*error` 48 when the library is absent or does not load, 165 without the entry.
HostFunction findLibraryEntry(Engine* engine, Module* module, uint16_t library, bool byOrdinal, uint32_t ordinal,
                              uint16_t name, int* error);
// The entry of a declared procedure, bound on first call and kept: by ordinal when the record
// says so (its name is never looked at), else by its entry name. Raises 48 when the library
// cannot be loaded, 165 when it has no such entry (or the procedure names no library).
HostFunction bindDeclaredProcedure(Engine* engine, Module* module, uint16_t procedure);

// The pending frame of a declared procedure with its arguments above it: the call made, the frame
// and the arguments dropped, the result (when there is one and it is wanted) left on the stack.
void callDeclaredProcedure(ExecContext* context);

// The outside-library call of a bound procedure: `arguments` cells from `first`, the result (null
// for a procedure without one) stored into `result`.
void callOutsideLibrary(ExecContext* context, Value* first, uint16_t arguments, Module* module, uint16_t procedure,
                        Value* result);

// A procedure of an outside library (unless the host restricts outside calls), bound on first
// call: cells[0] receives the result when `function`, the `arguments` argument cells follow.
void callLibraryProcedure(ExecContext* context, Module* module, uint16_t procedure, Value* cells, uint16_t arguments,
                          bool function);
// A procedure the host serves (request 36): cells[0] receives the result when the procedure has
// one, the `arguments` argument cells follow it.
void callHostProcedure(ExecContext* context, Module* module, uint16_t procedure, Value* cells, uint16_t arguments);
// One of the engine's own object routines by its selector: cells[0] receives the result, the
// `arguments` argument cells follow it.
void automationBuiltin(Engine* engine, uint32_t selector, uint16_t arguments, Value* cells);

}  // namespace vkscript
