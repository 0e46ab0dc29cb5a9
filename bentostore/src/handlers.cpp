// The session and container metahandlers and the standard file handlers behind them. Every file
// handler checks its refcon first, reports its own number when it is unusable and then returns its
// failure value without touching the state.
#include "handlers.h"
#include <cstdlib>
#include <cstring>
#include <string>
#include "error_map.h"
#include "omxcask/test_hooks.h"
#include "platform/code_page.h"
#include "platform/files.h"
#include "platform/little_endian.h"
#include "platform/pointer_probes.h"
#include "platform/wide_text.h"

// The order is shared with the table in OmxstorContainerMetahandler, which returns the handler at
// the index where the name matches. A name moved or inserted here needs the same change there.
const char* const BenHandlerNames[17] = {
    "Apple:OpenStream",        "Apple:CloseStream",         "Apple:FlushStream",
    "Apple:SetPosStream",      "Apple:GetPosStream",        "Apple:ReadStream",
    "Apple:WriteStream",       "Apple:EofStream",           "Apple:TruncateStream",
    "Apple:SizeStream",        "Apple:ReadLabel",           "Apple:WriteLabel",
    "Apple:ReturnParentValue", "Apple:ReturnContainerName", "Apple:TargetContainerDynamicValueType",
    "Apple:ExtractData",       "Apple:FormatData",
};

namespace {
using littleEndian::get16;
using littleEndian::get32;
using littleEndian::put16;
using littleEndian::put32;

// The handler's own numbers, reported when its refcon or arguments are unusable.
enum : int32_t {
    errOpen = 1001,
    errClose = 1002,
    errFlush = 1003,
    // Reported by OmxstorAllocHandler when memory runs out, not by a check of a refcon.
    errAlloc = 1004,
    errSeek = 1005,
    errTell = 1006,
    errRead = 1007,
    errWrite = 1008,
    errEof = 1009,
    errSize = 1011,
    errReadLabel = 1012,
    errWriteLabel = 1013,
    errContainerName = 1014,
    errParentValue = 1015,
    errTargetType = 1016,
    errExtract = 1017,
    errFormat = 1018,
};

constexpr uint32_t labelSize = CMW_LABEL_SIZE;

// Gives the state behind a refcon, or null after reporting the calling handler's number. The
// refcon is probed before its state pointer is read, so a bad refcon is reported instead of
// causing a fault.
BenHandlerState* usableState(void* refCon, int32_t ownNumber) {
    auto* rc = static_cast<BenHandlerRefCon*>(refCon);
    if (IsBadWritePtr(rc, sizeof(BenHandlerRefCon)) || IsBadWritePtr(rc->state, sizeof(BenHandlerState))) {
        OmxstorErrorHandler(ownNumber);
        return nullptr;
    }
    return rc->state;
}

// Moves the file's own pointer; the new place, or INVALID_SET_FILE_POINTER with the last error set.
DWORD rawSeek(BenHandlerState* s, int32_t offset, DWORD origin) {
    // 0xFFFFFFFF can be the low half of a valid position as well as the failure value, so the last
    // error decides. It is cleared first so that an older error is not taken for this call's.
    SetLastError(ERROR_SUCCESS);
    DWORD at = SetFilePointer(s->file, offset, nullptr, origin);
    bool failed = at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS;
    // After a failure filePosition holds no real place. Clearing positionKnown keeps placeFile
    // from trusting it.
    s->positionKnown = !failed;
    s->filePosition = at;
    return at;
}

// Depends on the last error that rawSeek left, so it must be asked before another system call is
// made.
bool seekFailed(DWORD at) { return at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS; }

// The file's own pointer at `at`, moved only when it is not there already.
bool placeFile(BenHandlerState* s, uint32_t at) {
    // Sequential transfers end up here with the pointer already in place and so save a system
    // call.
    if (s->positionKnown && s->filePosition == at) return true;
    return !seekFailed(rawSeek(s, int32_t(at), FILE_BEGIN));
}

// A Win32 failure: report the mapped code; the file's pointer is asked for again before its next use.
void reportWin32Failure(BenHandlerState* s) {
    // The code is read first, before anything else can change the thread's last error.
    DWORD code = GetLastError();
    s->positionKnown = 0;
    OmxstorErrorHandler(BenWin32ErrorToHResult(code));
}

// Every movement of the position is remembered and invalidates the seek cache.
void rememberPosition(BenHandlerState* s, DWORD position) {
    s->position = position;
    s->seekCacheValid = 0;
}

// Plain transfers at the file's pointer, which moves with them.
BOOL fileRead(BenHandlerState* s, void* into, DWORD count, DWORD* got) {
    BOOL ok = ReadFile(s->file, into, count, got, nullptr);
    // A failed transfer may have moved the pointer by an unknown amount, so the place is marked
    // unknown and the next placeFile seeks again.
    if (ok)
        s->filePosition += *got;
    else
        s->positionKnown = 0;
    return ok;
}

BOOL fileWrite(BenHandlerState* s, const void* from, DWORD count, DWORD* put) {
    BOOL ok = WriteFile(s->file, from, count, put, nullptr);
    if (ok)
        s->filePosition += *put;
    else
        s->positionKnown = 0;
    return ok;
}

}  // namespace

