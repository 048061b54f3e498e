/*
 * Wraps an IPv4 TCP client socket and a bound UDP receiver, and converts addresses from and to
 * text. Callers see addresses and ports in host byte order; they are swapped next to the system
 * calls. Sockets are non-blocking: a transfer tries the call first and goes to WaitFd only on
 * EAGAIN, against one deadline fixed when the method starts. Each object also has an eventfd,
 * which interrupts WaitPeerClosed for TCP and Receive for UDP.
 */
#include "platform/sys/Socket.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/sys/FdWait.h"

namespace vm::sys {

namespace socket_detail {

using fdwait_detail::FdReady;
using fdwait_detail::WaitFd;

sockaddr_in SocketAddress(Ipv4Address address, uint16_t port) {
  sockaddr_in a {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(address);
  return a;
}

bool LocalEnd(int fd, sockaddr_in& out) {
  socklen_t length = sizeof out;
  return ::getsockname(fd, reinterpret_cast<sockaddr*>(&out), &length) == 0 && out.sin_family == AF_INET;
}

void Signal(int eventFd) {
  const uint64_t one = 1;
  if (::write(eventFd, &one, sizeof one) < 0) {
    // The counter is far from full: a pending wake-up is there anyway.
  }
}

IoStatus StatusOf(FdReady ready) {
  switch (ready) {
    case FdReady::Ready: return IoStatus::Done;
    case FdReady::Cancelled: return IoStatus::Cancelled;
    case FdReady::TimedOut: return IoStatus::TimedOut;
    case FdReady::Failed: return IoStatus::Failed;
  }
  return IoStatus::Failed;
}

// A broken connection reads as closed: either way nothing more comes through it.
IoStatus StatusOfErrno(int error) {
  switch (error) {
    case EPIPE:
    case ECONNRESET:
    case ENOTCONN:
    case ESHUTDOWN:
      return IoStatus::Closed;
    default:
      return IoStatus::Failed;
  }
}

}  // namespace socket_detail

using namespace socket_detail;

std::optional<Ipv4Address> ParseIpv4(std::string_view text) {
  const std::string copy(text);
  // The C function stops at the first NUL, so text with one inside would be judged by its front
  // part alone. Comparing the lengths refuses it.
  if (copy.empty() || copy.size() != std::strlen(copy.c_str())) return std::nullopt;
  in_addr address {};
  // inet_aton also takes short forms: 127.1 parses as 127.0.0.1.
  if (::inet_aton(copy.c_str(), &address) == 0) return std::nullopt;
  return ntohl(address.s_addr);
}

// The lookup blocks the calling thread, and no time-out can be given for it.
std::optional<Ipv4Address> ResolveIpv4(std::string_view host) {
  const std::string copy(host);
  if (copy.empty() || copy.size() != std::strlen(copy.c_str())) return std::nullopt;
  addrinfo hints {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(copy.c_str(), nullptr, &hints, &found) != 0 || found == nullptr) return std::nullopt;
  std::optional<Ipv4Address> first;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    if (a->ai_family == AF_INET && a->ai_addr != nullptr) {
      first = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
      break;
    }
  }
  ::freeaddrinfo(found);
  return first;
}

std::string FormatIpv4(Ipv4Address address) {
  return std::to_string(address >> 24) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

// TCP client -----------------------------------------------------------------------------------

std::unique_ptr<TcpSocket> TcpSocket::Create(std::string* error) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  UniqueFd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.Valid() || !cancel.Valid()) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // Requests and replies are small and each is one write: send them at once.
  const int on = 1;
  ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return std::unique_ptr<TcpSocket>(new TcpSocket(std::move(fd), std::move(cancel)));
}

TcpSocket::TcpSocket(UniqueFd fd, UniqueFd cancel) : fd_(std::move(fd)), cancel_(std::move(cancel)) {}

TcpSocket::~TcpSocket() = default;

