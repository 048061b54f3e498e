#include "VeldmarkMain.h"

#include <cstdio>
#include <memory>

#include "VELDMARK/core/AppMutex.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRun.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/SimControl.h"
#include "VELDMARK/core/TextSource.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/handlers/NamedFiles.h"
#include "VELDMARK/handlers/SoundThread.h"
#include "VELDMARK/realctl/CtlRebuildConfig.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/rundialogs/BarMessages.h"
#include "VELDMARK/rundialogs/DlgMsg.h"
#include "VELDMARK/shell/CommandLineInfo.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "VELDMARK/shell/ShellControllerHost.h"
#include "VELDMARK/shell/StopKeyHook.h"
#include "VELDMARK/tooling/SpindleFactory.h"
#include "VELDMARK/tooling/ToolingServices.h"
#include "VELDMARK/tooling/atcdlg/ui/AtcWindows.h"
#include "VELDMARK/tooling/ui/SpindleDialogWidgets.h"
#include "VELDMARK/vision/VisionClient.h"
#include "VELDMARK/shell/automation/AutomationServer.h"
#include "VELDMARK/shell/automation/VeldmarkObj.h"
#include "VeldmarkAutomation.h"
#include "VeldmarkCtlShell.h"
#include "VeldmarkOdriskHost.h"
#include "VELDMARK/tooling/odrisk/OdriskResults.h"
#include "VeldmarkExitRequests.h"
#include "VeldmarkHost.h"
#include "VeldmarkRunHost.h"
#include "VeldmarkUiPort.h"
#include "VELDMARK/interpreter/NcRunSteps.h"
#include "common/machines/SelectMachineWidget.h"
#include "platform/sys/Clock.h"
#include "platform/sys/NamedMutex.h"
#include "platform/ui/Application.h"
#include "platform/ui/LoopApartment.h"

#include <QGuiApplication>
#include "VELDMARK/shell/port/QtUiPort.h"

namespace veldmark_main_detail {

// The end of every run closes the program's named output files and silences its sounds.
void CloseRunNamedFiles(veld::CtlCore* core) { veld::NamedFile_CloseAll(core); }
void StopRunSounds(veld::CtlCore*) { veld::ctl_stop_sounds(true); }

// A run from the command line that only writes or removes the desktop entries, with no display
// (the toolkit's offscreen platform): nobody could answer its message boxes.
bool CommandLineRunWithoutDisplay(const std::vector<std::string>& args) {
  const ShellCommand command = ParseCommandLine(args).shellCommand;
  if (command != ShellCommand::AppRegister && command != ShellCommand::AppUnregister) return false;
  const QString platform = QGuiApplication::platformName();
  return platform == QLatin1String("offscreen") || platform == QLatin1String("minimal");
}

// True while another process holds the program's single-instance lock.
bool AnotherInstanceRuns() {
  auto mutex = vm::sys::NamedMutex::Open(veld::kAppMutexName);
  if (mutex == nullptr) return false;
  if (!vm::sys::Taken(mutex->TryLock())) return true;
  mutex->Unlock();
  return false;
}

}  // namespace veldmark_main_detail

