#pragma once
// The controller object of the in-process controller library: what the controller path asks of a
// card, whatever card it is. Every operation answers a 16-bit host error code (0 for success)
// unless it says otherwise. CTVXBase implements it over a card's dual-port memory; the card
// classes supply the word access.
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "VELDMARK/controller/inprocess/TVXRequest.h"

namespace veld {

class CController {
 public:
  // Asked between the tries of a retried request; nonzero abandons it.
  using AbortCallback = std::function<int32_t(CController&)>;

  // Controller kinds given by the card classes.
  static constexpr int32_t kKindStd = 1;
  static constexpr int32_t kKindNT = 3;
  static constexpr int32_t kKindPC = 4;
  static constexpr int32_t kKindPCI1 = 10;

  CController(int32_t kind, int32_t value);
  virtual ~CController();
  CController(const CController&) = delete;
  CController& operator=(const CController&) = delete;

  virtual void Serialize() {}
  // Milliseconds of the process clock (a 32-bit count that wraps).
  virtual uint32_t GetTickMs();
  // 1 with the fine timer, else 55.
  virtual int32_t GetTimerResolution();
  // "RUN\n" to the terminal under the serial lock.
  virtual int16_t RunProgram(uint32_t timeoutMs) = 0;
  virtual int16_t ReadTerminalChar(char* c, uint32_t timeoutMs) = 0;
  virtual int16_t WriteTerminalChar(char c, uint32_t timeoutMs) = 0;
  // Reads up to `len` characters into `buf` (at most its size), or to the stop character when
  // `stopOnChar` is set. `count` may be null.
  virtual int16_t ReadTerminal(std::span<char> buf, int32_t len, uint32_t timeoutMs, int32_t* count, bool stopOnChar,
                               char stopChar) = 0;
  virtual int32_t GetMaxLineLength() { return 255; }
  virtual int16_t WriteTerminal(std::span<const char> data, int32_t len, uint32_t timeoutMs, int32_t* count) = 0;
  virtual int16_t WriteCommandMailbox(int16_t value) = 0;
  virtual int16_t WriteHostMailbox(int16_t value) = 0;
  virtual uint32_t FloatToWord(float value);
  virtual float WordToFloat(uint32_t word);
  // These cards keep no transfer checksum.
  virtual int32_t AddToChecksum(char, int32_t) { return 0; }
  virtual std::string GetKeywordFileExtension() const { return "tvxb"; }
  // 1062 when the firmware level (word 5) is below 30.
  virtual int16_t CheckFirmwareLevel() = 0;
  // One request; `flag` is passed by callers and ignored by every card.
  virtual int16_t Transact(const TVXRequest& request, int32_t flag) = 0;
  virtual int16_t VerifyChecksum(int32_t, int32_t, int32_t) { return 0; }
  // Polls IsBusy until idle; 1010 after 60000 ms.
  virtual int16_t WaitWhileBusy() = 0;
  virtual int16_t CloseDevice() = 0;
  virtual int16_t RepairTerminalRings() = 0;
  virtual int16_t ResetReceiveRing() = 0;
  virtual int16_t ResetTransmitRing() = 0;
  // Element n (0 to 99) of the comms array; 1050 outside it.
  virtual int16_t ReadCommsFloat(int32_t n, float* value) = 0;
  virtual int16_t WriteCommsFloat(int32_t n, float value) = 0;
  // `count` values from element `first` on; 1066 for a count below 1 or beyond `values`.
  virtual int16_t WriteCommsFloats(int32_t first, std::span<const float> values, int32_t count) = 0;
  virtual int16_t IsCardPresent(int32_t* present) = 0;
  virtual int16_t OpenDevice() = 0;
  // Function code 524 with the one request word 5 and no reply.
  virtual int16_t StopProgram() = 0;
  virtual int16_t WriteTerminalCharQuick(char c) = 0;
  virtual int16_t TestDPR() = 0;
  virtual int16_t GetBoardNumber(int16_t* board) = 0;
  // The card's product-information record; 1062 on the cards without one.
  virtual int16_t ReadProductInfo(std::span<uint8_t> record) = 0;
  virtual int16_t ReadDSPFloat(int32_t addr, float* value) = 0;
  virtual int16_t ReadDPRLong(int32_t addr, int32_t* value) = 0;
  virtual int16_t ReadDPRWord(int32_t addr, int16_t* value) = 0;
  // Word 0 set to 0.
  virtual int16_t SyncHandshake() = 0;
  // The two-step handshake on words 0 and 1.
  virtual int16_t SyncHandshake(int32_t flag) = 0;
  virtual int16_t IsBusy(int32_t* busy) = 0;
  virtual int16_t WriteDSPFloat(int32_t addr, float value) = 0;
  virtual int16_t WriteDPRLong(int32_t addr, int32_t value) = 0;
  virtual int16_t WriteDPRWord(int32_t addr, int16_t value) = 0;
  virtual int16_t ResetController(int32_t bootSource) = 0;
  virtual int16_t ReadModeWord(int16_t* value) = 0;
  virtual int16_t WriteModeWord(int16_t value) = 0;
  virtual int16_t SetAbortCallback(AbortCallback callback);
  // The card index of a PCI card; 1062 on the others.
  virtual int16_t GetCardIndex(int16_t* index) = 0;

  // The communication trace.
  virtual int16_t GetTraceFileName(std::span<char> out) = 0;
  virtual int16_t GetReceiveTrace(int32_t* flag) = 0;
  virtual int16_t GetSendTrace(int32_t* flag) = 0;
  virtual int16_t SetTraceFile() = 0;
  virtual int16_t SetReceiveTrace(int32_t flag) = 0;
  virtual int16_t SetSendTrace(int32_t flag) = 0;
  virtual int16_t TraceString(std::string_view text, bool received, bool on) = 0;
  virtual int16_t TraceChar(uint8_t c, bool received, bool on) = 0;

  int32_t GetKind() const { return m_nKind; }
  int16_t GetCardType() const { return m_nCardType; }
  // Asks the installed abort callback (0 when none is installed).
  int32_t AskAbort();

 protected:
  int32_t m_nKind;
  int16_t m_nCardType = -1;
  int32_t m_bHighResTimer = 0;
  int64_t m_nTicksPerMs = 0;
  int32_t m_nValue;
  AbortCallback m_abortCallback;
};

}  // namespace veld
