// Threads that carry the server's calls: a call waits for an idle worker or, when all are busy
// and the pool is below its limit, starts a new one. Calls of one client therefore run side by
// side, so a long call never holds up a short one (a download and its cancel).
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace vm::com::remote::detail {

class WorkerPool {
 public:
  explicit WorkerPool(std::size_t maxWorkers) : m_max(maxWorkers == 0 ? 1 : maxWorkers) {}
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() { Stop(); }

  void Submit(std::function<void()> work) {
    {
      std::lock_guard<std::mutex> hold(m_lock);
      if (m_stopping) return;
      m_queue.push_back(std::move(work));
      if (m_idle < m_queue.size() && m_workers.size() < m_max) m_workers.emplace_back([this] { Loop(); });
    }
    // Outside the lock: the worker wakes to a free lock.
    m_ready.notify_one();
  }

  // Runs what is queued, then ends the workers.
  void Stop() {
    std::vector<std::thread> workers;
    {
      std::lock_guard<std::mutex> hold(m_lock);
      m_stopping = true;
      workers.swap(m_workers);
    }
    m_ready.notify_all();
    for (auto& worker : workers) worker.join();
  }

 private:
  void Loop() {
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
      ++m_idle;
      m_ready.wait(hold, [&] { return m_stopping || !m_queue.empty(); });
      --m_idle;
      if (m_queue.empty()) return;
      auto work = std::move(m_queue.front());
      m_queue.pop_front();
      hold.unlock();
      work();
      work = nullptr;
      hold.lock();
    }
  }

  const std::size_t m_max;
  std::mutex m_lock;
  std::condition_variable m_ready;
  std::deque<std::function<void()>> m_queue;
  std::vector<std::thread> m_workers;
  std::size_t m_idle = 0;
  bool m_stopping = false;
};

}  // namespace vm::com::remote::detail
