// The engine's own small accessors: the host's value and the notify options.
#include "engine/not_built.h"

namespace vkscript {

uint32_t getEngineUserData(Engine* engine) { return engine ? engine->userData : 0; }

uint32_t setEngineUserData(Engine* engine, uint32_t value) {
    if (!engine) return 0;
    uint32_t old = engine->userData;
    engine->userData = value;
    return old;
}

uint16_t getNotifyOptions(Engine* engine) { return engine ? engine->notifyOptions : 0; }

uint16_t setNotifyOptions(Engine* engine, uint16_t options) {
    if (!engine) return 0;
    uint16_t old = engine->notifyOptions;
    engine->notifyOptions = options;
    return old;
}

}  // namespace vkscript
