// The roots behind the entry points: one path for files and for ILockBytes.
#pragma once
#include "storage_objects.h"
#include "platform/compound_file.h"

namespace cfb {

// A new compound file over the bytes; STGM_CONVERT keeps old bytes in a "CONTENTS" stream.
HRESULT createRoot(ILockBytes* bytes, DWORD mode, std::u16string path, std::function<void()> onClose, IStorage** out);
HRESULT openRoot(ILockBytes* bytes, DWORD mode, SNB exclude, std::u16string path, std::function<void()> onClose,
                 IStorage** out);

}  // namespace cfb