int RunVeldmark(vm::ui::Application& application, const std::vector<std::string>& args,
                const VeldmarkRunHooks& hooks) {
  // Started by an automation client while the program runs: nobody would see the box that says
  // so, and the hidden process would wait on it for ever. It ends at once instead.
  if (veld::HasEmbeddingSwitch(args) && veldmark_main_detail::AnotherInstanceRuns()) {
    std::fprintf(stderr, "veldmark: Application Already Running; the automation client's start is refused\n");
    return 1;
  }
  VeldmarkUiPort port;
  // Its messages ("Required directory ... does not exist", "Application Already Running") go to
  // standard error, and the run ends with a failure.
  if (veldmark_main_detail::CommandLineRunWithoutDisplay(args)) port.WriteBoxesTo(stderr);
  veld::SetUiPort(&port);
  const veld::ScopedVeldMachinesHost machinesHost;
  InstallSelectMachineWidget();
  // The modules the core starts through: the machine's configuration and state, the simulation
  // control, and the interpreter's link with
  // the default block-type handlers.
  veld::ctl_install_machine_state_steps();
  veld::ctl_install_simulation_steps();
  // The vision-system client (its library only when the machine loads it as an extension).
  veld::ctl_install_vision_steps();
  // The simulation rebuilds the generated machine configuration as the real controller does.
  veld::testctl_set_config_rebuild(&veld::ctl_rebuild_config_for_simulation);
  // The real controller (control type 4).
  veld::ctl_install_real_steps(&veld::CreateSpindleObject);
  static veld::NcDefaultHandlersLink interpreterLink;
  veld::ctl_set_interpreter_link(&interpreterLink);
  // Runs of programs: the interpreter's and the core's run steps.
  veld::nc_install_run_steps();
  veld::ctl_install_run_steps();
  veld::ctl_run_steps().closeNamedFiles = &veldmark_main_detail::CloseRunNamedFiles;
  veld::ctl_run_steps().stopSound = &veldmark_main_detail::StopRunSounds;
  // Sounds of programs on the system's playback device (the silent one on a machine without).
  veld::CSoundThread::Instance().SetDevice(veld::ctl_make_system_audio());
  // A chain block asks the message bar to switch the program (message 1242).
  veld::nc_set_chain_requester([](const std::string& fileName) {
    std::shared_ptr<veld::BarChainRequest> request =
        veld::PostBarChain(veld::CDlgMsg::BarWindow(), fileName);
    return std::shared_ptr<std::atomic<int>>(request, &request->result);
  });
  VeldmarkCtlShell shell;
  veld::ctl_set_shell(&shell);
  // The tool changers and the tool library the application loads at start.
  static veld::ToolingServices tooling;
  veld::ctl_set_tooling(&tooling);
  // The 45K spindle's warm-up dialogs.
  static veld::QtSpindleUi spindleUi;
  veld::SetSpindleUi(&spindleUi);
  // The changers' operator dialogs.
  static veld::QtAtcWindows atcUi;
  veld::SetAtcUi(&atcUi);

  int exitCode = 1;
  {
    // Calls of automation clients reach the UI thread through its apartment.
    vm::ui::LoopApartment apartment(application);
    // A client of the automation object started the program ("/Embedding"), or it was started as
    // the automation object alone ("/Automation"): it stays hidden until a client shows it.
    const bool embedded = veld::HasEmbeddingSwitch(args) || ParseCommandLine(args).runAutomated;
    VeldmarkHost host(port);
    host.SetStartHidden(embedded);
    CQOVA32App app(host);
    VeldmarkAutomation automation(application, host, app);
    veld::CMyFactory factory(automation, automation);
    factory.SetUserControl(!embedded);
    veld::AutomationServer automationServer(factory, apartment.Get());
    host.SetAutomationServer(&automationServer);
    // The thinning worksheet of machines that enable it, owned by the main window.
    VeldmarkOdriskHost odriskHost(host, app);
    veld::GetOdriskResults().SetHost(&odriskHost);
    // Controller threads register with the application's worker list.
    ShellControllerHost controllerHost(app);
    veld::SetControllerHost(&controllerHost);
    VeldmarkRunHost runHost(app);
    veld::ctl_set_run_host(&runHost);
    // From here on SIGTERM, SIGINT and SIGHUP end the program in order, as File > Exit does.
    VeldmarkExitRequests exitRequests(app, host);
    if (app.InitInstance(args)) {
      // The core's program text source, to which a run attaches the program's text.
      if (app.Core() != nullptr && app.Core()->textSource == nullptr) app.Core()->textSource = veld::TextSource_New();
      // Ctrl+Space stops from any window; the stop itself runs from the message loop.
      host.SetKeyboardHook(application.AddKeyboardHook(veld::MakeStopKeyHook([&application, &app] {
        application.Post([&app] { app.OnStop(); });
      })));
      const int idle = application.AddIdleHandler(
          [&app](long count) { return app.OnIdle(count, vm::sys::TickCount()); });
      // Other programs reach the running program from here on (a shown one already does).
      automationServer.Accept();
      // A program started for a client that gave up waiting for it would be left hidden for ever.
      if (veld::HasEmbeddingSwitch(args)) automationServer.EndIfNoClientComes();
      if (hooks.shown && host.Frame() != nullptr) hooks.shown(app, *host.Frame());
      exitCode = application.Run();
      application.RemoveIdleHandler(idle);
    } else if (app.HandedOff() || app.Registered()) {
      // The running program opened the file, or the entries asked for are written or removed:
      // this start succeeded.
      exitCode = 0;
    }
    // Calls still waiting for the UI thread fail now; then the server stops.
    apartment.Get()->Close();
    automationServer.Stop();
    // The end of the program in order; it waits for every registered worker.
    exitCode = app.ExitInstance(exitCode);
    if (app.Core() != nullptr) {
      veld::TextSource_Delete(app.Core()->textSource);
      app.Core()->textSource = nullptr;
    }
    veld::ctl_set_run_host(nullptr);
    // The sound thread has no exit event of its own: it is stopped and joined here.
    veld::ctl_stop_sounds(true);
    veld::CSoundThread::Instance().Shutdown();
    veld::nc_set_chain_requester(nullptr);
    if (hooks.ended) hooks.ended(app);
    veld::SetControllerHost(nullptr);
    // The worksheet window goes with the main window it belongs to.
    veld::GetOdriskResults().DestroyWindows();
    veld::GetOdriskResults().SetHost(nullptr);
    // The frame's displays are registered with the application's information manager: they go
    // before the application does.
    host.DestroyMainFrame();
  }
  veld::ctl_set_shell(nullptr);
  veld::ctl_set_tooling(nullptr);
  veld::SetSpindleUi(nullptr);
  veld::SetAtcUi(nullptr);
  veld::SetUiPort(nullptr);
  return exitCode;
}
