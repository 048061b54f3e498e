#include "TandrelMain.h"

#include <QApplication>

#include "TandrelApp.h"
#include "TandrelFrame.h"
#include "Tandrel/TandrelIds.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "platform/ui/Application.h"
#include "VELDMARK/shell/port/QtUiPort.h"

namespace tandrel {

int RunTandrel(vm::ui::Application& application, const std::vector<std::string>& args, const TandrelHooks& hooks) {
  // The command line names no file: the program always starts on its one untitled document.
  (void)args;
  // The caption of the program's message boxes.
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  veld::QtUiPort port;
  veld::SetUiPort(&port);
  const veld::ScopedVeldMachinesHost machinesHost;
  int exitCode = 1;
  {
    CTandrelApp app;
    if (app.InitInstance()) {
      bool closed = false;
      app.MainWindow()->OnClosed([&application, &closed] {
        closed = true;
        application.Quit(0);
      });
      if (hooks.shown) hooks.shown(app);
      // A window closed before the loop runs has ended the program already.
      exitCode = closed ? 0 : application.Run();
    }
  }
  veld::SetUiPort(nullptr);
  return exitCode;
}

}  // namespace tandrel
