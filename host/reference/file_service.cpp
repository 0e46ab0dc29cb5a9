// File service: POSIX files with process-wide sharing and locks, folders, attributes, search.
#include "vkhost/file_service.h"
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace vkhost {

namespace fe = vkscript::file_error;
namespace fa = vkscript::file_attribute;

namespace {

// Access and denial masks share these two bits, so one AND tells whether an open wants something
// that another open denies.
constexpr int readBit = 1, writeBit = 2;

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// Cuts the last part off path and asks whether the rest is a folder: "a/b" asks about "a", "/x"
// about "/", and a bare "x" about ".". Only '/' is looked for, so the path must have been through
// toPosixPath first.
bool folderExists(const std::string& path) {
    std::string::size_type cut = path.find_last_of('/');
    std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : path.substr(0, cut);
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The failure answer for errno after an operation on path.
int32_t failureOf(int error, const std::string& path) {
    // ENOENT is the same whether the file or its folder is missing, so folderExists looks at the
    // disk to tell them apart. That stat can change errno, which is why the error comes in as a
    // value taken beforehand.
    switch (error) {
        case ENOENT:
            return folderExists(path) ? fe::notFound : fe::pathNotFound;
        case ENOTDIR:
            return fe::pathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case ETXTBSY:
            return fe::access;
        case EEXIST:
        case ENOTEMPTY:
            return fe::exists;
        case EXDEV:
            return fe::crossDevice;
        default:
            return fe::generic;
    }
}

// Copies text with its terminator or writes nothing at all: a capacity of 4 takes "abc" but
// refuses "abcd". A null buffer is refused too.
int32_t copyOut(const std::string& text, char* buffer, uint32_t capacity) {
    if (!buffer || text.size() >= capacity) return fe::generic;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 0;
}

std::string textOf(const char* p) { return p ? std::string(p) : std::string(); }

}  // namespace

// A null path becomes an empty string here, so the file calls built on it fail with an ordinary
// error instead of reading through null.
std::string toPosixPath(const char* path) {
    std::string p = textOf(path);
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// Works on the text alone: links are not followed and the path need not exist. "/a/b/../c//./d"
// becomes "/a/c/d", and a ".." at the root is dropped. If the current folder cannot be read, a
// relative path comes back with only its slashes changed.
std::string absolutePath(const std::string& path) {
    std::string p = path;
    std::replace(p.begin(), p.end(), '\\', '/');
    if (p.empty() || p[0] != '/') {
        char cwd[4096];
        if (!getcwd(cwd, sizeof cwd)) return p;
        p = std::string(cwd) + "/" + p;
    }
    std::vector<std::string> parts;
    size_t i = 0;
    // The bound includes p.size() so that a path ending in '/' finishes on an empty part, which is
    // dropped; i then becomes p.size() + 1 and ends the loop.
    while (i <= p.size()) {
        size_t j = p.find('/', i);
        if (j == std::string::npos) j = p.size();
        std::string part = p.substr(i, j - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

FileServiceImpl::~FileServiceImpl() {
    for (OpenFile& f : files_)
        if (f.fd >= 0) ::close(f.fd);
}

// A handle is the slot index plus one, so 0 and the negative error codes can never name a file.
// The pointer goes into files_, so it must not be kept across an openFile, which may grow the
// vector.
FileServiceImpl::OpenFile* FileServiceImpl::fileOf(vkscript::FileHandle file) {
    if (file <= 0 || static_cast<size_t>(file) > files_.size()) return nullptr;
    OpenFile& f = files_[file - 1];
    return f.fd >= 0 ? &f : nullptr;
}

size_t FileServiceImpl::openHandles() const {
    return std::count_if(files_.begin(), files_.end(), [](const OpenFile& f) { return f.fd >= 0; });
}

// Files are matched by device and inode, so two spellings of a path or two hard links count as one
// file. The test runs both ways: the new access against what earlier opens deny, and earlier
// access against what the new open denies. With a file open as read and denying write (2), a new
// read-write open (3) conflicts because 3 & 2 is not 0.
bool FileServiceImpl::conflicts(dev_t device, ino_t inode, int access, int denies) const {
    for (const OpenFile& f : files_) {
        if (f.fd < 0 || f.device != device || f.inode != inode) continue;
        if ((access & f.denies) || (f.access & denies)) return true;
    }
    return false;
}

bool FileServiceImpl::isOpen(dev_t device, ino_t inode) const {
    return std::any_of(files_.begin(), files_.end(),
                       [&](const OpenFile& f) { return f.fd >= 0 && f.device == device && f.inode == inode; });
}

// Answers a positive handle or an error code. The low two bits of openValue select the access, and
// the bits under 0x70 select what other opens of the same file are denied; a sharing value not
// listed in the switch denies nothing.
vkscript::FileHandle FileServiceImpl::openFile(const char* path, int32_t openValue) {
    if (!path || !*path) return fe::generic;
    std::string file = toPosixPath(path);
    int accessCode = openValue & 3;
    if (accessCode == 3) return fe::generic;
    int access = accessCode == vkscript::file_open::read    ? readBit
                 : accessCode == vkscript::file_open::write ? writeBit
                                                            : readBit | writeBit;
    bool create = openValue & vkscript::file_open::create;
    int denies = 0;
    switch (openValue & 0x70) {
        case vkscript::file_open::shareExclusive:
            denies = readBit | writeBit;
            break;
        case vkscript::file_open::shareDenyWrite:
            denies = writeBit;
            break;
        case vkscript::file_open::shareDenyRead:
            denies = readBit;
            break;
        default:
            break;
    }
    struct stat st {};
    bool exists = stat(file.c_str(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode)) return fe::access;
    // This check must come before the open call, because O_TRUNC would empty a file that another
    // handle is still using.
    if (exists && conflicts(st.st_dev, st.st_ino, access, denies)) return fe::access;
    int flags = (access == (readBit | writeBit)) ? O_RDWR : (access & writeBit) ? O_WRONLY : O_RDONLY;
    if (create) flags |= O_CREAT | O_TRUNC;
    // O_CLOEXEC keeps the descriptor out of programs the process starts. The mode 0666 is still
    // narrowed by the process's umask.
    int fd = ::open(file.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0) return failureOf(errno, file);
    // Reads the identity again from the descriptor: a file created just now had none when stat ran
    // above, and later conflict and lock checks depend on it.
    fstat(fd, &st);
    OpenFile entry{fd, st.st_dev, st.st_ino, access, denies};
    // The first free slot is reused, so the number of a closed handle can come back for another
    // file.
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].fd < 0) {
            files_[i] = entry;
            return static_cast<vkscript::FileHandle>(i + 1);
        }
    files_.push_back(entry);
    return static_cast<vkscript::FileHandle>(files_.size());
}

// Tries the path as given, then each folder of the ';' separated searchPath, but only when the
// name has no folder part and the first answer was notFound. On success foundPath, if given,
// receives the absolute path of the file opened.
vkscript::FileHandle FileServiceImpl::openAlongPath(const char* path, int32_t openValue, const char* searchPath,
                                                    char* foundPath, uint32_t foundCapacity) {
    if (!path || !*path) return fe::generic;
    std::string file = toPosixPath(path);
    vkscript::FileHandle handle = openFile(file.c_str(), openValue);
    std::string opened = file;
    bool hasFolder = file.find('/') != std::string::npos;
    if (handle == fe::notFound && !hasFolder && searchPath) {
        std::string folders = searchPath;
        size_t i = 0;
        // The loop ends at the first folder where the open succeeds. An error other than notFound
        // is remembered but does not stop the search; a later success or a later such error
        // replaces it.
        while (i <= folders.size() && handle < 0) {
            size_t j = folders.find(';', i);
            if (j == std::string::npos) j = folders.size();
            std::string folder = toPosixPath(folders.substr(i, j - i).c_str());
            i = j + 1;
            if (folder.empty()) continue;
            std::string candidate = folder + (isSeparator(folder.back()) ? "" : "/") + file;
            vkscript::FileHandle tried = openFile(candidate.c_str(), openValue);
            if (tried != fe::notFound) {
                handle = tried;
                opened = candidate;
            }
        }
    }
    // The caller gets either both handle and path or neither, so a path that does not fit closes
    // the file again.
    if (handle > 0 && foundPath && copyOut(absolutePath(opened), foundPath, foundCapacity) < 0) {
        closeFile(handle);
        return fe::generic;
    }
    return handle;
}

int32_t FileServiceImpl::closeFile(vkscript::FileHandle file) {
    OpenFile* f = fileOf(file);
    if (!f) return fe::generic;
    // Locks name their owner by handle number, and that number can be given out again, so they
    // have to go before the slot is freed.
    locks_.erase(std::remove_if(locks_.begin(), locks_.end(), [&](const Lock& l) { return l.owner == file; }),
                 locks_.end());
    // The result is held back so that the slot is cleared even when close reports an error.
    int answer = ::close(f->fd);
    *f = OpenFile{};
    return answer == 0 ? 0 : fe::generic;
}

// Answers the bytes written, which may be fewer than count if an error comes after some were
// written; -1 means that none were. A write cut short by a signal is tried again.
int32_t FileServiceImpl::writeFile(vkscript::FileHandle file, const void* buffer, uint32_t count) {
    OpenFile* f = fileOf(file);
    if (!f || !(f->access & writeBit) || (!buffer && count)) return -1;
    const char* p = static_cast<const char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::write(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return done ? static_cast<int32_t>(done) : -1;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// Keeps reading until count is reached, since one read may deliver less. A short count means the
// end of the file or an error after some bytes; 0 for a nonzero count means the end was already
// reached.
int32_t FileServiceImpl::readFile(vkscript::FileHandle file, void* buffer, uint32_t count) {
    OpenFile* f = fileOf(file);
    if (!f || !(f->access & readBit) || (!buffer && count)) return -1;
    char* p = static_cast<char*>(buffer);
    uint32_t done = 0;
    while (done < count) {
        ssize_t n = ::read(f->fd, p + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return done ? static_cast<int32_t>(done) : -1;
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    return static_cast<int32_t>(done);
}

// Answers the new position counted from the start of the file, whatever the origin. An origin
// other than begin or current is taken as the end.
int32_t FileServiceImpl::seekFile(vkscript::FileHandle file, int32_t offset, vkscript::SeekOrigin origin) {
    OpenFile* f = fileOf(file);
    if (!f) return fe::generic;
    int whence = origin == vkscript::SeekOrigin::begin     ? SEEK_SET
                 : origin == vkscript::SeekOrigin::current ? SEEK_CUR
                                                           : SEEK_END;
    off_t at = lseek(f->fd, offset, whence);
    return at < 0 ? fe::generic : static_cast<int32_t>(at);
}

// The current folder belongs to the whole process, so this changes how every later relative path
// is resolved, in other services as well.
int32_t FileServiceImpl::changeFolder(const char* path) {
    std::string p = toPosixPath(path);
    return chdir(p.c_str()) == 0 ? 0 : fe::generic;
}

int32_t FileServiceImpl::currentFolder(int32_t, char* buffer, uint32_t capacity) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return fe::generic;
    return copyOut(cwd, buffer, capacity);
}

// One file tree and no drive letters: every drive is the current one.
int32_t FileServiceImpl::changeDrive(int32_t drive) { return drive >= 1 && drive <= 26 ? 0 : fe::generic; }

int32_t FileServiceImpl::currentDrive(char* buffer, uint32_t capacity) { return copyOut("/", buffer, capacity); }

// Gives the last modification in local time. The C library counts years from 1900 and months from
// 0, so 124 and 2 become 2024 and 3. A null result still tells whether the path exists.
int32_t FileServiceImpl::fileDateTime(const char* path, vkscript::FileDateTime* result) {
    std::string p = toPosixPath(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return failureOf(errno, p);
    std::tm tm{};
    time_t changed = st.st_mtime;
    localtime_r(&changed, &tm);
    if (result)
        *result = {static_cast<uint16_t>(tm.tm_year + 1900), static_cast<uint16_t>(tm.tm_mon + 1),
                   static_cast<uint16_t>(tm.tm_mday),        static_cast<uint16_t>(tm.tm_hour),
                   static_cast<uint16_t>(tm.tm_min),         static_cast<uint16_t>(tm.tm_sec)};
    return 0;
}

int32_t FileServiceImpl::fileLength(const char* path) {
    std::string p = toPosixPath(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return failureOf(errno, p);
    // The length has to fit a signed 32-bit answer, so a file of 2147483648 bytes or more gets an
    // error instead of a wrapped number.
    if (S_ISDIR(st.st_mode) || st.st_size > INT32_MAX) return fe::generic;
    return static_cast<int32_t>(st.st_size);
}

int32_t FileServiceImpl::makeFolder(const char* path) {
    std::string p = toPosixPath(path);
    return mkdir(p.c_str(), 0777) == 0 ? 0 : failureOf(errno, p);
}

int32_t FileServiceImpl::removeFolder(const char* path) {
    std::string p = toPosixPath(path);
    return rmdir(p.c_str()) == 0 ? 0 : failureOf(errno, p);
}

int32_t FileServiceImpl::deleteFile(const char* path) {
    std::string p = toPosixPath(path);
    struct stat st {};
    // POSIX would let an open file be unlinked, so files_ is consulted first. When stat fails,
    // unlink still runs and supplies the error.
    if (stat(p.c_str(), &st) == 0 && isOpen(st.st_dev, st.st_ino)) return fe::access;
    return unlink(p.c_str()) == 0 ? 0 : failureOf(errno, p);
}

int32_t FileServiceImpl::renameFile(const char* oldPath, const char* newPath) {
    std::string from = toPosixPath(oldPath), to = toPosixPath(newPath);
    struct stat st {};
    if (stat(from.c_str(), &st) != 0) return failureOf(errno, from);
    if (isOpen(st.st_dev, st.st_ino)) return fe::exists;
    // rename would silently replace an existing target, hence this check. lstat makes a link count
    // as existing even when what it points to is gone.
    if (lstat(to.c_str(), &st) == 0) return fe::exists;
    // The source was found above, so a missing path at this point is judged by the target's
    // folder.
    return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : failureOf(errno, to);
}

int32_t FileServiceImpl::getAttributes(const char* path, uint16_t* attributes) {
    std::string p = toPosixPath(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return failureOf(errno, p);
    uint16_t a = S_ISDIR(st.st_mode) ? fa::directory : fa::archive;
    // Read-only reflects the owner's write permission bit, not whether this process could really
    // write.
    if (!(st.st_mode & S_IWUSR)) a |= fa::readOnly;
    std::string::size_type cut = p.find_last_of('/');
    std::string name = cut == std::string::npos ? p : p.substr(cut + 1);
    // A leading dot marks a hidden entry, as is usual on POSIX; "." and ".." are left out because
    // they name folders, not hidden entries.
    if (name.size() > 1 && name[0] == '.' && name != "..") a |= fa::hidden;
    if (attributes) *attributes = a;
    return 0;
}

// Only the read-only attribute has an effect. Setting it removes write permission for everyone,
// while clearing it gives it back to the owner alone: 0664 becomes 0444 and then 0644.
int32_t FileServiceImpl::setAttributes(const char* path, uint16_t attributes) {
    std::string p = toPosixPath(path);
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return failureOf(errno, p);
    mode_t mode = st.st_mode & 07777;
    mode = (attributes & fa::readOnly) ? (mode & ~mode_t(0222)) : (mode | S_IWUSR);
    return chmod(p.c_str(), mode) == 0 ? 0 : failureOf(errno, p);
}

// Collects every match at once into found_, which findNext then hands out, so a new search
// discards the one before it. Wildcards work only in the last part of the pattern; an empty last
// part means "*".
int32_t FileServiceImpl::findFirst(const char* pattern, uint16_t attributes, char* name, uint32_t capacity) {
    found_.clear();
    foundNext_ = 0;
    std::string p = toPosixPath(pattern);
    std::string::size_type cut = p.find_last_of('/');
    std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : p.substr(0, cut);
    std::string wanted = cut == std::string::npos ? p : p.substr(cut + 1);
    if (wanted.empty()) wanted.assign(1, '*');
    DIR* dir = opendir(folder.c_str());
    if (!dir) return errno == ENOENT || errno == ENOTDIR ? fe::pathNotFound : fe::access;
    while (dirent* entry = readdir(dir)) {
        std::string entryName = entry->d_name;
        // Case is ignored, and FNM_PERIOD means a leading dot must be matched by a dot in the
        // pattern, so "*" does not find ".profile" even when hidden entries are asked for.
        if (fnmatch(wanted.c_str(), entryName.c_str(), FNM_CASEFOLD | FNM_PERIOD) != 0) continue;
        uint16_t a = 0;
        std::string full = folder + "/" + entryName;
        // An entry whose attributes cannot be read, such as a link to nothing, is left out without
        // ending the search.
        if (getAttributes(full.c_str(), &a) != 0) continue;
        // Folders, hidden and system entries only when asked for; ordinary files always.
        if ((a & (fa::directory | fa::hidden | fa::system)) & ~attributes) continue;
        found_.push_back(entryName);
    }
    closedir(dir);
    // readdir promises no order; sorting makes the results repeatable.
    std::sort(found_.begin(), found_.end());
    return findNext(name, capacity);
}

// Answers notFound once the list is used up, which is also how findFirst reports no match. The
// position advances even if the name does not fit the buffer, so the next call gives the following
// name.
int32_t FileServiceImpl::findNext(char* name, uint32_t capacity) {
    if (foundNext_ >= found_.size()) return fe::notFound;
    return copyOut(found_[foundNext_++], name, capacity);
}

int32_t FileServiceImpl::atEndOfFile(vkscript::FileHandle file) {
    OpenFile* f = fileOf(file);
    // A bad handle counts as being at the end, so a loop that reads until the end stops.
    if (!f) return 1;
    struct stat st {};
    // Moving by 0 from the current position only asks where the file stands.
    off_t at = lseek(f->fd, 0, SEEK_CUR);
    return fstat(f->fd, &st) != 0 || at >= st.st_size ? 1 : 0;
}

// Locks are entries in locks_ and are not passed to the system; readFile and writeFile do not look
// at them.
int32_t FileServiceImpl::lockRange(vkscript::FileHandle file, uint32_t start, uint32_t length, int32_t lock) {
    OpenFile* f = fileOf(file);
    if (!f || length == 0) return fe::generic;
    // The range is half open and 64 bits wide, so start 4294967295 with length 1 ends at
    // 4294967296 without wrapping.
    uint64_t from = start, to = uint64_t(start) + length;
    if (!lock) {
        // Unlocking needs the same handle and exactly the same range; part of a locked range
        // cannot be released.
        auto it = std::find_if(locks_.begin(), locks_.end(),
                               [&](const Lock& l) { return l.owner == file && l.start == from && l.end == to; });
        if (it == locks_.end()) return fe::generic;
        locks_.erase(it);
        return 0;
    }
    for (const Lock& l : locks_) {
        // Indexing by owner is valid because closeFile removes a handle's locks before freeing its
        // slot. Ranges that only touch, such as 0 to 10 and 10 to 20, do not overlap, but an
        // overlap is refused even when the same handle holds both.
        OpenFile& other = files_[l.owner - 1];
        if (other.device == f->device && other.inode == f->inode && l.start < to && from < l.end) return fe::access;
    }
    locks_.push_back({file, from, to});
    return 0;
}

// Splits the text without touching the disk and leaves separators as they are: "C:\dir\a.tar.gz"
// gives "C:", "\dir\", "a.tar" and ".gz". Null buffers are skipped, and capacity applies to each
// of the others.
int32_t FileServiceImpl::splitPath(const char* path, char* drive, char* folder, char* base, char* extension,
                                   uint32_t capacity) {
    std::string p = textOf(path);
    std::string d, rest = p;
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) {
        d = p.substr(0, 2);
        rest = p.substr(2);
    }
    std::string::size_type cut = rest.find_last_of("/\\");
    std::string dir = cut == std::string::npos ? "" : rest.substr(0, cut + 1);
    std::string name = cut == std::string::npos ? rest : rest.substr(cut + 1);
    std::string::size_type dot = name.find_last_of('.');
    // A dot in first place belongs to the name, so ".profile" has no extension.
    std::string b = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    std::string e = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    int32_t answer = 0;
    if (drive) answer |= copyOut(d, drive, capacity);
    if (folder) answer |= copyOut(dir, folder, capacity);
    if (base) answer |= copyOut(b, base, capacity);
    if (extension) answer |= copyOut(e, extension, capacity);
    return answer ? fe::generic : 0;
}

// Adds a separator or a dot only where one is missing: "C:", "dir", "name" and "txt" give
// "C:dir/name.txt". An empty folder adds no separator. The text is complete before it is copied,
// so result may be one of the inputs.
int32_t FileServiceImpl::joinPath(char* result, uint32_t capacity, const char* drive, const char* folder,
                                  const char* base, const char* extension) {
    std::string out = textOf(drive);
    std::string dir = textOf(folder);
    out += dir;
    if (!dir.empty() && !isSeparator(dir.back())) out += '/';
    out += textOf(base);
    std::string e = textOf(extension);
    if (!e.empty() && e[0] != '.') out += '.';
    out += e;
    return copyOut(out, result, capacity);
}

// Shortens the path in place: "/a/b" becomes "/a", "/a" becomes "/", and a name without a
// separator becomes empty.
int32_t FileServiceImpl::cutToFolder(char* path) {
    if (!path) return fe::generic;
    char* last = nullptr;
    for (char* p = path; *p; ++p)
        if (isSeparator(*p)) last = p;
    if (!last) {
        path[0] = 0;
    } else if (last == path) {
        path[1] = 0;  // the root keeps its separator
    } else {
        *last = 0;
    }
    return 0;
}

int32_t FileServiceImpl::appendName(char* path, uint32_t capacity, const char* name) {
    if (!path || !name) return fe::generic;
    // Building in a copy leaves path unchanged when the joined text does not fit.
    std::string out = path;
    if (!out.empty() && !isSeparator(out.back())) out += '/';
    out += name;
    return copyOut(out, path, capacity);
}

int32_t FileServiceImpl::fullPath(const char* path, char* result, uint32_t capacity) {
    if (!path || !*path) return fe::generic;
    return copyOut(absolutePath(path), result, capacity);
}

}  // namespace vkhost
