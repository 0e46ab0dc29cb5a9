// Values of browsed variables: a variable record's cell read into a Value for the host (strings
// counted, script and host objects lent) and a host's Value stored into it, and the text forms
// every kind shares.
#pragma once
#include <cstdint>

#include "engine/browse_objects.h"
#include "runtime/runtime_services.h"
#include "vkscript/error_frames.h"

namespace vkscript {

// Where a variable's storage begins for each storage class.
struct ValueBases {
    uint8_t* moduleArea = nullptr;  // class 0 and statics
    Value* arguments = nullptr;     // class 1: 16-byte cells, maybe references
    uint8_t* locals = nullptr;      // class 2
};

// 0 or a status; the Value is cleared first and stays cleared on failure.
ApiStatus readVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, Value* value);
ApiStatus writeVariable(Engine* engine, Module* module, uint16_t record, const ValueBases& bases, const Value* value);
// A cell of a declared type word (its extra: the fixed text length or type record).
ApiStatus readCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, Value* value,
                   Module* module = nullptr);
// An object cell takes its own reference on the object before the old one drops, and only an
// object of the declared class or one derived from it; `module` is where `extra` names the class.
ApiStatus writeCell(Engine* engine, uint8_t* cell, uint16_t declared, uint16_t extra, const Value* value,
                    Module* module = nullptr);
// Constants (kinds 1, 2, 4).
ApiStatus readConstant(Engine* engine, Module* module, uint16_t record, Value* value);

// A call into the host made for a browse operation (host variables and properties), which the
// host may receive while it is itself inside a browse operation: meanwhile runs are refused
// (run hook 3, with `refuseRuns`) and an error the host raises into the script is raised here
// instead (the call hook), so it ends the call inside this trapping frame. Both hooks are
// restored afterwards, also when an error was trapped. 0, or the number of the error trapped.
class HostCallGuard {
public:
    HostCallGuard(Engine* engine, bool refuseRuns);
    ~HostCallGuard();
    HostCallGuard(const HostCallGuard&) = delete;
    HostCallGuard& operator=(const HostCallGuard&) = delete;

private:
    Engine* engine_;
    bool runsRefused_;
    uintptr_t runHook_ = 0;
    uintptr_t callHook_ = 0;
};
template <class Call>
uint16_t guardedHostCall(Engine* engine, bool refuseRuns, Call&& call) {
    return runTrapped(errorService(engine), [&] {
        HostCallGuard guard(engine, refuseRuns);
        call();
    });
}

// Host variables (request 14 to read, 38 to write) by their host key: the host's answer.
ApiStatus readHostVariable(Engine* engine, uint32_t key, Value* value);
ApiStatus writeHostVariable(Engine* engine, uint32_t key, uint16_t declared, const Value* value);

// A Value a host read made, handed to the host: an object in it is lent (the count the read
// added goes; the registry keeps the object), and the Variant flag is cleared.
void lendResultObject(Value* value);

// The operations every kind takes over from these.
char16_t* valueTextOf(BrowseObject* self);
ApiStatus setValueFromTextOf(BrowseObject* self, const void* text);

}  // namespace vkscript
