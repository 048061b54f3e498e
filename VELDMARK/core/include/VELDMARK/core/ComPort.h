#pragma once
// Serial ports COM1 to COM7 with given line settings and non-blocking reads (CComPort), and a
// line-oriented reader with a 2 KB receive buffer and a configurable set of line terminators
// (CComPortString). An instance belongs to one thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/com/HResult.h"

namespace vm::sys {
class SerialPort;
struct LineSettings;
struct Timeouts;
}  // namespace vm::sys

class CComPort {
 public:
  CComPort(std::uint32_t inputQueueSize, std::uint32_t outputQueueSize);
  virtual ~CComPort();
  CComPort(const CComPort&) = delete;
  CComPort& operator=(const CComPort&) = delete;

  // Opens COM<port> with the line settings (parity and stop bits in the platform's codes: parity
  // 0 none, 1 odd, 2 even, 3 mark, 4 space; stop bits 0 one, 1 one and a half, 2 two) and reads
  // that return at once with what has arrived. S_OK; E_INVALIDARG when the port number is outside
  // 1-7 or the port cannot be opened (no message); E_FAIL, after a message box, when the
  // settings cannot be applied.
  HRESULT Open(int port, std::uint32_t baud, int parity, int byteSize, int stopBits, bool ctsFlow);
  bool IsOpen() const { return port_ != nullptr; }
  // 0 when it closed the port, 1 when it was not open.
  int Close();
  // True when at least one byte was read.
  bool Read(void* buffer, std::size_t size, std::size_t* count);
  // Bytes written, -1 on failure or when closed.
  long WriteBytes(const void* data, std::size_t size);

  std::uint32_t InputQueueSize() const { return inputQueueSize_; }
  std::uint32_t OutputQueueSize() const { return outputQueueSize_; }

 protected:
  // Called with the line settings just before they are applied, and with the time-outs.
  virtual void AdjustLineSettings(vm::sys::LineSettings& settings);
  virtual void AdjustTimeouts(vm::sys::Timeouts& timeouts);

 private:
  std::unique_ptr<vm::sys::SerialPort> port_;
  std::uint32_t inputQueueSize_;
  std::uint32_t outputQueueSize_;
};

class CComPortString : public CComPort {
 public:
  static constexpr std::size_t kBufferSize = 2048;  // at most 2047 data bytes

  CComPortString(std::uint32_t inputQueueSize, std::uint32_t outputQueueSize);

  // 1 when every byte was written; an empty text or a closed port gives 1.
  virtual int WriteString(const char* text);
  // Takes the first complete line (at most size - 2 characters, terminated) out of the buffer,
  // first reading what has arrived when refill is set. 1 when a line was taken, 0 when no
  // complete line is buffered.
  virtual int ReadLine(char* out, std::size_t size, bool refill);

  void SetTerminators(const std::string& terminators) { terminators_ = terminators; }
  const std::string& Terminators() const { return terminators_; }
  std::size_t BufferedCount() const { return count_; }

 private:
  void Refill();

  std::size_t count_ = 0;
  char buffer_[kBufferSize] = {};
  std::string terminators_ = "\r\n";
  bool discardingOverlongLine_ = false;
};
