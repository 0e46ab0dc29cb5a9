// vkrun, the reference host program, run as a host runs it: beside the engine library and its
// English language module, on script files, with its output and its exit status.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder.h"

namespace vkscript::testing {
namespace {

// Runs the vkrun program as a separate process and checks its standard output, its standard error
// and its exit status. Most tests write a script into a scratch folder or pick one from the
// examples, hand the path to runVkrun and compare the ProgramRun it returns. The statuses expected
// are 0 for a finished run, 1 for a run-time error, 2 for a script that does not compile, and 3
// for arguments, files or images that cannot be used. The interrupt test starts the program
// itself, because it needs the process id to send a signal to.
struct ProgramRun {
    std::string output;  // stdout
    std::string errors;  // stderr
    int exitCode;
};

// Copies the bytes as they are, blanks and line ends included. A file that cannot be opened gives
// an empty string.
std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The program is looked for in the folder of the running test executable, so the current folder
// does not matter: /build/bin/tests gives /build/bin/vkrun. An empty result means the link could
// not be read.
std::string vkrunProgram() {
    char self[4096];
    // readlink writes no terminating NUL, so the string is built from the returned length.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return "";
    std::string program(self, static_cast<size_t>(n));
    return program.substr(0, program.find_last_of('/')) + "/vkrun";
}

// The arguments become part of a shell command, so a caller quotes whatever the shell would split.
// An exit code of -1, which no process can return, stands for a run that could not be started or
// did not end by exiting.
ProgramRun runVkrun(const std::string& arguments) {
    std::string program = vkrunProgram();
    if (program.empty()) return {"", "", -1};
    ScratchFolder scratch("vkrun_errors-");
    if (!scratch.made()) return {"", "", -1};
    // popen hands back standard output alone, so standard error goes to a file, read before the
    // scratch folder goes away.
    std::string errors = scratch.at("stderr");
    FILE* pipe = popen((program + " " + arguments + " 2>" + errors).c_str(), "r");
    if (!pipe) return {"", "", -1};
    ProgramRun run;
    // fgets delivers at most 255 bytes at a time, so a longer line is joined from pieces.
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, pipe)) run.output += chunk;
    // pclose waits for the process to end; only then is the file of errors complete.
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.errors = readAll(errors);
    return run;
}

std::filesystem::path repository() {
    // Four steps up from this source file: engine, script, tests, then the root. The examples are
    // therefore read from the source tree the test was built from.
    return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path();
}

// A script file in a scratch folder of its own, removed with the object.
struct ScriptFile {
    // The members are set up before this body runs, so path is ready. The temporary stream closes
    // at the end of the statement, which puts the text on disk before vkrun is started.
    explicit ScriptFile(const std::string& text) { std::ofstream(path) << text; }
    ScratchFolder scratch{"vkrun_script-"};
    // Has to stay below scratch, since members are initialized in the order they are declared.
    std::filesystem::path path = scratch.at("script.vks");
};

// The examples a newcomer runs, each with the output beside the test that pins it.
struct ExampleRun {
    // Names the script, its .out file and the test itself, so it must be unique and made of
    // letters, digits and underscores.
    const char* name;
    // Appended directly to the path, so a non-empty value starts with a blank.
    const char* arguments;
    int exitCode;
    const char* errors;  // what stderr must hold
};

// Both parameterized tests below share this list, so one more row adds a run from source and a run
// from an image.
class VkrunExamples : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(VkrunExamples, PrintTheirExpectedOutput) {
    const ExampleRun& example = GetParam();
    std::filesystem::path script = repository() / "examples" / (std::string(example.name) + ".vks");
    ProgramRun run = runVkrun(script.string() + example.arguments);
    EXPECT_EQ(run.exitCode, example.exitCode) << run.errors;
    // Compared for the failing example too: what it printed before its error must still come out.
    EXPECT_EQ(run.output, readAll(std::filesystem::path(__FILE__).parent_path() / "example_outputs" /
                                  (std::string(example.name) + ".out")));
    // An empty text demands that standard error be empty; any other text only has to occur in it.
    if (*example.errors) {
        EXPECT_NE(run.errors.find(example.errors), std::string::npos) << run.errors;
    } else {
        EXPECT_EQ(run.errors, "");
    }
}

