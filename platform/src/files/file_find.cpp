// FindFirstFile and FindNextFile: '*' and '?' in the last part of a name, matched ignoring case.
#define _FILE_OFFSET_BITS 64
#include "file_internal.h"
#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <sys/stat.h>
#include "platform/wide_text.h"

using namespace vkfiles;

namespace {

// Lists the entries of one folder whose names match a wildcard pattern. The FindFirstFile calls
// reach findFirst, which reads the whole folder at once, sorts the matches and stores them in a
// FindSearch behind a handle; findNext then steps through that list, so files created later do not
// show up. Names stay UTF-8 inside and are converted just before fill copies them out. FindClose
// gives the handle back.
struct FoundFile {
    std::string name;  // UTF-8
    DWORD attributes;
    FILETIME written, accessed, changed;
    uint64_t size;
};

struct FindSearch : KernelObject {
    std::vector<FoundFile> found;
    size_t next = 0;
};

// With "*.txt" and "a.b.txt" the first dot matches, then 'b' differs from 't', so the pattern goes
// back to just after the star and the star takes one more character, until ".txt" fits the end.
bool matches(const char16_t* pattern, const char16_t* name) {
    // Iterative matching with one backtrack point for the last '*'.
    const char16_t *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == u'*') {
            star = ++pattern;
            resume = name;
        } else if (*pattern == u'?' || (*pattern && toUpper16(*pattern) == toUpper16(*name))) {
            ++pattern;
            ++name;
        } else if (star) {
            pattern = star;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == u'*') ++pattern;
    return !*pattern;
}

HANDLE findFirst(const std::string& path, FoundFile& first) {
    auto slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::u16string pattern = utf8ToUtf16(slash == std::string::npos ? path : path.substr(slash + 1));
    // Taken literally, this pattern would miss names without a dot, such as "Makefile".
    if (pattern == u"*.*") pattern = u"*";
    if (pattern.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    DIR* dir = opendir(folder.c_str());
    if (!dir) {
        SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : errorFromErrno(errno, folder));
        return INVALID_HANDLE_VALUE;
    }
    auto search = std::make_shared<FindSearch>();
    while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == ".." || !matches(pattern.c_str(), utf8ToUtf16(name).c_str())) continue;
        struct stat st;
        std::string full = folder + "/" + name;
        // stat follows a link; lstat then serves for a link whose target is gone. An entry that
        // vanished since readdir fails both and is skipped.
        if (stat(full.c_str(), &st) != 0 && lstat(full.c_str(), &st) != 0) continue;
        DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
        if (name[0] == '.') attributes |= FILE_ATTRIBUTE_HIDDEN;
        search->found.push_back({name, attributes, fileTimeFromTimespec(st.st_mtim), fileTimeFromTimespec(st.st_atim),
                                 fileTimeFromTimespec(st.st_ctim), static_cast<uint64_t>(st.st_size)});
    }
    closedir(dir);
    if (search->found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    // readdir gives no fixed order. The comparison is by bytes, so "B" comes before "a".
    std::sort(search->found.begin(), search->found.end(),
              [](const FoundFile& a, const FoundFile& b) { return a.name < b.name; });
    first = search->found[0];
    search->next = 1;
    return addHandle(search);
}

bool findNext(HANDLE handle, FoundFile& out) {
    auto search = findHandleOf<FindSearch>(handle);
    if (!search) return false;
    // The mutex keeps two threads on one handle from getting the same entry through next.
    std::lock_guard<std::mutex> hold(tableMutex());
    if (search->next >= search->found.size()) {
        SetLastError(ERROR_NO_MORE_FILES);
        return false;
    }
    out = search->found[search->next++];
    return true;
}

template <class Data, class Text>
void fill(Data* data, const FoundFile& found, const Text& name) {
    *data = Data{};
    data->dwFileAttributes = found.attributes;
    data->ftCreationTime = found.changed;
    data->ftLastAccessTime = found.accessed;
    data->ftLastWriteTime = found.written;
    data->nFileSizeHigh = static_cast<DWORD>(found.size >> 32);
    data->nFileSizeLow = static_cast<DWORD>(found.size);
    // The cleared structure and the limit of MAX_PATH - 1 units keep a terminator after the
    // longest name.
    size_t length = std::min<size_t>(name.size(), MAX_PATH - 1);
    std::copy(name.begin(), name.begin() + static_cast<ptrdiff_t>(length), data->cFileName);
}

template <class Char, class Data>
HANDLE findFirstAs(const Char* pattern, Data* data) {
    if (!pattern || !data) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    FoundFile first;
    HANDLE handle = findFirst(nativePath(pattern), first);
    if (handle != INVALID_HANDLE_VALUE) fill(data, first, fromNative<Char>(first.name));
    return handle;
}

template <class Char, class Data>
BOOL findNextAs(HANDLE handle, Data* data) {
    FoundFile found;
    if (!data || !findNext(handle, found)) return FALSE;
    fill(data, found, fromNative<Char>(found.name));
    return TRUE;
}

}  // namespace

extern "C" HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) { return findFirstAs(pattern, data); }
extern "C" HANDLE FindFirstFileW(LPCWSTR pattern, WIN32_FIND_DATAW* data) { return findFirstAs(pattern, data); }
// Char cannot be deduced from a handle and a data pointer, so it is named here.
extern "C" BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) { return findNextAs<char>(handle, data); }
extern "C" BOOL FindNextFileW(HANDLE handle, WIN32_FIND_DATAW* data) { return findNextAs<char16_t>(handle, data); }

extern "C" BOOL FindClose(HANDLE handle) {
    // The type is checked before the handle is taken out, so a handle of another kind stays open;
    // a null from takeHandle also counts as an invalid handle.
    if (!std::dynamic_pointer_cast<FindSearch>(findHandle(handle)) || !takeHandle(handle)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    return TRUE;
}
