// VeldSetup: the setup program of the active machine.
#include <string>
#include <vector>

#include "VeldSetupMain.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
  vm::ui::Application application(argc, argv);
  // The toolkit has taken its own options out of the list.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunVeldSetup(args);
}
