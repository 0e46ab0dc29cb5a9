// COmxRootStorage and its two strategies: block checks, the default share mode, and the root
// handed to the caller's wrapper.
#include "oletoolkit/root_storage.h"

#include "oletoolkit/storage_library.h"
#include "platform/pointer_probes.h"

namespace {
// Creates or opens a root storage and moves it into a caller's COmxStorage. The Create and Open
// forms meet in fillTarget, which runs the CreateRoot or OpenRoot of the docfile or Bento
// strategy; these check the block and settle its share mode before calling the storage function.
// The wrapper is remembered in `target`, which the safe save uses and Shutdown clears.
constexpr DWORD kShareBits = 0x70;
template <typename Block>
bool writableBlock(Block* block) {
    return block && !IsBadWritePtr(block, sizeof *block);
}
// STG_E_INVALIDPARAMETER for a block that cannot be written whole, else S_OK with the share mode
// applied in place.
HRESULT prepare(OMXCREATEBLOCK* block) {
    if (!writableBlock(block)) return STG_E_INVALIDPARAMETER;
    block->mode = OmxDefaultShareMode(block->mode);
    return S_OK;
}

HRESULT prepare(OMXOPENBLOCK* block) {
    if (!writableBlock(block)) return STG_E_INVALIDPARAMETER;
    // A priority wrapper is optional, but one that is given must be readable, since
    // priorityReference calls it next.
    if (block->priority && IsBadReadPtr(block->priority, sizeof *block->priority)) return STG_E_INVALIDPARAMETER;
    block->mode = OmxDefaultShareMode(block->mode);
    return S_OK;
}

// StgOpenStorage releases the priority storage it is given when it succeeds. The extra reference
// made here keeps the wrapper's own one valid. Null when the block names no priority.
IStorage* priorityReference(const OMXOPENBLOCK* block) {
    IStorage* priority = block->priority ? block->priority->Interface() : nullptr;
    if (priority) priority->AddRef();
    return priority;
}

// Makes the root and hands it to the caller's wrapper, or gives the failure as a resource word.
template <typename MakeRoot>
OMXRESULT fillTarget(COmxStorage** remembered, COmxStorage* into, MakeRoot makeRoot) {
    // A root with nowhere to go would only leak: refuse before making the file.
    if (!into || IsBadWritePtr(into, sizeof *into))
        return OMXRESULT::of(STG_E_INVALIDPARAMETER, OmxCategory::resources);
    *remembered = into;
    IStorage* root = nullptr;
    HRESULT hr = makeRoot(&root);
    // A success code without a root counts as E_FAIL, and a root that arrives with a failure code
    // is released rather than kept.
    if (hr < 0 || !root) {
        if (root) root->Release();
        return OMXRESULT::of(hr < 0 ? hr : E_FAIL, OmxCategory::resources);
    }
    OMXRESULT result = into->SetMovedInterface(root);
    into->SetName(nullptr);
    return result;
}

}  // namespace

// Mode 0x02 has no share bits and becomes 0x12; mode 0x42 already has one and stays as it is.
DWORD OmxDefaultShareMode(DWORD mode) { return (mode & kShareBits) ? mode : mode | STGM_SHARE_EXCLUSIVE; }

OMXRESULT COmxRootStorage::Setup() {
    if (isSetUp) return omxFailure(OMX_E_ALREADYSETUP);
    isSetUp = true;
    return OMX_S_OK;
}

OMXRESULT COmxRootStorage::Shutdown(BOOL) {
    if (isSetUp) {
        isSetUp = false;
        target = nullptr;
    }
    return OMX_S_OK;
}

OMXRESULT COmxRootStorage::Create(COmxStorage* target, const char16_t* name, DWORD mode) {
    // The block is local, so the share mode added by prepare is not seen by this caller. With the
    // block form it is written into the caller's own block.
    OMXCREATEBLOCK block{name, mode, 0};
    return Create(target, &block);
}

OMXRESULT COmxRootStorage::Open(COmxStorage* target, const char16_t* name, DWORD mode, COmxStorage* priority,
                                SNB exclude) {
    OMXOPENBLOCK block{name, priority, mode, exclude, 0};
    return Open(target, &block);
}

OMXRESULT COmxRootStorage::Create(COmxStorage* into, OMXCREATEBLOCK* block) {
    // `target` here is the member, not the argument: fillTarget stores `into` there before it
    // makes the root.
    return fillTarget(&target, into, [&](IStorage** root) { return CreateRoot(block, root); });
}

OMXRESULT COmxRootStorage::Open(COmxStorage* into, OMXOPENBLOCK* block) {
    return fillTarget(&target, into, [&](IStorage** root) { return OpenRoot(block, root); });
}

HRESULT COmxDocfileRootStorage::CreateRoot(OMXCREATEBLOCK* block, IStorage** out) {
    HRESULT hr = prepare(block);
    if (hr < 0) return hr;
    hr = StgCreateDocfile(block->name, block->mode, block->reserved, out);
    // Recorded on success as well as failure. A block refused by prepare returns earlier and
    // records nothing.
    control->RecordError(hr, "(lpfnStgCreateDocfile)");
    return hr;
}

HRESULT COmxDocfileRootStorage::OpenRoot(OMXOPENBLOCK* block, IStorage** out) {
    HRESULT hr = prepare(block);
    if (hr < 0) return hr;
    hr = StgOpenStorage(block->name, priorityReference(block), block->mode, block->exclude, block->reserved, out);
    control->RecordError(hr, "(lpfnStgOpenStorage)");
    return hr;
}

HRESULT COmxBentoRootStorage::CreateRoot(OMXCREATEBLOCK* block, IStorage** out) {
    HRESULT hr = prepare(block);
    if (hr < 0) return hr;
    // Goes through a pointer that may still be the tripwire, in which case this call first loads
    // the library.
    return lpfnStgCreateBento(block->name, block->mode, block->reserved, out);
}

HRESULT COmxBentoRootStorage::OpenRoot(OMXOPENBLOCK* block, IStorage** out) {
    HRESULT hr = prepare(block);
    if (hr < 0) return hr;
    return lpfnStgOpenBento(block->name, priorityReference(block), block->mode, block->exclude, block->reserved, out);
}
