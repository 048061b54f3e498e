#pragma once
// IPv4 sockets as the controller links use them: a TCP client (a connect that does not block,
// checked within a time limit; timed sends and receives; a wait for the peer's close) and a UDP
// receiver (bound to a port, receiving with the sender's address, cancellable from another
// thread). Every time-out runs on the process clock, so tests drive them by hand; a wait under a
// test's clock still ends at once when the socket becomes ready.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace vm::sys {

// An IPv4 address in host byte order (127.0.0.1 is 0x7F000001).
using Ipv4Address = uint32_t;
inline constexpr Ipv4Address kAnyIpv4Address = 0;
inline constexpr Ipv4Address kLoopbackIpv4Address = 0x7F000001;

// The address of an IPv4 text in dotted form ("a.b.c.d", and the shorter and hexadecimal forms the
// classic parser takes, such as "127.1"); nothing for any other text.
std::optional<Ipv4Address> ParseIpv4(std::string_view text);
// The first IPv4 address the system's resolver gives for a host name; nothing when it gives none.
std::optional<Ipv4Address> ResolveIpv4(std::string_view host);
// "a.b.c.d" in decimal.
std::string FormatIpv4(Ipv4Address address);

// How an I/O call or a wait ended.
enum class IoStatus {
  Done,       // the call did what it was asked (a receive: some bytes came)
  TimedOut,   // the time-out passed first
  Closed,     // the peer ended the connection (or the connection was shut down here)
  Cancelled,  // Cancel was called
  Failed,     // the system reported an error
};

struct IoResult {
  size_t bytes = 0;
  IoStatus status = IoStatus::Done;
};

// One TCP connection to a server. Send, receive and the connect belong to one thread at a time;
// WaitPeerClosed may run on another thread meanwhile, and Cancel and Shutdown may be called from
// any thread.
class TcpSocket {
 public:
  // A new IPv4 stream socket, not connected; null (reason in *error) when the system gives none.
  static std::unique_ptr<TcpSocket> Create(std::string* error = nullptr);
  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;
  ~TcpSocket();

  enum class ConnectState { Connected, Pending, Failed };
  // Starts connecting without waiting: Connected at once, Pending, or Failed.
  ConnectState StartConnect(Ipv4Address address, uint16_t port);
  // Waits up to `timeoutMs` for a pending connect to end and examines its result: Connected,
  // Failed (refused, unreachable, reset) or Pending (still under way when the time was up).
  ConnectState WaitConnected(uint32_t timeoutMs);

  // Sends every byte unless `timeoutMs` passes first; `bytes` is how many went out.
  IoResult Send(const void* data, size_t size, uint32_t timeoutMs);
  // Waits up to `timeoutMs` for data and takes what has arrived, at most `size` bytes.
  IoResult ReceiveSome(void* buffer, size_t size, uint32_t timeoutMs);
  // Blocks until the peer ends the connection or the connection breaks (Closed), or until Cancel
  // (Cancelled). Does not take any received data.
  IoStatus WaitPeerClosed();
  // Ends the current WaitPeerClosed and every later one.
  void Cancel();

  // No more sends; the peer reads the end of the stream after what was sent.
  void ShutdownSend();
  // Ends the connection both ways: a thread waiting on it returns. The descriptor itself is closed
  // only when the object goes, so a thread still using it never meets a reused descriptor.
  void Shutdown();

  // The address and port of the local end (0 before a connection is made).
  Ipv4Address LocalAddress() const;
  uint16_t LocalPort() const;

 private:
  TcpSocket(UniqueFd fd, UniqueFd cancel);

  UniqueFd fd_;
  UniqueFd cancel_;  // eventfd, readable once Cancel was called
};

// A datagram socket bound to one port, for receiving.
class UdpReceiver {
 public:
  // Bound to `port` on `address` (kAnyIpv4Address: every local address); port 0 takes a free
  // port. Null (reason in *error) when the port is in use or cannot be bound.
  static std::unique_ptr<UdpReceiver> Bind(uint16_t port, Ipv4Address address = kAnyIpv4Address,
                                           std::string* error = nullptr);
  UdpReceiver(const UdpReceiver&) = delete;
  UdpReceiver& operator=(const UdpReceiver&) = delete;
  ~UdpReceiver();

  struct Datagram {
    size_t size = 0;  // the datagram's whole length, also when it was longer than the buffer
    Ipv4Address sender = 0;
    uint16_t senderPort = 0;
  };
  // Waits for one datagram and copies at most `capacity` bytes of it into `buffer` (Done), or
  // ends with TimedOut, Cancelled or Failed.
  IoStatus Receive(void* buffer, size_t capacity, Datagram* datagram, uint32_t timeoutMs = kInfinite);
  // Ends the current Receive and every later one; callable from any thread.
  void Cancel();

  uint16_t Port() const;

 private:
  UdpReceiver(UniqueFd fd, UniqueFd cancel);

  UniqueFd fd_;
  UniqueFd cancel_;
  std::atomic<bool> cancelled_{false};
};

}  // namespace vm::sys
