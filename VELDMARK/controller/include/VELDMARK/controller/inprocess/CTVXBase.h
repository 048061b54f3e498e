#pragma once
// The base of every card: the dual-port memory (DPR) layout the cards share, the card's locks
// and trace, and the request protocol run through the DPR by the host itself (the ISA card
// reached by its ports). Each wait polls the DPR on the process clock.
#include <atomic>
#include <memory>
#include <string>

#include "VELDMARK/controller/inprocess/CController.h"
#include "VELDMARK/controller/inprocess/CLogFile.h"
#include "VELDMARK/controller/inprocess/CardConstants.h"
#include "VELDMARK/controller/inprocess/TVXSync.h"

namespace veld {

class CTVXBase : public CController {
 public:
  // Creates the locks with the key "TAVRIX" + board number in decimal.
  CTVXBase(int32_t kind, int32_t value, int16_t board);
  // With the locks of another key (a driver's own card object keeps its locks apart from its clients').
  CTVXBase(int32_t kind, int32_t value, int16_t board, const std::string& lockKey);
  ~CTVXBase() override;

  int16_t RunProgram(uint32_t timeoutMs) override;
  int16_t ReadTerminalChar(char* c, uint32_t timeoutMs) override;
  int16_t WriteTerminalChar(char c, uint32_t timeoutMs) override;
  int16_t ReadTerminal(std::span<char> buf, int32_t len, uint32_t timeoutMs, int32_t* count, bool stopOnChar,
                       char stopChar) override;
  int16_t WriteTerminal(std::span<const char> data, int32_t len, uint32_t timeoutMs, int32_t* count) override;
  int16_t WriteCommandMailbox(int16_t value) override;
  int16_t WriteHostMailbox(int16_t value) override;
  int16_t CheckFirmwareLevel() override;
  int16_t Transact(const TVXRequest& request, int32_t flag) override;
  int16_t WaitWhileBusy() override;
  int16_t CloseDevice() override { return 0; }
  int16_t RepairTerminalRings() override;
  int16_t ResetReceiveRing() override;
  int16_t ResetTransmitRing() override;
  int16_t ReadCommsFloat(int32_t n, float* value) override;
  int16_t WriteCommsFloat(int32_t n, float value) override;
  int16_t WriteCommsFloats(int32_t first, std::span<const float> values, int32_t count) override;
  // The card reached by its ports is always there.
  int16_t IsCardPresent(int32_t* present) override;
  int16_t OpenDevice() override { return 0; }
  int16_t StopProgram() override;
  int16_t WriteTerminalCharQuick(char c) override;
  int16_t TestDPR() override;
  int16_t GetBoardNumber(int16_t* board) override;
  int16_t ReadProductInfo(std::span<uint8_t> record) override;
  int16_t ReadDSPFloat(int32_t addr, float* value) override;
  // Two words kept consistent: low, high and low again until both low readings agree.
  int16_t ReadDPRLong(int32_t addr, int32_t* value) override;
  int16_t ReadDPRWord(int32_t addr, int16_t* value) override;
  int16_t SyncHandshake() override;
  int16_t SyncHandshake(int32_t flag) override;
  int16_t IsBusy(int32_t* busy) override;
  int16_t WriteDSPFloat(int32_t addr, float value) override;
  // The low half at addr, then the high half at addr + 1.
  int16_t WriteDPRLong(int32_t addr, int32_t value) override;
  int16_t WriteDPRWord(int32_t addr, int16_t value) override;
  // The ISA card's reset with its boot loader (the driver classes reset by request).
  int16_t ResetController(int32_t bootSource) override;
  int16_t ReadModeWord(int16_t* value) override;
  int16_t WriteModeWord(int16_t value) override;
  int16_t GetCardIndex(int16_t* index) override;

  // Program text over the terminal rings, firmware through the DPR boot loader.
  int16_t SendTerminalCommand(std::string_view name, int32_t number) override;
  int16_t UploadKeywordFiles(const std::string& folder) override;
  int16_t DownloadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                          const TransferAbort& abort, int32_t* lineNumber, TransferProgress* window) override;
  int16_t UploadProgram(const std::string& path, int32_t mode, const LineCallback& onLine, const TransferAbort& abort,
                        TransferProgress* window) override;
  int16_t DownloadAndProcessFile(int32_t id, int32_t second, const std::string& path, int32_t mode,
                                 const ProcessProgress& progress, const TransferAbort& abort,
                                 TransferProgress* window) override;
  int16_t UpdateFirmware(const std::string& path, int32_t unused, int32_t mode, int32_t restart,
                         const FirmwareProgress& progress, const TransferAbort& abort, int32_t unused2) override;
  // The whole file is read and checked before its first word goes to the card.
  int16_t LoadCOFF(const std::string& path, int32_t loadMode) override;
  int16_t StartFirmware() override;

  int16_t GetTraceFileName(std::span<char> out) override;
  int16_t GetReceiveTrace(int32_t* flag) override;
  int16_t GetSendTrace(int32_t* flag) override;
  int16_t SetTraceFile() override;
  int16_t SetReceiveTrace(int32_t flag) override;
  int16_t SetSendTrace(int32_t flag) override;
  int16_t TraceString(std::string_view text, bool received, bool on) override;
  int16_t TraceChar(uint8_t c, bool received, bool on) override;

