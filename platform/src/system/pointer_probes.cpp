// Pointer probes from the mapping permissions of the process, asked of the kernel without
// touching the memory: reading through a pipe write of one byte per page (EFAULT or a short write
// at a page that cannot be read), writing through an atomic add of 0 by the futex call (EFAULT at
// a page that cannot be written), running through /proc/self/maps. Memory that is read-write for
// as long as it is in use (the caller's stack, the main heap) is answered without a system call.
#include "platform/pointer_probes.h"
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <cstring>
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
        if (address >= start && address < end) {
            found = permissions;
            break;
        }
    }
    std::fclose(maps);
    return found;
}

// The first byte of every page of [start, last], `start` for the first page, while `visit` says yes.
template <class Visit>
bool everyPage(uintptr_t start, uintptr_t last, Visit visit) {
    uintptr_t mask = ~(pageSize() - 1);
    for (uintptr_t page = start & mask;; page += pageSize()) {
        if (!visit(page < start ? start : page)) return false;
        if (page == (last & mask)) return true;
    }
}

uintptr_t askStackTop() {
    pthread_attr_t attributes;
    if (pthread_getattr_np(pthread_self(), &attributes) != 0) return 1;
    void* low = nullptr;
    size_t size = 0;
    bool got = pthread_attr_getstack(&attributes, &low, &size) == 0;
    pthread_attr_destroy(&attributes);
    return got ? reinterpret_cast<uintptr_t>(low) + size : 1;
}

// The top of the calling thread's stack (1 when unknown), asked once per thread and then read
// without a call.
uintptr_t threadStackTop() {
    static thread_local uintptr_t top __attribute__((tls_model("initial-exec"))) = 0;
    if (!top) top = askStackTop();
    return top;
}

// The start of the main heap (the "[heap]" mapping below the program break), 0 while there is
// none. Looked up again only when the break has moved since the last look found none.
uintptr_t mainHeapStart(uintptr_t brk) {
    static std::atomic<uintptr_t> start{0}, lookedAtBreak{0};
    uintptr_t known = start.load(std::memory_order_relaxed);
    if (known || lookedAtBreak.load(std::memory_order_relaxed) == brk) return known;
    FILE* maps = std::fopen("/proc/self/maps", "re");
    if (maps) {
        unsigned long long low, high;
        char line[512];
        while (std::fgets(line, sizeof line, maps)) {
            if (std::strstr(line, "[heap]") && std::sscanf(line, "%llx-%llx", &low, &high) == 2 && brk >= low &&
                brk <= high) {
                known = uintptr_t(low);
                break;
            }
        }
        std::fclose(maps);
    }
    start.store(known, std::memory_order_relaxed);
    lookedAtBreak.store(brk, std::memory_order_relaxed);
    return known;
}

// The main heap as last seen: [low, high) below the program break. The break is asked for again
// when a range lies above it; a break that moved down gave back only freed memory.
std::atomic<uintptr_t> heapLow{0}, heapHigh{0};

bool inMainHeap(uintptr_t start, uintptr_t last) {
    if (start >= heapLow.load(std::memory_order_relaxed) && last < heapHigh.load(std::memory_order_relaxed))
        return true;
    auto brk = reinterpret_cast<uintptr_t>(sbrk(0));
    if (brk == uintptr_t(-1)) return false;
    uintptr_t low = mainHeapStart(brk);
    if (!low) return false;
    heapLow.store(low, std::memory_order_relaxed);
    heapHigh.store(brk, std::memory_order_relaxed);
    return start >= low && last < brk;
}

// True when [start, last] lies where memory stays read-write while it is in use: the calling
// thread's stack from the current frame up (its callers' frames), or the main heap below the
// program break (which gives back only freed memory at its top, and freed memory is not told
// apart from live memory anyway). Anything else is asked of the kernel.
inline __attribute__((always_inline)) bool knownReadWrite(uintptr_t start, uintptr_t last) {
    auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (start >= frame && last < threadStackTop()) return true;
    return inMainHeap(start, last);
}

class ReadProbe {
public:
    ReadProbe() {
        if (pipe2(pipe_, O_NONBLOCK | O_CLOEXEC) != 0) pipe_[0] = pipe_[1] = -1;
    }
    // One byte per page goes into the pipe, a batch of pages per write, through the raw system
    // call so that no sanitizer looks at the probed bytes. A batch stays below the pipe's
    // capacity, so the write only stops short at a page it cannot read.
    bool readable(uintptr_t start, uintptr_t last) {
        if (pipe_[1] < 0)
            return everyPage(start, last, [](uintptr_t at) { return mappingPermissions(at).compare(0, 1, "r") == 0; });
        std::lock_guard<std::mutex> hold(mutex_);
        size_t count = 0;
        auto flush = [&] {
            long written = syscall(SYS_writev, pipe_[1], batch_, count);
            if (written > 0) syscall(SYS_read, pipe_[0], drained_, size_t(written));
            bool all = written == long(count);
            count = 0;
            return all;
        };
        bool passed = everyPage(start, last, [&](uintptr_t at) {
            batch_[count++] = iovec{reinterpret_cast<void*>(at), 1};
            return count < kBatch || flush();
        });
        return passed && (count == 0 || flush());
    }

private:
    static constexpr size_t kBatch = 1024;  // the most a writev takes (IOV_MAX)
    int pipe_[2];
    std::mutex mutex_;
    iovec batch_[kBatch];
    char drained_[kBatch];
};

bool readableRange(uintptr_t start, uintptr_t last) {
    if (knownReadWrite(start, last)) return true;
    // On the heap when first needed: its buffers in the library's zeroed data would take a
    // mapping of their own at every program's start.
    static ReadProbe& probe = *new ReadProbe;
    return probe.readable(start, last);
}

// The aligned word that holds `address` gets 0 added atomically, which needs write permission
// and changes nothing, even while another thread writes the same word.
bool writableByte(uintptr_t address) {
    int unused = 0;
    auto* word = reinterpret_cast<int*>(address & ~uintptr_t(3));
    return syscall(SYS_futex, &unused, FUTEX_WAKE_OP | FUTEX_PRIVATE_FLAG, 0, nullptr, word,
                   FUTEX_OP(FUTEX_OP_ADD, 0, FUTEX_OP_CMP_EQ, 0)) >= 0;
}

// The range [address, address + size) with size > 0, when it lies above the low addresses and
// does not run past the top; false otherwise.
bool rangeBounds(const void* address, UINT_PTR size, uintptr_t& start, uintptr_t& last) {
    start = reinterpret_cast<uintptr_t>(address);
    last = start + (size - 1);
    return start >= kLowestValidAddress && last >= start;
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
            if (entersPage(byte) && !readableRange(byte, byte)) return false;
        if (*reinterpret_cast<const volatile Char*>(at) == 0) return true;
    }
    return true;
}

}  // namespace

extern "C" {

BOOL IsBadReadPtr(const void* address, UINT_PTR size) {
    uintptr_t start, last;
    if (!size) return FALSE;
    return rangeBounds(address, size, start, last) && readableRange(start, last) ? FALSE : TRUE;
}

BOOL IsBadWritePtr(LPVOID address, UINT_PTR size) {
    uintptr_t start, last;
    if (!size) return FALSE;
    if (!rangeBounds(address, size, start, last)) return TRUE;
    return knownReadWrite(start, last) || everyPage(start, last, writableByte) ? FALSE : TRUE;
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
