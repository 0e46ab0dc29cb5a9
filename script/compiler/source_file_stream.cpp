// Source files: the path gets the default extension, the file is opened (along the search path
// when asked) for reading with others allowed to read, read whole and converted from UTF-8 to
// 16-bit text (a leading byte-order mark dropped; a malformed sequence noted with its line).
#include "compiler/source_file_stream.h"

#include <cstring>
#include <new>

#include "core/engine_record.h"

namespace vkscript {

namespace {

constexpr size_t MaxPathChars = 260;
constexpr int32_t SourceOpenMode = file_open::read | file_open::shareDenyWrite;
constexpr int32_t CannotOpen = 27;
constexpr int32_t ReadFailed = 20;
constexpr int32_t PathTooLong = 32;
constexpr int32_t OutOfMemory = 14;

bool hasExtension(const std::u16string& path) {
    size_t separator = path.find_last_of(u"/\\");
    size_t dot = path.find_last_of(u'.');
    return dot != std::u16string::npos && (separator == std::u16string::npos || dot > separator);
}

// Length of the well-formed UTF-8 sequence at p (at most `left` bytes), 0 when it is malformed:
// truncated, overlong, a surrogate or beyond the last code point.
size_t utf8SequenceLength(const unsigned char* p, size_t left) {
    unsigned char lead = p[0];
    if (lead < 0x80) return 1;
    size_t length = lead >= 0xC2 && lead < 0xE0 ? 2 : lead >= 0xE0 && lead < 0xF0 ? 3 : lead >= 0xF0 && lead < 0xF5 ? 4 : 0;
    if (!length || length > left) return 0;
    for (size_t i = 1; i < length; ++i)
        if ((p[i] & 0xC0) != 0x80) return 0;
    if (lead == 0xE0 && p[1] < 0xA0) return 0;   // overlong
    if (lead == 0xED && p[1] >= 0xA0) return 0;  // a surrogate
    if (lead == 0xF0 && p[1] < 0x90) return 0;   // overlong
    if (lead == 0xF4 && p[1] >= 0x90) return 0;  // beyond U+10FFFF
    return length;
}

// The line (counted as the reader counts line ends) of the first malformed sequence, 0 for none.
std::uint16_t firstMalformedLine(const std::vector<char>& bytes, size_t length) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    size_t line = 1;
    for (size_t i = 0; i < length;) {
        if (p[i] == '\n' || (p[i] == '\r' && (i + 1 >= length || p[i + 1] != '\n'))) ++line;
        size_t n = utf8SequenceLength(p + i, length - i);
        if (!n) return static_cast<std::uint16_t>(line < 0xFFFF ? line : 0xFFFF);
        i += n;
    }
    return 0;
}

std::u16string baseNameOf(const std::u16string& path) {
    size_t separator = path.find_last_of(u"/\\");
    std::u16string base = separator == std::u16string::npos ? path : path.substr(separator + 1);
    size_t dot = base.find_last_of(u'.');
    return dot == std::u16string::npos ? base : base.substr(0, dot);
}

}  // namespace

int SourceFileStream::open(Engine& engine, std::u16string_view path, bool search,
                           std::unique_ptr<SourceFileStream>& result) {
    std::u16string full(path);
    if (!hasExtension(full))
        for (const char* p = DefaultSourceExtension; *p; ++p) full.push_back(static_cast<char16_t>(*p));
    if (full.size() >= MaxPathChars) return PathTooLong;
    char hostPath[MaxPathChars * 2 + 2] = {};
    if (engine.fileNameConverter->convertTerminated(full.c_str(), hostPath, charset::engine, charset::hostNative) < 0)
        return PathTooLong;

    FileService* files = engine.services->files;
    FileHandle file = search && engine.searchPath
                          ? files->openAlongPath(hostPath, SourceOpenMode, engine.searchPath, nullptr, 0)
                          : files->openFile(hostPath, SourceOpenMode);
    if (file <= 0) return CannotOpen;
    int32_t length = files->seekFile(file, 0, SeekOrigin::end);
    files->seekFile(file, 0, SeekOrigin::begin);
    if (length < 0) {
        files->closeFile(file);
        return ReadFailed;
    }
    // A file too large for memory is refused like any other lack of memory, with nothing kept.
    try {
        std::vector<char> bytes(static_cast<size_t>(length) + 2, 0);
        int32_t read = length ? files->readFile(file, bytes.data(), static_cast<uint32_t>(length)) : 0;
        files->closeFile(file);
        file = 0;
        if (read != length) return ReadFailed;

        // UTF-8 takes at least one byte per 16-bit unit, so the 16-bit text fits the count. The
        // whole file is converted, a NUL in it included: the compiler reads it as a character.
        auto stream = std::make_unique<SourceFileStream>();
        stream->malformedLine_ = firstMalformedLine(bytes, static_cast<size_t>(length));
        std::vector<char16_t> wide(static_cast<size_t>(length) + 2, 0);
        int32_t written = length ? engine.fileNameConverter->convertBytes(bytes.data(), wide.data(),
                                                                          static_cast<uint32_t>(length),
                                                                          static_cast<uint32_t>(2 * wide.size()),
                                                                          charset::multiByte, charset::engine)
                                 : 0;
        if (written < 0) return ReadFailed;
        size_t units = static_cast<size_t>(written) / 2;
        size_t first = units && wide[0] == 0xFEFF ? 1 : 0;  // the byte-order mark is no character
        stream->text_.assign(wide.data() + first, units - first);
        stream->baseName_ = baseNameOf(full);
        result = std::move(stream);
        return 0;
    } catch (const std::bad_alloc&) {
        if (file > 0) files->closeFile(file);
        return OutOfMemory;
    }
}

}  // namespace vkscript
