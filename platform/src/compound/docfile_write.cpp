// Committing a compound file. New bytes go only to sectors that neither the file's current state
// nor any open snapshot uses; the header, written last, switches the file to the new state.
#include <algorithm>
#include <atomic>
#include "../failure_countdown.h"
#include "docfile.h"
#include "platform/compound_file.h"
#include "platform/file_time.h"

namespace {
// One counter serves the commits of every Docfile, since it sits at namespace scope and not in the
// object.
FailureCountdown commitFailCountdown;
// Asked once per commit, before anything else happens, so a forced failure leaves the medium, the
// tree and the Docfile's members as they were.
bool commitShouldFail() { return commitFailCountdown.fails(); }
}  // namespace

void compoundFileFailCommitAfter(unsigned n) { commitFailCountdown.failAfter(n); }

namespace cfb {

// Working state of one commit: the sectors already taken, the streams to place and the totals for
// the size estimate. writeStreams fills it from the tree, and commit then draws sectors from it.
struct Docfile::CommitPlan {
    uint32_t sectorSize;
    // Indexed by sector number. It grows as sectors are handed out past the end, so its size is
    // also the extent in sectors that the new sector table must cover.
    std::vector<uint8_t> used;  // sectors that may not be written by this commit
    uint32_t cursor = 0;

    struct Stream {
        // Not owned: the tree passed to commit must stay unchanged in shape while the plan is in
        // use.
        Node* node;
        std::shared_ptr<const FileStream> stream;
        // True when the node's content must be replaced by one over the new stream after the
        // commit; false when the committed stream is reused as it is.
        bool fresh;
        // A sector number for a large stream, an index into the mini stream's table for a small
        // one. An empty stream keeps ENDOFCHAIN.
        uint32_t start = ENDOFCHAIN;
    };
    std::vector<Stream> streams;
    std::map<const Node*, size_t> byNode;
    uint64_t freshBigSectors = 0;
    uint64_t smallBytes = 0;
    // Starts at one for the root, which writeStreams does not count.
    uint32_t entryCount = 1;

