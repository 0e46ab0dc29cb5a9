// IStorage of compound files: elements of one storage, direct or transacted over the parent's tree.
#include <algorithm>
#include "storage_objects.h"
#include "platform/file_time.h"
#include "platform/task_memory.h"
#include "platform/wide_text.h"

namespace cfb {

// Checks flag combinations only; whether the parent allows the access is tested elsewhere. Nested
// elements must be opened share-exclusive, and streams cannot be transacted. Callers pass root for
// a whole file and stream for a stream element.
HRESULT checkMode(DWORD mode, bool root, bool stream) {
    DWORD share = mode & STGM_SHARE_MASK;
    if ((mode & STGM_ACCESS_MASK) == STGM_ACCESS_MASK || share > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
    if ((mode & STGM_CREATE) && (mode & STGM_CONVERT)) return STG_E_INVALIDFLAG;
    if (!root) {
        if (share != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
        if (mode & (STGM_DELETEONRELEASE | STGM_PRIORITY)) return STG_E_INVALIDFUNCTION;
        if (stream && (mode & STGM_TRANSACTED)) return STG_E_INVALIDFUNCTION;
    }
    return S_OK;
}

// A name of exactly kMaxNameUnits units passes, and one more fails. The scan stops there, so an
// overlong string is not read to its end. Empty names and the four separator characters are
// refused.
HRESULT checkName(const OLECHAR* name) {
    if (!name) return STG_E_INVALIDPOINTER;
    size_t n = 0;
    for (; name[n]; ++n) {
        if (n >= kMaxNameUnits) return STG_E_INVALIDNAME;
        char16_t c = name[n];
        if (c == u'/' || c == u'\\' || c == u':' || c == u'!') return STG_E_INVALIDNAME;
    }
    return n ? S_OK : STG_E_INVALIDNAME;
}

bool canWrite(DWORD mode) { return (mode & STGM_ACCESS_MASK) != STGM_READ; }

// Storages, and streams without content, report size 0. The name is copied to task memory that the
// caller must free; it stays null with STATFLAG_NONAME or when the name is empty, as for a root
// without a path.
HRESULT fillStat(const Node& node, const std::u16string* name, DWORD mode, DWORD flags, STATSTG* out) {
    if (!out) return STG_E_INVALIDPOINTER;
    *out = STATSTG{};
    if (!(flags & STATFLAG_NONAME) && name && !name->empty()) {
        out->pwcsName = taskMemoryCopy(*name);
        if (!out->pwcsName) return STG_E_INSUFFICIENTMEMORY;
    }
    out->type = node.isStorage ? STGTY_STORAGE : STGTY_STREAM;
    out->cbSize.QuadPart = node.isStorage || !node.content ? 0 : node.content->size;
    out->mtime = node.mtime;
    out->ctime = node.ctime;
    out->atime = node.atime;
    out->grfMode = mode;
    out->clsid = node.clsid;
    out->grfStateBits = node.stateBits;
    return S_OK;
}

// The root works on a copy of the committed tree, so edits stay in memory until a commit hands
// that copy to the Docfile. Returns null only when the object itself cannot be allocated without
// throwing.
StorageObject* StorageObject::makeRoot(std::shared_ptr<Docfile> file, std::u16string path,
                                       std::function<void()> onClose, DWORD mode) {
    auto context = std::make_shared<RootContext>();
    context->file = std::move(file);
    context->path = std::move(path);
    context->onClose = std::move(onClose);
    auto* root = new (std::nothrow) StorageObject;
    if (!root) return nullptr;
    root->context_ = std::move(context);
    root->mode_ = mode;
    root->node_ = copyTree(*root->context_->file->committed());
    return root;
}

StorageObject::~StorageObject() {
    // A changed direct root is written out on its last release, while a transacted one drops what
    // was not committed. A destructor can't return the result, so a caller that needs it must call
    // Commit first.
    if (!parent_ && !transacted() && dirty_ && canWrite(mode_)) context_->file->commit(*node_);
    node_.reset();
    base_.reset();
    if (parent_) {
        // Balances the AddRef in openChildStorage. This may be the last reference and destroy the
        // parent in turn.
        parent_->Release();
    } else if (context_) {
        // The callback lives in the context, so it is moved out before the reference to the
        // context is dropped, and is called last.
        auto onClose = std::move(context_->onClose);
        context_.reset();
        if (onClose) onClose();
    }
}

HRESULT StorageObject::QueryInterface(REFIID riid, void** ppv) {
    return answer(riid, ppv, {&IID_IUnknown, &IID_IStorage});
}

// A reverted ancestor makes the elements below it unusable too, so the whole parent chain is
// searched. The root has no token, as only openChildStorage sets one.
bool StorageObject::reverted() const {
    for (const StorageObject* s = this; s; s = s->parent_) {
        if (s->token_ && s->token_->reverted) return true;
    }
    return false;
}

// Methods here call this before working on the tree. Revert is tested first, so a reverted
// read-only storage answers STG_E_REVERTED even to a write.
HRESULT StorageObject::usable(bool forWrite) const {
    if (reverted()) return STG_E_REVERTED;
    if (forWrite && !canWrite(mode_)) return STG_E_ACCESSDENIED;
    return S_OK;
}

// Marks the object whose commit will carry the change: the nearest transacted storage, starting
// with this one, or else the root. For a direct storage inside a transacted one, the transacted
// one is marked and the root stays unmarked until that one commits.
void StorageObject::changed() {
    StorageObject* s = this;
    while (s->parent_ && !s->transacted()) s = s->parent_;
    s->dirty_ = true;
}

// Finds a child that nobody has open. The node holds its opener weakly, so the token expires with
// the object that opened it, and a reverted opener no longer counts. The out pointer may be set
// even when the call fails.
HRESULT StorageObject::closedChild(const OLECHAR* name, Node*& out) const {
    HRESULT hr = checkName(name);
    if (FAILED(hr)) return hr;
    out = node_->findChild(name);
    if (!out) return STG_E_FILENOTFOUND;
    auto token = out->opener.lock();
    if (token && !token->reverted) return STG_E_ACCESSDENIED;
    return S_OK;
}

// Excluded elements stay in the tree but lose their contents: a storage loses its children and a
// stream gets empty content. Unknown names are skipped.
void StorageObject::exclude(SNB names) {
    if (!names) return;
    for (OLECHAR** name = names; *name; ++name) {
        Node* child = node_->findChild(*name);
        if (!child) continue;
        if (child->isStorage)
            child->children.clear();
        else
            child->content = std::make_shared<Content>();
        changed();
    }
}

HRESULT StorageObject::openChildStorage(const std::shared_ptr<Node>& child, DWORD mode, IStorage** out) {
    return guarded([&]() -> HRESULT {
        auto* s = new (std::nothrow) StorageObject;
        if (!s) return STG_E_INSUFFICIENTMEMORY;
        s->parent_ = this;
        // The child keeps a plain pointer to its parent, so it needs this reference to keep the
        // parent alive. The destructor gives it back.
        AddRef();
        s->context_ = context_;
        s->mode_ = mode;
        s->token_ = std::make_shared<OpenToken>();
        child->opener = s->token_;
        // A transacted child edits a private copy and keeps the parent's node as base_ for Commit
        // and Revert. A direct child shares the node itself, so its edits show in the parent at
        // once.
        if (mode & STGM_TRANSACTED) {
            s->base_ = child;
            s->node_ = copyTree(*child);
        } else {
            s->node_ = child;
        }
        *out = s;
        return S_OK;
    });
}

HRESULT StorageObject::openChildStream(const std::shared_ptr<Node>& child, DWORD mode, IStream** out) {
    return guarded([&]() -> HRESULT {
        auto token = std::make_shared<OpenToken>();
        auto* s = new (std::nothrow) StreamObject(this, child, token, mode);
        if (!s) return STG_E_INSUFFICIENTMEMORY;
        // Set only once the stream exists, so a failed allocation does not leave the element
        // marked as open.
        child->opener = token;
        *out = s;
        return S_OK;
    });
}

// Shared by CreateStream and CreateStorage. The checks come before the first change to the tree,
// so a refused call leaves it as it was.
HRESULT StorageObject::addChild(const OLECHAR* name, DWORD mode, bool isStorage, std::shared_ptr<Node>& out) {
    HRESULT hr;
    if (FAILED(hr = checkName(name)) || FAILED(hr = checkMode(mode, false, !isStorage))) return hr;
    if (FAILED(hr = usable(true))) return hr;
    if (!canWrite(mode)) return STG_E_ACCESSDENIED;
    // Replacing needs STGM_CREATE and an element that nobody has open. The old element goes
    // whatever its kind, so a new stream can take the place of a storage with all its children.
    if (Node* existing = node_->findChild(name)) {
        if (!(mode & STGM_CREATE)) return STG_E_FILEALREADYEXISTS;
        if (FAILED(hr = closedChild(name, existing))) return hr;
        node_->children.erase(upperName(name));
    }
    out = std::make_shared<Node>();
    out->name = name;
    out->isStorage = isStorage;
    if (isStorage)
        out->ctime = out->mtime = fileTimeNow();
    else
        out->content = std::make_shared<Content>();
    // The map is keyed by upperName while the node keeps the caller's spelling, so lookups must go
    // through the same function.
    node_->children.emplace(upperName(out->name), out);
    node_->mtime = fileTimeNow();
    changed();
    return S_OK;
}

HRESULT StorageObject::CreateStream(const OLECHAR* name, DWORD grfMode, DWORD, DWORD, IStream** ppstm) {
    return guarded([&]() -> HRESULT {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        std::shared_ptr<Node> child;
        HRESULT hr = addChild(name, grfMode, false, child);
        return FAILED(hr) ? hr : openChildStream(child, grfMode, ppstm);
    });
}

HRESULT StorageObject::OpenStream(const OLECHAR* name, void*, DWORD grfMode, DWORD, IStream** ppstm) {
    return guarded([&]() -> HRESULT {
        if (!ppstm) return STG_E_INVALIDPOINTER;
        *ppstm = nullptr;
        HRESULT hr;
        if (FAILED(hr = checkName(name)) || FAILED(hr = checkMode(grfMode, false, true))) return hr;
        if (grfMode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
        // Write access on this storage is required only if the stream is to be written; a
        // read-only storage can still open streams for reading.
        if (FAILED(hr = usable(canWrite(grfMode)))) return hr;
        Node* found = node_->findChild(name);
        // A storage of that name is reported as not found, not as the wrong kind. OpenStorage does
        // the same for streams, and copyElementTo relies on it.
        if (!found || found->isStorage) return STG_E_FILENOTFOUND;
        if (FAILED(hr = closedChild(name, found))) return hr;
        return openChildStream(node_->children.at(upperName(name)), grfMode, ppstm);
    });
}

HRESULT StorageObject::CreateStorage(const OLECHAR* name, DWORD grfMode, DWORD, DWORD, IStorage** ppstg) {
    return guarded([&]() -> HRESULT {
        if (!ppstg) return STG_E_INVALIDPOINTER;
        *ppstg = nullptr;
        std::shared_ptr<Node> child;
        HRESULT hr = addChild(name, grfMode, true, child);
        return FAILED(hr) ? hr : openChildStorage(child, grfMode, ppstg);
    });
}

HRESULT StorageObject::OpenStorage(const OLECHAR* name, IStorage* priority, DWORD grfMode, SNB exclude, DWORD,
                                   IStorage** ppstg) {
    return guarded([&]() -> HRESULT {
        if (!ppstg) return STG_E_INVALIDPOINTER;
        *ppstg = nullptr;
        // A priority storage is accepted only when a whole file is opened, not for a nested one.
        if (priority) return STG_E_INVALIDFUNCTION;
        HRESULT hr;
        if (FAILED(hr = checkName(name)) || FAILED(hr = checkMode(grfMode, false, false))) return hr;
        if (grfMode & (STGM_CREATE | STGM_CONVERT)) return STG_E_INVALIDFLAG;
        if (FAILED(hr = usable(canWrite(grfMode)))) return hr;
        Node* found = node_->findChild(name);
        if (!found || !found->isStorage) return STG_E_FILENOTFOUND;
        if (FAILED(hr = closedChild(name, found))) return hr;
        IStorage* opened = nullptr;
        if (FAILED(hr = openChildStorage(node_->children.at(upperName(name)), grfMode, &opened))) return hr;
        // The cast holds because openChildStorage creates a StorageObject.
        static_cast<StorageObject*>(opened)->exclude(exclude);
        *ppstg = opened;
        return S_OK;
    });
}

// A storage counts as being within itself, which lets CopyTo refuse itself and its descendants
// with one test.
bool StorageObject::isWithin(const StorageObject* other) const {
    for (const StorageObject* s = this; s; s = s->parent_) {
        if (s == other) return true;
    }
    return false;
}

namespace {

// A null list excludes nothing, whatever the count says.
bool excludedIid(DWORD count, const IID* iids, REFIID iid) {
    for (DWORD i = 0; iids && i < count; ++i) {
        if (IsEqualIID(iids[i], iid)) return true;
    }
    return false;
}

// Compares without regard to case. The list ends at a null pointer, and a null list excludes
// nothing.
bool excludedName(SNB names, const std::u16string& name) {
    for (OLECHAR** n = names; n && *n; ++n) {
        if (lstrcmpiW(*n, name.c_str()) == 0) return true;
    }
    return false;
}

// A target stream from this code may take over the content object without copying bytes, if
// canShare agrees. Otherwise the data goes across in chunks of at most 65536 bytes: 150000 bytes
// take two full chunks and one of 18928. Writing begins at the target's current position, so the
// target should be freshly opened.
HRESULT copyStreamTo(const Node& source, IStream* target) {
    auto* own = dynamic_cast<StreamObject*>(target);
    if (own && own->canShare(*source.content)) return own->shareContent(source.content);
    const Content& c = *source.content;
    std::vector<uint8_t> buffer(static_cast<size_t>(std::min<uint64_t>(c.size, 1u << 16)));
    ULARGE_INTEGER zero{};
    HRESULT hr = target->SetSize(zero);
    if (FAILED(hr)) return hr;
    for (uint64_t at = 0; at < c.size;) {
        uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(buffer.size(), c.size - at));
        if (FAILED(hr = c.read(at, buffer.data(), n))) return hr;
        ULONG written = 0;
        if (FAILED(hr = target->Write(buffer.data(), n, &written))) return hr;
        // A target may report success for a short write, so the count is checked as well;
        // otherwise the copy would lose bytes unnoticed.
        if (written != n) return STG_E_MEDIUMFULL;
        at += n;
    }
    return S_OK;
}

HRESULT copyElementTo(const Node& element, IStorage* dest, const OLECHAR* newName, DWORD ciid, const IID* iids);

// Copies a storage's contents into dest: streams replace, storages merge.
HRESULT copyChildrenTo(const Node& storage, IStorage* dest, DWORD ciid, const IID* iids, SNB exclude) {
    HRESULT hr = dest->SetClass(storage.clsid);
    if (FAILED(hr)) return hr;
    // The full mask replaces all of the target's state bits instead of merging them.
    if (FAILED(hr = dest->SetStateBits(storage.stateBits, 0xFFFFFFFF))) return hr;
    for (const auto& [key, child] : storage.children) {
        if (excludedName(exclude, child->name)) continue;
        if (excludedIid(ciid, iids, child->isStorage ? IID_IStorage : IID_IStream)) continue;
        // The interface and name exclusions apply only to this level; empty lists are passed on
        // for everything below.
        if (FAILED(hr = copyElementTo(*child, dest, child->name.c_str(), 0, nullptr))) return hr;
    }
    return S_OK;
}

HRESULT copyElementTo(const Node& element, IStorage* dest, const OLECHAR* newName, DWORD ciid, const IID* iids) {
    const DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
    HRESULT hr;
    if (!element.isStorage) {
        IStream* target = nullptr;
        // STGM_CREATE makes an existing element of that name give way to the new stream.
        if (FAILED(hr = dest->CreateStream(newName, mode | STGM_CREATE, 0, 0, &target))) return hr;
        hr = copyStreamTo(element, target);
        target->Release();
        return hr;
    }
    IStorage* target = nullptr;
    // An existing storage is opened and merged, so children found only in the target survive. When
    // none is found, one is created. If a stream holds the name, this code's OpenStorage also says
    // not found, and STGM_CREATE then replaces the stream.
    hr = dest->OpenStorage(newName, nullptr, mode, nullptr, 0, &target);
    if (hr == STG_E_FILENOTFOUND) hr = dest->CreateStorage(newName, mode | STGM_CREATE, 0, 0, &target);
    if (FAILED(hr)) return hr;
    hr = copyChildrenTo(element, target, ciid, iids, nullptr);
    // Times are set last because adding children updates the target's modification time. The null
    // name addresses the target storage itself.
    if (SUCCEEDED(hr)) hr = target->SetElementTimes(nullptr, &element.ctime, nullptr, &element.mtime);
    target->Release();
    return hr;
}

}  // namespace

HRESULT StorageObject::CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* dest) {
    return guarded([&]() -> HRESULT {
        if (!dest) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // Copying into this storage or one below it would change the tree while it is being
        // walked. The test works only for storages of this implementation; others fail the cast
        // and are not checked.
        if (auto* own = dynamic_cast<StorageObject*>(dest); own && own->isWithin(this)) return STG_E_ACCESSDENIED;
        return copyChildrenTo(*node_, dest, ciidExclude, rgiidExclude, snbExclude);
    });
}

HRESULT StorageObject::MoveElementTo(const OLECHAR* name, IStorage* dest, const OLECHAR* newName, DWORD grfFlags) {
    return guarded([&]() -> HRESULT {
        if (!dest) return STG_E_INVALIDPOINTER;
        if (grfFlags != STGMOVE_MOVE && grfFlags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
        HRESULT hr;
        if (FAILED(hr = checkName(newName))) return hr;
        // A move changes this storage and needs write access; a copy only reads from it.
        if (FAILED(hr = usable(grfFlags == STGMOVE_MOVE))) return hr;
        Node* found = nullptr;
        if (FAILED(hr = closedChild(name, found))) return hr;
        std::shared_ptr<Node> element = node_->children.at(upperName(name));
        if (auto* own = dynamic_cast<StorageObject*>(dest)) {
            // Never into the element itself, below it, or over it.
            if (own == this && upperName(name) == upperName(newName)) return STG_E_ACCESSDENIED;
            // Climbs from the destination to its root. Both pointers are compared because a
            // transacted storage has its own copy in node_, and only base_ still points to the
            // element in the parent's tree.
            for (const StorageObject* s = own; s && element->isStorage; s = s->parent_) {
                if (s->node_ == element || s->base_ == element) return STG_E_ACCESSDENIED;
            }
        }
        if (FAILED(hr = copyElementTo(*element, dest, newName, 0, nullptr))) return hr;
        // The source is destroyed only after the copy has worked, so a failed move leaves it in
        // place, though the destination may hold part of the copy.
        if (grfFlags == STGMOVE_MOVE) return DestroyElement(name);
        return S_OK;
    });
}

HRESULT StorageObject::Commit(DWORD grfCommitFlags) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // Other flags are refused; the four known ones are accepted but do not change how the
        // commit is done.
        if (grfCommitFlags &
            ~DWORD(STGC_OVERWRITE | STGC_ONLYIFCURRENT | STGC_DANGEROUSLYCOMMITMERELYTODISKCACHE | STGC_CONSOLIDATE))
            return STG_E_INVALIDFLAG;
        if (!canWrite(mode_)) return S_OK;
        if (!parent_) {
            // An unchanged direct root skips the write, while a transacted root writes on each
            // commit. dirty_ is cleared only after success, so a failed commit can be tried again.
            if (!transacted() && !dirty_) return S_OK;
            if (FAILED(hr = context_->file->commit(*node_))) return hr;
            dirty_ = false;
            return S_OK;
        }
        // A direct nested storage shares its node with the parent, so there is nothing to hand
        // over.
        if (!transacted()) return S_OK;
        // The parent's element takes this instance's state; open elements here stay with this copy.
        auto fresh = copyTree(*node_);
        // The fields are moved into the existing node instead of replacing it, so the parent's map
        // entry, the element's name and its opener stay valid.
        base_->children = std::move(fresh->children);
        base_->clsid = node_->clsid;
        base_->stateBits = node_->stateBits;
        base_->ctime = node_->ctime;
        base_->mtime = node_->mtime;
        base_->atime = node_->atime;
        dirty_ = false;
        // The change has now reached only the parent's tree. The nearest transacted ancestor or
        // the root must still commit before it gets to the file.
        parent_->changed();
        return S_OK;
    });
}

