// CASKLIB: objects, properties, typed values and references inside one container file.
// All file input and output, memory and error reports go through the handlers that the session
// and container metahandlers return by operation name.
#pragma once
#include <cstdint>

#define CMW_API extern "C" __attribute__((visibility("default")))

// Error word: the caller presets it to CMW_NO_ERROR; a failing call writes the first error there
// and leaves it alone afterwards. Callers stop at the first failure.
using CMWError = int32_t;
inline constexpr CMWError CMW_NO_ERROR = 1000;

// The library's own numbers (the handlers' numbers run from 1001 to 1019; a negative number is an
// HRESULT reported by a handler).
inline constexpr CMWError CMW_ERR_READ = 1;            // a read handler gave fewer bytes than asked
inline constexpr CMWError CMW_ERR_NO_MEMORY = 2;       // the allocation handler gave null
inline constexpr CMWError CMW_ERR_TOO_BIG = 3;         // a size too large to hold in memory
inline constexpr CMWError CMW_ERR_NOT_CONTAINER = 12;  // no label of this library at the end of the file
inline constexpr CMWError CMW_ERR_DAMAGED = 13;        // labels found, but no table of contents passes its checks
inline constexpr CMWError CMW_ERR_LABEL = 14;          // the label could not be read (file shorter than a label)
inline constexpr CMWError CMW_ERR_READ_ONLY = 61;      // a change asked of a container opened for reading
inline constexpr CMWError CMW_ERR_REMOVED = 62;        // the object or value was removed
inline constexpr CMWError CMW_ERR_CLOSED = 63;         // the container was closed or aborted
inline constexpr CMWError CMW_ERR_BAD_HANDLE = 20;     // null, stale or foreign session, container, object or value
inline constexpr CMWError CMW_ERR_BAD_ARGUMENT = 21;   // null name or buffer, range outside the value
inline constexpr CMWError CMW_ERR_WRITE = 22;          // a write handler wrote fewer bytes than asked
inline constexpr CMWError CMW_ERR_NO_HANDLER = 24;     // a metahandler lacks a handler the library needs
inline constexpr CMWError CMW_ERR_UNKNOWN_TYPE = 25;   // no container metahandler installed for the type name
inline constexpr CMWError CMW_ERR_FULL = 26;           // the container would pass 2 GiB - 1
inline constexpr CMWError CMW_ERR_VALUE_EXISTS = 27;   // CMWCreateValue for a property and type the object has
inline constexpr CMWError CMW_ERR_SESSION_BUSY = 28;   // CMWStopSession with containers still open
inline constexpr CMWError CMW_WARNING = 43;            // non-fatal: sent to the error handler only, never to the word

// Ordinals under which the storage library imports the operations (CMWAbortContainer goes by name).
enum CMWOrdinal : uint16_t {
    CMW_ORD_ReportError = 75,
    CMW_ORD_OpenExistingContainer = 76,
    CMW_ORD_CreateContainer = 77,
    CMW_ORD_StopSession = 79,
    CMW_ORD_CloseContainer = 80,
    CMW_ORD_ReadValue = 81,
    CMW_ORD_WriteValue = 82,
    CMW_ORD_CutValue = 84,
    CMW_ORD_RemoveObject = 88,
    CMW_ORD_CommitContainer = 89,
    CMW_ORD_FindObjectByProperty = 90,
    CMW_ORD_ContainerOfObject = 91,
    CMW_ORD_ResolveReference = 92,
    CMW_ORD_SessionOfContainer = 93,
    CMW_ORD_ValueSize = 94,
    CMW_ORD_CreateObject = 95,
    CMW_ORD_CreateReference = 96,
    CMW_ORD_CreateValue = 97,
    CMW_ORD_DefineProperty = 98,
    CMW_ORD_DefineType = 99,
    CMW_ORD_DropObject = 100,
    CMW_ORD_DropValue = 101,
    CMW_ORD_InstallMetahandler = 102,
    CMW_ORD_BeginSession = 103,
    CMW_ORD_OpenValue = 104,
};

// Opaque handles. A stale or foreign handle fails with CMW_ERR_BAD_HANDLE, never a crash.
struct CMWSessionRec;
struct CMWContainerRec;
struct CMWObjectRec;
struct CMWValueRec;
struct CMWNameRec;
using CMWSession = CMWSessionRec*;
using CMWContainer = CMWContainerRec*;
using CMWObject = CMWObjectRec*;
using CMWValue = CMWValueRec*;
using CMWProperty = CMWNameRec*;  // same name in one container, same token
using CMWType = CMWNameRec*;

