#pragma once
// The communication trace of one card object: terminal characters as they are sent and received,
// with "<TX>" and "<RX>" where the direction changes. No operation names a trace file, so the
// stream stays closed and what is traced through it is dropped; the flags are kept all the same.
#include <cstdint>
#include <fstream>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

namespace veld {

// The text TraceChar writes for one character, given and updating the direction flag (1 after
// a sent character): the "<TX>"/"<RX>" marker when the direction changes, then the character's
// trace text, and a line break after "[LF]". With `on` 0 the flag is cleared and no marker comes.
std::string FormatTraceChar(uint8_t c, bool received, bool on, uint8_t& direction);

class CLogFile {
 public:
  CLogFile() = default;
  virtual ~CLogFile();
  CLogFile(const CLogFile&) = delete;
  CLogFile& operator=(const CLogFile&) = delete;

  // A line break, the text and a line break, each flushed.
  virtual void WriteLine(std::string_view text);

  // Copies the name with its NUL; 1017 when `out` cannot hold them.
  int16_t GetTraceFileName(std::span<char> out) const;
  int16_t GetReceiveTrace(int32_t* flag) const;
  int16_t GetSendTrace(int32_t* flag) const;
  // No trace file can be named: 1062.
  int16_t SetTraceFile() const;
  // Store the flag, then answer 1062.
  int16_t SetReceiveTrace(int32_t flag);
  int16_t SetSendTrace(int32_t flag);
  // 1028 while no file is named; else a line break and every character traced as sent.
  int16_t TraceString(std::string_view text, bool received, bool on);
  void TraceChar(uint8_t c, bool received, bool on);

  int32_t ReceiveTraceOn() const;
  int32_t SendTraceOn() const;

 private:
  void TraceCharLocked(uint8_t c, bool received, bool on);

  std::ofstream m_stream;
  uint8_t m_bLastSent = 0;
  int32_t m_bTraceReceived = 0;
  int32_t m_bTraceSent = 0;
  std::string m_szFileName;
  mutable std::mutex m_mutex;
};

}  // namespace veld
