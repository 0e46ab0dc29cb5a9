// Script errors name the file and line and stop the build; the vkrc program exits with failure.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include "module_builder.h"
#include "scratch_folder.h"

namespace {

// Faulty scripts are compiled in two ways: in memory, where the thrown error must carry the right
// file, line and message part, and through the vkrc program, where exit status, stderr and output
// files are checked. The in-memory cases come from one table and share a few broken image files.
// The program cases share a fixture that writes scripts to a scratch folder and runs the program
// through the shell.
struct BadScript {
    const char* script;
    // Lines count from 1. An unclosed comment is reported where it opens, and a duplicate where
    // the second definition stands.
    int line;
    const char* message;  // a part of the message
};

// C++ reads these literals first: "\\q" reaches the script as the escape \q, while "\xC3" is a raw
// byte in it. The three UTF-8 cases are a lead byte with no continuation, an overlong form, and an
// encoded surrogate. The cases with image or .bin names depend on the table from brokenImages,
// except missing.bin, which must stay out of it.
const BadScript BAD_SCRIPTS[] = {
    {"STRINGTABLE {\n 5 \"open\n}", 2, "string not closed"},
    {"STRINGTABLE { 5 \"a\" \n 5 \"b\" }", 2, "string 5 is defined twice (first at test.rc:1)"},
    {"STRINGTABLE { 70000 \"a\" }", 1, "string id 70000 is outside 0..65535"},
    {"STRINGTABLE { 5 \"\" }", 1, "string 5 is empty"},
    {"STRINGTABLE { 5 }", 1, "expected the string's text"},
    {"STRINGTABLE { 5 \"a\"", 1, "expected a string id but found the end of the file"},
    {"\n\nSTRINGTABLE { 1 \"\\q\" }", 3, "unknown escape \\q"},
    {"STRINGTABLE { 1 \"\\u12\" }", 1, "\\u needs 4 hexadecimal digits"},
    {"STRINGTABLE { 1 \"\\ud800\" }", 1, "surrogate"},
    {"STRINGTABLE { 1 \"\xC3\" }", 1, "not valid UTF-8"},
    {"STRINGTABLE { 1 \"\xC0\xAF\" }", 1, "not valid UTF-8"},
    {"STRINGTABLE { 1 \"\xED\xA0\x80\" }", 1, "not valid UTF-8"},
    {"/* never\n closed", 1, "comment not closed"},
    {"STRINGTABLE { 0x }", 1, "hexadecimal number without digits"},
    {"STRINGTABLE { 0x1FFFFFFFF \"a\" }", 1, "too large"},
    {"STRINGTABLE { 12abc \"a\" }", 1, "a number runs into a name"},
    {"STRINGTABLES { }", 1, "unknown statement 'STRINGTABLES'"},
    {"\n@", 2, "unexpected character '@'"},
    {"RCDATA 1 { byte 256 }", 1, "byte 256 is outside -128..255"},
    {"RCDATA 1 { word }", 1, "expected a number after word"},
    {"RCDATA 1 { 5 }", 1, "expected a string, L\"string\", byte, word or dword"},
    {"RCDATA 1 { byte 1 }\nRCDATA 1 { byte 2 }", 2, "resource 1 of type 10 is defined twice (first at test.rc:1)"},
    {"RCDATA Name { byte 1 }\nRCDATA NAME { byte 2 }", 2, "named resource 'NAME' of type 10 is defined twice"},
    {"RCDATA \"\" { }", 1, "a resource name must have 1 to 65535 characters"},
    {"RCDATA 1 FILE \"missing.bin\"", 1, "cannot read the file 'missing.bin'"},
    {"RESOURCE 0 1 { }", 1, "a resource type 0 is outside 1..65535"},
    {"BITMAP 1 \"notbmp.bin\"", 1, "not a bitmap file"},
    {"ICON 1 \"notbmp.bin\"", 1, "not an icon file"},
    {"ICON 1 \"cut.ico\"", 1, "directory is cut short"},
    {"ICON 1 \"outside.ico\"", 1, "image 1 of the icon file lies outside the file"},
    {"CURSOR 1 \"empty.cur\"", 1, "holds no image"},
    {"DIALOG 1 0, 0, 10 { }", 1, "expected height but found '{'"},
    {"DIALOG 1 0, 0, 10, 40000 { }", 1, "height 40000 is outside -32768..32767"},
    {"DIALOG 1 0, 0, 10, 10 STYLE WS_BOGUS { }", 1, "unknown style name 'WS_BOGUS'"},
    {"DIALOG 1 0, 0, 10, 10 COLOR 5 { }", 1, "expected STYLE, EXSTYLE, CAPTION, FONT, CLASS, MENU or '{'"},
    {"DIALOG 1 0, 0, 10, 10 {\n BUTTON \"x\" }", 2, "expected CONTROL or '}'"},
    {"DIALOG 1 0, 0, 10, 10 {\n CONTROL \"x\", 1, 5, 0, 0, 0, 1, 1 }", 2, "a control's class must be a name"},
    {"DIALOG 1 0, 0, 10, 10 {\n CONTROL Bare, 1, Button, 0, 0, 0, 1, 1 }", 2, "a control's text must be a string"},
};

// Each file breaks one rule. cut.ico announces two images but ends 2 bytes into its directory.
// outside.ico places 100 bytes at offset 22, which is exactly where the file ends. empty.cur has a
// valid cursor header with a count of 0. notbmp.bin is long enough to hold headers but has neither
// signature.
FileTable brokenImages() {
    std::vector<uint8_t> cut = {0, 0, 1, 0, 2, 0, 0, 0};
    std::vector<uint8_t> outside = {0, 0, 1, 0, 1, 0, 16, 16, 0, 0, 1, 0, 32, 0, 100, 0, 0, 0, 22, 0, 0, 0};
    std::vector<uint8_t> empty = {0, 0, 2, 0, 0, 0};
    return {{"notbmp.bin", std::vector<uint8_t>(80, 'x')},
            {"cut.ico", cut},
            {"outside.ico", outside},
            {"empty.cur", empty}};
}

TEST(ScriptErrors, EachGivesItsLineAndMessage) {
    FileTable files = brokenImages();
    for (const BadScript& bad : BAD_SCRIPTS) {
        try {
            compileScripts({{"test.rc", bad.script}}, files);
            // This records a failure without leaving the loop, so one accepted script does not
            // hide the results of those after it.
            ADD_FAILURE() << "accepted: " << bad.script;
        } catch (const vkrc::ScriptError& e) {
            EXPECT_EQ(e.place.file, "test.rc") << bad.script;
            EXPECT_EQ(e.place.line, bad.line) << bad.script;
            // Only a part of the message is compared, so its wording around that part may change
            // without breaking the table.
            EXPECT_NE(std::string(e.what()).find(bad.message), std::string::npos)
                << bad.script << "\n  message: " << e.what();
        }
    }
}

TEST(ScriptErrors, DuplicateAcrossScriptsNamesBothPlaces) {
    try {
        compileScripts({{"one.rc", "\nSTRINGTABLE { 54023 \"a\" }"}, {"two.rc", "STRINGTABLE {\n\n 54023 \"b\" }"}});
        FAIL() << "accepted";
    } catch (const vkrc::ScriptError& e) {
        EXPECT_EQ(e.place.file, "two.rc");
        EXPECT_EQ(e.place.line, 3);
        EXPECT_NE(std::string(e.what()).find("first at one.rc:2"), std::string::npos) << e.what();
    }
}

// Runs the vkrc program in a scratch folder; gives its exit status and what it wrote to stderr.
class VkrcProgram : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running with a folder that was not made.
    void SetUp() override { ASSERT_TRUE(scratch_.made()); }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the program is started.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    // std::system gives back only a status, so stderr is sent to a file and read from there. Each
    // run overwrites that file, and errors holds the latest run alone. The shell splits args at
    // spaces, so paths placed in it must contain no spaces or shell characters.
    int run(const std::string& args, std::string* errors) {
        std::string errFile = dir_ + "/stderr.txt";
        int status = std::system((std::string(VKRC_PROGRAM) + " " + args + " 2>'" + errFile + "'").c_str());
        std::ifstream in(errFile);
        errors->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // The exit code has meaning only after a normal exit. A run ended by a signal gives -1,
        // which matches none of the expected codes 0, 1 and 2.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }
    // This must stay declared before dir_: members are initialized in declaration order, and dir_
    // takes its path from here.
    ScratchFolder scratch_{"vkrc_test_"};
    const std::string dir_ = scratch_.path();
};

TEST_F(VkrcProgram, WritesAModuleAndItsDependencies) {
    write("blob.bin", "xyz");
    std::string a = write("a.rc", "STRINGTABLE { 1 \"one\" }\n");
    std::string b = write("b.rc", "RCDATA 2 FILE \"blob.bin\"\n");
    std::string out = dir_ + "/m.res", dep = dir_ + "/m.d", errors;
    ASSERT_EQ(run("-o " + out + " -d " + dep + " " + a + " " + b, &errors), 0) << errors;
    ModulePtr m(resourceModuleOpen(out.c_str()));
    ASSERT_TRUE(m);
    std::u16string_view text;
    ASSERT_TRUE(resourceString(m.get(), 1, &text));
    EXPECT_EQ(text, u"one");
    EXPECT_EQ(findBytes(m.get(), RT_RCDATA, 2), std::vector<uint8_t>({'x', 'y', 'z'}));
    std::ifstream depIn(dep);
    std::string deps((std::istreambuf_iterator<char>(depIn)), std::istreambuf_iterator<char>());
    EXPECT_NE(deps.find(out + ":"), std::string::npos) << deps;
    // blob.bin is not on the command line. It must be listed because b.rc names it, so that a
    // build tool reruns the compile when only the blob changes.
    for (const std::string& input : {a, b, dir_ + "/blob.bin"}) EXPECT_NE(deps.find(input), std::string::npos) << deps;
}

TEST_F(VkrcProgram, ScriptErrorFailsWithFileAndLineAndLeavesNoModule) {
    std::string good = write("good.rc", "STRINGTABLE { 1 \"one\" }\n");
    std::string bad = write("bad.rc", "# comment\nRCDATA 1 { byte 300 }\n");
    std::string out = dir_ + "/m.res", errors;
    // A good build comes first so that a module exists; without it, the later check that the file
    // is gone would prove nothing.
    ASSERT_EQ(run("-o " + out + " " + good, &errors), 0) << errors;
    ASSERT_TRUE(exists(out));
    EXPECT_EQ(run("-o " + out + " " + good + " " + bad, &errors), 1);
    EXPECT_NE(errors.find(bad + ":2: error: byte 300 is outside"), std::string::npos) << errors;
    EXPECT_FALSE(exists(out));  // a stale module must not survive a failed build
    EXPECT_EQ(run("-o " + out + " " + dir_ + "/absent.rc", &errors), 1);
    EXPECT_NE(errors.find("absent.rc"), std::string::npos) << errors;
    EXPECT_EQ(run(good, &errors), 2);  // no output named
}

}  // namespace
