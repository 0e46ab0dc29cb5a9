// Test helpers: compile scripts in memory and open the module they give.
#pragma once
#include <map>
#include <memory>
#include <string>
#include <vector>
#include "module_writer.h"
#include "platform/resources.h"
#include "script_parser.h"

// Scripts held in memory are parsed in order into one resource set, built into module bytes and
// opened as a module for tests to query. The owning pointer closes the module through this
// deleter, so a test that stops early still releases it. The remaining helpers copy one resource
// out and read its little-endian numbers.
struct ModuleCloser {
    void operator()(ResourceModule* m) const { resourceModuleClose(m); }
};
using ModulePtr = std::unique_ptr<ResourceModule, ModuleCloser>;

struct ScriptFile {
    std::string name;
    std::string text;
};

// Files the scripts may name, by path ("dir/x.ico" for a script "dir/a.rc" naming "x.ico").
using FileTable = std::map<std::string, std::vector<uint8_t>>;

inline std::vector<uint8_t> compileScripts(const std::vector<ScriptFile>& scripts, const FileTable& files = {}) {
    // The reader borrows the file table, so it must not be used after this call returns. A path
    // absent from the table becomes a script error at the place that named it.
    vkrc::FileReader reader = [&files](const std::string& path, const vkrc::SourcePlace& place) {
        auto it = files.find(path);
        if (it == files.end()) throw vkrc::ScriptError(place, "cannot read the file '" + path + "'");
        return it->second;
    };
    vkrc::ResourceSet set;
    for (const ScriptFile& s : scripts) vkrc::parseScript(set, s.name, s.text, reader);
    return vkrc::buildModule(set);
}

inline ModulePtr openBytes(const std::vector<uint8_t>& bytes) {
    return ModulePtr(resourceModuleFromMemory(bytes.data(), bytes.size()));
}

inline ModulePtr compileAndOpen(const std::string& script, const FileTable& files = {}) {
    return openBytes(compileScripts({{"test.rc", script}}, files));
}

inline std::vector<uint8_t> findBytes(const ResourceModule* m, uint16_t type, uint32_t id) {
    const uint8_t* data = nullptr;
    size_t size = 0;
    // An absent resource and one of zero bytes both give an empty vector; call resourceFind
    // directly to tell them apart.
    if (!resourceFind(m, type, id, &data, &size)) return {};
    return std::vector<uint8_t>(data, data + size);
}

inline uint16_t read16(const std::vector<uint8_t>& b, size_t at) {
    // at() throws past the end of the data. Bytes 0x34, 0x12 give 0x1234.
    return static_cast<uint16_t>(b.at(at) | (b.at(at + 1) << 8));
}
inline uint32_t read32(const std::vector<uint8_t>& b, size_t at) {
    return read16(b, at) | (static_cast<uint32_t>(read16(b, at + 2)) << 16);
}
