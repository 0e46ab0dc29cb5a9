// Shared libraries through dlopen/dlsym; module handles are tokens of one process-wide table.
#include "platform/modules.h"
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>
#include <mutex>
#include <string>
#include <vector>
#include <cstring>
#include <strings.h>
#include "platform/result_codes.h"
#include "platform/wide_text.h"
#include "module_resources/module_resources_internal.h"

namespace {

struct ModuleEntry {
    void* dl = nullptr;  // dlopen handle (null for entries found by address only)
    std::string path;    // file name as the loader reports it
    int loads = 0;
};

std::mutex tableLock;
std::vector<ModuleEntry> table;  // token = index + 1

HMODULE tokenOf(size_t index) { return reinterpret_cast<HMODULE>(static_cast<uintptr_t>(index + 1) << 4); }
ModuleEntry* entryOf(HMODULE h) {
    uintptr_t v = reinterpret_cast<uintptr_t>(h);
    if (v == 0 || (v & 0xF)) return nullptr;
    size_t index = (v >> 4) - 1;
    return index < table.size() && (table[index].dl || !table[index].path.empty()) ? &table[index] : nullptr;
}

std::string pathOfHandle(void* dl) {
    // dlinfo would do, but dladdr on a known symbol is not available for arbitrary libraries;
    // link_map gives the resolved name.
    struct link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name) return map->l_name;
    return {};
}

HMODULE addEntry(void* dl, std::string path) {
    for (size_t i = 0; i < table.size(); ++i) {
        if ((dl && table[i].dl == dl) || (!dl && !table[i].dl && table[i].path == path)) {
            ++table[i].loads;
            return tokenOf(i);
        }
    }
    table.push_back({dl, std::move(path), 1});
    return tokenOf(table.size() - 1);
}

std::string fromSlashes(LPCSTR name) {
    std::string s = name;
    for (char& c : s)
        if (c == '\\') c = '/';
    return s;
}

std::string platformFolder();
std::string platformFile();

// The project's file for a Windows module name (matched ignoring case), or "" when it has none.
// The common dialog library is a part of this one. The outside dialogs library is installed by
// the application; the tests build a stand-in of that name.
std::vector<std::string> hiddenModules;  // under tableLock

std::string projectFileOf(const std::string& base) {
    static const struct {
        const char* windowsName;
        const char* file;
    } kModules[] = {
        {"OMXCASK.DLL", "libomxcask.so"},
        {"OMXDLGS.DLL", "libomxdlgs.so"},
        {"COMDLG32.DLL", nullptr},
        {"COMDLG32", nullptr},
    };
    {
        std::lock_guard<std::mutex> guard(tableLock);
        for (const std::string& hidden : hiddenModules)
            if (strcasecmp(base.c_str(), hidden.c_str()) == 0) return {};
    }
    for (const auto& module : kModules)
        if (strcasecmp(base.c_str(), module.windowsName) == 0) return module.file ? module.file : platformFile();
    return {};
}

// This library's file, and its folder, where the project's other libraries are installed beside it.
std::string platformFile() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<const void*>(&platformFile), &info) || !info.dli_fname) return {};
    return info.dli_fname;
}

std::string platformFolder() {
    std::string path = platformFile();
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// A name as given first; then a Windows module name as the project's file: in the folder given
// with it, or, when no folder was given, beside this library and then through the usual search.
void* openMapped(const std::string& file) {
    if (void* dl = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL)) return dl;
    size_t slash = file.find_last_of('/');
    std::string mapped = projectFileOf(slash == std::string::npos ? file : file.substr(slash + 1));
    if (mapped.empty()) return nullptr;
    if (mapped.front() == '/') return dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (slash != std::string::npos) return dlopen((file.substr(0, slash + 1) + mapped).c_str(), RTLD_NOW | RTLD_LOCAL);
    std::string beside = platformFolder();
    if (!beside.empty())
        if (void* dl = dlopen((beside + mapped).c_str(), RTLD_NOW | RTLD_LOCAL)) return dl;
    return dlopen(mapped.c_str(), RTLD_NOW | RTLD_LOCAL);
}

}  // namespace

extern "C" HMODULE LoadLibraryA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string file = fromSlashes(name);
    void* dl = openMapped(file);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(tableLock);
    for (size_t i = 0; i < table.size(); ++i) {
        if (table[i].dl == dl) {
            ++table[i].loads;
            dlclose(dl);  // keep one dlopen reference per table entry
            return tokenOf(i);
        }
    }
    std::string path = pathOfHandle(dl);
    table.push_back({dl, path.empty() ? file : path, 1});
    return tokenOf(table.size() - 1);
}

