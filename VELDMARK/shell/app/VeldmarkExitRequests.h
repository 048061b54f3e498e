#pragma once
// Requests to end the program from outside (SIGTERM, SIGINT, SIGHUP) start the same orderly exit
// as File > Exit on the UI thread: positions and settings saved, workers joined, the log closed.
// A program that runs is stopped first, and the exit follows once its run has ended. Boxes that
// wait on the operator (start-up ones too) are closed as Cancel would close them.
#include <memory>

class QSocketNotifier;
class QTimer;
class CQOVA32App;
class VeldmarkHost;
namespace vm::sys {
class TerminationSignals;
}

class VeldmarkExitRequests {
 public:
  VeldmarkExitRequests(CQOVA32App& app, VeldmarkHost& host);
  ~VeldmarkExitRequests();
  VeldmarkExitRequests(const VeldmarkExitRequests&) = delete;
  VeldmarkExitRequests& operator=(const VeldmarkExitRequests&) = delete;

  // What a request does, also when it comes from elsewhere than a signal.
  void OnRequest();

 private:
  void ExitWhenIdle();

  CQOVA32App& app_;
  VeldmarkHost& host_;
  std::unique_ptr<vm::sys::TerminationSignals> signals_;
  QSocketNotifier* notifier_ = nullptr;
  QTimer* runEndWait_ = nullptr;
};
