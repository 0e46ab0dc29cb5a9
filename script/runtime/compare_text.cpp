// Text comparison for the comparison operators and the text-comparison built-in.
#include "runtime/compare_text.h"

#include <cstring>

#include "core/engine_record.h"
#include "module/module_store.h"
#include "runtime/exec_context.h"
#include "runtime/text_conversion.h"
#include "runtime/wide_text_library.h"

namespace vkscript {
namespace {

// Orders two texts and answers -1, 0 or 1. compareText settles empty texts first, then either
// hands both texts to the host's callback or compares their common prefix, by collation or by
// character code, and lets the lengths break a tie. The comparison by code falls back to collation
// when the native forms cannot be built, so it too depends on the converter once a character is
// not plain.
int sign(int32_t r) { return r < 0 ? -1 : (r > 0 ? 1 : 0); }

// The body of collateCompare, inlined where the comparison operators reach it.
inline int collateSegments(const char16_t* a, const char16_t* b, uint32_t n, int flag, TextConverter* conv) {
    ConverterModeScope mode(conv);
    uint32_t i = 0;
    while (i < n) {
        // The first segment that differs decides. With n = 5 and a zero at cell 2, the first pass
        // collates from cell 0 with 5 cells left, the second from cell 3 with 2 left.
        if (int r = sign(conv->collate(a + i, b + i, n - i, flag))) return r;
        uint32_t j = i;
        while (j < n && a[j] != 0) ++j;
        if (j >= n) break;
        i = j + 1;  // past the embedded zero, in both texts
    }
    return 0;
}

}  // namespace

int collateCompare(const char16_t* a, const char16_t* b, uint32_t n, int flag, TextConverter* conv) {
    return collateSegments(a, b, n, flag, conv);
}

int compareByCode(const char16_t* a, const char16_t* b, uint32_t n, TextConverter* conv) {
    uint32_t i = 0;
    for (; i < n; ++i) {
        if (!isPlainCharacter(a[i]) || !isPlainCharacter(b[i])) break;
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    // Texts of equal plain characters end here, before conv is read or memory is taken.
    if (i == n) return 0;
    uint32_t bytes = 2 * (n - i);
    MemoryHeapService* memory = conv->memory;
    void* left = memory ? memory->allocate(generalHeap, bytes, alloc::zeroFill) : nullptr;
    // Tried only once the left block exists, so after a failure left is the one block that may
    // need freeing.
    void* right = memory && left ? memory->allocate(generalHeap, bytes, alloc::zeroFill) : nullptr;
    if (!left || !right) {
        if (left) memory->freeBlock(left);
        return collateCompare(a + i, b + i, n - i, 0, conv);
    }
    int32_t leftBytes = conv->convertBytes(a + i, left, bytes, bytes, charset::engine, charset::hostNative);
    int32_t rightBytes = conv->convertBytes(b + i, right, bytes, bytes, charset::engine, charset::hostNative);
    int result;
    if (leftBytes < 0 || rightBytes < 0) {
        result = collateCompare(a + i, b + i, n - i, 0, conv);
    } else {
        // The whole blocks are compared, not the converted lengths; the zero fill keeps bytes that
        // a conversion left unwritten equal on both sides.
        int r = std::memcmp(left, right, bytes);
        result = r < 0 ? -1 : (r > 0 ? 1 : 0);
    }
    memory->freeBlock(left);
    memory->freeBlock(right);
    return result;
}

int compareText(Engine* engine, const char16_t* a, uint32_t lengthA, const char16_t* b, uint32_t lengthB, int mode) {
    // Settled ahead of the callback, which therefore gets two non-empty texts.
    if (lengthA == 0) return lengthB == 0 ? 0 : -1;
    if (lengthB == 0) return 1;
    if ((engine->optionFlags & engine_option::collation) && engine->collationCallback && mode != 2) {
        auto callback = reinterpret_cast<CollationCallback>(engine->collationCallback);
        return sign(callback(a, lengthA, b, lengthB, mode));
    }
    uint32_t common = lengthA < lengthB ? lengthA : lengthB;
    TextConverter* conv = engine->stringConverter;
    // Only the common prefix is compared: "abc" against "abcd" compares 3 cells, gets 0, and the
    // lengths 3 and 4 then give -1.
    int r = mode == 2 ? compareByCode(a, b, common, conv) : collateSegments(a, b, common, mode == 1 ? 1 : 0, conv);
    if (r != 0) return r;
    return lengthA == lengthB ? 0 : (lengthA < lengthB ? -1 : 1);
}

int runningCompareOption(Engine* engine) {
    const ExecContext* context = engine->currentContext;
    return context && context->regs.module ? context->regs.module->compareOption : 0;
}

}  // namespace vkscript
