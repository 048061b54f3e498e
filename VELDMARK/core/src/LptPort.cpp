/*
 * Keeps a fixed table of parallel ports, each driven through an ILptDevice that is either made by
 * an installed opener or opened through Linux ppdev. LptPortOpen must succeed before the other
 * calls on a port have any effect. Writes go through a remembered copy of the data or control
 * register, so one bit can change while the others are sent again as they were. The public
 * functions take the one mutex in LptPorts for their whole run, device calls included.
 */
#include "VELDMARK/core/LptPort.h"

#include <fcntl.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <mutex>
#include <string>

#include "VELDMARK/core/DebugOutput.h"

namespace veld::detail {
namespace {

// Valid port indexes are 0 to 3.
constexpr int kLptPorts = 4;

// The system's parallel-port device (/dev/parportN) speaking the access-device requests.
class PpdevLptDevice : public ILptDevice {
 public:
  // Takes over a descriptor that is already open and claimed; the destructor releases the claim
  // before closing it.
  explicit PpdevLptDevice(int fd) : fd_(fd) {}
  ~PpdevLptDevice() override {
    ::ioctl(fd_, PPRELEASE);
    ::close(fd_);
  }
  bool Write(const std::uint8_t* request, std::size_t size) override {
    if (size < 2) {
      return false;
    }
    // The values follow the selector byte without gaps: {1, data}, {2, control} or {3, data,
    // control}. So next moves on only when a data byte was present.
    std::size_t next = 1;
    if ((request[0] & 1) != 0) {
      unsigned char data = request[next++];
      if (::ioctl(fd_, PPWDATA, &data) != 0) {
        return false;
      }
    }
    if ((request[0] & 2) != 0) {
      if (next >= size) {
        return false;
      }
      unsigned char control = request[next];
      if (::ioctl(fd_, PPWCONTROL, &control) != 0) {
        return false;
      }
    }
    return true;
  }
  // Fills only answer[1], the status; the other bytes keep what the caller put there.
  bool Read(std::uint8_t* answer, std::size_t size) override {
    unsigned char status = 0;
    if (size < 2 || ::ioctl(fd_, PPRSTATUS, &status) != 0) {
      return false;
    }
    answer[1] = status;
    return true;
  }

 private:
  int fd_;
};

// Returns null with errno in *error on failure. The descriptor is closed here if the claim fails,
// since no device object owns it yet.
std::unique_ptr<ILptDevice> OpenPpdev(int index, long* error) {
  const std::string name = "/dev/parport" + std::to_string(index);
  const int fd = ::open(name.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    *error = errno;
    return nullptr;
  }
  if (::ioctl(fd, PPCLAIM) != 0) {
    *error = errno;
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<PpdevLptDevice>(fd);
}

struct LptPortState {
  bool open = false;
  std::unique_ptr<ILptDevice> device;
  std::uint8_t data = 0;
  std::uint8_t control = 0;
};

struct LptPorts {
  std::mutex mutex;
  LptDeviceOpener opener;
  LptPortState ports[kLptPorts];
};

LptPorts& Ports() {
  static LptPorts ports;
  return ports;
}

// Gives null for an index out of range or a port that is not open. The caller must hold the mutex
// and keep it while using the pointer.
LptPortState* OpenPort(LptPorts& all, int i) {
  return i >= 0 && i < kLptPorts && all.ports[i].open ? &all.ports[i] : nullptr;
}

// Builds the packed request from the remembered registers: with data 0x05, selector 1 sends {1,
// 0x05}, two bytes.
void WriteRegisters(LptPortState& port, std::uint8_t selector) {
  std::uint8_t request[3] = {selector, 0, 0};
  std::size_t size = 1;
  if ((selector & 1) != 0) {
    request[size++] = port.data;
  }
  if ((selector & 2) != 0) {
    request[size++] = port.control;
  }
  port.device->Write(request, size);
}

}  // namespace
}  // namespace veld::detail

using veld::detail::Ports;

void SetLptDeviceOpener(LptDeviceOpener opener) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  // Affects later opens only; a port that is already open keeps its device.
  all.opener = std::move(opener);
}

bool LptPortOpen(int i) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  if (i < 0 || i >= veld::detail::kLptPorts) {
    return false;
  }
  auto& port = all.ports[i];
  // Opening an open port succeeds and leaves its device and remembered registers alone.
  if (port.open) {
    return true;
  }
  long error = 0;
  port.device = all.opener ? all.opener(i, &error) : veld::detail::OpenPpdev(i, &error);
  if (!port.device) {
    char text[96];
    std::snprintf(text, sizeof text, "Unable to open IO Port Access Device for Read: %ld\n", error);
    OutputDebugText(text);
    return false;
  }
  port.open = true;
  // The copies start at 0, so the first bit write sends the other seven bits as 0.
  port.data = 0;
  port.control = 0;
  return true;
}

void LptPortClose(int i) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  if (auto* port = veld::detail::OpenPort(all, i)) {
    // Destroying the device is what gives the port back to the system.
    port->device.reset();
    port->open = false;
  }
}

void LptPortWrite(int i, std::uint8_t value) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  if (auto* port = veld::detail::OpenPort(all, i)) {
    port->data = value;
    veld::detail::WriteRegisters(*port, 1);
  }
}

void LptPortWriteBit(int i, int bit, bool on) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  auto* port = veld::detail::OpenPort(all, i);
  if (port == nullptr || bit < 0 || bit > 7) {
    return;
  }
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  // With data 0x05, turning bit 1 on gives 0x07; turning bit 0 off then gives 0x06.
  port->data = on ? (port->data | mask) : (port->data & ~mask);
  veld::detail::WriteRegisters(*port, 1);
}

void LptPortWriteControlBit(int i, int bit, bool on) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  auto* port = veld::detail::OpenPort(all, i);
  if (port == nullptr || bit < 0 || bit > 7) {
    return;
  }
  const auto mask = static_cast<std::uint8_t>(1u << bit);
  port->control = on ? (port->control | mask) : (port->control & ~mask);
  veld::detail::WriteRegisters(*port, 2);
}

std::uint8_t LptPortRead(int i) {
  auto& all = Ports();
  std::lock_guard<std::mutex> hold(all.mutex);
  auto* port = veld::detail::OpenPort(all, i);
  // Three bytes, because FakeLptDevice refuses a shorter answer. A closed port and a failed read
  // both return 0, which a caller cannot tell from a status of 0.
  std::uint8_t answer[3] = {0, 0, 0};
  if (port == nullptr || !port->device->Read(answer, sizeof answer)) {
    return 0;
  }
  return answer[1];
}

// Stores the values in registers_ instead of sending them to hardware, using the same packed
// layout as PpdevLptDevice, and counts each accepted request.
bool FakeLptDevice::Write(const std::uint8_t* request, std::size_t size) {
  if (size < 2) {
    return false;
  }
  std::size_t next = 1;
  if ((request[0] & 1) != 0 && next < size) {
    registers_->data = request[next++];
  }
  if ((request[0] & 2) != 0 && next < size) {
    registers_->control = request[next];
  }
  ++registers_->writes;
  return true;
}

bool FakeLptDevice::Read(std::uint8_t* answer, std::size_t size) {
  if (size < 3) {
    return false;
  }
  answer[0] = registers_->data;
  answer[1] = registers_->status;
  answer[2] = registers_->control;
  return true;
}
