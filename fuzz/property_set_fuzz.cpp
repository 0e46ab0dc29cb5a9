// Fuzz target: arbitrary bytes read as a property-set stream; a set that reads is written, read
// and written again, and must come out as it was (reading reverses orders, so two rounds).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "oletoolkit/property_set.h"
#include "platform/compound_file.h"

namespace {

IStream* newStream() {
    IStream* stream = nullptr;
    if (FAILED(CreateStreamOnHGlobal(nullptr, TRUE, &stream))) std::abort();
    return stream;
}

std::vector<uint8_t> contents(IStream* stream) {
    ULARGE_INTEGER end{};
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_END, &end);
    stream->Seek(LARGE_INTEGER{}, STREAM_SEEK_SET, nullptr);
    std::vector<uint8_t> bytes(size_t(end.QuadPart));
    ULONG done = 0;
    if (!bytes.empty()) stream->Read(bytes.data(), ULONG(bytes.size()), &done);
    return bytes;
}

// Writes `set` into a new stream, reads it into `next`; the written bytes.
std::vector<uint8_t> writeAndReadBack(COmxPropertySet& set, COmxPropertySet& next) {
    IStream* stream = newStream();
    if (!set.Write(stream) || !next.Read(stream)) std::abort();
    std::vector<uint8_t> bytes = contents(stream);
    stream->Release();
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    IStream* input = newStream();
    input->Write(data, static_cast<ULONG>(size), nullptr);
    COmxControl control;
    COmxPropertySet first(&control), second(&control), third(&control), fourth(&control);
    if (first.Read(input)) {
        std::vector<uint8_t> once = writeAndReadBack(first, second);
        writeAndReadBack(second, third);
        std::vector<uint8_t> thrice = writeAndReadBack(third, fourth);
        if (once != thrice) std::abort();
    } else if (first.SectionCount() != 0) {
        std::abort();
    }
    input->Release();
    return 0;
}
