// veldmark-relaunch <program> <mutex name>: starts <program> again once it has ended.
#include <cstdio>
#include <string>

#include "outside/relaunch/Relaunch.h"

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "";
  const std::string mutexName = argc > 2 ? argv[2] : "";
  std::string error;
  const int code = vm::relaunch::RelaunchAfterExit(program, mutexName, vm::relaunch::kWaitForExitMs, &error);
  if (code != 0) std::fprintf(stderr, "veldmark-relaunch: %s\n", error.c_str());
  return code;
}
