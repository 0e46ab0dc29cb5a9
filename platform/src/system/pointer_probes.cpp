// Pointer probes from the mapping permissions of the process, asked of the kernel without
// touching the memory: reading goes through a pipe write (EFAULT when the page cannot be read),
// writing through an atomic add of 0 by the futex call (EFAULT when the page cannot be written),
// running through /proc/self/maps.
#include "platform/pointer_probes.h"
#include <fcntl.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr uintptr_t kLowestValidAddress = 0x10000;

uintptr_t pageSize() {
    static const uintptr_t size = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// The permission letters ("rwxp") of the mapping that holds `address`; empty when none does.
std::string mappingPermissions(uintptr_t address) {
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (!maps) return {};
    std::string found;
    unsigned long long start, end;
    char permissions[8];
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        if (std::sscanf(line, "%llx-%llx %7s", &start, &end, permissions) != 3) continue;
        if (address >= start && address < end) { found = permissions; break; }
    }
    std::fclose(maps);
    return found;
}

class ReadProbe {
public:
    ReadProbe() {
        if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    }
    // The raw system call, so that no sanitizer looks at the probed byte.
    bool readable(uintptr_t address) {
        if (pipe_[1] < 0) return mappingPermissions(address).compare(0, 1, "r") == 0;
        std::lock_guard<std::mutex> hold(mutex_);
        if (syscall(SYS_write, pipe_[1], reinterpret_cast<const void*>(address), 1) != 1) return false;
        char drained;
        syscall(SYS_read, pipe_[0], &drained, 1);
        return true;
    }

private:
    int pipe_[2];
    std::mutex mutex_;
};

bool readableByte(uintptr_t address) {
    static ReadProbe probe;
    return probe.readable(address);
}

// The aligned word that holds `address` gets 0 added atomically, which needs write permission
// and changes nothing, even while another thread writes the same word.
bool writableByte(uintptr_t address) {
    int unused = 0;
    auto* word = reinterpret_cast<int*>(address & ~uintptr_t(3));
    return syscall(SYS_futex, &unused, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr, word,
                   FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0)) >= 0;
}

// One byte of every page of the range passes `probe`.
template <class Probe> bool rangePasses(const void* address, UINT_PTR size, Probe probe) {
    auto start = reinterpret_cast<uintptr_t>(address);
    if (start < kLowestValidAddress) return false;
    uintptr_t last = start + (size - 1);
    if (last < start) return false;
    uintptr_t mask = ~(pageSize() - 1);
    for (uintptr_t page = start & mask;; page += pageSize()) {
        if (!probe(page < start ? start : page)) return false;
        if (page == (last & mask)) return true;
    }
}

// Scans for the terminator, probing each page as the scan enters it; the memory is read only
// after its page passed, wherever the text's owner put it.
template <class Char>
__attribute__((no_sanitize("address"))) bool stringReadable(const Char* text, UINT_PTR maxCharacters) {
    auto start = reinterpret_cast<uintptr_t>(text);
    if (start < kLowestValidAddress) return false;
    uintptr_t mask = pageSize() - 1;
    auto entersPage = [&](uintptr_t byte) { return byte == start || (byte & mask) == 0; };
    for (UINT_PTR n = 0; n < maxCharacters; ++n) {
        uintptr_t at = start + n * sizeof(Char);
        if (at < start || at + (sizeof(Char) - 1) < at) return false;  // runs past the top
        for (uintptr_t byte = at; byte != at + sizeof(Char); ++byte)
            if (entersPage(byte) && !readableByte(byte)) return false;
        if (*reinterpret_cast<const volatile Char*>(at) == 0) return true;
    }
    return true;
}

}  // namespace

extern "C" {

BOOL IsBadReadPtr(const void* address, UINT_PTR size) {
    return size && !rangePasses(address, size, readableByte) ? TRUE : FALSE;
}

BOOL IsBadWritePtr(LPVOID address, UINT_PTR size) {
    return size && !rangePasses(address, size, writableByte) ? TRUE : FALSE;
}

BOOL IsBadCodePtr(FARPROC address) {
    auto at = reinterpret_cast<uintptr_t>(address);
    if (at < kLowestValidAddress) return TRUE;
    std::string permissions = mappingPermissions(at);
    return permissions.size() >= 3 && permissions[2] == 'x' ? FALSE : TRUE;
}

BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR maxCharacters) {
    return maxCharacters && !stringReadable(text, maxCharacters) ? TRUE : FALSE;
}

BOOL IsBadStringPtrW(LPCWSTR text, UINT_PTR maxCharacters) {
    return maxCharacters && !stringReadable(text, maxCharacters) ? TRUE : FALSE;
}

}  // extern "C"
