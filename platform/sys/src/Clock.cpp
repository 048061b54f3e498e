#include "platform/sys/Clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <thread>

namespace vm::sys {
namespace clock_detail {

// Never destroyed: single instances stop their threads from their destructors as the process
// ends, and those waits still read the clock after later-made statics are gone.
RealClock& TheRealClock() {
  static RealClock* const clock = new RealClock;
  return *clock;
}

std::atomic<Clock*>& Installed() {
  static std::atomic<Clock*> installed{nullptr};
  return installed;
}

}  // namespace clock_detail

void WakeSignal::Wake() {
  std::lock_guard lock(mutex_);
  woken_ = true;
  cv_.notify_all();
}

bool WakeSignal::Consume() {
  std::lock_guard lock(mutex_);
  const bool was = woken_;
  woken_ = false;
  return was;
}

void WakeSignal::Await() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return woken_; });
  woken_ = false;
}

Clock& GetClock() {
  Clock* clock = clock_detail::Installed().load(std::memory_order_acquire);
  return clock != nullptr ? *clock : clock_detail::TheRealClock();
}

void SetClock(Clock* clock) { clock_detail::Installed().store(clock, std::memory_order_release); }

uint64_t NowMs() { return GetClock().NowMs(); }
uint64_t NowUs() { return GetClock().NowUs(); }
void SleepMs(uint32_t ms) { GetClock().SleepMs(ms); }
uint64_t ThreadCpuUs() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000u + static_cast<uint64_t>(now.tv_nsec) / 1000u;
}
uint64_t DeadlineAfter(uint32_t timeoutMs) {
  return timeoutMs == kInfinite ? Clock::kNoDeadline : NowMs() + timeoutMs;
}
bool WaitForWake(WakeSignal& signal, uint64_t deadlineMs) {
  if (deadlineMs == Clock::kNoDeadline) {
    signal.Await();
    return true;
  }
  return GetClock().WaitUntil(signal, deadlineMs);
}
uint32_t TickCount() { return static_cast<uint32_t>(NowMs()); }
int64_t CalendarSeconds() { return GetClock().CalendarSeconds(); }

int64_t Clock::CalendarSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

uint64_t RealClock::NowMs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

uint64_t RealClock::NowUs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

void RealClock::SleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool RealClock::WaitUntil(WakeSignal& signal, uint64_t deadlineMs) {
  if (deadlineMs == kNoDeadline) {
    signal.Await();
    return true;
  }
  std::unique_lock lock(signal.mutex_);
  for (;;) {
    if (signal.woken_) break;
    const uint64_t now = NowMs();
    if (now >= deadlineMs) break;
    signal.cv_.wait_for(lock, std::chrono::milliseconds(deadlineMs - now));
  }
  const bool woken = signal.woken_;
  signal.woken_ = false;
  return woken;
}

ManualClock::ManualClock(uint64_t startMs, bool sleepAdvances)
    : now_(startMs), sleepAdvances_(sleepAdvances), calendarSetAt_(startMs) {}

ManualClock::~ManualClock() {
  if (const int waits = inWaits_.load(); waits != 0) {
    std::fprintf(stderr, "A manual clock was destroyed while %d thread(s) still waited on it\n", waits);
    std::abort();
  }
}

int64_t ManualClock::CalendarSeconds() {
  std::lock_guard lock(mutex_);
  return calendarBase_ + static_cast<int64_t>((now_ - calendarSetAt_) / 1000);
}

void ManualClock::SetCalendar(int64_t seconds) {
  std::lock_guard lock(mutex_);
  calendarBase_ = seconds;
  calendarSetAt_ = now_;
}

uint64_t ManualClock::NowMs() {
  std::lock_guard lock(mutex_);
  return now_;
}

void ManualClock::SleepMs(uint32_t ms) {
  if (sleepAdvances_) {
    Advance(ms);
    return;
  }
  WakeSignal never;
  WaitUntil(never, NowMs() + ms);
}

// Lock order: the clock's mutex, then a signal's mutex. A waiting thread holds its signal's mutex
// only while it does not touch the clock, so an alarm can always be fired.
bool ManualClock::WaitUntil(WakeSignal& signal, uint64_t deadlineMs) {
  ++inWaits_;
  struct Leave {
    std::atomic<int>& waits;
    ~Leave() { --waits; }
  } leave{inWaits_};
  if (deadlineMs == kNoDeadline) {
    signal.Await();
    return true;
  }
  Alarm alarm{deadlineMs, &signal, false};
  {
    std::lock_guard lock(mutex_);
    if (now_ >= deadlineMs) {
      return signal.Consume();
    }
    alarms_.push_back(&alarm);
    waitersChanged_.notify_all();
  }
  bool woken;
  {
    std::unique_lock lock(signal.mutex_);
    for (;;) {
      if (signal.woken_) break;
      // `fired` is written under the clock's mutex before the signal's mutex is taken to notify,
      // so reading it here under the signal's mutex cannot miss the notification.
      if (__atomic_load_n(&alarm.fired, __ATOMIC_ACQUIRE)) break;
      signal.cv_.wait(lock);
    }
    woken = signal.woken_;
    signal.woken_ = false;
  }
  {
    std::lock_guard lock(mutex_);
    alarms_.erase(std::remove(alarms_.begin(), alarms_.end(), &alarm), alarms_.end());
    waitersChanged_.notify_all();
  }
  return woken;
}

void ManualClock::Advance(uint64_t ms) {
  std::lock_guard lock(mutex_);
  now_ += ms;
  Fire();
}

void ManualClock::Set(uint64_t nowMs) {
  std::lock_guard lock(mutex_);
  now_ = std::max(now_, nowMs);
  Fire();
}

void ManualClock::Fire() {
  for (Alarm* alarm : alarms_) {
    if (!__atomic_load_n(&alarm->fired, __ATOMIC_ACQUIRE) && alarm->deadline <= now_) {
      __atomic_store_n(&alarm->fired, true, __ATOMIC_RELEASE);
      std::lock_guard signalLock(alarm->signal->mutex_);
      alarm->signal->cv_.notify_all();
    }
  }
}

// Alarms that have fired no longer count: their threads are on their way out of the wait, and a
// test waiting for them to wait again must not be satisfied by the old wait.
size_t ManualClock::PendingAlarms() const {
  size_t pending = 0;
  for (const Alarm* alarm : alarms_) {
    if (!__atomic_load_n(&alarm->fired, __ATOMIC_ACQUIRE)) ++pending;
  }
  return pending;
}

void ManualClock::WaitForWaiters(size_t count) {
  std::unique_lock lock(mutex_);
  waitersChanged_.wait(lock, [&] { return PendingAlarms() >= count; });
}

size_t ManualClock::Waiters() {
  std::lock_guard lock(mutex_);
  return PendingAlarms();
}

ScopedClock::ScopedClock(Clock& clock) : previous_(clock_detail::Installed().load()) {
  SetClock(&clock);
}

ScopedClock::~ScopedClock() { SetClock(previous_); }

}  // namespace vm::sys
