// Reading resource modules: the whole file is checked once when opened, then lookups are binary searches.
#include "platform/resources.h"
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>
#include "../files/file_internal.h"
#include "module_format.h"
#include "platform/result_codes.h"
#include "platform/wide_text.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "texts are handed out in place as UTF-16LE");

using namespace resfmt;

// The module's bytes, owned. Not cleared when made: a file is read straight into them.
class ModuleBytes {
public:
    // Room for size bytes, their contents unset.
    void allocate(size_t size) {
        data_.reset(new uint8_t[size]);
        size_ = size;
    }
    void shrink(size_t size) { size_ = size < size_ ? size : size_; }
    const uint8_t* data() const { return data_.get(); }
    uint8_t* data() { return data_.get(); }
    size_t size() const { return size_; }
    const uint8_t& operator[](size_t i) const { return data_[i]; }

private:
    std::unique_ptr<uint8_t[]> data_;  // the allocator aligns it for char16_t views
    size_t size_ = 0;
};

struct ResourceModule {
    ModuleBytes bytes;
    std::vector<ResourceEntry> entries;
    // The string blocks' ids in directory order (they are entries firstStringBlock onwards), so
    // a text is found by a search over plain numbers: a language module's texts are read by the
    // hundred whenever an engine is made.
    std::vector<uint32_t> stringBlockIds;
    size_t firstStringBlock = 0;
    // Where each of a block's 16 entries starts (its length word), found when the module is
    // opened, so a text is read without walking the entries before it; NO_STRING for an entry
    // at or after a length that overruns the block.
    std::vector<uint32_t> stringStarts;
};

namespace {

// A module larger than this is not a resource module; it also keeps 32-bit size arithmetic safe.
constexpr size_t MAX_MODULE_SIZE = 256u << 20;

bool inFile(size_t fileSize, uint32_t offset, uint64_t length) {
    return offset <= fileSize && length <= fileSize - offset;
}

std::u16string_view nameAt(const ModuleBytes& bytes, uint32_t offset, uint16_t length) {
    return {reinterpret_cast<const char16_t*>(bytes.data() + offset), length};
}

// Directory order: type, then ids before names, then id or name.
int compareKeys(const ResourceEntry& a, uint16_t type, bool named, uint32_t id, std::u16string_view name) {
    if (a.type != type) return a.type < type ? -1 : 1;
    if (a.named != named) return a.named ? 1 : -1;
    if (!named) return a.id == id ? 0 : (a.id < id ? -1 : 1);
    return compareNames(a.name, name);
}

constexpr uint32_t NO_STRING = 0xFFFFFFFF;

// The starts of a block's entries, each length checked against what is left of the block.
void indexStringBlock(const uint8_t* block, size_t size, uint32_t* starts) {
    size_t at = 0;
    for (uint32_t i = 0; i < STRINGS_PER_BLOCK; ++i) {
        if (size - at < 2 || get16(block + at) > (size - at - 2) / 2) {
            std::fill(starts + i, starts + STRINGS_PER_BLOCK, NO_STRING);
            return;
        }
        starts[i] = static_cast<uint32_t>(at);
        at += 2 + 2 * size_t(get16(block + at));
    }
}

bool parseDirectory(ResourceModule& m) {
    const ModuleBytes& b = m.bytes;
    const size_t size = b.size();
    if (size < HEADER_SIZE || size > MAX_MODULE_SIZE) return false;
    if (std::memcmp(b.data(), MAGIC, sizeof MAGIC) != 0) return false;
    if (get16(&b[OFF_VERSION]) != VERSION) return false;
    if (get32(&b[OFF_FILE_SIZE]) != size) return false;
    uint32_t count = get32(&b[OFF_COUNT]);
    if (!inFile(size, HEADER_SIZE, static_cast<uint64_t>(count) * ENTRY_SIZE)) return false;
    m.entries.reserve(count);
    m.stringBlockIds.clear();
    m.stringStarts.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p = &b[HEADER_SIZE + i * ENTRY_SIZE];
        ResourceEntry e;
        e.type = get16(p + ENT_TYPE);
        uint16_t nameLength = get16(p + ENT_NAME_LENGTH);
        uint32_t key = get32(p + ENT_KEY);
        uint32_t dataOffset = get32(p + ENT_DATA_OFFSET);
        uint32_t dataSize = get32(p + ENT_DATA_SIZE);
        if (e.type == 0) return false;
        if (dataOffset % DATA_ALIGN != 0 || !inFile(size, dataOffset, dataSize)) return false;
        e.named = nameLength != 0;
        if (e.named) {
            if (key % 2 != 0 || !inFile(size, key, 2ull * nameLength)) return false;
            e.name = nameAt(b, key, nameLength);
        } else {
            e.id = key;
        }
        e.data = b.data() + dataOffset;
        e.size = dataSize;
        if (!m.entries.empty() && compareKeys(m.entries.back(), e.type, e.named, e.id, e.name) >= 0) return false;
        if (e.type == RT_STRING && !e.named) {
            if (m.stringBlockIds.empty()) m.firstStringBlock = m.entries.size();
            m.stringBlockIds.push_back(e.id);
        }
        m.entries.push_back(e);
    }
    m.stringStarts.resize(m.stringBlockIds.size() * STRINGS_PER_BLOCK);
    for (size_t i = 0; i < m.stringBlockIds.size(); ++i) {
        const ResourceEntry& block = m.entries[m.firstStringBlock + i];
        indexStringBlock(block.data, block.size, &m.stringStarts[i * STRINGS_PER_BLOCK]);
    }
    return true;
}

