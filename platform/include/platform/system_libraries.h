// System libraries loaded when first needed: taken from the folder of the C library the process
// runs with (asked of the loader), which spares the search along a run path and its failed tries
// of our own folder; else by the name alone. A system library or entry that cannot be had is a
// broken system on which nothing can go on: the process ends with a message. Header-only: the
// unwinder's forwarding entries, compiled into every library, use it too.
#pragma once
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

[[noreturn]] inline void systemLibraryMissing(const char* fileName, const char* what) {
    std::fprintf(stderr, "%s: %s\n", fileName, what ? what : "cannot be loaded");
    std::abort();
}

inline void* loadSystemLibrary(const char* fileName) {
    // The path is built without the heap: the first throw may be of bad_alloc.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&std::strlen), &info) && info.dli_fname) {
        char path[4096];
        const char* slash = std::strrchr(info.dli_fname, '/');
        size_t folder = slash ? size_t(slash - info.dli_fname) + 1 : 0;
        if (folder && folder + std::strlen(fileName) < sizeof path) {
            std::memcpy(path, info.dli_fname, folder);
            std::strcpy(path + folder, fileName);
            if (void* handle = dlopen(path, RTLD_NOW | RTLD_GLOBAL)) return handle;
        }
    }
    if (void* handle = dlopen(fileName, RTLD_NOW | RTLD_GLOBAL)) return handle;
    systemLibraryMissing(fileName, dlerror());
}

template <class F>
void findSystemEntry(void* library, const char* fileName, const char* name, F& entry) {
    entry = reinterpret_cast<F>(dlsym(library, name));
    if (!entry) systemLibraryMissing(fileName, name);
}
