// What a host passes to defineHostClass (entry 27): the class with its properties, methods and
// events. Records are packed, each field after the one before without a gap. Names are text in
// the description's character set (1: the engine's own 16-bit form; otherwise 8-bit text).
#pragma once
#include <cstdint>

namespace vkscript {

// Type words of definitions: 0 Variant, 1 Integer, 2 Long, 3 Single, 4 Double, 5 Currency,
// 6 String; 0x0209 an object of a host class whose identifier is the table entry in the high half;
// 10 as a method's result type: no result.
namespace definition_type {
inline constexpr uint32_t variant = 0;
inline constexpr uint32_t integer = 1;
inline constexpr uint32_t longInteger = 2;
inline constexpr uint32_t string = 6;
inline constexpr uint32_t noResult = 10;
inline constexpr uint32_t hostClass(uint16_t identifierIndex) { return 0x0209u | (uint32_t(identifierIndex) << 16); }
}  // namespace definition_type

#pragma pack(push, 1)
struct HostPropertyDescription {
    const void* name;
    uint32_t member;  // the number class messages 263 and 264 carry
    uint32_t type;
    uint16_t flags;  // 0x0001 read-only
    uint16_t value;
};
struct HostMethodDescription {
    const void* name;
    uint32_t member;        // the number class message 265 carries
    const uint32_t* types;  // the result's first, then the parameters'
    const void* parameterNames;
    uint16_t parameterCount;
    uint16_t flags;  // bits 0-3: 0 served by the host (the only kind this build defines)
    uint16_t value;
    uint16_t unused;
};
struct HostEventDescription {
    const void* name;
    uint32_t number;  // the key of bindings, and what fireHostObjectEvent names as the source
    const uint32_t* types;
    const void* parameterNames;
    uint16_t parameterCount;
    uint16_t flags;
};
struct HostClassDescription {
    int32_t charset;  // of the names
    const void* name;
    uint16_t identifier;        // index in the identifier table
    uint16_t parentIdentifier;  // index of the parent's, or of the null identifier for none
    uint32_t version;
    uint16_t flags;  // 0x01 collection, 0x02 unknown members asked of the host
    uint16_t propertyCount;
    const HostPropertyDescription* properties;
    uint16_t methodCount;
    const HostMethodDescription* methods;
    uint16_t eventCount;
    const HostEventDescription* events;
    uint32_t itemType;
    uint32_t keyType;
    const void* defaultMemberName;
    uint16_t defaultMemberValue;
    uint16_t unused;
};
#pragma pack(pop)
static_assert(sizeof(HostPropertyDescription) == 16);
static_assert(sizeof(HostMethodDescription) == 24);
static_assert(sizeof(HostEventDescription) == 20);
static_assert(sizeof(HostClassDescription) == 52);

}  // namespace vkscript