// A new row needs a script in examples and a .out file in example_outputs. In the greet row Main
// is the procedure, and World and 3 are its arguments.
INSTANTIATE_TEST_SUITE_P(Examples, VkrunExamples,
                         ::testing::Values(ExampleRun{"hello", "", 0, ""}, ExampleRun{"tour", "", 0, ""},
                                           ExampleRun{"control_flow", "", 0, ""},
                                           ExampleRun{"errors", "", 1, "errors.vks:73: Illegal function call"},
                                           ExampleRun{"arithmetic", "", 0, ""},
                                           ExampleRun{"greet", " Main World 3", 0, ""}, ExampleRun{"files", "", 0, ""},
                                           ExampleRun{"records", "", 0, ""}, ExampleRun{"arrays", "", 0, ""},
                                           ExampleRun{"lists", "", 0, ""}, ExampleRun{"text", "", 0, ""},
                                           ExampleRun{"classes", "", 0, ""}, ExampleRun{"host_objects", "", 0, ""},
                                           ExampleRun{"declare", "", 0, ""}),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) { return std::string(info.param.name); });

// Each example saved as an image and run from it prints what its source prints.
TEST_P(VkrunExamples, RunFromTheirImagesAsFromTheirSource) {
    const ExampleRun& example = GetParam();
    std::filesystem::path script = repository() / "examples" / (std::string(example.name) + ".vks");
    ScratchFolder scratch("vkrun_image-");
    ASSERT_TRUE(scratch.made());
    std::string image = scratch.at(std::string(example.name) + ".vkm");
    // The example's arguments are left out here; they belong to the run of the image.
    ProgramRun saved = runVkrun("--save-image " + image + " " + script.string());
    ASSERT_EQ(saved.exitCode, 0) << saved.errors;
    // Saving compiles the script without running it, so nothing may be printed yet.
    EXPECT_EQ(saved.output, "");
    ProgramRun run = runVkrun("--image " + image + example.arguments);
    EXPECT_EQ(run.exitCode, example.exitCode) << run.errors;
    EXPECT_EQ(run.output, readAll(std::filesystem::path(__FILE__).parent_path() / "example_outputs" /
                                  (std::string(example.name) + ".out")));
    if (*example.errors) {
        // The image keeps the source line but is reported under its own name: "errors.vks:73:
        // Illegal function call" is cut to ":73: Illegal function call" and sought as
        // "errors.vkm:73: Illegal function call".
        std::string where = std::string(example.errors).substr(std::string(example.errors).find(':'));
        EXPECT_NE(run.errors.find(example.name + std::string(".vkm") + where), std::string::npos) << run.errors;
    } else {
        EXPECT_EQ(run.errors, "");
    }
}

TEST(VkrunTest, RunsTopLevelCodeThenMainOrTheNamedProcedure) {
    ScriptFile script("Print \"top\"\nSub Main\n  Print \"main\"\nEnd Sub\nSub Other\n  Print \"other\"\nEnd Sub\n");
    ProgramRun main = runVkrun(script.path.string());
    EXPECT_EQ(main.exitCode, 0) << main.errors;
    EXPECT_EQ(main.output, "top\nmain\n");
    // Naming a procedure replaces Main but not the top-level code, which still runs first.
    ProgramRun other = runVkrun(script.path.string() + " Other");
    EXPECT_EQ(other.exitCode, 0) << other.errors;
    EXPECT_EQ(other.output, "top\nother\n");
    ProgramRun missing = runVkrun(script.path.string() + " Absent");
    EXPECT_EQ(missing.exitCode, 3);
    EXPECT_NE(missing.errors.find("no procedure Absent"), std::string::npos) << missing.errors;
}

TEST(VkrunTest, PassesTheRemainingArgumentsAsStrings) {
    ScriptFile script(
        "Sub Main(who As String, n)\n  Print \"Hello, \" & who; n * 2\nEnd Sub\n"
        "Sub Typed(n As Long)\nEnd Sub\n");
    // The single quotes are for the shell and make the name one argument. The text 21 reaches the
    // untyped n, whose product prints as " 42 ", which is where the blank after the name comes
    // from.
    ProgramRun run = runVkrun(script.path.string() + " Main 'Zoë Ünal' 21");
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "Hello, Zoë Ünal 42 \n");
    struct Refusal {
        const char* arguments;
        const char* message;
    };
    // Main has two parameters, so none and three are both refused. Typed is refused for its Long
    // parameter, even though 5 would read as a number.
    for (const Refusal& refusal :
         {Refusal{" Main", "Main takes another number of arguments than the 0 given"},
          Refusal{" Main a b c", "Main takes another number of arguments than the 3 given"},
          Refusal{" Typed 5", "Typed must take its command-line arguments as String or Variant"}}) {
        ProgramRun refused = runVkrun(script.path.string() + refusal.arguments);
        EXPECT_EQ(refused.exitCode, 3) << refusal.arguments;
        EXPECT_EQ(refused.output, "") << refusal.arguments;
        EXPECT_NE(refused.errors.find(refusal.message), std::string::npos) << refused.errors;
    }
}

