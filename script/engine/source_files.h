// Reading module sources: the in-memory text record and open source files, read through the
// host's file service in blocks of at most 4,096 bytes and converted to 16-bit text.
#pragma once
#include <cstdint>

#include "engine/engine_record.h"

// Visible outside the library: the test program calls these entry points directly.
#pragma GCC visibility push(default)

namespace vkscript {

inline constexpr uint32_t SourceBlockBytes = 4096;
inline constexpr uint16_t MaxHostPathChars = 260;
inline constexpr int16_t FileBufferMarker = -1;
inline constexpr const char* DefaultSourceExtension = ".vks";

// One open source file. Its first three fields are those of InMemorySource, so one reader serves
// both (the marker tells them apart).
struct SourceReadBuffer {
  char16_t* text;         // the converted block
  char16_t* position;     // next character
  int16_t marker;         // FileBufferMarker
  Engine* engine;
  uint32_t remaining;     // file bytes still to read
  FileHandle file;        // 0 once closed
  char16_t block[SourceBlockBytes + 1];
};
static_assert(offsetof(SourceReadBuffer, marker) == 8);

// Opens a source file (the default extension added when it has none, along the engine's search
// path when asked), reads and converts its first block. 0, 32 (the path does not fit), 27 (cannot
// open) or 20 (short read or failed conversion). The buffer and file are released when the
// caller's innermost error-service frame ends; baseName (at least 41 characters) receives the
// file's base name when given.
ApiStatus openSourceFile(Engine* engine, const char16_t* path, SourceReadBuffer** buffer, char16_t* baseName,
                         bool search);
// The reader of in-memory records and file buffers: the next character, 0 at the end.
char16_t nextSourceCharacter(Engine* engine, Module* module, void* record);
// Closes the file (when still open) and frees the buffer.
void closeSourceBuffer(SourceReadBuffer* buffer);

}  // namespace vkscript

#pragma GCC visibility pop
