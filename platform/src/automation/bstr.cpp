// Counted strings: a 32-bit byte length, the text, a 16-bit terminator, all in task memory.
#include <atomic>
#include <cstring>
#include "platform/automation.h"
#include "platform/task_memory.h"

namespace {
std::atomic<long> liveStrings{0};
// The longest text whose block size still fits in 31 bits.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

uint32_t* blockOf(BSTR text) { return reinterpret_cast<uint32_t*>(text) - 1; }

// A block for byteLength bytes of text and a terminator; the text bytes are left to the caller.
BSTR allocateBytes(UINT byteLength) {
    if (byteLength > kMaxBytes) return nullptr;
    auto* block = static_cast<uint32_t*>(CoTaskMemAlloc(sizeof(uint32_t) + byteLength + sizeof(OLECHAR)));
    if (!block) return nullptr;
    block[0] = byteLength;
    auto* text = reinterpret_cast<char*>(block + 1);
    text[byteLength] = 0;
    text[byteLength + 1] = 0;
    ++liveStrings;
    return reinterpret_cast<BSTR>(text);
}

UINT terminatedLength(const OLECHAR* text) {
    UINT n = 0;
    while (text[n]) ++n;
    return n;
}
}  // namespace

extern "C" BSTR SysAllocStringByteLen(const char* bytes, UINT byteLength) {
    BSTR text = allocateBytes(byteLength);
    if (!text) return nullptr;
    if (bytes)
        std::memcpy(text, bytes, byteLength);
    else
        std::memset(text, 0, byteLength);
    return text;
}

extern "C" BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
    return SysAllocStringByteLen(reinterpret_cast<const char*>(text), length * sizeof(OLECHAR));
}

extern "C" BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    return SysAllocStringLen(text, terminatedLength(text));
}

// The new string is made before the old one goes, so text may point into *target.
extern "C" BOOL SysReAllocStringLen(BSTR* target, const OLECHAR* text, UINT length) {
    if (!target) return FALSE;
    BSTR fresh = SysAllocStringLen(text, length);
    if (!fresh) return FALSE;
    SysFreeString(*target);
    *target = fresh;
    return TRUE;
}

extern "C" BOOL SysReAllocString(BSTR* target, const OLECHAR* text) {
    if (!target) return FALSE;
    if (!text) {
        SysFreeString(*target);
        *target = nullptr;
        return TRUE;
    }
    return SysReAllocStringLen(target, text, terminatedLength(text));
}

extern "C" void SysFreeString(BSTR text) {
    if (!text) return;
    --liveStrings;
    CoTaskMemFree(blockOf(text));
}

extern "C" UINT SysStringByteLen(BSTR text) { return text ? *blockOf(text) : 0; }
extern "C" UINT SysStringLen(BSTR text) { return SysStringByteLen(text) / sizeof(OLECHAR); }

long bstrLiveCount() { return liveStrings.load(); }
