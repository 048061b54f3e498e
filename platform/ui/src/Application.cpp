#include "platform/ui/Application.h"

#include "platform/ui/KeyCodes.h"
#include "platform/ui/Message.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QWidget>
#include <QKeyEvent>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <list>
#include <mutex>
#include <vector>

namespace vm::ui {

namespace {
std::atomic<Application*> g_application{nullptr};
}  // namespace

namespace detail {
// A cross-thread send waiting for the UI thread. The sender waits on the record's own lock,
// so it never touches the application object after shutdown released it.
struct PendingSend {
  std::mutex mutex;
  std::condition_variable changed;
  std::function<void()> fn;
  bool started = false;    // the UI thread runs fn: the sender waits for it whatever happens
  bool done = false;
  bool abandoned = false;  // shutdown released the sender before fn started; fn never runs
};
}  // namespace detail
using detail::PendingSend;

// Idle passes run back to back in one turn of the event loop, at most this many or this long.
constexpr int kIdlePassesPerTurn = 16;
constexpr qint64 kIdleTurnMs = 2;

// Watches the application's events for the keyboard hook, key state and idle restarts.
class AppEventFilter : public QObject {
 public:
  explicit AppEventFilter(Application::Impl& impl) : impl_(impl) {}
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Application::Impl& impl_;
  const QEvent* lastKeyEvent_ = nullptr;
  QPointer<QWidget> lastKeyReceiver_;
};

struct Application::Impl {
  std::unique_ptr<QApplication> ownedApp;
  QObject* dispatcher = nullptr;  // lives on the UI thread; queued work is invoked on it
  std::unique_ptr<AppEventFilter> filter;

  mutable std::mutex mutex;  // guards shuttingDown and pendingSends
  std::list<std::shared_ptr<PendingSend>> pendingSends;
  bool shuttingDown = false;

  struct IdleHandler {
    int id;
    std::function<bool(long)> fn;
  };
  std::vector<IdleHandler> idleHandlers;
  int nextIdleId = 1;
  long idleCount = 0;
  QTimer* idleTimer = nullptr;
  std::uint64_t activity = 0;

  struct KeyHook {
    int id;
    std::function<bool(const KeyEvent&)> fn;
  };
  std::vector<KeyHook> keyHooks;  // oldest first
  int nextHookId = 1;
  // Read from any thread (a run thread polls for its stop keys), written by the UI thread.
  std::array<std::atomic<bool>, 256> keysDown{};

  // Work handed to the UI thread and not yet run: an idle pass leaves the rest of its turn to it.
  std::atomic<int> queued{0};

  void RunIdleStep() {
    // As a loop that peeks for messages between idle passes: the next count follows at once while
    // a handler wants more and nothing waits, so a cycle costs one turn of the event loop rather
    // than one per count; a turn is kept short so that input waits no more than a moment.
    QElapsedTimer turn;
    turn.start();
    bool more = true;
    for (int pass = 0; more && pass < kIdlePassesPerTurn; ++pass) {
      if (pass > 0 && (queued.load() > 0 || turn.elapsed() >= kIdleTurnMs)) break;
      // A handler may add or remove handlers while it runs: work on a copy.
      auto handlers = idleHandlers;
      more = false;
      for (auto& h : handlers) more = h.fn(idleCount) || more;
      ++idleCount;
    }
    if (!more) idleTimer->stop();
  }

  void StartIdleCycle() {
    idleCount = 0;
    if (!idleHandlers.empty() && !idleTimer->isActive()) idleTimer->start();
  }

  // Input or a posted or sent message: a new idle cycle starts once the queue has been handled
  // (the zero-interval idle timer fires only after pending events).
  void NoteMessage() {
    ++activity;
    StartIdleCycle();
  }
};

bool AppEventFilter::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      // An unhandled key event travels from the focus widget up through its parents, and
      // the filter sees it at each: look at it only where it first arrives.
      auto* key = static_cast<QKeyEvent*>(event);
      bool propagated = false;
      if (event == lastKeyEvent_ && lastKeyReceiver_ != nullptr && watched->isWidgetType() &&
          watched != lastKeyReceiver_.data()) {
        auto* w = static_cast<QWidget*>(watched);
        propagated = w->isAncestorOf(lastKeyReceiver_.data());
      }
      lastKeyEvent_ = event;
      lastKeyReceiver_ = watched->isWidgetType() ? static_cast<QWidget*>(watched) : nullptr;
      if (propagated) break;
      impl_.NoteMessage();
      KeyEvent ke;
      ke.virtualKey = VirtualKeyFromToolkitKey(key->key(), key->modifiers() & Qt::KeypadModifier);
      bool press = event->type() == QEvent::KeyPress;
      ke.transition = !press ? KeyTransition::Release
                             : (key->isAutoRepeat() ? KeyTransition::Repeat : KeyTransition::Press);
      ke.ctrl = key->modifiers() & Qt::ControlModifier;
      ke.shift = key->modifiers() & Qt::ShiftModifier;
      ke.alt = key->modifiers() & Qt::AltModifier;
      if (ke.virtualKey > 0 && ke.virtualKey < 256) {
        if (press) impl_.keysDown[static_cast<std::size_t>(ke.virtualKey)].store(true);
        else if (!key->isAutoRepeat()) impl_.keysDown[static_cast<std::size_t>(ke.virtualKey)].store(false);
      }
      // A hook may add or remove hooks while it runs: work on a copy.
      auto hooks = impl_.keyHooks;
      for (auto it = hooks.rbegin(); it != hooks.rend(); ++it)
        if (it->fn(ke)) return true;
      break;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::Wheel:
      impl_.NoteMessage();
      break;
    default:
      break;
  }
  return false;
}

