// Source files: the path gets the default extension, the file is opened (along the search path
// when asked) for reading with others allowed to read, read whole and converted to 16-bit text.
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

        // Host-form text takes at least one byte per character, so the 16-bit text fits the count.
        // The whole file is converted, a NUL in it included: the compiler reads it as a character.
        auto stream = std::make_unique<SourceFileStream>();
        std::vector<char16_t> wide(static_cast<size_t>(length) + 2, 0);
        int32_t written = length ? engine.fileNameConverter->convertBytes(bytes.data(), wide.data(),
                                                                          static_cast<uint32_t>(length),
                                                                          static_cast<uint32_t>(2 * wide.size()),
                                                                          charset::hostNative, charset::engine)
                                 : 0;
        if (written < 0) return ReadFailed;
        stream->text_.assign(wide.data(), static_cast<size_t>(written) / 2);
        stream->baseName_ = baseNameOf(full);
        result = std::move(stream);
        return 0;
    } catch (const std::bad_alloc&) {
        if (file > 0) files->closeFile(file);
        return OutOfMemory;
    }
}

}  // namespace vkscript
