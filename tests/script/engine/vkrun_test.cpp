// vkrun, the reference host program, run as a host runs it: beside the engine library and its
// English language module, on script files, with its output and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "scratch_folder.h"

namespace vkscript::testing {
namespace {

struct ProgramRun {
  std::string output;  // stdout
  std::string errors;  // stderr
  int exitCode;
};

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

ProgramRun runVkrun(const std::string& arguments) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {"", "", -1};
  std::string program(self, static_cast<size_t>(n));
  program = program.substr(0, program.find_last_of('/')) + "/vkrun";
  ScratchFolder scratch("vkrun_errors-");
  if (!scratch.made()) return {"", "", -1};
  std::string errors = scratch.at("stderr");
  FILE* pipe = popen((program + " " + arguments + " 2>" + errors).c_str(), "r");
  if (!pipe) return {"", "", -1};
  ProgramRun run;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) run.output += chunk;
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.errors = readAll(errors);
  return run;
}

std::filesystem::path repository() { return std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().parent_path(); }

// A script file in a scratch folder of its own, removed with the object.
struct ScriptFile {
  explicit ScriptFile(const std::string& text) { std::ofstream(path) << text; }
  ScratchFolder scratch{"vkrun_script-"};
  std::filesystem::path path = scratch.at("script.vks");
};

// The examples a newcomer runs, each with the output beside the test that pins it.
struct ExampleRun {
  const char* name;
  const char* arguments;
  int exitCode;
  const char* errors;  // what stderr must hold
};

class VkrunExamples : public ::testing::TestWithParam<ExampleRun> {};

TEST_P(VkrunExamples, PrintTheirExpectedOutput) {
  const ExampleRun& example = GetParam();
  std::filesystem::path script = repository() / "examples" / (std::string(example.name) + ".vks");
  ProgramRun run = runVkrun(script.string() + example.arguments);
  EXPECT_EQ(run.exitCode, example.exitCode) << run.errors;
  EXPECT_EQ(run.output, readAll(std::filesystem::path(__FILE__).parent_path() / "example_outputs" /
                                (std::string(example.name) + ".out")));
  if (*example.errors) {
    EXPECT_NE(run.errors.find(example.errors), std::string::npos) << run.errors;
  } else {
    EXPECT_EQ(run.errors, "");
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, VkrunExamples,
                         ::testing::Values(ExampleRun{"hello", "", 0, ""},
                                           ExampleRun{"tour", "", 0, ""},
                                           ExampleRun{"control_flow", "", 0, ""},
                                           ExampleRun{"errors", "", 1, "errors.vks:73: Illegal function call"},
                                           ExampleRun{"arithmetic", "", 0, ""},
                                           ExampleRun{"greet", " Main World 3", 0, ""}),
                         [](const ::testing::TestParamInfo<ExampleRun>& info) { return std::string(info.param.name); });

TEST(VkrunTest, RunsTopLevelCodeThenMainOrTheNamedProcedure) {
  ScriptFile script("Print \"top\"\nSub Main\n  Print \"main\"\nEnd Sub\nSub Other\n  Print \"other\"\nEnd Sub\n");
  ProgramRun main = runVkrun(script.path.string());
  EXPECT_EQ(main.exitCode, 0) << main.errors;
  EXPECT_EQ(main.output, "top\nmain\n");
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
  ProgramRun run = runVkrun(script.path.string() + " Main 'Zoë Ünal' 21");
  EXPECT_EQ(run.exitCode, 0) << run.errors;
  EXPECT_EQ(run.output, "Hello, Zoë Ünal 42 \n");
  struct Refusal {
    const char* arguments;
    const char* message;
  };
  for (const Refusal& refusal : {Refusal{" Main", "Main takes another number of arguments than the 0 given"},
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

// A NUL in a script file is read as a character: refused at its line, never the end of the text.
TEST(VkrunTest, ANulInTheFileIsRefusedAtItsLine) {
  ScriptFile script(std::string("Print \"a\"\n\0\nPrint \"b\"\n", 22));
  ProgramRun run = runVkrun(script.path.string());
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.output, "");
  EXPECT_NE(run.errors.find(script.path.string() + ":2: Unexpected: the character with code 0"), std::string::npos)
      << run.errors;
}

TEST(VkrunTest, HelpAndUsage) {
  ProgramRun help = runVkrun("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_NE(help.output.find("usage: vkrun FILE [PROCEDURE [ARGS...]]"), std::string::npos) << help.output;
  EXPECT_EQ(runVkrun("").exitCode, 3);
  ProgramRun absent = runVkrun("/nonexistent/script.vks");
  EXPECT_NE(absent.exitCode, 0);
  EXPECT_NE(absent.errors, "");
}

}  // namespace
}  // namespace vkscript::testing
