// COmxStorage: an IStorage kept with its name and parent; every call checked, traced and answered
// as a word. Creating or opening a child fills a wrapper the caller gives.
#pragma once
#include "oletoolkit/stream_wrapper.h"
#include "platform/compound_file.h"

// Wraps one IStorage so that callers work with wrappers and OMXRESULT words rather than raw
// interfaces. The constructor leaves the wrapper empty; an interface arrives later, through one of
// the setters or because another COmxStorage or a COmxRootStorage was given this object as its
// target. The storage and its lock bytes sit in holders that release them when emptied, and the
// destructor forces a shut-down. Copying is deleted, since two wrappers holding one uncounted
// pointer would both release it.
class OMX_API COmxStorage {
public:
    explicit COmxStorage(COmxControl* control) : control(control) {}
    // Shutdown is not virtual here, so a derived class must let go of its own state in its own
    // destructor. It runs before the members are destroyed, so the name and both holders are still
    // usable inside it.
    virtual ~COmxStorage() { Shutdown(TRUE); }
    COmxStorage(const COmxStorage&) = delete;
    COmxStorage& operator=(const COmxStorage&) = delete;

    virtual OMXRESULT GetInterface(COmxRetainPtr** holder);
    virtual const IID* GetIID() { return &IID_IStorage; }

    OMXRESULT Setup();
    OMXRESULT Shutdown(BOOL force);
    const char16_t* GetName() const { return name.Wide(); }
    OMXRESULT SetName(const char16_t* text);
    OMXRESULT SetInterface(IStorage* p);
    OMXRESULT SetMovedInterface(IStorage* p);
    OMXRESULT GetLockBytes(COmxRetainPtr** holder);
    OMXRESULT CopyFrom(const COmxStorage* other);
    // Borrowed: no reference is added, and the pointer is null while the holder is empty. The cast
    // does no QueryInterface, so whatever is put in the holder must already be an IStorage
    // pointer.
    IStorage* Interface() const { return storage.As<IStorage>(); }

    OMXRESULT CreateStorage(COmxStorage* target, const char16_t* childName, DWORD mode, DWORD reserved1,
                            DWORD reserved2);
    OMXRESULT OpenStorage(COmxStorage* target, const char16_t* childName, DWORD mode, DWORD reserved,
                          COmxStorage* priority, SNB exclude);
    OMXRESULT CreateStream(COmxStream* target, const char16_t* childName, DWORD mode, DWORD reserved1, DWORD reserved2);
    OMXRESULT OpenStream(COmxStream* target, const char16_t* childName, DWORD mode, void* reserved1, DWORD reserved2);
    OMXRESULT DestroyElement(const char16_t* elementName);
    OMXRESULT DestroyElement(COmxStorage* element);
    OMXRESULT DestroyElement(COmxStream* element);
    OMXRESULT CopyTo(COmxStorage* destination, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude);
    OMXRESULT Commit(DWORD flags);
    OMXRESULT Revert();
    OMXRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out);
    OMXRESULT MoveElementTo(const char16_t* elementName, COmxStorage* destination, const char16_t* newName,
                            DWORD flags);
    OMXRESULT RenameElement(const char16_t* oldName, const char16_t* newName);
    OMXRESULT SetElementTimes(const char16_t* elementName, const FILETIME* ctime, const FILETIME* atime,
                              const FILETIME* mtime);
    OMXRESULT SetClass(REFCLSID clsid);
    OMXRESULT Stat(COmxElementInfo* info);
    OMXRESULT GetClass(CLSID* out);
    OMXRESULT ReadFmtUserType(CLIPFORMAT* format, LPOLESTR* userType);
    OMXRESULT WriteFmtUserType(CLIPFORMAT format, LPOLESTR userType);
    OMXRESULT ConvertIStorageToOLESTREAM(LPOLESTREAM olestream);
    OMXRESULT ConvertOLESTREAMToIStorage(LPOLESTREAM olestream, const DVTARGETDEVICE* device);
    OMXRESULT CreateOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, DWORD mode);
    OMXRESULT GetHGlobal(HGLOBAL* out);

    COmxControl* const control;
    COmxString name;
    bool isSetUp = false;
    COmxRetainPtr storage;
    COmxRetainPtr lockBytes;
    // A raw pointer keeps nothing alive, so the parent wrapper has to outlive any use made of it
    // through this child.
    COmxStorage* parent = nullptr;  // not owned

private:
    // The HRESULT comes in by value, so the interface call has already run by the time this is
    // entered.
    OMXRESULT traced(HRESULT hr, const char* method);
    OMXRESULT tracedCall(HRESULT hr, const char* function);
    OMXRESULT keep(IStorage* p, BOOL addRef);
    void releaseInterfaces();
};
