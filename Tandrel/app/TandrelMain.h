#pragma once
// The whole of Tandrel below its entry point, so that a test can run it in its own process.
#include <functional>
#include <string>
#include <vector>

namespace vm::ui {
class Application;
}

namespace tandrel {

class CTandrelApp;

struct TandrelHooks {
  // Runs once the main window is shown, before the message loop (a test acts from here).
  std::function<void(CTandrelApp&)> shown;
};

// Installs the program's operator interface, starts the application and runs its message loop
// until the main window closes; the exit code (1 when start-up failed).
int RunTandrel(vm::ui::Application& application, const std::vector<std::string>& args, const TandrelHooks& hooks = {});

}  // namespace tandrel
