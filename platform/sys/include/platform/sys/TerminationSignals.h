#pragma once
// Requests to end the program from outside (SIGTERM from `kill` or the end of the desktop
// session, SIGINT from a terminal, SIGHUP when the terminal goes) turned into bytes on a pipe,
// so that the program's message loop can start its orderly exit instead of being stopped at once.
// One instance at a time; it restores the previous dispositions when it goes.
#include <csignal>

namespace vm::sys {

class TerminationSignals {
 public:
  TerminationSignals();
  ~TerminationSignals();
  TerminationSignals(const TerminationSignals&) = delete;
  TerminationSignals& operator=(const TerminationSignals&) = delete;

  // Whether the handlers are in place.
  bool Installed() const { return installed_; }
  // Readable while a request waits (for the message loop to watch); -1 when not installed.
  int ReadFd() const { return readFd_; }
  // The signal number of the next waiting request, 0 when none waits. Never blocks.
  int Take();

 private:
  static constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
  struct sigaction previous_[3] {};
  int readFd_ = -1;
  int writeFd_ = -1;
  bool installed_ = false;
};

}  // namespace vm::sys
