// A fresh folder (under /tmp unless asked) for a test, removed with everything in it when its owner goes.
#pragma once
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A folder held in memory where there is one (flushes cost no disk time), else /tmp.
inline std::string memoryBackedFolder() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "/tmp";
}

class ScratchFolder {
public:
    // Makes <base>/<prefix>XXXXXX; made() tells whether that worked.
    explicit ScratchFolder(const std::string& prefix, const std::string& base = "/tmp") {
        std::string pattern = base + "/" + prefix + "XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back(0);
        if (mkdtemp(name.data())) path_ = name.data();
    }
    ~ScratchFolder() {
        std::error_code ignored;
        if (made()) std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool made() const { return !path_.empty(); }
    const std::string& path() const { return path_; }
    std::string at(const std::string& leaf) const { return path_ + "/" + leaf; }

private:
    std::string path_;
};
