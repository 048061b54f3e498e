#pragma once
// The UI port of headless tools: boxes and prompts are written to a text stream and, when an
// input stream is given, answered from it line by line; without input every box answers its
// default button and prompts answer Cancel. Posted routines run on a thread of the port.

#include <cstdio>
#include <mutex>

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/UiRoutineQueue.h"

namespace veld {

class ConsoleUiPort : public UiPort {
 public:
  // out: where boxes are written (not owned). in: where answers are read, or null.
  ConsoleUiPort(std::FILE* out, std::FILE* in);
  ~ConsoleUiPort() override;

  // Ends the routine thread; later posts fail.
  void Shutdown() { routines_.Close(); }

  int MessageBox(const MessageBoxRequest& request) override;
  bool InputValue(const ValuePromptRequest& request, double& value) override;
  bool ChooseFile(const FileChooserRequest& request, std::string& path) override;
  using UiPort::ChooseFolder;
  // A folder the check refuses is refused with a line and asked for again.
  bool ChooseFolder(const std::string& title, const std::string& initialFolder, std::string& folder,
                    const FolderCheck& check) override;
  std::unique_ptr<ProgressBox> CreateProgressBox(const std::string& message,
                                                 bool cancelVisible) override;
  void PumpMessages() override {}
  bool Post(std::function<void()> routine) override;
  bool IsUiThread() const override { return routines_.IsUiThread(); }
  WindowHandle MainWindow() const override { return nullptr; }
  bool PostWindowMessage(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t) override {
    return false;
  }
  std::intptr_t SendWindowMessage(WindowHandle, std::uint32_t, std::uintptr_t,
                                  std::intptr_t) override {
    return 0;
  }

 private:
  class Box;
  bool ReadAnswer(std::string& line);
  void WriteText(const std::string& text);

  std::FILE* out_;
  std::FILE* in_;
  std::mutex ioMutex_;
  UiRoutineQueue routines_;
};

}  // namespace veld
