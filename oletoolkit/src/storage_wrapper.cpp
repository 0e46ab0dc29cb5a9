// COmxStorage: argument checks, child wrappers, tracing into the first-failure record, and the
// storage-level OLE helpers.
#include "oletoolkit/storage_wrapper.h"

#include "element_stat.h"
#include "platform/global_memory.h"
#include "platform/pointer_probes.h"

namespace {
// The mask covers the STGM sharing modes. exclusive() clears them before it sets its own, since
// sharing modes are values, not flags to be added up. Read-write with deny-none is 0x42: the mask
// leaves 0x02, and the exclusive mode makes it 0x12.
constexpr DWORD kShareBits = 0x70;
OMXRESULT noStorage() { return omxFailure(OMX_E_NOSTORAGE); }
OMXRESULT badPointer() { return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure); }
// The null test comes first because a null wrapper or out pointer must be refused before it is
// probed. The cast is there because the probe takes a non-const pointer; nothing is written
// through it.
bool writable(const void* p, size_t n) { return p && !IsBadWritePtr(const_cast<void*>(p), n); }
// The wrappers always open their children exclusively.
DWORD exclusive(DWORD mode) { return (mode & ~kShareBits) | STGM_SHARE_EXCLUSIVE; }
}  // namespace

// The OLE call has already run when this is entered, since its result is the argument. Successes
// go to RecordError as well as failures, and the HRESULT is then turned into the toolkit's result.
OMXRESULT COmxStorage::traced(HRESULT hr, const char* method) {
    control->RecordError(hr, method, &IID_IStorage);
    return OMXRESULT::fromCall(hr);
}

// The counterpart of traced for free OLE functions: they belong to no interface, so no interface
// id goes into the record.
OMXRESULT COmxStorage::tracedCall(HRESULT hr, const char* function) {
    control->RecordError(hr, function);
    return OMXRESULT::fromCall(hr);
}

// Name, parent and isSetUp are left alone. A wrapper emptied here can be filled again without
// another Setup, and DestroyElement can still read the element's name afterwards.
void COmxStorage::releaseInterfaces() {
    storage.Release();
    lockBytes.Release();
}

// The second holder is set up only if the first succeeded. A failure in either goes through
// Shutdown, which releases both and leaves isSetUp false, so Setup may be tried again.
OMXRESULT COmxStorage::Setup() {
    if (isSetUp) return omxFailure(OMX_E_ALREADYSETUP);
    OMXRESULT result = storage.Setup();
    if (result.succeeded()) result = lockBytes.Setup();
    if (result.failed()) {
        Shutdown(TRUE);
        return result;
    }
    parent = nullptr;
    name.Free();
    isSetUp = true;
    return OMX_S_OK;
}

OMXRESULT COmxStorage::Shutdown(BOOL force) {
    if (isSetUp) parent = nullptr;
    name.Free();
    releaseInterfaces();
    isSetUp = false;
    return OMX_S_OK;
}

// A null text removes the name and counts as success; the one failure reported is a copy that
// found no memory.
OMXRESULT COmxStorage::SetName(const char16_t* text) {
    if (!text) {
        name.Free();
        return OMX_S_OK;
    }
    return name.Copy(text) ? OMX_S_OK : OMX_E_OUTOFMEMORY;
}

// The caller gets the address of the member holder, not a new reference. It is good only while
// this wrapper lives, and a change made through it changes this wrapper.
OMXRESULT COmxStorage::GetInterface(COmxRetainPtr** holder) {
    // Going by the reading the stream wrapper gives 0x80130009, this is the same
    // STG_E_INVALIDPOINTER in category 2.
    if (!writable(holder, sizeof *holder)) return OMXRESULT(0x80230009);
    *holder = &storage;
    return OMX_S_OK;
}

OMXRESULT COmxStorage::GetLockBytes(COmxRetainPtr** holder) {
    if (!writable(holder, sizeof *holder)) return OMXRESULT(0x80230009);
    *holder = &lockBytes;
    return OMX_S_OK;
}

// Both setters end here, and addRef decides who owns the reference: with TRUE the caller keeps its
// own, with FALSE the caller's passes to the holder. The probe covers one pointer's worth of
// memory, the place of a COM object's method table.
OMXRESULT COmxStorage::keep(IStorage* p, BOOL addRef) {
    if (!p || IsBadReadPtr(p, sizeof(void*))) return OMXRESULT(0x80230057);
    return storage.SetInterface(p, nullptr, addRef, FALSE);
}

