#pragma once
// The queue of routines posted to a UI thread, for the UI ports that have no toolkit loop of their
// own (tests and headless tools). Either a thread of its own runs the routines as they arrive, or
// the owner runs them by hand with RunPending, which makes the calling thread the UI thread for
// that time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace veld {

class UiRoutineQueue {
 public:
  UiRoutineQueue() = default;
  UiRoutineQueue(const UiRoutineQueue&) = delete;
  UiRoutineQueue& operator=(const UiRoutineQueue&) = delete;
  ~UiRoutineQueue();

  // Queues a routine; false (routine dropped) once the queue is closed.
  bool Post(std::function<void()> routine);
  // Runs the routines queued now on the calling thread; answers how many ran.
  std::size_t RunPending();
  // The same, waiting first up to `wait` for a routine when none is queued (or the queue closes).
  std::size_t RunPending(std::chrono::milliseconds wait);
  // Starts a thread that runs routines as they arrive (once).
  void StartThread();
  // Refuses further routines, drops those still queued and stops the thread. A closed queue
  // stays closed.
  void Close();
  bool IsClosed() const;
  // True on the thread that runs the routines.
  bool IsUiThread() const;

 private:
  void ThreadMain();

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> routines_;
  bool closed_ = false;
  std::thread thread_;
  std::thread::id uiThread_;
};

}  // namespace veld
