/*
 * A recursive lock that records its owner, so that a thread can ask whether it holds the lock.
 */
#include "platform/sys/Sync.h"

namespace vm::sys {

void RecursiveMutex::lock() {
  mutex_.lock();
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
}

bool RecursiveMutex::try_lock() {
  if (!mutex_.try_lock()) {
    return false;
  }
  owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  ++depth_;
  return true;
}

void RecursiveMutex::unlock() {
  // The owner is cleared while the mutex is still held; done later, it could erase the next
  // owner's id.
  if (--depth_ == 0) {
    owner_.store(std::thread::id(), std::memory_order_relaxed);
  }
  mutex_.unlock();
}

bool RecursiveMutex::HeldByCurrentThread() const {
  return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id();
}

}  // namespace vm::sys