OMXRESULT COmxStorage::SetInterface(IStorage* p) { return keep(p, TRUE); }
OMXRESULT COmxStorage::SetMovedInterface(IStorage* p) { return keep(p, FALSE); }

// Both wrappers then share one storage object, with a reference for each. What this wrapper held
// before is released first, even if the other turns out to be empty.
OMXRESULT COmxStorage::CopyFrom(const COmxStorage* other) {
    if (!writable(other, sizeof *other)) return OMXRESULT(0x80230009);
    releaseInterfaces();
    OMXRESULT result = other->Interface() ? SetInterface(other->Interface()) : OMX_E_FAILED;
    // Name and parent are taken over even when the other has no storage. The result is then
    // OMX_E_FAILED, and this wrapper carries a name but no interface.
    SetName(other->GetName());
    parent = other->parent;
    if (result.succeeded() && other->lockBytes.Get())
        lockBytes.SetInterface(other->lockBytes.Get(), nullptr, TRUE, FALSE);
    return result;
}

// The target must be a writable wrapper that holds nothing yet; a bad pointer and a filled wrapper
// get the same code. Refusals made here are not recorded, as no OLE call took place.
OMXRESULT COmxStorage::CreateStorage(COmxStorage* target, const char16_t* childName, DWORD mode, DWORD reserved1,
                                     DWORD reserved2) {
    if (!Interface()) return noStorage();
    if (!writable(target, sizeof *target) || target->Interface()) return omxFailure(OMX_E_STORAGETARGETINUSE);
    IStorage* child = nullptr;
    OMXRESULT result =
        traced(Interface()->CreateStorage(childName, exclusive(mode), reserved1, reserved2, &child), "CreateStorage");
    // The reference that came with child moves into the target, so there is no Release here. After
    // a failed call the target stays as empty as it came.
    if (result.succeeded() && child) {
        target->SetMovedInterface(child);
        target->SetName(childName);
        target->parent = this;
    }
    return result;
}

OMXRESULT COmxStorage::OpenStorage(COmxStorage* target, const char16_t* childName, DWORD mode, DWORD reserved,
                                   COmxStorage* priority, SNB exclude) {
    if (!Interface()) return noStorage();
    if (!writable(target, sizeof *target) || target->Interface()) return omxFailure(OMX_E_STORAGETARGETINUSE);
    if (priority && !writable(priority, sizeof *priority))
        return OMXRESULT::of(STG_E_INVALIDPARAMETER, OmxCategory::failure);
    IStorage* child = nullptr;
    // A priority wrapper without an interface passes null, just as if no priority had been given.
    OMXRESULT result = traced(Interface()->OpenStorage(childName, priority ? priority->Interface() : nullptr,
                                                       exclusive(mode), exclude, reserved, &child),
                              "OpenStorage");
    if (result.succeeded() && child) {
        target->SetMovedInterface(child);
        target->SetName(childName);
        target->parent = this;
    }
    return result;
}

// Works as CreateStorage does, with the stream's own code for a target in use. The stream wrapper
// gets a name but no parent.
OMXRESULT COmxStorage::CreateStream(COmxStream* target, const char16_t* childName, DWORD mode, DWORD reserved1,
                                    DWORD reserved2) {
    if (!Interface()) return noStorage();
    if (!writable(target, sizeof *target) || target->Interface()) return omxFailure(OMX_E_STREAMTARGETINUSE);
    IStream* child = nullptr;
    OMXRESULT result =
        traced(Interface()->CreateStream(childName, exclusive(mode), reserved1, reserved2, &child), "CreateStream");
    if (result.succeeded() && child) {
        target->SetMovedInterface(child);
        target->SetName(childName);
    }
    return result;
}

OMXRESULT COmxStorage::OpenStream(COmxStream* target, const char16_t* childName, DWORD mode, void* reserved1,
                                  DWORD reserved2) {
    if (!Interface()) return noStorage();
    if (!writable(target, sizeof *target) || target->Interface()) return omxFailure(OMX_E_STREAMTARGETINUSE);
    IStream* child = nullptr;
    // IStorage::OpenStream takes its first reserved argument before the mode, while this method
    // takes the mode first, so the two change places here.
    OMXRESULT result =
        traced(Interface()->OpenStream(childName, reserved1, exclusive(mode), reserved2, &child), "OpenStream");
    if (result.succeeded() && child) {
        target->SetMovedInterface(child);
        target->SetName(childName);
    }
    return result;
}

