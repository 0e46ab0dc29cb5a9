// Data-file modules, the resources of shared libraries, and the resource calls over them.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include "module_resources_internal.h"
#include "platform/code_page.h"
#include "platform/result_codes.h"
#include "../token_kinds.h"
#include "../token_table.h"

namespace vkres {
namespace {

// Looks up resources by module, type and name, and hands out handles to them. A module opened as a
// data file is a token in dataFiles(); for others resourcesOf opens a resource file beside the
// library on first use and keeps it in besideLibraries(). FindResourceA records each hit in
// found(), with foundTokens() as an index by data address, and loading, locking and sizing work
// from that handle alone. One mutex guards all these tables. The bytes stay in the module, so
// freeDataFile drops the handles before the module itself.
struct DataFile {
    ResourceModule* module = nullptr;
    ~DataFile() { resourceModuleClose(module); }
};

// The data points into the module and is not a copy. The owner tells freeDataFile which entries to
// drop.
struct Found {
    HMODULE owner;
    const uint8_t* data;
    size_t size;
};

// Not recursive, so functions that need resourcesOf must call it before taking this lock.
std::mutex lock;
TokenTable<DataFile>& dataFiles() {
    static TokenTable<DataFile> table(TOKEN_DATA_FILE);
    return table;
}
TokenTable<Found>& found() {
    static TokenTable<Found> table(TOKEN_RESOURCE);
    return table;
}
// The order by address matters: foundResourceBytesFrom uses it to find the nearest resource that
// starts at or before a pointer.
std::map<const uint8_t*, uint32_t>& foundTokens() {
    static std::map<const uint8_t*, uint32_t> tokens;
    return tokens;
}
// Resource modules beside shared libraries (and the program), opened once each and closed at exit.
std::map<HMODULE, DataFile>& besideLibraries() {
    static std::map<HMODULE, DataFile> opened;
    return opened;
}

// A type given as a string yields 0, which the callers treat as not found.
uint16_t typeNumber(LPCSTR type) { return IS_INTRESOURCE(type) ? uint16_t(reinterpret_cast<uintptr_t>(type)) : 0; }

}  // namespace

const ResourceModule* resourcesOf(HMODULE module) {
    std::lock_guard<std::mutex> hold(lock);
    if (std::shared_ptr<DataFile> d = dataFiles().find(tokenOf(module))) return d->module;
    auto at = besideLibraries().find(module);
    if (at != besideLibraries().end()) return at->second.module;
    char path[4096];
    // A null module is the program, whose resources lie beside it as well.
    if (!GetModuleFileNameA(module, path, sizeof path)) return nullptr;
    std::string file = path;
    size_t slash = file.rfind('/'), dot = file.rfind('.');
    // A dot counts only after the last slash: "/opt/lib.so" becomes "/opt/lib", but "/opt/a.b/lib"
    // stays whole.
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) file.resize(dot);
    ResourceModule* m = resourceModuleOpen((file + ".res").c_str());
    // A failed open is stored as null too, so the file is not tried again for this module.
    besideLibraries()[module].module = m;
    return m;
}

// A name with a folder is used as given, with its backslashes turned. A bare name is sought beside
// the module that holds LoadLibraryExA, with its extension replaced: "strings.dll" becomes
// "strings.res" in that folder.
std::string dataFilePath(LPCSTR file) {
    std::string name = file;
    for (char& c : name)
        if (c == '\\') c = '/';
    if (name.find('/') != std::string::npos) return name;
    char self[4096];
    if (!GetModuleFileNameA(moduleOfAddress(reinterpret_cast<const void*>(&LoadLibraryExA)), self, sizeof self))
        return name;
    std::string folder = self;
    // Keeps the closing slash. Without any slash, rfind gives npos, npos + 1 is 0, and the folder
    // is empty.
    folder.resize(folder.rfind('/') + 1);
    size_t dot = name.rfind('.');
    return folder + (dot == std::string::npos ? name : name.substr(0, dot)) + ".res";
}

bool freeDataFile(HMODULE module) {
    std::lock_guard<std::mutex> hold(lock);
    // False means the handle is not a data file, and nothing has been changed.
    if (!dataFiles().find(tokenOf(module))) return false;
    // Resources found in the module go with it.
    for (auto it = foundTokens().begin(); it != foundTokens().end();) {
        std::shared_ptr<Found> f = found().find(it->second);
        if (f && f->owner == module) {
            found().remove(it->second);
            it = foundTokens().erase(it);
        } else {
            ++it;
        }
    }
    // Must come after the loop: dropping the last reference closes the module, and the found
    // entries point into its bytes.
    dataFiles().remove(tokenOf(module));
    return true;
}

// A name can be a number in the pointer itself, a decimal after '#', or real text. "#12" and the
// number 12 find the same resource.
bool findResource(const ResourceModule* m, uint16_t type, LPCSTR name, const uint8_t** data, size_t* size) {
    if (!m || !name) return false;
    if (IS_INTRESOURCE(name)) return resourceFind(m, type, uint32_t(reinterpret_cast<uintptr_t>(name)), data, size);
    if (name[0] == '#') return resourceFind(m, type, uint32_t(std::strtoul(name + 1, nullptr, 10)), data, size);
    return resourceFindNamed(m, type, ansiToWide(name), data, size);
}

