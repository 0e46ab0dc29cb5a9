// A host class description for tests: in the engine's character set, with its own and its
// parent's places in the identifier table, version 1 and no members; a test adds what it needs.
#pragma once
#include <cstdint>

#include "vkscript/host_class_description.h"
#include "vkscript/host_services.h"

namespace vkscript::testing {

inline HostClassDescription hostClassNamed(const char16_t* name, uint16_t identifier, uint16_t parent) {
    HostClassDescription d{};
    d.charset = charset::engine;
    d.name = name;
    d.identifier = identifier;
    d.parentIdentifier = parent;
    d.version = 1;
    return d;
}

}  // namespace vkscript::testing
