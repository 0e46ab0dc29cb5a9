// Creating and destroying engines, the library-wide host functions, and the provider protocol
// (provider entry, registration routine, engine factory) through which a host may do the same.
#pragma once
#include <cstdint>
#include "platform/unknown.h"
#include "vkscript/api_status.h"
#include "vkscript/host_callback.h"
#include "vkscript/host_services.h"
#include "vkscript/operation_table.h"

namespace vkscript {

struct Engine;

// ---- Library-wide host functions ---------------------------------------------------------------
// Looked up by name through SystemService::functionByName at every createEngine (each creation
// replaces them for the whole process). They serve code that has no engine at hand. The first
// argument of each is always 0.
using RaiseFatalFunction = void (*)(uint32_t zero, uint32_t errorNumber);  // does not return
using CreateHeapFunction = HeapHandle (*)(uint32_t zero, const char* name, uint32_t kind);
using DestroyHeapFunction = void (*)(uint32_t zero, HeapHandle heap);
using AllocateFunction = void* (*)(uint32_t zero, HeapHandle heap, uint32_t size, uint32_t flags);
using ReleaseFunction = void (*)(uint32_t zero, void* block);

struct HostRuntimeFunctions {
    RaiseFatalFunction raiseFatal;
    HostFunction reserved;  // looked up and kept; the engine never calls it
    CreateHeapFunction createHeap;
    DestroyHeapFunction destroyHeap;
    AllocateFunction allocate;
    ReleaseFunction release;
};

// The names the functions are looked up by, in lookup order. A host that does not answer one of
// the five used names (all but the second) gets no engine (15).
inline constexpr const char* hostRuntimeFunctionNames[6] = {"vkRaiseFatal",  "vkHostReserved", "vkCreateHeap",
                                                            "vkDestroyHeap", "vkAllocate",     "vkRelease"};

// The set of the latest creation (all null before the first one).
VKSCRIPT_API const HostRuntimeFunctions& hostRuntimeFunctions();

// ---- Engines -----------------------------------------------------------------------------------

// Creates an engine. languageCode: two 8-bit characters, or null for the default language ("EN");
// a code without a language module falls back to the default. charsetTag: the host's character
// set for requests, compile messages and output (1: the engine's own UTF-16). oleAllowed: this
// engine may initialise OLE. owner: an interface the engine holds a reference to for its whole
// life; when null, the system service is asked for the one tagged "VKEN".
// Status: 0 (or the status of creating the default context when that is not 0, in which case no
// engine is returned), 32 null result, 15 no owner, no language module or a missing host
// function, 14 an error trapped. *result is null unless an engine is returned; a failed creation
// leaves nothing allocated. A new engine has no restrictions, and no entry of this build sets any:
// scripts run with everything the host's services allow. Execute has no restriction bit of its own.
// Release the engine with destroyEngine.
extern "C" VKSCRIPT_API ApiStatus createEngine(uint32_t hostValue1, uint32_t hostValue2, HostCallback hostCallback,
                                               const char* languageCode, uint16_t creationWord, int32_t charsetTag,
                                               Engine** result, HostServices* services, uint32_t oleAllowed,
                                               IUnknown* owner);

// Ends an engine: its contexts, modules, registries, files and language module, then the
// reference to its owner; nothing the engine allocated is left. Null is accepted. Always 0.
extern "C" VKSCRIPT_API ApiStatus destroyEngine(Engine* engine);

// The operation table of an engine (its first word).
inline const EngineOperationTable* operationsOf(const Engine* engine) {
    return *reinterpret_cast<const EngineOperationTable* const*>(engine);
}

// ---- Provider protocol -------------------------------------------------------------------------

inline constexpr uint32_t providerVersion = 0x30000;

// (message, argument, reserved) -> answer. 0: 1 when the argument (unsigned) is above 2; 1: the
// argument is a ProviderRegistration whose version is set; 2: the argument is a host object
// (a MemoryHeapService: references and heap), the answer a new EngineFactory or null; else -1.
using ProviderHandler = int32_t (*)(uint32_t message, uintptr_t argument, uintptr_t reserved);

// The host's record.
struct ProviderRegistration {
    uint32_t hostWord;
    uint32_t version;
    ProviderHandler handler;
};
static_assert(sizeof(ProviderRegistration) == 12);

using RegistrationRoutine = ProviderRegistration* (*)(ProviderRegistration* record, uintptr_t reserved);

// The provider entry: the registration routine for selector 0 and a version whose low 16 bits
// are 1; null otherwise.
extern "C" VKSCRIPT_API RegistrationRoutine getRegistrationHandler(uint32_t selector, uint32_t version);

// Made by message 2 of the provider handler, bound to the host object it was made from (one
// reference held). The host takes the first reference; every engine it creates holds another
// until destroyed. QueryInterface always answers E_NOINTERFACE.
class EngineFactory : public IUnknown {
public:
    // 3: createEngine with these arguments and the factory as owner.
    virtual ApiStatus createEngineForHost(uint32_t hostValue1, uint32_t hostValue2, HostCallback hostCallback,
                                          const char* languageCode, uint16_t creationWord, int32_t charsetTag,
                                          Engine** result, HostServices* services, uint32_t oleAllowed) = 0;
    // 4: entry 76 of the engine's table applied to the engine alone.
    virtual uint32_t forwardOperation(Engine* engine) = 0;
};

}  // namespace vkscript
