// Container handlers over the platform's file calls, for tests on real files.
#include "file_handlers.h"
#include <cstring>
#include "casklib/test_hooks.h"

namespace {

// Carries out the container library's stream operations with file calls on a TestFileRef.
// testFileMetahandler finds an operation's name in its table and returns the matching function,
// cast to the common CMWHandler type, or null for a name not listed. fileOpen gets the reference
// the test gave to the container and returns that same object as the stream, so the later calls
// find the open handle in it. The label calls are built on fileSeek, fileRead and fileWrite and
// share the one file position with them.
TestFileRef* refOf(void* stream) { return static_cast<TestFileRef*>(stream); }

void* fileOpen(void* refCon, const char*) {
    auto* ref = refOf(refCon);
    // A writer asks for the file with no sharing, a reader lets other readers in. CREATE_ALWAYS
    // empties a file that is already there, while OPEN_EXISTING fails when there is none.
    ref->handle = CreateFileA(ref->path.c_str(), GENERIC_READ | (ref->writable ? GENERIC_WRITE : 0),
                              ref->writable ? 0 : FILE_SHARE_READ, nullptr, ref->create ? CREATE_ALWAYS : OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (ref->handle == INVALID_HANDLE_VALUE) {
        CMWReportError(1001);
        return nullptr;
    }
    return ref;
}
void fileClose(void* stream) {
    auto* ref = refOf(stream);
    if (ref->handle != INVALID_HANDLE_VALUE) CloseHandle(ref->handle);
    // The reset makes a second close do nothing and leaves the reference ready for another open.
    ref->handle = INVALID_HANDLE_VALUE;
}
int32_t fileFlush(void* stream) {
    if (!FlushFileBuffers(refOf(stream)->handle)) {
        CMWReportError(1003);
        return -1;
    }
    return 0;
}
int32_t fileSeek(void* stream, int32_t offset, int32_t origin) {
    DWORD method = origin == CMW_SEEK_BEGIN ? FILE_BEGIN : origin == CMW_SEEK_END ? FILE_END : FILE_CURRENT;
    if (SetFilePointer(refOf(stream)->handle, offset, nullptr, method) == INVALID_SET_FILE_POINTER) {
        CMWReportError(1005);
        return -1;
    }
    return 0;
}
uint32_t fileTell(void* stream) { return SetFilePointer(refOf(stream)->handle, 0, nullptr, FILE_CURRENT); }
uint32_t fileRead(void* stream, void* buffer, uint32_t size, uint32_t count) {
    DWORD got = 0;
    // Reading at the end of the file succeeds with a short count and reports nothing, so the
    // caller must compare the result, which is in bytes and not in items.
    if (!ReadFile(refOf(stream)->handle, buffer, size * count, &got, nullptr)) CMWReportError(1007);
    return got;
}
uint32_t fileWrite(void* stream, const void* buffer, uint32_t size, uint32_t count) {
    DWORD put = 0;
    if (!WriteFile(refOf(stream)->handle, buffer, size * count, &put, nullptr) || put != size * count)
        CMWReportError(1008);
    return put;
}
// Finding the size moves the position to the end, so seek before the next read or write.
uint32_t fileSize(void* stream) { return SetFilePointer(refOf(stream)->handle, 0, nullptr, FILE_END); }
void fileReadLabel(void* stream, uint8_t* magic, uint16_t* v0, uint16_t* v1, uint16_t* v2, uint16_t* v3, uint32_t* w0,
                   uint32_t* w1) {
    uint8_t p[CMW_LABEL_SIZE];
    // The label is the last CMW_LABEL_SIZE bytes. In a shorter file the seek fails, and the
    // outputs stay as the caller set them.
    if (fileSeek(stream, -int32_t(CMW_LABEL_SIZE), CMW_SEEK_END) != 0 || fileRead(stream, p, 1, sizeof p) != sizeof p) {
        CMWReportError(1012);
        return;
    }
    CMWLabelFromBytes(p, magic, v0, v1, v2, v3, w0, w1);
}
void fileWriteLabel(void* stream, const uint8_t* magic, uint16_t v0, uint16_t v1, uint16_t v2, uint16_t v3, uint32_t w0,
                    uint32_t w1) {
    uint8_t p[CMW_LABEL_SIZE];
    CMWLabelToBytes(p, magic, v0, v1, v2, v3, w0, w1);
    if (fileSeek(stream, 0, CMW_SEEK_END) != 0 || fileWrite(stream, p, 1, sizeof p) != sizeof p) CMWReportError(1013);
}

}  // namespace

CMWHandler testFileMetahandler(const char*, const char* operation) {
    static const struct {
        const char* name;
        CMWHandler handler;
    } table[] = {
        {CMW_OP_OPEN, reinterpret_cast<CMWHandler>(fileOpen)},
        {CMW_OP_CLOSE, reinterpret_cast<CMWHandler>(fileClose)},
        {CMW_OP_FLUSH, reinterpret_cast<CMWHandler>(fileFlush)},
        {CMW_OP_SEEK, reinterpret_cast<CMWHandler>(fileSeek)},
        {CMW_OP_TELL, reinterpret_cast<CMWHandler>(fileTell)},
        {CMW_OP_READ, reinterpret_cast<CMWHandler>(fileRead)},
        {CMW_OP_WRITE, reinterpret_cast<CMWHandler>(fileWrite)},
        {CMW_OP_SIZE, reinterpret_cast<CMWHandler>(fileSize)},
        {CMW_OP_READ_LABEL, reinterpret_cast<CMWHandler>(fileReadLabel)},
        {CMW_OP_WRITE_LABEL, reinterpret_cast<CMWHandler>(fileWriteLabel)},
    };
    for (const auto& entry : table)
        if (strcmp(entry.name, operation) == 0) return entry.handler;
    return nullptr;
}
