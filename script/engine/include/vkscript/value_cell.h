// The 16-byte value cell the engine and its host exchange (procedure arguments, results,
// converted values): its type numbers, type-word flags and layout.
#pragma once
#include <cstddef>
#include <cstdint>

namespace vkscript {

// Low 7 bits of the type word. 0..13 follow the automation variant numbering one to one.
enum class ValueType : uint16_t {
    Empty = 0,
    Null = 1,
    Integer = 2,
    Long = 3,
    Single = 4,
    Double = 5,
    Currency = 6,
    Date = 7,
    String = 8,
    Object = 9,
    Error = 10,
    Boolean = 11,
    Variant = 12,
    Interface = 13,
    HostObjectHandle = 32,
    RecordRef = 33,
    ScriptObject = 34,
    HostObject = 35,
    DeferredProperty = 36,
    PrintTab = 64,
    PrintSpace = 65,
    PrintZone = 66,
    FrameMark = 67,
};

// Flags in bits 7..15 of the type word.
inline constexpr uint16_t InVariant = 0x8000;
inline constexpr uint16_t ByRef = 0x4000;
inline constexpr uint16_t ArrayFlag = 0x2000;
inline constexpr uint16_t FixedString = 0x1000;
inline constexpr uint16_t ListFlag = 0x0800;
inline constexpr uint16_t ArrayDescriptorFlag = 0x0200;
inline constexpr uint16_t HostValue = 0x0100;
inline constexpr uint16_t ClassOnly = 0x0080;
inline constexpr uint16_t TypeMask = 0x007F;
// An array or List is never an operand; every operator and conversion tests this mask first.
inline constexpr uint16_t ContainerMask = ArrayFlag | ListFlag;

// The cell. The same 16 bytes are exchanged with the host, so the layout is fixed.
struct alignas(8) Value {
    union Payload {
        int16_t integer;    // Integer
        int16_t boolean;    // Boolean: -1 true, 0 false
        int32_t longValue;  // Long
        int32_t errorCode;  // Error
        float single;       // Single
        double dbl;         // Double
        double date;        // Date: days since 30 December 1899, fraction the time of day
        int64_t currency;   // Currency: amount times 10000
        char16_t* string;   // String: first character of a ScriptString; null is the empty text
        void* object;       // Object, Interface, ScriptObject, HostObject
        struct {
            void* target;  // the referenced storage
            void* owner;   // its owning Module or object
        } ref;
        struct {
            char16_t* chars;  // FixedString: the characters in place
            uint32_t length;  // low 16 bits: the length in characters
        } fixed;
        uint32_t words[2];
        uint64_t bits;
    } payload;
    uint16_t type;   // ValueType in the low 7 bits, flags above
    uint16_t extra;  // symbol-record offset, class ordinal or element information
    void* pointer;   // the module or type record that `extra` belongs to
};

static_assert(sizeof(void*) == 4, "the cell layout is that of a 32-bit machine");
static_assert(sizeof(Value) == 16);
static_assert(offsetof(Value, payload) == 0);
static_assert(offsetof(Value, type) == 8);
static_assert(offsetof(Value, extra) == 10);
static_assert(offsetof(Value, pointer) == 12);

}  // namespace vkscript
