#pragma once
// The four-station changer's latch board behind a parallel port, for tests: an ILptDevice that
// logs every register request with the process clock's time and behaves as the board does. A
// rising edge of control bit 0 latches data bit 7 into the output the data register's bits 0-3
// address; address 15 is the lock, which `pulsesToUnlock` pulses of alternating value (0 first)
// open and four pulses of 0 close again. Locking switches every output off, and a locked board
// latches nothing. The status
// register answers the input group the data register selects.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/LptPort.h"
#include "platform/sys/Clock.h"

namespace veld::test {

struct LatchBoard {
  // The input the board reports (0-23).
  bool Input(int n) const {
    if (n == 23) return locked;
    if (n >= 16 && n <= 19) return outputs[6 + n - 16] && n - 16 != stuckStation;
    if (n == 20) return outputs[10];
    if (n == 0) return toolInSpindle;
    if (n == 4) return spindleRotating;
    if (n == 5) return !toolInPosition;  // active when off
    if (n == 6) return !airPressure;     // sufficient when off
    return false;
  }
  void Latch() {
    const int address = data & 0x0F;
    const bool value = (data & 0x80) != 0;
    if (address != 15) {
      if (!locked) outputs[address] = value;
      lockPulses = 0;
      return;
    }
    if (locked) {
      lockPulses = value == ((lockPulses & 1) != 0) ? lockPulses + 1 : (value ? 0 : 1);
      if (lockPulses >= pulsesToUnlock) {
        locked = false;
        lockPulses = 0;
      }
    } else {
      lockPulses = value ? 0 : lockPulses + 1;
      if (lockPulses == 4) Lock();
    }
  }

  // Locking (a reset, or the board's power coming back) switches every output off.
  void Lock() {
    locked = true;
    lockPulses = 0;
    for (bool& output : outputs) output = false;
  }

  std::uint8_t data = 0;
  std::uint8_t control = 0;
  bool locked = true;
  int lockPulses = 0;
  int pulsesToUnlock = 3;
  bool outputs[16] = {};
  int stuckStation = -1;  // a station whose input never shows it up
  bool toolInSpindle = false;
  bool spindleRotating = false;
  bool toolInPosition = true;
  bool airPressure = true;
  // "<ms> data 0x87", "<ms> control 0x01", "<ms> read 0x50", times from the clock's start.
  std::vector<std::string> log;
  std::uint64_t clockStart = 0;
};

class LatchBoardDevice : public ILptDevice {
 public:
  explicit LatchBoardDevice(std::shared_ptr<LatchBoard> board) : board_(std::move(board)) {}
  bool Write(const std::uint8_t* request, std::size_t size) override {
    std::size_t next = 1;
    if ((request[0] & 1) != 0 && next < size) {
      board_->data = request[next++];
      Log("data", board_->data);
    }
    if ((request[0] & 2) != 0 && next < size) {
      const bool rising = (request[next] & 1) != 0 && (board_->control & 1) == 0;
      board_->control = request[next];
      Log("control", board_->control);
      if (rising) board_->Latch();
    }
    return true;
  }
  bool Read(std::uint8_t* answer, std::size_t size) override {
    if (size < 2) return false;
    static constexpr std::uint8_t kLines[4] = {0x40, 0x80, 0x20, 0x10};
    std::uint8_t status = 0;
    const int group = board_->data & 0x0F;
    for (int k = 0; k < 4; ++k) {
      const bool on = board_->Input(group * 4 + k);
      if (k == 1 ? !on : on) status |= kLines[k];
    }
    answer[1] = status;
    Log("read", status);
    return true;
  }

 private:
  void Log(const char* what, std::uint8_t value) {
    char text[64];
    std::snprintf(text, sizeof text, "%llu %s 0x%02X",
                  static_cast<unsigned long long>(vm::sys::NowMs() - board_->clockStart), what, value);
    board_->log.emplace_back(text);
  }
  std::shared_ptr<LatchBoard> board_;
};

}  // namespace veld::test
