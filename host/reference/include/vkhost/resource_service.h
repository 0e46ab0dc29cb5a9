// The reference host's resource service over the platform's resource-module reader: modules are
// files; texts are handed out in the host's form (Latin-1, '?' for characters beyond it).
#pragma once
#include "vkhost/service_base.h"

namespace vkhost {

class ResourceServiceImpl final : public CountedService<vkscript::ResourceService> {
public:
    ~ResourceServiceImpl();
    vkscript::ResourceModuleHandle loadModule(const char* kind, const char* fileName, uint32_t flags) override;
    void freeModule(vkscript::ResourceModuleHandle module) override;
    int32_t loadText(vkscript::ResourceModuleHandle module, uint32_t number, char* buffer, uint32_t capacity,
                     uint32_t flags) override;

    size_t openModules() const { return open_; }

private:
    size_t open_ = 0;
};

// A 16-bit text in host form (Latin-1) into buffer, cut to capacity - 1; the length written.
int32_t copyHostText(const char16_t* text, size_t length, char* buffer, uint32_t capacity);

}  // namespace vkhost
