// The one engine a script-engine fuzz target runs its inputs against: made before the first
// input (so that its blocks are not taken for leaks of an input), over the reference host.
#pragma once
#include "vkhost/reference_host.h"
#include "vkscript.h"

namespace vkfuzz {

class FuzzOwner final : public vkhost::CountedService<IUnknown> {};

inline uint16_t answerRequests(vkscript::Engine*, int32_t, uintptr_t, void*) { return 0; }

// The engine of the run; traps when none can be made.
inline vkscript::Engine* fuzzEngine() {
    static vkhost::ReferenceHost* host = new vkhost::ReferenceHost;
    static FuzzOwner* owner = new FuzzOwner;
    static vkscript::Engine* engine = [] {
        vkscript::Engine* made = nullptr;
        if (vkscript::createEngine(0, 0, &answerRequests, "EN", 0, vkscript::charset::engine, &made, host->services(),
                                   0, owner) != vkscript::status::ok)
            __builtin_trap();
        return made;
    }();
    return engine;
}

}  // namespace vkfuzz
