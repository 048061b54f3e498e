#include "VELDMARK/controller/ThreadCleanup.h"

#include <algorithm>
#include <deque>
#include <thread>

namespace veld {

namespace thread_cleanup_detail {

// One per thread, created on first use.
class ThreadCleanupFns {
 public:
  ThreadCleanupFns() : owner_(std::this_thread::get_id()) {}
  ThreadCleanupFns(const ThreadCleanupFns&) = delete;
  ThreadCleanupFns& operator=(const ThreadCleanupFns&) = delete;
  ~ThreadCleanupFns() { RunAll(); }

  bool Add(ThreadCleanupFn fn) {
    if (!fn || std::find(list_.begin(), list_.end(), fn) != list_.end()) return false;
    list_.push_front(fn);
    return true;
  }

  // A callback may register further callbacks; they run in the same pass.
  void RunAll() {
    while (!list_.empty()) {
      const ThreadCleanupFn fn = list_.front();
      list_.pop_front();
      fn();
    }
  }

  std::thread::id Owner() const { return owner_; }

 private:
  std::deque<ThreadCleanupFn> list_;
  std::thread::id owner_;
};

ThreadCleanupFns& ThisThreadList() {
  thread_local ThreadCleanupFns list;
  return list;
}

}  // namespace thread_cleanup_detail

bool AddThreadCleanupFn(ThreadCleanupFn fn) { return thread_cleanup_detail::ThisThreadList().Add(fn); }

void RunThreadCleanupFns() { thread_cleanup_detail::ThisThreadList().RunAll(); }

}  // namespace veld
