// Element nodes, copy-on-write stream bytes and reads from committed streams.
#include "element_tree.h"
#include <algorithm>
#include "platform/wide_text.h"

namespace cfb {

// Works one UTF-16 unit at a time, so the length does not change. The result is the key under
// which a node's children are stored.
std::u16string upperName(const std::u16string& name) {
    std::u16string out(name);
    for (auto& c : out) c = toUpper16(c);
    return out;
}

// The reference lasts as long as this object, which large streams share; the bytes therefore
// outlive the Docfile while a snapshot still reads them.
Medium::Medium(ILockBytes* bytes) : bytes_(bytes) { bytes_->AddRef(); }
Medium::~Medium() { bytes_->Release(); }

HRESULT Medium::read(uint64_t offset, void* out, uint32_t count) const {
    ULONG done = 0;
    ULARGE_INTEGER at;
    at.QuadPart = offset;
    HRESULT hr = bytes_->ReadAt(at, out, count, &done);
    if (FAILED(hr)) return hr;
    // A count above the request is treated as a failed read; otherwise the subtraction below would
    // wrap.
    if (done > count) return STG_E_READFAULT;
    if (done < count) std::memset(static_cast<uint8_t*>(out) + done, 0, count - done);
    return S_OK;
}

HRESULT Medium::write(uint64_t offset, const void* data, uint32_t count) const {
    ULONG done = 0;
    ULARGE_INTEGER at;
    at.QuadPart = offset;
    HRESULT hr = bytes_->WriteAt(at, data, count, &done);
    if (FAILED(hr)) return hr;
    // A short write is an error, unlike a short read, which is filled up with zeros.
    return done == count ? S_OK : STG_E_WRITEFAULT;
}

// A range that passes the stream's end fails as a whole and copies nothing. Small streams are
// served from memory, large ones by following the chain.
HRESULT FileStream::read(uint64_t offset, uint8_t* out, uint32_t count) const {
    if (offset + count > size) return STG_E_READFAULT;
    if (!medium) {
        std::memcpy(out, bytes.data() + offset, count);
        return S_OK;
    }
    while (count) {
        // Gather the run of consecutive sectors that the range starts in.
        size_t index = static_cast<size_t>(offset / sectorSize);
        uint32_t within = static_cast<uint32_t>(offset % sectorSize);
        size_t last = index;
        // With 512-byte sectors, chain {4,5,9}, offset 100 and count 1200, the run starts with 412
        // bytes and grows to 924 with sector 5. Sector 9 does not adjoin, so the remaining 276
        // bytes take a second read.
        uint64_t runBytes = sectorSize - within;
        while (runBytes < count && last + 1 < chain.size() && chain[last + 1] == chain[last] + 1) {
            ++last;
            runBytes += sectorSize;
        }
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(runBytes, count));
        // Sector 0 begins directly after the header.
        uint64_t at = headerSize + static_cast<uint64_t>(chain[index]) * sectorSize + within;
        HRESULT hr = medium->read(at, out, n);
        if (FAILED(hr)) return hr;
        out += n;
        offset += n;
        count -= n;
    }
    return S_OK;
}

// A null base gives an empty content. With a base, the whole of it is visible and no page lies
// over it.
std::shared_ptr<Content> contentOf(std::shared_ptr<const FileStream> base) {
    auto c = std::make_shared<Content>();
    c->size = base ? base->size : 0;
    c->baseLimit = c->size;
    c->base = std::move(base);
    return c;
}

// Takes written pages from memory and the rest from the base. The range is not compared with size;
// bytes from baseLimit on that have no page come out as zeros.
HRESULT Content::read(uint64_t offset, void* out, uint32_t count) const {
    auto* dst = static_cast<uint8_t*>(out);
    while (count) {
        size_t index = static_cast<size_t>(offset / kPageSize);
        uint32_t within = static_cast<uint32_t>(offset % kPageSize);
        uint32_t n = std::min<uint32_t>(count, kPageSize - within);
        if (index < pages.size() && pages[index]) {
            std::memcpy(dst, pages[index].get() + within, n);
        } else {
            // Unwritten pages in a row come from the base in one read.
            while (n < count && (index + 1 >= pages.size() || !pages[index + 1])) {
                // Reading 10000 bytes from offset 1000 with no pages grows n from 3096 to 7192 and
                // then to 10000.
                uint32_t more = std::min<uint32_t>(count - n, kPageSize);
                n += more;
                ++index;
            }
            // With baseLimit 5000, a page read at offset 4096 takes 904 bytes from the base and
            // 3192 zeros.
            uint32_t fromBase =
                offset < baseLimit ? static_cast<uint32_t>(std::min<uint64_t>(n, baseLimit - offset)) : 0;
            if (fromBase) {
                HRESULT hr = base->read(offset, dst, fromBase);
                if (FAILED(hr)) return hr;
            }
            std::memset(dst + fromBase, 0, n - fromBase);
        }
        dst += n;
        offset += n;
        count -= n;
    }
    return S_OK;
}

