/*
 * Runs the script file named by the VKS environment variable and prints its output and
 * diagnostics; without VKS it does nothing.
 */
#include <cstdlib>
#include <fstream>
#include <sstream>
#include "codegen_fixture.h"
namespace vkscript::testing {
TEST_F(CodegenTest, ZZScratch) {
  const char* f = std::getenv("VKS");
  if (!f) return;
  std::ifstream in(f); std::stringstream t; t << in.rdbuf();
  std::printf("%s", runProgram(t.str()).c_str());
  for (auto& d : diagnostics) std::printf("%04X@%u %s\n", d.number, d.line, d.text.c_str());
}
}
