// The table of kernel handles of the file area: tokens with a generation, never raw descriptors.
#include "file_internal.h"
#include <unistd.h>
#include <vector>

namespace vkfiles {
namespace {

// Maps handles to shared kernel objects. A handle is a token holding a slot index and the low byte
// of the slot's generation; decode accepts it when the slot is in use and that byte matches.
// addHandleLocked fills the first free slot, findHandle shares its object and takeHandle empties
// it. The table is guarded by tableMutex: some functions lock it themselves, while those marked in
// the header expect the caller to hold it.
struct Slot {
    std::shared_ptr<KernelObject> object;
    // Raised each time the slot is filled and kept when it is emptied, so a reused slot gives a
    // different token.
    uint32_t generation = 0;
};

// Built on first use, so it does not depend on the order in which static objects start. Callers
// hold tableMutex.
std::vector<Slot>& slots() {
    static std::vector<Slot> table;
    return table;
}

// token = (index + 1) << 8 | generation: never 0, never INVALID_HANDLE_VALUE.
constexpr uint32_t kMaxSlots = 1u << 22;

// Undoes the token layout: 0x0301 is index 2, generation 1. The caller holds tableMutex, and
// `index` is meaningful only when the result is true.
bool decode(HANDLE handle, uint32_t& index) {
    uint32_t token = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(handle));
    if (token == 0 || handle == INVALID_HANDLE_VALUE || (token >> 8) == 0) return false;
    index = (token >> 8) - 1;
    auto& table = slots();
    return index < table.size() && table[index].object && (table[index].generation & 0xFF) == (token & 0xFF);
}

}  // namespace

// Runs when the last shared pointer goes. A thread still using an object from findHandle therefore
// keeps the descriptor open after the handle is removed.
FileObject::~FileObject() {
    if (fd >= 0) ::close(fd);
}

// Not recursive: a thread that holds it must call addHandleLocked, as addHandle would lock it a
// second time.
std::mutex& tableMutex() {
    static std::mutex mutex;
    return mutex;
}

HANDLE addHandle(std::shared_ptr<KernelObject> object) {
    std::lock_guard<std::mutex> hold(tableMutex());
    return addHandleLocked(std::move(object));
}

HANDLE addHandleLocked(std::shared_ptr<KernelObject> object) {
    auto& table = slots();
    uint32_t index = 0;
    while (index < table.size() && table[index].object) ++index;
    if (index == table.size()) {
        // The limit keeps (index + 1) << 8 at 2^30 or below, well inside 32 bits.
        if (table.size() >= kMaxSlots) {
            SetLastError(ERROR_TOO_MANY_OPEN_FILES);
            return INVALID_HANDLE_VALUE;
        }
        table.emplace_back();
    }
    Slot& slot = table[index];
    slot.object = std::move(object);
    // The first use of slot 0 gives generation 1 and so the token 0x101.
    ++slot.generation;
    uint32_t token = ((index + 1) << 8) | (slot.generation & 0xFF);
    return reinterpret_cast<HANDLE>(static_cast<uintptr_t>(token));
}

std::shared_ptr<KernelObject> findHandle(HANDLE handle) {
    std::lock_guard<std::mutex> hold(tableMutex());
    uint32_t index;
    return decode(handle, index) ? slots()[index].object : nullptr;
}

std::shared_ptr<KernelObject> takeHandle(HANDLE handle) {
    std::lock_guard<std::mutex> hold(tableMutex());
    uint32_t index;
    if (!decode(handle, index)) return nullptr;
    // Moving the pointer out is what frees the slot. The object is destroyed later by the caller,
    // after the lock is released.
    return std::move(slots()[index].object);
}

// The raw pointers stay valid only while the caller holds tableMutex, since the slots own the
// objects. Free slots and other kinds of object fail the cast and are skipped.
std::vector<FileObject*> openFilesOf(uint64_t device, uint64_t inode) {
    std::vector<FileObject*> files;
    for (const Slot& slot : slots()) {
        auto* file = dynamic_cast<FileObject*>(slot.object.get());
        if (file && file->device == device && file->inode == inode) files.push_back(file);
    }
    return files;
}

bool openWithoutDeleteSharing(uint64_t device, uint64_t inode) {
    for (FileObject* file : openFilesOf(device, inode))
        if (!(file->share & FILE_SHARE_DELETE)) return true;
    return false;
}

}  // namespace vkfiles

// Counts file objects only; other kernel objects in the table are left out.
unsigned fileOpenHandleCount() {
    std::lock_guard<std::mutex> hold(vkfiles::tableMutex());
    unsigned count = 0;
    for (const auto& slot : vkfiles::slots())
        if (dynamic_cast<vkfiles::FileObject*>(slot.object.get())) ++count;
    return count;
}
