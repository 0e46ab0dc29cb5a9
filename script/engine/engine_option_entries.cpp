// The engine's options and accessors for the host. Setters answer the old value; the search path
// is the engine's own copy, freed with it.
#include "engine/engine_option_entries.h"

#include <cstring>
#include <iterator>

#include "core/engine_record.h"
#include "runtime/exec_context.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"

namespace vkscript {

namespace {

// Gives the host plain reads and writes of engine fields, with a null engine answered by null, 0
// or badArgument. Most entries touch one field; the search path and the version text also own
// memory in the engine. Calls that may raise while allocating run under a trap, so the raise does
// not reach the host.
constexpr char16_t VersionText[] = u"VKSCRIPT 3.0.9.45";
constexpr uint32_t VersionNumbers[5] = {3, 0, 9, 45, 20};

}  // namespace

HostCallback getHostCallback(Engine* engine) { return engine ? engine->hostCallback : nullptr; }

// A null answer means either no engine or no earlier callback.
HostCallback setHostCallback(Engine* engine, HostCallback callback) {
    if (!engine) return nullptr;
    HostCallback old = engine->hostCallback;
    engine->hostCallback = callback;
    return old;
}

uint16_t getCountryCode(Engine* engine) { return engine ? engine->countryCode : 0; }

ApiStatus setCountryCode(Engine* engine, uint16_t code) {
    if (!engine) return status::badArgument;
    engine->countryCode = code;
    // The localised day and month names take the new country's form when next used.
    engine->locale.namesLoaded = 0;
    return status::ok;
}

// The pointer is the engine's own copy, good until the next successful change of the path or the
// engine's end.
const char* getSearchPath(Engine* engine) { return engine ? engine->searchPath : nullptr; }

ApiStatus setSearchPath(Engine* engine, const char* path) {
    if (!engine) return status::badArgument;
    // A null path keeps the current one and still answers ok.
    if (!path) return status::ok;
    size_t bytes = std::strlen(path) + 1;
    char* copy = nullptr;
    if (runTrapped(errorService(engine),
                   [&] { copy = static_cast<char*>(allocateEngineBlock(engine, uint32_t(bytes), false)); }))
        return status::trapped;
    std::memcpy(copy, path, bytes);
    // The old path goes only after the new one is copied, so a failed allocation keeps it and path
    // may even be the pointer getSearchPath returned.
    freeSearchPath(*engine);
    engine->searchPath = copy;
    return status::ok;
}

void freeSearchPath(Engine& engine) {
    if (engine.searchPath) freeEngineBlock(&engine, engine.searchPath);
    engine.searchPath = nullptr;
}

ApiStatus setCollationCallback(Engine* engine, HostFunction routine) {
    if (!engine) return status::badArgument;
    engine->collationCallback = routine;
    // The flag follows the pointer, so collation is marked on exactly while a routine is set.
    if (routine)
        engine->optionFlags |= engine_option::collation;
    else
        engine->optionFlags &= uint16_t(~engine_option::collation);
    return status::ok;
}

ApiStatus addRestrictions(Engine* engine, uint16_t bits) {
    if (!engine) return status::badArgument;
    // Bits only accumulate: adding 1 and then 4 leaves 5.
    engine->restrictions |= bits;
    return status::ok;
}

uint16_t getCreationWord(Engine* engine) { return engine ? engine->creationWord : 0; }

const char* getLanguageCode(Engine* engine) { return engine ? engine->languageCode : nullptr; }

const char16_t* getEngineVersion(Engine* engine, EngineVersion* version) {
    if (!engine) return nullptr;
    // Made on the first call and kept; if that fails the answer is null and the next call tries
    // again.
    if (!engine->versionText)
        runTrapped(errorService(engine), [&] {
            // The array counts its closing zero, so 18 units give a length of 17.
            engine->versionText = newStringFromText(engine, VersionText, uint32_t(std::size(VersionText) - 1));
        });
    if (version) {
        std::memcpy(version->numbers, VersionNumbers, sizeof VersionNumbers);
        version->blank = ' ';
    }
    return engine->versionText;
}

Value* currentResultValue(Engine* engine) {
    return engine && engine->currentContext ? resultValueCell(engine->currentContext) : nullptr;
}

}  // namespace vkscript
