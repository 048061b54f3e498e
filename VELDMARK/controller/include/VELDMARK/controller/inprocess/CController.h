#pragma once
// The controller object of the in-process controller library: what the controller path asks of a
// card, whatever card it is. Every operation answers a 16-bit host error code (0 for success)
// unless it says otherwise. CTVXBase implements it over a card's dual-port memory; the card
// classes supply the word access.
#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "VELDMARK/controller/inprocess/TVXRequest.h"
#include "VELDMARK/controller/inprocess/TransferCallbacks.h"

namespace veld {

class CSynchronisation;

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

  // ---- Program transfer and firmware loading ----
  // The cards without an operation of these answer 1062.
  // "\n<name> <number>\n" to the terminal, then waits for the controller's ACK.
  virtual int16_t SendTerminalCommand(std::string_view name, int32_t number);
  // The controller's keyword lists into "<folder>/basic.<ext>", "constant" and "motion".
  virtual int16_t UploadKeywordFiles(const std::string& folder);
  // A program text to the controller in mode 1 to 4 (4: the text alone, no load command, no
  // line check and no end-of-text); `lineNumber` receives the number of a line too long.
  virtual int16_t DownloadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                                  const TransferAbort& abort, int32_t* lineNumber, TransferProgress* window);
  virtual int16_t UploadProgram(const std::string& path, int32_t mode, const LineCallback& onLine,
                                const TransferAbort& abort, TransferProgress* window);
  // Downloads the file in mode 1 or 2, then has the controller process it as file `id`.
  virtual int16_t DownloadAndProcessFile(int32_t id, int32_t second, const std::string& path, int32_t mode,
                                         const ProcessProgress& progress, const TransferAbort& abort,
                                         TransferProgress* window);
  // Resets the card to its boot loader and loads the firmware file: mode 2 a HEX image, any other
  // a COFF file, either of them optionally in a compressed container; then starts it.
  virtual int16_t UpdateFirmware(const std::string& path, int32_t unused, int32_t mode, int32_t restart,
                                 const FirmwareProgress& progress, const TransferAbort& abort, int32_t unused2);
  virtual int16_t LoadCOFF(const std::string& path, int32_t loadMode);
  virtual int16_t LoadHexImage(const std::string& path);
  virtual int16_t StartFirmware();

  // The communication trace.
  virtual int16_t GetTraceFileName(std::span<char> out) = 0;
  virtual int16_t GetReceiveTrace(int32_t* flag) = 0;
  virtual int16_t GetSendTrace(int32_t* flag) = 0;
  virtual int16_t SetTraceFile() = 0;
  virtual int16_t SetReceiveTrace(int32_t flag) = 0;
  virtual int16_t SetSendTrace(int32_t flag) = 0;
  virtual int16_t TraceString(std::string_view text, bool received, bool on) = 0;
  virtual int16_t TraceChar(uint8_t c, bool received, bool on) = 0;


  // ---- The card API family: one member per firmware function code ----
