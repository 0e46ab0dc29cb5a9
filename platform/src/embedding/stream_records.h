// The records the object handlers keep in streams of their own layout: little-endian words and
// byte runs, read from a whole stream with every length checked against what is left.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "platform/little_endian.h"
#include "platform/storage.h"

namespace embedding {

struct RecordWriter {
    std::vector<uint8_t> bytes;
    void word(uint32_t v) {
        size_t at = bytes.size();
        bytes.resize(at + 4);
        littleEndian::put32(&bytes[at], v);
    }
    void guid(const GUID& g) {
        size_t at = bytes.size();
        bytes.resize(at + 16);
        littleEndian::putGuid(&bytes[at], g);
    }
    void run(const void* data, size_t size) {
        word(uint32_t(size));
        const auto* p = static_cast<const uint8_t*>(data);
        bytes.insert(bytes.end(), p, p + size);
    }
};

struct RecordReader {
    const uint8_t* at;
    size_t left;
    bool failed = false;
    uint32_t word() {
        if (left < 4) return fail(), 0;
        uint32_t v = littleEndian::get32(at);
        at += 4, left -= 4;
        return v;
    }
    GUID guid() {
        if (left < 16) return fail(), GUID{};
        GUID g = littleEndian::getGuid(at);
        at += 16, left -= 16;
        return g;
    }
    std::vector<uint8_t> run(size_t largest) {
        uint32_t size = word();
        if (failed || size > left || size > largest) return fail(), std::vector<uint8_t>{};
        std::vector<uint8_t> out(at, at + size);
        at += size, left -= size;
        return out;
    }
    void fail() {
        failed = true;
        left = 0;
    }
};

// The whole stream (at most `largest` bytes: larger ones are damaged).
HRESULT readWholeStream(IStorage* storage, const char16_t* name, size_t largest, std::vector<uint8_t>& out);
HRESULT writeWholeStream(IStorage* storage, const char16_t* name, const std::vector<uint8_t>& bytes);

}  // namespace embedding
