#pragma once
// Locks within a process: a recursive mutex that its holder may take again (and that tells who
// holds it and how deep), and the critical section, which is the same lock under the name the
// system's code uses. Always taken through a scoped holder (std::lock_guard / std::unique_lock).
#include <atomic>
#include <mutex>
#include <thread>

namespace vm::sys {

class RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  bool HeldByCurrentThread() const;
  // Levels taken by the current holder; only meaningful to the holder itself.
  int Depth() const { return depth_; }

 private:
  std::recursive_mutex mutex_;
  std::atomic<std::thread::id> owner_{};
  int depth_ = 0;
};

using CriticalSection = RecursiveMutex;
using ScopedLock = std::lock_guard<RecursiveMutex>;

}  // namespace vm::sys