// Counts the bytes from the pointer to the end of the resource around it: 10 bytes into a resource
// of 40 leaves 30. Only resources found earlier through FindResourceA are known; for other
// addresses the answer is 0.
size_t foundResourceBytesFrom(const void* p) {
    const uint8_t* at = static_cast<const uint8_t*>(p);
    std::lock_guard<std::mutex> hold(lock);
    // This gives the first resource that starts after the pointer, so the one before it is the
    // only candidate.
    auto next = foundTokens().upper_bound(at);
    if (next == foundTokens().begin()) return 0;
    std::shared_ptr<Found> f = found().find(std::prev(next)->second);
    if (!f || at >= f->data + f->size) return 0;
    return size_t(f->data + f->size - at);
}

}  // namespace vkres

using namespace vkres;

extern "C" HMODULE LoadLibraryExA(LPCSTR name, HANDLE, DWORD flags) {
    // Without the data-file flag this is a plain library load.
    if (!(flags & LOAD_LIBRARY_AS_DATAFILE)) return LoadLibraryA(name);
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ResourceModule* m = resourceModuleOpen(dataFilePath(name).c_str());
    if (!m) return nullptr;  // the error word is the file's, or ERROR_BAD_FORMAT
    // From here the module has an owner that closes it when the last reference goes.
    auto d = std::make_shared<DataFile>();
    d->module = m;
    std::lock_guard<std::mutex> hold(lock);
    return handleOf<HMODULE>(dataFiles().add(std::move(d)));
}

extern "C" HRSRC FindResourceA(HMODULE module, LPCSTR name, LPCSTR type) {
    // Comes before the lock below, since resourcesOf takes the same mutex.
    const ResourceModule* m = resourcesOf(module);
    uint16_t t = typeNumber(type);
    const uint8_t* data = nullptr;
    size_t size = 0;
    if (!m) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return nullptr;
    }
    // A string type ends up here too, with the error for a missing name.
    if (!t || !findResource(m, t, name, &data, &size)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard<std::mutex> hold(lock);
    // One handle per resource: finding it again gives the same one.
    auto at = foundTokens().find(data);
    if (at != foundTokens().end()) return handleOf<HRSRC>(at->second);
    uint32_t token = found().add(std::make_shared<Found>(Found{module, data, size}));
    foundTokens()[data] = token;
    return handleOf<HRSRC>(token);
}

namespace {

// The shared pointer keeps the record alive after the lock is released, even if the entry is
// removed meanwhile. It does not keep the module open.
std::shared_ptr<Found> foundOf(HRSRC resource) {
    std::lock_guard<std::mutex> hold(lock);
    return found().find(tokenOf(resource));
}

}  // namespace

// A loaded resource is its found handle: the bytes stay in the module until it is freed.
extern "C" HGLOBAL LoadResource(HMODULE, HRSRC resource) {
    if (!foundOf(resource)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return resource;
}

extern "C" LPVOID LockResource(HGLOBAL resource) {
    std::shared_ptr<Found> f = foundOf(static_cast<HRSRC>(resource));
    return f ? const_cast<uint8_t*>(f->data) : nullptr;
}

// Resources stay with their module: nothing is freed, and FALSE is the answer of the old call.
extern "C" BOOL FreeResource(HGLOBAL) { return FALSE; }

extern "C" DWORD SizeofResource(HMODULE, HRSRC resource) {
    std::shared_ptr<Found> f = foundOf(resource);
    return f ? DWORD(f->size) : 0;
}

// No lock is held while proc runs, so it may call the resource functions itself. When proc returns
// FALSE, the enumeration stops and returns FALSE.
extern "C" BOOL EnumResourceNamesA(HMODULE module, LPCSTR type, ENUMRESNAMEPROCA proc, LONG param) {
    const ResourceModule* m = resourcesOf(module);
    uint16_t t = typeNumber(type);
    if (!m || !proc || !t) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    bool any = false;
    for (size_t i = 0; i < resourceCount(m); ++i) {
        ResourceEntry e;
        if (!resourceAt(m, i, &e) || e.type != t) continue;
        any = true;
        std::string name = e.named ? wideToAnsi(e.name) : std::string();
        // A named entry is passed in a buffer that lives only for this one call, so proc must copy
        // it to keep it. A numbered entry has its id in the pointer.
        LPSTR given = e.named ? name.data() : const_cast<LPSTR>(MAKEINTRESOURCEA(WORD(e.id)));
        if (!proc(module, type, given, param)) return FALSE;
    }
    if (!any) SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return any;
}

extern "C" int LoadStringA(HMODULE module, UINT id, LPSTR buffer, int size) {
    const ResourceModule* m = resourcesOf(module);
    std::u16string_view text;
    if (!buffer || size <= 0) return 0;
    // Emptied before the lookup, so the caller finds an empty string when the id is missing.
    buffer[0] = 0;
    if (!m || !resourceString(m, id, &text)) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    std::string narrow = wideToAnsi(text);
    // One byte is kept for the closing zero. With a size of 4, "Hello" becomes "Hel" and the
    // result is 3.
    size_t n = std::min(narrow.size(), size_t(size - 1));
    std::memcpy(buffer, narrow.data(), n);
    buffer[n] = 0;
    return int(n);
}
