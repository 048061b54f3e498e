#pragma once
// The messages of a thread that has no toolkit window: what other threads post to it, its quit
// request and the timers it set, taken and dispatched by the thread itself, either in its own loop
// or while it pumps between steps of its work. Receivers stand in for windows: a message names the
// receiver it is for, and one that arrives after its receiver went is dropped.
//
// Order, as window threads see it: posted messages first, in the order posted; then the quit
// request; then the timers that are due (on the process clock), each at most once per look.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/sys/Event.h"

namespace vm::sys {

using MessageReceiver = std::uint32_t;  // 0 names no receiver: the message is for the loop itself
inline constexpr MessageReceiver kNoReceiver = 0;

inline constexpr std::uint32_t kThreadMsgQuit = 0x0012;
inline constexpr std::uint32_t kThreadMsgCommand = 0x0111;  // wParam: the command identifier
inline constexpr std::uint32_t kThreadMsgTimer = 0x0113;    // wParam: the timer identifier

struct ThreadMessage {
  MessageReceiver receiver = kNoReceiver;
  std::uint32_t id = 0;
  std::uintptr_t wParam = 0;
  std::intptr_t lParam = 0;
};

class MessageQueue {
 public:
  using Handler = std::function<std::intptr_t(const ThreadMessage&)>;

  // The calling thread's queue, made on first use.
  static std::shared_ptr<MessageQueue> Current();
  // A queue made before its thread runs (so that others can post to it at once); the thread makes
  // it its own with Adopt.
  static std::shared_ptr<MessageQueue> Create();
  static void Adopt(std::shared_ptr<MessageQueue> queue);

  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;
  ~MessageQueue();

  // Any thread. False once the queue is closed.
  bool Post(const ThreadMessage& message);
  // Any thread: the quit request (wParam of the quit message: the exit code).
  bool PostQuit(int exitCode = 0);
  // Refuses further posts; messages waiting stay until taken.
  void Close();

  // Owner thread: takes the next message; false when nothing waits.
  bool Peek(ThreadMessage& message);
  // Owner thread: waits for the next message; false when it is the quit request.
  bool Get(ThreadMessage& message);
  // Owner thread: waits until `event` is set (0; an auto-reset event is taken), a message waits
  // (1; it is not taken) or `timeoutMs` passed (kWaitTimeout). `event` may be null.
  int WaitForEventOrMessage(Event* event, uint32_t timeoutMs);

  // Owner thread: receivers and delivery. Dispatch answers the receiver's result, 0 without one.
  MessageReceiver AddReceiver(Handler handler);
  void RemoveReceiver(MessageReceiver receiver);
  std::intptr_t Dispatch(const ThreadMessage& message);

  // Owner thread: kThreadMsgTimer for the receiver every intervalMs until killed; setting an id
  // again restarts it with the new interval.
  void SetTimer(MessageReceiver receiver, unsigned id, uint32_t intervalMs);
  void KillTimer(MessageReceiver receiver, unsigned id);

 private:
  MessageQueue();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm::sys
