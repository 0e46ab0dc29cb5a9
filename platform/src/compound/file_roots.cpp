// Compound files on disk.
#include "file_roots.h"
#include "entry_points.h"
#include "platform/wide_text.h"
#include <unistd.h>

namespace cfb {
void deleteMediumFile(const OLECHAR* name) { unlink(utf16ToUtf8(name).c_str()); }
}  // namespace cfb

extern "C" HRESULT StgCreateDocfile(const OLECHAR*, DWORD, DWORD, IStorage** out) { if (out) *out = nullptr; return STG_E_UNIMPLEMENTEDFUNCTION; }
extern "C" HRESULT StgOpenStorage(const OLECHAR*, IStorage* priority, DWORD, SNB, DWORD, IStorage** out) {
    if (priority) priority->Release();
    if (out) *out = nullptr;
    return STG_E_UNIMPLEMENTEDFUNCTION;
}
extern "C" HRESULT StgIsStorageFile(const OLECHAR*) { return STG_E_UNIMPLEMENTEDFUNCTION; }
extern "C" HRESULT StgSetTimes(const OLECHAR*, const FILETIME*, const FILETIME*, const FILETIME*) { return STG_E_UNIMPLEMENTEDFUNCTION; }
