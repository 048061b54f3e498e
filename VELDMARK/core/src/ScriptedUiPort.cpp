/*
 * A UI port without a screen: it answers dialogs from queues filled beforehand and records what
 * was asked, so a caller can drive UI code and then inspect it. Each kind of dialog has its own
 * queue, used first in, first out. One mutex guards the script and the records, while posted
 * routines live in a separate queue object. Code supplied by the caller, such as folder checks,
 * window handlers and posted routines, is run with that mutex released, because it may call back
 * into the port.
 */
#include "VELDMARK/core/ScriptedUiPort.h"

#include <utility>

namespace veld {

class ScriptedUiPort::Box : public ProgressBox {
 public:
  // The box refers to its record by index, because adding further boxes can move the records in
  // memory. It also keeps a reference to the port, so it must be destroyed before the port.
  Box(ScriptedUiPort& port, std::size_t index) : port_(port), index_(index) {}
  ~Box() override {
    std::lock_guard<std::mutex> hold(port_.mutex_);
    // The record outlives the box and is only marked closed, so its percentages can still be read
    // afterwards.
    port_.progress_[index_].open = false;
  }
  void SetPercent(int percent) override {
    std::lock_guard<std::mutex> hold(port_.mutex_);
    port_.progress_[index_].percents.push_back(percent);
  }
  void SetCancelVisible(bool visible) override {
    std::lock_guard<std::mutex> hold(port_.mutex_);
    port_.progress_[index_].cancelVisible = visible;
  }
  bool StopPressed() override {
    std::lock_guard<std::mutex> hold(port_.mutex_);
    return port_.progress_[index_].stopPressed;
  }

 private:
  ScriptedUiPort& port_;
  std::size_t index_;
};

ScriptedUiPort::ScriptedUiPort() = default;

ScriptedUiPort::~ScriptedUiPort() { routines_.Close(); }

void ScriptedUiPort::AnswerMessageBox(int result) {
  std::lock_guard<std::mutex> hold(mutex_);
  boxAnswers_.push_back(result);
}

void ScriptedUiPort::AnswerInputValue(std::optional<double> value) {
  std::lock_guard<std::mutex> hold(mutex_);
  valueAnswers_.push_back(value);
}

void ScriptedUiPort::AnswerFile(std::optional<std::string> path) {
  std::lock_guard<std::mutex> hold(mutex_);
  fileAnswers_.push_back(std::move(path));
}

void ScriptedUiPort::AnswerFolder(std::optional<std::string> folder) {
  std::lock_guard<std::mutex> hold(mutex_);
  folderAnswers_.push_back(std::move(folder));
}

void ScriptedUiPort::PressStop() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Affects only the newest box. A press before any box exists is dropped, not saved for the next
  // one.
  if (!progress_.empty()) {
    progress_.back().stopPressed = true;
  }
}

void ScriptedUiPort::SetWindowHandler(WindowHandler handler) {
  std::lock_guard<std::mutex> hold(mutex_);
  windowHandler_ = std::move(handler);
}

void ScriptedUiPort::SetMainWindow(WindowHandle window) {
  std::lock_guard<std::mutex> hold(mutex_);
  mainWindow_ = window;
}

void ScriptedUiPort::SetScreenBox(ScreenBox box) {
  std::lock_guard<std::mutex> hold(mutex_);
  screen_ = box;
}

std::vector<MessageBoxRequest> ScriptedUiPort::MessageBoxes() const {
  // Returns a snapshot taken under the lock; later requests do not show up in it.
  std::lock_guard<std::mutex> hold(mutex_);
  return boxes_;
}

std::vector<std::pair<std::string, bool>> ScriptedUiPort::FolderChecks() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return folderChecks_;
}

std::vector<ValuePromptRequest> ScriptedUiPort::Prompts() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return prompts_;
}

std::vector<FileChooserRequest> ScriptedUiPort::FileChoosers() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return fileChoosers_;
}

std::vector<ScriptedUiPort::ShownProgressBox> ScriptedUiPort::ProgressBoxes() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return progress_;
}

std::vector<ScriptedUiPort::PostedWindowMessage> ScriptedUiPort::PostedMessages() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return posted_;
}

int ScriptedUiPort::PumpCount() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return pumps_;
}

