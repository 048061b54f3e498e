#pragma once
// Test support for windows: one toolkit application per test program, an application object
// per test (so a test may shut it down), pumping until a condition holds, and acting on modal
// windows from inside their loops. Tests run with QT_QPA_PLATFORM=offscreen.
#include "platform/ui/Application.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace vm::ui::testing {

inline QApplication& ToolkitApp() {
  static int argc = 1;
  static char name[] = "platform-ui-test";
  static char* argv[] = {name, nullptr};
  // A test run straight from a shell has no display: draw offscreen unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Kept until the process ends: destroying it from the exit handlers would run after
  // parts of the toolkit it still uses are gone.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// How long a test waits for a condition before it fails. A condition that holds returns at once;
// the limit only bounds a failing test, and is wide because a loaded machine running every test
// at once can starve the threads a condition waits for for seconds.
constexpr int kPumpLimitMs = 20000;

// Handles queued events until pred holds; false when it still fails after limitMs of wall-clock
// time. Between rounds it gives the processor away for a moment, so that the threads the
// condition waits for run even on a loaded machine.
inline bool PumpUntil(const std::function<bool()>& pred, int limitMs = kPumpLimitMs) {
  QElapsedTimer timer;
  timer.start();
  while (!pred()) {
    if (timer.elapsed() > limitMs) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

class UiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ToolkitApp();
    int argc = 0;
    app_ = std::make_unique<Application>(argc, nullptr);
  }
  void TearDown() override {
    Pump();
    app_.reset();
  }

  Application& App() { return *app_; }

  bool PumpUntil(const std::function<bool()>& pred, int limitMs = kPumpLimitMs) {
    return testing::PumpUntil(pred, limitMs);
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) {
      QCoreApplication::sendPostedEvents();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCoreApplication::processEvents();
    }
  }

  // Runs act once on the first modal window of type T that accept agrees to. It polls from
  // the event loop, so it also works inside the nested loop of a modal window; act may open
  // further modal windows (register their steps before the click that opens them).
  template <class T>
  static void OnModal(std::function<void(T*)> act, std::function<bool(T*)> accept = nullptr) {
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, act, accept] {
      auto* w = qobject_cast<T*>(QApplication::activeModalWidget());
      if (w == nullptr || (accept && !accept(w))) return;
      timer->stop();
      timer->deleteLater();
      act(w);
    });
    timer->start();
  }

  std::unique_ptr<Application> app_;
};

}  // namespace vm::ui::testing
