#pragma once
// The run thread: steps the core of the run in progress, sleeping while the run is paused, and
// reports the end of the run to the message bar (message 1240) through the UI thread. Between
// runs it waits for the next start or for the application's exit event "QOVAVeldAppExit".

#include <atomic>
#include <memory>
#include <mutex>

#include "VELDMARK/core/UiPort.h"

namespace vm::sys {
class Event;
class Thread;
}  // namespace vm::sys

namespace veld {

struct CtlCore;

inline constexpr const char* kAppExitEventName = "QOVAVeldAppExit";

class CRunThread {
 public:
  CRunThread();
  ~CRunThread();
  CRunThread(const CRunThread&) = delete;
  CRunThread& operator=(const CRunThread&) = delete;

  // Hands the thread the core of a run that has just been started: creates the thread on the
  // first call, otherwise sets the start event.
  void Wake(CtlCore* core);
  // The core being run (null between runs).
  CtlCore* Core() const { return core_.load(); }
  // Sets the exit event and waits for the thread (the application's exit; tests). The exit
  // event stays set.
  void Shutdown();
  bool Started() const;

  // The thread's body.
  void ThreadLoop();

 private:
  std::mutex lock_;
  std::unique_ptr<vm::sys::Thread> thread_;
  std::unique_ptr<vm::sys::Event> start_;
  std::shared_ptr<vm::sys::Event> exit_;
  std::atomic<CtlCore*> core_{nullptr};
  std::atomic<CtlCore*> next_{nullptr};  // handed over with the start event
};

// The one run thread of the process.
CRunThread& GetRunThread();

}  // namespace veld