int ScriptedUiPort::MessageBox(const MessageBoxRequest& request) {
  std::lock_guard<std::mutex> hold(mutex_);
  boxes_.push_back(request);
  // The request is recorded either way. With no scripted answer left, the result is derived from
  // the request itself.
  if (boxAnswers_.empty()) {
    return DefaultResult(request);
  }
  const int answer = boxAnswers_.front();
  boxAnswers_.pop_front();
  return answer;
}

bool ScriptedUiPort::InputValue(const ValuePromptRequest& request, double& value) {
  std::lock_guard<std::mutex> hold(mutex_);
  prompts_.push_back(request);
  // An empty queue and a queued empty answer both act as a cancelled prompt, leaving the caller's
  // value untouched. Only the queued one is used up.
  if (valueAnswers_.empty()) {
    return false;
  }
  const auto answer = valueAnswers_.front();
  valueAnswers_.pop_front();
  if (!answer) {
    return false;
  }
  value = *answer;
  return true;
}

bool ScriptedUiPort::ChooseFile(const FileChooserRequest& request, std::string& path) {
  std::lock_guard<std::mutex> hold(mutex_);
  fileChoosers_.push_back(request);
  if (fileAnswers_.empty()) {
    return false;
  }
  // The answer is moved out before the pop, which destroys the queue's own element.
  auto answer = std::move(fileAnswers_.front());
  fileAnswers_.pop_front();
  if (!answer) {
    return false;
  }
  path = std::move(*answer);
  return true;
}

bool ScriptedUiPort::ChooseFolder(const std::string&, const std::string&, std::string& folder,
                                  const FolderCheck& check) {
  std::optional<std::string> answer;
  {
    // The lock covers only taking the answer. Holding it through the check would deadlock if the
    // check called the port, as std::mutex is not recursive.
    std::lock_guard<std::mutex> hold(mutex_);
    if (folderAnswers_.empty()) {
      return false;
    }
    answer = std::move(folderAnswers_.front());
    folderAnswers_.pop_front();
  }
  if (!answer) {
    return false;
  }
  if (check) {
    // The check is the caller's code: it runs outside the port's lock.
    const bool enabled = check(*answer);
    std::lock_guard<std::mutex> hold(mutex_);
    // The verdict is recorded for accepted and refused folders alike; a refusal then ends the call
    // as a cancel would, without asking for another folder.
    folderChecks_.emplace_back(*answer, enabled);
    if (!enabled) {
      return false;
    }
  }
  folder = std::move(*answer);
  return true;
}

std::unique_ptr<ProgressBox> ScriptedUiPort::CreateProgressBox(const std::string& message,
                                                               bool cancelVisible) {
  std::lock_guard<std::mutex> hold(mutex_);
  progress_.push_back(ShownProgressBox{message, cancelVisible, {}, false, true});
  // The index belongs to the record just added, and the lock is still held, so no other thread can
  // add one in between.
  return std::make_unique<Box>(*this, progress_.size() - 1);
}

void ScriptedUiPort::PumpMessages() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    ++pumps_;
  }
  // Calls from every thread are counted, but posted routines run only when the caller is the UI
  // thread.
  if (routines_.IsUiThread()) {
    routines_.RunPending();
  }
}

bool ScriptedUiPort::Post(std::function<void()> routine) { return routines_.Post(std::move(routine)); }

bool ScriptedUiPort::IsUiThread() const { return routines_.IsUiThread(); }

ScreenBox ScriptedUiPort::GetScreenBox() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return screen_;
}

WindowHandle ScriptedUiPort::MainWindow() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return mainWindow_;
}

bool ScriptedUiPort::PostWindowMessage(WindowHandle window, std::uint32_t message,
                                       std::uintptr_t wparam, std::intptr_t lparam) {
  // Once the routine queue is closed, the message is refused and not recorded.
  if (routines_.IsClosed()) {
    return false;
  }
  std::lock_guard<std::mutex> hold(mutex_);
  posted_.push_back(PostedWindowMessage{window, message, wparam, lparam});
  return true;
}

std::intptr_t ScriptedUiPort::SendWindowMessage(WindowHandle window, std::uint32_t message,
                                                std::uintptr_t wparam, std::intptr_t lparam) {
  WindowHandler handler;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The handler is copied so that it can run unlocked, even if another thread replaces it
    // meanwhile. With no handler set the result is 0.
    handler = windowHandler_;
  }
  return handler ? handler(window, message, wparam, lparam) : 0;
}

}  // namespace veld
