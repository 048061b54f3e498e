#pragma once
// The delayed progress box's rule, on a millisecond tick the caller supplies: the box
// appears only for an operation still running a second after it began and not beyond 80 %
// by then, or at once when asked.
#include <cstdint>
#include <string>

namespace vm::ui {

class DelayedProgress {
 public:
  static constexpr std::uint32_t kShowDelayMs = 1000;
  static constexpr int kShowLimitPercent = 80;

  void Begin(std::string text, std::uint32_t nowMs);
  // Records the percentage; true when the box must be shown from now on.
  bool Update(int percent, std::uint32_t nowMs);
  void ShowNow() { shown_ = true; }
  void End() { running_ = false; shown_ = false; }

  void Cancel() {
    if (cancelAllowed_) cancelled_ = true;
  }
  void SetCancelAllowed(bool allowed) { cancelAllowed_ = allowed; }
  bool CancelAllowed() const { return cancelAllowed_; }
  bool Cancelled() const { return cancelled_; }

  bool Running() const { return running_; }
  bool Shown() const { return shown_; }
  int Percent() const { return percent_; }
  const std::string& Text() const { return text_; }
  void SetText(std::string text) { text_ = std::move(text); }

 private:
  std::string text_;
  std::uint32_t showAt_ = 0;
  int percent_ = 0;
  bool running_ = false;
  bool shown_ = false;
  bool cancelAllowed_ = false;
  bool cancelled_ = false;
};

}  // namespace vm::ui
