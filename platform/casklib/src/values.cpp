// Values: pieces of the file read and written in place, copy-on-write over the last commit, and references.
#include <algorithm>
#include "core.h"

namespace cask {
namespace {

// Stores each value as an ordered list of segments that map its bytes to file ranges or to runs of
// zeros. A write overwrites in place when all the segments it touches are fresh; otherwise
// replaceRange builds new space and a new list, then swaps it in. Space given up by a rewrite or a
// cut goes to freeNow if fresh, and to freeAfterCommit if the last commit still uses it. Code that
// releases space reserves room in both lists first, so the steps after the point of no return
// cannot fail. The exported calls check handles and arguments, then hand over to these helpers.
constexpr uint32_t kMinimumPiece = 64 * 1024;  // smaller free ranges are left for small writes
// A rewrite takes in neighbouring pieces shorter than this, and leaves no shorter remainder of a
// piece it splits: small changes merge pieces instead of multiplying them.
constexpr uint32_t kMergeBelow = 16 * 1024;

// Zero runs have no bytes in the file to overwrite, and non-fresh pieces still belong to the last
// commit.
bool writableInPlace(const CaskSegment& s) { return s.fresh && s.fileOffset != CaskSegment::kZeros; }

// Index of the segment holding `offset` (offset < size).
size_t segmentAt(const CMWValueRec* v, uint32_t offset) {
    // Finds the first segment that starts after the offset and steps back one. With starts 0, 100
    // and 250, offset 100 gives index 2, so the result is 1.
    auto it = std::upper_bound(v->segments.begin(), v->segments.end(), offset,
                               [](uint32_t o, const CaskSegment& s) { return o < s.start; });
    return static_cast<size_t>(it - v->segments.begin()) - 1;
}

// Expects a and b to be neighbours in the value already; what it tests is whether they also adjoin
// in the file. The fresh flags must match, because one merged segment can carry just one answer to
// whether its bytes may be overwritten.
bool mergeable(const CaskSegment& a, const CaskSegment& b) {
    // kZeros is a marker and not a position, so it must be handled before the addition below. Two
    // zero runs merge; a zero run and a stored piece do not.
    if (a.fileOffset == CaskSegment::kZeros || b.fileOffset == CaskSegment::kZeros) return a.fileOffset == b.fileOffset;
    return a.fresh == b.fresh && a.fileOffset + a.length == b.fileOffset;
}

// Merges neighbours in place; never allocates.
void coalesce(Vec<CaskSegment>& segments) {
    // Without this, the resize at the end would turn an empty list into one with a single segment.
    if (segments.empty()) return;
    size_t out = 0;
    // out is the last segment kept and stays behind i, so no unread segment is overwritten. File
    // ranges 0+10, 10+5 and 40+5, all fresh, become 0+15 and 40+5.
    for (size_t i = 1; i < segments.size(); ++i) {
        if (mergeable(segments[out], segments[i]))
            segments[out].length += segments[i].length;
        else
            segments[++out] = segments[i];
    }
    segments.resize(out + 1);
}

// The part [from, to) of segment s (which overlaps it).
CaskSegment partOf(const CaskSegment& s, uint32_t from, uint32_t to) {
    // Without an overlap b - a would wrap. For a segment at 100, length 50, file offset 1000, the
    // range [120, 200) gives start 120, file offset 1020, length 30.
    uint32_t a = std::max(from, s.start), b = std::min(to, s.end());
    uint32_t file = s.fileOffset == CaskSegment::kZeros ? s.fileOffset : s.fileOffset + (a - s.start);
    return CaskSegment{a, file, b - a, s.fresh};
}

// Gives taken space back, last piece first, so that no range needs new room.
void giveBack(CMWContainerRec* c, Vec<Extent>& space) {
    for (size_t i = space.size(); i-- > 0;) {
        const Extent& e = space[i];
        // A range at the very end shortens the file instead of becoming free space. With fileEnd
        // 1000 and ranges 200-300 and 900-1000, fileEnd drops to 900 and then 200-300 goes to
        // freeNow.
        if (e.end() == c->fileEnd)
            c->fileEnd = e.offset;
        else
            c->freeNow.add(e);
    }
    space.clear();
}

// Room for `need` bytes: pieces of free ranges, the rest at the end of the file. Nothing is
// allocated here: `out` has room for the most pieces there can be.
void takeSpace(CMWContainerRec* c, uint32_t need, Vec<Extent>& out) {
    while (need) {
        Extent e;
        // The last slot of out is kept for the piece at the end of the file, which can take
        // whatever is still needed, so push_back never has to grow the vector.
        if (out.size() + 1 < out.capacity() && c->freeNow.take(need, kMinimumPiece, e)) {
            out.push_back(e);
            need -= e.length;
            continue;
        }
        // The sum is made in 64 bits so that it cannot wrap past the limit. Pieces already taken
        // are returned before failing, leaving the caller nothing to undo.
        if (uint64_t(c->fileEnd) + need > CMW_MAX_CONTAINER_SIZE) {
            giveBack(c, out);
            fail(CMW_ERR_FULL);
        }
        out.push_back(Extent{c->fileEnd, need});
        c->fileEnd += need;
        need = 0;
    }
}

uint32_t read(CMWValueRec* v, uint8_t* buffer, uint32_t offset, uint32_t size) {
    if (offset >= v->size || !size) return 0;
    // Reads are clipped at the end of the value: 50 bytes asked for at offset 90 of a 100-byte
    // value return 10. Subtracting from the size avoids the overflow that offset + size could
    // have.
    uint32_t count = std::min(size, v->size - offset);
    CMWContainerRec* c = v->object->container;
    uint32_t position = offset, stop = offset + count;
    // Segments cover the value without gaps, so after the first lookup the next index always
    // continues at position.
    for (size_t i = segmentAt(v, offset); position < stop; ++i) {
        const CaskSegment& s = v->segments[i];
        uint32_t piece = std::min(s.end(), stop) - position;
        if (s.fileOffset == CaskSegment::kZeros)
            memset(buffer + (position - offset), 0, piece);
        else
            readAt(c, s.fileOffset + (position - s.start), buffer + (position - offset), piece);
        position += piece;
    }
    return count;
}

// Bytes of a rewrite, gathered from up to three sources in order.
struct Spans {
    const uint8_t* part[3];
    uint32_t length[3];
};

// Requires the span lengths to add up to the extent lengths; the walk over k has no other bound.
// Spans of 3, 10 and 0 bytes into extents of 8 and 5 give writes of 3, 5 and 5.
void writeSpans(CMWContainerRec* c, const Vec<Extent>& space, const Spans& spans) {
    size_t k = 0;
    uint32_t used = 0;  // of spans.part[k]
    for (const Extent& e : space) {
        uint32_t done = 0;
        while (done < e.length) {
            // A loop rather than a single step, because head, data or tail may be empty and
            // several spans may have to be skipped in a row.
            while (used == spans.length[k]) {
                ++k;
                used = 0;
            }
            uint32_t n = std::min(e.length - done, spans.length[k] - used);
            writeAt(c, e.offset + done, spans.part[k] + used, n);
            done += n;
            used += n;
        }
    }
}

// Replaces value bytes [from, to) with `data` (to may pass the end; a gap before `from` reads as
// zeros) in new space. Small neighbouring pieces are rewritten with it. Every allocation comes
// first: on failure the value is unchanged.
void replaceRange(CMWValueRec* v, uint32_t from, uint32_t to, const uint8_t* data) {
    CMWContainerRec* c = v->object->container;
    CMWSessionRec* session = c->session;
    const Vec<CaskSegment>& old = v->segments;
    uint32_t size = v->size;
    uint32_t newFrom = from, newTo = to;
    // Only committed pieces are taken in: new ones stay where they are, and a piece written next
    // to them at the end of the file joins them at the commit.
    auto small = [&](size_t i) { return !old[i].fresh && old[i].length < kMergeBelow; };
    // An append has no segment at from, so the last piece is tested directly. The size test keeps
    // old.back() away from an empty list.
    if (from == size && size && small(old.size() - 1)) newFrom = old.back().start;
    if (from < size) {
        size_t i = segmentAt(v, from);
        // If the rewrite would leave a committed remainder under 16 KiB in front, that remainder
        // is rewritten too. Starting 10 KiB into a committed piece moves newFrom back to the start
        // of the piece.
        if (!old[i].fresh && from > old[i].start && from - old[i].start < kMergeBelow) newFrom = old[i].start;
        // Once the rewrite begins on a segment boundary, one short committed piece before it is
        // taken in as well, but no further ones.
        if (newFrom == old[i].start && i > 0 && small(i - 1)) newFrom = old[i - 1].start;
    }
    if (to < size) {
        size_t i = segmentAt(v, to);
        if (!old[i].fresh && to > old[i].start && old[i].end() - to < kMergeBelow)
            newTo = old[i].end();
        else if (to == old[i].start && small(i))
            newTo = old[i].end();
        // The next piece is considered just when this one was taken in to its end; otherwise a
        // kept remainder would lie between them.
        if (newTo == old[i].end() && newTo > to && i + 1 < old.size() && small(i + 1)) newTo = old[i + 1].end();
    }

    Bytes head(session), tail(session);
    if (from > newFrom) head.allocate(from - newFrom);
    if (newTo > to) tail.allocate(newTo - to);
    // Head and tail are copied out through the old list, so the bytes taken in around the data
    // keep their values in the new space.
    if (!head.empty()) read(v, head.data(), newFrom, from - newFrom);
    if (!tail.empty()) read(v, tail.data(), to, newTo - to);

    uint32_t length = newTo - newFrom;
    Vec<Extent> space{Alloc<Extent>(session)};
    // For 200 KiB this reserves 3 + 2 slots: takeSpace may then use four for free ranges and keeps
    // one for the end of the file.
    space.reserve(length / kMinimumPiece + 2);
    Vec<CaskSegment> result{Alloc<CaskSegment>(session)};
    // Covers every old piece, one more for a piece split in two, the zero gap and all the new
    // extents.
    result.reserve(old.size() + space.capacity() + 3);
    size_t firstGone = old.size(), lastGone = old.size();  // segments [firstGone, lastGone) overlap
    for (size_t i = 0; i < old.size(); ++i) {
        // Overlapping segments are consecutive, so two indexes describe them. With no overlap both
        // stay at old.size() and nothing is released.
        if (old[i].end() > newFrom && old[i].start < newTo) {
            if (firstGone == old.size()) firstGone = i;
            lastGone = i + 1;
        }
    }
    reserveReleases(c, lastGone - firstGone);

    takeSpace(c, length, space);
    try {
        // A failed write has touched just the newly taken space. Returning it is enough, since the
        // segment list and the size have not changed yet.
        writeSpans(c, space,
                   Spans{{head.data(), data, tail.data()},
                         {static_cast<uint32_t>(head.size()), to - from, static_cast<uint32_t>(tail.size())}});
    } catch (...) {
        giveBack(c, space);
        throw;
    }

    // Nothing below allocates.
    for (size_t i = 0; i < old.size() && old[i].start < newFrom; ++i)
        result.push_back(old[i].end() <= newFrom ? old[i] : partOf(old[i], old[i].start, newFrom));
    if (newFrom > size) result.push_back(CaskSegment{size, CaskSegment::kZeros, newFrom - size, false});
    uint32_t start = newFrom;
    for (const Extent& e : space) {
        result.push_back(CaskSegment{start, e.offset, e.length, true});
        start += e.length;
    }
    // A piece reaching across both ends of the rewrite appears here and in the loop before
    // newFrom, each time trimmed to its own side.
    for (size_t i = 0; i < old.size(); ++i)
        if (old[i].end() > newTo)
            result.push_back(old[i].start >= newTo ? old[i] : partOf(old[i], newTo, old[i].end()));
    for (size_t i = firstGone; i < lastGone; ++i) {
        CaskSegment gone = partOf(old[i], newFrom, newTo);
        Vec<CaskSegment>& one = v->segments;  // released one by one from the old list
        (void)one;
        if (gone.fileOffset == CaskSegment::kZeros) continue;
        // Fresh space is unknown to the last commit and can be reused at once. Committed space
        // must stay intact until the next commit, or the last committed state would lose its
        // bytes.
        if (gone.fresh)
            c->freeNow.add(Extent{gone.fileOffset, gone.length});
        else
            c->freeAfterCommit.add(Extent{gone.fileOffset, gone.length});
    }
    coalesce(result);
    // old refers to v->segments, so the copying and release loops must finish before this swap;
    // afterwards old would name the new list.
    v->segments.swap(result);
    v->size = std::max(size, newTo);
    c->dirty = true;
}

void write(CMWValueRec* v, const uint8_t* data, uint32_t offset, uint32_t size) {
    CMWContainerRec* c = v->object->container;
    uint64_t end = uint64_t(offset) + size;
    if (end > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
    // Written where the bytes are when every piece in reach may be overwritten, and a growth
    // continues the last piece at the end of the file.
    bool inPlace = offset <= v->size;
    // End of the part that overwrites existing bytes. Writing 50 bytes at offset 80 of a 100-byte
    // value gives overlapEnd 100 and a growth of 30.
    uint32_t overlapEnd = static_cast<uint32_t>(std::min<uint64_t>(end, v->size));
    for (size_t i = offset < v->size ? segmentAt(v, offset) : v->segments.size();
         inPlace && i < v->segments.size() && v->segments[i].start < overlapEnd; ++i)
        inPlace = writableInPlace(v->segments[i]);
    if (inPlace && end > v->size) {
        // An empty value has no last piece to extend, so its first write goes through
        // replaceRange.
        const CaskSegment* last = v->segments.empty() ? nullptr : &v->segments.back();
        inPlace =
            last && writableInPlace(*last) && last->end() == v->size && last->fileOffset + last->length == c->fileEnd;
    }
    if (!inPlace) {
        replaceRange(v, offset, static_cast<uint32_t>(end), data);
        return;
    }
    uint32_t position = offset;
    if (end > v->size) {  // the growth first: the size changes only when all of it is written
        uint32_t at = c->fileEnd, grow = static_cast<uint32_t>(end - v->size);
        if (uint64_t(at) + grow > CMW_MAX_CONTAINER_SIZE) fail(CMW_ERR_FULL);
        // The growth takes its data from beyond the part that overlaps: in the 80 + 50 example, 30
        // bytes starting at data + 20.
        writeAt(c, at, data + (v->size - offset), grow);
        c->fileEnd = at + grow;
        v->segments.back().length += grow;
    }
    while (position < overlapEnd) {
        const CaskSegment& s = v->segments[segmentAt(v, position)];
        uint32_t stop = std::min(s.end(), overlapEnd);
        writeAt(c, s.fileOffset + (position - s.start), data + (position - offset), stop - position);
        position = stop;
    }
    v->size = std::max<uint32_t>(v->size, static_cast<uint32_t>(end));
    c->dirty = true;
}
// Removes value bytes [offset, offset + length); on an allocation failure the value is unchanged.
void cut(CMWValueRec* v, uint32_t offset, uint32_t length) {
    if (offset >= v->size || !length) return;
    CMWContainerRec* c = v->object->container;
    // Clipped in 64 bits, so a huge length means "to the end of the value" instead of wrapping.
    uint32_t end = static_cast<uint32_t>(std::min<uint64_t>(uint64_t(offset) + length, v->size));
    const Vec<CaskSegment>& old = v->segments;
    Vec<CaskSegment> result{Alloc<CaskSegment>(c->session)};
    // A cut can split at most one piece in two, hence one extra slot.
    result.reserve(old.size() + 1);
    reserveReleases(c, old.size());
    uint32_t removed = end - offset;
    // One segment can pass all three tests. Cutting [40, 60) from a 100-byte piece at file offset
    // 1000 keeps 40 bytes at 1000, moves the 40 bytes at 1060 to start 40, and releases 20 bytes
    // at 1040.
    for (const CaskSegment& s : old) {
        if (s.start < offset) result.push_back(s.end() <= offset ? s : partOf(s, s.start, offset));
        if (s.end() > end) {
            CaskSegment kept = s.start >= end ? s : partOf(s, end, s.end());
            kept.start -= removed;
            result.push_back(kept);
        }
        if (s.end() > offset && s.start < end) {
            CaskSegment gone = partOf(s, offset, end);
            if (gone.fileOffset == CaskSegment::kZeros) continue;
            if (gone.fresh)
                c->freeNow.add(Extent{gone.fileOffset, gone.length});
            else
                c->freeAfterCommit.add(Extent{gone.fileOffset, gone.length});
        }
    }
    coalesce(result);
    v->segments.swap(result);
    v->size -= removed;
    c->dirty = true;
}

// An object holds at most one value for each property and type pair, which CMWCreateValue enforces
// through this search. Names are compared by pointer.
CMWValueRec* findValue(CMWObjectRec* o, CMWNameRec* property, CMWNameRec* type) {
    for (CMWValueRec* value : o->values)
        if (value->property == property && value->type == type) return value;
    return nullptr;
}

}  // namespace

// Releases the index range [from, to) and leaves the list itself alone, so the caller must drop or
// replace those segments. Calling reserveReleases first provides the room for the additions.
void releaseSegments(CMWContainerRec* c, const Vec<CaskSegment>& segments, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const CaskSegment& s = segments[i];
        if (s.fileOffset == CaskSegment::kZeros) continue;
        if (s.fresh)
            c->freeNow.add(Extent{s.fileOffset, s.length});
        else
            c->freeAfterCommit.add(Extent{s.fileOffset, s.length});
    }
}

// Both lists get room for the full count, because how the segments divide between fresh and
// committed is not worked out here.
void reserveReleases(CMWContainerRec* c, size_t count) {
    c->freeNow.reserveMore(count);
    c->freeAfterCommit.reserveMore(count);
}

void mergeAllSegments(CMWContainerRec* c) {
    for (auto& [id, object] : c->objects)
        for (CMWValueRec* value : object->values) coalesce(value->segments);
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
        // Room is made before the record exists, so the push_back below cannot fail and leave the
        // new record outside the object.
        o->values.reserve(o->values.size() + 1);
        CMWValueRec* value = make<CMWValueRec>(c->session, o, property, type, c->session);
        o->values.push_back(value);
        registerHandle(value, Kind::value);
        value->uses = 1;
        c->dirty = true;
        return value;
    });
}

