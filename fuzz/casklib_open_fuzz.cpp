// Fuzz target: arbitrary bytes opened as a container, walked, changed, committed and reopened.
// Built by the fuzz preset (fuzz/CMakeLists.txt) over the container library's objects.
// With -DCASKLIB_FUZZ_SEEDS and without -fsanitize=fuzzer it is a program writing seed files
// into the folder given as its argument.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
#include "casklib/casklib.h"
#include "casklib/test_hooks.h"

namespace {

constexpr const char* kType = "Fuzzed Container";
const char* const kProperties[] = {"OleRootStorage", "OleStorage", "OleStream", "p"};
const char* const kTypes[] = {"Ole2DirectoryStruct", "StreamData", "t"};

CMWSession session() {
    static CMWSession s = [] {
        CMWError err = CMW_NO_ERROR;
        CMWSession made = CMWBeginSession(&err, CMWPlainSessionMetahandler, nullptr);
        CMWInstallMetahandler(&err, made, kType, CMWMemoryMetahandler);
        if (err != CMW_NO_ERROR) abort();
        return made;
    }();
    return s;
}

// Reads the start and the end of every value that the known names reach, and follows references.
void walk(CMWContainer c) {
    CMWError err = CMW_NO_ERROR;
    static std::vector<uint8_t> buffer(64 * 1024);
    for (const char* p : kProperties) {
        CMWProperty property = CMWDefineProperty(&err, c, p);
        for (CMWObject o = CMWFindObjectByProperty(&err, c, nullptr, property); o;
             o = CMWFindObjectByProperty(&err, c, o, property)) {
            for (const char* t : kTypes) {
                CMWValue v = CMWOpenValue(&err, o, property, CMWDefineType(&err, c, t));
                if (!v) continue;
                uint32_t size = CMWValueSize(&err, v);
                uint32_t got = CMWReadValue(&err, v, buffer.data(), 0, static_cast<uint32_t>(buffer.size()));
                if (size > buffer.size()) CMWReadValue(&err, v, buffer.data(), size - 4096, 8192);
                if (got >= 4) {
                    CMWObject target = CMWResolveReference(&err, v, buffer.data());
                    if (target) CMWDropObject(&err, target);
                }
                CMWDropValue(&err, v);
            }
            if (err != CMW_NO_ERROR) return;
        }
    }
}

// A change that touches old values (copy-on-write) and adds new ones.
void change(CMWContainer c) {
    CMWError err = CMW_NO_ERROR;
    CMWProperty property = CMWDefineProperty(&err, c, "OleStream");
    CMWType type = CMWDefineType(&err, c, "StreamData");
    CMWObject first = CMWFindObjectByProperty(&err, c, nullptr, property);
    if (first) {
        CMWValue v = CMWOpenValue(&err, first, property, type);
        if (v) {
            CMWWriteValue(&err, v, "changed", 1, 7);
            CMWCutValue(&err, v, 3, 2);
            CMWDropValue(&err, v);
        }
        CMWDropObject(&err, first);
    }
    CMWObject o = CMWCreateObject(&err, c);
    CMWValue v = CMWCreateValue(&err, o, property, type);
    CMWWriteValue(&err, v, "a new value of some length", 0, 26);
    CMWDropValue(&err, v);
    CMWDropObject(&err, o);
}

// Opens, walks, changes, commits and reopens the bytes.
void exercise(const uint8_t* data, size_t size) {
    CMWMemoryFile* file = CMWMemoryFileNew();
    CMWMemoryFileAssign(file, data, static_cast<uint32_t>(size));
    CMWError err = CMW_NO_ERROR;
    CMWContainer c = CMWOpenExistingContainer(&err, session(), file, kType, 0);
    if (c) {
        walk(c);
        CMWAbortContainer(&err, c);
        err = CMW_NO_ERROR;
        c = CMWOpenExistingContainer(&err, session(), file, kType, CMW_WRITE_ACCESS);
        if (!c) abort();  // it opened for reading a moment ago
        change(c);
        CMWCloseContainer(&err, c);
        if (err != CMW_NO_ERROR) {
            CMWError ignored = CMW_NO_ERROR;
            CMWAbortContainer(&ignored, c);
        } else {
            // What this library wrote must open again.
            c = CMWOpenExistingContainer(&err, session(), file, kType, 0);
            if (!c) abort();
            walk(c);
            CMWCloseContainer(&err, c);
        }
    }
    CMWMemoryFileDelete(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    exercise(data, size);
    // Once more with the newest table's checksum made right, to reach the checks behind it.
    std::vector<uint8_t> fixed(data, data + size);
    if (CMWFixNewestTableChecksum(fixed.data(), static_cast<uint32_t>(fixed.size())))
        exercise(fixed.data(), fixed.size());
    return 0;
}

#ifdef CASKLIB_FUZZ_SEEDS
int main(int argc, char** argv) {
    if (argc < 2) return 2;
    for (int seed = 0; seed < 3; ++seed) {
        CMWMemoryFile* file = CMWMemoryFileNew();
        CMWError err = CMW_NO_ERROR;
        CMWContainer c = CMWCreateContainer(&err, session(), file, kType, CMW_WRITE_ACCESS, 1, 0);
        for (int i = 0; i <= seed * 2; ++i) {
            CMWObject o = CMWCreateObject(&err, c);
            CMWValue v = CMWCreateValue(&err, o, CMWDefineProperty(&err, c, kProperties[i % 4]),
                                        CMWDefineType(&err, c, kTypes[i % 3]));
            std::string text(40 * (i + 1), char('a' + i));
            CMWWriteValue(&err, v, text.data(), 0, static_cast<uint32_t>(text.size()));
            if (i) {
                uint8_t key[4];
                CMWCreateReference(&err, v, o, key);
            }
            if (seed == 2 && i == 2) CMWCommitContainer(&err, c);  // two commits in one file
        }
        CMWCloseContainer(&err, c);
        std::string path = std::string(argv[1]) + "/seed" + std::to_string(seed);
        FILE* out = fopen(path.c_str(), "wb");
        if (!out || err != CMW_NO_ERROR) return 1;
        fwrite(CMWMemoryFileBytes(file), 1, CMWMemoryFileSize(file), out);
        fclose(out);
        CMWMemoryFileDelete(file);
    }
    return 0;
}
#endif
