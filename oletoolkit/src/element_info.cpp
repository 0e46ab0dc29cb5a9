// COmxElementInfo: taking a statistic with a name of its own, and letting it go.
#include "oletoolkit/element_info.h"

#include "platform/task_memory.h"
#include "platform/wide_text.h"

// Holds a storage element's statistic together with its name, which Clear frees only when it is
// not borrowed.
void COmxElementInfo::Clear() {
    if (name && !nameBorrowed) CoTaskMemFree(name);
    name = nullptr;
}

// The name is copied into task memory, so the caller still owns pwcsName and must free it. Without
// a name, nameBorrowed becomes TRUE.
void COmxElementInfo::Assign(const STATSTG* statistic) {
    Clear();
    name = statistic->pwcsName ? taskMemoryCopy(std::u16string_view(statistic->pwcsName, wcslen(statistic->pwcsName)))
                               : nullptr;
    nameBorrowed = name ? FALSE : TRUE;
    type = statistic->type;
    size = statistic->cbSize;
    mtime = statistic->mtime;
    ctime = statistic->ctime;
    atime = statistic->atime;
    mode = statistic->grfMode;
    locksSupported = statistic->grfLocksSupported;
    clsid = statistic->clsid;
    stateBits = statistic->grfStateBits;
    reserved = statistic->reserved;
}