// Flags of CMWCreateContainer and CMWOpenExistingContainer.
inline constexpr uint32_t CMW_WRITE_ACCESS = 4;
inline constexpr uint32_t CMW_FIRST_GENERATION = 1;

// Handlers. A metahandler answers an operation name with a handler, or null when it has none; the
// library casts the answer to the type named beside each operation.
using CMWHandler = void (*)();
using CMWMetahandler = CMWHandler (*)(const char* typeName, const char* operationName);

// Session metahandler operations.
inline constexpr const char* CMW_OP_REPORT_ERROR = "Apple:ReportError";  // CMWReportErrorHandler
inline constexpr const char* CMW_OP_ALLOC_MEMORY = "Apple:AllocMemory";  // CMWAllocHandler (zero-filled)
inline constexpr const char* CMW_OP_FREE_MEMORY = "Apple:FreeMemory";    // CMWFreeHandler
using CMWReportErrorHandler = void (*)(int32_t errorNumber);
using CMWAllocHandler = void* (*)(uint32_t size);
using CMWFreeHandler = void (*)(void* block);

// Container metahandler operations. The open handler takes the refcon given to create or open and
// returns the "stream" value that every other handler takes first.
inline constexpr const char* CMW_OP_OPEN = "Apple:OpenStream";
inline constexpr const char* CMW_OP_CLOSE = "Apple:CloseStream";
inline constexpr const char* CMW_OP_FLUSH = "Apple:FlushStream";
inline constexpr const char* CMW_OP_SEEK = "Apple:SetPosStream";
inline constexpr const char* CMW_OP_TELL = "Apple:GetPosStream";
inline constexpr const char* CMW_OP_READ = "Apple:ReadStream";
inline constexpr const char* CMW_OP_WRITE = "Apple:WriteStream";
inline constexpr const char* CMW_OP_EOF = "Apple:EofStream";
inline constexpr const char* CMW_OP_TRUNCATE = "Apple:TruncateStream";  // optional, never needed
inline constexpr const char* CMW_OP_SIZE = "Apple:SizeStream";
inline constexpr const char* CMW_OP_READ_LABEL = "Apple:ReadLabel";
inline constexpr const char* CMW_OP_WRITE_LABEL = "Apple:WriteLabel";
inline constexpr const char* CMW_OP_RETURN_PARENT_VALUE = "Apple:ReturnParentValue";  // optional
inline constexpr const char* CMW_OP_RETURN_CONTAINER_NAME = "Apple:ReturnContainerName";
inline constexpr const char* CMW_OP_TARGET_TYPE = "Apple:TargetContainerDynamicValueType";  // optional
inline constexpr const char* CMW_OP_EXTRACT_DATA = "Apple:ExtractData";
inline constexpr const char* CMW_OP_FORMAT_DATA = "Apple:FormatData";

// Open modes passed to the open handler (kept by it; what to create is the refcon's business).
inline constexpr const char* CMW_MODE_CREATE = "wb+";
inline constexpr const char* CMW_MODE_READ = "rb";
inline constexpr const char* CMW_MODE_UPDATE = "rb+";

// Seek origins.
inline constexpr int32_t CMW_SEEK_BEGIN = 0;
inline constexpr int32_t CMW_SEEK_CURRENT = 1;
inline constexpr int32_t CMW_SEEK_END = 2;

using CMWOpenHandler = void* (*)(void* refCon, const char* mode);
using CMWCloseHandler = void (*)(void* stream);
using CMWFlushHandler = int32_t (*)(void* stream);                                 // 0 on success
using CMWSeekHandler = int32_t (*)(void* stream, int32_t offset, int32_t origin);  // 0 on success
using CMWTellHandler = uint32_t (*)(void* stream);
using CMWReadHandler = uint32_t (*)(void* stream, void* buffer, uint32_t size, uint32_t count);         // bytes read
using CMWWriteHandler = uint32_t (*)(void* stream, const void* buffer, uint32_t size, uint32_t count);  // bytes written
using CMWEofHandler = int32_t (*)(void* stream);
using CMWTruncateHandler = int32_t (*)(void* stream, uint32_t size);
using CMWSizeHandler = uint32_t (*)(void* stream);
// Label: 8-byte magic at 0, four 16-bit values at 8, 10, 12, 14, two 32-bit values at 16 and 20;
// always the last 24 bytes of the file, read at end - 24 and written by appending.
using CMWReadLabelHandler = void (*)(void* stream, uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2,
                                     uint16_t* v3, uint32_t* w0, uint32_t* w1);
