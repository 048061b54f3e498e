#pragma once
// The program's status poller: a worker thread that every 100 ms makes the core read the
// controller's status, publishes the axis positions, lets the position display redraw what
// changed and the information manager compare the core's data, and every 500 ms while the core
// runs (1000 ms otherwise) has the inputs and outputs bars refresh their buttons. It ends on the
// application's exit event ("QOVAVeldAppExit") or when asked to stop.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sys/Thread.h"

namespace veld {
struct CtlCore;
}
namespace vm::sys {
class Event;
}

class StatusPoller {
 public:
  static constexpr std::uint32_t kPeriodMs = 100;
  static constexpr std::uint32_t kBarsRunningMs = 500;
  static constexpr std::uint32_t kBarsIdleMs = 1000;
  // How the thread ended.
  static constexpr int kEndStopped = 103;
  static constexpr int kEndAppExit = 3;

  // Each hook runs on the poll thread; an empty hook is skipped.
  struct Hooks {
    std::function<void()> started;  // first, once (the worker list learns of the thread)
    std::function<void()> update;   // the position display's update
    std::function<void()> compare;  // the information manager's comparison
    std::function<void()> refreshBars;
  };

  StatusPoller(veld::CtlCore* core, Hooks hooks);
  // Asks the thread to stop and waits for it.
  ~StatusPoller();
  StatusPoller(const StatusPoller&) = delete;
  StatusPoller& operator=(const StatusPoller&) = delete;

  bool Start();
  // The thread leaves at the top of its next pass.
  void RequestStop() { stopRequest_.store(true); }
  bool StopRequested() const { return stopRequest_.load(); }
  // Set by the thread when it left on a stop request.
  bool Stopped() const { return stopped_.load(); }
  bool Join(std::uint32_t timeoutMs);
  // kEndStopped or kEndAppExit once the thread ended, else 0.
  int EndCode() const { return endCode_.load(); }
  std::uint64_t Passes() const { return passes_.load(); }

 private:
  void Loop();

  veld::CtlCore* core_;
  Hooks hooks_;
  std::shared_ptr<vm::sys::Event> exit_;
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<int> endCode_{0};
  std::atomic<std::uint64_t> passes_{0};
  vm::sys::Thread thread_;
};
