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

const char* const BenHandlerNames[17] = {
    "Apple:OpenStream",       "Apple:CloseStream",        "Apple:FlushStream",
    "Apple:SetPosStream",     "Apple:GetPosStream",       "Apple:ReadStream",
    "Apple:WriteStream",      "Apple:EofStream",          "Apple:TruncateStream",
    "Apple:SizeStream",       "Apple:ReadLabel",          "Apple:WriteLabel",
    "Apple:ReturnParentValue", "Apple:ReturnContainerName", "Apple:TargetContainerDynamicValueType",
    "Apple:ExtractData",      "Apple:FormatData",
};

namespace {
using littleEndian::get16;
using littleEndian::get32;
using littleEndian::put16;
using littleEndian::put32;

// The handler's own numbers, reported when its refcon or arguments are unusable.
enum : int32_t {
    errOpen = 1001, errClose = 1002, errFlush = 1003, errAlloc = 1004, errSeek = 1005, errTell = 1006,
    errRead = 1007, errWrite = 1008, errEof = 1009, errSize = 1011, errReadLabel = 1012,
    errWriteLabel = 1013, errContainerName = 1014, errParentValue = 1015, errTargetType = 1016,
    errExtract = 1017, errFormat = 1018,
};

constexpr uint32_t labelSize = CMW_LABEL_SIZE;

BenHandlerState* usableState(void* refCon, int32_t ownNumber) {
    auto* rc = static_cast<BenHandlerRefCon*>(refCon);
    if (IsBadWritePtr(rc, sizeof(BenHandlerRefCon)) || IsBadWritePtr(rc->state, sizeof(BenHandlerState))) {
        OmxstorErrorHandler(ownNumber);
        return nullptr;
    }
    return rc->state;
}

DWORD rawSeek(BenHandlerState* s, int32_t offset, DWORD origin) {
    return SetFilePointer(s->file, offset, nullptr, origin);
}

// A Win32 failure: put the file back at the remembered position, then report the mapped code.
void reportWin32Failure(BenHandlerState* s) {
    DWORD code = GetLastError();
    rawSeek(s, static_cast<int32_t>(s->position), FILE_BEGIN);
    OmxstorErrorHandler(BenWin32ErrorToHResult(code));
}

// Every movement of the file position is remembered and invalidates the seek cache.
void rememberPosition(BenHandlerState* s, DWORD position) {
    s->position = position;
    s->seekCacheValid = 0;
}

bool refreshPosition(BenHandlerState* s) {
    DWORD position = rawSeek(s, 0, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) return false;
    rememberPosition(s, position);
    return true;
}


DWORD shareModeFor(DWORD mode) {
    DWORD share = mode & STGM_SHARE_MASK;
    if (share == STGM_SHARE_DENY_READ) return FILE_SHARE_WRITE;
    if (share & STGM_SHARE_DENY_WRITE) return FILE_SHARE_READ;
    if (share & STGM_SHARE_DENY_NONE) return FILE_SHARE_READ | FILE_SHARE_WRITE;
    return 0;
}

}  // namespace

DWORD BenShareModeOfStgm(DWORD mode) { return shareModeFor(mode); }

// ---- session handlers ----

extern "C" CMWHandler OmxstorSessionMetahandler(const char*, const char* operationName) {
    if (!operationName) return nullptr;
    if (std::strcmp(operationName, "Apple:ReportError") == 0)
        return reinterpret_cast<CMWHandler>(&OmxstorErrorHandler);
    if (std::strcmp(operationName, "Apple:AllocMemory") == 0)
        return reinterpret_cast<CMWHandler>(&OmxstorAllocHandler);
    if (std::strcmp(operationName, "Apple:FreeMemory") == 0)
        return reinterpret_cast<CMWHandler>(&OmxstorFreeHandler);
    return nullptr;
}

