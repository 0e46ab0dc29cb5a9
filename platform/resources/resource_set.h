// What a compile collects from its scripts: typed resources with their keys and where they were written.
#pragma once
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace vkrc {

// Where a statement was written, for messages.
struct SourcePlace {
    std::string file;
    int line = 0;
};

// A script or input error: reported as "file:line: message" and the build fails.
struct ScriptError : std::runtime_error {
    SourcePlace place;
    ScriptError(SourcePlace where, const std::string& message) : std::runtime_error(message), place(std::move(where)) {}
};

// An integer id, or a string name (kept as written; names compare ignoring case).
struct ResourceKey {
    bool named = false;
    uint32_t id = 0;
    std::u16string name;
};

struct Resource {
    uint16_t type = 0;
    ResourceKey key;
    std::vector<uint8_t> data;
    SourcePlace place;
};

struct StringEntry {
    std::u16string text;
    SourcePlace place;
};

// Everything one run of the compiler puts into a module.
struct ResourceSet {
    std::vector<Resource> resources;
    std::map<uint32_t, StringEntry> strings;  // by string id
    uint32_t nextIconImageId = 1;             // images split out of icon and cursor files
    uint32_t nextCursorImageId = 1;

    void add(uint16_t type, ResourceKey key, std::vector<uint8_t> data, const SourcePlace& place) {
        resources.push_back(Resource{type, std::move(key), std::move(data), place});
    }
};

// Little-endian byte output.
inline void put8(std::vector<uint8_t>& out, uint32_t v) { out.push_back(static_cast<uint8_t>(v)); }
inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    put8(out, v);
    put8(out, v >> 8);
}
inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v);
    put16(out, v >> 16);
}
inline void putText16(std::vector<uint8_t>& out, const std::u16string& text) {
    for (char16_t c : text) put16(out, c);
}

}  // namespace vkrc
