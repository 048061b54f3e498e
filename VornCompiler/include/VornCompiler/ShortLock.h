#pragma once
// A lock for sections of a few instructions that one thread takes millions of times (a place in
// the node heap, a use of a pooled text): taken free it costs one atomic exchange and left a plain
// store, where a mutex costs a call and an atomic operation each way. A thread that finds it held
// gives up its turn until it is left. Taken through a scoped holder, as every lock.
#include <atomic>
#include <thread>

namespace vm::compiler {

class CShortLock {
 public:
  CShortLock() = default;
  CShortLock(const CShortLock&) = delete;
  CShortLock& operator=(const CShortLock&) = delete;

  void lock() noexcept {
    while (held_.exchange(true, std::memory_order_acquire)) {
      while (held_.load(std::memory_order_relaxed)) std::this_thread::yield();
    }
  }
  void unlock() noexcept { held_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> held_{false};
};

}  // namespace vm::compiler
