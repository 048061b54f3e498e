/*
 * Writes a character trace to a stream, with a <TX> or <RX> marker where the direction changes.
 * One mutex guards the stream, the two trace flags and the last direction; the methods take it
 * before touching them, so output from several threads does not mix within a call.
 */
#include "VELDMARK/controller/inprocess/CLogFile.h"

#include <cstring>

#include "common/host/HostErrors.h"
#include "common/host/TraceCharNames.h"

namespace veld {

namespace host = vm::host;

// `direction` is 1 after sent text and 0 after received: from 0, a sent 'A' gives a line break,
// <TX> and the text for 'A', and a second sent character gets no marker. With `on` false it falls
// back to 0, so the next sent character with `on` true is marked again.
std::string FormatTraceChar(uint8_t c, bool received, bool on, uint8_t& direction) {
  std::string out;
  if (!on) {
    direction = 0;
  } else if (received) {
    if (direction) {
      direction = 0;
      out += "\n<RX>";
    }
  } else if (!direction) {
    direction = 1;
    out += "\n<TX>";
  }
  out += host::TraceCharText(c);
  if (c == 10) out += "\n";
  return out;
}

CLogFile::~CLogFile() {
  std::lock_guard hold(m_mutex);
  if (m_stream.is_open()) m_stream.close();
}

void CLogFile::WriteLine(std::string_view text) {
  std::lock_guard hold(m_mutex);
  m_stream << '\n' << std::flush << text << '\n' << std::flush;
}

int16_t CLogFile::GetTraceFileName(std::span<char> out) const {
  std::lock_guard hold(m_mutex);
  // Room for the closing zero is part of the check: a name of 8 characters needs 9.
  if (out.size() < m_szFileName.size() + 1) return host::kErrStringNotTerminated;
  std::memcpy(out.data(), m_szFileName.c_str(), m_szFileName.size() + 1);
  return host::kErrSuccess;
}

int16_t CLogFile::GetReceiveTrace(int32_t* flag) const {
  if (flag) *flag = ReceiveTraceOn();
  return host::kErrSuccess;
}

int16_t CLogFile::GetSendTrace(int32_t* flag) const {
  if (flag) *flag = SendTraceOn();
  return host::kErrSuccess;
}

int16_t CLogFile::SetTraceFile() const { return host::kErrNotAvailableOnPlatform; }

int16_t CLogFile::SetReceiveTrace(int32_t flag) {
  std::lock_guard hold(m_mutex);
  m_bTraceReceived = flag;
  return host::kErrNotAvailableOnPlatform;
}

int16_t CLogFile::SetSendTrace(int32_t flag) {
  std::lock_guard hold(m_mutex);
  m_bTraceSent = flag;
  return host::kErrNotAvailableOnPlatform;
}

int32_t CLogFile::ReceiveTraceOn() const {
  std::lock_guard hold(m_mutex);
  return m_bTraceReceived;
}

int32_t CLogFile::SendTraceOn() const {
  std::lock_guard hold(m_mutex);
  return m_bTraceSent;
}

int16_t CLogFile::TraceString(std::string_view text, bool received, bool on) {
  std::lock_guard hold(m_mutex);
  if (m_szFileName.empty()) return host::kErrFileReadWrite;
  const int32_t kept = m_bTraceSent;
  m_bTraceSent = 1;
  m_stream << '\n' << std::flush;
  // The whole text goes out under one hold of the lock, so characters from other threads cannot
  // fall between.
  for (char c : text) TraceCharLocked(static_cast<uint8_t>(c), received, on);
  m_bTraceSent = kept;
  return host::kErrSuccess;
}

void CLogFile::TraceChar(uint8_t c, bool received, bool on) {
  std::lock_guard hold(m_mutex);
  TraceCharLocked(c, received, on);
}

// The caller must hold m_mutex: m_bLastSent carries the direction from one character to the next.
void CLogFile::TraceCharLocked(uint8_t c, bool received, bool on) {
  const std::string text = FormatTraceChar(c, received, on, m_bLastSent);
  m_stream << text << std::flush;
}

}  // namespace veld
