// Open, Close and Reset as sub-operations, and the position and state of an open file: EOF, LOF,
// Loc, Seek, FreeFile, FileAttr, Width #, Lock and Unlock.
#include "core/error_ids.h"
#include "core/error_raise.h"
#include "runtime/file_operations.h"
#include "runtime/file_routines.h"

namespace vkscript {

namespace fm = file_mode;

namespace {

Value longValue(int32_t n) {
    Value v{};
    setLong(v, n);
    return v;
}

// The result is 64 bits wide so that products of a record number and a record length are formed
// without 32-bit overflow, before the range checks see them.
int64_t cellPosition(Engine* engine, const Value* cell) { return cellNumber(engine, cell); }

}  // namespace

// Failures in fileOpen leave through raiseError and not through the return value, so reaching the
// return means the file is in the table.
uint16_t fileOpenRoutine(ExecContext* context, Value* first) {
    fileOpen(context->engine, first);
    return 0;
}

// An Empty operand is a Close without a number. A given number goes to fileCloseNumber, which
// ignores a number that is out of range or not open, so closing twice is no error.
uint16_t fileCloseRoutine(ExecContext* context, Value* first) {
    if (valueType(*first) == ValueType::Empty)
        fileCloseAll(context->engine);
    else
        fileCloseNumber(context->engine, cellNumber(context->engine, first));
    return 0;
}

uint16_t fileCloseAllRoutine(ExecContext* context, Value*) {
    fileCloseAll(context->engine);
    return 0;
}

uint16_t fileWidthRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictWriting);
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int32_t width = cellNumber(engine, first + 1);
    // The check comes before the store, so a refused width leaves the old one in force. 0 is
    // accepted and is also the width fileOpen starts with.
    if (width < 0 || width > 255) return run_error::IllegalFunctionCall;
    file->width = uint16_t(width);
    return 0;
}

uint16_t fileSeekRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int64_t p = cellPosition(engine, first + 1);
    // Script positions count from 1, so 0 is refused here, before the subtraction below could turn
    // it into a negative offset.
    if (p <= 0) return run_error::BadRecordNumber;
    // In Random mode the position is a record number, elsewhere a byte number. With 128-byte
    // records, Seek to 3 goes to offset (3 - 1) * 128 = 256; in a Binary file it goes to offset 2.
    // fileSeekTo raises an error when the offset exceeds 32 bits signed.
    fileSeekTo(file, fileMode(file) == fm::random ? (p - 1) * file->recordLength : p - 1);
    return 0;
}

namespace {

// Shared by Lock and Unlock: turns a range of records or bytes, both ends included, into the
// offset and length the file service takes. The caller passes start and end in the two cells after
// the file number.
uint16_t lockRange(ExecContext* context, Value* first, bool lock) {
    Engine* engine = context->engine;
    checkRestriction(engine, RestrictReading);
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int64_t start = cellPosition(engine, first + 1);
    int64_t end = cellPosition(engine, first + 2);
    if (end < start || start < 0) return run_error::BadRecordNumber;
    uint16_t mode = fileMode(file);
    int64_t from, to;  // bytes, from 1; to -1: the whole file
    // Sequential files are locked whole whatever range was given, though a reversed or negative
    // range has already been refused above. In Random and Binary files, 0 for both ends asks for
    // the same.
    if (mode == fm::input || mode == fm::output || mode == fm::append || (start == 0 && end == 0)) {
        from = 1;
        to = -1;
    } else {
        if (start == 0 || end == 0) return run_error::BadRecordNumber;
        // Records 2 to 3 of 128 bytes become bytes 129 to 384, which gives offset 128 and length
        // 256 below.
        from = mode == fm::random ? (start - 1) * file->recordLength + 1 : start;
        to = mode == fm::random ? end * file->recordLength : end;
    }
    // The whole file is expressed as the largest 32-bit length from offset 0, so the lock does not
    // depend on the current file size.
    uint64_t length = to < 0 ? uint64_t(UINT32_MAX) - uint64_t(from - 1) : uint64_t(to - from + 1);
    // The service takes 32-bit values; without this check the casts below would cut a large range
    // down and lock other bytes.
    if (uint64_t(from - 1) > UINT32_MAX || length > UINT32_MAX) return run_error::BadRecordNumber;
    int32_t answer =
        fileServiceOf(engine)->lockRange(file->hostHandle, uint32_t(from - 1), uint32_t(length), lock ? 1 : 0);
    if (answer == file_error::access) return run_error::PermissionDenied;
    return answer < 0 ? run_error::InternalError : 0;
}

}  // namespace

uint16_t fileLockRoutine(ExecContext* context, Value* first) { return lockRange(context, first, true); }
uint16_t fileUnlockRoutine(ExecContext* context, Value* first) { return lockRange(context, first, false); }

uint16_t fileEofRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    Value v{};
    setBoolean(v, fileServiceOf(engine)->atEndOfFile(file->hostHandle) != 0, InVariant);
    setFileResult(context, first, v);
    return 0;
}

uint16_t fileLengthRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    // The length is found by seeking to the end, so the position is saved first and put back
    // afterwards; otherwise asking for the length would move the next read or write.
    int32_t at = fileCurrentOffset(file);
    int32_t length = fileServiceOf(engine)->seekFile(file->hostHandle, 0, SeekOrigin::end);
    if (length < 0) return run_error::InternalError;
    fileSeekTo(file, at);
    setFileResult(context, first, longValue(length));
    return 0;
}

uint16_t fileLocRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int32_t at = fileCurrentOffset(file);
    uint16_t mode = fileMode(file);
    // Random gives the number of complete records before the position, Binary the byte offset, and
    // sequential modes count blocks of 128 bytes. At offset 384 with 128-byte records the answer
    // is 3; a sequential file at offset 300 gives 2.
    int32_t loc = mode == fm::random ? at / file->recordLength : mode == fm::binary ? at : at / 128;
    setFileResult(context, first, longValue(loc));
    return 0;
}

uint16_t filePositionRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int32_t at = fileCurrentOffset(file);
    // The counterpart of fileSeekRoutine, counting from 1: offset 256 with 128-byte records gives
    // record 3, and in other modes position 257.
    setFileResult(context, first, longValue(fileMode(file) == fm::random ? at / file->recordLength + 1 : at + 1));
    return 0;
}

uint16_t freeFileRoutine(ExecContext* context, Value* first) {
    FileTable* table = context->engine->fileTable;
    // Gives the lowest free number from 1 up. Nothing is reserved, so the same number comes back
    // until an Open has filled its entry.
    for (int16_t n = 1; n < int16_t(FileNumberCount); ++n)
        if (!table->entries[n]) {
            Value v{};
            setInteger(v, n);
            setFileResult(context, first, v);
            return 0;
        }
    return run_error::InternalError;
}

uint16_t fileAttrRoutine(ExecContext* context, Value* first) {
    Engine* engine = context->engine;
    OpenFile* file = openFileOf(engine, cellNumber(engine, first));
    int32_t which = cellNumber(engine, first + 1);
    Value v{};
    if (which == 1) {
        // Entry 0 is a filler: fileOpen replaces a zero mode by Random before it stores the mode
        // word.
        static constexpr int16_t codes[6] = {0, 4, 32, 1, 2, 8};  // by mode: Random .. Append
        setInteger(v, codes[fileMode(file)]);
    } else if (which == 2) {
        setLong(v, file->hostHandle);  // a 32-bit handle needs a Long
    } else {
        return run_error::BadFileAttrArgument;
    }
    setFileResult(context, first, v);
    return 0;
}

}  // namespace vkscript
