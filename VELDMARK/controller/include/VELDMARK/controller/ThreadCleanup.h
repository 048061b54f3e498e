#pragma once
// Per-thread cleanup lists. A worker thread that may call the controller creates a
// CThreadCleanupGuard at its start; when the guard goes at the thread's end, the callbacks that
// were registered on that thread run on it, the last registered first. Whatever is still listed
// when the thread's own data is destroyed runs then.

namespace veld {

using ThreadCleanupFn = void (*)();

// Adds a callback to the calling thread's list, at its head. False, and nothing added, when the
// callback is listed already.
bool AddThreadCleanupFn(ThreadCleanupFn fn);

// Removes the head of the calling thread's list and calls it, until the list is empty.
void RunThreadCleanupFns();

class CThreadCleanupGuard {
 public:
  CThreadCleanupGuard() = default;
  CThreadCleanupGuard(const CThreadCleanupGuard&) = delete;
  CThreadCleanupGuard& operator=(const CThreadCleanupGuard&) = delete;
  ~CThreadCleanupGuard() { RunThreadCleanupFns(); }
};

}  // namespace veld
