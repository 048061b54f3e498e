#pragma once
// An emulated older Tavrix card, as the host reaches it: the ISA card's dual-port memory (DPR) of
// 1024 16-bit words behind its address and data registers, or the PCI card's DPR of 4096 32-bit
// words. A firmware thread keeps the heartbeat (word 13) running, answers the block request
// protocol through the request window, runs the terminal rings and the boot loader's handshake
// after a reset, the boot loader's commands, a controller terminal that keeps program texts, and
// hands each request to a pluggable handler.
//
// The firmware is always caught up when the host reaches the DPR: a host access waits until the
// firmware has acted on every host write before it (and on every delay that has run out), as a
// card's DSP outpaces its host's port accesses. So a host that polls on a ManualClock sees the same words at
// the same times on every run. Faults can be set: a stopped firmware (frozen heartbeat, nothing
// answered), slow answers, an oversized reply, a failing boot loader.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/sys/Clock.h"

namespace oldercard {

enum class Bus { Isa, Pci };

struct CardRequest {
  uint16_t function = 0;
  // The request stream as the host wrote it: request words, then the segments' floats in the
  // controller's float format.
  std::vector<uint32_t> words;
  uint32_t segmentCount = 0;
  std::array<uint32_t, 3> segmentStarts{};
  uint32_t replyWords = 0;
  uint32_t blocks = 0;  // request blocks the host sent
};

struct CardReply {
  int16_t status = 0;
  std::vector<uint32_t> words;
};

// The controller's terminal as the built-in firmware runs it: "load <n>" takes the text that
// follows up to the end-of-text character (26) as program n, "save <n>" sends program n back with
// an end-of-text, "RUN" runs the stored program 1, "VIEW KEYWORDS" lists three keyword lists;
// each command is acknowledged with the character 6.
class ProgramTerminal {
 public:
  // The characters the host wrote; answers what the controller sends back.
  std::string Feed(std::string_view received);
  std::string Program(int n) const;
  void SetProgram(int n, std::string text);
  int Runs() const;

 private:
  std::string Command(std::string_view line);
  mutable std::mutex lock_;
  std::string line_;
  int loading_ = -1;
  std::array<std::string, 5> programs_;
  int runs_ = 0;
};

// What the boot loader was given since the card was made.
struct BootLoad {
  uint32_t entryPoint = 0;
  // (load address, words) of every chunk of a COFF load through the DPR.
  std::vector<std::pair<uint32_t, std::vector<uint32_t>>> chunks;
  // The data words of a HEX image (one per data byte), and its records taken one at a time.
  std::vector<uint32_t> hexWords;
  int hexRecords = 0;
  int starts = 0;
};

// Answers one request. Called on the card's firmware thread.
using RequestHandler = std::function<CardReply(const CardRequest& request)>;

// The built-in responder: answers status 0 and the request words back, cut or padded with zeros
// to the reply size the host expects. A keyword request (function 0xFFFF) is answered as the
// controller answers a keyword it does not know better: a read gives its request words back (the
// two words of keyword and write flag left out), a write answers no words.
CardReply BuiltInResponder(const CardRequest& request);

struct CardConfig {
  Bus bus = Bus::Isa;
  uint16_t portAddress = 0x300;  // ISA: the address register; the data register is 2 above
  uint16_t firmwareLevel = 40;   // word 5 after a boot and at the start
};

// How late the firmware gives each answer of the request protocol, in ms of the process clock.
struct AnswerDelays {
  uint32_t blockAck = 0;    // acknowledging a request block
  uint32_t done = 0;        // clearing word 1016
  uint32_t replyBlock = 0;  // the next reply block after the host's acknowledgement
  uint32_t mailbox = 0;     // clearing the command mailbox at the end
};

class EmulatedOlderCard {
 public:
  explicit EmulatedOlderCard(CardConfig config = {});
  ~EmulatedOlderCard();
  EmulatedOlderCard(const EmulatedOlderCard&) = delete;
  EmulatedOlderCard& operator=(const EmulatedOlderCard&) = delete;

  // ---- The host's side ----
  // ISA: 16-bit ports. An address of 0x400 or more in the address register drives the card's
  // control bits: bit 0x400 clear holds the card in reset; set again, it releases the card to its
  // boot loader with the boot source whose bit (0x800, 0x1000, 0x2000) is clear.
  uint16_t PortIn(uint16_t port);
  void PortOut(uint16_t port, uint16_t value);
  // Any bus: one DPR word (what the older driver does for the host).
  uint32_t HostReadWord(uint32_t addr);
  void HostWriteWord(uint32_t addr, uint32_t value);

  // ---- The firmware's side ----
  void SetRequestHandler(RequestHandler handler);
  // Characters the controller's terminal sends to the host, as the receive ring has room.
  void SendToHost(std::string_view text);
  // Characters the host wrote to the terminal, taken out.
  std::string TakeReceived();
  // The 109 cells from 1281 on that the PCI card's firmware fills on command 14.
  void SetProductInfo(std::vector<uint32_t> cells);
  // Raises an event of `type` (0 to 16) as the card's interrupt does: the PCI card puts its data
  // into words 1017 and 1018, either card the byte into the host mailbox; then the event sink
  // (the driver's interrupt routine) is told.
  void RaiseEvent(int type, uint32_t data, uint32_t data2, uint8_t mailbox = 0);
  using EventSink = std::function<void(int type)>;
  void SetEventSink(EventSink sink);

