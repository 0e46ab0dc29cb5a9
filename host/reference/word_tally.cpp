// WordTally, the sample host class: its definition, its class messages and its event.
#include "vkhost/word_tally.h"

#include <cstring>

namespace vkhost {

namespace {

constexpr GUID wordTallyId{0x57a11e00, 0x7a11, 0x4d0c, {0x81, 0x0e, 0x57, 0x0a, 0x11, 0xe5, 0x00, 0x01}};
constexpr GUID noClass{};
// The class description in define picks from this array by index: identifier 0 is wordTallyId and
// parentIdentifier 1 is noClass, so reordering it means changing both numbers.
const GUID* const identifiers[] = {&wordTallyId, &noClass};

enum Member : uint32_t { Total = 1, Limit = 2, Tally = 3, Add = 4, Count = 5 };

// The result type comes first, then the one parameter, matching the cells a method call delivers:
// first[0] for the count, first[1] for the word.
const uint32_t countOfWord[] = {vkscript::definition_type::longInteger, vkscript::definition_type::string};
const vkscript::HostPropertyDescription properties[] = {
    {u"Total", Total, vkscript::definition_type::longInteger, 0x0001, 0},
    {u"Limit", Limit, vkscript::definition_type::longInteger, 0, 0},
    {u"Tally", Tally, vkscript::definition_type::hostClass(0), 0x0001, 0},
};
const vkscript::HostMethodDescription methods[] = {
    {u"Add", Add, countOfWord, nullptr, 1, 0, 0, 0},
    {u"Count", Count, countOfWord, nullptr, 1, 0, 0, 0},
};
const vkscript::HostEventDescription events[] = {{u"Full", WordTally::FullEvent, nullptr, nullptr, 0, 0}};

#pragma pack(push, 1)
struct PropertyRecord {
    vkscript::Value* value;
    uint32_t member;
    uint8_t declaringClass[16];
};
#pragma pack(pop)

void setLong(vkscript::Value* cell, int32_t n) {
    std::memset(cell, 0, sizeof *cell);
    cell->type = uint16_t(vkscript::ValueType::Long);
    cell->payload.longValue = n;
}

// Gives an empty string for a cell that is not a String or holds a null one, which the method call
// refuses. Copying stops at the first zero unit.
std::u16string wordOf(const vkscript::Value& cell) {
    if ((cell.type & vkscript::TypeMask) != uint16_t(vkscript::ValueType::String) || !cell.payload.string) return {};
    std::u16string word;
    for (const char16_t* c = cell.payload.string; *c; ++c) word.push_back(*c);
    return word;
}

}  // namespace

// Must run before named objects are answered or Tally is read, since both hand out entry_, which
// is filled here. The counts 3, 2 and 1 must follow the lengths of the tables above.
bool WordTally::define(vkscript::Engine* engine) {
    vkscript::HostClassDescription d{};
    d.charset = vkscript::charset::engine;
    d.name = u"WordTally";
    d.identifier = 0;
    d.parentIdentifier = 1;
    d.version = 1;
    d.propertyCount = 3;
    d.properties = properties;
    d.methodCount = 2;
    d.methods = methods;
    d.eventCount = 1;
    d.events = events;
    entry_.handle = handle();
    std::memcpy(entry_.classId, &wordTallyId, 16);
    return vkscript::operationsOf(engine)->defineHostClass(engine, vkscript::charset::engine, nullptr, nullptr, 0,
                                                           identifiers, &d, 0, nullptr) == vkscript::status::ok;
}

// The engine receives a pointer into this object, so the tally has to outlive its use; equal first
// and last indexes describe a single entry.
uint16_t WordTally::answerNamedObjects(vkscript::FindNamedObjectsRecord* record) {
    record->entries = &entry_;
    record->firstIndex = 0;
    record->lastIndex = 0;
    return 0;
}

void WordTally::raisePendingEvents(vkscript::Engine* engine) {
    if (!full_) return;
    // Cleared before the event fires, so a handler whose Add reaches the limit again leaves a new
    // pending event instead of having it wiped.
    full_ = false;
    vkscript::operationsOf(engine)->fireHostObjectEvent(engine, handle(), FullEvent, 0, nullptr, 1);
}

uint16_t WordTally::handleClassMessage(vkscript::Engine*, int32_t message, vkscript::HostObjectAddress*, void* record) {
    switch (message) {
        case 263: {
            auto* r = static_cast<PropertyRecord*>(record);
            if (r->member == Total) setLong(r->value, total_);
            if (r->member == Limit) setLong(r->value, limit_);
            if (r->member == Tally) {
                std::memset(r->value, 0, sizeof *r->value);
                r->value->type = uint16_t(vkscript::ValueType::HostObjectHandle);
                r->value->payload.words[0] = handle();
                r->value->payload.ref.owner = entry_.classId;
            }
            return 0;
        }
        case 264: {
            auto* r = static_cast<PropertyRecord*>(record);
            if (r->member != Limit || (r->value->type & vkscript::TypeMask) != uint16_t(vkscript::ValueType::Long))
                return 5;
            // Setting a limit does not compare it with the total: with 5 words counted, a limit of
            // 3 raises nothing.
            limit_ = r->value->payload.longValue;
            return 0;
        }
        case vkscript::MessageCallMethod: {
            auto* r = static_cast<vkscript::CallMethodRecord*>(record);
            // The result goes to the first cell; the word follows it.
            std::u16string word = r->count == 1 ? wordOf(r->first[1]) : std::u16string();
            if (word.empty()) return 5;
            if (r->member == Add) {
                ++counts_[word];
                ++total_;
                // A limit of 0 turns the event off. With a limit of 3, the third Add marks it
                // pending and the fourth does not.
                if (limit_ && total_ == limit_) full_ = true;
            }
            // Add arrives here already incremented, so a word's second Add returns 2. Testing
            // count first keeps a query for an unknown word from inserting it.
            setLong(r->first, counts_.count(word) ? counts_[word] : 0);
            return 0;
        }
        default:
            return 0;
    }
}

}  // namespace vkhost
