// The handlers the container library calls for file input and output, memory and error reports,
// and the handler reference constant that stands for one container file.
#pragma once
#include "casklib/casklib.h"
#include "file_layer.h"
#include "memory_base.h"
#include "omxcask/export.h"
#include "platform/storage.h"

using BenTargetTypeCallback = void* (*)(const char* typeName);

// Per-file handler state, zero-filled from the allocation handler; field order is fixed.
struct BenHandlerState {
    uint32_t sessionValue;  // only kept
    uint32_t traceValue;    // only kept
    HANDLE file;            // INVALID_HANDLE_VALUE while the file is not open
    uint8_t traceFlag;
    uint8_t sizeKnown;  // cleared by every write, never set
    uint8_t seekCacheValid;
    uint8_t lastSeekOrigin;
    int32_t lastSeekOffset;
    uint32_t position;  // the remembered current file position
    uint32_t measuredSize;
    BenTargetTypeCallback targetType;
    char openMode[8];
    char* ansiName;
    char16_t wideName[BEN_MAX_PATH_UNITS];
    // `position` is where the container library reads and writes next; the file's own pointer
    // (filePosition, while known) is moved there only when bytes go to or come from the file.
    uint8_t positionKnown;
    uint8_t writable;  // opened for writing: writes may wait in the buffer
    uint32_t filePosition;
    struct BenFileBuffer* buffer;  // made at the first transfer; none when memory was short
};

// One per open container file; the open handler returns it as the "stream" of the other handlers.
struct BenHandlerRefCon : CBenMemoryBase {
    DWORD mode;  // STGM mode of the root storage, set right after creation
    BenHandlerState* state;
};
static_assert(sizeof(BenHandlerRefCon) == 8);

// The container type under which the file handlers are installed.
inline constexpr const char* BEN_CONTAINER_TYPE = "Ombrix Bento Storage";
extern const char* const BenHandlerNames[17];

// Gives the writes waiting in the buffer to the file and forgets the buffered bytes, before the
// file's handle is closed or used directly; false, reported, when the file refuses them.
bool BenReleaseFileBuffer(BenHandlerState* state);
// Forgets the writes still waiting: the file is abandoned at its last durable state.
void BenDiscardPending(BenHandlerState* state);

// Gives the refcon's file a new name (wide and ANSI); false when no memory is left.
bool BenRenameRefCon(BenHandlerRefCon* refCon, const char16_t* name);

extern "C" {
OMXCASK_API CMWHandler OmxstorSessionMetahandler(const char* typeName, const char* operationName);
OMXCASK_API void OmxstorErrorHandler(int32_t errorNumber);
OMXCASK_API void* OmxstorAllocHandler(uint32_t size);
OMXCASK_API void OmxstorFreeHandler(void* block);
OMXCASK_API CMWHandler OmxstorContainerMetahandler(const char* typeName, const char* operationName);
OMXCASK_API BenHandlerRefCon* OmxstorCreateRefCon(uint32_t sessionValue, const char16_t* name,
                                                  BenTargetTypeCallback targetType);
OMXCASK_API void OmxstorDeleteRefCon(BenHandlerRefCon* refCon);
OMXCASK_API void OmxstorSetHandlersTrace(BenHandlerRefCon* refCon, char flag, uint32_t value);
OMXCASK_API void OmxstorForceCloseHandler(BenHandlerRefCon* refCon);

OMXCASK_API void* open_StandardHnd(void* refCon, const char* mode);
OMXCASK_API void close_StandardHnd(void* refCon);
OMXCASK_API int32_t flush_StandardHnd(void* refCon);
OMXCASK_API int32_t seek_StandardHnd(void* refCon, int32_t offset, int32_t origin);
OMXCASK_API uint32_t tell_StandardHnd(void* refCon);
OMXCASK_API uint32_t read_StandardHnd(void* refCon, void* buffer, uint32_t size, uint32_t count);
OMXCASK_API uint32_t write_StandardHnd(void* refCon, const void* buffer, uint32_t size, uint32_t count);
OMXCASK_API int32_t eof_StandardHnd(void* refCon);
OMXCASK_API int32_t trunc_StandardHnd(void* refCon, uint32_t size);
OMXCASK_API uint32_t containerSize_StandardHnd(void* refCon);
OMXCASK_API void readLabel_StandardHnd(void* refCon, uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2,
                                       uint16_t* v3, uint32_t* w0, uint32_t* w1);
OMXCASK_API void writeLabel_StandardHnd(void* refCon, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2,
                                        uint16_t v3, uint32_t w0, uint32_t w1);
OMXCASK_API void* returnParentValue_StandardHnd(void* refCon);
OMXCASK_API const char* returnContainerName_StandardHnd(void* refCon);
OMXCASK_API void* returnTargetType_StandardHnd(void* refCon, const char* typeName);
OMXCASK_API void extractData_StandardHnd(void* refCon, const void* source, uint32_t length, void* destination);
OMXCASK_API void formatData_StandardHnd(void* refCon, void* destination, uint32_t length, const void* source);
}