extern "C" void OmxstorErrorHandler(int32_t errorNumber) {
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
    if (!refCon->state || !BenRenameRefCon(refCon, name ? name : u"")) {
        OmxstorFreeHandler(refCon->state);
        delete refCon;
        return nullptr;
    }
    refCon->state->sessionValue = sessionValue;
    refCon->state->file = INVALID_HANDLE_VALUE;
    refCon->state->targetType = targetType;
    return refCon;
}

bool BenRenameRefCon(BenHandlerRefCon* refCon, const char16_t* name) {
    // Measured first, so a multi-byte page's copy holds the whole name.
    int bytes = WideCharToMultiByte(CP_ACP, 0, name, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return false;
    char* ansiName = static_cast<char*>(OmxstorAllocHandler(uint32_t(bytes)));
    if (!ansiName) return false;
    WideCharToMultiByte(CP_ACP, 0, name, -1, ansiName, bytes, nullptr, nullptr);
    OmxstorFreeHandler(refCon->state->ansiName);
    refCon->state->ansiName = ansiName;
    lstrcpynW(refCon->state->wideName, name, BEN_MAX_PATH_UNITS);
    return true;
}

extern "C" void OmxstorDeleteRefCon(BenHandlerRefCon* refCon) {
    if (!refCon) return;
    if (refCon->state) {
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
    CloseHandle(refCon->state->file);
    refCon->state->file = INVALID_HANDLE_VALUE;
}

// ---- the standard file handlers ----

extern "C" void* open_StandardHnd(void* refCon, const char* mode) {
    BenHandlerState* s = usableState(refCon, errOpen);
    if (!s) return nullptr;
    DWORD stgm = static_cast<BenHandlerRefCon*>(refCon)->mode;
    DWORD access = GENERIC_READ;
    if (stgm & (STGM_WRITE | STGM_READWRITE)) access |= GENERIC_WRITE;
    DWORD disposition = (stgm & STGM_CREATE) ? CREATE_ALWAYS : OPEN_EXISTING;
    if (s->file != INVALID_HANDLE_VALUE) {  // a second open must not leak the first handle
        CloseHandle(s->file);
        s->file = INVALID_HANDLE_VALUE;
    }
    HANDLE file = CreateFileW(s->wideName, access, shareModeFor(stgm), nullptr, disposition,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    s->seekCacheValid = 0;
    s->sizeKnown = 0;
    s->position = 0;
    std::memset(s->openMode, 0, sizeof s->openMode);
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
    HANDLE file = s->file;
    s->file = INVALID_HANDLE_VALUE;
    if (!CloseHandle(file)) OmxstorErrorHandler(BenWin32ErrorToHResult(GetLastError()));
    if (static_cast<BenHandlerRefCon*>(refCon)->mode & STGM_DELETEONRELEASE) DeleteFileW(s->wideName);
}

extern "C" int32_t flush_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errFlush);
    if (!s) return -1;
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
    if (s->seekCacheValid && method != FILE_CURRENT && s->lastSeekOrigin == method && s->lastSeekOffset == offset)
        return 0;
    SetLastError(ERROR_SUCCESS);
    DWORD position = rawSeek(s, offset, method);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        s->seekCacheValid = 0;
        reportWin32Failure(s);
        return -1;
    }
    s->position = position;
    s->lastSeekOrigin = uint8_t(method);
    s->lastSeekOffset = offset;
    s->seekCacheValid = method != FILE_CURRENT;
    return 0;
}

extern "C" uint32_t tell_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errTell);
    if (!s) return 0;
    SetLastError(ERROR_SUCCESS);
    DWORD position = rawSeek(s, 0, FILE_CURRENT);
    if (position == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        reportWin32Failure(s);
        return s->position;
    }
    s->position = position;
    return position;
}