// Bytes of the file held between system calls: a window read ahead, and a run of writes not yet
// given to the file, so that small transfers cost none. Writes wait only in files opened for
// writing; reads are read ahead only where no other handle may write the file.
struct BenFileBuffer {
    // Sets the size of each of the two areas, and also the limit from which a single transfer
    // bypasses them and goes directly between the caller's memory and the file.
    static constexpr uint32_t capacity = 64 * 1024;
    uint32_t readAt, readLength;  // the window: file bytes [readAt, readAt + readLength)
    // The waiting run: file bytes [writeAt, writeAt + writeLength), held at the start of
    // writeBytes. A length of zero means that nothing waits.
    uint32_t writeAt, writeLength;
    uint8_t readBytes[capacity];
    uint8_t writeBytes[capacity];
};

namespace {

// The state's buffer, made at its first use; null (every transfer goes to the file) without memory.
BenFileBuffer* bufferOf(BenHandlerState* s) {
    // Memory comes from calloc, not from OmxstorAllocHandler, so a shortage is not reported: the
    // transfer still works without a buffer, and a later one tries again.
    if (!s->buffer) s->buffer = static_cast<BenFileBuffer*>(std::calloc(1, sizeof(BenFileBuffer)));
    return s->buffer;
}

// Frees the waiting writes along with the window, so writePending has to run first wherever those
// bytes must reach the file.
void dropBuffer(BenHandlerState* s) {
    std::free(s->buffer);
    s->buffer = nullptr;
}

// Forgets the read-ahead bytes that overlap [at, at + length).
void forgetReadAhead(BenHandlerState* s, uint32_t at, uint32_t length) {
    BenFileBuffer* b = s->buffer;
    // Both ranges are half open: with a window of [0, 100), a write at 100 leaves it alone, while
    // a write at 99 empties it.
    if (b && b->readLength && at < b->readAt + b->readLength && b->readAt < at + length) b->readLength = 0;
}

// Gives the waiting writes to the file; false, reported, when the file refuses them.
bool writePending(BenHandlerState* s) {
    BenFileBuffer* b = s->buffer;
    if (!b || !b->writeLength) return true;
    uint32_t at = b->writeAt, length = b->writeLength;
    b->writeLength = 0;  // given to the file or lost with a failure that is reported
    DWORD put = 0;
    bool ok = placeFile(s, at) && fileWrite(s, b->writeBytes, length, &put);
    if (ok && put == length) return true;
    // WriteFile can succeed with fewer bytes than asked and set no error, so one is supplied for
    // the report.
    if (ok) SetLastError(ERROR_DISK_FULL);
    reportWin32Failure(s);
    return false;
}

DWORD shareModeFor(DWORD mode) {
    DWORD share = mode & STGM_SHARE_MASK;
    // The STGM share modes are values, not separate bits: DENY_READ (0x30) contains the bit of
    // DENY_WRITE (0x20). It must be compared as a whole first, or it would be taken for
    // DENY_WRITE. Exclusive (0x10) matches none of the tests and ends at 0, no sharing.
    if (share == STGM_SHARE_DENY_READ) return FILE_SHARE_WRITE;
    if (share & STGM_SHARE_DENY_WRITE) return FILE_SHARE_READ;
    if (share & STGM_SHARE_DENY_NONE) return FILE_SHARE_READ | FILE_SHARE_WRITE;
    return 0;
}

}  // namespace

DWORD BenShareModeOfStgm(DWORD mode) { return shareModeFor(mode); }