  // The PCI card's reset line, pulled by its driver: held, then released to the boot loader with
  // `bootSource` (the ISA card is reset through its address register).
  void PulseReset(int bootSource);

  // Answers the terminal's characters in place of the built-in ProgramTerminal (null: built-in).
  using TerminalHandler = std::function<std::string(std::string_view received)>;
  void SetTerminalHandler(TerminalHandler handler);
  // The built-in terminal once the firmware has taken every character the host wrote.
  ProgramTerminal& Terminal() {
    CaughtUp();
    return terminal_;
  }

  // ---- The boot loader ----
  // The answer to the HEX loader's mode query: 1003 (records one at a time) or 0 (data blocks).
  void SetHexRecordMode(bool records);
  BootLoad Loaded() const;

  // ---- Faults ----
  void StopFirmware(bool stopped);
  void SetAnswerDelays(AnswerDelays delays);
  void SetOversizedReply(bool on);  // replies carry more words than the host expects
  void SetBootLoaderFailure(bool on);
  // The host-mailbox answer to every boot-loader command (0: done).
  void SetBootCommandAnswer(uint16_t answer);
  // Word 1019 once the firmware has been started (2 by default; 99: not firmware for this card).
  void SetStartStatus(uint32_t status);
  // The HEX loader reports a wrong sum for every data block.
  void SetBlockSumFault(bool on);

  // ---- Observation ----
  uint32_t PeekWord(uint32_t addr) const;
  void PokeWord(uint32_t addr, uint32_t value);
  uint64_t HostAccesses() const { return hostAccesses_.load(); }
  uint64_t PortAccesses() const { return portAccesses_.load(); }
  int Boots() const { return boots_.load(); }
  int BootSource() const { return bootSource_.load(); }
  uint64_t Requests() const { return requests_.load(); }
  CardRequest LastRequest() const;
  uint32_t Words() const { return words_; }
  uint16_t PortAddress() const { return config_.portAddress; }
  uint32_t CommandMailbox() const { return isa_ ? 1022 : 4094; }
  uint32_t HostMailbox() const { return isa_ ? 1023 : 4095; }

 private:
  uint32_t Word(uint32_t addr) const { return dpr_[addr].load(); }
  void Word(uint32_t addr, uint32_t value) { dpr_[addr].store(isa_ ? value & 0xFFFF : value); }
  uint32_t CellAddress(uint32_t cell) const { return 304 + cell * stride_; }
  uint32_t Cell(uint32_t cell) const;
  void Cell(uint32_t cell, uint32_t value);
  uint32_t CellLow(uint32_t cell) const { return Word(CellAddress(cell)) & 0xFFFF; }

  void Ring();
  // Waits until the firmware has caught up with the host.
  void CaughtUp();
  bool Halted() const;
  void Tick();
  // Parks the firmware until it is rung or (unless kNoDeadline) the deadline comes.
  void Park(uint64_t seen, uint64_t deadline);
  uint64_t Rung();
  // Waits until `ready` holds, or the time `deadline` (with ready null); false when the firmware
  // halts or the host writes a new command meanwhile.
  bool Await(const std::function<bool()>& ready, uint64_t deadline, uint64_t command);
  bool Delay(uint32_t ms, uint64_t command);

  void FirmwareLoop();
  void Boot();
  void Request();
  void ProductInfo();
  bool ServiceTerminal();
  bool ServiceHandshake();
  // The boot loader's commands; false when the code is not one of them.
  bool BootCommand(uint32_t code);
  uint32_t LongAt(uint32_t addr) const { return isa_ ? (Word(addr) | (Word(addr + 1) << 16)) : Word(addr); }
  void BootDone();
  void FreshStart(bool keepLoaderCells = false);
  void HexBlocks();
  void HexRecords();
  class BootTransfer;

  const CardConfig config_;
  const bool isa_;
  const uint32_t words_;
  const uint32_t stride_;
  const uint32_t window_;
  std::unique_ptr<std::atomic<uint32_t>[]> dpr_;
  std::atomic<uint16_t> address_{0};

  mutable std::mutex lock_;
  std::condition_variable caughtUp_;
  uint64_t rung_ = 0;
  uint64_t served_ = 0;
  bool busy_ = true;
  bool hasDeadline_ = false;
  uint64_t deadline_ = 0;
  vm::sys::WakeSignal doorbell_;
  RequestHandler handler_;
  EventSink eventSink_;
  std::deque<uint8_t> outgoing_;
  std::string received_;
  std::vector<uint32_t> productInfo_;
  AnswerDelays delays_;
  CardRequest last_;
  TerminalHandler terminalHandler_;
  ProgramTerminal terminal_;
  BootLoad loaded_;
  bool hexQueried_ = false;  // firmware thread only

  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> resetHeld_{false};
  std::atomic<bool> bootPending_{false};
  std::atomic<bool> oversized_{false};
  std::atomic<bool> bootFailure_{false};
  std::atomic<bool> hexRecordMode_{false};
  std::atomic<bool> bootTransfer_{false};
  std::atomic<bool> blockSumFault_{false};
  std::atomic<uint16_t> bootAnswer_{0};
  std::atomic<uint32_t> startStatus_{2};
  std::atomic<uint64_t> commandWrites_{0};
  std::atomic<uint64_t> hostAccesses_{0};
  std::atomic<uint64_t> portAccesses_{0};
  std::atomic<int> boots_{0};
  std::atomic<int> bootSource_{-1};
  std::atomic<uint64_t> requests_{0};
  std::thread firmware_;
};

}  // namespace oldercard