TEST(VkrunTest, ReportsCompileErrorsAsFileLineMessageWithStatusTwo) {
    ScriptFile script("Option Declare\nSub Main\n  x = 1\nEnd Sub\n");
    ProgramRun run = runVkrun(script.path.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(script.path.string() + ":3: Variable not declared: x"), std::string::npos) << run.errors;
}

TEST(VkrunTest, ReportsRunTimeErrorsAtTheirLineWithStatusOne) {
    ScriptFile script("Sub Main\n  Dim i As Integer\n  Print \"before\"\n  i = 32767\n  i = i + 1\nEnd Sub\n");
    ProgramRun run = runVkrun(script.path.string());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output, "before\n");
    EXPECT_NE(run.errors.find(script.path.string() + ":5: "), std::string::npos) << run.errors;
}

// Script files are UTF-8 text, with or without a byte-order mark; the output is the whole text.
TEST(VkrunTest, ReadsAndPrintsUtf8Text) {
    for (const char* mark : {"", "\xEF\xBB\xBF"}) {
        // The second Print ends in a semicolon, so the "!" of the third joins its line. In these
        // literals a hex escape swallows every hex digit that follows, so the next character must
        // not be one.
        ScriptFile script(std::string(mark) +
                          "Print \"caf\xC3\xA9 \xE2\x82\xAC\"\nPrint \"h\xC3\xA9llo \xE2\x82\xAC\";\nPrint \"!\"\n");
        ProgramRun run = runVkrun(script.path.string());
        EXPECT_EQ(run.exitCode, 0) << run.errors;
        EXPECT_EQ(run.output, "caf\xC3\xA9 \xE2\x82\xAC\nh\xC3\xA9llo \xE2\x82\xAC!\n") << "mark: " << *mark;
        EXPECT_EQ(run.errors, "");
    }
}

// Bytes that are no UTF-8 character (here a Latin-1 e with acute) are refused at their line.
TEST(VkrunTest, RefusesMalformedUtf8AtItsLine) {
    ScriptFile script("Print 1\r\nPrint 2\rPrint \"caf\xE9\"\nPrint 3\n");
    ProgramRun run = runVkrun(script.path.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, script.path.string() + ":3: Illegal character\n");
}

// A NUL in a script file is read as a character: refused at its line, never the end of the text.
TEST(VkrunTest, ANulInTheFileIsRefusedAtItsLine) {
    // The length is given because a string built from the bare literal would stop at the NUL: 10
    // bytes for the first line, 2 for the NUL and its line end, 10 for the last.
    ScriptFile script(std::string("Print \"a\"\n\0\nPrint \"b\"\n", 22));
    ProgramRun run = runVkrun(script.path.string());
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_NE(run.errors.find(script.path.string() + ":2: Unexpected: the character with code 0"), std::string::npos)
        << run.errors;
}

// A script file that cannot be read is named with what is wrong with it, and nothing is run.
TEST(VkrunTest, SaysWhyAScriptFileCannotBeRead) {
    ScratchFolder scratch("vkrun_folder-");
    ASSERT_TRUE(scratch.made());
    std::filesystem::path folder = scratch.path();
    struct Problem {
        std::string path;
        const char* message;
    };
    // A missing file and a missing folder on the way to it get the same message.
    for (const Problem& problem : {Problem{(folder / "absent.vks").string(), "no such file"},
                                   Problem{(folder / "absent" / "script.vks").string(), "no such file"},
                                   Problem{folder.string(), "is a folder, not a file"}}) {
        ProgramRun run = runVkrun(problem.path);
        EXPECT_EQ(run.exitCode, 3) << problem.path;
        EXPECT_EQ(run.output, "");
        EXPECT_EQ(run.errors, problem.path + ": " + problem.message + "\n");
    }
}

// Whether the process has a handler of its own for the signal (its caught-signal mask).
bool catchesSignal(pid_t pid, int signal) {
    // Linux lists the caught signals here as a hexadecimal mask in which signal n is bit n - 1.
    // For SIGINT, signal 2, a mask ending in 2 gives (2 >> 1) & 1 = 1.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    // Also the answer when the process is gone and its status file cannot be opened.
    return false;
}