HRESULT StorageObject::Revert() {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        // A direct storage has no separate copy to go back to, so the call succeeds and changes
        // nothing.
        if (!transacted()) return S_OK;
        // Must run while node_ is still the old tree, since that is where the open elements are
        // recorded. After that, node_ is copied afresh from the parent's element or, for a root,
        // from the last committed tree.
        revertOpenElements(*node_, false);
        node_ = copyTree(parent_ ? *base_ : *context_->file->committed());
        dirty_ = false;
        return S_OK;
    });
}

HRESULT StorageObject::EnumElements(DWORD, void*, DWORD, IEnumSTATSTG** ppenum) {
    return guarded([&]() -> HRESULT {
        if (!ppenum) return STG_E_INVALIDPOINTER;
        *ppenum = nullptr;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        *ppenum = makeEnumerator(*node_);
        return *ppenum ? S_OK : STG_E_INSUFFICIENTMEMORY;
    });
}

HRESULT StorageObject::DestroyElement(const OLECHAR* name) {
    return guarded([&]() -> HRESULT {
        HRESULT hr;
        if (FAILED(hr = checkName(name)) || FAILED(hr = usable(true))) return hr;
        auto it = node_->children.find(upperName(name));
        if (it == node_->children.end()) return STG_E_FILENOTFOUND;
        // Unlike a rename, destroying does not refuse an open element. This step needs the
        // subtree, so it comes before the erase.
        revertOpenElements(*it->second, true);
        node_->children.erase(it);
        node_->mtime = fileTimeNow();
        changed();
        return S_OK;
    });
}

