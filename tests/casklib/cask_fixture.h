// Shared test scaffolding: a session over memory files, and a readable picture of a container.
#pragma once
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <string>
#include <vector>
#include "casklib/casklib.h"
#include "casklib/test_hooks.h"

inline constexpr const char* kMemoryType = "Memory Container";
inline constexpr const char* kFaultType = "Faulty Container";

// Everything a container holds, by object order, property and type name: what a reopen must show.
struct Picture {
    struct ValueData {
        std::string bytes;
        std::vector<uint32_t> referenced;  // positions (in object order) of the objects referenced
        bool operator==(const ValueData&) const = default;
    };
    std::vector<std::map<std::string, ValueData>> objects;  // key "property/type"
    bool operator==(const Picture&) const = default;
};

void PrintTo(const Picture& picture, std::ostream* out);

// A copy of the memory file's bytes.
inline std::vector<uint8_t> bytesOf(CMWMemoryFile* file) {
    return std::vector<uint8_t>(CMWMemoryFileBytes(file), CMWMemoryFileBytes(file) + CMWMemoryFileSize(file));
}

class CaskTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    CMWContainer create(CMWMemoryFile* file, const char* type = kMemoryType);
    CMWContainer open(CMWMemoryFile* file, bool write, const char* type = kMemoryType);
    CMWError openError(CMWMemoryFile* file);  // the error word of a read-only open (closed again)
    void close(CMWContainer c);
    CMWProperty property(CMWContainer c, const char* name);
    CMWType type(CMWContainer c, const char* name);
    // Creates an object with one value holding `text`; returns the object (caller drops it).
    CMWObject addObject(CMWContainer c, const char* prop, const char* typ, const std::string& text);
    CMWValue value(CMWObject o, const char* prop, const char* typ);
    std::string read(CMWValue v);
    void write(CMWValue v, const std::string& text, uint32_t offset = 0);
    // Walks the container by the given property names (every object having one of them).
    Picture picture(CMWContainer c, const std::vector<std::string>& properties, const std::vector<std::string>& types);
    Picture pictureOfFile(CMWMemoryFile* file);

    CMWError err = CMW_NO_ERROR;
    CMWSession session = nullptr;
    CMWMemoryFile* file = nullptr;
};

// Assert that no error was reported, then reset the word for the next call.
#define EXPECT_NO_CASK_ERROR()        \
    do {                              \
        EXPECT_EQ(err, CMW_NO_ERROR); \
        err = CMW_NO_ERROR;           \
    } while (0)
