// vkrun, the reference host program, run as a host runs it: beside the engine library and its
// English language module.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdio>
#include <string>

namespace vkscript::testing {
namespace {

struct ProgramRun {
  std::string output;
  int exitCode;
};

ProgramRun runVkrun(const std::string& arguments) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return {"", -1};
  std::string program(self, static_cast<size_t>(n));
  program = program.substr(0, program.find_last_of('/')) + "/vkrun";
  FILE* pipe = popen((program + " " + arguments + " 2>&1").c_str(), "r");
  if (!pipe) return {"", -1};
  ProgramRun run;
  char chunk[256];
  while (std::fgets(chunk, sizeof chunk, pipe)) run.output += chunk;
  int status = pclose(pipe);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(VkrunTest, CreatesAnEngineAndSaysItCannotCompileYet) {
  ProgramRun run = runVkrun("examples/hello.vks");
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("vkscript engine version 3.0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("engine creation status 0\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("examples/hello.vks: cannot compile yet"), std::string::npos) << run.output;
}

TEST(VkrunTest, WithoutAScriptOnlyCreatesTheEngine) {
  ProgramRun run = runVkrun("");
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_NE(run.output.find("engine creation status 0\n"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("cannot compile"), std::string::npos) << run.output;
  EXPECT_EQ(runVkrun("a b").exitCode, 2) << "one script at most";
}

}  // namespace
}  // namespace vkscript::testing
