#include "VELDMARK/core/ComPort.h"

#include <cstring>

#include "VELDMARK/core/UiPort.h"
#include "platform/sys/SerialPort.h"

namespace veld::detail {
namespace {
void ShowComPortError(const char* text) {
  veld::MessageBoxRequest request;
  request.text = text;
  request.icon = veld::MbIcon::Error;
  veld::GetUiPort().MessageBox(request);
}
}  // namespace
}  // namespace veld::detail

CComPort::CComPort(std::uint32_t inputQueueSize, std::uint32_t outputQueueSize)
    : inputQueueSize_(inputQueueSize), outputQueueSize_(outputQueueSize) {}

CComPort::~CComPort() { Close(); }

void CComPort::AdjustLineSettings(vm::sys::LineSettings&) {}

void CComPort::AdjustTimeouts(vm::sys::Timeouts&) {}

HRESULT CComPort::Open(int port, std::uint32_t baud, int parity, int byteSize, int stopBits,
                       bool ctsFlow) {
  Close();
  // A port number outside COM1-COM7 is refused rather than moved to another device.
  if (port < 1 || port > 7) {
    return E_INVALIDARG;
  }
  // The port opens with neutral settings first, so a refused setting is told apart from a port
  // that cannot be opened.
  auto opened = vm::sys::SerialPort::Open(vm::sys::SerialDevicePath(port), vm::sys::LineSettings{});
  if (!opened) {
    return E_INVALIDARG;
  }
  vm::sys::LineSettings settings = opened->Settings();
  settings.baud = baud;
  settings.parity = static_cast<vm::sys::Parity>(parity);
  settings.dataBits = byteSize;
  settings.stopBits = static_cast<vm::sys::StopBits>(stopBits);
  settings.ctsFlow = ctsFlow;
  const bool validCodes = parity >= 0 && parity <= 4 && stopBits >= 0 && stopBits <= 2;
  AdjustLineSettings(settings);
  if (!validCodes || !opened->Configure(settings)) {
    veld::detail::ShowComPortError("Error calling SetCommState()");
    return E_FAIL;
  }
  // The queue sizes are the driver's own on this platform; they are kept for the caller.
  vm::sys::Timeouts timeouts = opened->GetTimeouts();
  timeouts.readInterval = vm::sys::kInfinite;
  timeouts.readTotalMultiplier = 0;
  timeouts.readTotalConstant = 0;
  AdjustTimeouts(timeouts);
  opened->SetTimeouts(timeouts);
  port_ = std::move(opened);
  return S_OK;
}

int CComPort::Close() {
  if (!port_) {
    return 1;
  }
  port_.reset();
  return 0;
}

bool CComPort::Read(void* buffer, std::size_t size, std::size_t* count) {
  if (count != nullptr) {
    *count = 0;
  }
  if (!port_ || size == 0) {
    return false;
  }
  const long n = port_->Read(buffer, size);
  if (n <= 0) {
    return false;
  }
  if (count != nullptr) {
    *count = static_cast<std::size_t>(n);
  }
  return true;
}

long CComPort::WriteBytes(const void* data, std::size_t size) {
  return port_ ? port_->Write(data, size) : -1;
}

CComPortString::CComPortString(std::uint32_t inputQueueSize, std::uint32_t outputQueueSize)
    : CComPort(inputQueueSize, outputQueueSize) {}

int CComPortString::WriteString(const char* text) {
  if (text == nullptr || !IsOpen()) {
    return 1;
  }
  const std::size_t length = std::strlen(text);
  if (length == 0) {
    return 1;
  }
  return WriteBytes(text, length) == static_cast<long>(length) ? 1 : 0;
}

void CComPortString::Refill() {
  if (!IsOpen() || count_ >= kBufferSize - 1) {
    return;
  }
  std::size_t got = 0;
  if (Read(buffer_ + count_, kBufferSize - 1 - count_, &got)) {
    count_ += got;
    buffer_[count_] = '\0';
  }
}

int CComPortString::ReadLine(char* out, std::size_t size, bool refill) {
  if (out != nullptr && size > 0) {
    out[0] = '\0';
  }
  if (refill) {
    Refill();
  }
  auto isTerminator = [this](char c) {
    return c != '\0' && terminators_.find(c) != std::string::npos;
  };
  std::size_t end = 0;
  while (end < count_ && !isTerminator(buffer_[end])) {
    ++end;
  }
  if (end == count_) {
    if (count_ < kBufferSize - 1) {
      return 0;  // a partial line stays buffered
    }
    // A full buffer without a terminator: its start is taken as an over-long line, and the rest
    // of that line is dropped as it arrives, so the reader does not stall for good.
    if (discardingOverlongLine_) {
      count_ = 0;
      buffer_[0] = '\0';
      return 0;
    }
    discardingOverlongLine_ = true;
  } else if (discardingOverlongLine_) {
    discardingOverlongLine_ = false;
    std::size_t next = end;
    while (next < count_ && isTerminator(buffer_[next])) {
      ++next;
    }
    std::memmove(buffer_, buffer_ + next, count_ - next);
    count_ -= next;
    buffer_[count_] = '\0';
    return ReadLine(out, size, false);
  }
  if (out != nullptr && size > 0) {
    const std::size_t copy = size >= 2 ? std::min(end, size - 2) : 0;
    std::memcpy(out, buffer_, copy);
    out[copy] = '\0';
  }
  std::size_t next = end;
  while (next < count_ && isTerminator(buffer_[next])) {
    ++next;
  }
  std::memmove(buffer_, buffer_ + next, count_ - next);
  count_ -= next;
  buffer_[count_] = '\0';
  return 1;
}
