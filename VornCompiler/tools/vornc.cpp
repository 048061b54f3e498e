// vornc: the motion-language compiler from a shell. See VorncDriver.cpp for the arguments.
#include <malloc.h>

#include <iostream>
#include <string>
#include <vector>

#include "VornCompiler/CompileStack.h"
#include "VornCompiler/Compiler.h"
#include "VorncDriver.h"

int main(int argc, char** argv) {
  // Large blocks (the expanded text, the instruction records, the output's chunks) go back to the
  // system as soon as they are freed. With the threshold sliding, as it does by default, the first
  // large block freed would move those after it into the heap, which keeps them after their use.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  // The heap grows 16 MB at a time: grown by the default 128 KB, a long program's tree and code,
  // which grow and go unit by unit, cost a sixth more page faults (a twentieth of the time).
  mallopt(M_TOP_PAD, 16 * 1024 * 1024);
  // The process compiles one program and ends: its heap in huge pages takes fewer faults.
  vm::compiler::SetCompileHeapInHugePages(true);
  std::vector<std::string> args(argv + 1, argv + argc);
  // The engine stays until the process ends: a large program's tree and code go with the process
  // at once instead of node by node.
  static auto* const engine = new vm::compiler::CCompiler();
  const int code = vm::compiler::RunVornc(args, std::cout, std::cerr, *engine);
  std::cout.flush();
  return code;
}
