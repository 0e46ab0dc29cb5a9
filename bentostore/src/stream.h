// CBenStream: the IStream of the library over one stream value of its container.
#pragma once
#include "memory_base.h"
#include "stream_record.h"

class CBenStream final : public IStream, public CBenMemoryBase {
public:
    using CBenMemoryBase::operator new;
    using CBenMemoryBase::operator delete;

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* newPosition) override;
    HRESULT SetSize(ULARGE_INTEGER newSize) override;
    HRESULT CopyTo(IStream* target, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
    HRESULT Commit(DWORD flags) override;
    HRESULT Revert() override;
    HRESULT LockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT UnlockRegion(ULARGE_INTEGER offset, ULARGE_INTEGER cb, DWORD lockType) override;
    HRESULT Stat(STATSTG* statstg, DWORD flag) override;
    HRESULT Clone(IStream** ppstm) override;
    virtual HRESULT GetContainer(CMWContainer* out);
    virtual HRESULT GetObjectReference(DWORD* out);

    BenStreamHandle* handle() const { return handle_; }

private:
    friend CBenStream* BenNewStreamObject(BenStreamRecord* record, CBenSessionRef* session, uint32_t position);
    friend class BenMethodCall;
    HRESULT usable() const;
    HRESULT copyThroughScratch(IStream* target, uint32_t amount, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten);
    ~CBenStream() = default;

    BenStreamHandle* handle_ = nullptr;
    ULONG refs_ = 1;
    CBenSessionRef* session_ = nullptr;
};

// A new stream object with its own handle over an open record, sharing the given session holder.
CBenStream* BenNewStreamObject(BenStreamRecord* record, CBenSessionRef* session, uint32_t position = 0);
// Fills a gap at the end of the stream with zero bytes up to newEnd.
HRESULT BenStreamExtend(BenStreamRecord* record, uint64_t newEnd);
// Fills a STATSTG from an entry, with the name copied unless flag is STATFLAG_NONAME.
HRESULT BenFillStat(const BenElement* entry, STATSTG* out, DWORD flag, uint64_t size, DWORD mode);
