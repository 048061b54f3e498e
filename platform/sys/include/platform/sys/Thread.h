#pragma once
// Worker threads with a name (shown by debuggers and ps) and a priority hint. Raising a priority
// needs rights a normal user lacks on Linux, so the hint is applied where allowed and otherwise
// ignored; no code may rely on priority for progress. A thread is joined, never detached.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "platform/sys/Clock.h"

namespace vm::sys {

enum class Priority { Lowest, BelowNormal, Normal, AboveNormal, Highest, TimeCritical };

class Event;

class Thread {
 public:
  Thread();
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;
  // Waits for a thread that is still running; a thread must be told to stop before its owner goes.
  ~Thread();

  // Starts `body` on a new thread; false when a thread is already started or cannot be created.
  bool Start(std::string name, std::function<void()> body, Priority priority = Priority::Normal);
  // Waits up to `timeoutMs` (process clock) for the body to return; true when it has ended.
  bool Join(uint32_t timeoutMs = kInfinite);
  bool Started() const { return thread_.joinable(); }
  bool Running() const;
  std::thread::id Id() const { return thread_.get_id(); }
  const std::string& Name() const { return name_; }

 private:
  std::string name_;
  std::thread thread_;
  std::shared_ptr<Event> ended_;
};

// The calling thread's name (the system keeps the first 15 bytes).
void SetCurrentThreadName(std::string_view name);
// Best-effort priority hint for the calling thread; false when the system refused it.
bool SetCurrentThreadPriority(Priority priority);
// Best-effort process priority: high during a run, normal afterwards; false when refused.
bool SetProcessPriorityHigh(bool high);

}  // namespace vm::sys