Application::Application(int& argc, char** argv) : impl_(std::make_unique<Impl>()) {
  if (QCoreApplication::instance() == nullptr) impl_->ownedApp = std::make_unique<QApplication>(argc, argv);
  impl_->dispatcher = new QObject(QCoreApplication::instance());
  impl_->idleTimer = new QTimer(impl_->dispatcher);
  impl_->idleTimer->setInterval(0);
  QObject::connect(impl_->idleTimer, &QTimer::timeout, impl_->dispatcher, [this] { impl_->RunIdleStep(); });
  impl_->filter = std::make_unique<AppEventFilter>(*impl_);
  QCoreApplication::instance()->installEventFilter(impl_->filter.get());
  g_application.store(this);
}

Application::~Application() {
  BeginShutdown();
  g_application.store(nullptr);
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(impl_->filter.get());
  delete impl_->dispatcher;
  impl_->dispatcher = nullptr;
  impl_->ownedApp.reset();
}

Application* Application::Instance() { return g_application.load(); }

int Application::Run() { return QApplication::exec(); }

void Application::Quit(int exitCode) { QCoreApplication::exit(exitCode); }

void Application::PumpPending() {
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

Application::WaitResult Application::WaitPumping(const std::function<bool()>& done, int timeoutMs, int pollMs) {
  if (done()) return WaitResult::Done;
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(std::max(pollMs, 1));
  QElapsedTimer clock;
  clock.start();
  constexpr int kDoneCode = 0x7D01, kTimeoutCode = 0x7D02;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done()) loop.exit(kDoneCode);
    else if (timeoutMs >= 0 && clock.elapsed() >= timeoutMs) loop.exit(kTimeoutCode);
  });
  poll.start();
  int code = loop.exec();
  if (code == kDoneCode) return WaitResult::Done;
  if (code == kTimeoutCode) return WaitResult::TimedOut;
  // Ended by the application's quit request; the main loop is leaving as well.
  return done() ? WaitResult::Done : WaitResult::Quit;
}

bool Application::IsUiThread() const {
  return QThread::currentThread() == QCoreApplication::instance()->thread();
}

bool Application::Post(std::function<void()> fn) {
  std::lock_guard lock(impl_->mutex);
  if (impl_->shuttingDown || impl_->dispatcher == nullptr) return false;
  Impl* impl = impl_.get();
  impl->queued.fetch_add(1);
  // Queued invocations on one object run in the order they were queued.
  const bool queued = QMetaObject::invokeMethod(
      impl_->dispatcher,
      [impl, fn = std::move(fn)] {
        impl->queued.fetch_sub(1);
        impl->NoteMessage();
        fn();
      },
      Qt::QueuedConnection);
  if (!queued) impl->queued.fetch_sub(1);
  return queued;
}

bool Application::Send(std::function<void()> fn) {
  if (IsUiThread()) {
    // Nothing to wait for: the UI thread's own request runs even while shutting down.
    fn();
    return true;
  }
  auto pending = std::make_shared<PendingSend>();
  pending->fn = std::move(fn);
  Impl* impl = impl_.get();
  {
    std::lock_guard lock(impl->mutex);
    if (impl->shuttingDown) return false;
    impl->pendingSends.push_back(pending);
    bool queued = QMetaObject::invokeMethod(
        impl->dispatcher,
        [impl, pending] {
          {
            std::lock_guard inner(pending->mutex);
            if (pending->abandoned) return;
            pending->started = true;
          }
          {
            std::lock_guard list(impl->mutex);
            impl->pendingSends.remove(pending);
          }
          impl->NoteMessage();
          pending->fn();
          std::lock_guard inner(pending->mutex);
          pending->done = true;
          pending->changed.notify_all();
        },
        Qt::QueuedConnection);
    if (!queued) {
      impl->pendingSends.remove(pending);
      return false;
    }
  }
  std::unique_lock lock(pending->mutex);
  pending->changed.wait(lock, [&] { return pending->done || pending->abandoned; });
  return pending->done;
}

void Application::BeginShutdown() {
  std::lock_guard lock(impl_->mutex);
  impl_->shuttingDown = true;
  for (auto& p : impl_->pendingSends) {
    std::lock_guard inner(p->mutex);
    if (p->started) continue;
    p->abandoned = true;
    p->changed.notify_all();
  }
  impl_->pendingSends.clear();
}

std::size_t Application::WaitingSenders() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->pendingSends.size();
}

bool Application::ShuttingDown() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->shuttingDown;
}

int Application::AddIdleHandler(std::function<bool(long count)> handler) {
  int id = impl_->nextIdleId++;
  impl_->idleHandlers.push_back({id, std::move(handler)});
  KickIdle();
  return id;
}

void Application::RemoveIdleHandler(int id) {
  auto& v = impl_->idleHandlers;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const Impl::IdleHandler& h) { return h.id == id; }), v.end());
}

void Application::KickIdle() { impl_->StartIdleCycle(); }

std::uint64_t Application::ActivityCount() const { return impl_->activity; }

int Application::AddKeyboardHook(std::function<bool(const KeyEvent&)> hook) {
  int id = impl_->nextHookId++;
  impl_->keyHooks.push_back({id, std::move(hook)});
  return id;
}

void Application::RemoveKeyboardHook(int id) {
  auto& v = impl_->keyHooks;
  v.erase(std::remove_if(v.begin(), v.end(), [id](const Impl::KeyHook& h) { return h.id == id; }), v.end());
}

bool Application::IsKeyDown(int virtualKey) const {
  if (virtualKey <= 0 || virtualKey >= 256) return false;
  return impl_->keysDown[static_cast<std::size_t>(virtualKey)].load();
}

}  // namespace vm::ui
