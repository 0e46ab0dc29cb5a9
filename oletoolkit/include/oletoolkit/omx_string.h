// COmxString: text kept in the OLE task allocator (or, with no allocator, the run-time heap, marked
// by a negative size). One object holds wide or ANSI text, by the operations used on it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "oletoolkit/omx_api.h"
#include "platform/com.h"

class OMX_API COmxString {
public:
    explicit COmxString(uint32_t initialBytes = 0);
    ~COmxString();
    COmxString(const COmxString&) = delete;
    COmxString& operator=(const COmxString&) = delete;

    // Grows the block to at least `bytes`; the block, or null when memory runs out.
    void* Allocate(uint32_t bytes);
    char16_t* AllocateWide(uint32_t chars);
    char* AllocateAnsi(uint32_t chars);
    void Free();
    // Fetches the task allocator when the string was made without one (before OLE could give it);
    // text already held stays where it is.
    void AttachTaskAllocator();

    char16_t* Copy(const char16_t* s);
    char* Copy(const char* s);
    char16_t* Append(const char16_t* s);
    char* Append(const char* s);
    char16_t* AppendWideChar(char16_t c, uint32_t count);
    char* AppendChar(char c, uint32_t count);
    // Converts through the code page; null leaves the string as it was.
    char16_t* TakeAnsi(const char* s);
    char* TakeWide(const char16_t* s);

    char16_t* Wide() const { return static_cast<char16_t*>(text_); }
    char* Ansi() const { return static_cast<char*>(text_); }
    int32_t Size() const { return size_; }
    bool InTaskMemory() const { return size_ > 0; }

private:
    IMalloc* allocator_ = nullptr;
    void* text_ = nullptr;
    int32_t size_ = 0;  // positive: from the allocator; negative: from the heap
};
