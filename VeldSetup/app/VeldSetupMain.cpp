/*
 * Surrounds one CVeldSetupApp run with its setup: the port, machines host, widgets and artwork are
 * in place before the app is built.
 */
#include "VeldSetupMain.h"

#include <QApplication>

#include "ConfigureSheetWidget.h"
#include "SetupArtwork.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/VeldMachinesHost.h"
#include "VeldSetup/SetupApp.h"
#include "common/machines/SelectMachineWidget.h"
#include "VELDMARK/shell/port/QtUiPort.h"

int RunVeldSetup(const std::vector<std::string>& args) {
  // The caption of the program's message boxes.
  QApplication::setApplicationName(QString::fromUtf8(CVeldSetupApp::kAppName));
  veld::QtUiPort port;
  veld::SetUiPort(&port);
  const veld::ScopedVeldMachinesHost machinesHost;
  InstallSelectMachineWidget();
  InstallConfigureSheetWidget();
  RegisterSetupArtwork();
  int exitCode = 1;
  {
    // The block destroys app while the port is still set; the port is a local, so its pointer is
    // cleared before returning.
    CVeldSetupApp app;
    app.InitInstance(args);
    exitCode = app.ExitCode();
  }
  veld::SetUiPort(nullptr);
  return exitCode;
}
