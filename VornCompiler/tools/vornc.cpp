// vornc: the motion-language compiler from a shell. See VorncDriver.cpp for the arguments.
#include <iostream>
#include <string>
#include <vector>

#include "VornCompiler/Compiler.h"
#include "VorncDriver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // The engine stays until the process ends: a large program's tree and code go with the process
  // at once instead of node by node.
  static auto* const engine = new vm::compiler::CCompiler();
  const int code = vm::compiler::RunVornc(args, std::cout, std::cerr, *engine);
  std::cout.flush();
  return code;
}
