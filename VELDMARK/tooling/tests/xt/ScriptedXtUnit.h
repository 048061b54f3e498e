#pragma once
// The far end of an XT changer's serial line for tests: a scripted unit on the master side of a
// pseudo-terminal pair that speaks the unit's side of the protocol (echoes in host mode,
// acknowledges commands, answers queries, answers re-synchronisations with 'Z') and misbehaves on
// cue (goes silent, refuses frames, never acknowledges, sends stray bytes, corrupts a checksum).
// It records every byte in both directions and the commands it accepted.
//
// QuietClockDriver moves a ManualClock one millisecond at a time, and only while every thread of
// the code under test waits on that clock and the unit has answered everything the host sent, so
// each time-out expires exactly when the protocol says, however slowly the machine runs.
#include <sys/eventfd.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/sys/Clock.h"

namespace veld::test {

using Bytes = std::vector<std::uint8_t>;

class ScriptedXtUnit {
 public:
  explicit ScriptedXtUnit(int masterFd);
  ~ScriptedXtUnit();
  ScriptedXtUnit(const ScriptedXtUnit&) = delete;
  ScriptedXtUnit& operator=(const ScriptedXtUnit&) = delete;

  // What the unit answers.
  void SetFirmware(std::uint16_t version);
  void SetStatus(std::uint32_t status, std::uint16_t status2);
  void SetFlags(std::uint16_t flags);
  void SetCarouselPosition(std::uint8_t station);
  // Data bytes the unit takes with opcode 38 (3: 16-bit offsets, 2: one-byte offsets).
  void SetOffsetBytes(int count);
  void SetHostMode(bool on);

  // Cues.
  void GoSilent(bool silent);                  // neither echoes nor answers
  void RefuseNextFrames(int count);            // NAK instead of ACK
  void NeverAcknowledge(bool never);           // valid frames get no ACK; 'Z' is still answered
  void StrayBeforeQueryReply(Bytes bytes);     // sent before every query reply's opcode
  void CorruptNextQueryChecksums(int count);   // the reply's last byte is off by one
  // Sends bytes now, unasked.
  void SendNow(const Bytes& bytes);

  // True when the unit has handled every byte the host sent and is waiting for more.
  bool Idle();

  Bytes FromHost();
  Bytes ToHost();
  // The commands acknowledged twice (opcode and data bytes), in order.
  std::vector<Bytes> Commands();
  // The opcodes of the queries answered.
  Bytes Queries();
  int Resyncs();
  bool HostMode();
  void ClearLog();

 private:
  enum class State { FrameStart, Frame, AwaitConfirm, ResyncWait };
  void Run();
  void Handle(std::uint8_t b);
  void StartFrame(std::uint8_t b);
  void FrameComplete();
  void Send(const Bytes& bytes);
  int DataCount(std::uint8_t opcode) const;

  int master_;
  int stop_ = ::eventfd(0, EFD_CLOEXEC);
  std::atomic<bool> busy_{false};
  std::mutex lock_;
  // Behaviour.
  std::uint16_t firmware_ = 0x0233;
  std::uint32_t status_ = 0x150000;
  std::uint16_t status2_ = 0x2;
  std::uint16_t flags_ = 0;
  std::uint8_t carousel_ = 0;
  int offsetBytes_ = 3;
  bool silent_ = false;
  int refuse_ = 0;
  bool neverAck_ = false;
  Bytes stray_;
  int corrupt_ = 0;
  // Protocol state.
  bool hostMode_ = false;
  bool swallowWake_ = false;
  State state_ = State::FrameStart;
  Bytes frame_;
  std::size_t frameLength_ = 0;
  // Log.
  Bytes fromHost_;
  Bytes toHost_;
  std::vector<Bytes> commands_;
  Bytes queries_;
  int resyncs_ = 0;
  std::thread thread_;
};

class QuietClockDriver {
 public:
  // `threads` answers how many threads of the code under test are alive; the clock moves only
  // while that many wait on it.
  QuietClockDriver(vm::sys::ManualClock& clock, ScriptedXtUnit& unit, std::function<std::size_t()> threads);
  ~QuietClockDriver();

 private:
  vm::sys::ManualClock& clock_;
  ScriptedXtUnit& unit_;
  std::function<std::size_t()> threads_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace veld::test
