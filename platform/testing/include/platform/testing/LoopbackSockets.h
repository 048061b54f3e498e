#pragma once
// Peers for socket tests on the loopback range (127.0.0.0/8, so a test can also act as a second
// or third machine: 127.0.0.2, 127.0.0.3 ...): a TCP listener, datagrams sent from a chosen
// address, and a free UDP port.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vm::testing {

// An IPv4 address in host byte order, as the platform's sockets take it.
constexpr uint32_t LoopbackAddress(uint8_t last) { return 0x7F000000u | last; }

// An owned descriptor.
class TestFd {
 public:
  TestFd() = default;
  explicit TestFd(int fd) : fd_(fd) {}
  TestFd(TestFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  TestFd& operator=(TestFd&& other) noexcept;
  TestFd(const TestFd&) = delete;
  TestFd& operator=(const TestFd&) = delete;
  ~TestFd() { Reset(); }
  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  void Reset();

 private:
  int fd_ = -1;
};

// A listening TCP socket; port 0 takes a free port. `backlog` is listen's: 0 leaves room for one
// connection nobody has accepted, and the system drops the next one's handshake until then.
class LoopbackListener {
 public:
  explicit LoopbackListener(uint32_t address = LoopbackAddress(1), uint16_t port = 0, int backlog = 16);
  bool Listening() const { return fd_.Valid(); }
  uint16_t Port() const { return port_; }
  uint32_t Address() const { return address_; }
  // "a.b.c.d:port"
  std::string Text() const;
  // The next connection, waiting up to `timeoutMs` of real time; invalid when none came.
  TestFd Accept(int timeoutMs = 20000);
  int Fd() const { return fd_.Get(); }
  // Stops listening: later connects are refused.
  void Close() { fd_.Reset(); }

 private:
  TestFd fd_;
  uint32_t address_;
  uint16_t port_ = 0;
};

// A TCP socket bound to a free port of `address` (the port in *port) that does not listen: connects
// to it are refused until the test calls listen on it. Invalid when no port could be bound.
TestFd BoundTcpSocket(uint32_t address, uint16_t* port);

// Sends one datagram from `from` (any free port) to `to`:`port`; false when it could not be sent.
bool SendDatagram(uint32_t from, uint32_t to, uint16_t port, const std::vector<uint8_t>& bytes);

// A UDP port that was free a moment ago (bound and let go again).
uint16_t FreeUdpPort();

// Every byte, waiting as long as it takes; false when the peer closed first.
bool WriteAllBytes(int fd, const void* data, size_t size);
bool ReadAllBytes(int fd, void* data, size_t size);

}  // namespace vm::testing
