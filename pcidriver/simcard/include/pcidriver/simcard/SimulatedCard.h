#pragma once
// A simulated Tavrix PCI card: its PCI configuration header, the 4,096-word dual-port memory,
// the PCI bridge's registers and its interrupt line, and a firmware thread that keeps the clock
// word running, reports its build, boots on reset, takes application and FPGA loads, runs the
// terminal's character buffers with the "load" and "save" commands, and answers ICM
// transactions in both forms through a keyword handler. Faults can be injected: a stopped
// firmware (frozen clock), slow replies and oversized replies.
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/kernel/Hardware.h"
#include "platform/sys/WordWait.h"

namespace tavrixpci::sim {

struct IcmRequest {
  uint16_t keyword = 0;
  uint8_t flags = 0;  // bit 0 write, bit 1 no reply
  std::vector<uint32_t> words;
};

struct IcmReply {
  int16_t status = 0;
  std::vector<uint32_t> words;
};

// Answers one controller keyword. Called on the card's firmware thread.
using KeywordHandler = std::function<IcmReply(const IcmRequest& request)>;
// Answers one controller keyword on the host's thread, only when it can do so at once: false
// (the reply untouched, nothing done) when it would have to wait, and the firmware thread's
// handler then takes the request.
using ImmediateKeywordHandler = std::function<bool(const IcmRequest& request, IcmReply* reply)>;

// The built-in responder: a read of keyword 0 answers the card's build in one word; the
// non-volatile variable keywords (358, 359 and the clear, 641) answer 66 ("Function not
// available"), as this card keeps none; any other read answers the request words back (an echo),
// any other write stores nothing and answers no words.
IcmReply BuiltInResponder(const IcmRequest& request, uint32_t build);

// Controller events of the built-in firmware: a write of keyword 172 with a nonzero word enables
// the comms event, with 0 disables it; while it is enabled, a write of element 1 to 5 of the comms
// array (keyword 683 as floats, 881 as integers) raises it with the data word 1 << (element - 1).
inline constexpr uint16_t kKeywordCommsEventEnable = 172;
inline constexpr uint16_t kKeywordComms = 683;
inline constexpr uint16_t kKeywordCommsInteger = 881;
inline constexpr uint32_t kCommsEventCode = 277;

struct CardConfig {
  uint16_t vendorId = 0;       // 0: the card maker's identifier
  uint16_t deviceId = 2;       // 1 first generation, any other second generation
  uint8_t revision = 1;
  uint32_t firmwareBuild = 5500;
};

class SimulatedCard final : public vm::kernel::PciFunction {
 public:
  explicit SimulatedCard(CardConfig config = {});
  ~SimulatedCard() override;
  SimulatedCard(const SimulatedCard&) = delete;
  SimulatedCard& operator=(const SimulatedCard&) = delete;

  // ---- As the bus presents it ----
  size_t ReadConfig(uint32_t offset, std::span<uint8_t> out) override;
  std::vector<vm::kernel::ResourceDescriptor> Resources() override;
  void ConnectInterrupt(std::function<void()> raise) override;
  void DisconnectInterrupt() override;

  // ---- The firmware's side ----
  void SetKeywordHandler(KeywordHandler handler, ImmediateKeywordHandler immediate = nullptr);
  // Writes the value into the event mailbox and interrupts the host when enabled.
  void RaiseEvent(uint32_t value);
  // Characters the terminal sends to the host (through the card-to-host buffer, as room allows).
  void SendToHost(std::string_view text);
  // Characters the terminal received outside a program download, taken out.
  std::string TakeReceived();
  std::string ProgramText(uint8_t selector) const;
  void SetProgramText(uint8_t selector, std::string text);

  // ---- Faults and settings ----
  void StopFirmware(bool stopped);        // the clock word freezes and nothing is answered
  void SetReplyDelayMs(uint32_t delayMs); // ICM replies come that late (process clock)
  // The version-5 replies to one keyword come late, as a card starved of processor time gives
  // them: from the keyword's `first` transaction on (counted from 1), `count` of them, each
  // `delayMs` late. Up to kLateKeywords keywords; false when the table is full.
  static constexpr size_t kLateKeywords = 8;
  bool SetLateReplies(uint16_t keyword, uint32_t first, uint32_t count, uint32_t delayMs);
  void SetOversizedReply(bool on);        // ICM replies claim more than the host can take
  void SetFirmwareBuild(uint32_t build);  // word 5 from the next boot or run (and now)
  void SetRunStatus(uint32_t status);     // word 1019 after an application is started
  void SetSelfTestResult(uint32_t result);
  void SetChecksumFault(bool on);         // streamed chunks and FPGA chunks answer a wrong sum
  void SetAnswerNak(bool on);             // "load" and "save" answered with NAK
  // The next `count` host reads of the word each see a different, wrong value.
  void InjectReadGlitches(uint32_t location, uint32_t count);