// The buffer is freed even when the write fails, so after a false result the waiting bytes are
// gone.
bool BenReleaseFileBuffer(BenHandlerState* s) {
    bool written = writePending(s);
    dropBuffer(s);
    return written;
}

void BenDiscardPending(BenHandlerState* s) {
    // Only the waiting run is forgotten. The read-ahead window stays, since it holds bytes that
    // came from the file.
    if (s && s->buffer) s->buffer->writeLength = 0;
}

// ---- session handlers ----

extern "C" CMWHandler OmxstorSessionMetahandler(const char*, const char* operationName) {
    if (!operationName) return nullptr;
    if (std::strcmp(operationName, "Apple:ReportError") == 0) return reinterpret_cast<CMWHandler>(&OmxstorErrorHandler);
    if (std::strcmp(operationName, "Apple:AllocMemory") == 0) return reinterpret_cast<CMWHandler>(&OmxstorAllocHandler);
    if (std::strcmp(operationName, "Apple:FreeMemory") == 0) return reinterpret_cast<CMWHandler>(&OmxstorFreeHandler);
    return nullptr;
}

extern "C" void OmxstorErrorHandler(int32_t errorNumber) {
    // Warnings are dropped here and do not reach CMWReportError.
    if (errorNumber == CMW_WARNING) return;
    CMWReportError(errorNumber);
}

extern "C" void* OmxstorAllocHandler(uint32_t size) {
    void* block = benAllocZeroed(size);  // the library's allocator, which tests can make fail
    if (!block) OmxstorErrorHandler(errAlloc);
    return block;
}

extern "C" void OmxstorFreeHandler(void* block) {
    if (block) benFree(block);
}

// ---- container metahandler and refcons ----

extern "C" CMWHandler OmxstorContainerMetahandler(const char*, const char* operationName) {
    // The casts erase the real signatures, so a caller has to cast each pointer back to the
    // handler's own type before the call. A null slot looks the same to it as an unknown operation
    // name.
    static const CMWHandler handlers[17] = {
        reinterpret_cast<CMWHandler>(&open_StandardHnd),
        reinterpret_cast<CMWHandler>(&close_StandardHnd),
        reinterpret_cast<CMWHandler>(&flush_StandardHnd),
        reinterpret_cast<CMWHandler>(&seek_StandardHnd),
        reinterpret_cast<CMWHandler>(&tell_StandardHnd),
        reinterpret_cast<CMWHandler>(&read_StandardHnd),
        reinterpret_cast<CMWHandler>(&write_StandardHnd),
        reinterpret_cast<CMWHandler>(&eof_StandardHnd),
        nullptr,  // no truncation
        reinterpret_cast<CMWHandler>(&containerSize_StandardHnd),
        reinterpret_cast<CMWHandler>(&readLabel_StandardHnd),
        reinterpret_cast<CMWHandler>(&writeLabel_StandardHnd),
        nullptr,  // no parent values
        reinterpret_cast<CMWHandler>(&returnContainerName_StandardHnd),
        reinterpret_cast<CMWHandler>(&returnTargetType_StandardHnd),
        reinterpret_cast<CMWHandler>(&extractData_StandardHnd),
        reinterpret_cast<CMWHandler>(&formatData_StandardHnd),
    };
    if (!operationName) return nullptr;
    for (int i = 0; i < 17; ++i)
        if (std::strcmp(operationName, BenHandlerNames[i]) == 0) return handlers[i];
    return nullptr;
}

extern "C" BenHandlerRefCon* OmxstorCreateRefCon(uint32_t sessionValue, const char16_t* name,
                                                 BenTargetTypeCallback targetType) {
    auto* refCon = new BenHandlerRefCon;
    if (!refCon) return nullptr;
    refCon->mode = 0;
    refCon->state = static_cast<BenHandlerState*>(OmxstorAllocHandler(sizeof(BenHandlerState)));
    // BenRenameRefCon fails only before it stores a new ANSI name, so on this path the state owns
    // nothing else and freeing it is enough.
    if (!refCon->state || !BenRenameRefCon(refCon, name ? name : u"")) {
        OmxstorFreeHandler(refCon->state);
        delete refCon;
        return nullptr;
    }
    refCon->state->sessionValue = sessionValue;
    // The state starts zero-filled, but a closed file is marked by INVALID_HANDLE_VALUE, which is
    // not zero. Without this line the first open would try to close a null handle.
    refCon->state->file = INVALID_HANDLE_VALUE;
    refCon->state->targetType = targetType;
    return refCon;
}

