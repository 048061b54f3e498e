#pragma once
// The application object of a GUI program: message loop, work handed to the UI thread from
// other threads, idle processing and the application-wide keyboard hook.
// Qt stays behind this header; only the program's main and the widget code see it.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace vm::ui {

struct KeyEvent;

class Application {
 public:
  // Creates the toolkit's application object when none exists yet (argc/argv must outlive it).
  Application(int& argc, char** argv);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // The single instance while it exists, else null.
  static Application* Instance();

  // Runs the message loop until Quit; returns its exit code.
  int Run();
  void Quit(int exitCode);
  // Handles what is queued now without waiting (used by modal loops and tests).
  void PumpPending();

  bool IsUiThread() const;

  // Waits on the UI thread while handling its messages, until done() holds, timeoutMs passed
  // (negative: no limit) or the program was asked to quit. A quit request ends the wait and
  // stays in force for the main loop.
  enum class WaitResult { Done, TimedOut, Quit };
  WaitResult WaitPumping(const std::function<bool()>& done, int timeoutMs = -1, int pollMs = 10);

  // Queues fn to run on the UI thread after everything posted before it.
  // False once shutdown has begun (fn is then never run).
  bool Post(std::function<void()> fn);

  // Runs fn on the UI thread and waits until it has run. On the UI thread fn runs at once
  // (also while shutting down). From another thread: false when it could not run, because
  // shutdown began before or while waiting. A sender blocked
  // here is released by BeginShutdown, so a UI thread that waits for its workers at exit
  // never deadlocks with a worker that is sending to it.
  bool Send(std::function<void()> fn);

  // After this every Post and Send fails, and senders that are waiting return false.
  void BeginShutdown();
  bool ShuttingDown() const;
  // How many senders of other threads wait for the UI thread now.
  std::size_t WaitingSenders() const;

  // Idle processing: while the message queue is empty the handlers run with the idle count
  // 0, 1, 2, ... for as long as any of them returns true; the count starts again at 0 after
  // the next input, posted message or timer. Returns an id for RemoveIdleHandler.
  int AddIdleHandler(std::function<bool(long count)> handler);
  void RemoveIdleHandler(int id);
  // Starts a new idle cycle (count 0) as if a message had arrived.
  void KickIdle();
  // How many inputs (keys, mouse buttons, wheel), posted messages and sent calls the UI thread
  // has taken; timers and KickIdle do not count. Whoever waits for the program to do something
  // compares it with the count it saw last. UI thread.
  std::uint64_t ActivityCount() const;

  // Application-wide keyboard hooks: they see every key press, repeat and release before the
  // focused window does, the newest hook first; a hook returning true eats the key (older
  // hooks and the window never see it). Returns an id for RemoveKeyboardHook.
  int AddKeyboardHook(std::function<bool(const KeyEvent&)> hook);
  void RemoveKeyboardHook(int id);
  // Whether a key (virtual-key number) is held down, as the application has seen it. Any thread.
  bool IsKeyDown(int virtualKey) const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace vm::ui
