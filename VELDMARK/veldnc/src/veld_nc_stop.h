#pragma once
// The keys of veld-nc's operator, as the run thread reads them after each step: Esc (which the
// tool's Ctrl+C stands for) ends a verify run or an estimate, and the stop keys Ctrl+Space, which
// the operator holds down to stop a run whose wait on the machine does not end.
//
// The run thread stops the run between two steps, once. A stop made on another thread, as the
// Stop command makes it, may fall within a step of the run thread; that step then finds the
// status code and stops the machine a second time (the drives are switched off twice, or once,
// depending on how the two threads happen to run).
#include <atomic>
#include <csignal>

#include "VELDMARK/core/CtlRun.h"

namespace veld::nc_tool {

class ToolRunHost : public CtlRunHost {
 public:
  // escape: the flag that stands for the Esc key; none: Esc is never down.
  explicit ToolRunHost(const volatile std::sig_atomic_t* escape = nullptr) : escape_(escape) {}

  bool KeyDown(int virtualKey) override {
    if (virtualKey == kVkEscape) return escape_ != nullptr && *escape_ != 0;
    if (virtualKey == kVkSpace || virtualKey == kVkControl) return stopKeysDown_.load();
    return false;
  }
  // The operator's stop: the stop keys go down and stay down.
  void StopRun() { stopKeysDown_.store(true); }

 private:
  const volatile std::sig_atomic_t* escape_;
  std::atomic<bool> stopKeysDown_{false};
};

}  // namespace veld::nc_tool
