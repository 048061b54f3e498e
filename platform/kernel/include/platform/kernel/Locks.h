#pragma once
// The framework's locks: the wait lock (held across blocking work, taken with or without a
// time-out) and the spin lock (short sections). Both are taken through scoped holders.
#include <chrono>
#include <cstdint>
#include <mutex>

namespace vm::kernel {

class WaitLock {
 public:
  WaitLock() = default;
  WaitLock(const WaitLock&) = delete;
  WaitLock& operator=(const WaitLock&) = delete;
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }
  // Real-time bound; the drivers here always wait without time-out.
  bool try_lock_for(uint32_t ms) { return mutex_.try_lock_for(std::chrono::milliseconds(ms)); }

 private:
  std::timed_mutex mutex_;
};

class SpinLock {
 public:
  SpinLock() = default;
  SpinLock(const SpinLock&) = delete;
  SpinLock& operator=(const SpinLock&) = delete;
  void lock() { mutex_.lock(); }
  bool try_lock() { return mutex_.try_lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::mutex mutex_;
};

using WaitLockHolder = std::lock_guard<WaitLock>;
using SpinLockHolder = std::lock_guard<SpinLock>;

}  // namespace vm::kernel