// Ctrl-C stops an endless loop as a break does: what was printed is kept, and the exit status
// says it was interrupted.
TEST(VkrunTest, AnInterruptStopsTheRunKeepingItsOutput) {
    // The script leaves a file when it is in its loop: the signal must not come before its output.
    ScratchFolder marks{"vkrun_marks-"};
    std::string ready = marks.at("ready");
    // The order matters: the script prints, then creates the file, then enters the loop, so the
    // file's presence proves that the Print has been executed.
    ScriptFile script("Sub Main\n  Print \"started\"\n  Open \"" + ready +
                      "\" For Output As #1\n  Close #1\n  Do\n    n = n + 1\n  Loop\nEnd Sub\n");
    std::filesystem::path out = script.scratch.at("stdout"), err = script.scratch.at("stderr");
    // Worked out before the fork, leaving the child only to open its files, redirect and start the
    // program.
    std::string program = vkrunProgram();
    std::string path = script.path.string();
    // Started directly and not through a shell, so the id is that of vkrun and the signal reaches
    // it.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
            e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(o, 1);
        dup2(e, 2);
        execl(program.c_str(), program.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only if the program could not be started. _exit leaves without running the exit
        // handlers or flushing the buffers copied from the test process.
        _exit(127);
    }
    // The signal goes once vkrun has its handler (until then it would end the process outright)
    // and the script is in its loop.
    while (!catchesSignal(child, SIGINT) || !std::filesystem::exists(ready)) {
        int status = 0;
        // With WNOHANG a result of 0 means the child is still running. Anything else fails the
        // test here, where the loop would otherwise wait forever.
        ASSERT_EQ(waitpid(child, &status, WNOHANG), 0) << "vkrun ended before it could be interrupted";
        usleep(1000);
    }
    kill(child, SIGINT);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The handler must let the program exit by itself; death by the signal would not count as an
    // exit.
    ASSERT_TRUE(WIFEXITED(status)) << "ended by the signal itself";
    // 128 plus the signal number 2, the convention shells use.
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_EQ(readAll(out), "started\n");
    EXPECT_EQ(readAll(err), path + ": interrupted\n");
}

TEST(VkrunTest, ImagesThatCannotBeLoadedOrWrittenSaySoWithStatusThree) {
    ScratchFolder scratch("vkrun_image-");
    ASSERT_TRUE(scratch.made());
    ScriptFile script("Print \"top\"\n");
    std::string image = scratch.at("top.vkm");
    // This good image is the source of the spoiled copies below and is run unchanged at the end.
    ASSERT_EQ(runVkrun("--save-image " + image + " " + script.path.string()).exitCode, 0);
    std::string bytes = readAll(image);
    struct Case {
        const char* what;
        std::string content;
        const char* message;
    };
    // A copy is altered, because the other cases are cut from the intact bytes.
    std::string damaged = bytes;
    damaged[4] = 'X';
    // The last case changes only the byte at offset 8: the eight before it and all from offset 9
    // on are kept.
    const Case cases[] = {
        {"damaged", damaged, "is damaged or not a module image"},
        {"cut", bytes.substr(0, bytes.size() / 2), "is cut short"},
        {"of another version", bytes.substr(0, 8) + char(2) + bytes.substr(9),
         "was written in another image format version"},
    };
    for (const Case& c : cases) {
        // Each case overwrites the same file, and the stream is closed before vkrun opens it.
        std::string path = scratch.at(std::string("bad.vkm"));
        std::ofstream(path, std::ios::binary) << c.content;
        ProgramRun run = runVkrun("--image " + path);
        EXPECT_EQ(run.exitCode, 3) << c.what;
        EXPECT_EQ(run.output, "") << c.what;
        EXPECT_NE(run.errors.find(path + ": " + c.message), std::string::npos) << run.errors;
    }
    ProgramRun absent = runVkrun("--image " + scratch.at("absent.vkm"));
    EXPECT_EQ(absent.exitCode, 3);
    EXPECT_NE(absent.errors.find("no such file"), std::string::npos) << absent.errors;

    // Saving: a script that does not compile gives 2 and no image; an unwritable place gives 3.
    ScriptFile wrong("Sub Main\n  x = \n");
    std::string never = scratch.at("never.vkm");
    EXPECT_EQ(runVkrun("--save-image " + never + " " + wrong.path.string()).exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(never));
    // The folder does not exist, so the file cannot be created even though the script compiles.
    ProgramRun unwritable = runVkrun("--save-image /nonexistent/folder/x.vkm " + script.path.string());
    EXPECT_EQ(unwritable.exitCode, 3);
    EXPECT_NE(unwritable.errors.find("cannot be written"), std::string::npos) << unwritable.errors;
    // The top-level code runs when the image loads, not when it is saved.
    ProgramRun run = runVkrun("--image " + image);
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_EQ(run.output, "top\n");
}

