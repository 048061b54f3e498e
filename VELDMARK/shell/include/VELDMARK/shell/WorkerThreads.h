#pragma once
// The registry of worker threads that the program waits for when it ends. Each registered entry
// is a shared handle to the thread's end, so the registry's copy stays valid however long the
// registering code keeps (or drops) its own thread object.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace vm::sys {
class Event;
}

namespace veld {

// Something that ends: a worker thread seen through its end.
class WorkerHandle {
 public:
  virtual ~WorkerHandle() = default;
  // Waits up to `timeoutMs` for the end; true when it has ended.
  virtual bool WaitEnded(uint32_t timeoutMs) = 0;
};

// A worker whose body sets `ended` as its last act (a manual-reset event).
std::shared_ptr<WorkerHandle> MakeEventWorkerHandle(std::shared_ptr<vm::sys::Event> ended);
// The calling thread: its handle reports the end once the thread has finished (its thread-local
// objects are gone). Every call on one thread answers the same end.
std::shared_ptr<WorkerHandle> CurrentThreadWorkerHandle();

// The progress box shown while the program waits for its workers.
class ShutdownProgress {
 public:
  virtual ~ShutdownProgress() = default;
  virtual void Begin(const std::string& text, bool cancelAllowed) = 0;
  virtual void ShowCancel(bool shown) = 0;
  virtual void Update(int percent) = 0;
  // True once the operator pressed the stop button.
  virtual bool Cancelled() = 0;
  virtual void End() = 0;
};

class WorkerThreads {
 public:
  static constexpr uint32_t kWaitStepMs = 1000;

  // Adds a worker to wait for at the end; returns 1.
  int RegisterThread(std::shared_ptr<WorkerHandle> handle);
  size_t Count() const;

  // Waits for every registered worker, 1000 ms at a time, under "Shutting down...". The stop
  // button is offered from the start, hidden whenever a worker ends and offered again after 11
  // further waits without one ending. Stopping ends the wait; the registry is empty afterwards.
  // Returns the number of workers that were left unfinished.
  size_t WaitForThreads(ShutdownProgress& progress);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<WorkerHandle>> handles_;
};

}  // namespace veld
