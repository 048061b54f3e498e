/*
 * Opens real IPv4 sockets for tests and moves bytes through them. Callers give and get addresses
 * and ports in host byte order; they are converted where a kernel structure is filled or read. New
 * descriptors go straight into a TestFd, so an early return closes them, and a failure reaches the
 * caller as an invalid descriptor, false or port 0.
 */
#include "platform/testing/LoopbackSockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace vm::testing {

namespace {

sockaddr_in At(uint32_t address, uint16_t port) {
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

}  // namespace

TestFd& TestFd::operator=(TestFd&& other) noexcept {
  // Without this test a self-move would close the descriptor and leave -1 in its place.
  if (this != &other) {
    Reset();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void TestFd::Reset() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

LoopbackListener::LoopbackListener(uint32_t address, uint16_t port, int backlog) : address_(address) {
  TestFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return;
  // Lets a fixed port be bound again while connections of an earlier listener linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in at = At(address, port);
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 || ::listen(fd.Get(), backlog) != 0) return;
  // For port 0 the system chose the number during bind, so the address is read back to learn it.
  socklen_t length = sizeof at;
  if (::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&at), &length) != 0) return;
  port_ = ntohs(at.sin_port);
  // Handed over last, so after a failed step Listening() stays false and Port() stays 0.
  fd_ = std::move(fd);
}

std::string LoopbackListener::Text() const {
  in_addr a {};
  a.s_addr = htonl(address_);
  char text[INET_ADDRSTRLEN] = {};
  ::inet_ntop(AF_INET, &a, text, sizeof text);
  return std::string(text) + ":" + std::to_string(port_);
}

TestFd LoopbackListener::Accept(int timeoutMs) {
  if (!fd_.Valid()) return TestFd();
  pollfd p{fd_.Get(), POLLIN, 0};
  int r;
  do {
    r = ::poll(&p, 1, timeoutMs);
  } while (r < 0 && errno == EINTR);
  // 0 is a time-out and -1 an error; both give an invalid descriptor, as a failed accept4 does.
  if (r <= 0) return TestFd();
  return TestFd(::accept4(fd_.Get(), nullptr, nullptr, SOCK_CLOEXEC));
}

TestFd BoundTcpSocket(uint32_t address, uint16_t* port) {
  TestFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return fd;
  sockaddr_in at = At(address, 0);
  socklen_t length = sizeof at;
  if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&at), &length) != 0)
    return TestFd();
  if (port) *port = ntohs(at.sin_port);
  return fd;
}

bool SendDatagram(uint32_t from, uint32_t to, uint16_t port, const std::vector<uint8_t>& bytes) {
  TestFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.Valid()) return false;
  // Binding first makes the receiver see `from` as the sender's address.
  const sockaddr_in source = At(from, 0);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&source), sizeof source) != 0) return false;
  const sockaddr_in target = At(to, port);
  return ::sendto(fd.Get(), bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&target),
                  sizeof target) == static_cast<ssize_t>(bytes.size());
}

// The port is bound on all local addresses at once, and returning closes the socket. 0 means
// failure.
uint16_t FreeUdpPort() {
  TestFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  sockaddr_in at = At(0, 0);
  socklen_t length = sizeof at;
  if (!fd.Valid() || ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&at), &length) != 0) {
    return 0;
  }
  return ntohs(at.sin_port);
}

bool WriteAllBytes(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    // MSG_NOSIGNAL turns a closed peer into an error instead of SIGPIPE. After a short send the
    // rest follows: 4 of 10 bytes taken leaves 6.
    const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAllBytes(int fd, void* data, size_t size) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::recv(fd, p, size, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace vm::testing
