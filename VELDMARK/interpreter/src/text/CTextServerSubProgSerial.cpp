/*
 * Supplies sub-program lines that arrive over a serial port. After OpenPort, each GetLine first
 * lets Receive move whatever lines the port has ready into lines_, then answers from that store by
 * index, so a line already received can be read again. A line that has not arrived gives -1 after
 * a short wait, and the caller has to ask again. The sender can be told of the start and of an
 * error status at the end.
 */
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "VELDMARK/core/ComPort.h"
#include "VELDMARK/interpreter/CTextServerSubProg.h"

namespace veld {

namespace subprog_serial {

void SleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace subprog_serial

CTextServerSubProgSerial::CTextServerSubProgSerial(CComPortString* port)
    : port_(port != nullptr ? port : new CComPortString(1024, 1024)),
      wait_(&subprog_serial::SleepMs) {}

CTextServerSubProgSerial::~CTextServerSubProgSerial() {
  if (port_->IsOpen() && notifyError_ && statusFn_ != nullptr) {
    const int status = statusFn_(statusUser_);
    // Statuses 0 and 1 are not reported; a status of 7 sends PROGERR=7 between carriage returns.
    if (status != 0 && status != 1) {
      char text[40];
      std::snprintf(text, sizeof text, "\rPROGERR=%ld\r", static_cast<long>(status));
      port_->WriteString(text);
    }
  }
}

bool CTextServerSubProgSerial::OpenPort(int port, uint32_t baud, int parity, int dataBits,
                                        int stopBits) {
  openResult_ = port_->Open(port, baud, parity, dataBits, stopBits, false);
  if (openResult_ < 0) return false;
  if (notifyStart_) port_->WriteString("\rSTARTING\r");
  return true;
}

void CTextServerSubProgSerial::Receive() {
  // Two bytes beyond the longest line: the reader keeps one for its terminator.
  char line[kMaxLine + 2];
  // True for the first read of each call only; later reads pass false.
  bool refill = true;
  while (port_->ReadLine(line, sizeof line, refill) == 1) {
    refill = false;
    const size_t n = std::strlen(line);
    if (n > 0) lines_.Add(line, n);  // a run of line ends makes no empty lines
  }
}

int CTextServerSubProgSerial::GetLine(int line, char* buffer, int maximum) {
  if (maximum > 0) buffer[0] = '\0';
  Receive();
  if (line < 0 || line >= lines_.Count()) {
    if (wait_ != nullptr) wait_(10);
    return -1;
  }
  const char* text = lines_.Line(line);
  int n = static_cast<int>(std::strlen(text));
  if (n > maximum) n = maximum;
  // No terminator is written after the text, so the caller must go by the returned length.
  std::memcpy(buffer, text, static_cast<size_t>(n < 0 ? 0 : n));
  return n;
}

}  // namespace veld
