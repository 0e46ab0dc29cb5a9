// The sector level of a compound file: reads and checks an existing file, writes commits.
#pragma once
#include <memory>
#include <vector>
#include "element_tree.h"

namespace cfb {

// Largest file we write: offsets stay within signed 32 bits.
inline constexpr uint64_t kMaxFileSize = 0x7FFFFFFF;
inline constexpr uint64_t kMaxStreamSize = kMaxFileSize - 4 * kSectorSize;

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
    std::vector<uint32_t> metaSectors_;                 // FAT, DIFAT, directory, mini FAT, mini stream
    std::vector<std::weak_ptr<FileStream>> bigStreams_; // every large stream that may still be read
    std::shared_ptr<Node> committed_;
};

}  // namespace cfb