HRESULT StorageObject::RenameElement(const OLECHAR* oldName, const OLECHAR* newName) {
    return guarded([&]() -> HRESULT {
        HRESULT hr;
        if (FAILED(hr = checkName(newName)) || FAILED(hr = usable(true))) return hr;
        Node* element = nullptr;
        if (FAILED(hr = closedChild(oldName, element))) return hr;
        std::u16string oldKey = upperName(oldName), newKey = upperName(newName);
        // If both names give the same key, the only clash would be with the element itself, so a
        // mere change of spelling is allowed.
        if (oldKey != newKey && node_->children.count(newKey)) return STG_E_ACCESSDENIED;
        // The local pointer keeps the node alive between the erase and the new entry. The key
        // comes from the name, so the entry has to be made anew while the node and its contents
        // stay the same.
        auto node = node_->children.at(oldKey);
        node_->children.erase(oldKey);
        node->name = newName;
        node_->children.emplace(newKey, std::move(node));
        changed();
        return S_OK;
    });
}

// A null name means this storage itself, and each null time leaves that field unchanged. An
// element that is open can be changed too.
HRESULT StorageObject::SetElementTimes(const OLECHAR* name, const FILETIME* ctime, const FILETIME* atime,
                                       const FILETIME* mtime) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        Node* element = node_.get();
        if (name) {
            if (FAILED(hr = checkName(name))) return hr;
            element = node_->findChild(name);
            if (!element) return STG_E_FILENOTFOUND;
        }
        if (ctime) element->ctime = *ctime;
        if (atime) element->atime = *atime;
        if (mtime) element->mtime = *mtime;
        changed();
        return S_OK;
    });
}

