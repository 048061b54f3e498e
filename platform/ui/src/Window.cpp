/*
 * Gives each window a handle and delivers messages to it by that handle. Posted and sent messages,
 * timer ticks and broadcasts look the handle up just before dispatching, so a window destroyed in
 * the meantime is skipped instead of being reached through a stale pointer. Dispatch tries the
 * handler registered for the message id first and falls back to the virtual WindowProc.
 */
#include "platform/ui/Window.h"

#include "platform/ui/Application.h"

#include <QObject>
#include <QTimer>
#include <QWidget>

#include <vector>

#include <cctype>
#include <map>
#include <string>
#include <mutex>
#include <unordered_map>

namespace vm::ui {

namespace {
// Windows by handle. Registration and removal happen on the UI thread; the lock lets other
// threads check existence while posting.
struct WindowTable {
  std::mutex mutex;
  std::unordered_map<WindowHandle, Window*> windows;
  // Counts upward from 1 and is not wound back when a window goes, so an old handle does not find
  // a newer window.
  WindowHandle next = 1;
};
WindowTable& Table() {
  static WindowTable table;
  return table;
}

// The lock ends on return, so the pointer is good only while nothing can destroy the window.
Window* LookUpWindow(WindowHandle handle) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  auto it = t.windows.find(handle);
  return it == t.windows.end() ? nullptr : it->second;
}
}  // namespace

struct Window::Timers {
  QObject owner;  // parent of the timers; deleting it stops them all
  std::map<unsigned, QTimer*> byId;
};

struct Window::Handlers {
  std::unordered_map<MessageId, Handler> byId;
};

Window::Window() : timers_(std::make_unique<Timers>()), handlers_(std::make_unique<Handlers>()) {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  handle_ = t.next++;
  t.windows[handle_] = this;
}

// Runs before the members are destroyed, so the handle stops resolving before the timers and
// handlers go.
Window::~Window() {
  auto& t = Table();
  std::lock_guard lock(t.mutex);
  t.windows.erase(handle_);
}

void Window::OnMessage(MessageId id, Handler handler) { handlers_->byId[id] = std::move(handler); }

LResult Window::Dispatch(const Message& message) {
  auto it = handlers_->byId.find(message.id);
  if (it != handlers_->byId.end()) {
    auto handler = it->second;  // the handler may replace its own entry
    return handler(message.wParam, message.lParam);
  }
  return WindowProc(message);
}

LResult Window::WindowProc(const Message&) { return 0; }

void Window::SetTimer(unsigned id, unsigned intervalMs) {
  // A reference into the map: a new id starts as null and is filled below. A known id keeps its
  // timer and connection and only restarts with the new interval.
  QTimer*& timer = timers_->byId[id];
  if (timer == nullptr) {
    timer = new QTimer(&timers_->owner);
    WindowHandle handle = handle_;
    QObject::connect(timer, &QTimer::timeout, &timers_->owner, [handle, id] {
      // Looked up again: the handler of an earlier tick may have destroyed the window.
      if (Window* w = LookUpWindow(handle)) {
        if (auto* app = Application::Instance()) app->KickIdle();
        w->Dispatch({kMsgTimer, id, 0});
      }
    });
  }
  timer->start(static_cast<int>(intervalMs));
}

void Window::KillTimer(unsigned id) {
  auto it = timers_->byId.find(id);
  if (it == timers_->byId.end()) return;
  it->second->stop();
  // Deleted later because the call may come from this timer's own tick.
  it->second->deleteLater();
  timers_->byId.erase(it);
}

bool Window::HasTimer(unsigned id) const { return timers_->byId.count(id) != 0; }

Window* FindWindow(WindowHandle handle) { return LookUpWindow(handle); }

// True does not promise delivery: the window is looked up again when the queued call runs, and the
// message is dropped if it has gone.
bool PostMessage(WindowHandle window, MessageId id, WParam wParam, LParam lParam) {
  Application* app = Application::Instance();
  if (app == nullptr || LookUpWindow(window) == nullptr) return false;
  return app->Post([window, id, wParam, lParam] {
    if (Window* w = LookUpWindow(window)) w->Dispatch({id, wParam, lParam});
  });
}

// The result is empty when there is no application, when Send did not run the call, or when the
// handle finds no window. A handler's answer of 0 is therefore distinct from no answer.
std::optional<LResult> SendMessage(WindowHandle window, MessageId id, WParam wParam, LParam lParam) {
  Application* app = Application::Instance();
  if (app == nullptr) return std::nullopt;
  std::optional<LResult> answer;
  bool ran = app->Send([&] {
    if (Window* w = LookUpWindow(window)) answer = w->Dispatch({id, wParam, lParam});
  });
  if (!ran) return std::nullopt;
  return answer;
}

MessageId RegisterWindowMessage(std::string_view name) {
  static std::mutex mutex;
  static std::map<std::string, MessageId> registered;
  std::string key(name);
  // Names that differ only in case share one id.
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard lock(mutex);
  // The first name gets 0xC000, the second 0xC001; a name already present keeps its id.
  auto [it, added] = registered.try_emplace(key, static_cast<MessageId>(0xC000 + registered.size()));
  return it->second;
}

void SendMessageToDescendants(Window& root, MessageId id, WParam wParam, LParam lParam) {
  QWidget* top = root.Widget();
  if (top == nullptr) return;
  // Collected first: a handler may close windows of the tree.
  std::vector<WindowHandle> targets;
  // The search covers all levels below the root's widget but not the root itself. Widgets that are
  // not a Window are passed over.
  for (QWidget* child : top->findChildren<QWidget*>())
    if (auto* w = dynamic_cast<Window*>(child)) targets.push_back(w->Handle());
  for (WindowHandle h : targets)
    if (Window* w = LookUpWindow(h)) w->Dispatch({id, wParam, lParam});
}

}  // namespace vm::ui
