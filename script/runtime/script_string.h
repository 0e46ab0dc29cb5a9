// ScriptString: a reference-counted text with a 10-byte header in front of its first character,
// allocated from the engine's string heap. A string is designated by its first character.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;

inline constexpr uint32_t MaxStringLength = 32000;
// Asks a constructor to measure the text.
inline constexpr uint32_t MeasureText = 0xFFFF;
// Reference count of a permanent string, never counted or freed.
inline constexpr int16_t PermanentString = -1;
// Stamp of a released block (bit 0 kept).
inline constexpr uint16_t ReleasedStamp = 0x6D66;

struct __attribute__((packed)) ScriptStringHeader {
    uint16_t stamp;    // bit 0: block of the error service; bits 1..15: bits 16..30 of the heap
    uint16_t length;   // characters
    int16_t refCount;  // 1 at creation; -1 permanent
    int32_t charset;   // tag: 1 engine UTF-16, 0 host 16-bit, 3 one byte, other multi-byte
};
static_assert(sizeof(ScriptStringHeader) == 10);

inline ScriptStringHeader* stringHeader(char16_t* s) {
    return reinterpret_cast<ScriptStringHeader*>(reinterpret_cast<char*>(s) - 10);
}
inline const ScriptStringHeader* stringHeader(const char16_t* s) {
    return reinterpret_cast<const ScriptStringHeader*>(reinterpret_cast<const char*>(s) - 10);
}
// Characters of a string; a null string has none.
inline uint32_t stringLength(const char16_t* s) { return s ? stringHeader(s)->length : 0; }

// Bytes of text for n characters of a tag (multi-byte: up to three per character plus one).
inline uint32_t textBytes(uint32_t length, int32_t charset) {
    if (charset == 0 || charset == 1) return 2 * length;
    if (charset == 3) return length;
    return 3 * length + 1;
}

// allocString flags: a string made for the host comes from the error service's allocator.
inline constexpr uint32_t StringForHost = 0x1;

// A block for length characters of textBytes bytes; the header is set (tag 1) and the text is
// terminated but not filled. Raises 14 above 32000 characters or without memory.
char16_t* allocString(Engine* engine, uint32_t length, uint32_t bytes, uint32_t flags);
// Reallocates to a new length through the service that allocated it.
char16_t* resizeString(Engine* engine, char16_t* string, uint32_t length);
// Lengthens a string of one owner within the block it already has (the new characters are not
// filled); false, with nothing changed, when it is shared, permanent, of the host or has no room.
bool extendStringInPlace(Engine* engine, char16_t* string, uint32_t length);

char16_t* newStringFromText(Engine* engine, const char16_t* text, uint32_t length);
// The same text, where one character below 256 is a permanent string made once per engine
// (no allocation); for results nobody writes into (a writer makes a private copy of any string
// whose count is not 1).
char16_t* newSharedStringFromText(Engine* engine, const char16_t* text, uint32_t length);
char16_t* newStringFromHostText(Engine* engine, const char* text, uint32_t length);
char16_t* newStringFromSet(Engine* engine, const void* text, int32_t set, uint32_t length);
char16_t* newStringConverted(Engine* engine, const void* text, int32_t sourceSet, int32_t targetSet, uint32_t length);
char16_t* newHostStringFromInternal(Engine* engine, const char16_t* text, int32_t targetSet, uint32_t length);
char16_t* newHostStringConverted(Engine* engine, const void* text, int32_t sourceSet, int32_t targetSet,
                                 uint32_t length);
// Text an outside procedure wrote into a buffer sized for count characters (bufferBytes bytes).
char16_t* newStringFromForeignBuffer(Engine* engine, const void* buffer, uint32_t count, int32_t sourceSet,
                                     int32_t targetSet, uint32_t bufferBytes);
// A string coming back from the host: the engine's own internal strings are taken as they are.
char16_t* importHostString(Engine* engine, const void* string, int32_t set);
// 1 when the pointer is a live block that this engine's string heap gave out.
int isEngineString(Engine* engine, const void* string);

// One more holder of a string. A count that would pass its 16 bits makes the string permanent
// (kept until the string heap goes) rather than wrapping round to a count that frees it early.
inline void shareString(char16_t* string) {
    ScriptStringHeader* header = stringHeader(string);
    if (header->refCount == PermanentString) return;
    header->refCount = header->refCount == INT16_MAX ? PermanentString : int16_t(header->refCount + 1);
}
char16_t* addStringRef(Engine* engine, char16_t* string);
// Frees a string whose last holder lets it go.
void freeReleasedString(Engine* engine, char16_t* string);
// One holder less: a shared string loses a count where it is, the last one is freed.
inline void releaseString(Engine* engine, char16_t* string) {
    if (!string) return;
    ScriptStringHeader* header = stringHeader(string);
    if (header->refCount == PermanentString) return;
    if (header->refCount > 1) {
        --header->refCount;
        return;
    }
    freeReleasedString(engine, string);
}

// Copies n 16-bit cells; the short copies of cuts and joins go without a library call.
inline void copyCells(char16_t* to, const char16_t* from, uint32_t n) {
    if (n > 8) {
        __builtin_memcpy(to, from, n * sizeof(char16_t));
        return;
    }
    for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
}

// The engine's permanent empty string.
char16_t* emptyString(Engine* engine);

}  // namespace vkscript