bool BenRenameRefCon(BenHandlerRefCon* refCon, const char16_t* name) {
    // Measured first, so a multi-byte page's copy holds the whole name.
    int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    // The size includes the terminator, because a length of -1 makes the conversion cover it.
    char* ansiName = static_cast<char*>(OmxstorAllocHandler(uint32_t(bytes)));
    if (!ansiName) return false;
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansiName, bytes, nullptr, nullptr);
    // The old name is freed only once the new one is complete, so a failure leaves the refcon with
    // its former names. A pointer obtained from returnContainerName_StandardHnd ends here.
    OmxstorFreeHandler(refCon->state->ansiName);
    refCon->state->ansiName = ansiName;
    // The wide copy is cut to 259 units and a terminator. This is the name that the open handler
    // uses.
    lstrcpynW(refCon->state->wideName, name, BEN_MAX_PATH_UNITS);
    return true;
}

// Neither writes the waiting bytes nor closes the file handle, so the close handler has to run
// before this if the file is open.
extern "C" void OmxstorDeleteRefCon(BenHandlerRefCon* refCon) {
    if (!refCon) return;
    if (refCon->state) {
        dropBuffer(refCon->state);
        OmxstorFreeHandler(refCon->state->ansiName);
        OmxstorFreeHandler(refCon->state);
    }
    delete refCon;
}

extern "C" void OmxstorSetHandlersTrace(BenHandlerRefCon* refCon, char flag, uint32_t value) {
    if (!refCon || !refCon->state) return;
    refCon->state->traceValue = value;
    refCon->state->traceFlag = flag == '1';
}

extern "C" void OmxstorForceCloseHandler(BenHandlerRefCon* refCon) {
    if (!refCon || !refCon->state || refCon->state->file == INVALID_HANDLE_VALUE) return;
    dropBuffer(refCon->state);  // waiting writes go with the abandoned file
    CloseHandle(refCon->state->file);
    refCon->state->file = INVALID_HANDLE_VALUE;
}

// ---- the standard file handlers ----

extern "C" void* open_StandardHnd(void* refCon, const char* mode) {
    BenHandlerState* s = usableState(refCon, errOpen);
    if (!s) return nullptr;
    // Access, sharing and disposition come from the STGM mode of the refcon, which must be set
    // before the open. The mode string is only stored.
    DWORD stgm = static_cast<BenHandlerRefCon*>(refCon)->mode;
    DWORD access = GENERIC_READ;
    if (stgm & (STGM_WRITE | STGM_READWRITE)) access |= GENERIC_WRITE;
    DWORD disposition = (stgm & STGM_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    if (s->file != INVALID_HANDLE_VALUE) {  // a second open must not leak the first handle
        CloseHandle(s->file);
        s->file = INVALID_HANDLE_VALUE;
    }
    HANDLE file =
        CreateFileW(s->wideName, access, shareModeFor(stgm), nullptr, disposition, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    s->seekCacheValid = 0;
    s->sizeKnown = 0;
    s->position = 0;
    s->positionKnown = file != INVALID_HANDLE_VALUE;
    s->filePosition = 0;
    s->writable = (access & GENERIC_WRITE) != 0;
    // The buffer can outlive an earlier open. Emptying both ranges keeps its bytes from being
    // served or written as bytes of the new file.
    if (s->buffer) s->buffer->readLength = s->buffer->writeLength = 0;
    std::memset(s->openMode, 0, sizeof s->openMode);
    // At most seven characters are copied into the zeroed field, so it stays terminated.
    if (mode) std::strncpy(s->openMode, mode, sizeof s->openMode - 1);
    if (file == INVALID_HANDLE_VALUE) {
        OmxstorErrorHandler(BenWin32ErrorToHResult(GetLastError()));
        return nullptr;
    }
    s->file = file;
    return refCon;
}

extern "C" void close_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errClose);
    if (!s || s->file == INVALID_HANDLE_VALUE) return;
    // A failure is reported inside, and the close goes on so that the handle is not leaked.
    writePending(s);
    dropBuffer(s);
    HANDLE file = s->file;
    s->file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) OmxstorErrorHandler(BenWin32ErrorToHResult(GetLastError()));
    // The deletion comes after CloseHandle because the file was opened without delete sharing.
    if (static_cast<BenHandlerRefCon*>(refCon)->mode & STGM_DELETEONRELEASE) DeleteFileW(s->wideName);
}

