// The one way a test gets a place for its files: a fresh folder under TMPDIR (or /tmp, or a base
// asked for), named after the test's process so parallel runs never meet, removed with everything
// in it when its owner goes.
#pragma once
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

// A folder held in memory where there is one (flushes cost no disk time), else "" (the default).
inline std::string memoryBackedFolder() {
    std::error_code ignored;
    return std::filesystem::is_directory("/dev/shm", ignored) ? "/dev/shm" : "";
}

class ScratchFolder {
public:
    // Makes <base>/<prefix><pid>-XXXXXX, the base $TMPDIR when none is given; made() tells whether
    // that worked.
    explicit ScratchFolder(const std::string& prefix, const std::string& base = "") {
        std::string pattern = (base.empty() ? root() : base) + "/" + prefix + std::to_string(getpid()) + "-XXXXXX";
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
    static std::string root() {
        const char* tmp = std::getenv("TMPDIR");
        std::string folder = tmp && *tmp ? tmp : "/tmp";
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        return folder;
    }

    std::string path_;
};
