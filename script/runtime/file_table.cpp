// The file table of an engine: Open with its modes, access, locks and record lengths, Close, the
// transfer buffer, and the closing of every file when the engine is emptied or an error ends a run.
#include "runtime/file_table.h"

#include <algorithm>
#include <cstring>

#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/file_operations.h"
#include "runtime/host_requests.h"
#include "runtime/runtime_services.h"
#include "runtime/script_string.h"
#include "runtime/text_conversion.h"
#include "vkscript/error_frames.h"

namespace vkscript {

namespace fm = file_mode;

FileServiceCalls fileServiceCalls;

namespace {

// Raised by hostFileName both for a name that is too long and for one the converter cannot
// express.
constexpr uint16_t BadFileName = 52;
constexpr uint32_t OpenNameCapacity = 261;

// Opens with the retry of the Open statement: a failure is tried once more with create added.
FileHandle openWithRetry(Engine* engine, const char* path, int32_t openValue, bool retry) {
    FileHandle handle = fileServiceOf(engine)->openFile(path, openValue);
    // The create flag is added and not or-ed, so openValue must not contain it already. The caller
    // turns the retry off for Output, whose value includes it from the start.
    if (handle <= 0 && retry) handle = fileServiceOf(engine)->openFile(path, openValue + file_open::create);
    return handle;
}

}  // namespace

// ---- Table ---------------------------------------------------------------------------------------

void initFileTable(Engine& engine) {
    // The entries have to start out null, because a null entry is what marks a file number as
    // free.
    auto* table = static_cast<FileTable*>(allocateEngineBlock(&engine, sizeof(FileTable), true));
    if (!table) raiseError(&engine, run_error::OutOfStringSpace);
    engine.fileTable = table;
}

void teardownFileTable(Engine& engine) {
    if (!engine.fileTable) return;
    // The files must be closed while the table still exists, since their records are reached
    // through its entries. Clearing the pointer afterwards makes a second teardown harmless.
    fileCloseAll(&engine);
    freeEngineBlock(&engine, engine.fileTable);
    engine.fileTable = nullptr;
}

void closeAllFilesAfterError(Engine* engine) {
    // An error may strike before the engine or its table is set up, so both are tested.
    if (engine && engine->fileTable) fileCloseAll(engine);
}

uint32_t openFileCount(const Engine* engine) {
    uint32_t n = 0;
    // Entry 0 is left out because file numbers start at 1. Each comparison adds 0 or 1.
    if (engine->fileTable)
        for (uint32_t i = 1; i < FileNumberCount; ++i) n += engine->fileTable->entries[i] != nullptr;
    return n;
}

// Reads an operand as a 32-bit number. Integer, Boolean and Long are read directly; other types go
// through the general conversion, which may raise an error for a value that is no number.
int32_t cellNumber(Engine* engine, const Value* cell) {
    Value v = *cell;
    // The InVariant flag is stored in the type word, so it is removed from a local copy to let the
    // switch see the bare type.
    v.type &= uint16_t(~InVariant);
    switch (valueType(v)) {
        case ValueType::Integer:
        case ValueType::Boolean:
            return v.payload.integer;
        case ValueType::Long:
            return v.payload.longValue;
        default: {
            Value copy{};
            // The conversion works in place, so it gets a copy and the script's own cell keeps its
            // value and type.
            copyValue(engine, &copy, cell);
            coerceToLong(&copy, engine);
            return copy.payload.longValue;
        }
    }
}

// Callers use the result without a null test: a number outside 1 to 255 and a number with no open
// file both leave through raiseError.
OpenFile* openFileOf(Engine* engine, int32_t number) {
    if (number < 1 || number > 255) raiseError(engine, run_error::BadFileNumber);
    OpenFile* file = engine->fileTable->entries[number];
    if (!file) raiseError(engine, run_error::FileNotOpen);
    return file;
}

void checkRestriction(Engine* engine, uint16_t bits) {
    // One matching bit is enough. A caller that passes reading and writing together is refused
    // when either of them is restricted.
    if (engine->restrictions & bits) raiseError(engine, run_error::OperationDisallowed);
}

// Turns a string cell into zero-terminated host text. A cell without text gives an empty name and
// no error, so callers that need a name test the first character. The capacity must not exceed
// OpenNameCapacity + 1, because the wide copy below has to hold the text and its terminator.
void hostFileName(Engine* engine, const Value* text, char* out, uint32_t capacity) {
    const char16_t* s = valueType(*text) == ValueType::String ? text->payload.string : nullptr;
    uint32_t length = stringLength(s);
    // A name that cannot fit is refused: a cut name is another path.
    if (length >= capacity) raiseError(engine, BadFileName);
    if (length == 0) {
        out[0] = 0;
        return;
    }
    char16_t wide[OpenNameCapacity + 1];
    std::memcpy(wide, s, 2u * length);
    wide[length] = 0;
    // A character may take more than one byte in host text, so a name that passed the length check
    // can still fail to fit; the converter reports that as a negative answer.
    if (wideToHostTextZ(wide, out, capacity, engine->fileNameConverter) < 0) raiseError(engine, BadFileName);
}

// Compares against the names stored by fileOpen, which are full paths, so the caller has to pass a
// full path too.
bool isFileNameOpen(Engine* engine, const char* fullName, bool onlyWriting) {
    char16_t wanted[OpenNameCapacity + 1];
    if (hostTextToWideZ(fullName, wanted, OpenNameCapacity + 1, engine->fileNameConverter) < 0) return false;
    for (uint32_t i = 1; i < FileNumberCount; ++i) {
        OpenFile* f = engine->fileTable->entries[i];
        if (!f) continue;
        uint16_t mode = fileMode(f);
        // With onlyWriting set, files open for Input, Random or Binary do not count as a conflict.
        if (onlyWriting && mode != fm::output && mode != fm::append) continue;
        // The comparison is left to the file name converter, so names are matched by its rules and
        // not unit by unit.
        if (textConverterCompare(f->fileName, wanted, engine->fileNameConverter) == 0) return true;
    }
    return false;
}

// ---- Open and close ------------------------------------------------------------------------------

void fileOpen(Engine* engine, Value* operands) {
    // number is checked before it indexes the table.
    int32_t number = cellNumber(engine, &operands[2]);
    if (number < 1 || number > 255) raiseError(engine, run_error::BadFileNumber);
    FileTable* table = engine->fileTable;
    if (table->entries[number]) raiseError(engine, run_error::FileAlreadyOpen);
    uint16_t word = uint16_t(cellNumber(engine, &operands[1]));
    uint16_t mode = word & fm::modeMask;
    if (mode == 0) mode = fm::random;
    uint16_t access = word & fm::accessMask;
    // Whether the script named an access is remembered separately, because the default filled in
    // next may itself be 0. That case means that the access is found out by trying the automatic
    // opens further down.
    bool explicitAccess = access != 0;
    if (!explicitAccess) access = fm::defaultAccess(mode);
    uint16_t lock = word & fm::lockMask;
    if (!lock) lock = fm::lockDefault;
    if (explicitAccess || access) {
        // A negative open value marks a lock that has no host form. It is refused here so that the
        // sum built for the host below does not contain it.
        if (!fm::accessAllowed(mode, access) || fm::openValueOfLock(lock) < 0)
            raiseError(engine, run_error::FileModeAndAccessDoNotMatch);
    }
    int32_t length;
    if (valueType(operands[3]) == ValueType::Empty) {
        length = (mode == fm::random || mode == fm::binary) ? DefaultRecordLength : DefaultChunkLength;
    } else {
        length = cellNumber(engine, &operands[3]);
        // The length is stored in 16 bits and sizes the buffer, so zero, negative and too large
        // values are stopped here.
        if (length <= 0 || length > int32_t(MaxFileBuffer)) raiseError(engine, run_error::IllegalFunctionCall);
    }
    if (access) {
        // Reading and writing are tested separately: an engine that restricts writing alone still
        // lets a file be opened for reading.
        if ((access & fm::readAccess) && (engine->restrictions & RestrictReading))
            raiseError(engine, run_error::OperationDisallowed);
        if ((access & fm::writeAccess) && (engine->restrictions & RestrictWriting))
            raiseError(engine, run_error::OperationDisallowed);
    } else if (engine->restrictions & (RestrictReading | RestrictWriting)) {
        raiseError(engine, run_error::OperationDisallowed);  // the automatic opens may read and write
    }

    char name[OpenNameCapacity];
    hostFileName(engine, &operands[0], name, OpenNameCapacity);
    char full[OpenNameCapacity];
    if (!name[0] || fileServiceOf(engine)->fullPath(name, full, OpenNameCapacity) < 0)
        raiseError(engine, run_error::UnableToOpenFile);
    // Output and Append share with nobody: neither the new file nor an open one.
    bool writing = mode == fm::output || mode == fm::append;
    // The last argument is reversed on purpose. Opening for Output or Append conflicts with an
    // open file of the same name in whatever mode, while the other modes conflict just with one
    // open for Output or Append. Two numbers may therefore read the same file.
    if (isFileNameOpen(engine, full, !writing)) raiseError(engine, run_error::FileAlreadyOpen);

    FileHandle handle = -1;
    if (explicitAccess || mode == fm::input || mode == fm::output || mode == fm::append) {
        int32_t value = fm::openValueOfAccess(access) + fm::openValueOfLock(lock);
        // Output creates its file in the first attempt. Append tries an existing file first and
        // creates one when that fails; Input gets no retry, so a missing file is an error and is
        // not created.
        if (mode == fm::output) value += file_open::create;
        handle = openWithRetry(engine, full, value, mode != fm::output && mode != fm::input);
    } else {
        // The attempts are made in table order and the first that yields a handle wins. Its access
        // and lock replace the values worked out above, so that the mode word records what was
        // really granted.
        for (const fm::AutomaticOpen& attempt : fm::automaticOpens) {
            handle = openWithRetry(engine, full, attempt.openValue, true);
            if (handle > 0) {
                access = attempt.access;
                lock = attempt.lock;
                break;
            }
        }
    }
    if (handle <= 0) raiseError(engine, run_error::UnableToOpenFile);

    // The handle is closed and the record freed again when anything below fails.
    struct Guard {
        Engine* engine;
        FileHandle handle;
        OpenFile* file = nullptr;
        bool kept = false;
        ~Guard() {
            if (kept) return;
            fileServiceOf(engine)->closeFile(handle);
            if (!file) return;
            // The record is handed to the guard before its fields are filled, so the name may
            // still be missing here.
            if (file->fileName) releaseString(engine, file->fileName);
            freeEngineBlock(engine, file->bufferStart);
            freeEngineBlock(engine, file);
        }
    } guard{engine, handle};
    auto* file = static_cast<OpenFile*>(allocateEngineBlock(engine, sizeof(OpenFile), true));
    if (!file) raiseError(engine, run_error::OutOfStringSpace);
    // From this line on the guard also owns the record, its name and its buffer.
    guard.file = file;
    file->engine = engine;
    file->fileName = newStringFromHostText(engine, full, MeasureText);
    file->hostHandle = handle;
    file->recordLength = uint16_t(length);
    // Mode, access and lock occupy separate bits of one word and are picked out again by their
    // masks.
    file->modeWord = uint16_t(mode | access | lock);
    file->width = 0;
    file->column = 1;
    // The buffer starts at exactly one record length; fileBufferWrite relies on this to keep a
    // Random record within its size.
    file->bufferStart = static_cast<uint8_t*>(allocateEngineBlock(engine, uint32_t(length), true));
    if (!file->bufferStart) raiseError(engine, run_error::OutOfStringSpace);
    file->bufferSize = length;
    fileBufferReset(file);
    // Append has to start behind the existing bytes, or the first write would replace the
    // beginning of the file.
    if (mode == fm::append && fileServiceOf(engine)->seekFile(handle, 0, SeekOrigin::end) < 0)
        raiseError(engine, run_error::DeviceIOError);
    // The entry is set once nothing can fail any more, so a failed Open leaves the number free.
    table->entries[number] = file;
    guard.kept = true;
}

// Numbers out of range or not open are ignored, which lets fileCloseAll call this for the whole
// table. Bytes still in the buffer are not written here; they must have gone out through
// fileBufferFlush before.
void fileCloseNumber(Engine* engine, int32_t number) {
    if (number < 1 || number > 255) return;
    OpenFile* file = engine->fileTable->entries[number];
    if (!file) return;
    // The number is freed before the record is taken apart, so the table does not point to a
    // record that is half released.
    engine->fileTable->entries[number] = nullptr;
    fileServiceOf(engine)->closeFile(file->hostHandle);
    releaseString(engine, file->fileName);
    freeEngineBlock(engine, file->bufferStart);
    freeEngineBlock(engine, file);
}

void fileCloseAll(Engine* engine) {
    for (int32_t n = 1; n < int32_t(FileNumberCount); ++n) fileCloseNumber(engine, n);
}

// ---- Buffer --------------------------------------------------------------------------------------

void fileBufferReset(OpenFile* file) {
    file->cursor = file->bufferStart;
    file->filled = 0;
}

// Makes room for extra bytes behind the content. When reading, the content reaches to filled; when
// writing, filled is 0 and it reaches to the cursor, so the larger of the two counts.
void fileBufferGrow(OpenFile* file, uint32_t extra) {
    uint32_t used = uint32_t(file->cursor - file->bufferStart);
    uint32_t wanted = uint32_t(std::max<int32_t>(file->filled, int32_t(used))) + extra;
    if (wanted <= uint32_t(file->bufferSize)) return;
    if (wanted > MaxFileBuffer) raiseError(file->engine, run_error::OutOfStringSpace);
    // Grow in steps, so that a line built piece by piece does not reallocate for each piece.
    uint32_t size = std::min<uint32_t>(MaxFileBuffer, std::max<uint32_t>(wanted, 2u * uint32_t(file->bufferSize)));
    auto* grown = static_cast<uint8_t*>(resizeEngineBlock(file->engine, file->bufferStart, size, false));
    if (!grown) raiseError(file->engine, run_error::OutOfStringSpace);
    // The block may have moved, so the cursor is rebuilt from its offset; pointers into the old
    // buffer are no longer valid after this call.
    file->cursor = grown + used;
    file->bufferStart = grown;
    file->bufferSize = int32_t(size);
}

void fileBufferWrite(OpenFile* file, const void* source, uint32_t count) {
    uint32_t used = uint32_t(file->cursor - file->bufferStart);
    if (used + count > uint32_t(file->bufferSize)) {
        // A Random record has a fixed size, so its buffer must not grow: with 128 bytes and 120 in
        // use, 10 more raise BadRecordLength. Other modes get a larger buffer.
        if (fileMode(file) == fm::random) raiseError(file->engine, run_error::BadRecordLength);
        fileBufferGrow(file, count);
    }
    std::memcpy(file->cursor, source, count);
    file->cursor += count;
}

void fileBufferFlush(OpenFile* file) {
    uint32_t count = uint32_t(file->cursor - file->bufferStart);
    if (count == 0) return;
    int32_t written = fileServiceOf(file->engine)->writeFile(file->hostHandle, file->bufferStart, count);
    // The buffer is emptied before the error is raised, so a later flush does not send the same
    // bytes a second time.
    fileBufferReset(file);
    if (written < 0 || uint32_t(written) < count) raiseError(file->engine, run_error::DeviceIOError);
}

// Makes sure that at least one unread byte is in the buffer; false means the end of the file. New
// bytes are added behind filled and the cursor stays where it is, so what was read before remains
// in place until fileBufferReset.
bool fileBufferFill(OpenFile* file) {
    if (fileBufferAvailable(file) > 0) return true;
    Engine* engine = file->engine;
    if (fileServiceOf(engine)->atEndOfFile(file->hostHandle)) return false;
    uint32_t chunk = file->recordLength;
    if (uint32_t(file->filled) + chunk > uint32_t(file->bufferSize)) {
        // Everything filled was consumed: a full buffer starts again at its beginning, unless
        // the caller keeps what it has read (a field or line longer than the buffer).
        fileBufferGrow(file, chunk);
    }
    // The target address is formed after the possible growth, which may have moved the buffer.
    int32_t read = fileServiceOf(engine)->readFile(file->hostHandle, file->bufferStart + file->filled, chunk);
    if (read < 0) raiseError(engine, run_error::DeviceIOError);
    if (read == 0) return false;
    file->filled += read;
    return true;
}

// ---- Positions -----------------------------------------------------------------------------------

int32_t fileSeekTo(OpenFile* file, int64_t offset) {
    // Callers multiply record numbers in 64 bits, and the result is checked here before it is
    // narrowed. Record 40000000 of 128 bytes would lie at 5119999872, above the limit of
    // 2147483647, and gives BadRecordNumber.
    if (offset < 0 || offset > INT32_MAX) raiseError(file->engine, run_error::BadRecordNumber);
    int32_t at = fileServiceOf(file->engine)->seekFile(file->hostHandle, int32_t(offset), SeekOrigin::begin);
    if (at < 0) raiseFileInternalError(file->engine);
    return at;
}

// A seek by 0 from the current place reports the position without moving it. This is the position
// of the host handle; bytes waiting in the buffer are not taken into account.
int32_t fileCurrentOffset(OpenFile* file) {
    int32_t at = fileServiceOf(file->engine)->seekFile(file->hostHandle, 0, SeekOrigin::current);
    if (at < 0) raiseFileInternalError(file->engine);
    return at;
}

}  // namespace vkscript
