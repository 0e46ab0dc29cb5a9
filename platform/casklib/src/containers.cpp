// Containers: create, open (finding the newest valid commit), commit, close and abort.
#include <algorithm>
#include <ctime>
#include <vector>
#include "casklib/test_hooks.h"
#include "format.h"

namespace cask {
namespace {

uint32_t freshSalt(const void* mix) {
    static uint32_t counter = 0;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    uint32_t x = static_cast<uint32_t>(now.tv_nsec) ^ static_cast<uint32_t>(now.tv_sec) * 0x9E3779B9u ^
                 static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mix)) ^ (++counter * 0x85EBCA6Bu);
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

CMWContainerRec* newContainer(Operation& op, CMWSession session, void* refCon, const char* typeName) {
    CMWSessionRec* s = checkedSession(op, session);
    if (!typeName) fail(CMW_ERR_BAD_ARGUMENT);
    CMWMetahandler metahandler = nullptr;
    for (const CaskInstalled& installed : s->installed)
        if (installed.typeName == typeName) metahandler = installed.metahandler;
    if (!metahandler) fail(CMW_ERR_UNKNOWN_TYPE);
    CaskHandlers io;
    if (!loadHandlers(metahandler, typeName, io)) fail(CMW_ERR_NO_HANDLER);
    s->containers.reserve(s->containers.size() + 1);
    CMWContainerRec* c = make<CMWContainerRec>(s, s);
    c->refCon = refCon;
    c->io = io;
    s->containers.push_back(c);
    registerHandle(c, Kind::container);
    return c;
}

void openStream(CMWContainerRec* c, const char* mode) {
    c->stream = c->io.open(c->refCon, mode);
    checkReports();
    if (!c->stream) fail(CMW_ERR_READ);
    c->streamOpen = true;
}

// Frees what a failed create or open made; the file is closed without writing.
template <class Body>
CMWContainerRec* building(CMWContainerRec* c, Body&& body) {
    try {
        body();
        return c;
    } catch (...) {
        if (c->streamOpen) c->io.close(c->stream);
        c->streamOpen = false;
        freeContainer(c);
        throw;
    }
}

struct Found {
    Label label;
    uint32_t labelOffset;
};

// Reads and checks the table a label points to; on success the container holds that commit.
bool tryCommit(CMWContainerRec* c, const Label& label, uint32_t labelOffset, uint32_t salt, uint32_t& budget) {
    if (uint64_t(label.tableOffset) + label.tableSize > labelOffset || !budget) return false;
    --budget;
    uint8_t start[16];
    readAt(c, label.tableOffset, start, sizeof start);
    if (!tableStartMatches(start, salt, label.sequence)) return false;
    Bytes table(c->session);
    table.allocate(label.tableSize);
    readAt(c, label.tableOffset, table.data(), label.tableSize);
    try {
        decodeTable(c, table.data(), label.tableSize, label.tableOffset, labelOffset, salt, label.sequence);
    } catch (const Failure& failure) {
        if (failure.number != CMW_ERR_DAMAGED) throw;
        return false;
    }
    return true;
}

// Looks back from the end of the file for the newest label whose table passes every check.
bool scanBack(CMWContainerRec* c, uint32_t size, uint32_t salt, Found& found, uint32_t& budget) {
    const uint32_t kChunk = size < 64 * 1024 ? size : 64 * 1024;
    Vec<uint8_t> chunk{Alloc<uint8_t>(c->session)};
    chunk.resize(kChunk + CMW_LABEL_SIZE);
    uint32_t lowest = kHeaderSize + kMinTableSize;
    // Candidate label starts lie in [lowest, size - 24]; scan them from the top down.
    uint32_t top = size - CMW_LABEL_SIZE + 1;  // one past the highest start
    while (top > lowest && budget) {
        uint32_t from = top - lowest > kChunk ? top - kChunk : lowest;
        uint32_t span = top - from + CMW_LABEL_SIZE - 1;
        readAt(c, from, chunk.data(), span);
        for (uint32_t i = top - from; i-- > 0;) {
            if (chunk[i] != kLabelMagic[0] || memcmp(&chunk[i], kLabelMagic, 8) != 0) continue;
            Label label;
            if (decodeLabel(&chunk[i], label) && tryCommit(c, label, from + i, salt, budget)) {
                found = Found{label, from + i};
                return true;
            }
        }
        top = from;
    }
    return false;
}

void openExisting(CMWContainerRec* c) {
    uint32_t size = fileSize(c);
    if (size < kHeaderSize + kMinTableSize + CMW_LABEL_SIZE) fail(CMW_ERR_NOT_CONTAINER);
    uint8_t header[kHeaderSize];
    readAt(c, 0, header, kHeaderSize);
    uint32_t salt;
    if (!decodeHeader(header, salt)) fail(CMW_ERR_NOT_CONTAINER);
    c->salt = salt;

    // At most this many tables are read in full while looking for the newest commit.
    uint32_t budget = 64;
    uint8_t magic[8] = {};
    uint16_t v[4] = {};
    uint32_t w[2] = {};
    c->io.readLabel(c->stream, magic, &v[0], &v[1], &v[2], &v[3], &w[0], &w[1]);
    checkReports();
    Found found{};
    bool ok = labelFromFields(magic, v[0], v[1], v[2], v[3], w[0], w[1], found.label) &&
              tryCommit(c, found.label, size - CMW_LABEL_SIZE, salt, budget);
    if (ok)
        found.labelOffset = size - CMW_LABEL_SIZE;
    else if (!scanBack(c, size, salt, found, budget))
        fail(CMW_ERR_DAMAGED);

    c->sequence = found.label.sequence;
    c->lastTable = Extent{found.label.tableOffset, found.label.tableSize};
    c->lastLabel = Extent{found.labelOffset, CMW_LABEL_SIZE};
    c->everCommitted = true;
    c->fileEnd = size;
    // What lies after the newest good label belongs to no commit (an interrupted one).
    uint32_t labelEnd = found.labelOffset + CMW_LABEL_SIZE;
    if (c->writable && labelEnd < size) c->freeNow.add(Extent{labelEnd, size - labelEnd});
}

void closeStream(CMWContainerRec* c) {
    c->streamOpen = false;
    c->io.close(c->stream);
    checkReports();
}

}  // namespace

