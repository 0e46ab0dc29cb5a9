// Fuzz target: any bytes go to the module-image loader of a real engine through a memory read
// callback; the loader stops before the module's top-level code, so only its checks run. Every
// input gives a status of the image family (or loads a whole module, deleted again); never a
// crash, a hang, a leak or a stray status.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/module_image.h"
#include "fuzz_engine.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t position;
};

uint32_t readInput(void* record, uint32_t count, void* buffer) {
    auto* input = static_cast<Input*>(record);
    size_t left = input->size - input->position;
    uint32_t done = count < left ? count : uint32_t(left);
    std::memcpy(buffer, input->data + input->position, done);
    input->position += done;
    return done;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    vkfuzz::fuzzEngine();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    vkscript::Engine* engine = vkfuzz::fuzzEngine();
    Input input{data, size, 0};
    vkscript::Module* module = nullptr;
    vkscript::ApiStatus status =
        vkscript::loadImage(engine, &readInput, &input, 0, vkscript::image_option::sideBySide, nullptr, &module, false);
    switch (status) {
        case vkscript::status::ok:
            if (!module || vkscript::operationsOf(engine)->deleteModule(engine, module) != vkscript::status::ok)
                __builtin_trap();
            break;
        case vkscript::status::imageDamaged:
        case vkscript::status::imageVersion:
        case vkscript::status::imageShort:
        case vkscript::status::classVersion:
            if (module) __builtin_trap();
            break;
        default:
            __builtin_trap();
    }
    return 0;
}