// Two steps: the waiting run goes to the file first, then Windows is told to put its own cached
// data on the disk. In the other order the run would miss the flush.
extern "C" int32_t flush_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errFlush);
    if (!s) return -1;
    if (!writePending(s)) return -1;
    if (!FlushFileBuffers(s->file)) {
        reportWin32Failure(s);
        return -1;
    }
    return 0;
}

extern "C" int32_t seek_StandardHnd(void* refCon, int32_t offset, int32_t origin) {
    BenHandlerState* s = usableState(refCon, errSeek);
    if (!s) return -1;
    DWORD method = origin == CMW_SEEK_BEGIN ? FILE_BEGIN : origin == CMW_SEEK_END ? FILE_END : FILE_CURRENT;
    // Repeating the last absolute or end seek costs nothing while the cache is valid. A seek
    // relative to the current position is never cached, because each repetition moves further.
    if (s->seekCacheValid && method != FILE_CURRENT && s->lastSeekOrigin == method && s->lastSeekOffset == offset)
        return 0;
    DWORD position = 0;
    // A negative offset from the start takes the other branch, where the system refuses it and the
    // failure is reported.
    if (method == FILE_BEGIN && offset >= 0) {
        position = DWORD(offset);  // the file's pointer follows at the next transfer
    } else {
        // Relative to the position or to the end (waiting writes included): asked of the file.
        if (!writePending(s) || !placeFile(s, s->position)) {
            s->seekCacheValid = 0;
            return -1;
        }
        // The file's pointer was just brought to position, so an offset from the current place
        // counts from where the library reads and writes, not from the end of a read-ahead. At
        // position 124 after a window that ended at 1000, an offset of 10 gives 134.
        position = rawSeek(s, offset, method);
        if (seekFailed(position)) {
            s->seekCacheValid = 0;
            reportWin32Failure(s);
            return -1;
        }
    }
    s->position = position;
    s->lastSeekOrigin = uint8_t(method);
    s->lastSeekOffset = offset;
    s->seekCacheValid = method != FILE_CURRENT;
    return 0;
}

extern "C" uint32_t tell_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errTell);
    return s ? s->position : 0;
}

// Returns a number of bytes, not of items. Fewer than asked means the end of the file, and 0 also
// stands for a failure or an empty request.
extern "C" uint32_t read_StandardHnd(void* refCon, void* buffer, uint32_t size, uint32_t count) {
    BenHandlerState* s = usableState(refCon, errRead);
    if (!s) return 0;
    // The product is formed in 64 bits, so a large size and count cannot wrap to a small total
    // that passes the check below.
    uint64_t total = uint64_t(size) * count;
    if (total == 0) return 0;
    if (total > CMW_MAX_CONTAINER_SIZE || IsBadWritePtr(buffer, size_t(total))) {
        OmxstorErrorHandler(errRead);
        return 0;
    }
    auto want = DWORD(total);
    BenFileBuffer* b = s->buffer;
    // Served from memory only if the whole request lies in the window. With a window of [0,
    // 65536), 24 bytes at 100 are copied, but 24 bytes at 65530 would end at 65554 and go to the
    // file. Waiting writes need no flush here: a write empties any window it overlaps, and a
    // window is filled only after the waiting run has been written.
    if (b && s->position >= b->readAt && uint64_t(s->position) + want <= uint64_t(b->readAt) + b->readLength) {
        std::memcpy(buffer, b->readBytes + (s->position - b->readAt), want);
        rememberPosition(s, s->position + want);
        return want;
    }
    if (!writePending(s)) return 0;
    DWORD got = 0;
    // Sharing with writers rules the window out, since another handle could change the file and
    // leave old bytes in it.
    bool readAhead = want < BenFileBuffer::capacity &&
                     !(shareModeFor(static_cast<BenHandlerRefCon*>(refCon)->mode) & FILE_SHARE_WRITE) &&
                     (b = bufferOf(s)) != nullptr;
    BOOL ok = placeFile(s, s->position) &&
              (readAhead ? fileRead(s, b->readBytes, BenFileBuffer::capacity, &got) : fileRead(s, buffer, want, &got));
    if (!ok) {
        reportWin32Failure(s);
        s->seekCacheValid = 0;
        return 0;
    }
    if (readAhead) {
        // In a file of 1000 bytes, a read of 24 at position 100 fetches 900 bytes. The window
        // becomes [100, 1000), the caller gets 24, position goes to 124 and the file's own pointer
        // stays at 1000.
        b->readAt = s->position;
        b->readLength = got;
        got = got < want ? got : want;
        std::memcpy(buffer, b->readBytes, got);
    }
    rememberPosition(s, s->position + got);
    return got;
}

