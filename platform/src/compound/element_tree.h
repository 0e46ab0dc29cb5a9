// The element tree every open storage works on: nodes, and stream bytes that are copied on write.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "cfb_layout.h"
#include "platform/storage.h"

namespace cfb {

// The byte source beneath a file: one ILockBytes, referenced while any stream still reads from it.
class Medium {
public:
    explicit Medium(ILockBytes* bytes);
    ~Medium();
    Medium(const Medium&) = delete;
    Medium& operator=(const Medium&) = delete;
    // Reads exactly count bytes; bytes past the end of the medium read as zeros.
    HRESULT read(uint64_t offset, void* out, uint32_t count) const;
    HRESULT write(uint64_t offset, const void* data, uint32_t count) const;
    ILockBytes* bytes() const { return bytes_; }

private:
    ILockBytes* bytes_;
};

// A stream as committed to a file. Its sectors are never rewritten while anything refers to it,
// so open snapshots keep reading the bytes they saw.
struct FileStream {
    std::shared_ptr<Medium> medium;  // null for a small stream, whose bytes are kept here
    uint32_t sectorSize = kSectorSize;
    uint32_t headerSize = kHeaderSize;
    uint64_t size = 0;
    std::vector<uint32_t> chain;
    std::vector<uint8_t> bytes;
    HRESULT read(uint64_t offset, uint8_t* out, uint32_t count) const;
};

inline constexpr uint32_t kPageSize = 4096;
using Page = std::shared_ptr<uint8_t[]>;

// Stream bytes: pages written since the last commit over the committed stream they came from.
// Bytes below baseLimit without a page come from the base; all others read as zeros. Pages
// exist only up to the last one written.
struct Content {
    uint64_t size = 0;
    std::shared_ptr<const FileStream> base;
    uint64_t baseLimit = 0;
    std::vector<Page> pages;

    HRESULT read(uint64_t offset, void* out, uint32_t count) const;
    HRESULT write(uint64_t offset, const void* data, uint32_t count);
    HRESULT resize(uint64_t newSize);
    // True when the bytes are exactly the base's, so a commit can keep the base as it is.
    bool isClean() const;
};
std::shared_ptr<Content> contentOf(std::shared_ptr<const FileStream> base);

// Marks an element as open; every object opened on the element (and its clones) shares one.
struct OpenToken {
    bool reverted = false;
};

struct Node {
    std::u16string name;
    bool isStorage = false;
    CLSID clsid = CLSID_NULL;
    DWORD stateBits = 0;
    FILETIME ctime{}, mtime{}, atime{};
    std::map<std::u16string, std::shared_ptr<Node>, NameOrder> children;  // keyed by upperName
    std::shared_ptr<Content> content;                                     // streams
    std::weak_ptr<OpenToken> opener;

    Node* findChild(const std::u16string& name) const;
    // The stream bytes, made private to this node first when shared.
    Content& writableContent();
};

// A copy of the element's own fields (no children, not open); stream bytes are shared.
std::shared_ptr<Node> copyElement(const Node& node);
// A copy of the element and everything below it; stream bytes are shared until written.
std::shared_ptr<Node> copyTree(const Node& node);
// Marks every open element at or below node as reverted (the node itself only when withSelf).
void revertOpenElements(const Node& node, bool withSelf);

}  // namespace cfb
