// A stand-in extension library that records its calls. Each line goes to the file named by
// VELD_EXTENSION_RECORD; VELD_EXTENSION_INIT chooses what its initialisation does ("0" or
// unset: stay loaded, "throw": throw, any other number: answer it). At initialisation it asks
// the program it was loaded into for its version through the program's exported function.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#ifndef RECORDING_EXTENSION_NAME
#define RECORDING_EXTENSION_NAME "RecordingExtension"
#endif

namespace {

void Record(const std::string& line) {
  const char* file = std::getenv("VELD_EXTENSION_RECORD");
  if (file == nullptr) return;
  if (std::FILE* out = std::fopen(file, "a")) {
    std::fprintf(out, "%s %s\n", RECORDING_EXTENSION_NAME, line.c_str());
    std::fclose(out);
  }
}

int Initialise(const std::string& call) {
  std::string line = call;
  using VersionFn = int();
  if (auto* version = reinterpret_cast<VersionFn*>(::dlsym(RTLD_DEFAULT, "GetAppVersion"))) {
    line += " version=" + std::to_string(version());
  }
  Record(line);
  const char* wanted = std::getenv("VELD_EXTENSION_INIT");
  if (wanted != nullptr && std::strcmp(wanted, "throw") == 0) throw std::runtime_error("initialisation failed");
  return wanted != nullptr ? std::atoi(wanted) : 0;
}

}  // namespace

#ifndef RECORDING_EXTENSION_NO_INIT_EX
extern "C" __attribute__((visibility("default"))) int InitExtEx(void* instance, int reserved) {
  return Initialise(std::string("InitExtEx(") + (instance != nullptr ? "instance" : "null") + "," +
                    std::to_string(reserved) + ")");
}
#endif

extern "C" __attribute__((visibility("default"))) int InitExt() { return Initialise("InitExt()"); }

extern "C" __attribute__((visibility("default"))) int ExitExt() {
  Record("ExitExt()");
  return 0;
}
