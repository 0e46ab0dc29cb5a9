// File access through the container's handlers: positioned reads and writes, flush and size.
#include "core.h"

namespace cask {

// Turns the container's stream handlers into positioned reads and writes that do the whole job or
// throw Failure. loadHandlers fills the handler table first and returns false when a required one
// is absent; tell, eof, extract and format may be null. After a handler call comes checkReports
// and then the test of the result, so an error the handler reported itself takes precedence over
// the number chosen here.
bool loadHandlers(CMWMetahandler metahandler, const char* typeName, CaskHandlers& io) {
    auto get = [&](const char* operation) { return metahandler(typeName, operation); };
    io.open = reinterpret_cast<CMWOpenHandler>(get(CMW_OP_OPEN));
    io.close = reinterpret_cast<CMWCloseHandler>(get(CMW_OP_CLOSE));
    io.flush = reinterpret_cast<CMWFlushHandler>(get(CMW_OP_FLUSH));
    io.seek = reinterpret_cast<CMWSeekHandler>(get(CMW_OP_SEEK));
    io.tell = reinterpret_cast<CMWTellHandler>(get(CMW_OP_TELL));
    io.read = reinterpret_cast<CMWReadHandler>(get(CMW_OP_READ));
    io.write = reinterpret_cast<CMWWriteHandler>(get(CMW_OP_WRITE));
    io.eof = reinterpret_cast<CMWEofHandler>(get(CMW_OP_EOF));
    io.size = reinterpret_cast<CMWSizeHandler>(get(CMW_OP_SIZE));
    io.readLabel = reinterpret_cast<CMWReadLabelHandler>(get(CMW_OP_READ_LABEL));
    io.writeLabel = reinterpret_cast<CMWWriteLabelHandler>(get(CMW_OP_WRITE_LABEL));
    io.extract = reinterpret_cast<CMWExtractDataHandler>(get(CMW_OP_EXTRACT_DATA));
    io.format = reinterpret_cast<CMWFormatDataHandler>(get(CMW_OP_FORMAT_DATA));
    checkReports();
    return io.open && io.close && io.flush && io.seek && io.read && io.write && io.size && io.readLabel &&
           io.writeLabel;
}

namespace {
void seekTo(CMWContainerRec* c, uint32_t offset, int32_t errorNumber) {
    // The handler takes a signed 32-bit offset, so the limit is tested before the cast.
    if (offset > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    int32_t result = c->io.seek(c->stream, static_cast<int32_t>(offset), CMW_SEEK_BEGIN);
    checkReports();
    if (result != 0) fail(errorNumber);
}
}  // namespace

void readAt(CMWContainerRec* c, uint32_t offset, void* buffer, uint32_t size) {
    if (!size) return;
    seekTo(c, offset, CMW_ERR_READ);
    // An item size of 1 makes the result a byte count, and a short read is a failure.
    uint32_t got = c->io.read(c->stream, buffer, 1, size);
    checkReports();
    if (got != size) fail(CMW_ERR_READ);
}

void writeAt(CMWContainerRec* c, uint32_t offset, const void* buffer, uint32_t size) {
    if (!size) return;
    // Added in 64 bits: 0xFFFFFFF0 plus 0x20 would wrap to 0x10 in 32 bits and pass the limit.
    if (static_cast<uint64_t>(offset) + size > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    seekTo(c, offset, CMW_ERR_WRITE);
    uint32_t put = c->io.write(c->stream, buffer, 1, size);
    checkReports();
    if (put != size) fail(CMW_ERR_WRITE);
}

void flushFile(CMWContainerRec* c) {
    int32_t result = c->io.flush(c->stream);
    checkReports();
    if (result != 0) fail(CMW_ERR_WRITE);
}

uint32_t fileSize(CMWContainerRec* c) {
    uint32_t size = c->io.size(c->stream);
    checkReports();
    // Refused here so that later offsets up to the file's end stay within what seekTo accepts.
    if (size > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    return size;
}

}  // namespace cask
