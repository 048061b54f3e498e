#include "VELDMARK/shell/WorkerThreads.h"

#include <utility>

#include "platform/sys/Event.h"

namespace veld {

namespace workers_detail {

class EventWorkerHandle : public WorkerHandle {
 public:
  explicit EventWorkerHandle(std::shared_ptr<vm::sys::Event> ended) : ended_(std::move(ended)) {}
  bool WaitEnded(uint32_t timeoutMs) override { return !ended_ || ended_->Wait(timeoutMs); }

 private:
  std::shared_ptr<vm::sys::Event> ended_;
};

// Set when the thread that owns it finishes.
struct ThreadEndSignal {
  std::shared_ptr<vm::sys::Event> ended;
  ~ThreadEndSignal() {
    if (ended) ended->Set();
  }
};
thread_local ThreadEndSignal t_threadEnd;

}  // namespace workers_detail

std::shared_ptr<WorkerHandle> CurrentThreadWorkerHandle() {
  workers_detail::ThreadEndSignal& signal = workers_detail::t_threadEnd;
  if (!signal.ended) signal.ended = std::make_shared<vm::sys::Event>(true, false);
  return MakeEventWorkerHandle(signal.ended);
}

std::shared_ptr<WorkerHandle> MakeEventWorkerHandle(std::shared_ptr<vm::sys::Event> ended) {
  return std::make_shared<workers_detail::EventWorkerHandle>(std::move(ended));
}

int WorkerThreads::RegisterThread(std::shared_ptr<WorkerHandle> handle) {
  if (!handle) return 1;
  std::scoped_lock lock(mutex_);
  handles_.push_back(std::move(handle));
  return 1;
}

size_t WorkerThreads::Count() const {
  std::scoped_lock lock(mutex_);
  return handles_.size();
}

size_t WorkerThreads::WaitForThreads(ShutdownProgress& progress) {
  // Take the list out so that a worker that registers another one while it ends does not wait
  // on this lock (it would never end); late registrations are waited for in the next round.
  std::vector<std::shared_ptr<WorkerHandle>> pending;
  {
    std::scoped_lock lock(mutex_);
    pending.swap(handles_);
  }
  if (pending.empty()) return 0;

  progress.Begin("Shutting down...", true);
  int percent = 0;
  int waitsWithoutEnd = 0;
  while (!progress.Cancelled()) {
    if (pending.empty()) {
      std::scoped_lock lock(mutex_);
      pending.swap(handles_);
      if (pending.empty()) break;
    }
    if (pending.front()->WaitEnded(kWaitStepMs)) {
      pending.erase(pending.begin());
      progress.ShowCancel(false);
      waitsWithoutEnd = 0;
    }
    if (waitsWithoutEnd > 10) progress.ShowCancel(true);
    ++waitsWithoutEnd;
    percent = (percent + 5) % 100;
    progress.Update(percent);
  }
  {
    std::scoped_lock lock(mutex_);
    for (auto& h : handles_) pending.push_back(std::move(h));
    handles_.clear();
  }
  const size_t left = pending.size();
  // Dropped from the last to the first, as they were registered in order.
  while (!pending.empty()) pending.pop_back();
  progress.End();
  return left;
}

}  // namespace veld