// A value that does not exist is not an error here: the result is null. Each successful open adds
// a use to be ended with CMWDropValue.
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
        // The value stays in its object even when the count reaches zero. A drop too many gives a
        // warning and leaves the count at 0 instead of wrapping it.
        if (value->uses)
            --value->uses;
        else
            op.warn();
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
        // An empty write changes nothing: it neither extends the value to offset nor marks the
        // container dirty, though the handle and write checks above still apply.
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
        // The ids are kept sorted and unique, which the binary search in CMWResolveReference
        // relies on. Referring to the same object again yields the same key and does not mark the
        // container dirty.
        auto at = std::lower_bound(refs.begin(), refs.end(), object->id);
        if (at == refs.end() || *at != object->id) {
            refs.insert(at, object->id);
            c->dirty = true;
        }
        // The key is the object's id, little-endian: nonzero and the same after a reopen.
        uint8_t key[CMW_REFERENCE_KEY_SIZE];
        for (uint32_t i = 0; i < CMW_REFERENCE_KEY_SIZE; ++i) key[i] = static_cast<uint8_t>(object->id >> (8 * i));
        // With a format callback the caller's key has whatever form the callback gives it;
        // CMWResolveReference turns it back with extract.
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
        // A key resolves just through a value that recorded the id. An unrecorded id and an object
        // no longer in the container both give null without an error.
        if (!std::binary_search(v->references.begin(), v->references.end(), id)) return nullptr;
        auto found = c->objects.find(id);
        if (found == c->objects.end()) return nullptr;
        // The returned object counts as one more use, as an opened value does.
        ++found->second->uses;
        return found->second;
    });
}