  // ---- Observation ----
  uint32_t PeekWord(uint32_t location) const;
  void PokeWord(uint32_t location, uint32_t value);
  uint32_t Register(uint32_t byteOffset) const;
  uint64_t HostAccesses() const { return hostAccesses_.load(); }
  // The firmware waits (for the host or for time) and no ring is pending: it cannot move until
  // the host writes or time passes, so a test clock may be advanced without starving it.
  bool Idle() const;
  uint32_t HostReads(uint32_t location) const { return location < kDprWordsTotal ? readCounts_[location].load() : 0; }
  int FpgaChunks() const { return fpgaChunks_.load(); }
  int Boots() const { return boots_.load(); }
  uint32_t BootSource() const { return bootSource_.load(); }
  uint32_t LastEntryWord() const { return entryWord_.load(); }
  std::vector<uint32_t> LoadedChunkAddresses() const;
  uint16_t LastKeyword() const { return lastKeyword_.load(); }
  uint64_t Transactions() const { return transactions_.load(); }
  uint32_t ResetRegisterOffset() const { return config_.deviceId == 1 ? 0x50 : 0x54; }

 private:
  class DualPortRange;
  class BridgeRange;
  class PortRange;

  // Host-side accesses (through the ranges).
  uint32_t HostReadWord(uint32_t location);
  void HostWriteWord(uint32_t location, uint32_t value);
  // Writes of the exchange's words, a command only as the last, as one step under exchangeLock_:
  // each counts as HostWriteWord counts it, and the command is answered or rung for as there.
  void HostWriteExchange(std::span<const vm::kernel::WordWrite> writes);
  void HostWriteRegister(uint32_t byteOffset, uint32_t value);
  // A version-5 transaction that the built-in responder, or the immediate keyword handler, answers
  // at once is answered on the host's thread as its command lands, when the firmware thread is not
  // in a step: a transaction then costs no thread switch. Whatever may wait (for the host, for
  // time, or in the keyword handler of the firmware's) stays on the firmware thread, where the
  // host's time-out bounds it. False when the firmware thread is to take the command.
  bool AnswerOnHostThread();

  // Firmware thread.
  void FirmwareLoop();
  bool Halted() const;
  // Sleeps until the doorbell rings, or (untilRung false) at most 500 us.
  void Nap(bool untilRung);
  void Tick();
  // Waits until the word satisfies the test; false when the firmware halts or a new command
  // is written meanwhile.
  bool WaitWord(uint32_t location, const std::function<bool(uint32_t)>& test);
  bool WaitUntilMs(uint64_t deadline);
  // The host has written a word of the exchange since the step's request was complete: it gave up
  // on that request and is filling in its next one, whose reply window an answer written now
  // would be taken for. Called with exchangeLock_ held.
  bool HostMovedOn() const;
  // The words an ICM transaction of either form exchanges: the request and reply areas, the size,
  // status and reply flag, and the command word.
  static bool ExchangeWord(uint32_t location);
  void Boot();
  void IcmV5();
  // The version-5 request in the memory, and its reply written back with the handshake's words.
  IcmRequest IcmV5Request() const;
  // Written only while the host still waits for it (tested and written under exchangeLock_);
  // false when the reply was dropped.
  bool IcmV5Reply(const IcmReply& reply);
  void IcmOld();
  static IcmRequest ParseRequest(const std::vector<uint32_t>& words);
  IcmReply Answer(const IcmRequest& request);
  // Counts a transaction the card answers.
  void Counted(const IcmRequest& request);
  void LoadChunk();
  void ImageComplete();
  void Run();
  void LoadFpga();
  void ServiceTerminal();
  void TerminalCharacter(uint8_t c);
  void DrainOutgoing();
  void RaiseInterrupt();
  void BuiltInEvents(const IcmRequest& request);
  // Every write counts; a host thread waiting for the written word is woken.
  void Word(uint32_t location, uint32_t value) {
    dpr_[location].store(value);
    writes_.fetch_add(1);
    if (hostWanted_.load() == static_cast<int64_t>(location)) vm::sys::WakeWordWaiters(writes_);
  }
  bool RingsFirmware(uint32_t location) const;
  void Ring();
  uint32_t Word(uint32_t location) const { return dpr_[location].load(); }

  static constexpr uint32_t kDprWordsTotal = 4096;
  CardConfig config_;
  std::array<uint8_t, 256> configSpace_{};
  std::unique_ptr<std::atomic<uint32_t>[]> dpr_;
  std::unique_ptr<std::atomic<uint32_t>[]> readCounts_;
  std::array<std::atomic<uint32_t>, 32> bridge_{};
  std::array<std::atomic<uint32_t>, 8> localPorts_{};
  std::unique_ptr<DualPortRange> dprRange_;
  std::unique_ptr<BridgeRange> bridgeRange_;
  std::unique_ptr<PortRange> portRange_;

