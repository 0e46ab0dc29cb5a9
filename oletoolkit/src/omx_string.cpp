// COmxString: growth through the task allocator or the heap, copies, appends and conversions.
#include "oletoolkit/omx_string.h"

#include <cstdlib>
#include <cstring>

#include "platform/code_page.h"
#include "platform/wide_text.h"

// Holds one text buffer, narrow or wide, that grows on demand and comes from the task allocator
// or, when there is none, from the C heap. Copies, appends and conversions all obtain room through
// Allocate, which keeps the existing contents. The sign of size_ records where the block came
// from: positive for the allocator, negative for the heap, zero for no block. Free depends on that
// sign to return the memory to its origin.
COmxString::COmxString(uint32_t initialBytes) {
    if (CoGetMalloc(MEMCTX_TASK, &allocator_) < 0) allocator_ = nullptr;
    if (initialBytes) Allocate(initialBytes);
}

COmxString::~COmxString() {
    // Must come before the release, because an allocator block is given back through allocator_.
    Free();
    if (allocator_) allocator_->Release();
}

void* COmxString::Allocate(uint32_t bytes) {
    uint32_t held = static_cast<uint32_t>(size_ < 0 ? -size_ : size_);
    // The buffer never shrinks, so size_ is a capacity in bytes and not the length of the text.
    if (text_ && held >= bytes) return text_;
    void* block;
    if (!text_) {
        block = allocator_ ? allocator_->Alloc(bytes) : std::calloc(1, bytes);
    } else if (allocator_ && size_ > 0) {
        block = allocator_->Realloc(text_, bytes);
    } else {
        // Heap memory moves by copy, into the allocator when there is one now.
        block = allocator_ ? allocator_->Alloc(bytes) : std::calloc(1, bytes);
        if (block) {
            // With 10 heap bytes held (size_ is -10) and 24 asked for after an allocator was
            // attached, 10 bytes are copied, the heap block is freed and size_ becomes 24.
            std::memcpy(block, text_, held < bytes ? held : bytes);
            std::free(text_);
        }
    }
    if (!block) {
        // The old block stays where it is; nothing is lost on failure.
        return nullptr;
    }
    text_ = block;
    size_ = allocator_ ? static_cast<int32_t>(bytes) : -static_cast<int32_t>(bytes);
    return text_;
}

char16_t* COmxString::AllocateWide(uint32_t chars) {
    bool fresh = !text_;
    auto* text = static_cast<char16_t*>(Allocate(chars * 2));
    // A first block gets a terminator so that it reads as empty text; this needs a request of at
    // least one character. Later growth leaves the contents alone.
    if (text && fresh) text[0] = u'\0';
    return text;
}

char* COmxString::AllocateAnsi(uint32_t chars) {
    bool fresh = !text_;
    auto* text = static_cast<char*>(Allocate(chars));
    if (text && fresh) text[0] = '\0';
    return text;
}

void COmxString::AttachTaskAllocator() {
    // Retries after a failed CoGetMalloc. A heap block already held stays valid and moves to the
    // allocator at the next growth.
    if (!allocator_ && CoGetMalloc(MEMCTX_TASK, &allocator_) < 0) allocator_ = nullptr;
}

void COmxString::Free() {
    if (size_ > 0) {
        if (!allocator_) return;  // nowhere to give it back: kept
        allocator_->Free(text_);
    } else if (size_ < 0) {
        std::free(text_);
    }
    text_ = nullptr;
    size_ = 0;
}

char16_t* COmxString::Copy(const char16_t* s) {
    if (!s) {
        Free();
        return nullptr;
    }
    size_t n = wcslen(s);
    char16_t* text = AllocateWide(static_cast<uint32_t>(n + 2));
    if (text) std::memcpy(text, s, (n + 1) * sizeof(char16_t));
    return text;
}

char* COmxString::Copy(const char* s) {
    if (!s) {
        Free();
        return nullptr;
    }
    size_t n = std::strlen(s);
    char* text = AllocateAnsi(static_cast<uint32_t>(n + 1));
    if (text) std::memcpy(text, s, n + 1);
    return text;
}

char16_t* COmxString::Append(const char16_t* s) {
    if (!s) return Wide();
    // The text passed in must not lie in this buffer, since growing may move the block before the
    // copy is made.
    size_t old = text_ ? wcslen(Wide()) : 0, n = wcslen(s);
    char16_t* text = AllocateWide(static_cast<uint32_t>(old + n + 2));
    if (text) std::memcpy(text + old, s, (n + 1) * sizeof(char16_t));
    return text;
}

char* COmxString::Append(const char* s) {
    if (!s) return Ansi();
    size_t old = text_ ? std::strlen(Ansi()) : 0, n = std::strlen(s);
    char* text = AllocateAnsi(static_cast<uint32_t>(old + n + 1));
    // Copies the terminator along: 3 old characters and 2 new ones ask for 6 bytes, and 3 bytes
    // land at offset 3.
    if (text) std::memcpy(text + old, s, n + 1);
    return text;
}

char16_t* COmxString::AppendWideChar(char16_t c, uint32_t count) {
    size_t old = text_ ? wcslen(Wide()) : 0;
    char16_t* text = AllocateWide(static_cast<uint32_t>(old + count * 2 + 2));
    if (!text) return nullptr;
    for (uint32_t i = 0; i < count; ++i) text[old + i] = c;
    text[old + count] = u'\0';
    return text;
}

char* COmxString::AppendChar(char c, uint32_t count) {
    size_t old = text_ ? std::strlen(Ansi()) : 0;
    char* text = AllocateAnsi(static_cast<uint32_t>(old + count + 1));
    if (!text) return nullptr;
    std::memset(text + old, c, count);
    text[old + count] = '\0';
    return text;
}

char16_t* COmxString::TakeAnsi(const char* s) {
    // Unlike Copy, a null source leaves the current text as it is.
    if (!s) return nullptr;
    int length = MultiByteToWideChar(CP_ACP, 0, s, -1, nullptr, 0);  // terminator counted
    if (length <= 0) return nullptr;
    // For "abc" in a single-byte code page the length is 4, so 5 wide characters or 10 bytes are
    // reserved.
    char16_t* text = AllocateWide(static_cast<uint32_t>(length + 1));
    if (!text) return nullptr;
    MultiByteToWideChar(CP_ACP, 0, s, -1, text, length);
    return text;
}

char* COmxString::TakeWide(const char16_t* s) {
    if (!s) return nullptr;
    // Measured first, because one wide character may need several bytes in the ANSI code page.
    int length = WideCharToMultiByte(CP_ACP, 0, s, -1, nullptr, 0, nullptr, nullptr);
    if (length <= 0) return nullptr;
    char* text = AllocateAnsi(static_cast<uint32_t>(length));
    if (!text) return nullptr;
    WideCharToMultiByte(CP_ACP, 0, s, -1, text, length, nullptr, nullptr);
    return text;
}