// Starts the handshake without waiting for it; after Pending the outcome has to be fetched with
// WaitConnected.
TcpSocket::ConnectState TcpSocket::StartConnect(Ipv4Address address, uint16_t port) {
  const sockaddr_in to = SocketAddress(address, port);
  int r;
  do {
    r = ::connect(fd_.Get(), reinterpret_cast<const sockaddr*>(&to), sizeof to);
  } while (r != 0 && errno == EINTR);
  if (r == 0) return ConnectState::Connected;
  return errno == EINPROGRESS ? ConnectState::Pending : ConnectState::Failed;
}

// A time-out returns Pending, so the wait can be repeated while the handshake goes on. Cancel does
// not end it, as no eventfd is passed; the same holds for Send and ReceiveSome.
TcpSocket::ConnectState TcpSocket::WaitConnected(uint32_t timeoutMs) {
  const FdReady ready = WaitFd(fd_.Get(), POLLOUT, -1, DeadlineAfter(timeoutMs));
  if (ready == FdReady::TimedOut) return ConnectState::Pending;
  if (ready != FdReady::Ready) return ConnectState::Failed;
  // Writable only means that the attempt is over; SO_ERROR tells whether it failed.
  int error = 0;
  socklen_t length = sizeof error;
  if (::getsockopt(fd_.Get(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) return ConnectState::Failed;
  // A socket on which no connect was started can also poll as writable with no error, so having a
  // peer is what proves the connection.
  sockaddr_in peer {};
  socklen_t peerLength = sizeof peer;
  return ::getpeername(fd_.Get(), reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0 ? ConnectState::Connected
                                                                                        : ConnectState::Failed;
}

// Whatever ends the call early, the result still carries the bytes the kernel accepted until then,
// so a partial send can be told from none. The deadline is for the whole buffer, not for each
// piece.
IoResult TcpSocket::Send(const void* data, size_t size, uint32_t timeoutMs) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  IoResult result;
  while (result.bytes < size) {
    // Without MSG_NOSIGNAL a broken connection would raise SIGPIPE, which ends the process by
    // default; with it the error is EPIPE, reported as Closed.
    const ssize_t n = ::send(fd_.Get(), bytes + result.bytes, size - result.bytes, MSG_NOSIGNAL);
    if (n > 0) {
      result.bytes += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = StatusOfErrno(errno);
      return result;
    }
    const FdReady ready = WaitFd(fd_.Get(), POLLOUT, -1, deadline);
    if (ready != FdReady::Ready) {
      result.status = StatusOf(ready);
      return result;
    }
  }
  return result;
}

// Returns as soon as some bytes have come; a caller that needs a fixed amount must loop.
IoResult TcpSocket::ReceiveSome(void* buffer, size_t size, uint32_t timeoutMs) {
  IoResult result;
  // recv with no room can return 0, which below would be taken for the peer's close.
  if (size == 0) return result;
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    const ssize_t n = ::recv(fd_.Get(), buffer, size, 0);
    if (n > 0) {
      result.bytes = static_cast<size_t>(n);
      return result;
    }
    if (n == 0) {
      result.status = IoStatus::Closed;
      return result;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) {
      result.status = StatusOfErrno(errno);
      return result;
    }
    const FdReady ready = WaitFd(fd_.Get(), POLLIN, -1, deadline);
    if (ready != FdReady::Ready) {
      result.status = StatusOf(ready);
      return result;
    }
  }
}

// Waits without a time limit until the peer shuts down its sending side or Cancel is called.
// POLLRDHUP reports this without reading, so received data stays there for ReceiveSome.
IoStatus TcpSocket::WaitPeerClosed() {
  short revents = 0;
  const FdReady ready = WaitFd(fd_.Get(), POLLRDHUP, cancel_.Get(), Clock::kNoDeadline, &revents);
  if (ready == FdReady::Cancelled) return IoStatus::Cancelled;
  return ready == FdReady::Ready ? IoStatus::Closed : IoStatus::Failed;
}

void TcpSocket::Cancel() { Signal(cancel_.Get()); }

// The peer sees the end of the stream, while its replies can still be received.
void TcpSocket::ShutdownSend() { ::shutdown(fd_.Get(), SHUT_WR); }

// The descriptor stays open; a ReceiveSome waiting in another thread wakes and, once buffered data
// is read, returns Closed.
void TcpSocket::Shutdown() { ::shutdown(fd_.Get(), SHUT_RDWR); }

Ipv4Address TcpSocket::LocalAddress() const {
  sockaddr_in local {};
  return LocalEnd(fd_.Get(), local) ? ntohl(local.sin_addr.s_addr) : 0;
}

uint16_t TcpSocket::LocalPort() const {
  sockaddr_in local {};
  return LocalEnd(fd_.Get(), local) ? ntohs(local.sin_port) : 0;
}

// UDP receiver ---------------------------------------------------------------------------------

std::unique_ptr<UdpReceiver> UdpReceiver::Bind(uint16_t port, Ipv4Address address, std::string* error) {
  UniqueFd fd(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  UniqueFd cancel(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd.Valid() || !cancel.Valid()) {
    if (error) *error = std::strerror(errno);
    return nullptr;
  }
  // Port 0 lets the kernel choose a free port, which Port then tells; address 0 takes datagrams on
  // all interfaces.
  const sockaddr_in at = SocketAddress(address, port);
  if (::bind(fd.Get(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0) {
    if (error) *error = FormatIpv4(address) + ":" + std::to_string(port) + ": " + std::strerror(errno);
    return nullptr;
  }
  return std::unique_ptr<UdpReceiver>(new UdpReceiver(std::move(fd), std::move(cancel)));
}

UdpReceiver::UdpReceiver(UniqueFd fd, UniqueFd cancel) : fd_(std::move(fd)), cancel_(std::move(cancel)) {}

UdpReceiver::~UdpReceiver() = default;

IoStatus UdpReceiver::Receive(void* buffer, size_t capacity, Datagram* datagram, uint32_t timeoutMs) {
  const uint64_t deadline = DeadlineAfter(timeoutMs);
  for (;;) {
    // Looked at before each read, so once Cancel has run, datagrams still queued are not
    // delivered.
    if (cancelled_) return IoStatus::Cancelled;
    sockaddr_in from {};
    socklen_t fromLength = sizeof from;
    // MSG_TRUNC reports a datagram's whole length even when the buffer took only part of it.
    const ssize_t n =
        ::recvfrom(fd_.Get(), buffer, capacity, MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &fromLength);
    // An empty datagram is valid in UDP, so 0 is a success here and not a close as in ReceiveSome.
    if (n >= 0) {
      if (datagram) {
        // May exceed `capacity`: a datagram of 1500 bytes read into 1000 gives a size of 1500 with
        // only the first 1000 stored. The caller must use the smaller of the two.
        datagram->size = static_cast<size_t>(n);
        datagram->sender = ntohl(from.sin_addr.s_addr);
        datagram->senderPort = ntohs(from.sin_port);
      }
      return IoStatus::Done;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return IoStatus::Failed;
    const FdReady ready = WaitFd(fd_.Get(), POLLIN, cancel_.Get(), deadline);
    if (ready != FdReady::Ready) return StatusOf(ready);
  }
}

// The flag is set before the wake-up, so that a receiver roused by it finds the flag already set.
// No method here clears it, so later Receive calls return Cancelled too.
void UdpReceiver::Cancel() {
  cancelled_ = true;
  Signal(cancel_.Get());
}

uint16_t UdpReceiver::Port() const {
  sockaddr_in local {};
  return LocalEnd(fd_.Get(), local) ? ntohs(local.sin_port) : 0;
}

}  // namespace vm::sys
