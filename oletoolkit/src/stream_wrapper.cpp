// COmxStream: argument checks, tracing into the first-failure record, and the words it answers.
#include "oletoolkit/stream_wrapper.h"

#include "element_stat.h"
#include "platform/compound_file.h"
#include "platform/pointer_probes.h"

namespace {
constexpr OMXRESULT kBadPointer{0x80130009};  // STG_E_INVALIDPOINTER in category 1
OMXRESULT noStream() { return omxFailure(OMX_E_NOSTREAM); }
bool writable(void* p, size_t n) { return p && !IsBadWritePtr(p, n); }
}  // namespace

// Same order as in the storage wrapper, record first and convert after. Methods that need the
// HRESULT itself or another conversion call RecordError directly.
OMXRESULT COmxStream::traced(HRESULT hr, const char* method) {
    control->RecordError(hr, method, &IID_IStream);
    return OMXRESULT::fromCall(hr);
}

// A second call without a Shutdown between is refused. If the holder fails, Shutdown leaves the
// wrapper ready for another try.
OMXRESULT COmxStream::Setup() {
    if (isSetUp) return omxFailure(OMX_E_ALREADYSETUP);
    OMXRESULT result = stream.Setup();
    if (result.failed()) {
        Shutdown(TRUE);
        return result;
    }
    isSetUp = true;
    return OMX_S_OK;
}

// The name is kept; force makes no difference.
OMXRESULT COmxStream::Shutdown(BOOL force) {
    stream.Release();
    isSetUp = false;
    return OMX_S_OK;
}

OMXRESULT COmxStream::SetName(const char16_t* text) {
    if (!text) {
        name.Free();
        return OMX_S_OK;
    }
    // The length limit is the largest there is, so the probe runs to the terminator and Copy can
    // then read the whole text.
    if (IsBadStringPtrW(text, ~0u)) return kBadPointer;
    return name.Copy(text) ? OMX_S_OK : OMX_E_OUTOFMEMORY;
}

OMXRESULT COmxStream::GetInterface(COmxRetainPtr** holder) {
    if (!writable(holder, sizeof *holder)) return kBadPointer;
    *holder = &stream;
    return OMX_S_OK;
}

// TRUE adds a reference for the holder, FALSE takes over the caller's. Clone uses the second way
// for the stream it has just received.
OMXRESULT COmxStream::keep(IStream* p, BOOL addRef) {
    if (!p || IsBadReadPtr(p, sizeof(void*))) return OMXRESULT(0x80230009);
    return stream.SetInterface(p, nullptr, addRef, FALSE);
}

OMXRESULT COmxStream::SetInterface(IStream* p) { return keep(p, TRUE); }
OMXRESULT COmxStream::SetMovedInterface(IStream* p) { return keep(p, FALSE); }

OMXRESULT COmxStream::Read(void* buffer, ULONG count, ULONG* done) {
    // The count is zeroed before the other checks, so a refused call also reports 0 bytes. A null
    // count pointer is allowed.
    if (writable(done, sizeof *done)) *done = 0;
    if (!Interface()) return noStream();
    // A probe of zero bytes would pass for a bad pointer, so an empty read still probes one byte
    // and needs a real buffer.
    if (!writable(buffer, count ? count : 1) || (done && !writable(done, sizeof *done)))
        return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure);
    HRESULT hr = Interface()->Read(buffer, count, done);
    control->RecordError(hr, "Read", &IID_IStream);
    // Failures are converted with the resources category, which traced does not offer.
    return OMXRESULT::fromCall(hr, OmxCategory::resources);
}

OMXRESULT COmxStream::Write(const void* data, ULONG count, ULONG* done) {
    if (writable(done, sizeof *done)) *done = 0;
    if (!Interface()) return noStream();
    // Unlike Read, an empty write is probed with length 0, so a non-null data pointer is enough.
    if (!data || IsBadReadPtr(data, count) || (done && !writable(done, sizeof *done)))
        return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure);
    return traced(Interface()->Write(data, count, done), "Write");
}

// The position pointer may be null, which IStream accepts; it is passed on unprobed.
OMXRESULT COmxStream::Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) {
    if (!Interface()) return noStream();
    return traced(Interface()->Seek(move, origin, position), "Seek");
}