HRESULT Content::write(uint64_t offset, const void* data, uint32_t count) {
    uint64_t end = offset + count;
    // Growing first also matters further down, where size - pageStart must not wrap for a page
    // beyond the old end.
    if (end > size) {
        HRESULT hr = resize(end);
        if (FAILED(hr)) return hr;
    }
    auto* src = static_cast<const uint8_t*>(data);
    while (count) {
        size_t index = static_cast<size_t>(offset / kPageSize);
        uint32_t within = static_cast<uint32_t>(offset % kPageSize);
        uint32_t n = std::min<uint32_t>(count, kPageSize - within);
        if (index >= pages.size()) pages.resize(index + 1);
        Page& page = pages[index];
        // A page can be shared with a copy of this content, for example in a snapshot, so it is
        // replaced rather than changed in place.
        if (!page || page.use_count() > 1) {
            Page fresh(new (std::nothrow) uint8_t[kPageSize]);
            if (!fresh) return STG_E_INSUFFICIENTMEMORY;
            // A write that covers the whole page skips this, since the copy below overwrites every
            // byte.
            if (n < kPageSize) {
                // A partial page starts from the bytes it replaces.
                if (page) {
                    std::memcpy(fresh.get(), page.get(), kPageSize);
                } else {
                    uint64_t pageStart = static_cast<uint64_t>(index) * kPageSize;
                    uint32_t valid = static_cast<uint32_t>(std::min<uint64_t>(kPageSize, size - pageStart));
                    // The slot is still null here, so this read passes over it and takes the bytes
                    // from the base.
                    HRESULT hr = read(pageStart, fresh.get(), valid);
                    if (FAILED(hr)) return hr;
                    std::memset(fresh.get() + valid, 0, kPageSize - valid);
                }
            }
            page = std::move(fresh);
        }
        std::memcpy(page.get() + within, src, n);
        src += n;
        offset += n;
        count -= n;
    }
    return S_OK;
}

// Growing changes only the size: baseLimit stays, so the added bytes read as zeros.
HRESULT Content::resize(uint64_t newSize) {
    if (newSize < size) {
        // Cutting 8000 bytes to 3000 and growing back leaves the limit at 3000, so the base's old
        // bytes do not reappear.
        baseLimit = std::min(baseLimit, newSize);
        // Pages are kept only as far as they were written.
        size_t keep = static_cast<size_t>((newSize + kPageSize - 1) / kPageSize);
        if (pages.size() > keep) pages.resize(keep);
        uint32_t tail = static_cast<uint32_t>(newSize % kPageSize);
        if (tail && keep && keep <= pages.size() && pages[keep - 1]) {
            // Bytes past the new end must read as zeros if the stream grows again.
            Page& page = pages[keep - 1];
            // Another content may still show the bytes past the new end, so a shared page is
            // copied before its tail is cleared.
            if (page.use_count() > 1) {
                Page fresh(new (std::nothrow) uint8_t[kPageSize]);
                if (!fresh) return STG_E_INSUFFICIENTMEMORY;
                std::memcpy(fresh.get(), page.get(), kPageSize);
                page = std::move(fresh);
            }
            std::memset(page.get() + tail, 0, kPageSize - tail);
        }
    }
    size = newSize;
    return S_OK;
}

bool Content::isClean() const {
    // The size alone is not enough: a stream cut and grown back to its old length has a lower
    // baseLimit and reads zeros there.
    if (!base || base->size != size || baseLimit != size) return false;
    return std::all_of(pages.begin(), pages.end(), [](const Page& p) { return !p; });
}

// Ignores case by looking up the uppercased name. The children map keeps ownership of the node
// returned.
Node* Node::findChild(const std::u16string& name) const {
    auto it = children.find(upperName(name));
    return it == children.end() ? nullptr : it->second.get();
}

// The copy is shallow, with pages and base still shared; Content::write separates single pages as
// they are written.
Content& Node::writableContent() {
    if (!content)
        content = std::make_shared<Content>();
    else if (content.use_count() > 1)
        content = std::make_shared<Content>(*content);
    return *content;
}

std::shared_ptr<Node> copyElement(const Node& node) {
    auto copy = std::make_shared<Node>();
    copy->name = node.name;
    copy->isStorage = node.isStorage;
    copy->clsid = node.clsid;
    copy->stateBits = node.stateBits;
    copy->ctime = node.ctime;
    copy->mtime = node.mtime;
    copy->atime = node.atime;
    copy->content = node.content;
    return copy;
}

std::shared_ptr<Node> copyTree(const Node& node) {
    auto copy = copyElement(node);
    // Child nodes are new, so adding or removing elements in one tree leaves the other alone.
    for (const auto& [key, child] : node.children) copy->children.emplace(key, copyTree(*child));
    return copy;
}

void revertOpenElements(const Node& node, bool withSelf) {
    if (withSelf) {
        // An expired token means that nothing has the element open. Otherwise the flag reaches
        // every object sharing the token.
        if (auto token = node.opener.lock()) token->reverted = true;
    }
    for (const auto& [key, child] : node.children) revertOpenElements(*child, true);
}

}  // namespace cfb
