// SearchPath over folder lists, and the OpenFile forms that test for a file or delete it.
#include "file_internal.h"
#include <cstdlib>
#include <sys/stat.h>
#include "platform/wide_text.h"

using namespace vkfiles;

namespace {

// The file's name as the folder spells it, matched ignoring case as Windows does; empty when absent.
std::string existingFile(const std::string& path) {
    struct stat st;
    // The exact spelling is tried first, so the slower folder search runs only when it fails. A
    // folder is not accepted as a file.
    if (stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode) ? std::string() : path;
    // FindFirstFileW would treat these characters as wildcards and could return some other file.
    if (path.find_first_of("*?") != std::string::npos) return {};
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wideFromNative(path).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return {};
    FindClose(search);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    auto slash = path.find_last_of('/');
    std::u16string leaf(found.cFileName);
    // The search result holds just the leaf, so the folder part is put back as the caller wrote
    // it.
    return (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + utf16ToUtf8(leaf);
}

// The first folder of the list holding `leaf`, as a full path; empty when none does.
std::string searchFolders(const std::string& folders, const std::string& leaf) {
    size_t start = 0;
    while (start <= folders.size()) {
        // Both separators are accepted, as a Win32 list uses ';' and the PATH variable here uses
        // ':'.
        size_t end = folders.find_first_of(";:", start);
        if (end == std::string::npos) end = folders.size();
        std::string folder = folders.substr(start, end - start);
        // Empty entries, such as the middle one in "/a;;/b", are skipped and do not stand for the
        // current folder.
        if (!folder.empty()) {
            std::string candidate = existingFile(folder + (folder.back() == '/' ? "" : "/") + leaf);
            if (!candidate.empty()) return candidate;
        }
        start = end + 1;
    }
    return {};
}

}  // namespace

extern "C" DWORD SearchPathA(LPCSTR path, LPCSTR name, LPCSTR extension, DWORD bufferLength, LPSTR buffer,
                             LPSTR* filePart) {
    if (filePart) *filePart = nullptr;
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string leaf = nativePathA(name);
    auto slash = leaf.find_last_of('/');
    // The dot is looked for from the last '/' on, so one in a folder name does not count:
    // "dir.d/tool" still gets the extension, "dir.d/tool.x" does not.
    if (extension && *extension && leaf.find('.', slash == std::string::npos ? 0 : slash) == std::string::npos)
        leaf += nativeFromAnsi(extension);
    std::string found;
    if (slash != std::string::npos) {
        found = existingFile(leaf);  // a name with a folder is only looked for there
    } else if (path) {
        found = searchFolders(nativePathA(path), leaf);
    } else {
        const char* system = getenv("PATH");
        // Without a list, the current folder is searched before the entries of PATH.
        found = searchFolders(currentFolder() + ";" + (system ? system : ""), leaf);
    }
    if (found.empty()) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return 0;
    }
    std::string ansi = ansiFromNative(found);
    // This call supplies the copying, the size result and the file part, so a buffer that is too
    // small gets the size needed.
    return GetFullPathNameA(ansi.c_str(), bufferLength, buffer, filePart);
}

// Handles just the styles that test for a file or delete it, and refuses a call with neither flag.
// If both are given, the delete is done.
extern "C" HFILE OpenFile(LPCSTR name, OFSTRUCT* info, UINT style) {
    if (!name || !info || !(style & (OF_EXIST | OF_DELETE))) {
        SetLastError(ERROR_INVALID_PARAMETER);
        if (info) info->nErrCode = ERROR_INVALID_PARAMETER;
        return HFILE_ERROR;
    }
    *info = OFSTRUCT{};
    info->cBytes = sizeof(OFSTRUCT);
    info->fFixedDisk = 1;
    // Filled in before the action, so the path is there on failure as well. A path too long for
    // the field leaves it empty, because copyOut writes nothing then.
    GetFullPathNameA(name, OFS_MAXPATHNAME, info->szPathName, nullptr);
    BOOL ok = (style & OF_DELETE) ? DeleteFileA(name) : GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES;
    if (!ok) {
        // Read right after the failed call, while the thread's last error still belongs to it.
        info->nErrCode = static_cast<WORD>(GetLastError());
        return HFILE_ERROR;
    }
    // No file is left open; 1 merely differs from HFILE_ERROR and is not a descriptor to use or
    // close.
    return 1;
}
