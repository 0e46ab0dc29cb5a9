// Fuzz target: arbitrary bytes loaded as the registry's text form. A text that loads must save to
// a text that loads again into the same store; one that fails must leave the store untouched.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include "platform/registry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    registryReset();
    const std::string text(reinterpret_cast<const char*>(data), size);
    RegistryTextError error;
    if (!registryLoadText(text, &error)) {
        if (error.line < 1 || error.message.empty() || registrySaveText() != "vkregistry 1\n") std::abort();
        return 0;
    }
    const std::string saved = registrySaveText();
    registryReset();
    if (!registryLoadText(saved, &error) || registrySaveText() != saved) std::abort();
    // Walk what loaded through the calls, as a reader of the store would.
    char name[300];
    for (DWORD i = 0; RegEnumKeyA(HKEY_CLASSES_ROOT, i, name, sizeof name) == ERROR_SUCCESS; ++i) {
        char value[64];
        LONG bytes = sizeof value;
        RegQueryValueA(HKEY_CLASSES_ROOT, name, value, &bytes);
    }
    registryReset();
    return 0;
}