void freeContainer(CMWContainerRec* c) {
    CMWSessionRec* s = c->session;
    clearContents(c);
    auto& list = s->containers;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (*it == c) {
            list.erase(it);
            break;
        }
    unregisterHandle(c);
    unmake(s, c);
}

namespace {

// Takes one contiguous range for a table: the lowest free range that holds it, else the free range
// at the end of the file made longer, else new space at the end. Undone by `undo`.
struct TableSpace {
    Extent at{0, 0};
    Extent takenFree{0, 0};  // the part that came from the free ranges
    uint32_t oldFileEnd = 0;
    void take(CMWContainerRec* c, uint32_t size) {
        oldFileEnd = c->fileEnd;
        if (c->freeNow.take(size, size, takenFree)) {
            at = takenFree;
            return;
        }
        uint32_t start = c->fileEnd;
        if (c->freeNow.endsAt(c->fileEnd, takenFree)) {
            c->freeNow.remove(takenFree);  // a whole range: nothing to allocate
            start = takenFree.offset;
        }
        if (uint64_t(start) + size + CMW_LABEL_SIZE > CMW_MAX_CONTAINER_SIZE) {
            undo(c);
            fail(CMW_ERR_FULL);
        }
        at = Extent{start, size};
        c->fileEnd = start + size;
    }
    void undo(CMWContainerRec* c) {
        c->fileEnd = oldFileEnd;
        c->freeNow.add(takenFree);
        takenFree = Extent{0, 0};
    }
};

void markAllCommitted(CMWContainerRec* c) {
    for (auto& [id, object] : c->objects)
        for (CMWValueRec* value : object->values)
            for (CaskSegment& s : value->segments) s.fresh = false;
}

}  // namespace

// Writes the table of the present contents into space no commit uses, flushes, appends the label
// and flushes again. Everything that can fail before the label is written does; after it nothing
// allocates, so a reported failure always means the last commit stands (or, when the label may
// have reached the file, that both commits are kept intact until a later one succeeds).
void commit(CMWContainerRec* c) {
    if (!c->writable || (!c->dirty && c->everCommitted)) return;
    if (c->broken) fail(CMW_ERR_WRITE);
    if (c->everCommitted) {
        // Bytes past the known end (from a failed write) are free.
        uint32_t size = fileSize(c);
        if (size > c->fileEnd) {
            c->freeNow.reserveMore(1);
            c->freeNow.add(Extent{c->fileEnd, size - c->fileEnd});
            c->fileEnd = size;
        }
    }
    if (uint64_t(c->fileEnd) + CMW_LABEL_SIZE > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    // Free once this commit is durable: what is free now, what only the last commit used, its
    // table and label.
    ExtentSet free(c->session);
    free.addAll(c->freeNow);
    free.addAll(c->freeAfterCommit);
    free.add(c->lastTable);
    free.add(c->lastLabel);
    free.reserveMore(1);  // for taking the table's space out below
    uint32_t sequence = c->sequence + 1;
    Bytes table(c->session);
    // Taking the table's own space out of `free` adds at most one range.
    size_t contentsSize = encodeContents(c, sequence, free.count() + 1, table);
    uint32_t tableSize = static_cast<uint32_t>(table.size());
    c->freeAfterCommit.reserveMore(2);  // for the failure path below
    TableSpace space;
    space.take(c, tableSize);
    free.remove(space.at);
    appendFreeList(c, free, contentsSize, table);
    bool labelMayBeWritten = false;
    try {
        if (!c->everCommitted) {
            uint8_t header[kHeaderSize];
            encodeHeader(c->salt, header);
            writeAt(c, 0, header, kHeaderSize);
        }
        writeAt(c, space.at.offset, table.data(), tableSize);
        flushFile(c);  // the table is durable before the label that points to it
        labelMayBeWritten = true;
        c->io.writeLabel(c->stream, kLabelMagic, kFormatVersion, 0, static_cast<uint16_t>(sequence),
                         static_cast<uint16_t>(sequence >> 16), space.at.offset, tableSize);
        checkReports();
        if (c->io.tell) {
            uint32_t position = c->io.tell(c->stream);
            checkReports();
            if (position != c->fileEnd + CMW_LABEL_SIZE) fail(CMW_ERR_WRITE);  // the label went elsewhere
        }
        flushFile(c);
    } catch (...) {
        if (!labelMayBeWritten) {
            // Nothing points at the table: its space is free again.
            space.undo(c);
            throw;
        }
        // The new commit may or may not be in the file: keep everything either one uses.
        c->sequence = sequence;
        markAllCommitted(c);
        // The operation has failed already, so the size is asked of the handler directly.
        uint32_t size = c->io.size(c->stream);
        c->freeAfterCommit.add(space.at);
        if (size > CMW_MAX_CONTAINER_SIZE) {
            c->broken = true;
        } else {
            if (size > c->fileEnd) c->freeAfterCommit.add(Extent{c->fileEnd, size - c->fileEnd});
            c->fileEnd = std::max(size, c->fileEnd);
        }
        throw;
    }
    // Nothing below allocates.
    c->sequence = sequence;
    c->freeNow.swap(free);
    c->freeAfterCommit.clear();
    c->lastTable = space.at;
    c->lastLabel = Extent{c->fileEnd, CMW_LABEL_SIZE};
    c->fileEnd += CMW_LABEL_SIZE;
    markAllCommitted(c);
    mergeAllSegments(c);
    c->dirty = false;
    c->everCommitted = true;
}

}  // namespace cask

