// vornc: the motion-language compiler from a shell. See VorncDriver.cpp for the arguments.
#include <iostream>
#include <string>
#include <vector>

#include "VorncDriver.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const int code = vm::compiler::RunVornc(args, std::cout, std::cerr);
  std::cout.flush();
  return code;
}
