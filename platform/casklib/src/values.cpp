// Values: pieces of the file read and written in place, copy-on-write over the last commit, and references.
#include <algorithm>
#include "core.h"

namespace cask {
namespace {

constexpr uint32_t kMinimumPiece = 64 * 1024;  // smaller free ranges are left for small writes

bool writableInPlace(const CaskSegment& s) { return s.fresh && s.fileOffset != CaskSegment::kZeros; }

// Index of the segment holding `offset` (offset < size).
size_t segmentAt(const CMWValueRec* v, uint32_t offset) {
    auto it = std::upper_bound(v->segments.begin(), v->segments.end(), offset,
                               [](uint32_t o, const CaskSegment& s) { return o < s.start; });
    return static_cast<size_t>(it - v->segments.begin()) - 1;
}

// Makes `offset` a segment boundary; returns the index of the segment starting there.
size_t splitAt(CMWValueRec* v, uint32_t offset) {
    if (offset >= v->size) return v->segments.size();
    size_t i = segmentAt(v, offset);
    CaskSegment& s = v->segments[i];
    if (s.start == offset) return i;
    uint32_t head = offset - s.start;
    CaskSegment tail{offset, s.fileOffset == CaskSegment::kZeros ? s.fileOffset : s.fileOffset + head, s.length - head,
                     s.fresh};
    v->segments.insert(v->segments.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    v->segments[i].length = head;
    return i + 1;
}

bool mergeable(const CaskSegment& a, const CaskSegment& b) {
    if (a.fileOffset == CaskSegment::kZeros || b.fileOffset == CaskSegment::kZeros)
        return a.fileOffset == b.fileOffset;
    return a.fresh && b.fresh && a.fileOffset + a.length == b.fileOffset;
}

// Merges neighbours among segments [from - 1, to].
void coalesce(CMWValueRec* v, size_t from, size_t to) {
    size_t i = from ? from - 1 : 0;
    size_t last = std::min(to, v->segments.size() - 1);
    while (i < last && i + 1 < v->segments.size()) {
        if (mergeable(v->segments[i], v->segments[i + 1])) {
            v->segments[i].length += v->segments[i + 1].length;
            v->segments.erase(v->segments.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            --last;
        } else {
            ++i;
        }
    }
}

// Writes `data` into newly allocated space; on failure the space goes back to the free ranges.
void writeToNewSpace(CMWContainerRec* c, const uint8_t* data, uint32_t size, Vec<Extent>& space) {
    allocateSpace(c, size, space);
    try {
        uint32_t done = 0;
        for (const Extent& e : space) {
            writeAt(c, e.offset, data + done, e.length);
            done += e.length;
        }
    } catch (...) {
        for (const Extent& e : space) c->freeNow.add(e);
        throw;
    }
}

// Replaces value bytes [from, to), none of them writable in place, with new space holding `data`.
void replaceRange(CMWValueRec* v, uint32_t from, uint32_t to, const uint8_t* data) {
    CMWContainerRec* c = v->object->container;
    Vec<Extent> space{Alloc<Extent>(c->session)};
    writeToNewSpace(c, data, to - from, space);
    size_t first = splitAt(v, from), last = splitAt(v, to);
    releaseSegments(c, v->segments, first, last);
    v->segments.erase(v->segments.begin() + static_cast<std::ptrdiff_t>(first), v->segments.begin() + static_cast<std::ptrdiff_t>(last));
    Vec<CaskSegment> pieces{Alloc<CaskSegment>(c->session)};
    uint32_t start = from;
    for (const Extent& e : space) {
        pieces.push_back(CaskSegment{start, e.offset, e.length, true});
        start += e.length;
    }
    v->segments.insert(v->segments.begin() + static_cast<std::ptrdiff_t>(first), pieces.begin(), pieces.end());
    coalesce(v, first, first + pieces.size());
}

void appendSegment(CMWValueRec* v, CaskSegment s) {
    if (!v->segments.empty() && mergeable(v->segments.back(), s)) v->segments.back().length += s.length;
    else v->segments.push_back(s);
    v->size += s.length;
}

void appendData(CMWValueRec* v, const uint8_t* data, uint32_t size) {
    CMWContainerRec* c = v->object->container;
    if (!v->segments.empty()) {
        CaskSegment& last = v->segments.back();
        // A value growing at the end of the file stays one piece.
        if (writableInPlace(last) && last.fileOffset + last.length == c->fileEnd) {
            uint32_t at = c->fileEnd;
            if (uint64_t(at) + size > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
            c->fileEnd = at + size;
            try {
                writeAt(c, at, data, size);
            } catch (...) {
                c->freeNow.add(Extent{at, size});
                throw;
            }
            last.length += size;
            v->size += size;
            return;
        }
    }
    Vec<Extent> space{Alloc<Extent>(c->session)};
    writeToNewSpace(c, data, size, space);
    v->segments.reserve(v->segments.size() + space.size());
    for (const Extent& e : space) appendSegment(v, CaskSegment{v->size, e.offset, e.length, true});
}

void write(CMWValueRec* v, const uint8_t* data, uint32_t offset, uint32_t size) {
    CMWContainerRec* c = v->object->container;
    uint64_t end = uint64_t(offset) + size;
    if (end > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    c->dirty = true;
    if (offset > v->size) appendSegment(v, CaskSegment{v->size, CaskSegment::kZeros, offset - v->size, false});
    uint32_t overlapEnd = static_cast<uint32_t>(std::min<uint64_t>(end, v->size));
    uint32_t position = offset;
    while (position < overlapEnd) {
        size_t i = segmentAt(v, position);
        const CaskSegment& s = v->segments[i];
        if (writableInPlace(s)) {
            uint32_t stop = std::min(s.end(), overlapEnd);
            writeAt(c, s.fileOffset + (position - s.start), data + (position - offset), stop - position);
            position = stop;
            continue;
        }
        // A run of pieces the last commit may use (or zeros): written elsewhere.
        uint32_t stop = position;
        for (size_t k = i; k < v->segments.size() && !writableInPlace(v->segments[k]) && stop < overlapEnd; ++k)
            stop = std::min(v->segments[k].end(), overlapEnd);
        replaceRange(v, position, stop, data + (position - offset));
        position = stop;
    }
    if (end > v->size) {
        uint32_t from = std::max(offset, v->size);
        appendData(v, data + (from - offset), static_cast<uint32_t>(end - from));
    }
}

uint32_t read(CMWValueRec* v, uint8_t* buffer, uint32_t offset, uint32_t size) {
    if (offset >= v->size || !size) return 0;
    uint32_t count = std::min(size, v->size - offset);
    CMWContainerRec* c = v->object->container;
    uint32_t position = offset, stop = offset + count;
    for (size_t i = segmentAt(v, offset); position < stop; ++i) {
        const CaskSegment& s = v->segments[i];
        uint32_t piece = std::min(s.end(), stop) - position;
        if (s.fileOffset == CaskSegment::kZeros) memset(buffer + (position - offset), 0, piece);
        else readAt(c, s.fileOffset + (position - s.start), buffer + (position - offset), piece);
        position += piece;
    }
    return count;
}

void cut(CMWValueRec* v, uint32_t offset, uint32_t length) {
    if (offset >= v->size || !length) return;
    CMWContainerRec* c = v->object->container;
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(offset) + length, v->size));
    size_t first = splitAt(v, offset), last = splitAt(v, end);
    releaseSegments(c, v->segments, first, last);
    v->segments.erase(v->segments.begin() + static_cast<std::ptrdiff_t>(first), v->segments.begin() + static_cast<std::ptrdiff_t>(last));
    uint32_t removed = end - offset;
    for (size_t i = first; i < v->segments.size(); ++i) v->segments[i].start -= removed;
    v->size -= removed;
    if (!v->segments.empty()) coalesce(v, first, first);
    c->dirty = true;
}

CMWValueRec* findValue(CMWObjectRec* o, CMWNameRec* property, CMWNameRec* type) {
    for (CMWValueRec* value : o->values)
        if (value->property == property && value->type == type) return value;
    return nullptr;
}

}  // namespace

void releaseSegments(CMWContainerRec* c, const Vec<CaskSegment>& segments, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const CaskSegment& s = segments[i];
        if (s.fileOffset == CaskSegment::kZeros) continue;
        if (s.fresh) c->freeNow.add(Extent{s.fileOffset, s.length});
        else c->freeAfterCommit.add(Extent{s.fileOffset, s.length});
    }
}

void allocateSpace(CMWContainerRec* c, uint32_t need, Vec<Extent>& out) {
    while (need) {
        Extent e;
        if (c->freeNow.take(need, kMinimumPiece, e)) {
            out.push_back(e);
            need -= e.length;
            continue;
        }
        if (uint64_t(c->fileEnd) + need > CMW_MAX_CONTAINER_SIZE) {
            for (const Extent& taken : out) c->freeNow.add(taken);
            out.clear();
            fail(CMW_ERR_FULL);
        }
        out.push_back(Extent{c->fileEnd, need});
        c->fileEnd += need;
        need = 0;
    }
}

}  // namespace cask

using namespace cask;

CMW_API CMWValue CMWCreateValue(CMWError* err, CMWObject object, CMWProperty property, CMWType type) {
    return guarded<CMWValue>(err, nullptr, nullptr, [&](Operation& op) {
        CMWObjectRec* o = checkedObject(op, object);
        CMWContainerRec* c = o->container;
        checkName(c, property, 1);
        checkName(c, type, 2);
        requireWritable(c);
        if (findValue(o, property, type)) fail(CMW_ERR_VALUE_EXISTS);
        o->values.reserve(o->values.size() + 1);
        CMWValueRec* value = make<CMWValueRec>(c->session, o, property, type, c->session);
        o->values.push_back(value);
        registerHandle(value, Kind::value);
        value->uses = 1;
        c->dirty = true;
        return value;
    });
}

CMW_API CMWValue CMWOpenValue(CMWError* err, CMWObject object, CMWProperty property, CMWType type) {
    return guarded<CMWValue>(err, nullptr, nullptr, [&](Operation& op) {
        CMWObjectRec* o = checkedObject(op, object);
        checkName(o->container, property, 1);
        checkName(o->container, type, 2);
        CMWValueRec* value = findValue(o, property, type);
        if (value) ++value->uses;
        return value;
    });
}

CMW_API void CMWDropValue(CMWError* err, CMWValue value) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        if (!isHandle(value, Kind::value)) fail(CMW_ERR_BAD_HANDLE);
        op.bind(value->object->container->session);
        if (value->uses) --value->uses;
        else op.warn();
        return 0;
    });
}

