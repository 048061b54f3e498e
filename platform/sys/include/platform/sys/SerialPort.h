#pragma once
// Serial ports on termios with the line settings and time-outs the system's links use. A port
// number (COM n) maps to a device through SerialDevicePath. A port is opened exclusively (one
// owner among all processes), always raw and binary. Every time-out runs on the process clock,
// so tests drive them without sleeping (tests use pseudo-terminal pairs in place of devices).
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"

namespace vm::sys {

// The device of port number n (1 = COM1): the environment variable VELD_COM<n> when set,
// otherwise /dev/ttyS<n-1>. Empty for a number below 1.
std::filesystem::path SerialDevicePath(int portNumber);
// The same with a device that a setting names for this port: that device when the setting is not
// empty, otherwise the mapping above.
std::filesystem::path SerialDevicePath(int portNumber, std::string_view settingDevice);

// The platform's parity and stop-bit codes.
enum class Parity { None = 0, Odd = 1, Even = 2, Mark = 3, Space = 4 };
enum class StopBits { One = 0, OneAndHalf = 1, Two = 2 };

struct LineSettings {
  uint32_t baud = 9600;
  int dataBits = 8;  // 5..8
  Parity parity = Parity::None;
  StopBits stopBits = StopBits::One;
  bool ctsFlow = false;  // hardware handshake: CTS gates output, RTS follows the input queue
};

// Read and write time-outs in the platform's terms (milliseconds).
//   readInterval = kInfinite with both read totals 0: a read returns at once with what is there.
//   Otherwise a read ends when the buffer is full, when readTotalMultiplier x bytes asked +
//   readTotalConstant has passed (0 and 0: no total limit), or when readInterval passes between
//   two bytes once the first has come (0: no interval limit).
//   A write ends when every byte is out or writeTotalMultiplier x bytes + writeTotalConstant has
//   passed (0 and 0: no limit).
struct Timeouts {
  uint32_t readInterval = kInfinite;
  uint32_t readTotalMultiplier = 0;
  uint32_t readTotalConstant = 0;
  uint32_t writeTotalMultiplier = 0;
  uint32_t writeTotalConstant = 0;
};

// HungUp: the far end has gone (a pseudo-terminal whose other side closed, a dropped line); reads
// give nothing more.
enum class WaitResult { Readable, TimedOut, Cancelled, Failed, HungUp };

class SerialPort {
 public:
  // Opens the device exclusively with the given settings and time-outs; null (reason in
  // *error) when it is missing, in use, or refuses the settings.
  static std::unique_ptr<SerialPort> Open(const std::filesystem::path& device,
                                          const LineSettings& settings,
                                          const Timeouts& timeouts = {}, std::string* error = nullptr);
  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;
  ~SerialPort();

  bool Configure(const LineSettings& settings);
  const LineSettings& Settings() const { return settings_; }
  void SetTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }
  const Timeouts& GetTimeouts() const { return timeouts_; }
  // Modem lines; false when the device has none (a pseudo-terminal).
  bool SetRts(bool on);
  bool SetDtr(bool on);

  // Bytes read (0 when none came within the time-outs), -1 on a device error or when the line
  // hung up before anything came (at once, whatever the time-outs).
  long Read(void* buffer, size_t size);
  // What is waiting now, whatever the read time-outs (0 when nothing is), -1 on a device error.
  // Safe beside a Write on another thread, so a receive thread can use it while callers write.
  long ReadAvailable(void* buffer, size_t size);
  // Bytes written (fewer when the write time-out passed), -1 on a device error.
  long Write(const void* data, size_t size);

  // Waits until input is waiting, CancelWait is called, the line hangs up, or the time-out passes.
  WaitResult WaitReadable(uint32_t timeoutMs = kInfinite);
  // Ends a current WaitReadable (or the next one, when none is waiting).
  void CancelWait();

  // The line errors seen since the last call, as the platform's bits: 0x02 overrun, 0x04 parity,
  // 0x08 framing, 0x10 break. 0 when the device does not count them (a pseudo-terminal).
  uint32_t ClearErrors();
  static constexpr uint32_t kOverrunError = 0x02, kParityError = 0x04, kFrameError = 0x08,
                            kBreak = 0x10;

  // Discards what the driver holds for receiving and/or sending.
  bool Purge(bool receive, bool transmit);
  size_t BytesWaiting() const;
  size_t TransmitQueueCount() const;
  int Fd() const { return fd_.Get(); }
  const std::filesystem::path& Device() const { return device_; }

 private:
  SerialPort(UniqueFd fd, UniqueFd wake, std::filesystem::path device);
  // Waits for `events` on the port until `deadline` (process clock); true when ready.
  WaitResult WaitFor(short events, uint64_t deadline);

  UniqueFd fd_;
  UniqueFd wake_;  // eventfd that ends a wait
  std::filesystem::path device_;
  LineSettings settings_;
  Timeouts timeouts_;
  struct ErrorCounts {
    int overrun = 0, parity = 0, frame = 0, brk = 0;
  } errorCounts_;
};

}  // namespace vm::sys
