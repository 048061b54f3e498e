#include "VELDMARK/shell/ShellControllerHost.h"

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/shell/QOVA32App.h"
#include "platform/ui/Application.h"

void ShellControllerHost::RegisterThread() {
  // The end of the program waits on the UI thread: that thread waiting for itself would never end.
  if (veld::GetUiPort().IsUiThread()) return;
  app_.RegisterThread(veld::CurrentThreadWorkerHandle());
}

std::optional<std::string> ShellControllerHost::FindDataFile(const char* name) { return app_.FindDataFile(name); }

bool ShellControllerHost::IsKeyDown(int virtualKey) {
  const vm::ui::Application* ui = vm::ui::Application::Instance();
  return ui && ui->IsKeyDown(virtualKey);
}
