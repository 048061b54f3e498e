#pragma once
// The operator-interface port of the GUI programs (VELDMARK and its companions), on the window
// framework: message boxes, the value prompt, file and folder choosers, progress boxes, routines
// and window messages for the UI thread. Calls from other threads wait for the UI thread; once shutdown has begun
// they answer at once (a box with its default button, a prompt or chooser with Cancel).
#include "VELDMARK/core/UiPort.h"

#include "platform/ui/Message.h"

class QWidget;

namespace vm::ui {
class Window;
}

namespace veld {

class QtUiPort : public UiPort {
 public:
  QtUiPort() = default;

  // The main window: owner of the boxes and target of MainWindow().
  void SetMainWindow(vm::ui::Window* window);

  int MessageBox(const veld::MessageBoxRequest& request) override;
  bool InputValue(const veld::ValuePromptRequest& request, double& value) override;
  bool ChooseFile(const veld::FileChooserRequest& request, std::string& path) override;
  using veld::UiPort::ChooseFolder;
  // With a check, the chooser's accept button follows the check on every selection, and accepting
  // a folder it refuses does nothing.
  bool ChooseFolder(const std::string& title, const std::string& initialFolder, std::string& folder,
                    const FolderCheck& check) override;
  std::unique_ptr<veld::ProgressBox> CreateProgressBox(const std::string& message, bool cancelVisible) override;
  void PumpMessages() override;
  bool Post(std::function<void()> routine) override;
  bool IsUiThread() const override;
  veld::ScreenBox GetScreenBox() const override;
  veld::WindowHandle MainWindow() const override;
  bool PostWindowMessage(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                         std::intptr_t lparam) override;
  std::intptr_t SendWindowMessage(veld::WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                                  std::intptr_t lparam) override;

  // The port's opaque handle of a framework window, and back.
  static veld::WindowHandle ToPortHandle(vm::ui::WindowHandle handle);
  static vm::ui::WindowHandle FromPortHandle(veld::WindowHandle handle);

 private:
  QWidget* Owner() const;
  vm::ui::WindowHandle main_ = vm::ui::kNoWindow;
};

}  // namespace veld
