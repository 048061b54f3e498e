#pragma once
// The program's whole life on an application object: start-up, the message loop, the end.
// main() calls it; the acceptance test calls it with a hook that acts on the shown window.
#include <functional>
#include <string>
#include <vector>

namespace vm::ui {
class Application;
}
class CMainFrame;
class CQOVA32App;

struct VeldmarkRunHooks {
  // Called once the main window is shown, before the message loop runs.
  std::function<void(CQOVA32App&, CMainFrame&)> shown;
  // Called after the end of the program ran (workers joined, settings saved).
  std::function<void(CQOVA32App&)> ended;
};

// args are the program's arguments without the program name; returns the exit code.
int RunVeldmark(vm::ui::Application& application, const std::vector<std::string>& args,
                const VeldmarkRunHooks& hooks = {});
