#pragma once
// Access to the PC's parallel ports 0-3 through the port access device. A write request is 2 or
// 3 bytes: a register selector (bit 0 data, bit 1 control), then the data byte when bit 0 is set,
// then the control byte when bit 1 is set. A read request asks 3 bytes; byte 1 of the answer is
// the status register. The data and control registers are kept in shadow bytes so that single
// bits can be changed.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

class ILptDevice {
 public:
  virtual ~ILptDevice() = default;
  virtual bool Write(const std::uint8_t* request, std::size_t size) = 0;
  virtual bool Read(std::uint8_t* answer, std::size_t size) = 0;
};

// Opens the access device of a port index; null (and the system error in *error) on failure.
using LptDeviceOpener = std::function<std::unique_ptr<ILptDevice>(int index, long* error)>;
// Replaces how devices are opened (null: the system's parallel-port devices again).
void SetLptDeviceOpener(LptDeviceOpener opener);

// Opens port i (once); false when its device cannot be opened.
bool LptPortOpen(int i);
void LptPortClose(int i);
void LptPortWrite(int i, std::uint8_t value);
void LptPortWriteBit(int i, int bit, bool on);
void LptPortWriteControlBit(int i, int bit, bool on);
// The status register, 0 when the read fails or the port is not open.
std::uint8_t LptPortRead(int i);

// An in-memory port for tests: it applies write requests to its registers and answers reads with
// its status register.
class FakeLptDevice : public ILptDevice {
 public:
  struct Registers {
    std::uint8_t data = 0;
    std::uint8_t status = 0;
    std::uint8_t control = 0;
    int writes = 0;
  };
  explicit FakeLptDevice(std::shared_ptr<Registers> registers) : registers_(std::move(registers)) {}
  bool Write(const std::uint8_t* request, std::size_t size) override;
  bool Read(std::uint8_t* answer, std::size_t size) override;

 private:
  std::shared_ptr<Registers> registers_;
};