TEST(VkrunTest, HelpAndUsage) {
    ProgramRun help = runVkrun("--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("usage: vkrun [-I DIR]... FILE [PROCEDURE [ARGS...]]"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("WordTally"), std::string::npos) << "the sample host class is named";
    EXPECT_NE(help.output.find("vkrun [-I DIR]... --image IMAGE [PROCEDURE [ARGS...]]"), std::string::npos)
        << help.output;
    EXPECT_NE(help.output.find("vkrun [-I DIR]... --save-image IMAGE FILE"), std::string::npos) << help.output;
    EXPECT_NE(help.output.find("Use \"NAME\""), std::string::npos) << help.output;
    // Saving takes both an image and a script, so a single name is a usage error, as is an empty
    // command line.
    EXPECT_EQ(runVkrun("--save-image only-one").exitCode, 3);
    EXPECT_EQ(runVkrun("").exitCode, 3);
    ProgramRun absent = runVkrun("/nonexistent/script.vks");
    EXPECT_NE(absent.exitCode, 0);
    EXPECT_NE(absent.errors, "");
}

// A script uses another by name: sought beside it, then along -I, as written and in lower case.
TEST(VkrunTest, UsesModulesBesideTheScriptOrAlongTheIncludeFolders) {
    std::filesystem::path main = repository() / "examples" / "use" / "main.vks";
    ProgramRun example = runVkrun(main.string());
    EXPECT_EQ(example.exitCode, 0) << example.errors;
    EXPECT_EQ(example.output, readAll(std::filesystem::path(__FILE__).parent_path() / "example_outputs" / "use.out"));
    EXPECT_EQ(example.errors, "");

    ScratchFolder scratch("vkrun_use-");
    ASSERT_TRUE(scratch.made());
    std::filesystem::create_directory(scratch.at("lib"));
    // The file name is in lower case while the script asks for TOOLS, so on a case-sensitive file
    // system only the lower-case attempt finds it.
    std::ofstream(scratch.at("lib/tools.vks"))
        << "Public Const Greeting = \"hi\"\nPublic Sub Shout(t)\n  Print t & \"!\"\nEnd Sub\n";
    std::ofstream(scratch.at("user.vks")) << "Use \"TOOLS\"\nShout Greeting\n";
    ProgramRun without = runVkrun(scratch.at("user.vks"));
    EXPECT_EQ(without.exitCode, 2);
    EXPECT_NE(without.errors.find("user.vks:1: "), std::string::npos) << without.errors;
    EXPECT_NE(without.errors.find("TOOLS"), std::string::npos) << without.errors;
    ProgramRun along = runVkrun("-I " + scratch.at("lib") + " " + scratch.at("user.vks"));
    EXPECT_EQ(along.exitCode, 0) << along.errors;
    // Greeting and Shout both come from the used module: "hi" and the "!" that Shout appends.
    EXPECT_EQ(along.output, "hi!\n");

    // A module that does not compile reports its own file, and the one using it fails too.
    std::ofstream(scratch.at("broken.vks")) << "Sub X(\n";
    // The Print stands before the Use, yet must not run: the used module is compiled before any
    // code of this one is executed.
    std::ofstream(scratch.at("asks.vks")) << "Print \"never\"\nUse \"broken\"\n";
    ProgramRun broken = runVkrun(scratch.at("asks.vks"));
    EXPECT_EQ(broken.exitCode, 2);
    EXPECT_EQ(broken.output, "");
    EXPECT_NE(broken.errors.find("broken.vks:1: "), std::string::npos) << broken.errors;
    EXPECT_NE(broken.errors.find("asks.vks:2: "), std::string::npos) << broken.errors;

    // A USE cycle: both compiles fail.
    std::ofstream(scratch.at("first.vks")) << "Use \"second\"\nPublic Const A = 1\n";
    std::ofstream(scratch.at("second.vks")) << "Use \"first\"\nPublic Const B = 2\n";
    ProgramRun cycle = runVkrun(scratch.at("first.vks"));
    EXPECT_EQ(cycle.exitCode, 2);
    EXPECT_NE(cycle.errors.find("second.vks:1: "), std::string::npos) << cycle.errors;
    EXPECT_NE(cycle.errors.find("first.vks:1: "), std::string::npos) << cycle.errors;
}

}  // namespace
}  // namespace vkscript::testing