extern "C" HMODULE LoadLibraryW(LPCWSTR name) {
    if (!name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return LoadLibraryA(utf16ToUtf8(name).c_str());
}

extern "C" BOOL FreeLibrary(HMODULE module) {
    if (vkres::freeDataFile(module)) return TRUE;
    std::lock_guard<std::mutex> guard(tableLock);
    ModuleEntry* e = entryOf(module);
    if (!e || e->loads <= 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (--e->loads == 0 && e->dl) {
        dlclose(e->dl);
        *e = ModuleEntry{};
    }
    return TRUE;
}

namespace {

constexpr uintptr_t OrdinalLimit = 0x10000;

// The entry of the library's export table for a name or an ordinal; null when it has no table or
// the table has no such entry.
const void* fromExportTable(void* dl, LPCSTR name) {
    auto* table = static_cast<const ExportTableEntry*>(dlsym(dl, exportTableSymbol));
    // dlsym also searches what the library depends on; only its own table counts.
    struct link_map* own = nullptr;
    struct link_map* holder = nullptr;
    Dl_info info{};
    if (!table || dlinfo(dl, RTLD_DI_LINKMAP, &own) != 0 ||
        !dladdr1(table, &info, reinterpret_cast<void**>(&holder), RTLD_DL_LINKMAP) || holder != own)
        return nullptr;
    uintptr_t ordinal = reinterpret_cast<uintptr_t>(name);
    for (; table && table->address; ++table) {
        if (ordinal < OrdinalLimit ? table->ordinal == ordinal : (table->name && std::strcmp(table->name, name) == 0))
            return table->address;
    }
    return nullptr;
}

}  // namespace

extern "C" FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* dl;
    {
        std::lock_guard<std::mutex> guard(tableLock);
        ModuleEntry* e = entryOf(module);
        if (!e || !e->dl || !name) {
            SetLastError(e ? ERROR_INVALID_PARAMETER : ERROR_INVALID_HANDLE);
            return nullptr;
        }
        dl = e->dl;
    }
    const void* sym = fromExportTable(dl, name);
    if (!sym && reinterpret_cast<uintptr_t>(name) >= OrdinalLimit) sym = dlsym(dl, name);
    if (!sym) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(const_cast<void*>(sym));
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    if (!module) {
        char tmp[4096];
        ssize_t n = readlink("/proc/self/exe", tmp, sizeof tmp - 1);
        if (n <= 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path.assign(tmp, static_cast<size_t>(n));
    } else {
        std::lock_guard<std::mutex> guard(tableLock);
        ModuleEntry* e = entryOf(module);
        if (!e) {
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
        }
        path = e->path;
    }
    DWORD n = static_cast<DWORD>(path.size());
    if (n >= size) {
        n = size - 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, path.data(), n);
    buffer[n] = 0;
    return n;
}

extern "C" DWORD GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
    if (!buffer || size == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    char tmp[4096];
    if (GetModuleFileNameA(module, tmp, sizeof tmp) == 0) return 0;
    std::u16string w = utf8ToUtf16(tmp);
    DWORD n = static_cast<DWORD>(w.size());
    if (n >= size) {
        n = size - 1;
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
    }
    std::memcpy(buffer, w.data(), n * sizeof(char16_t));
    buffer[n] = 0;
    return n;
}

void hideProjectModule(LPCSTR windowsName, bool hidden) {
    if (!windowsName) return;
    std::lock_guard<std::mutex> guard(tableLock);
    std::erase_if(hiddenModules, [&](const std::string& name) { return strcasecmp(name.c_str(), windowsName) == 0; });
    if (hidden) hiddenModules.push_back(windowsName);
}

extern "C" HMODULE GetModuleHandleA(LPCSTR name) {
    if (!name) return nullptr;  // the program itself
    std::string want = fromSlashes(name);
    std::lock_guard<std::mutex> guard(tableLock);
    for (size_t i = 0; i < table.size(); ++i) {
        const std::string& p = table[i].path;
        if (p.empty()) continue;
        std::string base = p.substr(p.find_last_of('/') + 1);
        if (p == want || base == want) return tokenOf(i);
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE moduleOfAddress(const void* address) {
    Dl_info info{};
    if (!dladdr(address, &info) || !info.dli_fname) return nullptr;
    // Take a reference of our own, so the handle stays valid while the module is loaded.
    void* dl = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD);
    std::lock_guard<std::mutex> guard(tableLock);
    if (dl) {
        for (size_t i = 0; i < table.size(); ++i)
            if (table[i].dl == dl) {
                dlclose(dl);
                return tokenOf(i);
            }
        table.push_back({dl, info.dli_fname, 1});
        return tokenOf(table.size() - 1);
    }
    return addEntry(nullptr, info.dli_fname);
}