// Returns a number of bytes. A result equal to the request can mean that the bytes only wait in
// the buffer, so a refusal by the disk may first show in a later call that runs writePending.
extern "C" uint32_t write_StandardHnd(void* refCon, const void* buffer, uint32_t size, uint32_t count) {
    BenHandlerState* s = usableState(refCon, errWrite);
    if (!s) return 0;
    uint64_t total = uint64_t(size) * count;
    if (total == 0) return 0;
    if (total > CMW_MAX_CONTAINER_SIZE || IsBadReadPtr(buffer, size_t(total))) {
        OmxstorErrorHandler(errWrite);
        return 0;
    }
    auto length = DWORD(total);
    s->sizeKnown = 0;
    // Taken before the position moves: after a seek to the very end, an append ends at the new
    // end, so the same seek can still be skipped next time. Any other cached seek is out of date
    // after a write.
    bool keepCache = s->seekCacheValid && s->lastSeekOrigin == FILE_END && s->lastSeekOffset == 0;
    forgetReadAhead(s, s->position, length);
    BenFileBuffer* b = s->buffer;
    // Only a write that starts exactly where the run ends, and still fits, is added. After 24
    // bytes at 100, a write of 8 at 124 makes one run of 32, while a write at 200 sends the run to
    // the file first.
    bool joins = b && b->writeLength && s->position == b->writeAt + b->writeLength &&
                 b->writeLength + length <= BenFileBuffer::capacity;
    if (!joins && !writePending(s)) {
        s->seekCacheValid = 0;
        return 0;
    }
    // A file opened only for reading skips the buffer, so the refusal comes from this very call
    // and not from a later flush.
    if (s->writable && length < BenFileBuffer::capacity && (joins || (b = bufferOf(s)) != nullptr)) {
        // Without a join, writePending has left writeLength at zero, so the new run starts at the
        // front of writeBytes.
        if (!joins) b->writeAt = s->position;
        std::memcpy(b->writeBytes + b->writeLength, buffer, length);
        b->writeLength += length;
        s->position += length;
        s->seekCacheValid = keepCache;
        return length;
    }
    DWORD put = 0;
    BOOL ok = placeFile(s, s->position) && fileWrite(s, buffer, length, &put);
    if (!ok || put != total) {
        if (ok) SetLastError(ERROR_DISK_FULL);
        reportWin32Failure(s);
        s->seekCacheValid = 0;
        return ok ? put : 0;
    }
    s->position += put;
    s->seekCacheValid = keepCache;  // still at the end after an append
    return put;
}

// Answers 1 at the end and also on each failure, so a loop that reads until the end stops instead
// of spinning.
extern "C" int32_t eof_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errEof);
    if (!s) return 1;
    BenFileBuffer* b = s->buffer;
    if (b && s->position >= b->readAt && s->position < b->readAt + b->readLength) return 0;
    if (!writePending(s)) return 1;
    uint8_t probe = 0;
    DWORD got = 0;
    // The file is probed by reading one byte. This moves the file's own pointer but not position,
    // so the next transfer puts the pointer back and the byte is not lost.
    if (!placeFile(s, s->position) || !fileRead(s, &probe, 1, &got)) {
        reportWin32Failure(s);
        return 1;
    }
    s->seekCacheValid = 0;
    return got == 0;
}

extern "C" int32_t trunc_StandardHnd(void*, uint32_t) { return 0; }

// Waiting writes go out first so that the size includes them. The position is left at the end, so
// a caller has to seek before it goes on elsewhere. A failure gives 0, like an empty file.
extern "C" uint32_t containerSize_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errSize);
    if (!s || !writePending(s)) return 0;
    DWORD end = rawSeek(s, 0, FILE_END);
    if (seekFailed(end)) {
        reportWin32Failure(s);
        return 0;
    }
    rememberPosition(s, end);
    s->measuredSize = end;
    return end;
}

