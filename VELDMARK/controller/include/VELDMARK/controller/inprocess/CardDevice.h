#pragma once
// The cards' older driver as the driver classes reach it: one open device and the requests they
// send it. Buffers travel as spans and values, never as addresses inside records. Every request
// answers the driver's 16-bit host error code.
#include <cstdint>
#include <memory>
#include <string>

#include "VELDMARK/controller/inprocess/TVXRequest.h"

namespace veld {

class CardDevice {
 public:
  virtual ~CardDevice() = default;
  virtual int16_t Transact(int16_t card, const TVXRequest& request) = 0;
  virtual int16_t ReadCell(int16_t card, int32_t addr, int32_t* value) = 0;
  // A 16-bit value arrives sign-extended.
  virtual int16_t WriteCell(int16_t card, int32_t addr, int32_t value) = 0;
  // `value` may be null: the request then only addresses the card.
  virtual int16_t ReadWord(int16_t card, int32_t addr, int16_t* value) = 0;
  virtual int16_t WriteWord(int16_t card, int32_t addr, int32_t value) = 0;
  virtual int16_t ReadTerminalByte(int16_t card, char* c) = 0;
  virtual int16_t WriteTerminalByte(int16_t card, uint8_t c) = 0;
  virtual int16_t ResetController(int16_t card, int32_t bootSource) = 0;
};

// Opens the device of a name ("\\.\Tavrix300", "\\.\TavrixPCI0"); null when there is none.
class CardDeviceOpener {
 public:
  virtual ~CardDeviceOpener() = default;
  virtual std::unique_ptr<CardDevice> Open(const std::string& deviceName) = 0;
};

// The opener of a system without the cards' older driver: no device opens.
CardDeviceOpener& NoCardDriver();

}  // namespace veld