OMXRESULT COmxStream::SetSize(ULARGE_INTEGER size) {
    if (!Interface()) return noStream();
    HRESULT hr = Interface()->SetSize(size);
    control->RecordError(hr, "SetSize", &IID_IStream);
    // A failing HRESULT is returned unchanged, with no category worked in: STG_E_MEDIUMFULL stays
    // 0x80030070. Successes are converted as elsewhere.
    return hr < 0 ? OMXRESULT(static_cast<uint32_t>(hr)) : OMXRESULT::fromCall(hr);
}

// Both counters are zeroed before the checks, and either may be null. As in SetSize, a failing
// HRESULT comes back unchanged.
OMXRESULT COmxStream::CopyTo(COmxStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                             ULARGE_INTEGER* written) {
    if (writable(read, sizeof *read)) *read = ULARGE_INTEGER{};
    if (writable(written, sizeof *written)) *written = ULARGE_INTEGER{};
    if (!Interface()) return noStream();
    if (!destination || IsBadReadPtr(destination, sizeof *destination) || (read && !writable(read, sizeof *read)) ||
        (written && !writable(written, sizeof *written)))
        return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure);
    // An empty destination gets the same code as an empty source, so the result does not tell
    // which of the two lacked its stream.
    if (!destination->Interface()) return noStream();
    HRESULT hr = Interface()->CopyTo(destination->Interface(), count, read, written);
    control->RecordError(hr, "CopyTo", &IID_IStream);
    return hr < 0 ? OMXRESULT(static_cast<uint32_t>(hr)) : OMXRESULT::fromCall(hr);
}

// The information is cleared before the stream is looked for, so it holds no old values when the
// call fails later.
OMXRESULT COmxStream::Stat(COmxElementInfo* info) {
    if (!writable(info, sizeof *info)) return kBadPointer;
    clearElementInfo(info);
    if (!Interface()) return noStream();
    STATSTG statistic = {};
    HRESULT hr = Interface()->Stat(&statistic, STATFLAG_DEFAULT);
    control->RecordError(hr, "Stat", &IID_IStream);
    if (hr >= 0) takeStatistic(info, &statistic, &name);
    return OMXRESULT::fromCall(hr);
}

// The target must be empty. The clone works on the same bytes but has its own seek position,
// starting where this stream stands, and it takes this wrapper's name.
OMXRESULT COmxStream::Clone(COmxStream* target) {
    if (!Interface()) return noStream();
    if (!writable(target, sizeof *target)) return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure);
    if (target->Interface()) return omxFailure(OMX_E_STREAMTARGETINUSE);
    IStream* copy = nullptr;
    HRESULT hr = Interface()->Clone(&copy);
    control->RecordError(hr, "Clone", &IID_IStream);
    if (hr >= 0 && copy) {
        target->SetMovedInterface(copy);
        target->SetName(GetName());
    }
    return OMXRESULT::fromCall(hr);
}

OMXRESULT COmxStream::Commit(DWORD flags) {
    if (!Interface()) return noStream();
    return traced(Interface()->Commit(flags), "Commit");
}

OMXRESULT COmxStream::Revert() {
    if (!Interface()) return noStream();
    return traced(Interface()->Revert(), "Revert");
}

// A region must be unlocked with the same offset, count and type it was locked with.
OMXRESULT COmxStream::LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) {
    if (!Interface()) return noStream();
    return traced(Interface()->LockRegion(offset, count, type), "LockRegion");
}

OMXRESULT COmxStream::UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type) {
    if (!Interface()) return noStream();
    return traced(Interface()->UnlockRegion(offset, count, type), "UnlockRegion");
}

// The class id is written as 16 bytes at the current position, which moves on past them. To read
// it back with GetClass, seek to where it was written first.
OMXRESULT COmxStream::SetClass(REFCLSID clsid) {
    if (!Interface()) return noStream();
    HRESULT hr = WriteClassStm(Interface(), clsid);
    control->RecordError(hr, "WriteClassStm");
    return OMXRESULT::fromCall(hr);
}

OMXRESULT COmxStream::GetClass(CLSID* out) {
    if (!Interface()) return noStream();
    if (!writable(out, sizeof *out)) return OMXRESULT::of(STG_E_INVALIDPOINTER, OmxCategory::failure);
    HRESULT hr = ReadClassStm(Interface(), out);
    control->RecordError(hr, "ReadClassStm");
    return OMXRESULT::fromCall(hr);
}