CMW_API uint32_t CMWValueSize(CMWError* err, CMWValue value) {
    return guarded<uint32_t>(err, nullptr, 0, [&](Operation& op) { return checkedValue(op, value)->size; });
}

CMW_API uint32_t CMWReadValue(CMWError* err, CMWValue value, void* buffer, uint32_t offset, uint32_t size) {
    return guarded<uint32_t>(err, nullptr, 0, [&](Operation& op) {
        CMWValueRec* v = checkedValue(op, value);
        if (!buffer && size) fail(CMW_ERR_BAD_ARGUMENT);
        return read(v, static_cast<uint8_t*>(buffer), offset, size);
    });
}

CMW_API void CMWWriteValue(CMWError* err, CMWValue value, const void* buffer, uint32_t offset, uint32_t size) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWValueRec* v = checkedValue(op, value);
        requireWritable(v->object->container);
        if (!buffer && size) fail(CMW_ERR_BAD_ARGUMENT);
        if (size) write(v, static_cast<const uint8_t*>(buffer), offset, size);
        return 0;
    });
}

CMW_API void CMWCutValue(CMWError* err, CMWValue value, uint32_t offset, uint32_t length) {
    guarded<int>(err, nullptr, 0, [&](Operation& op) {
        CMWValueRec* v = checkedValue(op, value);
        requireWritable(v->object->container);
        cut(v, offset, length);
        return 0;
    });
}