    // Hands out the lowest free sectors from the cursor on and extends the map when no hole is
    // left. With used {1,0,1} and n = 3 it returns 1, 3 and 4, and the map ends with five entries.
    // The cursor does not go back, so results within one commit ascend.
    std::vector<uint32_t> allocate(uint64_t n) {
        std::vector<uint32_t> out;
        out.reserve(static_cast<size_t>(n));
        while (out.size() < n) {
            while (cursor < used.size() && used[cursor]) ++cursor;
            if (cursor == used.size()) used.push_back(0);
            used[cursor] = 1;
            out.push_back(cursor++);
        }
        return out;
    }
    uint64_t freeCount() const { return static_cast<uint64_t>(std::count(used.begin(), used.end(), 0)); }
};

namespace {

// Rounds up: 513 bytes in 512-byte sectors give 2, and 0 gives 0. The unit need not be bytes;
// commit also calls it with table entries and directory records.
uint64_t sectorsFor(uint64_t bytes, uint32_t ss) { return (bytes + ss - 1) / ss; }

// Children of one storage become a balanced tree: nodes on the deepest level red, all others
// black, which gives every path the same number of black nodes.
struct DirRecord {
    const Node* node;
    // Links are indexes into the records vector, which are also the entry numbers in the directory
    // as written.
    uint32_t left = NOSTREAM, right = NOSTREAM, child = NOSTREAM;
    uint8_t color = kBlack;
};

// The middle record of lo..hi becomes the subtree's top, so the sorted order of the children
// carries over to the tree. For four children deepest is 2: record 1 is the top, 0 and 2 lie below
// it in black, and 3 hangs to the right of 2 in red.
uint32_t buildTree(std::vector<DirRecord>& records, uint32_t first, int lo, int hi, int depth, int deepest) {
    if (lo > hi) return NOSTREAM;
    int mid = lo + (hi - lo) / 2;
    uint32_t id = first + static_cast<uint32_t>(mid);
    // The depth test keeps an only child black, for which depth and deepest are both 0.
    records[id].color = depth > 0 && depth == deepest ? kRed : kBlack;
    uint32_t left = buildTree(records, first, lo, mid - 1, depth + 1, deepest);
    uint32_t right = buildTree(records, first, mid + 1, hi, depth + 1, deepest);
    records[id].left = left;
    records[id].right = right;
    return id;
}

// Appends all children of one storage as an unbroken block in key order, because buildTree
// computes ids as first + mid. Substorages are therefore expanded after the block is complete.
// Records are reached by index throughout, as push_back may move them.
void placeChildren(std::vector<DirRecord>& records, uint32_t storageId) {
    const Node& storage = *records[storageId].node;
    if (storage.children.empty()) return;
    uint32_t first = static_cast<uint32_t>(records.size());
    for (const auto& [key, child] : storage.children) records.push_back(DirRecord{child.get()});
    int n = static_cast<int>(storage.children.size()), deepest = 0;
    while ((2 << deepest) <= n) ++deepest;  // floor(log2(n))
    uint32_t top = buildTree(records, first, 0, n - 1, 0, deepest);
    records[storageId].child = top;
    for (uint32_t id = first; id < first + static_cast<uint32_t>(n); ++id) {
        if (records[id].node->isStorage) placeChildren(records, id);
    }
}

// The stored length is in bytes and includes the terminating zero: a name of two units gives 6.
// The zero itself is not written here; it comes from the cleared entry. Longer names are cut to
// kMaxNameUnits.
void putName(uint8_t* e, const std::u16string& name) {
    size_t n = std::min<size_t>(name.size(), kMaxNameUnits);
    for (size_t i = 0; i < n; ++i) put16(e + 2 * i, name[i]);
    put16(e + kOffNameLength, static_cast<uint16_t>(2 * (n + 1)));
}

// Applied to the whole directory before records are filled in, so the padding entries of the last
// sector are well formed and fields a record skips stay zero.
void putUnusedEntry(uint8_t* e) {
    std::memset(e, 0, kDirEntrySize);
    put32(e + kOffLeft, NOSTREAM);
    put32(e + kOffRight, NOSTREAM);
    put32(e + kOffChild, NOSTREAM);
}

// The chain {5,7,8} sets fat[5] = 7, fat[7] = 8 and fat[8] = ENDOFCHAIN. The table must already
// reach the highest sector in the chain; an empty chain changes nothing.
void linkChain(std::vector<uint32_t>& fat, const std::vector<uint32_t>& chain) {
    for (size_t i = 0; i < chain.size(); ++i) fat[chain[i]] = i + 1 < chain.size() ? chain[i + 1] : ENDOFCHAIN;
}

}  // namespace

// Empties the medium and then runs an ordinary commit of a bare root, so a new file takes the same
// path as a later save. The caller's pointer is set only after that commit has succeeded.
HRESULT Docfile::create(ILockBytes* bytes, std::shared_ptr<Docfile>& out) {
    std::shared_ptr<Docfile> file(new Docfile);
    file->medium_ = std::make_shared<Medium>(bytes);
    ULARGE_INTEGER zero{};
    HRESULT hr = bytes->SetSize(zero);
    if (FAILED(hr)) return hr;
    auto root = std::make_shared<Node>();
    root->isStorage = true;
    root->name = u"Root Entry";
    root->mtime = fileTimeNow();
    if (FAILED(hr = file->commit(*root))) return hr;
    out = std::move(file);
    return S_OK;
}

// Writes nothing to the medium. It walks the tree depth first and decides for each stream whether
// the committed copy can stay, whether its bytes are gathered in memory, or whether commit must
// give it new sectors. A read failure here ends the commit before the first write.
HRESULT Docfile::writeStreams(Node& node, CommitPlan& plan) {
    for (auto& [key, child] : node.children) {
        if (child->isStorage) {
            ++plan.entryCount;
            HRESULT hr = writeStreams(*child, plan);
            if (FAILED(hr)) return hr;
            continue;
        }
        ++plan.entryCount;
        // The later steps use the content without a null test, so a stream that was never written
        // gets an empty one here.
        if (!child->content) child->content = std::make_shared<Content>();
        const Content& c = *child->content;
        // A changed large stream leaves here with no FileStream; commit supplies it before the
        // mini stream is built.
        CommitPlan::Stream s{child.get(), nullptr, true};
        if (c.size >= kMiniCutoff) {
            // Sector numbers are meaningful on one medium only, so even an unchanged stream is
            // copied when its base lies on another.
            if (c.isClean() && c.base->medium == medium_) {
                s.stream = c.base;
                s.fresh = false;
            } else {
                // Counts the stream in full, although commit may find that some of its sectors can
                // be shared with the base.
                plan.freshBigSectors += sectorsFor(c.size, sectorSize_);
            }
        } else {
            // Rounded up to whole mini sectors: 100 bytes count as 128 when a mini sector is 64
            // bytes.
            plan.smallBytes += (c.size + kMiniSectorSize - 1) / kMiniSectorSize * kMiniSectorSize;
            if (c.isClean() && !c.base->medium) {
                s.stream = c.base;
                s.fresh = false;
            } else {
                // Its medium stays null, which is how the rest of the commit tells a small stream
                // from a large one.
                auto small = std::make_shared<FileStream>();
                small->size = c.size;
                small->bytes.resize(static_cast<size_t>(c.size));
                HRESULT hr = c.read(0, small->bytes.data(), static_cast<uint32_t>(c.size));
                if (FAILED(hr)) return hr;
                s.stream = std::move(small);
            }
        }
        plan.byNode[child.get()] = plan.streams.size();
        plan.streams.push_back(std::move(s));
    }
    return S_OK;
}

// The order matters: plan, check the size, write stream data, settle the tables, write them,
// flush, then write the header. Up to the header write the medium still describes the old state,
// and a return before that leaves it in force. The sector and table members and the nodes' fresh
// contents change only after the header has been flushed.
HRESULT Docfile::commit(Node& root) {
    if (commitShouldFail()) return STG_E_MEDIUMFULL;
    const uint32_t ss = sectorSize_, perSector = ss / 4;
    CommitPlan plan;
    plan.sectorSize = ss;
    try {
        // What the file's present state and every live snapshot still read stays untouched.
        plan.used.assign(sectorCount_, 0);
        // These indexes have no bounds check. sectorCount_ must cover them, which the trimming at
        // the end of a commit ensures.
        for (uint32_t s : metaSectors_) plan.used[s] = 1;
        std::vector<std::weak_ptr<FileStream>> alive;
        for (auto& weak : bigStreams_) {
            // An expired entry means that no node or snapshot holds the stream any longer, so its
            // sectors become available unless another live stream shares them.
            auto stream = weak.lock();
            if (!stream) continue;
            for (uint32_t s : stream->chain) {
                if (s >= plan.used.size()) plan.used.resize(s + 1, 0);
                plan.used[s] = 1;
            }
            alive.push_back(weak);
        }
        bigStreams_ = std::move(alive);

        HRESULT hr = writeStreams(root, plan);
        if (FAILED(hr)) return hr;
        // Refuse before writing anything when the result would pass the size limit.
        uint64_t metaBytes =
            plan.smallBytes + plan.smallBytes / kMiniSectorSize * 4 + uint64_t(plan.entryCount) * kDirEntrySize;
        // metaBytes adds the mini stream, four table bytes per mini sector and the directory
        // entries. With 64-byte mini sectors and 128-byte entries, 128 small bytes and 3 entries
        // give 128 + 8 + 384 = 520.
        uint64_t extent = commitExtentEstimate(ss, plan.used.size(), plan.freeCount(), plan.freshBigSectors, metaBytes);
        if (headerSize_ + extent * ss > kMaxFileSize) return STG_E_MEDIUMFULL;

        // Large streams that changed get new sectors for what changed; sectors whose bytes are
        // still those of the committed stream they came from are shared with it.
        std::vector<uint8_t> buffer;
        for (auto& s : plan.streams) {
            const Content& c = *s.node->content;
            if (!s.fresh || c.size < kMiniCutoff) continue;
            auto big = std::make_shared<FileStream>();
            big->medium = medium_;
            big->sectorSize = ss;
            big->headerSize = headerSize_;
            big->size = c.size;
            const size_t count = static_cast<size_t>(sectorsFor(c.size, ss));
            const FileStream* base =
                c.base && c.base->medium == medium_ && c.base->sectorSize == ss ? c.base.get() : nullptr;
            // A sector is shared if the base has it, all its bytes lie below baseLimit and its
            // page was not written. Take 512-byte sectors and a base of 5000 bytes grown to 6000:
            // sector 8 ends at 4608 and can be shared, while sector 9 ends at 5120, past the
            // limit, and is rewritten with zeros after the old end. Looking up one page is enough
            // because a sector does not cross a page boundary.
            auto unchanged = [&](size_t i) {
                uint64_t start = static_cast<uint64_t>(i) * ss, end = std::min<uint64_t>(start + ss, c.size);
                size_t page = static_cast<size_t>(start / kPageSize);
                return base && i < base->chain.size() && end <= c.baseLimit &&
                       !(page < c.pages.size() && c.pages[page]);
            };
            big->chain.resize(count);
            std::vector<size_t> rewritten;
            for (size_t i = 0; i < count; ++i) {
                if (unchanged(i))
                    big->chain[i] = base->chain[i];
                else
                    rewritten.push_back(i);
            }
            // Parallel to rewritten: stream sector rewritten[k] goes to medium sector fresh[k].
            std::vector<uint32_t> fresh = plan.allocate(rewritten.size());
            for (size_t k = 0; k < rewritten.size(); ++k) big->chain[rewritten[k]] = fresh[k];
            // Caps one write at 1 MiB, which is 2048 sectors of 512 bytes.
            buffer.resize(std::min<size_t>(rewritten.size() * ss, 1u << 20));
            const size_t runMax = buffer.size() / ss;
            for (size_t k = 0; k < rewritten.size();) {
                // A run: consecutive in the stream and on the medium.
                size_t m = k;
                // With rewritten {3,4,6} and fresh {10,11,12}, sectors 3 and 4 go out in one
                // write. Sector 6 needs its own, since it does not follow 4 in the stream although
                // its place follows on the medium.
                while (m + 1 < rewritten.size() && rewritten[m + 1] == rewritten[m] + 1 &&
                       fresh[m + 1] == fresh[m] + 1 && m + 1 - k < runMax)
                    ++m;
                uint64_t offset = static_cast<uint64_t>(rewritten[k]) * ss;
                uint32_t runBytes = static_cast<uint32_t>(m - k + 1) * ss;
                // Falls short of runBytes only when the run holds the stream's last, partly filled
                // sector; the remainder is zeroed.
                uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(runBytes, c.size - offset));
                if (FAILED(hr = c.read(offset, buffer.data(), n))) return hr;
                std::memset(buffer.data() + n, 0, runBytes - n);
                if (FAILED(hr = medium_->write(headerSize_ + static_cast<uint64_t>(fresh[k]) * ss, buffer.data(),
                                               runBytes)))
                    return hr;
                k = m + 1;
            }
            s.stream = std::move(big);
        }

        // The mini stream and its table are rebuilt from the small streams.
        std::vector<uint8_t> mini;
        std::vector<uint32_t> miniFat;
        mini.reserve(static_cast<size_t>(plan.smallBytes));
        for (auto& s : plan.streams) {
            // By now every entry has a stream, so a medium marks a large one, whose chain gives
            // its start directly.
            if (s.stream->medium) {
                s.start = s.stream->chain.empty() ? ENDOFCHAIN : s.stream->chain[0];
                continue;
            }
            uint32_t count = static_cast<uint32_t>((s.stream->size + kMiniSectorSize - 1) / kMiniSectorSize);
            // An empty stream takes no mini sector and keeps ENDOFCHAIN as its start.
            if (!count) continue;
            uint32_t first = static_cast<uint32_t>(miniFat.size());
            s.start = first;
            // With 64-byte mini sectors, a first stream of 100 bytes takes 0 and 1 and adds {1,
            // ENDOFCHAIN}; a following one of 10 bytes starts at 2.
            for (uint32_t k = 0; k < count; ++k) miniFat.push_back(k + 1 < count ? first + k + 1 : ENDOFCHAIN);
            mini.insert(mini.end(), s.stream->bytes.begin(), s.stream->bytes.end());
            // Pads to a full mini sector, so that index k stays at byte k * kMiniSectorSize for
            // the next stream.
            mini.resize(static_cast<size_t>(miniFat.size()) * kMiniSectorSize, 0);
        }

        // Directory records, storage by storage.
        std::vector<DirRecord> records{DirRecord{&root}};
        placeChildren(records, 0);
        const uint32_t perDirSector = ss / kDirEntrySize;
        // Rounded up to whole sectors: at four entries per sector, five records give eight
        // entries.
        std::vector<uint8_t> dir(static_cast<size_t>(sectorsFor(records.size(), perDirSector) * perDirSector) *
                                 kDirEntrySize);
        for (size_t i = 0; i < dir.size() / kDirEntrySize; ++i) putUnusedEntry(&dir[i * kDirEntrySize]);

        // These three chains must be allocated before the table loop below, which takes the number
        // of sectors to cover from the size of the used map.
        std::vector<uint32_t> miniChain = plan.allocate(sectorsFor(mini.size(), ss));
        std::vector<uint32_t> miniFatChain = plan.allocate(sectorsFor(miniFat.size() * 4, ss));
        std::vector<uint32_t> dirChain = plan.allocate(dir.size() / ss);

        for (size_t i = 0; i < records.size(); ++i) {
            uint8_t* e = &dir[i * kDirEntrySize];
            const DirRecord& r = records[i];
            const Node& n = *r.node;
            putName(e, i == 0 ? std::u16string(u"Root Entry") : n.name);
            e[kOffType] = i == 0 ? kRoot : n.isStorage ? kStorage : kStream;
            e[kOffColor] = r.color;
            put32(e + kOffLeft, r.left);
            put32(e + kOffRight, r.right);
            put32(e + kOffChild, r.child);
            if (n.isStorage) {
                putGuid(e + kOffClsid, n.clsid);
                put32(e + kOffStateBits, n.stateBits);
                if (i != 0) putTime(e + kOffCtime, n.ctime);
                putTime(e + kOffMtime, n.mtime);
            }
            if (i == 0) {
                // The root entry's start and size describe the mini stream as a whole.
                put32(e + kOffStart, miniChain.empty() ? ENDOFCHAIN : miniChain[0]);
                put32(e + kOffSize, static_cast<uint32_t>(mini.size()));
            } else if (!n.isStorage) {
                const auto& s = plan.streams[plan.byNode.at(&n)];
                // Whether this is a sector or a mini sector follows from the stream's size against
                // the cutoff, the same test that sorted it in writeStreams.
                put32(e + kOffStart, s.start);
                put32(e + kOffSize, static_cast<uint32_t>(s.stream->size));
                put32(e + kOffSize + 4, static_cast<uint32_t>(s.stream->size >> 32));
            }
        }

        // The sector table covers every sector, its own and the DIFAT's included. A table sector
        // whose bytes stay those the file holds keeps its place and is not written; the others go
        // to free sectors. A move changes FAT and DIFAT entries in turn, so repeat until none moves.
        std::vector<uint32_t> fatSectors = fatSectors_, difatSectors = difatSectors_;
        // A set flag means the sector is newly allocated and must be written; a clear one means
        // the sector on the medium is kept.
        std::vector<uint8_t> fatMoved(fatSectors.size(), 0), difatMoved(difatSectors.size(), 0);
        std::vector<uint32_t> fat, difat;
        auto sameAsFile = [&](const std::vector<uint32_t>& table, const std::vector<uint32_t>& onFile, size_t i) {
            size_t at = i * perSector;
            return at + perSector <= onFile.size() &&
                   std::equal(table.begin() + at, table.begin() + at + perSector, onFile.begin() + at);
        };
        // Sectors dropped here stay marked as used, because the header on the medium still leads
        // to them; the new table lists them as free.
        auto fitTo = [&](std::vector<uint32_t>& places, std::vector<uint8_t>& moved, uint64_t need) {
            if (places.size() > need) {
                places.resize(static_cast<size_t>(need));
                moved.resize(static_cast<size_t>(need));
            }
            for (uint32_t s : plan.allocate(need - places.size())) {
                places.push_back(s);
                moved.push_back(1);
            }
        };
        // Ends because the counts settle and a sector moves at most once. With 128 entries per
        // sector, 128 used sectors need one table sector; if placing it extends the file to 129, a
        // second is needed, which makes 130, and two still suffice.
        for (bool settled = false; !settled;) {
            uint64_t needFat = sectorsFor(plan.used.size(), perSector);
            // The last slot of a DIFAT sector links to the next one, hence perSector - 1. With 109
            // header entries and 128 per sector, 236 table sectors need one DIFAT sector and 237
            // need two.
            uint64_t needDifat =
                needFat > kHeaderDifatEntries ? sectorsFor(needFat - kHeaderDifatEntries, perSector - 1) : 0;
            if (needFat != fatSectors.size() || needDifat != difatSectors.size()) {
                fitTo(fatSectors, fatMoved, needFat);
                fitTo(difatSectors, difatMoved, needDifat);
                continue;
            }
            // Sectors that only a snapshot reads appear as free in this table. What protects them
            // from later commits is bigStreams_, not the file.
            fat.assign(fatSectors.size() * perSector, FREESECT);
            for (const auto& s : plan.streams) {
                if (s.stream->medium) linkChain(fat, s.stream->chain);
            }
            linkChain(fat, miniChain);
            linkChain(fat, miniFatChain);
            linkChain(fat, dirChain);
            for (uint32_t s : fatSectors) fat[s] = FATSECT;
            for (uint32_t s : difatSectors) fat[s] = DIFSECT;
            difat.assign(difatSectors.size() * perSector, FREESECT);
            for (size_t i = kHeaderDifatEntries; i < fatSectors.size(); ++i) {
                size_t k = i - kHeaderDifatEntries;
                // Skips the link slot: with 128 entries per sector, k = 126 lands in slot 126 and
                // k = 127 in slot 128, the first of the next sector.
                difat[(k / (perSector - 1)) * perSector + k % (perSector - 1)] = fatSectors[i];
            }
            for (size_t d = 0; d < difatSectors.size(); ++d)
                difat[d * perSector + perSector - 1] = d + 1 < difatSectors.size() ? difatSectors[d + 1] : ENDOFCHAIN;
            settled = true;
            for (size_t i = 0; i < fatSectors.size(); ++i) {
                if (fatMoved[i] || sameAsFile(fat, fatTable_, i)) continue;
                // A table sector in use by the current state may not be overwritten, so changed
                // contents go elsewhere. The allocation can lengthen the file, so another round is
                // needed.
                fatSectors[i] = plan.allocate(1)[0];
                fatMoved[i] = 1;
                settled = false;
            }
            for (size_t d = 0; d < difatSectors.size(); ++d) {
                if (difatMoved[d] || sameAsFile(difat, difatTable_, d)) continue;
                difatSectors[d] = plan.allocate(1)[0];
                difatMoved[d] = 1;
                settled = false;
            }
        }
        // The exact check after the earlier estimate. Stream data may be on the medium by now, but
        // the old header does not refer to it.
        if (headerSize_ + static_cast<uint64_t>(plan.used.size()) * ss > kMaxFileSize) return STG_E_MEDIUMFULL;

        auto writeSectors = [&](const std::vector<uint32_t>& chain, const uint8_t* data, size_t size) {
            std::vector<uint8_t> sector(ss);
            for (size_t i = 0; i < chain.size(); ++i) {
                // The inner min keeps the subtraction from wrapping once the data has run out. For
                // 700 bytes and 512-byte sectors, the second sector gets 188 bytes and 324 zeros.
                size_t n = std::min<size_t>(ss, size - std::min(size, i * ss));
                std::memcpy(sector.data(), data + i * ss, n);
                std::memset(sector.data() + n, 0, ss - n);
                HRESULT r = medium_->write(headerSize_ + static_cast<uint64_t>(chain[i]) * ss, sector.data(), ss);
                if (FAILED(r)) return r;
            }
            return S_OK;
        };
        auto tableBytes = [](const std::vector<uint32_t>& table, size_t padTo) {
            // Bytes of 0xFF read as FREESECT, so the rest of the last mini table sector counts as
            // unused.
            std::vector<uint8_t> out(std::max(table.size() * 4, padTo), 0xFF);
            for (size_t i = 0; i < table.size(); ++i) put32(&out[4 * i], table[i]);
            return out;
        };
        if (FAILED(hr = writeSectors(miniChain, mini.data(), mini.size()))) return hr;
        auto miniFatBytes = tableBytes(miniFat, miniFatChain.size() * ss);
        if (FAILED(hr = writeSectors(miniFatChain, miniFatBytes.data(), miniFatBytes.size()))) return hr;
        if (FAILED(hr = writeSectors(dirChain, dir.data(), dir.size()))) return hr;
        auto writeMoved = [&](const std::vector<uint32_t>& places, const std::vector<uint8_t>& moved,
                              const std::vector<uint32_t>& table) {
            auto bytes = tableBytes(table, 0);
            for (size_t i = 0; i < places.size(); ++i) {
                if (!moved[i]) continue;
                HRESULT r = writeSectors({places[i]}, bytes.data() + i * ss, ss);
                if (FAILED(r)) return r;
            }
            return S_OK;
        };
        if (FAILED(hr = writeMoved(fatSectors, fatMoved, fat))) return hr;
        if (FAILED(hr = writeMoved(difatSectors, difatMoved, difat))) return hr;
        // Everything the new header will point to must be on the medium before the header is.
        if (FAILED(hr = medium_->bytes()->Flush())) return hr;

        std::vector<uint8_t> header(headerSize_, 0);
        uint8_t* h = header.data();
        std::memcpy(h, kSignature, sizeof kSignature);
        put16(h + kOffMinorVersion, 0x003E);
        put16(h + kOffMajorVersion, ss == 512 ? 3 : 4);
        put16(h + kOffByteOrder, 0xFFFE);
        put16(h + kOffSectorShift, ss == 512 ? 9 : 12);
        put16(h + kOffMiniSectorShift, 6);
        // Version 3 files, those with 512-byte sectors, must hold zero here.
        put32(h + kOffDirSectorCount, ss == 512 ? 0 : static_cast<uint32_t>(dirChain.size()));
        put32(h + kOffFatSectorCount, static_cast<uint32_t>(fatSectors.size()));
        // There is at least one directory sector, because the root has a record.
        put32(h + kOffFirstDirSector, dirChain[0]);
        put32(h + kOffMiniCutoff, kMiniCutoff);
        put32(h + kOffFirstMiniFatSector, miniFatChain.empty() ? ENDOFCHAIN : miniFatChain[0]);
        put32(h + kOffMiniFatSectorCount, static_cast<uint32_t>(miniFatChain.size()));
        put32(h + kOffFirstDifatSector, difatSectors.empty() ? ENDOFCHAIN : difatSectors[0]);
        put32(h + kOffDifatSectorCount, static_cast<uint32_t>(difatSectors.size()));
        for (uint32_t i = 0; i < kHeaderDifatEntries; ++i)
            put32(h + kOffDifat + 4 * i, i < fatSectors.size() ? fatSectors[i] : FREESECT);
        if (FAILED(hr = medium_->write(0, h, headerSize_))) return hr;
        if (FAILED(hr = medium_->bytes()->Flush())) return hr;

        // The new state is in place. Drop trailing sectors nobody needs any longer.
        std::vector<uint8_t> needed(plan.used.size(), 0);
        auto keep = [&](const std::vector<uint32_t>& chain) {
            for (uint32_t s : chain) needed[s] = 1;
        };
        std::vector<uint32_t> meta;
        for (const auto* chain : {&miniChain, &miniFatChain, &dirChain, &fatSectors, &difatSectors}) {
            keep(*chain);
            meta.insert(meta.end(), chain->begin(), chain->end());
        }
        for (auto& s : plan.streams) {
            if (!s.stream->medium) continue;
            keep(s.stream->chain);
            // Registered so that later commits avoid these sectors for as long as something refers
            // to the stream.
            if (s.fresh) bigStreams_.push_back(std::const_pointer_cast<FileStream>(s.stream));
        }
        // Snapshots may still read sectors that the new state has dropped, so these count as
        // needed too.
        for (auto& weak : bigStreams_) {
            if (auto stream = weak.lock()) keep(stream->chain);
        }
        uint32_t extentNow = static_cast<uint32_t>(needed.size());
        while (extentNow && !needed[extentNow - 1]) --extentNow;
        ULARGE_INTEGER fileSize;
        fileSize.QuadPart = headerSize_ + static_cast<uint64_t>(extentNow) * ss;
        // The result is not examined; the Stat call below finds out how long the medium really is.
        medium_->bytes()->SetSize(fileSize);
        // A medium that cannot be cut short keeps its tail; the next sector table covers it.
        STATSTG st{};
        uint64_t actual =
            SUCCEEDED(medium_->bytes()->Stat(&st, STATFLAG_NONAME)) ? st.cbSize.QuadPart : fileSize.QuadPart;
        sectorCount_ = static_cast<uint32_t>(
            std::max<uint64_t>(extentNow, actual > headerSize_ ? sectorsFor(actual - headerSize_, ss) : 0));
        metaSectors_ = std::move(meta);
        // The tables are kept as written so that the next commit can tell which table sectors have
        // changed.
        fatSectors_ = std::move(fatSectors);
        fatTable_ = std::move(fat);
        difatSectors_ = std::move(difatSectors);
        difatTable_ = std::move(difat);

        // Puts the node on the stream just written, with no pages over it, so the next commit
        // finds it clean.
        for (auto& s : plan.streams) {
            if (s.fresh) s.node->content = contentOf(s.stream);
        }
        // Must follow the loop above, so that the committed copy shares the new contents. Being a
        // separate tree, it is not affected by later edits to root.
        committed_ = copyTree(root);
        return S_OK;
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

}  // namespace cfb
