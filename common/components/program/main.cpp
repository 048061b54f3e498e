// Registers every component of the program folder (its class libraries, the administration
// stand-in, the communication server and the program's automation class) in the registry store
// that the VELD_* folders select, as an installer does; "--unregister" removes them again. Run it
// again at any time: it writes the same entries.
#include <cstdio>
#include <cstring>
#include <string>

#include "common/components/Components.h"

int main(int argc, char** argv) {
  bool unregister = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--unregister") == 0) {
      unregister = true;
    } else {
      std::fprintf(stderr, "usage: %s [--unregister]\n", argv[0]);
      return 2;
    }
  }
  std::string messages;
  const int code = vm::components::RegisterComponents(unregister, &messages);
  std::fputs(messages.c_str(), stderr);
  return code;
}
