// Registered clipboard formats: one table of names, numbered from 0xC000 in the order registered.
#include <cstring>
#include <mutex>
#include <string>
#include <strings.h>
#include <vector>
#include "platform/clipboard.h"

namespace {

// Hands out numbers for clipboard format names and gives the names back. A name's place in the
// table is its number less 0xC000, so entries must not be removed or reordered. Both directions
// and the count take formatLock before they touch the table.
constexpr UINT firstRegistered = 0xC000;
// 0xC000 + 0x4000 is 0x10000, so the last number given out is 0xFFFF and still fits in 16 bits.
constexpr size_t mostRegistered = 0x4000;

std::mutex formatLock;
std::vector<std::string>& names() {
    static std::vector<std::string> table;
    return table;
}

}  // namespace

extern "C" UINT RegisterClipboardFormatA(LPCSTR name) {
    if (!name || !*name) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(formatLock);
    auto& table = names();
    // Names match without regard to case, and the first spelling registered is the one kept.
    for (size_t i = 0; i < table.size(); ++i)
        if (strcasecmp(table[i].c_str(), name) == 0) return UINT(firstRegistered + i);
    if (table.size() >= mostRegistered) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    table.emplace_back(name);
    return UINT(firstRegistered + table.size() - 1);
}

extern "C" int GetClipboardFormatNameA(UINT format, LPSTR buffer, int size) {
    if (!buffer || size <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::lock_guard<std::mutex> hold(formatLock);
    auto& table = names();
    // The first test also protects the unsigned subtraction, which would wrap for a smaller
    // format.
    if (format < firstRegistered || format - firstRegistered >= table.size()) {
        buffer[0] = 0;
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::string& name = table[format - firstRegistered];
    // One place is kept for the terminator: with size 4, "Sample" is cut to "Sam" and 3 is
    // returned.
    size_t copied = std::min(name.size(), size_t(size - 1));
    std::memcpy(buffer, name.data(), copied);
    buffer[copied] = 0;
    return int(copied);
}

long clipboardRegisteredFormats() {
    std::lock_guard<std::mutex> hold(formatLock);
    return long(names().size());
}
