#pragma once
// Events as the system's threads use them: manual-reset (stays set until reset) and auto-reset
// (one waiter takes it), waits with a time-out on the process clock, wait-for-any returning the
// index of the event taken, and the per-process table of named events such as the application's
// exit event.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/sys/Clock.h"

namespace vm::sys {

inline constexpr int kWaitTimeout = -1;

class Event {
 public:
  Event(bool manualReset, bool initiallySet);
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;
  ~Event();

  void Set();
  void Reset();
  // True when the event was (or became) set within `timeoutMs`; an auto-reset event is taken.
  bool Wait(uint32_t timeoutMs = kInfinite);
  // True when set, without waiting and without taking an auto-reset event.
  bool IsSet() const;
  bool IsManualReset() const { return manual_; }

 private:
  friend int WaitAny(std::span<Event* const> events, uint32_t timeoutMs);
  bool TryTake();
  void AddWaiter(WakeSignal* signal);
  void RemoveWaiter(WakeSignal* signal);

  const bool manual_;
  mutable std::mutex mutex_;
  // Changed under mutex_; read without it by IsSet, which a busy thread calls between steps.
  std::atomic<bool> set_;
  std::vector<WakeSignal*> waiters_;
};

// Waits until one of the events is set and returns its index (the lowest index when several are
// set; an auto-reset event found set is taken), or kWaitTimeout after `timeoutMs`.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs = kInfinite);
inline int WaitAny(std::initializer_list<Event*> events, uint32_t timeoutMs = kInfinite) {
  return WaitAny(std::span<Event* const>(events.begin(), events.size()), timeoutMs);
}

// The process's named events. Opening a name that exists gives the same event (its reset kind
// and state stay as created); the name lives while any holder keeps the event.
std::shared_ptr<Event> OpenNamedEvent(std::string_view name, bool manualReset, bool initiallySet,
                                      bool* alreadyExisted = nullptr);
// The existing event of that name, or null.
std::shared_ptr<Event> FindNamedEvent(std::string_view name);

}  // namespace vm::sys
