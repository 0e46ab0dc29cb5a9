// A host class for tests: objects the host keeps by handle, every class message recorded,
// properties held per object, a method that answers its arguments' count, and answers that a
// test can change (refuse a message, create no handle, name a handle already known). An object
// may also be a collection: items by String key or by the handle of a key object.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unknown.h"
#include "vkscript/host_requests.h"
#include "vkscript/value_cell.h"

namespace vkhost {

struct RecordedMessage {
    int32_t message;
    uint32_t handle;
    uintptr_t record;  // the record pointer (for 268 and 269 the event key itself)
};

class TestHostClass {
public:
    class Object final : public vkscript::ClassHandler {
    public:
        Object(TestHostClass* owner, int id) : owner_(owner), id_(id) {}
        int32_t queryInterface(const void*, void**) override { return -1; }
        uint32_t addRef() override { return 1; }
        uint32_t release() override { return 1; }
        uint16_t handleClassMessage(vkscript::Engine* engine, int32_t message, vkscript::HostObjectAddress* object,
                                    void* record) override;
        uint32_t handle() const { return uint32_t(reinterpret_cast<uintptr_t>(this)); }
        int id() const { return id_; }
        std::map<uint32_t, vkscript::Value> properties;  // numbers and Strings the script set
        // What message 275 hands out (with a reference of its own): the object's automation face.
        IUnknown* automation = nullptr;
        // Collection items, in the order ForAll visits them: a Long each, found by its key text
        // or by the handle of its key object (0 for none).
        struct Item {
            std::u16string key;
            uint32_t keyHandle;
            int32_t value;
        };
        std::vector<Item> items;
        // `count` items keyed "K1".."Kn", item i holding i * 10.
        void fillItems(int count);

    private:
        TestHostClass* owner_;
        int id_;
    };

    // Members the host finds for message 270 by name (classes flagged for it); other names get
    // answer kind 0.
    struct FoundMember {
        int32_t kind;  // 1 property, 2 method
        uint32_t member;
        uint16_t type;  // a property's type word, a method's result word
        uint16_t parameterCount;
        uint16_t flags;  // 0x0001 read-only
    };
    std::map<std::u16string, FoundMember> foundMembers;

    // Members the class supplies when a browser asks (messages 277 begin, 278 next, 279 end):
    // each a Long with dispatch number 101, 102, ...; 278 gives no name after the last.
    static constexpr int32_t MessageSuppliedMembersBegin = 277;
    static constexpr int32_t MessageSuppliedMembersNext = 278;
    static constexpr int32_t MessageSuppliedMembersEnd = 279;
    std::vector<std::u16string> suppliedMembers;

    // Answers class messages 257, 259, 277 to 280 sent to the class (its callback is the host
    // callback).
    uint16_t answerClassMessage(vkscript::Engine* engine, int32_t message, vkscript::HostObjectAddress* address,
                                void* record);
    // Any host request: the class messages (257 to 280) answered as above, every other one 0.
    uint16_t answerRequest(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record);
    Object* newObject();
    const std::vector<RecordedMessage>& messages() const { return messages_; }
    int count(int32_t message) const;
    // The answer of a message (0 by default); 257 may also answer a known handle.
    void refuse(int32_t message, uint16_t status) { refusals_[message] = status; }
    void createAnswersHandle(uint32_t handle) { createHandle_ = handle; }
    // Objects the engine holds attached (Attach minus Detach), bound event keys (EventsOn minus Off).
    int attachedObjects() const { return count(261) - count(262); }
    int boundEvents() const { return count(268) - count(269); }
    uint32_t versionVerdict = 1;
    // Collections answer 0 but give no item (272, 273: no element; 271: not found).
    bool itemsGiveNothing = false;
    // Items come in the host's object form with a handle of no known class (not convertible).
    bool itemsUnconvertible = false;
    // The arguments of each Create (257) as the host met them, one text per message: each
    // argument as "Long 5", "String abc", "Object 2" (a handle of this host: its object's id),
    // "Object null", "omitted" (an optional Variant left out) or "type N", joined by ", ".
    std::vector<std::string> creations;
    // Called with each message an object receives, before it is answered (a test may call back
    // into the engine there, as a host may).
    std::function<void(int32_t message)> duringMessage;
    // Items come in the host's object form: this handle of this class (when the class is set).
    uint32_t itemObjectHandle = 0;
    const GUID* itemObjectClass = nullptr;

private:
    friend class Object;
    uint16_t answerOf(int32_t message) const;
    std::string argumentText(const vkscript::Value& value) const;
    std::vector<std::unique_ptr<Object>> objects_;
    std::vector<RecordedMessage> messages_;
    std::map<int32_t, uint16_t> refusals_;
    uint32_t createHandle_ = 0;
    size_t nextSupplied_ = 0;
};

}  // namespace vkhost
