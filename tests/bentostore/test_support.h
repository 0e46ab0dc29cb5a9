// Shared helpers of the storage-library tests: a scratch folder per test, names and byte helpers.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "omxcask/omxcask.h"
#include "platform/wide_text.h"
#include "scratch_folder.h"
#include "test_bytes.h"

// A fresh folder under /tmp for one test; no session may outlive the test.
class BentoFolder : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::u16string path(const std::string& leaf) const;
    std::string narrow(const std::string& leaf) const { return folder_ + "/" + leaf; }

    // Many commits flush many times: such tests keep their files in memory.
    explicit BentoFolder(bool inMemory = false) : scratch_("bento", inMemory ? memoryBackedFolder() : std::string()) {}
    ScratchFolder scratch_;
    const std::string folder_ = scratch_.path();
};

bool fileExists(const std::string& path);

// A new root in a new file (direct, read-write, exclusive unless a mode is given).
IStorage* createRoot(const std::u16string& name, DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
IStorage* openRoot(const std::u16string& name, DWORD mode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE);
void writeStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> readStream(IStorage* storage, const char16_t* name);
// The names of a storage's elements in enumeration order, with their types.
std::vector<std::pair<std::u16string, DWORD>> listElements(IStorage* storage);

// A container file whose root directory value holds exactly the given bytes (damaged on purpose),
// with an empty child storage object when asked; its directory records and their concatenation.
void writeContainerWithRootDirectory(const std::u16string& name, const std::vector<uint8_t>& directory,
                                     bool withChildObject = false);
std::vector<uint8_t> record(const std::u16string& name, DWORD type, DWORD key);
std::vector<uint8_t> join(std::initializer_list<std::vector<uint8_t>> parts);

// The two answers for a lack of memory: the library's own, and the container library's mapped.
inline bool isLackOfMemory(HRESULT hr) { return hr == E_OUTOFMEMORY || hr == STG_E_INSUFFICIENTMEMORY; }

inline constexpr DWORD RW_EXCL = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
inline constexpr DWORD READ_EXCL = STGM_READ | STGM_SHARE_EXCLUSIVE;