using CMWWriteLabelHandler = void (*)(void* stream, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2,
                                      uint16_t v3, uint32_t w0, uint32_t w1);
using CMWReturnParentValueHandler = void* (*)(void* stream);
using CMWReturnContainerNameHandler = const char* (*)(void* stream);
using CMWTargetTypeHandler = void* (*)(void* stream, const char* typeName);
// Moves a 4-byte reference key between the value's stored form and the caller's buffer.
using CMWExtractDataHandler = void (*)(void* stream, const void* source, uint32_t length, void* destination);
using CMWFormatDataHandler = void (*)(void* stream, void* destination, uint32_t length, const void* source);

inline constexpr uint32_t CMW_LABEL_SIZE = 24;
inline constexpr uint32_t CMW_REFERENCE_KEY_SIZE = 4;
inline constexpr uint32_t CMW_MAX_CONTAINER_SIZE = 0x7FFFFFFF;  // signed 32-bit seeks

// Sessions.
CMW_API CMWSession CMWBeginSession(CMWError* err, CMWMetahandler sessionMetahandler, void* reserved);
CMW_API void CMWInstallMetahandler(CMWError* err, CMWSession session, const char* typeName,
                                   CMWMetahandler containerMetahandler);
CMW_API void CMWStopSession(CMWError* err, CMWSession session, void* reserved);
CMW_API CMWSession CMWSessionOfContainer(CMWError* err, CMWContainer container);
CMW_API CMWContainer CMWContainerOfObject(CMWError* err, CMWObject object);

// Containers. A new container is written at its first commit or close; closing commits.
CMW_API CMWContainer CMWCreateContainer(CMWError* err, CMWSession session, void* refCon, const char* typeName,
                                        uint32_t access, uint32_t generation, uint32_t reserved);
CMW_API CMWContainer CMWOpenExistingContainer(CMWError* err, CMWSession session, void* refCon, const char* typeName,
                                              uint32_t access);
CMW_API void CMWCloseContainer(CMWError* err, CMWContainer container);   // a failed close leaves it abortable
CMW_API void CMWAbortContainer(CMWError* err, CMWContainer container);   // closes without writing
CMW_API void CMWCommitContainer(CMWError* err, CMWContainer container);  // durable; writes nothing when unchanged

// Names.
CMW_API CMWProperty CMWDefineProperty(CMWError* err, CMWContainer container, const char* name);
CMW_API CMWType CMWDefineType(CMWError* err, CMWContainer container, const char* name);

// Objects. Handles are counted: each create, find or resolve gives one use, each drop takes one.
CMW_API CMWObject CMWFindObjectByProperty(CMWError* err, CMWContainer container, CMWObject previous,
                                          CMWProperty property);  // oldest object first; 0 at the end
CMW_API CMWObject CMWCreateObject(CMWError* err, CMWContainer container);
CMW_API void CMWRemoveObject(CMWError* err, CMWObject object);
CMW_API void CMWDropObject(CMWError* err, CMWObject object);

// Values: byte sequences of any size up to the container's limit, read and written in place.
// A read past the end gives the bytes there are; a write past the end grows the value (a gap reads
// as zeros); a cut past the end stops at the end.
CMW_API CMWValue CMWCreateValue(CMWError* err, CMWObject object, CMWProperty property, CMWType type);
CMW_API CMWValue CMWOpenValue(CMWError* err, CMWObject object, CMWProperty property, CMWType type);
CMW_API void CMWDropValue(CMWError* err, CMWValue value);
CMW_API uint32_t CMWValueSize(CMWError* err, CMWValue value);
CMW_API uint32_t CMWReadValue(CMWError* err, CMWValue value, void* buffer, uint32_t offset, uint32_t size);
CMW_API void CMWWriteValue(CMWError* err, CMWValue value, const void* buffer, uint32_t offset, uint32_t size);
CMW_API void CMWCutValue(CMWError* err, CMWValue value, uint32_t offset, uint32_t length);

// References: a nonzero 4-byte key that names an object within one value and survives a reopen.
CMW_API void* CMWCreateReference(CMWError* err, CMWValue value, CMWObject object, void* keyOut);
CMW_API CMWObject CMWResolveReference(CMWError* err, CMWValue value, const void* key);

// Default error report: writes the number into the error word of the operation in progress when
// that word still holds CMW_NO_ERROR.
CMW_API void CMWReportError(int32_t errorNumber);
