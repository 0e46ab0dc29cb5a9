// Test hooks: a container file in memory, its handlers, and a plain session metahandler.
#include <cstdlib>
#include <vector>
#include "casklib/test_hooks.h"
#include "format.h"

// Keeps a container file wholly in memory. CMWMemoryMetahandler hands out the stream handlers by
// operation name; the open handler gets this record as its refCon and returns it as the stream, so
// the handlers called later share its bytes and its cursor. The bytes stay after a close, and a
// caller can load, measure and inspect them through the CMWMemoryFile functions.
// CMWPlainSessionMetahandler adds error reporting and C heap memory for a session.
struct CMWMemoryFile {
    std::vector<uint8_t> bytes;
    uint32_t position = 0;
};

namespace {

CMWMemoryFile* fileOf(void* stream) { return static_cast<CMWMemoryFile*>(stream); }

// Mode 'w' empties the file, any other mode or none keeps the bytes, and the cursor starts at 0
// either way.
void* memOpen(void* refCon, const char* mode) {
    auto* file = fileOf(refCon);
    if (!file) {
        CMWReportError(1001);
        return nullptr;
    }
    if (mode && mode[0] == 'w') file->bytes.clear();
    file->position = 0;
    return file;
}
void memClose(void*) {}
int32_t memFlush(void*) { return 0; }
int32_t memSeek(void* stream, int32_t offset, int32_t origin) {
    auto* file = fileOf(stream);
    // Worked out in 64 bits, so adding a 32-bit offset cannot overflow. An origin other than begin
    // or end counts from the cursor; with 100 bytes, offset -24 from the end gives 76.
    int64_t base = origin == CMW_SEEK_BEGIN ? 0 : origin == CMW_SEEK_END ? int64_t(file->bytes.size()) : file->position;
    int64_t target = base + offset;
    if (target < 0 || target > int64_t(CMW_MAX_CONTAINER_SIZE)) {
        CMWReportError(1005);
        return -1;
    }
    file->position = static_cast<uint32_t>(target);
    return 0;
}
uint32_t memTell(void* stream) { return fileOf(stream)->position; }
uint32_t memRead(void* stream, void* buffer, uint32_t size, uint32_t count) {
    auto* file = fileOf(stream);
    uint64_t want = uint64_t(size) * count;
    // Zero once the cursor is at or past the end, where the subtraction would wrap. The result
    // counts bytes, not items: 3 items of 4 bytes asked for with 10 bytes left give 10.
    uint64_t have = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    uint32_t n = static_cast<uint32_t>(want < have ? want : have);
    if (n) memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return n;
}
uint32_t memWrite(void* stream, const void* buffer, uint32_t size, uint32_t count) {
    auto* file = fileOf(stream);
    uint64_t n = uint64_t(size) * count;
    if (!n) return 0;
    if (file->position + n > CMW_MAX_CONTAINER_SIZE) {
        CMWReportError(1008);
        return 0;
    }
    // After a seek past the end the gap is filled with zeros: 4 bytes written at 16 into a 10-byte
    // file make it 20 long, with bytes 10 to 15 zero.
    if (file->position + n > file->bytes.size()) file->bytes.resize(file->position + n);
    memcpy(file->bytes.data() + file->position, buffer, n);
    file->position += static_cast<uint32_t>(n);
    return static_cast<uint32_t>(n);
}
int32_t memEof(void* stream) { return fileOf(stream)->position >= fileOf(stream)->bytes.size(); }
// Asking for the size also moves the cursor to the end, so seek before the next read or write.
uint32_t memSize(void* stream) {
    auto* file = fileOf(stream);
    file->position = static_cast<uint32_t>(file->bytes.size());
    return file->position;
}
void memReadLabel(void* stream, uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2, uint16_t* v3, uint32_t* w0,
                  uint32_t* w1) {
    auto* file = fileOf(stream);
    if (file->bytes.size() < CMW_LABEL_SIZE) {
        CMWReportError(1012);
        return;
    }
    CMWLabelFromBytes(file->bytes.data() + file->bytes.size() - CMW_LABEL_SIZE, magic, v0, v1, v2, v3, w0, w1);
    file->position = static_cast<uint32_t>(file->bytes.size());
}
void memWriteLabel(void* stream, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3, uint32_t w0,
                   uint32_t w1) {
    uint8_t label[CMW_LABEL_SIZE];
    CMWLabelToBytes(label, magic, v0, v1, v2, v3, w0, w1);
    auto* file = fileOf(stream);
    file->position = static_cast<uint32_t>(file->bytes.size());
    if (memWrite(stream, label, 1, CMW_LABEL_SIZE) != CMW_LABEL_SIZE) CMWReportError(1013);
}
const char* memName(void*) { return "memory"; }
void memCopy(void*, const void* source, uint32_t length, void* destination) {
    if (!source || !destination) {
        CMWReportError(1017);
        return;
    }
    memcpy(destination, source, length);
}
// Takes the destination before the source, the reverse of memCopy.
void memFormat(void*, void* destination, uint32_t length, const void* source) {
    if (!source || !destination) {
        CMWReportError(1018);
        return;
    }
    memcpy(destination, source, length);
}

void plainReport(int32_t number) {
    if (number != CMW_WARNING) CMWReportError(number);
}
// A size of 0 becomes 1, because calloc may answer a request for nothing with null, which allocate
// takes for a lack of memory.
void* plainAlloc(uint32_t size) { return calloc(1, size ? size : 1); }
void plainFree(void* block) { free(block); }

// The cast drops the signature, so whoever receives the handler must cast it back to its exact
// type before calling it.
template <class F>
CMWHandler handler(F f) {
    return reinterpret_cast<CMWHandler>(f);
}

}  // namespace

