#pragma once
// The automation object's view of the running program: the main frame, its owned pop-up windows,
// the application's run mode and the open NC documents. UI thread only.
#include <QPointer>
#include <QWidget>

#include <vector>

#include "VELDMARK/shell/automation/AutomationApp.h"

namespace vm::ui {
class Application;
}
class CQOVA32App;
class VeldmarkHost;

class VeldmarkAutomation final : public veld::AutomationApp, public veld::AutomationDocuments {
 public:
  VeldmarkAutomation(vm::ui::Application& application, VeldmarkHost& host, CQOVA32App& app)
      : application_(application), host_(host), app_(app) {}

  bool IsMainWindowVisible() override;
  void ShowMainWindow(bool show) override;
  int GetRunMode() override;
  void CloseApplication() override;

  std::vector<veld::AutomationDocument> OpenDocuments() override;
  bool OpenDocument(const std::string& path) override;
  void CloseDocument(const void* handle) override;

 private:
  vm::ui::Application& application_;
  VeldmarkHost& host_;
  CQOVA32App& app_;
  // The owned pop-up windows that hiding the main window hid, shown again with it.
  std::vector<QPointer<QWidget>> hiddenPopups_;
};
