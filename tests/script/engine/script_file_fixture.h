// A fixture for scripts that use files: a scratch folder that '@' stands for in a source, Sub Main
// compiled and run, and the bytes of a file the script left.
#pragma once
#include <fstream>
#include <sstream>
#include <string>

#include "engine/module_compile_fixture.h"
#include "scratch_folder.h"

namespace vkscript::testing {

class ScriptFileTest : public CompileTest {
protected:
    explicit ScriptFileTest(const char* folderPrefix) : folder(folderPrefix) {}

    std::string withFolder(const std::string& text) const {
        std::string out;
        for (char c : text) out += c == '@' ? folder.path() : std::string(1, c);
        return out;
    }

    // Compiles `text` (with '@' replaced) as a module and runs its Sub Main; the error the host
    // was told of, 0 when none, 0xFFFF when it did not compile.
    uint16_t runMain(const char16_t* moduleName, const std::string& text) {
        std::string source = withFolder(text);
        std::u16string wide(source.begin(), source.end());
        Module* m = nullptr;
        EXPECT_EQ(compileText(moduleName, wide.c_str(), &m), status::ok) << diagnosticsText();
        if (!m) return 0xFFFF;
        uint16_t main = 0;
        EXPECT_EQ(ops().findSymbolInModule(engine, m, u"MAIN", &main, charset::engine), status::ok);
        ops().callModuleProcedure(engine, m, main, 0, nullptr, 0);
        return reportedError();
    }

    // The bytes of a file of the folder as hex pairs parted by spaces.
    std::string hexOf(const std::string& name) const {
        std::ifstream in(folder.at(name), std::ios::binary);
        std::ostringstream hex;
        static const char digits[] = "0123456789ABCDEF";
        char c;
        bool first = true;
        while (in.get(c)) {
            if (!first) hex << ' ';
            hex << digits[uint8_t(c) >> 4] << digits[uint8_t(c) & 15];
            first = false;
        }
        return hex.str();
    }

    ScratchFolder folder;
};

}  // namespace vkscript::testing