extern "C" uint32_t read_StandardHnd(void* refCon, void* buffer, uint32_t size, uint32_t count) {
    BenHandlerState* s = usableState(refCon, errRead);
    if (!s) return 0;
    uint64_t total = uint64_t(size) * count;
    if (total == 0) return 0;
    if (total > CMW_MAX_CONTAINER_SIZE || IsBadWritePtr(buffer, size_t(total))) {
        OmxstorErrorHandler(errRead);
        return 0;
    }
    if (s->traceFlag) refreshPosition(s);
    DWORD got = 0;
    BOOL ok = ReadFile(s->file, buffer, DWORD(total), &got, nullptr);
    if (!ok) {
        reportWin32Failure(s);
        s->seekCacheValid = 0;
        return 0;
    }
    rememberPosition(s, s->position + got);
    return got;
}

extern "C" uint32_t write_StandardHnd(void* refCon, const void* buffer, uint32_t size, uint32_t count) {
    BenHandlerState* s = usableState(refCon, errWrite);
    if (!s) return 0;
    uint64_t total = uint64_t(size) * count;
    if (total == 0) return 0;
    if (total > CMW_MAX_CONTAINER_SIZE || IsBadReadPtr(buffer, size_t(total))) {
        OmxstorErrorHandler(errWrite);
        return 0;
    }
    if (s->traceFlag) refreshPosition(s);
    DWORD put = 0;
    BOOL ok = WriteFile(s->file, buffer, DWORD(total), &put, nullptr);
    s->sizeKnown = 0;
    bool keepCache = s->seekCacheValid && s->lastSeekOrigin == FILE_END && s->lastSeekOffset == 0;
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

extern "C" int32_t eof_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errEof);
    if (!s) return 1;
    uint8_t probe = 0;
    DWORD got = 0;
    if (!ReadFile(s->file, &probe, 1, &got, nullptr)) {
        reportWin32Failure(s);
        return 1;
    }
    if (got == 1) rawSeek(s, -1, FILE_CURRENT);
    s->seekCacheValid = 0;
    return got == 0;
}

extern "C" int32_t trunc_StandardHnd(void*, uint32_t) { return 0; }

extern "C" uint32_t containerSize_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errSize);
    if (!s) return 0;
    SetLastError(ERROR_SUCCESS);
    DWORD end = rawSeek(s, 0, FILE_END);
    if (end == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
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
    uint8_t label[labelSize] = {};
    DWORD got = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD at = rawSeek(s, -int32_t(labelSize), FILE_END);
    bool placed = !(at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS);
    if (placed) rememberPosition(s, at);
    if (!placed || !ReadFile(s->file, label, labelSize, &got, nullptr) || got != labelSize) {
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
    SetLastError(ERROR_SUCCESS);
    DWORD at = rawSeek(s, 0, FILE_END);
    if (at == INVALID_SET_FILE_POINTER && GetLastError() != ERROR_SUCCESS) {
        OmxstorErrorHandler(errWriteLabel);
        return;
    }
    rememberPosition(s, at);
    DWORD put = 0;
    BOOL ok = WriteFile(s->file, label, labelSize, &put, nullptr);
    s->sizeKnown = 0;
    rememberPosition(s, s->position + put);
    if (!ok || put != labelSize) OmxstorErrorHandler(errWriteLabel);
}

extern "C" void* returnParentValue_StandardHnd(void*) { return nullptr; }

extern "C" const char* returnContainerName_StandardHnd(void* refCon) {
    BenHandlerState* s = usableState(refCon, errContainerName);
    return s ? s->ansiName : nullptr;
}

extern "C" void* returnTargetType_StandardHnd(void* refCon, const char* typeName) {
    BenHandlerState* s = usableState(refCon, errTargetType);
    if (!s || !s->targetType) return nullptr;
    return s->targetType(typeName);
}

extern "C" void extractData_StandardHnd(void* refCon, const void* source, uint32_t length, void* destination) {
    if (!usableState(refCon, errExtract)) return;
    if (!source || !destination) {
        OmxstorErrorHandler(errExtract);
        return;
    }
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
