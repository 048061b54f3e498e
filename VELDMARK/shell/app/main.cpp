// VELDMARK: the machine-control program.
#include <string>
#include <vector>

#include "VELDMARK/shell/automation/AutomationServer.h"
#include "VeldmarkMain.h"
#include "platform/ui/Application.h"

int main(int argc, char** argv) {
  // "-RegServer" and "-UnregServer" enter or remove the automation class and end at once.
  int registered = 0;
  if (veld::HandleRegistrationSwitch(std::vector<std::string>(argv + 1, argv + argc), &registered)) return registered;
  vm::ui::Application application(argc, argv);
  // The toolkit has taken its own options out of the list.
  const std::vector<std::string> args(argv + 1, argv + argc);
  return RunVeldmark(application, args);
}
