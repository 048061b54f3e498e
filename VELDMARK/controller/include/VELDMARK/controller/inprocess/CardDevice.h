#pragma once
// The cards' older driver as the driver classes reach it: one open device and the requests they
// send it. Buffers travel as spans and values, never as addresses inside records. Every request
// answers the driver's 16-bit host error code; a request a device does not serve answers 1084
// (the driver call failed).
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "VELDMARK/controller/inprocess/TVXRequest.h"

namespace vm::sys {
class Event;
}

namespace veld {

// One block of a firmware image to load: its load address and its words.
struct SectionBlock {
  uint32_t address = 0;
  std::vector<uint32_t> words;
};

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
  // Registers the event object the driver signals when the card raises an event of `type`; a
  // null event removes the registration.
  virtual int16_t SetEvent(int16_t card, int32_t type, std::shared_ptr<vm::sys::Event> event);
  // A program text (ending with the byte 26) for the card's program store, in mode 1 to 3.
  virtual int16_t DownloadProgram(int16_t card, int32_t mode, std::span<const uint8_t> text);
  // The card's program text in mode 1 to 3 into `buffer`; *length is set to its length, which
  // may be larger than the buffer (the caller refuses such an answer).
  virtual int16_t UploadProgram(int16_t card, int32_t mode, std::span<uint8_t> buffer, uint32_t* length);
  // A firmware image to the boot loader: its blocks, the entry point and the load mode.
  virtual int16_t LoadCOFF(int16_t card, std::span<const SectionBlock> blocks, uint32_t entryPoint, int32_t loadMode);
  // 0 when the driver takes a whole image of data words in one request (BulkLoad).
  virtual int16_t QueryBulkLoad(int16_t card);
  virtual int16_t BulkLoad(int16_t card, std::span<const uint32_t> words);
};

// Opens the device of a name ("\\.\Tavrix300", "\\.\TavrixPCI0"); null when there is none.
class CardDeviceOpener {
 public:
  virtual ~CardDeviceOpener() = default;
  virtual std::unique_ptr<CardDevice> Open(const std::string& deviceName) = 0;
};

// The opener of a system without the cards' older driver: no device opens.
CardDeviceOpener& NoCardDriver();
// The cards' older driver through the platform's device open by the cards' NT-family names (its
// stand-in program is started by the first opener when it is registered).
CardDeviceOpener& OlderCardDriver();

}  // namespace veld
