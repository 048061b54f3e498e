/*
 * Takes routines from several threads and runs them in posting order, on a worker thread of its
 * own or on a thread that calls RunPending. One mutex guards the queue, the closed flag, the
 * worker handle and the UI thread id. It is released while a routine runs, so a routine may post
 * further ones. Close is final: waiting routines are dropped and later posts are refused.
 */
#include "VELDMARK/core/UiRoutineQueue.h"

#include <utility>

namespace veld {

UiRoutineQueue::~UiRoutineQueue() { Close(); }

bool UiRoutineQueue::Post(std::function<void()> routine) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_) {
      return false;
    }
    routines_.push_back(std::move(routine));
  }
  wake_.notify_all();
  return true;
}

std::size_t UiRoutineQueue::RunPending() {
  std::deque<std::function<void()>> batch;
  std::thread::id previous;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // Taking the whole queue at once means that routines posted by this batch wait for the next
    // call.
    batch.swap(routines_);
    previous = uiThread_;
    // Without a worker, the caller counts as the UI thread while the batch runs.
    if (!thread_.joinable()) {
      uiThread_ = std::this_thread::get_id();
    }
  }
  for (auto& routine : batch) {
    if (routine) {
      routine();
    }
  }
  std::lock_guard<std::mutex> hold(mutex_);
  if (!thread_.joinable()) {
    uiThread_ = previous;
  }
  return batch.size();
}

std::size_t UiRoutineQueue::RunPending(std::chrono::milliseconds wait) {
  {
    std::unique_lock<std::mutex> hold(mutex_);
    wake_.wait_for(hold, wait, [this] { return closed_ || !routines_.empty(); });
  }
  return RunPending();
}

void UiRoutineQueue::StartThread() {
  std::lock_guard<std::mutex> hold(mutex_);
  if (thread_.joinable() || closed_) {
    return;
  }
  thread_ = std::thread([this] { ThreadMain(); });
  // Set under the lock that ThreadMain needs before it runs anything, so IsUiThread is already
  // right inside the first routine.
  uiThread_ = thread_.get_id();
}

void UiRoutineQueue::ThreadMain() {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    wake_.wait(hold, [this] { return closed_ || !routines_.empty(); });
    if (closed_) {
      return;
    }
    auto routine = std::move(routines_.front());
    routines_.pop_front();
    hold.unlock();
    if (routine) {
      routine();
    }
    hold.lock();
  }
}

void UiRoutineQueue::Close() {
  std::thread thread;
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
    // Swapped into a local so that the routines and what they captured are destroyed after the
    // lock is released.
    dropped.swap(routines_);
    thread.swap(thread_);
  }
  wake_.notify_all();
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

bool UiRoutineQueue::IsClosed() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return closed_;
}

bool UiRoutineQueue::IsUiThread() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return uiThread_ == std::this_thread::get_id();
}

}  // namespace veld
