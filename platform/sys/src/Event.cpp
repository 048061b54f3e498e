/*
 * Keeps a flag and a list of waiting threads' signals behind one mutex, and lets a thread sleep
 * until one of several flags is up. Set raises the flag and wakes each registered signal but hands
 * nothing over: a woken thread must still win TryTake, and a loser goes back to sleep under the
 * same deadline. A wait for a single event is a WaitAny over a span of one.
 */
#include "platform/sys/Event.h"

#include <algorithm>

namespace vm::sys {

Event::Event(bool manualReset, bool initiallySet) : manual_(manualReset), set_(initiallySet) {}

Event::~Event() = default;

void Event::Set() {
  std::lock_guard lock(mutex_);
  set_.store(true, std::memory_order_release);
  // Waking under the mutex keeps each signal alive: it lives on its waiter's stack, and that
  // waiter needs this mutex in RemoveWaiter before it can return.
  for (WakeSignal* waiter : waiters_) {
    waiter->Wake();
  }
}

void Event::Reset() {
  std::lock_guard lock(mutex_);
  set_.store(false, std::memory_order_release);
}

bool Event::IsSet() const { return set_.load(std::memory_order_acquire); }

bool Event::TryTake() {
  std::lock_guard lock(mutex_);
  if (!set_.load(std::memory_order_relaxed)) {
    return false;
  }
  // Test and clear share one hold of the lock, so one Set of an auto-reset event lets a single
  // waiter through.
  if (!manual_) {
    set_.store(false, std::memory_order_relaxed);
  }
  return true;
}

void Event::AddWaiter(WakeSignal* signal) {
  std::lock_guard lock(mutex_);
  waiters_.push_back(signal);
}

void Event::RemoveWaiter(WakeSignal* signal) {
  std::lock_guard lock(mutex_);
  waiters_.erase(std::remove(waiters_.begin(), waiters_.end(), signal), waiters_.end());
}

bool Event::Wait(uint32_t timeoutMs) {
  Event* self = this;
  return WaitAny(std::span<Event* const>(&self, 1), timeoutMs) == 0;
}

// The lowest index wins: with events 0 and 1 both set, 0 is returned and 1 stays set for a later
// wait.
int WaitAny(std::span<Event* const> events, uint32_t timeoutMs) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->TryTake()) {
      return static_cast<int>(i);
    }
  }
  if (timeoutMs == 0) {
    return kWaitTimeout;
  }
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  WakeSignal signal;
  for (Event* event : events) {
    event->AddWaiter(&signal);
  }
  int result = kWaitTimeout;
  for (;;) {
    // Registered before looking, so a Set between the look and the wait still wakes us.
    for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
      if (events[i]->TryTake()) {
        result = static_cast<int>(i);
      }
    }
    if (result != kWaitTimeout) break;
    if (!WaitForWake(signal, deadline) && NowMs() >= deadline) {
      // One last look: an event set at the very moment of the time-out still counts.
      for (size_t i = 0; i < events.size() && result == kWaitTimeout; ++i) {
        if (events[i]->TryTake()) {
          result = static_cast<int>(i);
        }
      }
      break;
    }
  }
  for (Event* event : events) {
    event->RemoveWaiter(&signal);
  }
  return result;
}

}  // namespace vm::sys
