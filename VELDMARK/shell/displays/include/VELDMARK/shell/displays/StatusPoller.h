#pragma once
// The program's status poller: a worker thread that every 100 ms makes the core read the
// controller's status, publishes the axis positions, lets the position display redraw what
// changed and the information manager compare the core's data, and every 500 ms while the core
// runs (1000 ms otherwise) has the inputs and outputs bars refresh their buttons. It ends on the
// application's exit event ("QOVAVeldAppExit") or when asked to stop.
//
// A machine that changes only through the program's own doing (the simulation at rest: nothing
// runs or moves) needs no pass while nothing happens. Once the rest hook has answered true for a
// second of passes, the poller waits for a wake-up (the program did something), the next bars
// refresh or the exit instead of the period; a wake-up, or a pass not at rest, brings the 100 ms
// passes back for at least another second, so what an action starts is followed from its first
// step.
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
  // Passes at rest, one period apart, before the poller waits for a wake-up instead.
  static constexpr std::uint32_t kPassesBeforeQuiet = 10;
  // How the thread ended.
  static constexpr int kEndStopped = 103;
  static constexpr int kEndAppExit = 3;

  // Each hook runs on the poll thread; an empty hook is skipped.
  struct Hooks {
    std::function<void()> started;  // first, once (the worker list learns of the thread)
    std::function<void()> update;   // the position display's update
    std::function<void()> compare;  // the information manager's comparison
    std::function<void()> refreshBars;
    // After each pass: whether the machine is at rest (empty: never).
    std::function<bool()> atRest;
  };

  StatusPoller(veld::CtlCore* core, Hooks hooks);
  // Asks the thread to stop and waits for it.
  ~StatusPoller();
  StatusPoller(const StatusPoller&) = delete;
  StatusPoller& operator=(const StatusPoller&) = delete;

  bool Start();
  // The thread leaves at the top of its next pass (a resting one at once).
  void RequestStop();
  bool StopRequested() const { return stopRequest_.load(); }
  // Set by the thread when it left on a stop request.
  bool Stopped() const { return stopped_.load(); }
  bool Join(std::uint32_t timeoutMs);
  // kEndStopped or kEndAppExit once the thread ended, else 0.
  int EndCode() const { return endCode_.load(); }
  std::uint64_t Passes() const { return passes_.load(); }
  // The program did something that may change what the poll shows: a quiet wait ends at once
  // and the passes come every period again. Any thread.
  void Wake();
  // Whether the thread waits for a wake-up rather than for the period.
  bool Quiet() const { return quiet_.load(); }

 private:
  void Loop();

  veld::CtlCore* core_;
  Hooks hooks_;
  std::shared_ptr<vm::sys::Event> exit_;
  std::unique_ptr<vm::sys::Event> wake_;
  std::atomic<bool> quiet_{false};
  std::atomic<bool> stopRequest_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<int> endCode_{0};
  std::atomic<std::uint64_t> passes_{0};
  vm::sys::Thread thread_;
};
