// VELDMARK: the machine-control program.
#include <string>
#include <vector>

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VeldmarkHost.h"
#include "common/machines/SelectMachineWidget.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtUiPort.h"

int main(int argc, char** argv) {
  vm::ui::Application application(argc, argv);
  vm::ui::QtUiPort port;
  veld::SetUiPort(&port);
  InstallSelectMachineWidget();

  int exitCode = 1;
  {
    VeldmarkHost host(port);
    CQOVA32App app(host);
    // The toolkit has taken its own options out of the list.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (app.InitInstance(args)) exitCode = application.Run();
  }
  veld::SetUiPort(nullptr);
  return exitCode;
}
