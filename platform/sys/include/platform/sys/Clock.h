#pragma once
// Time for the whole system: a monotonic millisecond clock, the 32-bit wrapping tick count with
// wrap-safe comparison, sleeping, and the timed waits of events and threads. The process clock is
// injectable: a test installs a ManualClock and drives every time-out and periodic tick by hand,
// without sleeping.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace vm::sys {

inline constexpr uint32_t kInfinite = 0xFFFFFFFFu;

// Something one thread blocks on until another wakes it or a deadline passes.
class WakeSignal {
 public:
  void Wake();
  // Takes a pending wake-up; true when there was one.
  bool Consume();
  // Blocks until woken, and takes the wake-up: a wait without a deadline, which needs no clock.
  void Await();

 private:
  friend class RealClock;
  friend class ManualClock;
  std::mutex mutex_;
  std::condition_variable cv_;
  bool woken_ = false;
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; never goes back.
  virtual uint64_t NowMs() = 0;
  // The same clock in microseconds, for the fine measurements a performance counter serves.
  virtual uint64_t NowUs() { return NowMs() * 1000; }
  virtual void SleepMs(uint32_t ms) = 0;
  // Blocks until `signal` is woken (true, the wake-up taken) or the clock reaches `deadlineMs`
  // (false). kNoDeadline waits without time-out.
  virtual bool WaitUntil(WakeSignal& signal, uint64_t deadlineMs) = 0;
  // Calendar time in seconds since 1970 (UTC); the real clock asks the system.
  virtual int64_t CalendarSeconds();
  static constexpr uint64_t kNoDeadline = UINT64_MAX;
};

// The clock every time-out in the process uses: the real monotonic clock unless a test installed
// another one. SetClock(nullptr) restores the real clock. The installed clock must outlive its use.
Clock& GetClock();
void SetClock(Clock* clock);

// Convenience on the process clock.
uint64_t NowMs();
uint64_t NowUs();
void SleepMs(uint32_t ms);
// Processor time the calling thread has used, in microseconds (its own clock, not the process
// clock above: a test cannot move it).
uint64_t ThreadCpuUs();
// The deadline `timeoutMs` from now; kInfinite gives Clock::kNoDeadline.
uint64_t DeadlineAfter(uint32_t timeoutMs);
// Blocks until `signal` is woken (true, the wake-up taken) or the process clock reaches
// `deadlineMs` (false). A wait without a deadline holds no clock: a thread of a longer-lived object
// may wait for ever past the life of a clock a test installed for a while.
bool WaitForWake(WakeSignal& signal, uint64_t deadlineMs);

// Calendar time in seconds since 1970 (UTC), on the process clock.
int64_t CalendarSeconds();
// The 32-bit millisecond tick count (wraps after about 49.7 days).
uint32_t TickCount();
// True when tick `a` is later than tick `b`, correct across the wrap for spans under 2^31 ms.
constexpr bool TickIsAfter(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b) > 0; }
// Milliseconds from `start` to `now`, correct across one wrap.
constexpr uint32_t TickElapsed(uint32_t start, uint32_t now) { return now - start; }

// The real monotonic clock.
class RealClock final : public Clock {
 public:
  uint64_t NowMs() override;
  uint64_t NowUs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(WakeSignal& signal, uint64_t deadlineMs) override;
};

// A clock that moves only when told. Sleeping threads and timed waits block until Advance moves
// the time past their deadline (or, with sleepAdvances, a sleep moves the time itself and returns
// at once, which suits single-threaded code that polls).
class ManualClock final : public Clock {
 public:
  explicit ManualClock(uint64_t startMs = 0, bool sleepAdvances = false);
  // A clock that goes while a thread still waits on it (a test that made the waiting object
  // before its clock) ends the process with a message, every time: the wait would otherwise use
  // the clock after it is gone, and only now and then.
  ~ManualClock() override;
  uint64_t NowMs() override;
  void SleepMs(uint32_t ms) override;
  bool WaitUntil(WakeSignal& signal, uint64_t deadlineMs) override;

  void Advance(uint64_t ms);
  void Set(uint64_t nowMs);  // never goes back; an earlier time is ignored
  // The calendar moves with the clock's milliseconds; it starts at kCalendarStart and may be set
  // (also backwards, as a system clock that is corrected).
  int64_t CalendarSeconds() override;
  void SetCalendar(int64_t seconds);
  static constexpr int64_t kCalendarStart = 1700000000;
  // Blocks (on a condition, not a timer) until at least `count` threads wait on this clock for
  // a deadline still ahead; lets a test know that the threads it drives have reached their
  // waits. A thread whose deadline has just passed no longer counts until it waits again.
  void WaitForWaiters(size_t count);
  size_t Waiters();

 private:
  struct Alarm {
    uint64_t deadline;
    WakeSignal* signal;
    bool fired;
  };
  void Fire();
  size_t PendingAlarms() const;
  std::mutex mutex_;
  std::condition_variable waitersChanged_;
  uint64_t now_;
  bool sleepAdvances_;
  int64_t calendarBase_ = kCalendarStart;  // seconds at calendarSetAt_
  uint64_t calendarSetAt_ = 0;
  std::vector<Alarm*> alarms_;
  std::atomic<int> inWaits_{0};  // threads inside WaitUntil
};

// Installs a clock for the life of the object and restores the previous one afterwards.
class ScopedClock {
 public:
  explicit ScopedClock(Clock& clock);
  ScopedClock(const ScopedClock&) = delete;
  ScopedClock& operator=(const ScopedClock&) = delete;
  ~ScopedClock();

 private:
  Clock* previous_;
};

}  // namespace vm::sys
