/*
 * Gives a thread a queue that merges posted messages, a quit request and timers into one stream.
 * Post and PostQuit store their data under the mutex and then set `arrived` to wake the owner. The
 * owner thread takes messages with Peek or Get and hands them to Dispatch, which runs the
 * receiver's handler. Receivers and timers have no lock, so the calls that use them belong on the
 * owner thread.
 */
#include "platform/sys/MessageQueue.h"

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <vector>

#include "platform/sys/Clock.h"

namespace vm::sys {

namespace queue_detail {

thread_local std::shared_ptr<MessageQueue> t_queue;

// Milliseconds from now to a deadline on the process clock, as a wait's time-out.
uint32_t TimeoutUntil(uint64_t deadline, uint64_t now) {
  if (deadline == Clock::kNoDeadline) return kInfinite;
  if (deadline <= now) return 0;
  // The cap keeps a very long finite wait from turning into kInfinite. Waking early does no harm,
  // since the callers loop and work out the time again.
  return static_cast<uint32_t>(std::min<uint64_t>(deadline - now, kInfinite - 1));
}

}  // namespace queue_detail

struct MessageQueue::Impl {
  struct Timer {
    MessageReceiver receiver;
    unsigned id;
    uint32_t intervalMs;
    uint64_t due;
  };

  std::mutex mutex;
  std::deque<ThreadMessage> posted;
  bool quit = false;
  int exitCode = 0;
  bool closed = false;
  // Stays set until a wait takes it, so a message posted between the owner's check and its wait
  // still wakes it.
  Event arrived{false, false};

  // The owner thread's own state: no other thread touches it.
  std::map<MessageReceiver, Handler> receivers;
  MessageReceiver nextReceiver = 1;
  std::vector<Timer> timers;

  uint64_t NextTimer() const {
    uint64_t due = Clock::kNoDeadline;
    for (const Timer& timer : timers) due = std::min(due, timer.due);
    return due;
  }

  bool HasPosted() {
    std::lock_guard<std::mutex> hold(mutex);
    return !posted.empty() || quit;
  }
};

MessageQueue::MessageQueue() : impl_(std::make_unique<Impl>()) {}
MessageQueue::~MessageQueue() = default;

std::shared_ptr<MessageQueue> MessageQueue::Create() {
  return std::shared_ptr<MessageQueue>(new MessageQueue());
}

std::shared_ptr<MessageQueue> MessageQueue::Current() {
  if (!queue_detail::t_queue) queue_detail::t_queue = Create();
  return queue_detail::t_queue;
}

void MessageQueue::Adopt(std::shared_ptr<MessageQueue> queue) { queue_detail::t_queue = std::move(queue); }

bool MessageQueue::Post(const ThreadMessage& message) {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    if (impl_->closed) return false;
    impl_->posted.push_back(message);
  }
  impl_->arrived.Set();
  return true;
}

// Quit is a flag and not a queue entry: messages still in the queue come out before it, even ones
// posted later. A second call before it is taken replaces the exit code.
bool MessageQueue::PostQuit(int exitCode) {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    if (impl_->closed) return false;
    impl_->quit = true;
    impl_->exitCode = exitCode;
  }
  impl_->arrived.Set();
  return true;
}

// Refuses new posts only; what is already queued, a pending quit included, can still be taken.
void MessageQueue::Close() {
  std::lock_guard<std::mutex> hold(impl_->mutex);
  impl_->closed = true;
}

// Posted messages come first, then quit, then timers, so a timer is delivered only when nothing
// else is pending.
bool MessageQueue::Peek(ThreadMessage& message) {
  {
    std::lock_guard<std::mutex> hold(impl_->mutex);
    if (!impl_->posted.empty()) {
      message = impl_->posted.front();
      impl_->posted.pop_front();
      return true;
    }
    if (impl_->quit) {
      impl_->quit = false;
      message = ThreadMessage{kNoReceiver, kThreadMsgQuit, static_cast<std::uintptr_t>(impl_->exitCode), 0};
      return true;
    }
  }
  const uint64_t now = NowMs();
  // Picks the longest overdue timer. With an interval of 100, one due at 1000 but taken at 1350 is
  // next due at 1450.
  Impl::Timer* due = nullptr;
  for (Impl::Timer& timer : impl_->timers)
    if (timer.due <= now && (!due || timer.due < due->due)) due = &timer;
  if (!due) return false;
  // A timer that fell behind fires once, not once for every period it missed.
  due->due = now + due->intervalMs;
  message = ThreadMessage{due->receiver, kThreadMsgTimer, due->id, 0};
  return true;
}

// On quit this returns false but still fills `message`, so the caller can read the exit code from
// it.
bool MessageQueue::Get(ThreadMessage& message) {
  for (;;) {
    if (Peek(message)) return message.id != kThreadMsgQuit;
    const uint32_t wait = queue_detail::TimeoutUntil(impl_->NextTimer(), NowMs());
    impl_->arrived.Wait(wait);
  }
}

// Returns 0 for the event, 1 when a message or timer is ready, or kWaitTimeout. It removes nothing
// from the queue; the caller fetches the message with Peek or Get.
int MessageQueue::WaitForEventOrMessage(Event* event, uint32_t timeoutMs) {
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    if (event && event->Wait(0)) return 0;
    const uint64_t now = NowMs();
    if (impl_->HasPosted() || impl_->NextTimer() <= now) return 1;
    // Tested after the event and the queue, so a time-out of 0 still polls both once.
    if (deadline != Clock::kNoDeadline && now >= deadline) return kWaitTimeout;
    const uint32_t wait = queue_detail::TimeoutUntil(std::min(deadline, impl_->NextTimer()), now);
    if (event) {
      // Any result other than 0 goes round the loop, which checks the queue itself and does not
      // rely on `arrived` alone.
      if (WaitAny({event, &impl_->arrived}, wait) == 0) return 0;
    } else {
      impl_->arrived.Wait(wait);
    }
  }
}

MessageReceiver MessageQueue::AddReceiver(Handler handler) {
  const MessageReceiver receiver = impl_->nextReceiver++;
  impl_->receivers.emplace(receiver, std::move(handler));
  return receiver;
}

// The receiver's timers go too, or they would keep producing messages for it. Messages already
// posted stay queued, and Dispatch returns 0 for them.
void MessageQueue::RemoveReceiver(MessageReceiver receiver) {
  impl_->receivers.erase(receiver);
  std::erase_if(impl_->timers, [receiver](const Impl::Timer& timer) { return timer.receiver == receiver; });
}

std::intptr_t MessageQueue::Dispatch(const ThreadMessage& message) {
  const auto found = impl_->receivers.find(message.receiver);
  if (found == impl_->receivers.end()) return 0;
  // A copy: the handler may remove its own receiver.
  const Handler handler = found->second;
  return handler(message);
}

// Setting the same receiver and id again replaces the old timer and restarts its period.
void MessageQueue::SetTimer(MessageReceiver receiver, unsigned id, uint32_t intervalMs) {
  KillTimer(receiver, id);
  impl_->timers.push_back(Impl::Timer{receiver, id, intervalMs, NowMs() + intervalMs});
}

void MessageQueue::KillTimer(MessageReceiver receiver, unsigned id) {
  std::erase_if(impl_->timers,
                [&](const Impl::Timer& timer) { return timer.receiver == receiver && timer.id == id; });
}

}  // namespace vm::sys
