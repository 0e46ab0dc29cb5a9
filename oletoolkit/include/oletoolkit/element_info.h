// COmxElementInfo: an element's statistics, with a flag saying whether the name is its own.
#pragma once
#include "oletoolkit/omx_api.h"
#include "platform/storage.h"

struct OMX_API COmxElementInfo {
    COmxElementInfo() = default;
    ~COmxElementInfo() { Clear(); }
    COmxElementInfo(const COmxElementInfo&) = delete;
    COmxElementInfo& operator=(const COmxElementInfo&) = delete;

    // Copies the statistic, its name into a task-memory block of its own.
    void Assign(const STATSTG* statistic);
    // Frees an owned name and nulls it.
    void Clear();

    LPOLESTR name = nullptr;
    BOOL nameBorrowed = FALSE;  // the name belongs to someone else: never freed here
    DWORD type = 0;
    ULARGE_INTEGER size = {};
    FILETIME mtime = {};
    FILETIME ctime = {};
    FILETIME atime = {};
    DWORD mode = 0;
    DWORD locksSupported = 0;
    CLSID clsid = {};
    DWORD stateBits = 0;
    DWORD reserved = 0;
};