OMXRESULT COmxStorage::DestroyElement(const char16_t* elementName) {
    if (!Interface()) return noStorage();
    if (!elementName) return badPointer();
    return traced(Interface()->DestroyElement(elementName), "DestroyElement");
}

// The element's interfaces are released before its storage is destroyed, so the wrapper does not
// stay bound to something that is gone. That release stands even if the destroying then fails.
OMXRESULT COmxStorage::DestroyElement(COmxStorage* element) {
    if (!element || IsBadReadPtr(element, sizeof *element)) return OMXRESULT(0x80230009);
    element->releaseInterfaces();
    return DestroyElement(element->GetName());
}

// Only the name is read from the stream wrapper; its interface stays held, unlike in the storage
// overload.
OMXRESULT COmxStorage::DestroyElement(COmxStream* element) {
    if (!element || IsBadReadPtr(element, sizeof *element)) return OMXRESULT(0x80230009);
    return DestroyElement(element->GetName());
}

// A missing storage on this side gives OMX_E_NOSTORAGE, but an empty destination counts as a bad
// pointer. The exclusion lists go through unchecked.
OMXRESULT COmxStorage::CopyTo(COmxStorage* destination, DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude) {
    if (!Interface()) return noStorage();
    if (!destination || !destination->Interface()) return badPointer();
    return traced(Interface()->CopyTo(ciidExclude, rgiidExclude, snbExclude, destination->Interface()), "CopyTo");
}

OMXRESULT COmxStorage::Commit(DWORD flags) {
    if (!Interface()) return noStorage();
    return traced(Interface()->Commit(flags), "Commit");
}

OMXRESULT COmxStorage::Revert() {
    if (!Interface()) return noStorage();
    return traced(Interface()->Revert(), "Revert");
}

// The enumerator goes straight to the caller, who must release it; no wrapper keeps it.
OMXRESULT COmxStorage::EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** out) {
    if (!Interface()) return noStorage();
    if (!out) return badPointer();
    return traced(Interface()->EnumElements(reserved1, reserved2, reserved3, out), "EnumElements");
}

OMXRESULT COmxStorage::MoveElementTo(const char16_t* elementName, COmxStorage* destination, const char16_t* newName,
                                     DWORD flags) {
    if (!Interface()) return noStorage();
    if (!destination || !destination->Interface()) return badPointer();
    return traced(Interface()->MoveElementTo(elementName, destination->Interface(), newName, flags), "MoveElementTo");
}

OMXRESULT COmxStorage::RenameElement(const char16_t* oldName, const char16_t* newName) {
    if (!Interface()) return noStorage();
    if (!oldName || !newName) return badPointer();
    return traced(Interface()->RenameElement(oldName, newName), "RenameElement");
}

// The three times may be null: they are passed on as they are, and a null one leaves that time
// unchanged. The element name may not be null.
OMXRESULT COmxStorage::SetElementTimes(const char16_t* elementName, const FILETIME* ctime, const FILETIME* atime,
                                       const FILETIME* mtime) {
    if (!Interface()) return noStorage();
    if (!elementName) return badPointer();
    return traced(Interface()->SetElementTimes(elementName, ctime, atime, mtime), "SetElementTimes");
}

OMXRESULT COmxStorage::SetClass(REFCLSID clsid) {
    if (!Interface()) return noStorage();
    return traced(Interface()->SetClass(clsid), "SetClass");
}

// Clearing comes before the storage check, so a caller that ignores the result finds cleared
// information, not old values, after a missing storage or a failed Stat.
OMXRESULT COmxStorage::Stat(COmxElementInfo* info) {
    if (!writable(info, sizeof *info)) return OMXRESULT(0x80130009);
    clearElementInfo(info);
    if (!Interface()) return noStorage();
    STATSTG statistic = {};
    HRESULT hr = Interface()->Stat(&statistic, STATFLAG_DEFAULT);
    control->RecordError(hr, "Stat", &IID_IStorage);
    // The statistic is filled only on success. STATFLAG_DEFAULT asks for the element's name too,
    // which the storage allocates.
    if (hr >= 0) takeStatistic(info, &statistic, &name);
    return OMXRESULT::fromCall(hr);
}

