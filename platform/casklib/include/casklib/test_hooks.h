// Test hooks of the container library: a memory file, a fault-injecting metahandler, session counters.
#pragma once
#include "casklib/casklib.h"

// A container file held in memory; its refcon is a CMWMemoryFile*. Bytes stay owned by the caller.
struct CMWMemoryFile;
CMW_API CMWMemoryFile* CMWMemoryFileNew();
CMW_API void CMWMemoryFileDelete(CMWMemoryFile* file);
CMW_API void CMWMemoryFileAssign(CMWMemoryFile* file, const void* bytes, uint32_t size);
CMW_API uint32_t CMWMemoryFileSize(const CMWMemoryFile* file);
CMW_API const uint8_t* CMWMemoryFileBytes(const CMWMemoryFile* file);
// Container metahandler over CMWMemoryFile refcons; session metahandler with heap memory that
// reports errors to CMWReportError.
CMW_API CMWHandler CMWMemoryMetahandler(const char* typeName, const char* operationName);
CMW_API CMWHandler CMWPlainSessionMetahandler(const char* typeName, const char* operationName);

// The 24 label bytes of the label handlers' eight fields, little-endian, and back (for handler writers).
CMW_API void CMWLabelToBytes(uint8_t out[24], const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3,
                             uint32_t w0, uint32_t w1);
CMW_API void CMWLabelFromBytes(const uint8_t in[24], uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2,
                               uint16_t* v3, uint32_t* w0, uint32_t* w1);

// Rewrites the checksum of the table that the file's last label points to, so that a test or a fuzzer
// can reach the checks behind it. Returns nonzero when there was such a table.
CMW_API int32_t CMWFixNewestTableChecksum(uint8_t* bytes, uint32_t size);

// Checks the container's bookkeeping: no two of its pieces, free ranges, last table and header
// overlap, and all lie before the end of the file. Nonzero when sound.
CMW_API int32_t CMWCheckContainer(CMWContainer container);

// Fault injection: CMWFaultMetahandler answers as the wrapped metahandler, except that its write
// and flush handlers count calls. The n-th call (1-based) of the chosen kind fails (nothing
// written, CMW_ERR_WRITE reported through the session) or is cut off (only the first half of its
// bytes written, then every later write and flush of the process silently does nothing, as if the
// machine stopped there).
enum CMWFaultKind : uint32_t { CMW_FAULT_WRITE = 1, CMW_FAULT_FLUSH = 2 };
enum CMWFaultMode : uint32_t { CMW_FAULT_FAIL = 1, CMW_FAULT_CUT = 2 };
CMW_API void CMWFaultArm(CMWMetahandler wrapped, uint32_t kind, uint32_t mode, uint32_t nth);
CMW_API void CMWFaultDisarm();
CMW_API uint32_t CMWFaultWriteCount();  // writes seen since arming
CMW_API uint32_t CMWFaultFlushCount();
CMW_API int32_t CMWFaultTriggered();  // nonzero once the fault happened
CMW_API CMWHandler CMWFaultMetahandler(const char* typeName, const char* operationName);

// Sessions begun and stopped since the process started.
CMW_API uint32_t CMWSessionsBegun();
CMW_API uint32_t CMWSessionsStopped();
