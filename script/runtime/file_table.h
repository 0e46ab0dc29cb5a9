// Numbered files: the engine's table of open numbers 1 to 255, the record of an open file with
// its transfer buffer, and the checks every file statement makes on its number. All file work
// goes through the host's file service.
#pragma once
#include <cstdint>

#include "core/engine_record.h"
#include "runtime/exec_context.h"
#include "runtime/value.h"
#include "vkscript/file_modes.h"

namespace vkscript {

inline constexpr uint32_t MaxFileBuffer = 64000;
inline constexpr uint16_t DefaultRecordLength = 128;  // Random and Binary
inline constexpr uint16_t DefaultChunkLength = 512;   // Input, Output and Append
inline constexpr uint16_t FileNumberCount = 256;      // entry 0 is never used

struct OpenFile {
    Engine* engine;
    char16_t* fileName;  // the full host-form name it was opened under
    uint16_t recordLength;
    uint16_t modeWord;  // file_mode: mode, access and lock kind
    FileHandle hostHandle;
    uint8_t* bufferStart;
    uint8_t* cursor;
    int32_t bufferSize;
    int32_t filled;
    uint16_t width;   // 0: none
    uint16_t column;  // 1 at the start of a line
};

struct FileTable {
    OpenFile* entries[FileNumberCount];
    uint16_t dirSearch;  // a Dir search is in progress
};

inline uint16_t fileMode(const OpenFile* file) { return file->modeWord & file_mode::modeMask; }
inline uint16_t fileAccess(const OpenFile* file) { return file->modeWord & file_mode::accessMask; }

// The service calls of a file statement, for the benchmark's note and the tests: each counted.
struct FileServiceCalls {
    uint32_t count = 0;
};
extern FileServiceCalls fileServiceCalls;
// The engine's file service, each call counted.
inline FileService* fileServiceOf(Engine* engine) {
    ++fileServiceCalls.count;
    return engine->fileService;
}

// The table's set-up at engine creation and its release (every file closed) when the engine is
// emptied.
void initFileTable(Engine& engine);
void teardownFileTable(Engine& engine);

// ---- Numbers ------------------------------------------------------------------------------------

// The number of an operand cell as a 32-bit value (the compiler converted it to an integer).
int32_t cellNumber(Engine* engine, const Value* cell);
// The open file of a number: 98 outside 1..255, 99 when it is not open.
OpenFile* openFileOf(Engine* engine, int32_t number);
// Raises 201 when a restriction bit forbids the operation.
void checkRestriction(Engine* engine, uint16_t bits);
inline constexpr uint16_t RestrictReading = 0x01;
inline constexpr uint16_t RestrictWriting = 0x02;

// ---- Open and close -----------------------------------------------------------------------------

void fileOpen(Engine* engine, Value* operands);  // name, mode word, number, record length
void fileCloseNumber(Engine* engine, int32_t number);
void fileCloseAll(Engine* engine);
// The number of files the table holds open.
uint32_t openFileCount(const Engine* engine);
// The host-form name of a script text for a file service call: refused with 52 when it does not
// fit in capacity bytes (terminator included).
void hostFileName(Engine* engine, const Value* text, char* out, uint32_t capacity);
// Whether an open file of the table has this full host-form name.
bool isFileNameOpen(Engine* engine, const char* fullName, bool onlyWriting);

// ---- Buffer --------------------------------------------------------------------------------------

void fileBufferReset(OpenFile* file);
// Makes room for extra more bytes after the cursor (Random: 59; beyond 64000 bytes: 14).
void fileBufferGrow(OpenFile* file, uint32_t extra);
void fileBufferWrite(OpenFile* file, const void* source, uint32_t count);
// Writes what the buffer holds; a failed or short write gives 57.
void fileBufferFlush(OpenFile* file);
// Reads up to recordLength further bytes; false at the end of the data.
bool fileBufferFill(OpenFile* file);
// Bytes still unread in the buffer.
inline int32_t fileBufferAvailable(const OpenFile* file) {
    return file->filled - int32_t(file->cursor - file->bufferStart);
}

// ---- Host file service, checked ------------------------------------------------------------------

// Operation 8 with an offset in 64 bits: 63 beyond what the service takes; a failed seek gives
// internal error 51 for the sub-operation (raised by the caller's dispatcher).
int32_t fileSeekTo(OpenFile* file, int64_t offset);
int32_t fileCurrentOffset(OpenFile* file);

}  // namespace vkscript
