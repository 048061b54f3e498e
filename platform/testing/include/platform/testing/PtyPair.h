#pragma once
// A pseudo-terminal pair standing in for a serial device: the code under test opens the device
// side (directly, or as COM n through ScopedComPort), the test plays the far end on the master
// side. Both sides start raw, so nothing the test sends is echoed or translated before the port
// configures the line itself. The fixture keeps its own handle on the device side, so the pair
// lives on while the port under test is closed and opened again.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vm::testing {

class PtyPair {
 public:
  // Fails the current test (without ending it) when no pair can be made.
  PtyPair();
  ~PtyPair();
  PtyPair(const PtyPair&) = delete;
  PtyPair& operator=(const PtyPair&) = delete;

  const std::string& Device() const { return device_; }
  int Master() const { return master_; }

  // Writes every byte to the far end of the line.
  void Send(std::string_view bytes);
  void Send(const std::vector<uint8_t>& bytes);
  // Reads until `count` bytes came or `timeoutMs` of real time passed; fewer on a time-out.
  std::string Receive(size_t count, int timeoutMs = 5000);
  std::vector<uint8_t> ReceiveBytes(size_t count, int timeoutMs = 5000);
  // One byte, or none when nothing came within `timeoutMs`.
  std::optional<uint8_t> ReceiveByte(int timeoutMs = 5000);
  // Everything that arrives until the line has been quiet for `quietMs`.
  std::vector<uint8_t> Drain(int quietMs = 50);
  // The far end goes away (its side closes): the device side sees a hang-up.
  void HangUp();

 private:
  int master_ = -1;
  int slave_ = -1;
  std::string device_;
};

// Points COM n at a device for the life of the object (the environment variable VELD_COM<n>,
// which programs started meanwhile inherit) and restores the previous setting afterwards.
class ScopedComPort {
 public:
  ScopedComPort(int port, const std::string& device);
  ~ScopedComPort();
  ScopedComPort(const ScopedComPort&) = delete;
  ScopedComPort& operator=(const ScopedComPort&) = delete;

 private:
  std::string variable_;
  std::optional<std::string> previous_;
};

}  // namespace vm::testing
