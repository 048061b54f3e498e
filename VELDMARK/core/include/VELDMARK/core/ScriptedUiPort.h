#pragma once
// A UI port for tests: it records what the program shows and answers from a script. Unscripted
// boxes answer their default button, prompts and choosers answer Cancel. Posted routines run when
// the test calls RunPending (the test's thread is then the UI thread) or, after StartUiThread, on
// a thread of the port.

#include <chrono>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/core/UiRoutineQueue.h"

namespace veld {

class ScriptedUiPort : public UiPort {
 public:
  struct ShownProgressBox {
    std::string message;
    bool cancelVisible = false;
    std::vector<int> percents;  // every SetPercent, in order
    bool stopPressed = false;
    bool open = true;
  };
  struct PostedWindowMessage {
    WindowHandle window;
    std::uint32_t message;
    std::uintptr_t wparam;
    std::intptr_t lparam;
  };
  using WindowHandler =
      std::function<std::intptr_t(WindowHandle, std::uint32_t, std::uintptr_t, std::intptr_t)>;

  ScriptedUiPort();
  ~ScriptedUiPort() override;

  // Script.
  void AnswerMessageBox(int result);
  void AnswerInputValue(std::optional<double> value);
  void AnswerFile(std::optional<std::string> path);
  void AnswerFolder(std::optional<std::string> folder);
  // Presses Stop on the progress box shown last.
  void PressStop();
  void SetWindowHandler(WindowHandler handler);
  void SetMainWindow(WindowHandle window);
  void SetScreenBox(ScreenBox box);

  // What was shown.
  std::vector<MessageBoxRequest> MessageBoxes() const;
  // Each folder a check was asked about, with whether OK was enabled for it.
  std::vector<std::pair<std::string, bool>> FolderChecks() const;
  std::vector<ValuePromptRequest> Prompts() const;
  std::vector<FileChooserRequest> FileChoosers() const;
  std::vector<ShownProgressBox> ProgressBoxes() const;
  std::vector<PostedWindowMessage> PostedMessages() const;
  int PumpCount() const;

  // The UI loop.
  std::size_t RunPending() { return routines_.RunPending(); }
  // Waits up to `wait` for a routine first when none is queued.
  std::size_t RunPending(std::chrono::milliseconds wait) { return routines_.RunPending(wait); }
  void StartUiThread() { routines_.StartThread(); }
  // The UI loop ends: later posts fail and queued routines are dropped.
  void StopUiLoop() { routines_.Close(); }

  int MessageBox(const MessageBoxRequest& request) override;
  bool InputValue(const ValuePromptRequest& request, double& value) override;
  bool ChooseFile(const FileChooserRequest& request, std::string& path) override;
  using UiPort::ChooseFolder;
  // The scripted operator selects the answered folder; when the check refuses it, OK stays
  // disabled and the chooser ends as cancelled.
  bool ChooseFolder(const std::string& title, const std::string& initialFolder, std::string& folder,
                    const FolderCheck& check) override;
  std::unique_ptr<ProgressBox> CreateProgressBox(const std::string& message,
                                                 bool cancelVisible) override;
  void PumpMessages() override;
  bool Post(std::function<void()> routine) override;
  bool IsUiThread() const override;
  ScreenBox GetScreenBox() const override;
  WindowHandle MainWindow() const override;
  bool PostWindowMessage(WindowHandle window, std::uint32_t message, std::uintptr_t wparam,
                         std::intptr_t lparam) override;
  std::intptr_t SendWindowMessage(WindowHandle window, std::uint32_t message,
                                  std::uintptr_t wparam, std::intptr_t lparam) override;

 private:
  class Box;

  mutable std::mutex mutex_;
  std::deque<int> boxAnswers_;
  std::deque<std::optional<double>> valueAnswers_;
  std::deque<std::optional<std::string>> fileAnswers_;
  std::deque<std::optional<std::string>> folderAnswers_;
  std::vector<std::pair<std::string, bool>> folderChecks_;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<ValuePromptRequest> prompts_;
  std::vector<FileChooserRequest> fileChoosers_;
  std::vector<ShownProgressBox> progress_;
  std::vector<PostedWindowMessage> posted_;
  WindowHandler windowHandler_;
  WindowHandle mainWindow_ = nullptr;
  ScreenBox screen_{0, 0, 1024, 768};
  int pumps_ = 0;
  UiRoutineQueue routines_;
};

}  // namespace veld