#include "VELDMARK/controller/inprocess/generated/CardApiMembers.inc"

  // The members that do more than one plain request. Results are 16-bit host error codes; a
  // member that writes its outputs only on success says so.
  static constexpr int kMaxAxes = 12;
  using Record26 = std::array<uint32_t, 26>;
  using Record35 = std::array<uint8_t, 35>;

  // Axis-value request: the count, then up to 12 (axis, value) pairs, retried while the card
  // answers 59; 1066 for more pairs than that or than the arrays hold.
  virtual uint16_t TransactAxisValues(uint16_t code, int16_t count, std::span<const int16_t> axes,
                                      std::span<const float> values);
  virtual uint16_t Api15(Record26& record);
  virtual uint16_t Api16(const Record26& record);
  // Tables: element 0 holds the number of entries n. A table whose span is shorter than what it
  // announces answers 1066; an empty span stands for an absent table.
  virtual uint16_t Api49(int16_t a, int16_t b, int16_t c, std::span<const float> table);
  virtual uint16_t Api52(int16_t a, std::span<const float> table, std::span<const float> second = {});
  // The length by code 457, then that many words into `out` (1066 when it has less room).
  virtual uint16_t Api456(int16_t a, std::span<int32_t> out);
  virtual uint16_t Api70(int16_t a, int16_t b, float x, float y, float z);
  virtual uint16_t Api601(int16_t a, int16_t b, std::array<int16_t, 8>& values);
  virtual uint16_t ReadParameterAsShort(int16_t parameter, int16_t* value);
  virtual uint16_t WriteParameterFromShort(int16_t parameter, int16_t value);
  virtual uint16_t ReadParameter61(int16_t a, float* value);
  virtual uint16_t WriteParameter61(int16_t a, float value);
  // Codes 501 and then 500 (again while it answers 92), both under the card's request lock.
  virtual uint16_t ReadParameter(int16_t parameter, float selector, float* value);
  virtual uint16_t WriteParameter(int16_t parameter, float selector, float value);
  virtual uint16_t Api155(int16_t a, float value);
  virtual uint16_t Api157(int16_t a, float value);
  // Axis lists of at most 12 axes (else 1066).
  virtual uint16_t Api168(int16_t count, std::span<const int16_t> axes);
  virtual uint16_t Api627(int16_t a, int16_t b, int16_t c, float w, float x, float y, float z);
  virtual uint16_t Api628(int16_t a, int16_t b, int16_t c, float w, float x, float y, float z);
  virtual uint16_t Api633(std::span<const float> table);
  // A text of at most 19 characters and its NUL into `text` (1017 when it holds fewer than 20).
  virtual uint16_t Api507(std::span<char> text);
  // At most 19 characters of the text are sent.
  virtual uint16_t Api508(std::string_view text);
  virtual uint16_t Api268(int16_t a, float value);
  virtual uint16_t Api276(int16_t a, float value);
  virtual uint16_t Api278(int16_t* value);
  // Code 281 for b, or for every number of the range when b is 0.
  virtual uint16_t Api281(int16_t a, int16_t b);
  virtual uint16_t Api291(int32_t* free, int16_t count, std::span<const int16_t> axes);
  virtual uint16_t Api603(int16_t a, int32_t* value);
  virtual uint16_t Api604(int16_t a, int32_t value);
  virtual uint16_t Api300(int32_t* value);
  virtual uint16_t Api317(int16_t a, std::span<const float> table, std::span<const float> second = {});
  virtual uint16_t Api359(int16_t a, Record35& record);
  virtual uint16_t Api388(int16_t a, int16_t b, int16_t c, std::span<const float> table);
  virtual uint16_t Api393(int16_t a, std::span<const float> table, std::span<const float> second = {},
                          std::span<const float> third = {});
  // The argument and the text (at most 16381 characters, else 1066); the reply's low half.
  virtual uint16_t Api411(int16_t a, int16_t* value, std::string_view text);
  virtual uint16_t Api420(int16_t count, std::span<const int16_t> axes, std::span<const float> values);
  virtual uint16_t Api421(int16_t count, std::span<const int16_t> axes, std::span<const float> values);
  // Sleeps on the process clock; 1131 for a negative time.
  virtual uint16_t Wait(int32_t ms);
  uint16_t Api69(int16_t a, int16_t b, float x, float y, float z);
  uint16_t Api457(int16_t* length);

  int32_t GetKind() const { return m_nKind; }
  int16_t GetCardType() const { return m_nCardType; }
  // Asks the installed abort callback (0 when none is installed).
  int32_t AskAbort();

 protected:
  // The lock that keeps whole requests to the card apart; null when the object has none.
  virtual CSynchronisation* RequestSync() { return nullptr; }

  // Request words by letter: h a 16-bit value sign-extended, w the 32 bits, f through
  // FloatToWord, b 1 when nonzero.
  static uint32_t WordH(int16_t v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); }
  static uint32_t WordW(int32_t v) { return static_cast<uint32_t>(v); }
  uint32_t WordF(float v) { return FloatToWord(v); }
  static uint32_t WordB(int32_t v) { return v != 0 ? 1u : 0u; }
  // Reply words by letter into an out-parameter (an absent one is not written): S the low half,
  // X the low half sign-extended, L the whole word, F through WordToFloat.
  static void StoreS(int16_t* out, uint32_t w) {
    if (out) *out = static_cast<int16_t>(w & 0xFFFF);
  }
  static void StoreX(int32_t* out, uint32_t w) {
    if (out) *out = static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFF));
  }
  static void StoreL(int32_t* out, uint32_t w) {
    if (out) *out = static_cast<int32_t>(w);
  }
  void StoreF(float* out, uint32_t w) {
    if (out) *out = WordToFloat(w);
  }
  // One request of the family: the words, a reply of reply.size() words, no segments.
  uint16_t PlainTransact(uint16_t code, std::span<const uint32_t> words, std::span<uint32_t> reply, int32_t flag);
  // Sends the request until the card answers other than 59, asking the abort callback first.
  uint16_t Retrying(const TVXRequest& request);

  int32_t m_nKind;
  int16_t m_nCardType = -1;
  int32_t m_bHighResTimer = 0;
  int64_t m_nTicksPerMs = 0;
  int32_t m_nValue;
  AbortCallback m_abortCallback;
};

}  // namespace veld
