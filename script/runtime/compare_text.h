// Comparison of two texts under a compare mode: 0 collating with case, 1 collating without case,
// 2 by character code. The host's TextConverter collates; plain characters compare directly.
#pragma once
#include <cstdint>

namespace vkscript {

struct Engine;
class TextConverter;

// The host's collation callback (engine option 0x02): sign of the comparison.
using CollationCallback = int32_t (*)(const char16_t* a, uint32_t lengthA, const char16_t* b, uint32_t lengthB,
                                      int32_t mode);

// -1, 0 or 1. An empty text is smaller than any other; an equal prefix makes the shorter smaller.
// The compare option of the module whose code is running: 0 case-sensitive, 1 ignoring case,
// 2 by character code; 0 when no code runs.
int runningCompareOption(Engine* engine);

int compareText(Engine* engine, const char16_t* a, uint32_t lengthA, const char16_t* b, uint32_t lengthB, int mode);

// Collates n cells segment by segment at embedded zero characters (flag 1 ignores case).
int collateCompare(const char16_t* a, const char16_t* b, uint32_t n, int flag, TextConverter* conv);
// By code: plain characters directly, the rest as the host's native form byte by byte.
int compareByCode(const char16_t* a, const char16_t* b, uint32_t n, TextConverter* conv);

}  // namespace vkscript
