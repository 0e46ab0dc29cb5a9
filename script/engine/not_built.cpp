// What this build lacks, one facility to a group: the one place that lists it. A facility asked
// for raises "not available in this build" with its name; a part of an engine not built has
// nothing to set up or release; a caller that goes on without an answer gets "none". Landing a
// facility defines these same functions, which fails to link until its group here is deleted.
#include "engine/not_built.h"
#include "core/error_ids.h"

#include "core/error_raise.h"
#include "module/module_records.h"
#include "module/module_store.h"
#include "runtime/builtin_routines.h"
#include "runtime/declared_procedures.h"
#include "runtime/forall.h"
#include "runtime/host_requests.h"
#include "runtime/runtime_services.h"

namespace vkscript {

namespace {

[[noreturn, maybe_unused]] void raiseNotBuilt(Engine* engine, const char16_t* facility) {
    if (engine) {
        resetErrorDetail(engine);
        uint32_t length = 0;
        while (facility[length]) ++length;
        setErrorDetailString(engine, 0, facility, length);
    }
    raiseError(engine, run_error::NotBuilt);
}

// A host entry raises inside a frame of its own and answers "not available" (no entry needs it
// while every facility a host reaches is built).
[[maybe_unused]] ApiStatus refuseNotBuilt(Engine* engine, const char16_t* facility) {
    if (!engine) return status::badArgument;
    runTrapped(engine->services->errors, [&] { raiseNotBuilt(engine, facility); });
    return status::notAvailable;
}

}  // namespace

// ---- Host value text (request 7): the engine's own text is used ---------------------------------
int requestHostValueText(Engine*, Value*) { return 1; }

}  // namespace vkscript
