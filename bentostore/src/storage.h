// CBenStorage: the IStorage of the library for every root and sub-storage.
#pragma once
#include "memory_base.h"
#include "storage_tree.h"

// Declares the library's implementation of IStorage and the means to make one. A CBenStorage is a
// thin COM object: the state of the storage sits in a BenStorageRecord, which InitRoot or
// InitChild opens and which BenNewStorageObject receives ready made. The object adds its own
// reference count and a session pointer.
bool BenIsOwnStorage(IStorage* storage);

// Draws its memory through CBenMemoryBase, whose operator new and delete the using lines make the
// ones in force. The class is final because its destructor is private and non-virtual in its own
// right.
class CBenStorage final : public IStorage, public CBenMemoryBase {
public:
    using CBenMemoryBase::operator new;
    using CBenMemoryBase::operator delete;

    explicit CBenStorage(CBenSessionRef* session);

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT CreateStream(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStream** out) override;
    HRESULT OpenStream(const OLECHAR* name, void* reserved1, DWORD mode, DWORD reserved2, IStream** out) override;
    HRESULT CreateStorage(const OLECHAR* name, DWORD mode, DWORD reserved1, DWORD reserved2, IStorage** out) override;
    HRESULT OpenStorage(const OLECHAR* name, IStorage* priority, DWORD mode, SNB exclude, DWORD reserved,
                        IStorage** out) override;
    HRESULT CopyTo(DWORD count, const IID* identifiers, SNB exclude, IStorage* destination) override;
    HRESULT MoveElementTo(const OLECHAR* name, IStorage* destination, const OLECHAR* newName, DWORD flags) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out) override;
    HRESULT DestroyElement(const OLECHAR* name) override;
    HRESULT RenameElement(const OLECHAR* oldName, const OLECHAR* newName) override;
    HRESULT SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                            const FILETIME* mtime) override;
    HRESULT SetClass(REFCLSID clsid) override;
    HRESULT SetStateBits(DWORD bits, DWORD mask) override;
    HRESULT Stat(STATSTG* statstg, DWORD flag) override;
    // These four are no part of IStorage. Being virtual, they take vtable slots after the
    // interface's own, so their order matters to callers that reach them through the table.
    virtual HRESULT GetContainer(CMWContainer* out);
    virtual HRESULT GetObjectReference(DWORD* out);
    virtual HRESULT DetachFile(DWORD* position);
    virtual HRESULT ReattachFile(DWORD position);

    // Opens the storage's record: a root (no parent) or a child of the parent record.
    HRESULT InitRoot(const BenRootOpen& how);
    HRESULT InitChild(BenStorageRecord* parent, const char16_t* name, DWORD mode, bool create);
    // Hands out the pointer without adding a use, so it is only good while the object keeps its
    // record.
    BenStorageRecord* record() const { return record_; }
    CBenSessionRef* session() const { return session_; }
    // Empties the listed elements: storages lose their children, streams their bytes.
    HRESULT emptyExcluded(SNB exclude);

private:
    friend HRESULT BenNewStorageObject(BenStorageRecord* record, CBenSessionRef* session, IStorage** out);
    friend class BenMethodCall;
    // Private, so code outside the class and its friends can neither delete a storage nor put one
    // on the stack.
    ~CBenStorage() = default;
    HRESULT usable() const;
    HRESULT changeable() const;  // usable, and open for changes
    HRESULT copyElement(BenElement* element, IStorage* destination, DWORD count, const IID* identifiers, SNB exclude,
                        bool applyExclude);

    // Null by default: the constructor takes a session but no record, so opening has to follow
    // construction.
    BenStorageRecord* record_ = nullptr;
    // Starts at 1, so the creator holds the first reference without calling AddRef.
    ULONG refs_ = 1;
    CBenSessionRef* session_;
};

// The storage objects of a record's open elements.
HRESULT BenNewStorageObject(BenStorageRecord* record, CBenSessionRef* session, IStorage** out);
