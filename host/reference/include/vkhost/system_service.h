// The reference host's system service: the owner interface under the tag "VKEN", the platform
// code, and plain host functions by name (the six runtime functions, or any a test sets).
#pragma once
#include <map>
#include <string>
#include "vkhost/service_base.h"

namespace vkhost {

class HostHeaps;
class ErrorFrames;

// The platform code answered by default (the platform-constant set of this platform).
inline constexpr uint32_t referencePlatformCode = 4;

class SystemServiceImpl final : public CountedService<vkscript::SystemService> {
public:
    // The runtime functions serve the heaps and frames of the host that answered their lookup last.
    SystemServiceImpl(HostHeaps& heaps, ErrorFrames& errors);
    ~SystemServiceImpl();

    IUnknown* interfaceForTag(uint32_t tag) override;
    uint32_t platformCode(uint32_t* resultWord) override;
    vkscript::HostFunction functionByName(const char* name, uint32_t reserved) override;

    void setOwner(IUnknown* owner) { owner_ = owner; }
    void setPlatformCode(uint32_t code) { platformCode_ = code; }
    // Replaces (or with null removes) the function answered for a name.
    void setFunction(const std::string& name, vkscript::HostFunction function);

private:
    HostHeaps& heaps_;
    ErrorFrames& errors_;
    IUnknown* owner_ = nullptr;
    uint32_t platformCode_ = referencePlatformCode;
    std::map<std::string, vkscript::HostFunction> functions_;
};

}  // namespace vkhost
