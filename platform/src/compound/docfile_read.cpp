// Opening a compound file: the header, the sector tables and the directory, each checked before use.
#include <algorithm>
#include "docfile.h"

namespace cfb {

namespace {

// The root has depth 0, so a storage at depth 1024 is still read and one at 1025 makes the file
// corrupt.
constexpr uint32_t kMaxNesting = 1024;

HRESULT checkHeader(const uint8_t* h, uint64_t fileSize, uint32_t& sectorSize) {
    // A missing signature gets its own code, which tells a foreign file from a compound file with
    // a bad header.
    if (fileSize < sizeof kSignature || std::memcmp(h, kSignature, sizeof kSignature) != 0)
        return STG_E_FILEALREADYEXISTS;
    if (fileSize < kHeaderSize) return STG_E_INVALIDHEADER;
    if (get16(h + kOffByteOrder) != 0xFFFE) return STG_E_INVALIDHEADER;
    // The shift is the power of two of the sector size: 9 gives 512 and 12 gives 4096. Only these
    // two pairings with the major version are accepted.
    uint16_t major = get16(h + kOffMajorVersion), shift = get16(h + kOffSectorShift);
    if (major == 3 && shift == 9)
        sectorSize = 512;
    else if (major == 4 && shift == 12)
        sectorSize = 4096;
    else
        return STG_E_INVALIDHEADER;
    // 2 to the 6th is 64. The reader uses fixed constants for the mini sector size and the cutoff,
    // so a header with other values must be refused.
    if (get16(h + kOffMiniSectorShift) != 6 || get32(h + kOffMiniCutoff) != kMiniCutoff) return STG_E_INVALIDHEADER;
    // The header fills a whole sector, 4096 bytes in version 4. load() subtracts that from the
    // file size, which would wrap round for a shorter file.
    if (fileSize < sectorSize) return STG_E_INVALIDHEADER;
    return S_OK;
}

HRESULT sizeOf(ILockBytes* bytes, uint64_t& size) {
    STATSTG st{};
    HRESULT hr = bytes->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    size = st.cbSize.QuadPart;
    return S_OK;
}

// Walks sector chains and remembers every sector used, so loops and cross-links are caught.
class SectorMap {
public:
    SectorMap(uint32_t count) : owned_(count, 0) {}
    uint32_t count() const { return static_cast<uint32_t>(owned_.size()); }
    bool claim(uint32_t s) {
        // Markers such as ENDOFCHAIN fail here as well, since the sector count never goes above
        // MAXREGSECT.
        if (s >= owned_.size() || owned_[s]) return false;
        owned_[s] = 1;
        return true;
    }

private:
    std::vector<uint8_t> owned_;
};

std::u16string entryName(const uint8_t* e, bool& ok) {
    uint16_t length = get16(e + kOffNameLength);
    // The length is in bytes and includes the terminator, so "Root Entry" has 22. 64 bytes is the
    // whole name field.
    ok = length >= 2 && length <= 64 && length % 2 == 0;
    std::u16string name;
    if (!ok) return name;
    // Leaves out the terminator: 22 bytes are 11 units, of which 10 are copied. A length of 2
    // gives an empty name, which load() refuses for entries below the root.
    for (uint32_t i = 0; i + 1 < length / 2u; ++i) {
        char16_t c = get16(e + 2 * i);
        if (!c) break;
        name.push_back(c);
    }
    return name;
}

}  // namespace

HRESULT Docfile::probe(ILockBytes* bytes) {
    uint64_t size = 0;
    // A probe passes on no errors: bytes that cannot be sized or read count as not a compound
    // file.
    if (FAILED(sizeOf(bytes, size))) return S_FALSE;
    uint8_t h[kHeaderSize] = {};
    ULONG done = 0;
    ULARGE_INTEGER at{};
    if (FAILED(bytes->ReadAt(at, h, kHeaderSize, &done))) return S_FALSE;
    uint32_t sectorSize = 0;
    return checkHeader(h, std::min<uint64_t>(size, done), sectorSize) == S_OK ? S_OK : S_FALSE;
}

HRESULT Docfile::open(ILockBytes* bytes, std::shared_ptr<Docfile>& out) {
    // The constructor is private, so make_shared cannot be used.
    std::shared_ptr<Docfile> file(new Docfile);
    file->medium_ = std::make_shared<Medium>(bytes);
    HRESULT hr;
    try {
        hr = file->load();
    } catch (const std::bad_alloc&) {
        // Running out of memory anywhere in load() becomes a result code instead of an exception.
        // The caller's pointer is set only after a full load.
        hr = STG_E_INSUFFICIENTMEMORY;
    }
    if (SUCCEEDED(hr)) out = std::move(file);
    return hr;
}

HRESULT Docfile::load() {
    uint64_t fileSize = 0;
    HRESULT hr = sizeOf(medium_->bytes(), fileSize);
    if (FAILED(hr)) return hr;
    uint8_t h[kHeaderSize];
    if (FAILED(hr = medium_->read(0, h, kHeaderSize))) return hr;
    if (FAILED(hr = checkHeader(h, fileSize, sectorSize_))) return hr;
    headerSize_ = sectorSize_;
    const uint32_t ss = sectorSize_, perSector = ss / 4;
    // A partly filled last sector counts: a 1500-byte version 3 file has 988 bytes after the
    // header, so 2 sectors.
    uint64_t sectors = (fileSize - headerSize_ + ss - 1) / ss;
    sectorCount_ = static_cast<uint32_t>(std::min<uint64_t>(sectors, MAXREGSECT));
    SectorMap map(sectorCount_);
    std::vector<uint8_t> buffer(ss);
    auto readSector = [&](uint32_t s, uint8_t* into) {
        // Sector 0 comes right after the header: with 512-byte sectors, sector 3 starts at 2048.
        return medium_->read(headerSize_ + static_cast<uint64_t>(s) * ss, into, ss);
    };

    // The sector table's own sectors: the first ones in the header, the rest in the DIFAT chain.
    uint32_t fatCount = get32(h + kOffFatSectorCount);
    // Also bounds the table allocated below by the size of the file.
    if (fatCount > sectorCount_) return STG_E_DOCFILECORRUPT;
    std::vector<uint32_t> fatSectors;
    for (uint32_t i = 0; i < std::min(fatCount, kHeaderDifatEntries); ++i)
        fatSectors.push_back(get32(h + kOffDifat + 4 * i));
    uint32_t difat = get32(h + kOffFirstDifatSector);
    while (fatSectors.size() < fatCount) {
        // Claiming each sector ends the walk if the chain loops back on itself.
        if (!map.claim(difat)) return STG_E_DOCFILECORRUPT;
        metaSectors_.push_back(difat);
        if (FAILED(hr = readSector(difat, buffer.data()))) return hr;
        difatSectors_.push_back(difat);
        // Keeps the sector whole, link included, as the record of what the file holds.
        for (uint32_t i = 0; i < perSector; ++i) difatTable_.push_back(get32(&buffer[4 * i]));
        // The last word is the link to the next DIFAT sector, so a 512-byte one lists 127. With
        // 300 table sectors, 109 come from the header, 127 from the first DIFAT sector and 64 from
        // the second.
        for (uint32_t i = 0; i + 1 < perSector && fatSectors.size() < fatCount; ++i)
            fatSectors.push_back(get32(&buffer[4 * i]));
        difat = get32(&buffer[4 * (perSector - 1)]);
    }
    std::vector<uint32_t> fat(static_cast<size_t>(fatCount) * perSector);
    for (uint32_t i = 0; i < fatCount; ++i) {
        // A table sector listed twice, or also used by the DIFAT chain, is refused.
        if (!map.claim(fatSectors[i])) return STG_E_DOCFILECORRUPT;
        metaSectors_.push_back(fatSectors[i]);
        if (FAILED(hr = readSector(fatSectors[i], buffer.data()))) return hr;
        for (uint32_t k = 0; k < perSector; ++k) fat[static_cast<size_t>(i) * perSector + k] = get32(&buffer[4 * k]);
    }
    fatSectors_ = fatSectors;
    fatTable_ = fat;
    // A chain of `needed` sectors (or up to its end marker when needed is 0).
    auto follow = [&](uint32_t start, uint64_t needed, std::vector<uint32_t>& chain) {
        uint32_t s = start;
        // With a count, the walk stops once it has that many sectors and does not look for an end
        // marker after them.
        while (needed ? chain.size() < needed : s != ENDOFCHAIN) {
            // The bound guards the table lookup below. Claims last for the whole load, so this
            // catches both a chain that loops and two chains that share a sector.
            if (s >= fat.size() || !map.claim(s)) return false;
            chain.push_back(s);
            s = fat[s];
        }
        return true;
    };
    auto readChain = [&](const std::vector<uint32_t>& chain, std::vector<uint8_t>& into) {
        into.resize(chain.size() * static_cast<size_t>(ss));
        for (size_t i = 0; i < chain.size(); ++i) {
            HRESULT r = readSector(chain[i], &into[i * ss]);
            if (FAILED(r)) return r;
        }
        return S_OK;
    };

    std::vector<uint32_t> dirChain, miniFatChain, miniChain;
    // An empty chain must fail here, as the root entry is read from the start of the buffer.
    if (!follow(get32(h + kOffFirstDirSector), 0, dirChain) || dirChain.empty()) return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> dir;
    if (FAILED(hr = readChain(dirChain, dir))) return hr;
    uint32_t miniFatStart = get32(h + kOffFirstMiniFatSector);
    // Either marker means there is no mini FAT; the table then stays empty.
    if (miniFatStart != ENDOFCHAIN && miniFatStart != FREESECT && !follow(miniFatStart, 0, miniFatChain))
        return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> miniFatBytes;
    if (FAILED(hr = readChain(miniFatChain, miniFatBytes))) return hr;
    std::vector<uint32_t> miniFat(miniFatBytes.size() / 4);
    for (size_t i = 0; i < miniFat.size(); ++i) miniFat[i] = get32(&miniFatBytes[4 * i]);

    const uint32_t entryCount = static_cast<uint32_t>(dir.size() / kDirEntrySize);
    const uint8_t* rootEntry = dir.data();
    if (rootEntry[kOffType] != kRoot) return STG_E_DOCFILECORRUPT;
    auto streamSize = [&](const uint8_t* e) {
        uint64_t size = get32(e + kOffSize);
        // Only files with 4096-byte sectors use the upper half of the size; in the others it is
        // ignored.
        if (ss == 4096) size |= static_cast<uint64_t>(get32(e + kOffSize + 4)) << 32;
        return size;
    };
    uint64_t miniSize = streamSize(rootEntry);
    // A stream cannot be larger than the file's sectors, and this holds before the size is used
    // for rounding and buffers.
    if (miniSize > static_cast<uint64_t>(sectorCount_) * ss) return STG_E_DOCFILECORRUPT;
    // A size of 0 must not reach follow(), where a count of 0 means "walk to the end marker". A
    // mini stream of 1000 bytes needs 2 sectors of 512.
    if (miniSize && !follow(get32(rootEntry + kOffStart), (miniSize + ss - 1) / ss, miniChain))
        return STG_E_DOCFILECORRUPT;
    std::vector<uint8_t> mini;
    if (FAILED(hr = readChain(miniChain, mini))) return hr;
    // Cuts off the padding of the last sector, so the range check in makeStream works against the
    // true end.
    mini.resize(static_cast<size_t>(miniSize));
    // The extra entry covers a partly filled last mini sector: 100 bytes give 2.
    std::vector<uint8_t> miniOwned(mini.size() / kMiniSectorSize + 1, 0);
    metaSectors_.insert(metaSectors_.end(), dirChain.begin(), dirChain.end());
    metaSectors_.insert(metaSectors_.end(), miniFatChain.begin(), miniFatChain.end());
    metaSectors_.insert(metaSectors_.end(), miniChain.begin(), miniChain.end());

    auto makeStream = [&](const uint8_t* e, std::shared_ptr<FileStream>& out) {
        auto stream = std::make_shared<FileStream>();
        stream->size = streamSize(e);
        stream->sectorSize = ss;
        stream->headerSize = headerSize_;
        uint32_t start = get32(e + kOffStart);
        // Large streams keep only their sector chain and the medium to read from. Smaller ones are
        // copied into memory at once.
        if (stream->size >= kMiniCutoff) {
            if (stream->size > static_cast<uint64_t>(sectorCount_) * ss) return false;
            if (!follow(start, (stream->size + ss - 1) / ss, stream->chain)) return false;
            stream->medium = medium_;
            bigStreams_.push_back(stream);
        } else {
            stream->bytes.resize(static_cast<size_t>(stream->size));
            uint32_t s = start;
            // An empty stream skips the loop, so its start sector is not looked at.
            for (size_t at = 0; at < stream->bytes.size(); at += kMiniSectorSize) {
                // The same ownership rule as for sectors: a mini sector already taken means a loop
                // or two streams sharing it.
                if (s >= miniFat.size() || s >= miniOwned.size() || miniOwned[s]) return false;
                miniOwned[s] = 1;
                size_t from = static_cast<size_t>(s) * kMiniSectorSize;
                // A 100-byte stream copies 64 bytes and then 36.
                size_t n = std::min<size_t>(kMiniSectorSize, stream->bytes.size() - at);
                if (from + n > mini.size()) return false;
                std::memcpy(&stream->bytes[at], &mini[from], n);
                s = miniFat[s];
            }
        }
        out = std::move(stream);
        return true;
    };
    auto fillNode = [&](const uint8_t* e, Node& node) {
        node.clsid = getGuid(e + kOffClsid);
        node.stateBits = get32(e + kOffStateBits);
        node.ctime = getTime(e + kOffCtime);
        node.mtime = getTime(e + kOffMtime);
    };

    auto root = std::make_shared<Node>();
    root->isStorage = true;
    bool nameOk = false;
    root->name = entryName(rootEntry, nameOk);
    fillNode(rootEntry, *root);
    std::vector<uint8_t> visited(entryCount, 0);
    // A link back to the root is then caught as an entry seen twice.
    visited[0] = 1;
    // Storages still to read, each with the top of its children's tree.
    struct Pending {
        Node* storage;
        uint32_t child;
        uint32_t depth;
    };
    // Explicit stacks replace recursion, so the depth of a damaged file's trees cannot exhaust the
    // call stack. The raw pointers stay valid because each node is owned by its parent's children.
    std::vector<Pending> storages{{root.get(), get32(rootEntry + kOffChild), 0}};
    while (!storages.empty()) {
        Pending p = storages.back();
        storages.pop_back();
        if (p.depth > kMaxNesting) return STG_E_DOCFILECORRUPT;
        std::vector<uint32_t> siblings{p.child};
        while (!siblings.empty()) {
            uint32_t id = siblings.back();
            siblings.pop_back();
            if (id == NOSTREAM) continue;
            // An entry may be reached once. This ends loops in the sibling links and stops two
            // storages sharing an entry.
            if (id >= entryCount || visited[id]) return STG_E_DOCFILECORRUPT;
            visited[id] = 1;
            const uint8_t* e = &dir[static_cast<size_t>(id) * kDirEntrySize];
            uint8_t type = e[kOffType];
            // A linked entry that is unused, or a second root, means damage.
            if (type != kStorage && type != kStream) return STG_E_DOCFILECORRUPT;
            auto node = std::make_shared<Node>();
            node->name = entryName(e, nameOk);
            if (!nameOk || node->name.empty()) return STG_E_DOCFILECORRUPT;
            node->isStorage = type == kStorage;
            fillNode(e, *node);
            if (!node->isStorage) {
                std::shared_ptr<FileStream> stream;
                if (!makeStream(e, stream)) return STG_E_DOCFILECORRUPT;
                node->content = contentOf(std::move(stream));
            }
            // Of duplicate names the first one read wins.
            Node* added = node.get();
            // A refused duplicate may already be destroyed, so the insert result is tested before
            // the node is touched. The children of a duplicate storage are not read.
            if (p.storage->children.emplace(upperName(node->name), std::move(node)).second && added->isStorage)
                storages.push_back({added, get32(e + kOffChild), p.depth + 1});
            // Siblings are followed even below a duplicate. The stored tree is used only to reach
            // entries; its order and colours are not checked, because children go into a map of
            // their own.
            siblings.push_back(get32(e + kOffLeft));
            siblings.push_back(get32(e + kOffRight));
        }
    }
    // Set only after the whole directory has been read without a fault.
    committed_ = std::move(root);
    return S_OK;
}

}  // namespace cfb
