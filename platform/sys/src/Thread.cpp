/*
 * Runs a function on a named thread with a priority hint, and adds a timed join, which std::thread
 * lacks. The new thread sets an event once the body returns; Join waits on that event first, and
 * Running asks it.
 */
#include "platform/sys/Thread.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <system_error>

#include "platform/sys/Event.h"

namespace vm::sys {
namespace thread_detail {

// Nice values for the hints (lower is more urgent). Without the right to raise priority, the
// system refuses negative steps and the thread stays at normal priority.
int NiceFor(Priority priority) {
  switch (priority) {
    case Priority::Lowest: return 10;
    case Priority::BelowNormal: return 5;
    case Priority::Normal: return 0;
    case Priority::AboveNormal: return -5;
    case Priority::Highest: return -10;
    case Priority::TimeCritical: return -15;
  }
  return 0;
}

}  // namespace thread_detail

void SetCurrentThreadName(std::string_view name) {
  // Linux takes at most 15 characters and the closing NUL and refuses a longer name outright, so
  // it is cut.
  std::string shortName(name.substr(0, 15));
  pthread_setname_np(pthread_self(), shortName.c_str());
}

bool SetCurrentThreadPriority(Priority priority) {
  // On Linux, setpriority with a thread id changes that thread alone.
  const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
  return ::setpriority(PRIO_PROCESS, tid, thread_detail::NiceFor(priority)) == 0;
}

bool SetProcessPriorityHigh(bool high) {
  return ::setpriority(PRIO_PROCESS, 0, high ? -5 : 0) == 0;
}

Thread::Thread() = default;

Thread::~Thread() {
  if (thread_.joinable()) {
    thread_.join();
  }
}

bool Thread::Start(std::string name, std::function<void()> body, Priority priority) {
  // A thread whose body has returned stays joinable, so Join must succeed before a new Start.
  if (thread_.joinable()) {
    return false;
  }
  name_ = std::move(name);
  ended_ = std::make_shared<Event>(true, false);
  try {
    // The lambda holds its own copies of the event pointer and the name, so the running thread
    // does not touch this object's fields.
    thread_ = std::thread([ended = ended_, name = name_, body = std::move(body), priority] {
      SetCurrentThreadName(name);
      if (priority != Priority::Normal) {
        SetCurrentThreadPriority(priority);
      }
      body();
      ended->Set();
    });
  } catch (const std::system_error&) {
    ended_.reset();
    return false;
  }
  return true;
}

bool Thread::Join(uint32_t timeoutMs) {
  if (!thread_.joinable()) {
    return true;
  }
  // A time-out leaves the thread as it is, and Join may be called again.
  if (!ended_->Wait(timeoutMs)) {
    return false;
  }
  thread_.join();
  return true;
}

bool Thread::Running() const { return thread_.joinable() && ended_ && !ended_->IsSet(); }

}  // namespace vm::sys
