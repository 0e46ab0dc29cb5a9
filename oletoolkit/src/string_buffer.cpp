// COmxStringBuffer: growing, copying and appending ANSI text in the run-time heap.
#include "oletoolkit/string_buffer.h"

#include <cstdlib>
#include <cstring>

size_t COmxStringBuffer::length() const { return text_ ? std::strlen(text_) : 0; }

// The block only grows, to exactly the bytes asked for, terminator included. Without memory the
// old text stays as it was and null is returned. Growing moves the text, so pointers handed out
// earlier go stale.
char* COmxStringBuffer::Allocate(size_t bytes) {
    if (bytes <= capacity_) return text_;
    auto* block = static_cast<char*>(std::malloc(bytes));
    if (!block) return nullptr;
    if (text_) {
        std::memcpy(block, text_, capacity_);
        std::free(text_);
    } else {
        // A new block starts as empty text, so length() finds a terminator at once.
        block[0] = '\0';
    }
    text_ = block;
    capacity_ = bytes;
    return text_;
}

void COmxStringBuffer::Clear() {
    std::free(text_);
    text_ = nullptr;
    capacity_ = 0;
}

char* COmxStringBuffer::Copy(const char* s) {
    if (!s) {
        Clear();
        return nullptr;
    }
    size_t n = std::strlen(s);
    if (!Allocate(n + 1)) return nullptr;
    std::memcpy(text_, s, n + 1);
    return text_;
}

char* COmxStringBuffer::Append(const char* s) {
    if (!s) return text_;
    size_t old = length(), n = std::strlen(s);
    if (!Allocate(old + n + 1)) return nullptr;
    std::memcpy(text_ + old, s, n + 1);
    return text_;
}

char* COmxStringBuffer::AppendChar(char c, size_t count) {
    size_t old = length();
    if (!Allocate(old + count + 1)) return nullptr;
    std::memset(text_ + old, c, count);
    // memset leaves no terminator, so it is set here; a count of 0 rewrites the old one.
    text_[old + count] = '\0';
    return text_;
}

// A null leaves the held text alone, whereas Copy would clear it.
char* COmxStringBuffer::Take(const char* s) { return s ? Copy(s) : nullptr; }
