// The test host's host class: objects by handle, messages recorded, properties kept per object.
#include "vkhost/test_host_class.h"

#include <cstring>
#include <sstream>

#include "vkscript/engine_api.h"
#include "vkscript/host_collections.h"

namespace vkhost {

namespace {
#pragma pack(push, 1)
// These records are laid over the engine's bare record pointers, so field order and packing must
// match the engine's. With 8-byte pointers, member sits at offset 8 and declaringClass at 12.
struct PropertyRecord {
    vkscript::Value* value;
    uint32_t member;
    uint8_t declaringClass[16];
};
// Packing matters here: first follows count directly at offset 2, where normal alignment would
// leave a gap.
struct CreateRecord {
    uint16_t count;
    vkscript::Value* first;
    uint32_t version;
};
struct VersionRecord {
    uint32_t asked;
    uint32_t verdict;
};
#pragma pack(pop)
}  // namespace

// Replaces the earlier items: fillItems(3) gives K1 = 10, K2 = 20 and K3 = 30. Their key handle is
// 0, so they are found by text only.
void TestHostClass::Object::fillItems(int count) {
    items.clear();
    for (int i = 1; i <= count; ++i) {
        std::string key = "K" + std::to_string(i);
        items.push_back({std::u16string(key.begin(), key.end()), 0, i * 10});
    }
}

namespace {
// An item as the host hands it over.
void giveItem(const TestHostClass& owner, vkscript::Value* cell, int32_t value) {
    // Clears the whole cell, so no part of an earlier value is left in the fields not set below.
    std::memset(cell, 0, sizeof *cell);
    // Tested before itemObjectClass, so this switch wins when both are set. The class pointer is
    // not filled in here.
    if (owner.itemsUnconvertible) {
        cell->type = uint16_t(vkscript::ValueType::HostObjectHandle);
        cell->payload.words[0] = 0xDEAD;
        return;
    }
    if (owner.itemObjectClass) {
        cell->type = uint16_t(vkscript::ValueType::HostObjectHandle);
        cell->payload.words[0] = owner.itemObjectHandle;
        // Only the pointer to the class identifier is stored, so the identifier must outlive the
        // cell. The item's own number is not passed on in this form.
        cell->payload.ref.owner = const_cast<GUID*>(owner.itemObjectClass);
        return;
    }
    cell->type = uint16_t(vkscript::ValueType::Long);
    cell->payload.longValue = value;
}
}  // namespace

uint16_t TestHostClass::answerRequest(vkscript::Engine* engine, int32_t request, uintptr_t argument, void* record) {
    // For the class messages the argument is the address of a HostObjectAddress, so it may be cast
    // only inside this range.
    if (request < 257 || request > 280) return 0;
    return answerClassMessage(engine, request, reinterpret_cast<vkscript::HostObjectAddress*>(argument), record);
}

TestHostClass::Object* TestHostClass::newObject() {
    // Ids start at 1, as the size is taken before the object is added. Each object has its own
    // allocation, so its address, from which the handle is made, stays the same when the vector
    // grows.
    objects_.push_back(std::make_unique<Object>(this, int(objects_.size()) + 1));
    return objects_.back().get();
}

// Counts messages sent to the class and to its objects alike, refused ones included, since both
// handlers record before they answer.
int TestHostClass::count(int32_t message) const {
    int n = 0;
    for (const RecordedMessage& m : messages_) n += m.message == message;
    return n;
}

// 0 means not refused, so refuse(message, 0) lifts an earlier refusal.
uint16_t TestHostClass::answerOf(int32_t message) const {
    auto found = refusals_.find(message);
    return found == refusals_.end() ? 0 : found->second;
}

std::string TestHostClass::argumentText(const vkscript::Value& value) const {
    using vkscript::ValueType;
    // The whole type word is compared here, before the mask below strips its flags.
    if (value.type == vkscript::ClassOnly) return "omitted";  // an optional Variant left out
    switch (ValueType(value.type & vkscript::TypeMask)) {
        case ValueType::Integer:
            return "Integer " + std::to_string(value.payload.integer);
        case ValueType::Long:
            return "Long " + std::to_string(value.payload.longValue);
        case ValueType::Double: {
            // The stream gives the short form, "Double 1.5", where std::to_string would give
            // 1.500000.
            std::ostringstream text;
            text << "Double " << value.payload.dbl;
            return text.str();
        }
        case ValueType::String: {
            std::string text = "String ";
            // A null string reads as empty. Each character is cut to one byte, so only ASCII text
            // comes out unchanged.
            for (const char16_t* c = value.payload.string; c && *c; ++c) text += char(*c);
            return text;
        }
        case ValueType::HostObjectHandle: {
            // The handle is turned into the object's id, which is the same in each run, while
            // handles follow from addresses.
            for (const auto& object : objects_)
                if (object->handle() == value.payload.words[0]) return "Object " + std::to_string(object->id());
            return value.payload.words[0] ? "Object unknown" : "Object null";
        }
        default:
            return "type " + std::to_string(value.type);
    }
}

uint16_t TestHostClass::answerClassMessage(vkscript::Engine* engine, int32_t message,
                                           vkscript::HostObjectAddress* address, void* record) {
    // Recorded before any answer: for a Create the handle noted is the one that came in, not the
    // one given out below.
    messages_.push_back({message, address->hostHandle, reinterpret_cast<uintptr_t>(record)});
    if (message == vkscript::MessageCreate) {
        // The arguments are written down before the refusal test, so a refused Create still leaves
        // its text in creations.
        auto* r = static_cast<CreateRecord*>(record);
        std::string text;
        for (uint16_t i = 0; i < r->count; ++i) text += (i ? ", " : "") + argumentText(r->first[i]);
        creations.push_back(text);
    }
    // A refusal returns at once and leaves the engine's record and address untouched.
    if (uint16_t refused = answerOf(message)) return refused;
    if (message == MessageSuppliedMembersBegin) {
        nextSupplied_ = 0;
        return 0;
    }
    if (message == MessageSuppliedMembersNext) {
        // The next supplied member: its name (an engine string), dispatch number and Long type.
        auto* member = static_cast<uint8_t*>(record);
        // After the last name the answer is still 0; the end shows only in the record being left
        // as it came.
        if (nextSupplied_ >= suppliedMembers.size()) return 0;
        const std::u16string& name = suppliedMembers[nextSupplied_++];
        char16_t* text =
            vkscript::operationsOf(engine)->newStringForHost(engine, name.c_str(), uint32_t(name.size()), 1);
        std::memcpy(member, &text, sizeof text);
        // nextSupplied_ has already moved on, so the first member gets 100 + 1 = 101.
        uint32_t dispatch = 100 + nextSupplied_;
        std::memcpy(member + 12, &dispatch, 4);
        uint32_t type = 2;
        // Copied by bytes because offset 18 is not a multiple of 4, so a direct 32-bit write could
        // be misaligned.
        std::memcpy(member + 18, &type, 4);
        return 0;
    }
    if (message == vkscript::MessageCreate) {
        // A preset handle is answered to each later Create, with no new object made, until it is
        // set back to 0.
        address->hostHandle = createHandle_ ? createHandle_ : newObject()->handle();
        return 0;
    }
    if (message == vkscript::MessageObjectFromText) {
        address->hostHandle = newObject()->handle();
        return 0;
    }
    if (message == vkscript::MessageSupportsVersion) static_cast<VersionRecord*>(record)->verdict = versionVerdict;
    return 0;
}

uint16_t TestHostClass::Object::handleClassMessage(vkscript::Engine*, int32_t message,
                                                   vkscript::HostObjectAddress* object, void* record) {
    // Goes into the owner's one list, so the order between class messages and object messages is
    // kept.
    owner_->messages_.push_back({message, object->hostHandle, reinterpret_cast<uintptr_t>(record)});
    // Runs before the refusal is looked up, so a refusal or switch the test sets in its callback
    // already applies to this message.
    if (owner_->duringMessage) owner_->duringMessage(message);
    if (uint16_t refused = owner_->answerOf(message)) return refused;
    switch (message) {
        case 263: {  // GetProperty: what was set, else the member number itself as a Long
            auto* r = static_cast<PropertyRecord*>(record);
            auto found = properties.find(r->member);
            if (found != properties.end()) {
                *r->value = found->second;
            } else {
                std::memset(r->value, 0, sizeof *r->value);
                r->value->type = uint16_t(vkscript::ValueType::Long);
                // Mixes in the object's id so a test can see which object answered: member 3 of
                // object 2 gives 302.
                r->value->payload.longValue = int32_t(r->member) * 100 + id_;
            }
            return 0;
        }
        case 264: {  // SetProperty: numbers kept (Strings belong to the engine and are not kept)
            auto* r = static_cast<PropertyRecord*>(record);
            if ((r->value->type & vkscript::TypeMask) != uint16_t(vkscript::ValueType::String))
                properties[r->member] = *r->value;
            return 0;
        }
        case 265: {  // CallMethod: the first cell gets the argument count plus the member number
            auto* r = static_cast<vkscript::CallMethodRecord*>(record);
            vkscript::Value* result = r->first;
            std::memset(result, 0, sizeof *result);
            result->type = uint16_t(vkscript::ValueType::Long);
            // With r->count 2, member 7 gives 72.
            result->payload.longValue = int32_t(r->member) * 10 + r->count;
            return 0;
        }
        case vkscript::MessageFindMember: {
            auto* r = static_cast<vkscript::FindMemberRecord*>(record);
            // Script names are case-blind: the engine may pass them upper-cased.
            auto sameName = [](const std::u16string& a, const char16_t* b) {
                // Folds only a to z; other letters must match exactly.
                auto up = [](char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; };
                size_t i = 0;
                for (; i < a.size() && b[i]; ++i)
                    if (up(a[i]) != up(b[i])) return false;
                // Both names must end together, so "Item" does not match "Items".
                return i == a.size() && !b[i];
            };
            // Walks the map from the start because its own lookup tells upper from lower case. Of
            // names that differ only in case, the first in map order wins.
            auto found = owner_->foundMembers.begin();
            while (r->name && found != owner_->foundMembers.end() && !sameName(found->first, r->name)) ++found;
            // Not found is no error: the status is 0 and answerKind stays as the engine passed it.
            if (!r->name || found == owner_->foundMembers.end()) return 0;
            r->answerKind = found->second.kind;
            r->member = found->second.member;
            r->type = found->second.type;
            r->parameterCount = found->second.parameterCount;
            r->flags = found->second.flags;
            return 0;
        }
        case vkscript::MessageGetAutomationObject: {
            auto* answer = static_cast<IUnknown**>(record);
            *answer = automation;
            // This reference belongs to whoever receives the pointer, which must release it.
            if (automation) automation->AddRef();
            return 0;
        }
        case vkscript::MessageGetItem: {
            auto* r = static_cast<vkscript::GetItemRecord*>(record);
            if (owner_->itemsGiveNothing) return 0;
            const vkscript::Value& key = *r->key;
            bool byHandle = (key.type & vkscript::TypeMask) == uint16_t(vkscript::ValueType::HostObjectHandle);
            for (const Item& item : items) {
                // An item without a key object has handle 0 and is skipped, so a null object as
                // key finds nothing. Text keys are compared exactly, case included, and the first
                // of two equal keys wins.
                bool match = byHandle ? item.keyHandle && item.keyHandle == key.payload.words[0]
                                      : key.payload.string && item.key == key.payload.string;
                if (!match) continue;
                giveItem(*owner_, r->result, item.value);
                r->found = 1;
                return 0;
            }
            return 0;
        }
        case vkscript::MessageBeginIteration:
        case vkscript::MessageNextItem: {
            auto* r = static_cast<vkscript::CollectionIterationRecord*>(record);
            // Begin resets the position and then also delivers the first element. With items 10
            // and 20, Begin gives 10, the first Next gives 20, and the second Next supplies
            // nothing.
            if (message == vkscript::MessageBeginIteration) r->position = 0;
            if (owner_->itemsGiveNothing || r->position >= items.size()) return 0;
            // The position lives in the engine's record, not in the object, so two loops with
            // their own records can run over one collection at the same time.
            giveItem(*owner_, &r->element, items[r->position++].value);
            r->supplied = 1;
            return 0;
        }
        default:
            // Attach, Detach and the event messages end here: recording them above is all that
            // attachedObjects and boundEvents need.
            return 0;
    }
}

}  // namespace vkhost
