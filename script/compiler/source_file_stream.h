// A source file read through the host's file service: the text a compile or an include reads.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "compiler/compiler_services.h"

namespace vkscript {

struct Engine;

// Source files without an extension of their own get this one.
inline constexpr char DefaultSourceExtension[] = ".vks";

class SourceFileStream : public SourceStream {
public:
    // Opens and reads the file (along the engine's search path when asked) and converts its UTF-8
    // text to 16-bit text: 0, 27 (cannot open), 20 (short read or conversion failure), 32 (path too long).
    static int open(Engine& engine, std::u16string_view path, bool search, std::unique_ptr<SourceFileStream>& result);

    char16_t nextUnit() override {
        if (position_ < text_.size()) return text_[position_++];
        ended_ = true;
        return 0;
    }
    bool ended() override { return ended_; }
    std::uint16_t malformedLine() override { return malformedLine_; }
    const std::u16string& baseName() const { return baseName_; }

private:
    std::u16string text_;
    std::u16string baseName_;
    size_t position_ = 0;
    bool ended_ = false;
    std::uint16_t malformedLine_ = 0;
};

}  // namespace vkscript