extern "C" void readLabel_StandardHnd(void* refCon, uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2,
                                      uint16_t* v3, uint32_t* w0, uint32_t* w1) {
    BenHandlerState* s = usableState(refCon, errReadLabel);
    if (!s) return;
    if (!magic || !v0 || !v1 || !v2 || !v3 || !w0 || !w1) {
        OmxstorErrorHandler(errReadLabel);
        return;
    }
    // The label is read into a local copy, so the caller's values stay as they were unless a whole
    // label arrived.
    uint8_t label[labelSize] = {};
    DWORD got = 0;
    if (!writePending(s)) return;
    // The cast comes before the minus sign because labelSize is unsigned. A file shorter than a
    // label makes the seek fail, since it would land before the start.
    DWORD at = rawSeek(s, -int32_t(labelSize), FILE_END);
    bool placed = !seekFailed(at);
    if (placed) rememberPosition(s, at);
    if (!placed || !fileRead(s, label, labelSize, &got) || got != labelSize) {
        if (placed) rememberPosition(s, s->position + got);
        OmxstorErrorHandler(errReadLabel);
        return;
    }
    rememberPosition(s, s->position + got);
    std::memcpy(magic, label, 8);
    *v0 = get16(label + 8);
    *v1 = get16(label + 10);
    *v2 = get16(label + 12);
    *v3 = get16(label + 14);
    *w0 = get32(label + 16);
    *w1 = get32(label + 20);
}

// Appends the label at the end of the file and leaves the position behind it. The bytes bypass the
// waiting run and go straight to the file, in the layout that readLabel_StandardHnd takes apart: 8
// bytes of magic, four 16-bit values from 8, two 32-bit values from 16.
extern "C" void writeLabel_StandardHnd(void* refCon, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2,
                                       uint16_t v3, uint32_t w0, uint32_t w1) {
    BenHandlerState* s = usableState(refCon, errWriteLabel);
    if (!s) return;
    if (!magic) {
        OmxstorErrorHandler(errWriteLabel);
        return;
    }
    uint8_t label[labelSize];
    std::memcpy(label, magic, 8);
    put16(label + 8, v0);
    put16(label + 10, v1);
    put16(label + 12, v2);
    put16(label + 14, v3);
    put32(label + 16, w0);
    put32(label + 20, w1);
    if (!writePending(s)) return;  // the label never goes before the bytes it stands for
    DWORD at = rawSeek(s, 0, FILE_END);
    if (seekFailed(at)) {
        OmxstorErrorHandler(errWriteLabel);
        return;
    }
    rememberPosition(s, at);
    forgetReadAhead(s, at, labelSize);
    DWORD put = 0;
    BOOL ok = fileWrite(s, label, labelSize, &put);
    s->sizeKnown = 0;
    rememberPosition(s, s->position + put);
    if (!ok || put != labelSize) OmxstorErrorHandler(errWriteLabel);
}

extern "C" void* returnParentValue_StandardHnd(void*) { return nullptr; }

// The string belongs to the state: it is valid until the refcon is renamed or deleted, and the
// caller must not free it.
extern "C" const char* returnContainerName_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errContainerName);
    return s ? s->ansiName : nullptr;
}

extern "C" void* returnTargetType_StandardHnd(void* refCon, const char* typeName) {
    BenHandlerState* s = usableState(refCon, errTargetType);
    // The callback is optional. Without one the answer is null, the same as for an unusable
    // refcon, but nothing is reported.
    if (!s || !s->targetType) return nullptr;
    return s->targetType(typeName);
}

extern "C" void extractData_StandardHnd(void* refCon, const void* source, uint32_t length, void* destination) {
    if (!usableState(refCon, errExtract)) return;
    if (!source || !destination) {
        OmxstorErrorHandler(errExtract);
        return;
    }
    // The bytes are copied unchanged, and memmove allows the two ranges to overlap.
    std::memmove(destination, source, length);
}

extern "C" void formatData_StandardHnd(void* refCon, void* destination, uint32_t length, const void* source) {
    if (!usableState(refCon, errFormat)) return;
    if (!source || !destination) {
        OmxstorErrorHandler(errFormat);
        return;
    }
    std::memmove(destination, source, length);
}