  std::mutex lineLock_;
  std::function<void()> line_;

  mutable std::mutex lock_;  // settings, terminal and handler
  std::mutex stepLock_;      // held by whichever thread follows the memory for the firmware
  std::condition_variable wake_;
  bool wakePending_ = false;
  // What the firmware thread waits for: a word of the memory, or kWantIdle (a command, terminal
  // input, or room for terminal output). A host write rings only for what is waited for, so
  // filling a request does not wake the card word by word.
  static constexpr int64_t kWantIdle = -1;
  std::atomic<int64_t> cardWanted_{kWantIdle};
  // The word a host thread sleeps for (-1 none), and the count of writes it sleeps on.
  std::atomic<int64_t> hostWanted_{-1};
  std::atomic<uint32_t> writes_{0};
  bool napping_ = false;
  KeywordHandler handler_;
  ImmediateKeywordHandler immediate_;
  std::deque<uint8_t> outgoing_;
  std::string received_;
  std::string lineText_;
  std::map<uint8_t, std::string> programs_;
  int downloading_ = -1;  // program selector being received, -1 none
  std::string download_;
  std::vector<uint32_t> chunkAddresses_;

  std::atomic<bool> quit_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<bool> inReset_{false};
  std::atomic<bool> bootPending_{false};
  // The firmware keeps word 13 running until the host writes load data over it; booting,
  // starting an application and finishing an FPGA load give it back. The tick's test and write
  // and the host's write over the word are one step each under clockLock_: otherwise a tick that
  // tested before the host's write lands after it and corrupts the load data.
  std::mutex clockLock_;
  std::atomic<bool> clockOwned_{true};
  std::atomic<uint32_t> replyDelayMs_{0};
  // The late replies by keyword.
  struct LateReplies {
    uint16_t keyword = 0;
    uint32_t first = 0;
    uint32_t count = 0;
    uint32_t delayMs = 0;
    uint32_t seen = 0;  // the keyword's transactions so far
  };
  std::mutex lateLock_;
  std::vector<LateReplies> late_;
  // The delay of this transaction of the keyword (counts it), under lateLock_.
  uint32_t LateReplyMs(uint16_t keyword);
  std::atomic<bool> oversized_{false};
  std::atomic<uint32_t> build_;
  std::atomic<bool> commsEvents_{false};
  std::atomic<uint32_t> runStatus_{2};
  std::atomic<uint32_t> selfTest_{0};
  std::atomic<bool> checksumFault_{false};
  std::atomic<bool> nak_{false};
  std::atomic<uint64_t> commandWrites_{0};
  // The host's command writes the card has taken, counted as a step begins (under stepLock_), on
  // the firmware thread or on a host thread that answers at once. The card acts on the command
  // word only for a write it has not taken yet, as a mailbox's doorbell rings once for each
  // write; both counts start at 0 at power-up, so a command the host writes before the firmware
  // thread has first run is still new to it. A wait inside the step ends on any command written
  // since, even one written before the wait began (a host that gave up on a reply and went on to
  // its next request).
  std::atomic<uint64_t> stepCommands_{0};
  // The host's writes of the exchange's words, and the card's test and write of a reply, are one
  // step each under exchangeLock_: a reply tested before the host's next request began and written
  // after it would land in that request's reply window, and the host would take it as its answer.
  std::mutex exchangeLock_;
  uint64_t exchangeWrites_ = 0;     // the host's writes of exchange words
  uint64_t exchangeAtCommand_ = 0;  // exchangeWrites_ as the latest command was written
  // The delay of the version-5 answer to the latest command (0: on time), decided as the command
  // is written and taken with it under exchangeLock_; the step's, taken as the step began (under
  // stepLock_).
  uint32_t commandLateMs_ = 0;
  uint32_t stepLateMs_ = 0;
  // The step's request, complete: exchangeWrites_ when it was (under stepLock_).
  uint64_t stepExchange_ = 0;
  std::atomic<uint64_t> hostAccesses_{0};
  std::atomic<int> fpgaChunks_{0};
  std::atomic<int> boots_{0};
  std::atomic<uint32_t> bootSource_{0};
  std::atomic<uint32_t> entryWord_{0};
  std::atomic<uint16_t> lastKeyword_{0};
  std::atomic<uint64_t> transactions_{0};
  std::atomic<uint32_t> glitchLocation_{0};
  std::atomic<uint32_t> glitchReads_{0};
  std::thread firmware_;
};

}  // namespace tavrixpci::sim
