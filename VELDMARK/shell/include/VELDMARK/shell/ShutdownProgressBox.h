#pragma once
// The "Shutting down..." box on the screen: shown a second after the wait began at the earliest,
// with its stop button, and kept responsive between the waits.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "VELDMARK/shell/WorkerThreads.h"

namespace vm::ui {
class ProgressBox;
class DelayedProgress;
}  // namespace vm::ui

namespace veld {

class ShutdownProgressBox : public ShutdownProgress {
 public:
  // `nowMs` is the millisecond tick (the system tick when empty).
  explicit ShutdownProgressBox(std::function<std::uint32_t()> nowMs = {});
  ~ShutdownProgressBox() override;

  void Begin(const std::string& text, bool cancelAllowed) override;
  void ShowCancel(bool shown) override;
  void Update(int percent) override;
  bool Cancelled() override;
  void End() override;

  vm::ui::ProgressBox* Box() const { return box_.get(); }

 private:
  std::uint32_t Now() const;

  std::function<std::uint32_t()> nowMs_;
  std::unique_ptr<vm::ui::DelayedProgress> rule_;
  std::unique_ptr<vm::ui::ProgressBox> box_;
};

}  // namespace veld
