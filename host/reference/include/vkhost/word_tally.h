// The reference host's sample host class, WordTally: it counts the words a script adds, has a
// read-only Total, a Limit the script sets, the count of each word by key, itself as Tally, and
// an event Full when the total reaches the limit. vkrun offers one as its named object.
#pragma once
#include <cstdint>
#include <map>
#include <string>

#include "vkscript.h"

namespace vkhost {

class WordTally final : public vkscript::ClassHandler {
public:
    // Defines the class in the engine's host definitions; false when the engine refuses it.
    bool define(vkscript::Engine* engine);
    // Request 37: the tally as the one named object.
    uint16_t answerNamedObjects(vkscript::FindNamedObjectsRecord* record);
    // Full is raised once the call that reached the limit has returned (a handler cannot run
    // inside a call): the host calls this after each call it makes.
    void raisePendingEvents(vkscript::Engine* engine);

    int32_t queryInterface(const void*, void**) override { return -1; }
    uint32_t addRef() override { return 1; }
    uint32_t release() override { return 1; }
    uint16_t handleClassMessage(vkscript::Engine* engine, int32_t message, vkscript::HostObjectAddress* object,
                                void* record) override;

    static constexpr uint32_t FullEvent = 1;

private:
    uint32_t handle() const { return uint32_t(reinterpret_cast<uintptr_t>(this)); }
    std::map<std::u16string, int32_t> counts_;
    int32_t total_ = 0;
    int32_t limit_ = 0;
    bool full_ = false;
#pragma pack(push, 1)
    struct NamedEntry {
        uint32_t handle;
        uint8_t classId[16];
    } entry_{};
#pragma pack(pop)
};

}  // namespace vkhost