OMXRESULT COmxStorage::GetClass(CLSID* out) {
    if (!Interface()) return noStorage();
    if (!writable(out, sizeof *out)) return badPointer();
    return tracedCall(ReadClassStg(Interface(), out), "ReadClassStg");
}

// Both out pointers go to OLE unprobed. A user type handed back is task memory, which the caller
// frees.
OMXRESULT COmxStorage::ReadFmtUserType(CLIPFORMAT* format, LPOLESTR* userType) {
    if (!Interface()) return noStorage();
    return tracedCall(ReadFmtUserTypeStg(Interface(), format, userType), "ReadFmtUserTypeStg");
}

OMXRESULT COmxStorage::WriteFmtUserType(CLIPFORMAT format, LPOLESTR userType) {
    if (!Interface()) return noStorage();
    return tracedCall(WriteFmtUserTypeStg(Interface(), format, userType), "WriteFmtUserTypeStg");
}

// This storage is the source here and the target in the opposite conversion below, which also
// takes a target device.
OMXRESULT COmxStorage::ConvertIStorageToOLESTREAM(LPOLESTREAM olestream) {
    if (!Interface()) return noStorage();
    if (!olestream) return badPointer();
    return tracedCall(::OleConvertIStorageToOLESTREAM(Interface(), olestream), "OleConvertIStorageToOLESTREAM");
}

OMXRESULT COmxStorage::ConvertOLESTREAMToIStorage(LPOLESTREAM olestream, const DVTARGETDEVICE* device) {
    if (!Interface()) return noStorage();
    if (!olestream) return badPointer();
    return tracedCall(::OleConvertOLESTREAMToIStorage(olestream, Interface(), device), "OleConvertOLESTREAMToIStorage");
}

// Builds two layers, lock bytes over the memory and a storage over the lock bytes, and keeps both.
// A storage held before is released first.
OMXRESULT COmxStorage::CreateOnHGlobal(HGLOBAL memory, BOOL deleteOnRelease, DWORD mode) {
    if (Interface()) releaseInterfaces();
    ILockBytes* bytes = nullptr;
    HRESULT hr = CreateILockBytesOnHGlobal(memory, deleteOnRelease, &bytes);
    control->RecordError(hr, "CreateILockBytesOnHGlobal");
    if (hr < 0) return OMXRESULT::fromCall(hr);
    IStorage* created = nullptr;
    // A null or zero-sized block has nothing to open, so a new compound file is created in it; a
    // block of, say, 1536 bytes must already contain one and is opened.
    if (!memory || GlobalSize(memory) == 0) {
        hr = StgCreateDocfileOnILockBytes(bytes, mode | STGM_CREATE | STGM_SHARE_EXCLUSIVE, 0, &created);
        control->RecordError(hr, "(lpfnStgCreateDocfileOnILockBytes)");
    } else {
        hr = StgOpenStorageOnILockBytes(bytes, nullptr, mode | STGM_SHARE_EXCLUSIVE, nullptr, 0, &created);
        control->RecordError(hr, "(lpfnStgOpenStorageOnILockBytes)");
    }
    // The lock bytes are not in the holder yet, so they are released by hand. With deleteOnRelease
    // set, their last release frees the memory too.
    if (hr < 0) {
        bytes->Release();
        return OMXRESULT::fromCall(hr);
    }
    SetMovedInterface(created);
    // The storage has its own hold on the lock bytes; this one is kept so that GetHGlobal can find
    // the memory later.
    lockBytes.SetInterface(bytes, nullptr, FALSE, FALSE);
    return OMXRESULT::fromCall(hr);
}

// Works when lock bytes are held, as after CreateOnHGlobal or a CopyFrom of such a wrapper. The
// handle still belongs to the lock bytes, and a failed call leaves it null.
OMXRESULT COmxStorage::GetHGlobal(HGLOBAL* out) {
    if (!writable(out, sizeof *out)) return badPointer();
    *out = nullptr;
    if (!lockBytes.Get()) return omxFailure(OMX_E_NOLOCKBYTES);
    return tracedCall(GetHGlobalFromILockBytes(lockBytes.As<ILockBytes>(), out), "GetHGlobalFromILockBytes");
}
