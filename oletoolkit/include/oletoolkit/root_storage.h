// COmxRootStorage: how a document's root storage is created or opened, with one strategy for
// compound files and one for container files (through the lazily bound storage library). Either
// fills a caller's COmxStorage with the root.
#pragma once
#include "oletoolkit/storage_wrapper.h"

struct OMXCREATEBLOCK {
    const char16_t* name;
    DWORD mode;
    DWORD reserved;
};

struct OMXOPENBLOCK {
    const char16_t* name;
    COmxStorage* priority;  // may be null
    DWORD mode;
    SNB exclude;
    DWORD reserved;
};

// A mode without any share bit becomes exclusive.
OMX_API DWORD OmxDefaultShareMode(DWORD mode);

class OMX_API COmxRootStorage {
public:
    explicit COmxRootStorage(COmxControl* control) : control(control) {}
    // Strategies may be deleted through the base.
    virtual ~COmxRootStorage() { COmxRootStorage::Shutdown(TRUE); }
    COmxRootStorage(const COmxRootStorage&) = delete;
    COmxRootStorage& operator=(const COmxRootStorage&) = delete;

    virtual OMXRESULT Setup();
    virtual OMXRESULT Shutdown(BOOL force);
    virtual OMXRESULT Create(COmxStorage* target, const char16_t* name, DWORD mode);
    virtual OMXRESULT Create(COmxStorage* target, OMXCREATEBLOCK* block);
    virtual OMXRESULT Open(COmxStorage* target, const char16_t* name, DWORD mode, COmxStorage* priority, SNB exclude);
    virtual OMXRESULT Open(COmxStorage* target, OMXOPENBLOCK* block);
    // The safe save: the whole document copied into a temporary file of its folder, which then
    // replaces the document's file in one rename. `used` gets the block as used for the copy.
    // The target is left shut down either way; the caller reopens the document.
    virtual BOOL CommitViaTempFile(OMXCREATEBLOCK* block, OMXCREATEBLOCK* used);

    // Both check the block and give it the default share mode in place; an open hands the
    // called function a reference of its own to the priority storage.
    virtual HRESULT CreateRoot(OMXCREATEBLOCK* block, IStorage** out) = 0;
    virtual HRESULT OpenRoot(OMXOPENBLOCK* block, IStorage** out) = 0;

    // On the file a record names: deleting it, or renaming it (over an existing file only when
    // asked) and then naming `to` in the record. The platform's answers.
    static BOOL DeleteFile(OMXCREATEBLOCK* record);
    static BOOL MoveFile(OMXCREATEBLOCK* record, const char16_t* to, BOOL replaceExisting = FALSE);

    COmxControl* const control;
    bool isSetUp = false;
    COmxStorage* target = nullptr;  // filled by the last create or open; not owned
};

class OMX_API COmxDocfileRootStorage : public COmxRootStorage {
public:
    explicit COmxDocfileRootStorage(COmxControl* control) : COmxRootStorage(control) {}
    HRESULT CreateRoot(OMXCREATEBLOCK* block, IStorage** out) override;
    HRESULT OpenRoot(OMXOPENBLOCK* block, IStorage** out) override;
};

class OMX_API COmxBentoRootStorage : public COmxRootStorage {
public:
    explicit COmxBentoRootStorage(COmxControl* control) : COmxRootStorage(control) {}
    HRESULT CreateRoot(OMXCREATEBLOCK* block, IStorage** out) override;
    HRESULT OpenRoot(OMXOPENBLOCK* block, IStorage** out) override;
};
