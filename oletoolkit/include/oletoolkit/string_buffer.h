// COmxStringBuffer: an ANSI string in the run-time heap that only grows.
#pragma once
#include <cstddef>

#include "oletoolkit/omx_api.h"

class OMX_API COmxStringBuffer {
public:
    COmxStringBuffer() = default;
    ~COmxStringBuffer() { Clear(); }
    COmxStringBuffer(const COmxStringBuffer&) = delete;
    COmxStringBuffer& operator=(const COmxStringBuffer&) = delete;

    // Grows the block to exactly `bytes` (never shrinks); null when memory runs out.
    char* Allocate(size_t bytes);
    void Clear();
    char* Copy(const char* s);
    char* Append(const char* s);
    char* AppendChar(char c, size_t count);
    // Null `s` leaves the buffer unchanged and gives null.
    char* Take(const char* s);

    const char* Text() const { return text_; }
    size_t Capacity() const { return capacity_; }

private:
    size_t length() const;

    char* text_ = nullptr;
    size_t capacity_ = 0;
};
