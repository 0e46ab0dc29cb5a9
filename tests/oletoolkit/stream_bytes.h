// What a stream holds, as bytes, and little-endian words in them, for the property-set tests.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/storage.h"

using Bytes = std::vector<uint8_t>;

inline Bytes streamBytes(IStream* s) {
    LARGE_INTEGER zero{};
    ULARGE_INTEGER end{};
    s->Seek(zero, STREAM_SEEK_END, &end);
    s->Seek(zero, STREAM_SEEK_SET, nullptr);
    Bytes b(size_t(end.QuadPart));
    ULONG done = 0;
    if (!b.empty()) s->Read(b.data(), ULONG(b.size()), &done);
    b.resize(done);
    return b;
}

inline uint32_t word(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
