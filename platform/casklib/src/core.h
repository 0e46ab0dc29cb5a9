// Inner records of the container library: failures, session memory, handle kinds and the records.
#pragma once
#include <cstddef>
#include <cstring>
#include <exception>
#include <map>
#include <new>
#include <string>
#include <utility>
#include <vector>
#include "casklib/casklib.h"

namespace cask {

// Thrown inside an operation; number 0 means a handler already reported the failure.
struct Failure {
    int32_t number;
};
[[noreturn]] inline void fail(int32_t number) { throw Failure{number}; }

// Memory comes from the session's allocation handler.
void* allocate(CMWSessionRec* session, size_t bytes);
void release(CMWSessionRec* session, void* block);

template <class T>
struct Alloc {
    using value_type = T;
    CMWSessionRec* session;
    explicit Alloc(CMWSessionRec* s) : session(s) {}
    template <class U>
    Alloc(const Alloc<U>& other) : session(other.session) {}
    T* allocate(size_t n) {
        if (n > 0x7FFFFFFFu / sizeof(T)) fail(CMW_ERR_TOO_BIG);
        return static_cast<T*>(cask::allocate(session, n * sizeof(T)));
    }
    void deallocate(T* p, size_t) { release(session, p); }
    template <class U>
    bool operator==(const Alloc<U>& other) const {
        return session == other.session;
    }
};
template <class T>
using Vec = std::vector<T, Alloc<T>>;
using Str = std::basic_string<char, std::char_traits<char>, Alloc<char>>;
template <class K, class V>
using Map = std::map<K, V, std::less<K>, Alloc<std::pair<const K, V>>>;

template <class T, class... Args>
T* make(CMWSessionRec* session, Args&&... args) {
    void* block = allocate(session, sizeof(T));
    try {
        return new (block) T(std::forward<Args>(args)...);
    } catch (...) {
        release(session, block);
        throw;
    }
}
template <class T>
void unmake(CMWSessionRec* session, T* record) {
    if (!record) return;
    record->~T();
    release(session, record);
}

// Live handles by kind, so a stale or foreign pointer is refused before it is touched.
enum class Kind : uint32_t { session = 1, container, object, value, name };
void registerHandle(const void* handle, Kind kind);
void unregisterHandle(const void* handle);
bool isHandle(const void* handle, Kind kind);

// Byte ranges of the file.
struct Extent {
    uint32_t offset;
    uint32_t length;
    uint32_t end() const { return offset + length; }
};

// Bytes from the session's memory, with no work per byte.
class Bytes {
public:
    explicit Bytes(CMWSessionRec* session) : session_(session) {}
    ~Bytes() { release(session_, data_); }
    Bytes(const Bytes&) = delete;
    Bytes& operator=(const Bytes&) = delete;
    // A new block of `size` bytes in place of the old one (whose bytes are dropped).
    void allocate(size_t size) {
        uint8_t* block = static_cast<uint8_t*>(cask::allocate(session_, size));
        release(session_, data_);
        data_ = block;
        size_ = size;
    }
    uint8_t* data() { return data_; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }
    bool empty() const { return !size_; }

private:
    CMWSessionRec* session_;
    uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// Free ranges, kept merged and sorted. Room for more ranges is reserved before a change, so that
// the change itself, and giving taken space back in reverse order, never allocates.
class ExtentSet {
public:
    explicit ExtentSet(CMWSessionRec* session) : ranges_(Alloc<Extent>(session)) {}
    void add(Extent extent);
    // Removes whatever part of `extent` the set holds.
    void remove(Extent extent);
    // Takes up to `need` bytes from the lowest range of at least `minimum` bytes (or all of `need`).
    bool take(uint32_t need, uint32_t minimum, Extent& out);
    // Room for `more` further ranges: that many adds or removes cannot allocate.
    void reserveMore(size_t more) { ranges_.reserve(ranges_.size() + more); }
    size_t count() const { return ranges_.size(); }
    void clear() { ranges_.clear(); }
    bool empty() const { return ranges_.empty(); }
    void swap(ExtentSet& other) { ranges_.swap(other.ranges_); }
    // The range that ends at `end`, if any.
    bool endsAt(uint32_t end, Extent& out) const {
        if (ranges_.empty() || ranges_.back().end() != end) return false;
        out = ranges_.back();
        return true;
    }
    template <class F>
    void forEach(F f) const {
        for (const Extent& e : ranges_) f(e);
    }
    // Adds every range of `other` (allocates; not for use where nothing may fail).
    void addAll(const ExtentSet& other);

private:
    Vec<Extent> ranges_;
};

}  // namespace cask

// A piece of a value: bytes of the file, or zeros.
struct CaskSegment {
    static constexpr uint32_t kZeros = 0xFFFFFFFFu;
    uint32_t start;       // offset within the value
    uint32_t fileOffset;  // kZeros for a gap that reads as zeros
    uint32_t length;
    bool fresh;  // written since the last commit: may be overwritten in place
    uint32_t end() const { return start + length; }
};

struct CMWNameRec {
    CMWContainerRec* container;
    uint8_t kind;  // 1 property, 2 type
    cask::Str name;
    uint32_t fileId = 0;  // id in the table being written or read
};

struct CMWValueRec {
    CMWObjectRec* object;
    CMWNameRec* property;
    CMWNameRec* type;
    uint32_t uses = 0;
    bool removed = false;
    uint32_t size = 0;
    cask::Vec<CaskSegment> segments;
    cask::Vec<uint32_t> references;  // ids of the objects it refers to, ascending
    CMWValueRec(CMWObjectRec* o, CMWNameRec* p, CMWNameRec* t, CMWSessionRec* s)
        : object(o),
          property(p),
          type(t),
          segments(cask::Alloc<CaskSegment>(s)),
          references(cask::Alloc<uint32_t>(s)) {}
};

struct CMWObjectRec {
    CMWContainerRec* container;
    uint32_t id;
    uint32_t uses = 0;
    bool removed = false;
    cask::Vec<CMWValueRec*> values;
    CMWObjectRec(CMWContainerRec* c, uint32_t i, CMWSessionRec* s)
        : container(c), id(i), values(cask::Alloc<CMWValueRec*>(s)) {}
};

struct CaskHandlers {
    CMWOpenHandler open = nullptr;
    CMWCloseHandler close = nullptr;
    CMWFlushHandler flush = nullptr;
    CMWSeekHandler seek = nullptr;
    CMWTellHandler tell = nullptr;
    CMWReadHandler read = nullptr;
    CMWWriteHandler write = nullptr;
    CMWEofHandler eof = nullptr;
    CMWSizeHandler size = nullptr;
    CMWReadLabelHandler readLabel = nullptr;
    CMWWriteLabelHandler writeLabel = nullptr;
    CMWExtractDataHandler extract = nullptr;
    CMWFormatDataHandler format = nullptr;
};

struct CaskInstalled {
    cask::Str typeName;
    CMWMetahandler metahandler;
};

struct CMWSessionRec {
    CMWMetahandler metahandler;
    CMWReportErrorHandler report;
    CMWAllocHandler alloc;
    CMWFreeHandler free;
    cask::Vec<CaskInstalled> installed;
    cask::Vec<CMWContainerRec*> containers;
    CMWSessionRec(CMWMetahandler m, CMWReportErrorHandler r, CMWAllocHandler a, CMWFreeHandler f)
        : metahandler(m),
          report(r),
          alloc(a),
          free(f),
          installed(cask::Alloc<CaskInstalled>(this)),
          containers(cask::Alloc<CMWContainerRec*>(this)) {}
};

struct CMWContainerRec {
    CMWSessionRec* session;
    void* refCon = nullptr;
    void* stream = nullptr;
    CaskHandlers io;
    bool writable = false;
    bool streamOpen = false;
    bool dirty = false;
    bool everCommitted = false;  // a label of this container is in the file
    bool broken = false;         // the file's end is unknown: no more commits
    uint32_t salt = 0;
    uint32_t sequence = 0;
    uint32_t fileEnd = 0;             // where appended bytes go (the file's size)
    cask::Extent lastTable{0, 0};     // table of contents of the last commit
    cask::Extent lastLabel{0, 0};     // and its label
    cask::ExtentSet freeNow;          // unused by the last commit and by the values now
    cask::ExtentSet freeAfterCommit;  // used by the last commit (or a failed one) only
    uint32_t nextObjectId = 1;
    cask::Map<uint32_t, CMWObjectRec*> objects;
    cask::Vec<CMWObjectRec*> removedObjects;  // kept until close so their handles stay safe
    cask::Map<cask::Str, CMWNameRec*> properties;
    cask::Map<cask::Str, CMWNameRec*> types;
    explicit CMWContainerRec(CMWSessionRec* s)
        : session(s),
          freeNow(s),
          freeAfterCommit(s),
          objects(cask::Alloc<std::pair<const uint32_t, CMWObjectRec*>>(s)),
          removedObjects(cask::Alloc<CMWObjectRec*>(s)),
          properties(cask::Alloc<std::pair<const cask::Str, CMWNameRec*>>(s)),
          types(cask::Alloc<std::pair<const cask::Str, CMWNameRec*>>(s)) {}
};

namespace cask {

// The operation in progress: its error word, and where reports go.
struct Operation {
    Operation(CMWError* word, CMWSessionRec* session);
    ~Operation();
    void bind(CMWSessionRec* s) { session = s; }
    void report(int32_t number);  // through the session's error handler, first error kept
    void warn();                  // the non-fatal warning: to the error handler only
    bool failed() const { return first != CMW_NO_ERROR; }
    CMWError* word;
    CMWSessionRec* session;
    int32_t first = CMW_NO_ERROR;
    Operation* previous;
};
Operation* currentOperation();
// After every handler call: a failure the handler reported ends the operation.
inline void checkReports() {
    Operation* op = currentOperation();
    if (op && op->failed()) fail(0);
}

template <class R, class Body>
R guarded(CMWError* err, CMWSessionRec* session, R failedResult, Body&& body) {
    Operation op(err, session);
    try {
        R result = body(op);
        return op.failed() ? failedResult : result;
    } catch (const Failure& failure) {
        op.report(failure.number ? failure.number : CMW_ERR_READ);
    } catch (const std::bad_alloc&) {
        op.report(CMW_ERR_NO_MEMORY);
    } catch (const std::exception&) {
        op.report(CMW_ERR_TOO_BIG);  // a length the standard containers refuse
    }
    return failedResult;
}

// Handle checks: each fails with CMW_ERR_BAD_HANDLE and binds the operation to the session.
CMWSessionRec* checkedSession(Operation& op, CMWSession session);
CMWContainerRec* checkedContainer(Operation& op, CMWContainer container);
CMWObjectRec* checkedObject(Operation& op, CMWObject object);
CMWValueRec* checkedValue(Operation& op, CMWValue value);
void requireWritable(CMWContainerRec* container);
void checkName(CMWContainerRec* c, CMWNameRec* name, uint8_t kind);  // of this container and kind
CMWNameRec* addName(CMWContainerRec* c, uint8_t kind, Str text);     // a name not yet defined

// File access through the container's handlers.
bool loadHandlers(CMWMetahandler metahandler, const char* typeName, CaskHandlers& io);
void readAt(CMWContainerRec* c, uint32_t offset, void* buffer, uint32_t size);
void writeAt(CMWContainerRec* c, uint32_t offset, const void* buffer, uint32_t size);
void flushFile(CMWContainerRec* c);
uint32_t fileSize(CMWContainerRec* c);

// Container life (container.cpp) and the value store (values.cpp).
void commit(CMWContainerRec* c);
void freeContainer(CMWContainerRec* c);
// Gives the file ranges of segments [from, to) back: fresh ones at once, the others after the next
// commit. The caller has reserved room for `to - from` ranges in both free sets.
void releaseSegments(CMWContainerRec* c, const Vec<CaskSegment>& segments, size_t from, size_t to);
void reserveReleases(CMWContainerRec* c, size_t count);
// Merges neighbouring segments of every value that read as one (after a commit, all of them).
void mergeAllSegments(CMWContainerRec* c);

}  // namespace cask
