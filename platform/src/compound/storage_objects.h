// The IStorage, IStream and IEnumSTATSTG objects of compound files, over the element tree.
#pragma once
#include <atomic>
#include <functional>
#include <new>
#include "com_object.h"
#include "docfile.h"

namespace cfb {

// Runs a method body; running out of memory inside gives STG_E_INSUFFICIENTMEMORY, never a throw.
template <class Body>
HRESULT guarded(Body&& body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return STG_E_INSUFFICIENTMEMORY;
    }
}

// Mode checks shared by the entry points and the objects.
HRESULT checkMode(DWORD mode, bool root, bool stream);
HRESULT checkName(const OLECHAR* name);
bool canWrite(DWORD mode);

// What all objects of one open root share.
struct RootContext {
    std::shared_ptr<Docfile> file;
    std::u16string path;            // full path of a file-based root, empty on ILockBytes
    std::function<void()> onClose;  // runs after the file's bytes are released
};

class StorageObject final : public ComObject<IStorage> {
public:
    // The root storage of an open file.
    static StorageObject* makeRoot(std::shared_ptr<Docfile> file, std::u16string path, std::function<void()> onClose,
                                   DWORD mode);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT CreateStream(const OLECHAR* name, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                         IStream** ppstm) override;
    HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD grfMode, DWORD reserved2, IStream** ppstm) override;
    HRESULT CreateStorage(const OLECHAR* name, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                          IStorage** ppstg) override;
    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD grfMode, SNB exclude, DWORD reserved,
                        IStorage** ppstg) override;
    HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) override;
    HRESULT MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD grfFlags) override;
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) override;
    HRESULT DestroyElement(const OLECHAR* name) override;
    HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override;
    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                            const FILETIME* mtime) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) override;
    HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) override;

    bool reverted() const;
    // Records a change below this storage for the storage that makes it durable.
    void changed();
    // Empties the named elements in this instance (the exclusion list of an open).
    void exclude(SNB names);
    const std::shared_ptr<Node>& node() const { return node_; }
    const Medium* medium() const { return context_->file->medium(); }

private:
    StorageObject() = default;
    ~StorageObject() override;
    bool transacted() const { return (mode_ & STGM_TRANSACTED) != 0; }
    HRESULT usable(bool forWrite) const;
    // The element of that name, checked to be closed, or an error.
    HRESULT closedChild(const OLECHAR* name, Node*& out) const;
    // A new element in this storage (replacing a closed one under STGM_CREATE).
    HRESULT addChild(const OLECHAR* name, DWORD mode, bool isStorage, std::shared_ptr<Node>& out);
    HRESULT openChildStorage(const std::shared_ptr<Node>& child, DWORD mode, IStorage** out);
    HRESULT openChildStream(const std::shared_ptr<Node>& child, DWORD mode, IStream** out);
    bool isWithin(const StorageObject* other) const;

    StorageObject* parent_ = nullptr;  // holds a reference
    std::shared_ptr<RootContext> context_;
    std::shared_ptr<Node> node_;        // the tree this object works on
    std::shared_ptr<Node> base_;        // transacted element: its node in the parent's tree
    std::shared_ptr<OpenToken> token_;  // an element marked open (none for the root)
    DWORD mode_ = 0;
    bool dirty_ = false;
};

class StreamObject final : public ComObject<IStream> {
public:
    StreamObject(StorageObject* parent, std::shared_ptr<Node> node, std::shared_ptr<OpenToken> token, DWORD mode);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT Stat(STATSTG* statstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream** ppstm) override;

    // Makes this stream's bytes those of another (shared until either is written). Only bytes
    // of this stream's own file are shared, so no other file is kept open by them.
    bool canShare(const Content& content) const;
    HRESULT shareContent(const std::shared_ptr<Content>& content);

private:
    ~StreamObject() override;
    HRESULT usable(bool forWrite) const;

    StorageObject* parent_;
    std::shared_ptr<Node> node_;
    std::shared_ptr<OpenToken> token_;
    DWORD mode_;
    uint64_t position_ = 0;
};

// Fills a statistic; the name is copied to task memory unless STATFLAG_NONAME.
HRESULT fillStat(const Node& node, const std::u16string* name, DWORD mode, DWORD flags, STATSTG* out);
// An enumerator over a snapshot of the storage's elements.
IEnumSTATSTG* makeEnumerator(const Node& storage);

}  // namespace cfb