CMW_API void* CMWCreateReference(CMWError* err, CMWValue value, CMWObject object, void* keyOut) {
    return guarded<void*>(err, nullptr, nullptr, [&](Operation& op) -> void* {
        CMWValueRec* v = checkedValue(op, value);
        CMWContainerRec* c = v->object->container;
        if (!isHandle(object, Kind::object)) fail(CMW_ERR_BAD_HANDLE);
        if (object->container != c || !keyOut) fail(CMW_ERR_BAD_ARGUMENT);
        if (object->removed) fail(CMW_ERR_REMOVED);
        requireWritable(c);
        auto& refs = v->references;
        auto at = std::lower_bound(refs.begin(), refs.end(), object->id);
        if (at == refs.end() || *at != object->id) {
            refs.insert(at, object->id);
            c->dirty = true;
        }
        // The key is the object's id, little-endian: nonzero and the same after a reopen.
        uint8_t key[CMW_REFERENCE_KEY_SIZE];
        for (uint32_t i = 0; i < CMW_REFERENCE_KEY_SIZE; ++i) key[i] = static_cast<uint8_t>(object->id >> (8 * i));
        if (c->io.format) {
            c->io.format(c->stream, keyOut, CMW_REFERENCE_KEY_SIZE, key);
            checkReports();
        } else {
            memcpy(keyOut, key, CMW_REFERENCE_KEY_SIZE);
        }
        return keyOut;
    });
}

CMW_API CMWObject CMWResolveReference(CMWError* err, CMWValue value, const void* keyIn) {
    return guarded<CMWObject>(err, nullptr, nullptr, [&](Operation& op) -> CMWObject {
        CMWValueRec* v = checkedValue(op, value);
        CMWContainerRec* c = v->object->container;
        if (!keyIn) fail(CMW_ERR_BAD_ARGUMENT);
        uint8_t key[CMW_REFERENCE_KEY_SIZE] = {};
        if (c->io.extract) {
            c->io.extract(c->stream, keyIn, CMW_REFERENCE_KEY_SIZE, key);
            checkReports();
        } else {
            memcpy(key, keyIn, CMW_REFERENCE_KEY_SIZE);
        }
        uint32_t id = 0;
        for (uint32_t i = 0; i < CMW_REFERENCE_KEY_SIZE; ++i) id |= uint32_t(key[i]) << (8 * i);
        if (!std::binary_search(v->references.begin(), v->references.end(), id)) return nullptr;
        auto found = c->objects.find(id);
        if (found == c->objects.end()) return nullptr;
        ++found->second->uses;
        return found->second;
    });
}
