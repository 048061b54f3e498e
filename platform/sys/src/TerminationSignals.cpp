/*
 * Turns three signals into a queue that ordinary code polls: the handler writes the signal number
 * as one byte to a pipe, and Take reads the bytes back in order. One instance at a time can own
 * the handlers.
 */
#include "platform/sys/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace vm::sys {

namespace termination_detail {

// The pipe the handler writes to: a signal handler can reach nothing else.
std::atomic<int> g_writeFd{-1};

void OnSignal(int signal) {
  // write may change errno, which the interrupted code could be about to read.
  const int saved = errno;
  const int fd = g_writeFd.load();
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds requests enough; this one may go.
    [[maybe_unused]] const ssize_t n = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace termination_detail

TerminationSignals::TerminationSignals() {
  int fds[2] = {-1, -1};
  if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
  int expected = -1;
  // Claims the single slot before a handler is set, so a second instance closes its pipe and
  // installs nothing.
  if (!termination_detail::g_writeFd.compare_exchange_strong(expected, fds[1])) {
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  readFd_ = fds[0];
  writeFd_ = fds[1];
  struct sigaction action {};
  action.sa_handler = &termination_detail::OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
  installed_ = true;
}

TerminationSignals::~TerminationSignals() {
  if (!installed_) return;
  // The previous handlers go back before the pipe is withdrawn and closed.
  for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
  termination_detail::g_writeFd.store(-1);
  ::close(readFd_);
  ::close(writeFd_);
}

int TerminationSignals::Take() {
  if (readFd_ < 0) return 0;
  unsigned char byte = 0;
  for (;;) {
    const ssize_t n = ::read(readFd_, &byte, 1);
    if (n == 1) return byte;
    if (n < 0 && errno == EINTR) continue;
    // The pipe is non-blocking, so an empty one ends here: 0 means no signal is pending.
    return 0;
  }
}

}  // namespace vm::sys
