#pragma once
// The bare relay: bytes from this process through a relay process to an echo process and back,
// over Unix sockets: two round trips between three processes, the limit for any design with a
// process between the client and the one that answers (a server in front of a driver). Each of
// the four hops carries a size of its own, so that it can carry what the path it is timed beside
// carries.
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vm::bench {

class Relay {
 public:
  struct Sizes {
    std::size_t request = 16;  // this process to the relay
    std::size_t forward = 16;  // the relay to the echo
    std::size_t answer = 16;   // the echo to the relay
    std::size_t reply = 16;    // the relay to this process
  };
  static constexpr std::size_t kMaxSize = 4096;

  // Starts the two processes (which only read and write after the fork). Sizes above
  // kMaxSize are taken as kMaxSize.
  explicit Relay(Sizes sizes);
  Relay();  // 16 bytes each way
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  bool Started() const { return m_near >= 0; }
  // One round trip; false when the relay is gone.
  bool Trip();
  // The relay's and the echo's process ids.
  std::vector<std::string> Processes() const;

 private:
  Sizes m_sizes;
  int m_near = -1;
  pid_t m_relay = -1;
  pid_t m_echo = -1;
  char m_buffer[kMaxSize] = {};
};

}  // namespace vm::bench
