// The module store's engine services, declared by the module layer and defined here over the run
// time's; modules made without an engine use the process heap.
#include "module/module_memory.h"

#include <cstdlib>
#include <cstring>

#include "runtime/runtime_services.h"

namespace vkscript {

// Without an engine, calloc clears the block in every case, so zeroFilled matters only to the
// engine's allocator. The block must later be resized and freed with the same engine argument,
// since that argument alone picks the heap.
void* allocModuleArea(Engine* engine, uint32_t bytes, bool zeroFilled) {
    if (engine) return allocateEngineBlock(engine, bytes, zeroFilled);
    void* block = std::calloc(1, bytes);
    if (!block) raiseError(nullptr, runtime_error::outOfMemory);
    return block;
}

void* resizeModuleArea(Engine* engine, void* block, uint32_t oldBytes, uint32_t newBytes, bool zeroFilled) {
    if (engine) return resizeEngineBlock(engine, block, newBytes, zeroFilled);
    void* grown = std::realloc(block, newBytes);
    if (!grown) raiseError(nullptr, runtime_error::outOfMemory);
    // realloc leaves the added tail undefined, so it is cleared whatever zeroFilled says, as
    // calloc does for a new block. Only this step uses oldBytes, which must therefore be exact
    // when there is no engine.
    if (newBytes > oldBytes) std::memset(static_cast<uint8_t*>(grown) + oldBytes, 0, newBytes - oldBytes);
    return grown;
}

void freeModuleArea(Engine* engine, void* block) {
    if (!block) return;
    if (engine)
        freeEngineBlock(engine, block);
    else
        std::free(block);
}

uint32_t engineLanguageStamp(Engine* engine) {
    if (!engine) return 0;
    // The casts to uint8_t keep a character above 127 from sign-extending into the upper bits. The
    // letters "en" give 0x6E65.
    return uint32_t(uint8_t(engine->languageCode[0])) | uint32_t(uint8_t(engine->languageCode[1])) << 8;
}

void freeDeclaredLibrary(Engine* engine, uint32_t handle) {
    if (engine && engine->libraryLoader)
        engine->libraryLoader->freeLibrary(reinterpret_cast<LibraryHandle>(uintptr_t(handle)));
}

// text needs room for capacity + 1 characters, because the terminator goes to text[capacity] when
// the name fills it. With no converter, or when it answers zero or less, each byte becomes the
// character of the same code.
void convertHostName(Engine* engine, const char* name, char16_t* text, uint16_t capacity) {
    uint16_t length = 0;
    if (engine && engine->fileNameConverter) {
        char16_t wide[256] = {};
        char bounded[256] = {};
        std::strncpy(bounded, name, sizeof bounded - 1);
        if (engine->fileNameConverter->convertTerminated(bounded, wide, charset::hostNative, charset::engine) > 0) {
            while (length < capacity && wide[length]) text[length] = wide[length], ++length;
            text[length] = 0;
            return;
        }
    }
    while (length < capacity && name[length]) text[length] = char16_t(uint8_t(name[length])), ++length;
    text[length] = 0;
}

void upperCaseNameText(Engine* engine, char16_t* text, uint16_t length) {
    bool plain = true;
    for (uint16_t i = 0; i < length; ++i) plain = plain && text[i] < 127;
    if (!plain && engine && engine->fileNameConverter) {
        char16_t copy[MaxNameCopy + 1] = {};
        // Only the first MaxNameCopy characters go through the converter; the rest of a longer
        // name stays as it is. The zeroed extra element terminates the copy.
        uint16_t n = length < MaxNameCopy ? length : MaxNameCopy;
        std::memcpy(copy, text, 2u * n);
        engine->fileNameConverter->upperInPlace(copy);
        std::memcpy(text, copy, 2u * n);
        return;
    }
    for (uint16_t i = 0; i < length; ++i)
        if (text[i] >= u'a' && text[i] <= u'z') text[i] = char16_t(text[i] - 0x20);
}

void setErrorDetailName(Engine* engine, const char16_t* text, uint16_t length) {
    // The first insert of the next message text, as a string of the engine's own.
    if (engine) setErrorDetailString(engine, 0, text, length);
}

}  // namespace vkscript
