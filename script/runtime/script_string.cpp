// Constructors of ScriptStrings from engine text, host text and other character sets, and the
// import of strings that come back from the host.
#include "core/error_raise.h"
#include "runtime/script_string.h"

#include <cstring>

#include "core/engine_record.h"
#include "runtime/host_requests.h"
#include "runtime/conversions.h"
#include "runtime/string_heap.h"
#include "runtime/text_conversion.h"
#include "runtime/wide_text_library.h"

namespace vkscript {
namespace {

// 16-bit cells a conversion into set 1 may need for n characters of a set: characters of a
// multi-byte set may become surrogate pairs.
uint32_t wideCellsFor(uint32_t n, int32_t set) { return (set == 0 || set == 1 || set == 3) ? n : 2 * n; }

void setTag(char16_t* s, int32_t tag) { stringHeader(s)->charset = tag; }

// Shortens the recorded length of a string whose conversion wrote fewer cells than it was given.
void settleLength(Engine* engine, char16_t* s, uint32_t length) {
    // The heap's character total is corrected before the length is overwritten, because the
    // difference needs the old value: a string of 12 cells cut to 9 takes 3 off stringChars.
    // Blocks of the error service (stamp bit 0 set) leave that total alone.
    ScriptStringHeader* header = stringHeader(s);
    if (length >= header->length) return;
    if (!(header->stamp & 1) && engine->accounting) engine->stringChars -= header->length - length;
    header->length = uint16_t(length);
    s[length] = 0;
}

// The string goes first, since the raise does not return and the caller's pointer would be lost.
// The detail becomes the second insert of the message and tells the conversion paths apart.
[[noreturn]] void conversionFailed(Engine* engine, char16_t* s, int detail) {
    releaseString(engine, s);
    raiseInternalError(engine, 3, detail);
}

// A converter that fails to measure counts as length 0, so the text comes out empty instead of
// raising.
uint32_t measure(TextConverter* conv, const void* text, int32_t set) {
    if (set == charset::engine) return uint32_t(wideStrLen(static_cast<const char16_t*>(text)));
    int32_t n = conv->measure(text, set);
    return n < 0 ? 0 : uint32_t(n);
}

}  // namespace

char16_t* newStringFromText(Engine* engine, const char16_t* text, uint32_t length) {
    // MeasureText (65535) lies above MaxStringLength, so it cannot be mistaken for a real length.
    if (length == MeasureText) {
        if (!text) return engine->emptyString;
        length = uint32_t(wideStrLen(text));
    }
    if (length == 0) return engine->emptyString;
    char16_t* s = allocString(engine, length, textBytes(length, 1), 0);
    // A null text with an explicit length gives a string whose characters the caller must still
    // fill in.
    if (text) copyCells(s, text, length);
    return s;
}

char16_t* newSharedStringFromText(Engine* engine, const char16_t* text, uint32_t length) {
    // The text is read here, so it must not be null when the length is 1. A length of MeasureText
    // skips this shortcut even for a single character.
    if (length == 1 && text[0] < 256) return characterString(engine, text[0]);
    return newStringFromText(engine, text, length);
}

char16_t* newStringFromHostText(Engine* engine, const char* text, uint32_t length) {
    if (!text) return length == MeasureText ? engine->emptyString : newStringFromText(engine, nullptr, length);
    TextConverter* conv = engine->stringConverter;
    if (length == MeasureText) length = measure(conv, text, charset::hostNative);
    if (length == 0) return engine->emptyString;
    char16_t* s = allocString(engine, length, textBytes(length, 1), 0);
    int32_t written = hostTextToWide(text, s, length, conv);
    if (written < 0) conversionFailed(engine, s, 1);
    settleLength(engine, s, uint32_t(written));
    return s;
}

char16_t* newStringFromSet(Engine* engine, const void* text, int32_t set, uint32_t length) {
    if (set == charset::engine) return newStringFromText(engine, static_cast<const char16_t*>(text), length);
    if (!text) return engine->emptyString;
    TextConverter* conv = engine->stringConverter;
    if (length == MeasureText) length = measure(conv, text, set);
    if (length == 0) return engine->emptyString;
    // Allocates for the worst case and cuts afterwards: 10 characters of a multi-byte set get 20
    // cells, and if the conversion writes 10, settleLength records 10.
    uint32_t cells = wideCellsFor(length, set);
    char16_t* s = allocString(engine, cells, textBytes(cells, 1), 0);
    int32_t written = conv->convertCount(text, s, length, set, charset::engine);
    // A count above the room must fail here, because settleLength ignores lengths that are not
    // shorter.
    if (written < 0 || uint32_t(written) > cells) conversionFailed(engine, s, 1);
    settleLength(engine, s, uint32_t(written));
    return s;
}

namespace {

// Shared body of the converting constructors; flags choose the allocator and detail marks the
// failure. A null text with a length still yields a string of that length.
char16_t* convertedString(Engine* engine, const void* text, int32_t sourceSet, int32_t targetSet, uint32_t length,
                          uint32_t flags, int detail) {
    TextConverter* conv = engine->stringConverter;
    if (length == MeasureText) length = text ? measure(conv, text, sourceSet) : 0;
    // Into 16-bit text a multi-byte character may take two cells; the length settles afterwards.
    uint32_t cells = targetSet == charset::engine ? wideCellsFor(length, sourceSet) : length;
    // Cells go into the header's length while bytes size the block: 5 characters for a multi-byte
    // target record length 5 but take 16 bytes.
    uint32_t bytes = textBytes(cells, targetSet);
    char16_t* s = allocString(engine, cells, bytes, flags);
    setTag(s, targetSet);
    if (sourceSet == charset::engine && targetSet == charset::engine) {
        if (text) std::memcpy(s, text, bytes);
        return s;
    }
    // A target other than 16-bit engine text keeps its recorded length even when fewer bytes are
    // written, so the rest must read as zeros.
    std::memset(s, 0, bytes);
    if (text && length) {
        int32_t written = conv->convertCount(text, s, length, sourceSet, targetSet);
        if (written < 0) conversionFailed(engine, s, detail);
        if (targetSet == charset::engine) settleLength(engine, s, uint32_t(written));
    } else if (cells != length) {
        // Reached for a null text from a multi-byte set: length 5 reserved 10 cells and is cut
        // back to 5.
        settleLength(engine, s, length);
    }
    return s;
}

}  // namespace

char16_t* newStringConverted(Engine* engine, const void* text, int32_t sourceSet, int32_t targetSet, uint32_t length) {
    return convertedString(engine, text, sourceSet, targetSet, length, 0, 2);
}

char16_t* newHostStringConverted(Engine* engine, const void* text, int32_t sourceSet, int32_t targetSet,
                                 uint32_t length) {
    return convertedString(engine, text, sourceSet, targetSet, length, StringForHost, 4);
}

char16_t* newHostStringFromInternal(Engine* engine, const char16_t* text, int32_t targetSet, uint32_t length) {
    if (length == MeasureText) length = text ? uint32_t(wideStrLen(text)) : 0;
    uint32_t bytes = textBytes(length, targetSet);
    char16_t* s = allocString(engine, length, bytes, StringForHost);
    setTag(s, targetSet);
    std::memset(s, 0, bytes);
    if (text && length) {
        // This converter call counts bytes on both sides: 5 characters are 10 source bytes, with
        // room for 16 in a multi-byte target.
        int32_t written =
            engine->fileNameConverter->convertBytes(text, s, 2 * length, bytes, charset::engine, targetSet);
        if (written < 0) conversionFailed(engine, s, 3);
    }
    return s;
}

// The measured length wins when the text runs past count characters; the string is never
// shorter than count, and the source never extends past the buffer.
char16_t* newStringFromForeignBuffer(Engine* engine, const void* buffer, uint32_t count, int32_t sourceSet,
                                     int32_t targetSet, uint32_t bufferBytes) {
    if (sourceSet == charset::engine && targetSet == charset::engine)
        return newStringFromText(engine, static_cast<const char16_t*>(buffer), count);
    TextConverter* conv = engine->fileNameConverter;
    uint32_t characters = count;
    uint32_t sourceBytes = (sourceSet == 0 || sourceSet == 1) ? 2 * count : 3 * count + 1;
    bool measurable = sourceSet != 0 || conv->nativeFormMeasurable();
    // The terminator is written into the caller's buffer despite the const, so the buffer must be
    // writable; the strict comparison keeps that byte inside it.
    if (measurable && sourceSet != 1 && sourceBytes < bufferBytes) {
        static_cast<char*>(const_cast<void*>(buffer))[sourceBytes] = 0;
        uint32_t length = measure(conv, buffer, sourceSet);
        if (length > characters) characters = length;
        int32_t bytes = conv->byteLengthWithTerminator(buffer, sourceSet);
        sourceBytes = bytes > 0 ? uint32_t(bytes - 1) : 0;
    }
    if (sourceBytes > bufferBytes) sourceBytes = bufferBytes;
    // Room for the most characters the source bytes can give.
    uint32_t most = sourceSet == 1 ? sourceBytes / 2 : sourceBytes;
    // With count 10 and a multi-byte text measured at 12 characters in 24 bytes, 24 cells are
    // reserved; 24 bytes written make 12 cells, and the string settles at 12.
    uint32_t room = targetSet == charset::engine && most > characters ? most : characters;
    char16_t* s = newStringConverted(engine, nullptr, charset::engine, targetSet, room);
    if (sourceBytes) {
        int32_t written = conv->convertBytes(buffer, s, sourceBytes, textBytes(room, targetSet), sourceSet, targetSet);
        if (written < 0) conversionFailed(engine, s, 4);
        uint32_t cells = uint32_t(written) / 2;
        if (targetSet == charset::engine) characters = cells > characters ? cells : characters;
    }
    settleLength(engine, s, characters);
    return s;
}

char16_t* importHostString(Engine* engine, const void* string, int32_t set) {
    if (!string) return engine->emptyString;
    // Checked before the header is read, as only the engine's own strings are known to have one in
    // front of the text.
    if (isEngineString(engine, string)) {
        auto* s = static_cast<char16_t*>(const_cast<void*>(string));
        const ScriptStringHeader* header = stringHeader(s);
        if (!(header->stamp & 1) && header->charset == charset::engine) return s;
        // Host-allocated or differently tagged strings are copied by their own tag and length, not
        // by the set argument; the original is not released here.
        return newStringFromSet(engine, s, header->charset, header->length);
    }
    return newStringFromSet(engine, string, set, MeasureText);
}

}  // namespace vkscript