ResourceModule* finishOpen(ResourceModule* m) {
    if (parseDirectory(*m)) return m;
    delete m;
    SetLastError(ERROR_BAD_FORMAT);
    return nullptr;
}

bool readWhole(int fd, ModuleBytes& out) {
    struct stat st {};
    if (fstat(fd, &st) != 0) return false;
    if (!S_ISREG(st.st_mode)) {
        errno = EACCES;
        return false;
    }
    // An oversized file is read only far enough to be rejected by the size check.
    size_t want =
        static_cast<uint64_t>(st.st_size) > MAX_MODULE_SIZE ? MAX_MODULE_SIZE + 1 : static_cast<size_t>(st.st_size);
    out.allocate(want);
    size_t got = 0;
    while (got < want) {
        ssize_t n = read(fd, out.data() + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) break;
        got += static_cast<size_t>(n);
    }
    out.shrink(got);
    return true;
}

const ResourceEntry* findEntry(const ResourceModule* m, uint16_t type, bool named, uint32_t id,
                               std::u16string_view name) {
    size_t lo = 0, hi = m->entries.size();
    while (lo < hi) {
        size_t mid = lo + (hi - lo) / 2;
        int c = compareKeys(m->entries[mid], type, named, id, name);
        if (c == 0) return &m->entries[mid];
        if (c < 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return nullptr;
}

bool handOut(const ResourceEntry* e, const uint8_t** data, size_t* size) {
    if (!e) return false;
    if (data) *data = e->data;
    if (size) *size = e->size;
    return true;
}

}  // namespace

ResourceModule* resourceModuleOpen(const char* path) {
    if (!path || !*path) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string native = path;
    for (char& c : native)
        if (c == '\\') c = '/';
    int fd = open(native.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        vkfiles::setErrorFromErrno(errno, native, vkfiles::Io::read);
        return nullptr;
    }
    auto* m = new (std::nothrow) ResourceModule;
    if (!m) {
        close(fd);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    bool ok = false;
    try {
        ok = readWhole(fd, m->bytes);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
    }
    int err = errno;
    close(fd);
    if (!ok) {
        delete m;
        vkfiles::setErrorFromErrno(err, native, vkfiles::Io::read);
        return nullptr;
    }
    return finishOpen(m);
}

ResourceModule* resourceModuleFromMemory(const void* data, size_t size) {
    if (!data && size) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (size > MAX_MODULE_SIZE) {
        SetLastError(ERROR_BAD_FORMAT);
        return nullptr;
    }
    auto* m = new (std::nothrow) ResourceModule;
    if (!m) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    try {
        const auto* p = static_cast<const uint8_t*>(data);
        m->bytes.allocate(size);
        if (size) std::memcpy(m->bytes.data(), p, size);
    } catch (const std::bad_alloc&) {
        delete m;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return finishOpen(m);
}

void resourceModuleClose(ResourceModule* module) { delete module; }

bool resourceFind(const ResourceModule* module, uint16_t type, uint32_t id, const uint8_t** data, size_t* size) {
    if (!module) return false;
    return handOut(findEntry(module, type, false, id, {}), data, size);
}

bool resourceFindNamed(const ResourceModule* module, uint16_t type, std::u16string_view name, const uint8_t** data,
                       size_t* size) {
    if (!module || name.empty()) return false;
    return handOut(findEntry(module, type, true, 0, name), data, size);
}

bool resourceString(const ResourceModule* module, uint32_t id, std::u16string_view* text) {
    if (!module || id > 0xFFFF) return false;
    const std::vector<uint32_t>& ids = module->stringBlockIds;
    uint32_t blockId = stringBlockOf(id);
    // Blocks numbered without gaps (a language module's) are found at once, others by search.
    size_t blockIndex = ids.empty() ? 0 : size_t(blockId - ids.front());
    if (blockIndex >= ids.size() || ids[blockIndex] != blockId) {
        auto found = std::lower_bound(ids.begin(), ids.end(), blockId);
        if (found == ids.end() || *found != blockId) return false;
        blockIndex = size_t(found - ids.begin());
    }
    uint32_t at = module->stringStarts[blockIndex * STRINGS_PER_BLOCK + (id & (STRINGS_PER_BLOCK - 1))];
    if (at == NO_STRING) return false;
    const uint8_t* entry = module->entries[module->firstStringBlock + blockIndex].data + at;
    size_t length = get16(entry);
    if (length == 0) return false;
    if (text) *text = {reinterpret_cast<const char16_t*>(entry + 2), length};
    return true;
}

size_t resourceCount(const ResourceModule* module) { return module ? module->entries.size() : 0; }

bool resourceAt(const ResourceModule* module, size_t index, ResourceEntry* entry) {
    if (!module || index >= module->entries.size()) return false;
    if (entry) *entry = module->entries[index];
    return true;
}
