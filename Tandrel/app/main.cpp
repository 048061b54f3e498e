// Tandrel: the manager of the PC's machine configurations.
#include <string>
#include <vector>

#include "TandrelMain.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
  vm::ui::Application application(argc, argv);
  const std::vector<std::string> args(argv + 1, argv + argc);
  return tandrel::RunTandrel(application, args);
}
