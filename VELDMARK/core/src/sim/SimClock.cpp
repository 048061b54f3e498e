// The simulated clock.
#include <cmath>

#include "VELDMARK/core/CtlRandom.h"
#include "VELDMARK/core/SimControl.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace {

// The product is formed in 64 bits because it can pass 32: 60,000,000 ms at rate 100 is
// 6,000,000,000 before the division. Fractions are cut off, so 7 ms at rate 50 gives 3.
uint32_t Scaled(uint32_t realMs, int rate) {
  return static_cast<uint32_t>(static_cast<uint64_t>(realMs) * static_cast<uint64_t>(rate) / 100u);
}

}  // namespace

// The caller must hold mutex_. The time since lastRealTick_ is scaled and added without being
// stored in accumulated_: 1000 accumulated and 40 ms at rate 50 read as 1020, leaving jitter
// aside.
uint32_t SimClock::ReadLocked() {
  if (paused_ || rate_ == 0) return lastReading_;
  const uint32_t jitter =
      jitter_ ? static_cast<uint32_t>(ctl_rand() * 5 / 32767) : 0u;
  const uint32_t elapsed = vm::sys::TickElapsed(lastRealTick_, vm::sys::TickCount()) + jitter;
  const uint32_t reading = accumulated_ + Scaled(elapsed, rate_);
  // The jitter of one reading must not make the next one earlier: motion is computed from the
  // difference of two readings.
  if (vm::sys::TickIsAfter(reading, lastReading_)) lastReading_ = reading;
  return lastReading_;
}

uint32_t SimClock::Now() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ReadLocked();
}

void SimClock::Update() {
  std::lock_guard<std::mutex> hold(mutex_);
  const uint32_t real = vm::sys::TickCount();
  // Time spent paused is not added, yet lastRealTick_ still moves on, so it is not counted later
  // either.
  if (!paused_) accumulated_ += Scaled(vm::sys::TickElapsed(lastRealTick_, real), rate_);
  lastRealTick_ = real;
  if (vm::sys::TickIsAfter(accumulated_, lastReading_)) lastReading_ = accumulated_;
}

void SimClock::Start() {
  std::lock_guard<std::mutex> hold(mutex_);
  lastRealTick_ = vm::sys::TickCount();
}

void SimClock::Pause() {
  // Paused and Update each lock mutex_ themselves, and a std::mutex cannot be locked twice by one
  // thread, so both calls come before the lock here.
  if (Paused()) return;
  Update();
  std::lock_guard<std::mutex> hold(mutex_);
  paused_ = true;
}

void SimClock::Resume() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!paused_) return;
  // Restarting from the present tick leaves the paused stretch out of the simulated time.
  lastRealTick_ = vm::sys::TickCount();
  paused_ = false;
}

bool SimClock::Paused() {
  std::lock_guard<std::mutex> hold(mutex_);
  return paused_;
}

void SimClock::SetFeedOverride(double factor) {
  // Books the time so far at the old rate before the rate changes; otherwise the new rate would
  // also apply to time already passed.
  Update();
  std::lock_guard<std::mutex> hold(mutex_);
  feedPercent_ = static_cast<int>(std::lround(factor * 100.0));
  if (feedPercent_ < 0) feedPercent_ = 0;
  rate_ = feedPercent_ * jogPercent_ / 100;
}

void SimClock::SetJogOverride(double factor) {
  Update();
  std::lock_guard<std::mutex> hold(mutex_);
  jogPercent_ = static_cast<int>(std::lround(factor * 100.0));
  if (jogPercent_ < 0) jogPercent_ = 0;
  // Both percentages multiply, in whole numbers: feed 50 and jog 150 give 75, feed 33 and jog 50
  // give 16. If either is 0 the clock stands still.
  rate_ = feedPercent_ * jogPercent_ / 100;
}

int SimClock::Rate() {
  std::lock_guard<std::mutex> hold(mutex_);
  return rate_;
}

void SimClock::SetJitter(bool on) {
  std::lock_guard<std::mutex> hold(mutex_);
  jitter_ = on;
}

// Sets lastReading_ back to 0 as well, so readings can start again from 0; the jitter setting is
// kept.
void SimClock::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  feedPercent_ = 100;
  jogPercent_ = 100;
  rate_ = 100;
  paused_ = false;
  lastRealTick_ = vm::sys::TickCount();
  accumulated_ = 0;
  lastReading_ = 0;
}

SimClock& GetSimClock() {
  static SimClock clock;
  return clock;
}

}  // namespace veld
