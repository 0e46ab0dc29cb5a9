// COmxStream: an IStream kept with its name; every call checked, traced and answered as a word.
#pragma once
#include "oletoolkit/control.h"
#include "oletoolkit/element_info.h"
#include "oletoolkit/omx_string.h"
#include "oletoolkit/retain_ptr.h"

// Wraps one IStream together with its name, giving callers OMXRESULT words instead of HRESULTs. It
// starts empty and gets its stream from a setter or by being the target of a COmxStorage create or
// open, or of another stream's Clone. The holder owns the reference, and destruction forces a
// shut-down.
class OMX_API COmxStream {
public:
    explicit COmxStream(COmxControl* control) : control(control) {}
    // By now any derived part is gone, so an overriding Shutdown is not reached from here; a
    // derived class must clean up in its own destructor.
    virtual ~COmxStream() { COmxStream::Shutdown(TRUE); }
    COmxStream(const COmxStream&) = delete;
    COmxStream& operator=(const COmxStream&) = delete;

    virtual OMXRESULT Setup();
    // Releases the stream and keeps the name.
    virtual OMXRESULT Shutdown(BOOL force);

    const char16_t* GetName() const { return name.Wide(); }
    OMXRESULT SetName(const char16_t* text);
    OMXRESULT GetInterface(COmxRetainPtr** holder);
    OMXRESULT SetInterface(IStream* p);
    // Takes over the caller's reference.
    OMXRESULT SetMovedInterface(IStream* p);
    // Borrowed, with no reference added; null once the stream has been released, even though the
    // name is still there.
    IStream* Interface() const { return stream.As<IStream>(); }

    OMXRESULT Read(void* buffer, ULONG count, ULONG* done);
    OMXRESULT Write(const void* data, ULONG count, ULONG* done);
    OMXRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position);
    OMXRESULT SetSize(ULARGE_INTEGER size);
    OMXRESULT CopyTo(COmxStream* destination, ULARGE_INTEGER count, ULARGE_INTEGER* read, ULARGE_INTEGER* written);
    OMXRESULT Stat(COmxElementInfo* info);
    OMXRESULT Clone(COmxStream* target);
    OMXRESULT Commit(DWORD flags);
    OMXRESULT Revert();
    OMXRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type);
    OMXRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER count, DWORD type);
    OMXRESULT SetClass(REFCLSID clsid);
    OMXRESULT GetClass(CLSID* out);

    COmxControl* const control;
    bool isSetUp = false;
    COmxString name;
    COmxRetainPtr stream;

private:
    OMXRESULT traced(HRESULT hr, const char* method);
    OMXRESULT keep(IStream* p, BOOL addRef);
};