  // ---- Card-level operations ----
  // One character through the terminal rings: 1056 when none waits (read), 1057 when the ring
  // is full (write), 1061 when an index word is 64 or more.
  virtual int16_t ReadTerminalByte(char* c);
  virtual int16_t WriteTerminalByte(char c);
  // One DPR word. `out` may be null (the access then only addresses the card). Without
  // `unchecked` the address is checked for the card.
  virtual int16_t ReadDPRRaw(int32_t addr, int16_t* out, bool unchecked) = 0;
  virtual int16_t WriteDPRRaw(int32_t addr, int16_t value, bool unchecked) = 0;
  // Command 1009 to the command mailbox.
  virtual int16_t RestartCommand();
  // The kind of card the object reaches (ISA or PCI), and what follows from it.
  virtual const CardConstants& Constants() const = 0;
  int32_t GetResetKind() const { return Constants().resetKind; }
  int32_t GetLoadMode() const { return Constants().loadMode; }
  int32_t GetCommandMailbox() const { return Constants().commandMailbox; }
  int32_t GetHostMailbox() const { return Constants().hostMailbox; }
  int32_t GetWindowCells() const { return Constants().windowCells; }
  int32_t GetCellStride() const { return Constants().cellStride; }
  // The driver device the card is reached through; empty for the card reached by its ports.
  virtual std::string GetDeviceName() const { return {}; }
  // The two data words of the card's last event; the cards without them leave both alone.
  virtual int16_t ReadEventData(int32_t*, int32_t*) { return 0; }

  // ---- Boot loader ----
  // The commands of the card's boot loader and the answers it gives.
  static constexpr int16_t kBootLoadChunk = 5;      // a chunk of a section, the firmware's own loader
  static constexpr int16_t kBootStart = 6;          // start the loaded firmware at the entry point
  static constexpr int16_t kBootEntry = 8;          // the entry point for the boot loader's own load
  static constexpr int16_t kBootLoadRaw = 9;        // a chunk of a section, the boot loader's own load
  static constexpr int16_t kBootHexRecords = 16;    // HEX text records one at a time
  static constexpr int16_t kBootHexBlocks = 17;     // asks the mode, then HEX data words in blocks
  static constexpr int32_t kBootRecordMode = 1003;  // the answer to 17 of a loader that takes records
  static constexpr int32_t kBootWrongFirmware = 99; // word 1019 after the start of firmware not for this card
  static constexpr int32_t kChunkWords = 500;
  // The entry point of the last COFF file read, shared by every card object of the process.
  static uint32_t LastEntryPoint();

  // ---- State ----
  // While set, every wait for a DPR word to clear ends at once with 1023.
  void SetAbortFlag(bool on) { m_bAbort = on ? 1 : 0; }
  // The function code of the request under way, -1 between requests.
  int32_t GetLastTransaction() const { return m_nLastTransaction; }
  CTVXSync& GetSync() { return *m_pSync; }
  CLogFile& GetLog() { return *m_pLog; }

 protected:
  CSynchronisation* RequestSync() override { return m_pSync.get(); }

  // Waits until the boot loader has taken a command: 1010 after 5 s, 1000 + n when it answers n.
  int16_t WaitBootCommand();
  int16_t LoadChunk(uint32_t address, std::span<const uint32_t> words, int16_t command);
  static void KeepEntryPoint(uint32_t entry);

  // The ISA card's address checks: reads 0 to 1023 (else 1011), writes the same but never a
  // mailbox word (1126).
  static int16_t CheckIsaRead(int32_t addr);
  static int16_t CheckIsaWrite(int32_t addr);

  // Between two polls of the card: 1 ms on the process clock, so the card's own thread runs.
  static void PollPause();
  // Waits until DPR word `addr` reads 0: 1094 after `timeoutMs`, 1023 on the abort flag, 1068
  // when the heartbeat stands still over 100 ms.
  int16_t WaitDPRZero(int32_t addr, uint32_t timeoutMs);
  int32_t CellAddress(int32_t cell) const { return dpr::kWindow + cell * GetCellStride(); }
  int16_t ReadCellLow(int32_t cell, uint16_t* low);
  int16_t CheckRings();

  std::unique_ptr<CTVXSync> m_pSync;
  int16_t m_nBoard;
  std::atomic<int32_t> m_bAbort{0};
  std::atomic<int32_t> m_nLastTransaction{-1};
  std::unique_ptr<CLogFile> m_pLog;

 private:
  int16_t TransactLocked(const TVXRequest& request);
  int16_t WaitAck(uint32_t start);
};

// Holds the serial lock of a card from construction until its release or its end, whichever
// comes first; a second release does nothing.
class CSerialLockHolder {
 public:
  explicit CSerialLockHolder(CTVXBase& card);
  ~CSerialLockHolder();
  CSerialLockHolder(const CSerialLockHolder&) = delete;
  CSerialLockHolder& operator=(const CSerialLockHolder&) = delete;
  void Release();

 private:
  CTVXBase& m_card;
  bool m_bReleased = false;
};

}  // namespace veld
