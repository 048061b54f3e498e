#pragma once
// A window that receives messages by number. Widgets of the programs derive from it next to
// their toolkit class; worker threads reach a window only through its handle, which the
// message functions below look up on the UI thread at delivery time.
#include "platform/ui/Message.h"

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

class QWidget;

namespace vm::ui {

class Window {
 public:
  using Handler = std::function<LResult(WParam, LParam)>;

  Window();
  virtual ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  WindowHandle Handle() const { return handle_; }

  // The message map: one handler per message number (a later one replaces an earlier one).
  void OnMessage(MessageId id, Handler handler);
  // Delivers a message now, on the calling (UI) thread: the mapped handler, else WindowProc.
  LResult Dispatch(const Message& message);

  // Window timers: kMsgTimer with wParam = id every interval until killed. Setting an id
  // again restarts it with the new interval. UI thread only.
  void SetTimer(unsigned id, unsigned intervalMs);
  void KillTimer(unsigned id);
  bool HasTimer(unsigned id) const;

  // The window's widget, when it has one (frames and dialogs do; a bare message window not).
  virtual QWidget* Widget() { return nullptr; }

 protected:
  // Messages without a mapped handler end here; the default answers 0.
  virtual LResult WindowProc(const Message& message);

 private:
  struct Timers;
  WindowHandle handle_;
  std::unique_ptr<Timers> timers_;
  struct Handlers;
  std::unique_ptr<Handlers> handlers_;
};

// The window with this handle, on the UI thread; null when it no longer exists.
Window* FindWindow(WindowHandle handle);

// Queues a message to a window from any thread; messages to one window arrive in the order
// posted. False when the window no longer exists or the application is shutting down (a
// window that closes before delivery drops the message).
bool PostMessage(WindowHandle window, MessageId id, WParam wParam = 0, LParam lParam = 0);

// Delivers a message and returns the window's answer. On the UI thread it is handled at once;
// from another thread the caller waits until the UI thread has handled it. Empty when the
// window does not exist (any more) or the application is shutting down.
std::optional<LResult> SendMessage(WindowHandle window, MessageId id, WParam wParam = 0,
                                   LParam lParam = 0);

// The message number registered under a name (case-insensitive), the same for every caller in
// the process; numbers start at 0xC000, above every fixed message number.
MessageId RegisterWindowMessage(std::string_view name);

// Sends a message to every window below root in its widget tree (children first found, depth
// first), as settings changes are broadcast. UI thread only.
void SendMessageToDescendants(Window& root, MessageId id, WParam wParam = 0, LParam lParam = 0);

}  // namespace vm::ui
