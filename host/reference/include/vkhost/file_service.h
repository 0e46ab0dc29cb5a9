// The reference host's file service on POSIX files. Handles are small positive numbers; sharing
// modes and byte-range locks are enforced between all handles of the process, as the engine's
// file statements expect. Paths accept both '/' and '\\'.
#pragma once
#include <sys/types.h>
#include <map>
#include <string>
#include <vector>
#include "vkhost/service_base.h"

namespace vkhost {

// Path helpers shared by the file service and the hosts.
std::string toPosixPath(const char* path);
// The absolute, normalised form of a path that need not exist.
std::string absolutePath(const std::string& path);

class FileServiceImpl final : public CountedService<vkscript::FileService> {
public:
    ~FileServiceImpl();
    vkscript::FileHandle openFile(const char* path, int32_t openValue) override;
    vkscript::FileHandle openAlongPath(const char* path, int32_t openValue, const char* searchPath, char* foundPath,
                                       uint32_t foundCapacity) override;
    int32_t closeFile(vkscript::FileHandle file) override;
    int32_t writeFile(vkscript::FileHandle file, const void* buffer, uint32_t count) override;
    int32_t readFile(vkscript::FileHandle file, void* buffer, uint32_t count) override;
    int32_t seekFile(vkscript::FileHandle file, int32_t offset, vkscript::SeekOrigin origin) override;
    int32_t changeFolder(const char* path) override;
    int32_t currentFolder(int32_t drive, char* buffer, uint32_t capacity) override;
    int32_t changeDrive(int32_t drive) override;
    int32_t currentDrive(char* buffer, uint32_t capacity) override;
    int32_t fileDateTime(const char* path, vkscript::FileDateTime* result) override;
    int32_t fileLength(const char* path) override;
    int32_t makeFolder(const char* path) override;
    int32_t removeFolder(const char* path) override;
    int32_t deleteFile(const char* path) override;
    int32_t renameFile(const char* oldPath, const char* newPath) override;
    int32_t getAttributes(const char* path, uint16_t* attributes) override;
    int32_t setAttributes(const char* path, uint16_t attributes) override;
    int32_t findFirst(const char* pattern, uint16_t attributes, char* name, uint32_t capacity) override;
    int32_t findNext(char* name, uint32_t capacity) override;
    int32_t atEndOfFile(vkscript::FileHandle file) override;
    int32_t lockRange(vkscript::FileHandle file, uint32_t start, uint32_t length, int32_t lock) override;
    int32_t splitPath(const char* path, char* drive, char* folder, char* base, char* extension,
                      uint32_t capacity) override;
    int32_t joinPath(char* result, uint32_t capacity, const char* drive, const char* folder, const char* base,
                     const char* extension) override;
    int32_t cutToFolder(char* path) override;
    int32_t appendName(char* path, uint32_t capacity, const char* name) override;
    int32_t fullPath(const char* path, char* result, uint32_t capacity) override;

    size_t openHandles() const;

private:
    struct OpenFile {
        int fd = -1;
        dev_t device = 0;
        ino_t inode = 0;
        int access = 0;  // bit 0 read, bit 1 write
        int denies = 0;  // bit 0 read, bit 1 write
    };
    struct Lock {
        vkscript::FileHandle owner;
        uint64_t start, end;
    };
    OpenFile* fileOf(vkscript::FileHandle file);
    bool conflicts(dev_t device, ino_t inode, int access, int denies) const;
    bool isOpen(dev_t device, ino_t inode) const;

    std::vector<OpenFile> files_;  // handle = index + 1
    std::vector<Lock> locks_;
    std::vector<std::string> found_;  // the names of the search in progress
    size_t foundNext_ = 0;
};

}  // namespace vkhost
