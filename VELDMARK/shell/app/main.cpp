// VELDMARK: the machine-control program.
#include <filesystem>
#include <string>
#include <vector>

#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/UiPort.h"
#include "InterpreterStandIn.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/MainFrame.h"
#include "VELDMARK/shell/RestartHelper.h"
#include "VELDMARK/shell/ShutdownProgressBox.h"
#include "VELDMARK/shell/StopKeyHook.h"
#include "VeldmarkHost.h"
#include "common/machines/SelectMachineWidget.h"
#include "platform/ui/Application.h"
#include "platform/ui/QtUiPort.h"

int main(int argc, char** argv) {
  vm::ui::Application application(argc, argv);
  vm::ui::QtUiPort port;
  veld::SetUiPort(&port);
  InstallSelectMachineWidget();
  // The modules the core starts through: the simulation control, and the interpreter's link.
  veld::ctl_install_simulation_steps();
  veld::ctl_set_interpreter_link(&InterpreterStandIn());

  int exitCode = 1;
  {
    VeldmarkHost host(port);
    CQOVA32App app(host);
    // The toolkit has taken its own options out of the list.
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (app.InitInstance(args)) {
      // Ctrl+Space stops from any window; the stop itself runs from the message loop.
      const int stopHook = application.AddKeyboardHook(veld::MakeStopKeyHook([&application, &app] {
        application.Post([&app] { app.OnStop(); });
      }));
      // The frame's part of each idle pass: its bars are refreshed at count 6.
      const int idle = application.AddIdleHandler([](long count) {
        if (CMainFrame* frame = CMainFrame::Instance()) frame->OnIdleBars(count);
        return count < 6;
      });
      exitCode = application.Run();
      application.RemoveIdleHandler(idle);
      application.RemoveKeyboardHook(stopHook);
    }
    // Every registered worker has been told to end; wait for them before the core goes.
    veld::ShutdownProgressBox shutdownBox;
    app.Workers().WaitForThreads(shutdownBox);
    if (app.GetStateFlags() & kAppRestartAfterExit) {
      std::error_code ignored;
      const std::string self = std::filesystem::read_symlink("/proc/self/exe", ignored).string();
      std::string error;
      if (!veld::StartRestartHelper(self, &error)) {
        veld::MessageBoxRequest request;
        request.text = veld::RestartHelperErrorText(error);
        port.MessageBox(request);
      }
    }
  }
  veld::SetUiPort(nullptr);
  return exitCode;
}