using namespace cask;

CMW_API CMWContainer CMWCreateContainer(CMWError* err, CMWSession session, void* refCon, const char* typeName, uint32_t,
                                        uint32_t, uint32_t) {
    return guarded<CMWContainer>(err, nullptr, nullptr, [&](Operation& op) {
        CMWContainerRec* c = newContainer(op, session, refCon, typeName);
        return building(c, [&] {
            c->writable = true;
            c->dirty = true;
            c->salt = freshSalt(c);
            openStream(c, CMW_MODE_CREATE);
            uint32_t size = fileSize(c);
            // Whatever the file held before is free space of the new container.
            c->fileEnd = size > kHeaderSize ? size : kHeaderSize;
            if (size > kHeaderSize) c->freeNow.add(Extent{kHeaderSize, size - kHeaderSize});
        });
    });
}

CMW_API CMWContainer CMWOpenExistingContainer(CMWError* err, CMWSession session, void* refCon, const char* typeName,
                                              uint32_t access) {
    return guarded<CMWContainer>(err, nullptr, nullptr, [&](Operation& op) {
        CMWContainerRec* c = newContainer(op, session, refCon, typeName);
        return building(c, [&] {
            c->writable = (access & CMW_WRITE_ACCESS) != 0;
            openStream(c, c->writable ? CMW_MODE_UPDATE : CMW_MODE_READ);
            openExisting(c);
        });
    });
}

CMW_API void CMWCommitContainer(CMWError* err, CMWContainer container) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        commit(checkedContainer(op, container));
        return 0;
    });
}

CMW_API void CMWCloseContainer(CMWError* err, CMWContainer container) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWContainerRec* c = checkedContainer(op, container);
        commit(c);  // on failure the container stays open, for an abort
        closeStream(c);
        freeContainer(c);
        return 0;
    });
}

CMW_API void CMWAbortContainer(CMWError* err, CMWContainer container) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        if (!isHandle(container, Kind::container)) fail(CMW_ERR_BAD_HANDLE);
        op.bind(container->session);
        CMWContainerRec* c = container;
        if (c->streamOpen) {
            c->streamOpen = false;
            c->io.close(c->stream);
        }
        freeContainer(c);
        return 0;
    });
}

CMW_API int32_t CMWCheckContainer(CMWContainer container) {
    if (!isHandle(container, Kind::container)) return 0;
    CMWContainerRec* c = container;
    std::vector<Extent> used{Extent{0, kHeaderSize}};
    if (c->lastTable.length) used.push_back(c->lastTable);
    if (c->lastLabel.length) used.push_back(c->lastLabel);
    for (auto& [id, object] : c->objects)
        for (CMWValueRec* value : object->values) {
            uint32_t start = 0;
            for (const CaskSegment& s : value->segments) {
                if (s.start != start || !s.length) return 0;
                start += s.length;
                if (s.fileOffset != CaskSegment::kZeros) used.push_back(Extent{s.fileOffset, s.length});
            }
            if (start != value->size) return 0;
        }
    c->freeNow.forEach([&](Extent e) { used.push_back(e); });
    c->freeAfterCommit.forEach([&](Extent e) { used.push_back(e); });
    std::sort(used.begin(), used.end(), [](const Extent& a, const Extent& b) { return a.offset < b.offset; });
    for (size_t i = 0; i < used.size(); ++i) {
        if (uint64_t(used[i].offset) + used[i].length > c->fileEnd) return 0;
        if (i && used[i - 1].end() > used[i].offset) return 0;
    }
    return 1;
}
