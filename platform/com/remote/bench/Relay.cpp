/*
 * Sends fixed-size messages from this process through a relay process to an echo process and back,
 * over two socket pairs. Trip writes a request and blocks for the reply, while both children loop
 * on the same Receive and Send, so each hop leaves trace marks.
 */
#include "bench/Relay.h"

#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>

#include "platform/com/remote/HopTrace.h"
#include "platform/com/remote/UnixSocket.h"

namespace vm::bench {

namespace {

namespace hoptrace = ipc::hoptrace;

// Reads `size` bytes and marks their coming, as the channel marks a received frame.
bool Receive(int fd, char* buffer, std::size_t size) {
  if (!ipc::ReadAll(fd, buffer, size)) return false;
  hoptrace::Reached(hoptrace::kReceived);
  return true;
}

bool Send(int fd, const char* buffer, std::size_t size) {
  // Marked before the write, since the peer may receive the bytes before WriteAll returns.
  hoptrace::Reached(hoptrace::kSent);
  return ipc::WriteAll(fd, buffer, size);
}

}  // namespace

Relay::Relay(Sizes sizes) : m_sizes(sizes) {
  // Sizes are held to 1 through kMaxSize; a size of 0 becomes 1, so each hop has a byte to wait
  // for.
  for (std::size_t* size : {&m_sizes.request, &m_sizes.forward, &m_sizes.answer, &m_sizes.reply})
    *size = std::clamp<std::size_t>(*size, 1, kMaxSize);
  int near[2];
  int far[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, near) != 0) return;
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, far) != 0) {
    ::close(near[0]);
    ::close(near[1]);
    return;
  }
  const Sizes s = m_sizes;
  m_echo = ::fork();
  if (m_echo < 0) {
    for (int fd : {near[0], near[1], far[0], far[1]}) ::close(fd);
    return;
  }
  if (m_echo == 0) {
    // Only its own end stays open here, so that each end closes when its holder does.
    ::close(near[0]);
    ::close(near[1]);
    ::close(far[0]);
    while (Receive(far[1], m_buffer, s.forward) && Send(far[1], m_buffer, s.answer)) {
    }
    ::_exit(0);
  }
  ::close(far[1]);
  // Forked after far[1] is closed here, so the relay does not inherit the echo's end and its read
  // can fail once the echo is gone.
  m_relay = ::fork();
  if (m_relay < 0) {
    for (int fd : {near[0], near[1], far[0]}) ::close(fd);  // the echo ends with its end closed
    return;
  }
  if (m_relay == 0) {
    ::close(near[0]);
    while (Receive(near[1], m_buffer, s.request) && Send(far[0], m_buffer, s.forward) &&
           Receive(far[0], m_buffer, s.answer) && Send(near[1], m_buffer, s.reply)) {
    }
    ::_exit(0);
  }
  ::close(far[0]);
  ::close(near[1]);
  m_near = near[0];
}

Relay::Relay() : Relay(Sizes{}) {}

Relay::~Relay() {
  // Closing comes before the waits: it ends the relay's read, and the relay's exit closes far[0],
  // which ends the echo. Waiting first would block forever.
  if (m_near >= 0) ::close(m_near);
  if (m_relay > 0) ::waitpid(m_relay, nullptr, 0);
  if (m_echo > 0) ::waitpid(m_echo, nullptr, 0);
}

bool Relay::Trip() {
  return m_near >= 0 && Send(m_near, m_buffer, m_sizes.request) && Receive(m_near, m_buffer, m_sizes.reply);
}

std::vector<std::string> Relay::Processes() const { return {std::to_string(m_relay), std::to_string(m_echo)}; }

}  // namespace vm::bench