CMW_API CMWMemoryFile* CMWMemoryFileNew() { return new CMWMemoryFile(); }
CMW_API void CMWMemoryFileDelete(CMWMemoryFile* file) { delete file; }
CMW_API void CMWMemoryFileAssign(CMWMemoryFile* file, const void* bytes, uint32_t size) {
    auto* b = static_cast<const uint8_t*>(bytes);
    file->bytes.assign(b, b + size);
    file->position = 0;
}
CMW_API uint32_t CMWMemoryFileSize(const CMWMemoryFile* file) { return static_cast<uint32_t>(file->bytes.size()); }
// The pointer holds only until the file is deleted or its bytes change, since a write or an assign
// may move them.
CMW_API const uint8_t* CMWMemoryFileBytes(const CMWMemoryFile* file) { return file->bytes.data(); }

CMW_API CMWHandler CMWMemoryMetahandler(const char*, const char* operation) {
    static const struct {
        const char* name;
        CMWHandler handler;
    } table[] = {
        {CMW_OP_OPEN, handler(memOpen)},
        {CMW_OP_CLOSE, handler(memClose)},
        {CMW_OP_FLUSH, handler(memFlush)},
        {CMW_OP_SEEK, handler(memSeek)},
        {CMW_OP_TELL, handler(memTell)},
        {CMW_OP_READ, handler(memRead)},
        {CMW_OP_WRITE, handler(memWrite)},
        {CMW_OP_EOF, handler(memEof)},
        {CMW_OP_SIZE, handler(memSize)},
        {CMW_OP_READ_LABEL, handler(memReadLabel)},
        {CMW_OP_WRITE_LABEL, handler(memWriteLabel)},
        {CMW_OP_RETURN_CONTAINER_NAME, handler(memName)},
        {CMW_OP_EXTRACT_DATA, handler(memCopy)},
        {CMW_OP_FORMAT_DATA, handler(memFormat)},
    };
    if (!operation) return nullptr;
    for (const auto& entry : table)
        if (strcmp(entry.name, operation) == 0) return entry.handler;
    return nullptr;
}

CMW_API CMWHandler CMWPlainSessionMetahandler(const char*, const char* operation) {
    if (!operation) return nullptr;
    if (strcmp(operation, CMW_OP_REPORT_ERROR) == 0) return handler(plainReport);
    if (strcmp(operation, CMW_OP_ALLOC_MEMORY) == 0) return handler(plainAlloc);
    if (strcmp(operation, CMW_OP_FREE_MEMORY) == 0) return handler(plainFree);
    return nullptr;
}
