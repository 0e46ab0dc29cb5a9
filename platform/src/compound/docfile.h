// The sector level of a compound file: reads and checks an existing file, writes commits.
#pragma once
#include <memory>
#include <vector>
#include "element_tree.h"

namespace cfb {

// Largest file we write: offsets stay within signed 32 bits.
inline constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;

// The extent in sectors a commit may need at most: the sectors in use (the present state and
// snapshots), the fresh large-stream sectors, the directory and mini tables (metaBytes, with room
// for rounding), and the FAT and DIFAT sectors that cover the whole extent, themselves included.
// Free sectors inside the extent are taken first.
constexpr uint64_t commitExtentEstimate(uint32_t sectorSize, uint64_t usedSectors, uint64_t freeSectors,
                                        uint64_t freshBigSectors, uint64_t metaBytes) {
    const uint64_t perSector = sectorSize / 4;
    const uint64_t need = freshBigSectors + (metaBytes + sectorSize - 1) / sectorSize + 3;
    uint64_t tables = 0;
    for (;;) {
        uint64_t extent = usedSectors + (need + tables > freeSectors ? need + tables - freeSectors : 0);
        uint64_t fat = (extent + perSector - 1) / perSector;
        uint64_t difat = fat > kHeaderDifatEntries ? (fat - kHeaderDifatEntries + perSector - 2) / (perSector - 1) : 0;
        if (fat + difat <= tables) return extent;
        tables = fat + difat;
    }
}

// Sectors of a new empty file (its directory and its FAT), all still in use while the first
// commit writes.
inline constexpr uint64_t kEmptyFileSectors = 2;

constexpr uint64_t largestLoneStream() {
    const uint64_t sectors = (kMaxFileSize - kHeaderSize) / kSectorSize;
    auto fits = [&](uint64_t n) {
        return commitExtentEstimate(kSectorSize, kEmptyFileSectors, 0, n, 2 * kDirEntrySize) <= sectors;
    };
    uint64_t low = 0, high = sectors;  // low fits, high + 1 does not
    while (low < high) {
        uint64_t mid = low + (high - low + 1) / 2;
        if (fits(mid))
            low = mid;
        else
            high = mid - 1;
    }
    return low * kSectorSize;
}

// Largest stream: a new file holding it alone can still be committed, tables included.
inline constexpr uint64_t kMaxStreamSize = largestLoneStream();

class Docfile {
public:
    // An existing file: STG_E_FILEALREADYEXISTS when the bytes are not a compound file at all,
    // STG_E_INVALIDHEADER for a bad header, STG_E_DOCFILECORRUPT for damaged structures.
    static HRESULT open(ILockBytes* bytes, std::shared_ptr<Docfile>& out);
    // A new empty file over the bytes (their old content is dropped).
    static HRESULT create(ILockBytes* bytes, std::shared_ptr<Docfile>& out);
    // S_OK when the bytes start like a compound file with a sound header, else S_FALSE.
    static HRESULT probe(ILockBytes* bytes);

    const std::shared_ptr<Node>& committed() const { return committed_; }
    // Writes the tree as the file's new state. Streams written are replaced in the tree by their
    // committed form, so their pages are given back.
    HRESULT commit(Node& root);
    ILockBytes* bytes() const { return medium_->bytes(); }
    const Medium* medium() const { return medium_.get(); }

private:
    Docfile() = default;
    HRESULT load();
    struct CommitPlan;
    HRESULT writeStreams(Node& node, CommitPlan& plan);

    std::shared_ptr<Medium> medium_;
    uint32_t sectorSize_ = kSectorSize;
    uint32_t headerSize_ = kHeaderSize;
    uint32_t sectorCount_ = 0;
    std::vector<uint32_t> metaSectors_;  // FAT, DIFAT, directory, mini FAT, mini stream
    // The sector tables as the file holds them: a commit writes only table sectors that change.
    std::vector<uint32_t> fatSectors_, fatTable_, difatSectors_, difatTable_;
    std::vector<std::weak_ptr<FileStream>> bigStreams_;  // every large stream that may still be read
    std::shared_ptr<Node> committed_;
};

}  // namespace cfb
