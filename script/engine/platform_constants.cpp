// The platform constants that conditional compilation and the defined-name test consult: 14
// names from the language module, and which of them the host's platform defines.
#include "engine/engine_internal.h"
#include "runtime/host_requests.h"

namespace vkscript {

namespace {
constexpr int32_t requestIsNameDefined = 52;
// Platform codes of the system service that define a third or a fourth name.
constexpr uint32_t platformCodeThird = 4;
constexpr uint32_t platformCodeFourth = 16;

// Equal ignoring case, through the string converter with its mode field set for the call.
bool sameName(TextConverter* converter, const char16_t* a, const char16_t* b) {
    int32_t oldMode = converter->mode;
    converter->mode = 1;
    int32_t answer = converter->compareNoCase(a, b);
    converter->mode = oldMode;
    return answer == 0;
}
}  // namespace

void loadPlatformConstants(Engine& engine) {
    ErrorService* errors = engine.services->errors;
    PlatformConstants& constants = engine.platformConstants;
    constants.names = static_cast<char16_t**>(
        errors->allocate(generalHeap, platformConstantCount * sizeof(char16_t*), alloc::zeroFill | alloc::kept));
    constants.defined = static_cast<uint16_t*>(
        errors->allocate(generalHeap, platformConstantCount * sizeof(uint16_t), alloc::zeroFill | alloc::kept));
    for (uint16_t i = 0; i < platformConstantCount; ++i)
        constants.names[i] = loadMessageString(engine, message::firstPlatformConstant + i, 0);
    constants.count = platformConstantCount;
    uint32_t resultWord = 0;
    uint32_t code = engine.services->system->platformCode(&resultWord);
    constants.defined[1] = 1;
    constants.defined[4] = 1;
    if (code == platformCodeThird)
        constants.defined[2] = 1;
    else if (code == platformCodeFourth)
        constants.defined[3] = 1;
}

void freePlatformConstants(Engine& engine) {
    // The names live in the string heap, which goes as a whole.
    PlatformConstants& constants = engine.platformConstants;
    ErrorService* errors = engine.services->errors;
    errors->freeBlock(constants.names);
    errors->freeBlock(constants.defined);
    constants = PlatformConstants{};
}

int isPlatformConstantDefined(Engine& engine, const char16_t* name) {
    PlatformConstants& constants = engine.platformConstants;
    for (uint16_t i = 0; i < constants.count; ++i)
        if (constants.names[i] && sameName(engine.stringConverter, name, constants.names[i]))
            return constants.defined[i] ? 1 : 0;
    return sendHostRequest(engine, requestIsNameDefined, reinterpret_cast<uintptr_t>(name), nullptr) ? 1 : 0;
}

}  // namespace vkscript