HRESULT StorageObject::SetClass(REFCLSID clsid) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        node_->clsid = clsid;
        changed();
        return S_OK;
    });
}

HRESULT StorageObject::SetStateBits(DWORD grfStateBits, DWORD grfMask) {
    return guarded([&]() -> HRESULT {
        HRESULT hr = usable(true);
        if (FAILED(hr)) return hr;
        // Only the bits in the mask change. Old bits 0x0F with mask 0x3C and new bits 0x24 keep
        // 0x03 and take 0x24, giving 0x27.
        node_->stateBits = (node_->stateBits & ~grfMask) | (grfStateBits & grfMask);
        changed();
        return S_OK;
    });
}

HRESULT StorageObject::Stat(STATSTG* statstg, DWORD grfStatFlag) {
    return guarded([&]() -> HRESULT {
        if (!statstg) return STG_E_INVALIDPOINTER;
        HRESULT hr = usable(false);
        if (FAILED(hr)) return hr;
        if (grfStatFlag & ~DWORD(STATFLAG_NONAME | STATFLAG_NOOPEN)) return STG_E_INVALIDFLAG;
        // A root reports the path it was opened with, which is empty for one made on ILockBytes,
        // so no name is returned there.
        const std::u16string* name = parent_ ? &node_->name : &context_->path;
        return fillStat(*node_, name, mode_, grfStatFlag, statstg);
    });
}

}  // namespace cfb
