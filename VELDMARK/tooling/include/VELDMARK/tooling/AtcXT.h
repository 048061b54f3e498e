#pragma once
// The serial XT tool changer: a carousel of stations with a platter that rises and lowers, a
// changer that moves in and out, a tool fork that moves up and down and the spindle's drawbar,
// all driven by the unit's own firmware over the link of AtcXTComm.h. CAtcXT holds the command
// set, the status word and its mapping into the controller manager's inputs, connection and
// initialisation with the settings download, the settings file and the error texts. CAtcXT45K is
// the variant for the 45K spindle; CAtcXTSim ("XTSim") is the simulated changer on the software
// link. The controller-driven classes derive from these two and supply their own polling thread.
//
// Threads: the UI thread, the run thread, the polling thread and the controller manager's service
// thread (status hook) all reach the unit; the link's lock serialises their traffic. The
// controller manager's I/O section is never taken while that lock is held: the input change that
// follows a command is applied once the lock is released, and the status hook queues its
// commands for the polling thread instead of sending them under the I/O section.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/tooling/AtcConfigText.h"
#include "VELDMARK/tooling/AtcXTComm.h"
#include "VELDMARK/tooling/CATC.h"
#include "platform/sys/Event.h"
#include "platform/sys/Thread.h"

namespace veld {

class CTVX;
// The XT settings file is a changer file of the common form.
using AtcXTSettingsText = AtcConfigText;

// Controller-manager inputs the changer reads or writes.
inline constexpr int kXtInAirPressure = 4;
inline constexpr int kXtInToolClamped = 111;  // set by the simulated changer's poll
inline constexpr int kXtInUnitPowered = 119;
inline constexpr int kXtInStatusFirst = 160;  // status bit n is input 160 + n
inline constexpr int kXtInDrawbarOpen = 163;
inline constexpr int kXtInStatus2First = 192;  // the low byte of the second status value
inline constexpr int kXtInReady = 193;
inline constexpr int kXtInSpindleTurning = 222;
inline constexpr int kXtOutResetPulse = 109;

// Bits of the status word.
inline constexpr std::uint32_t kXtStDrawbarUnclamped = 1u << 3;
inline constexpr std::uint32_t kXtStPlatterUp = 1u << 16;
inline constexpr std::uint32_t kXtStChangerIn = 1u << 18;
inline constexpr std::uint32_t kXtStForkDown = 1u << 20;
inline constexpr std::uint32_t kXtStEmpty = 1u << 23;

// The unit's flags word: set when it already holds its settings.
inline constexpr std::uint16_t kXtFlagsHasSettings = 0x40;
inline constexpr std::uint16_t kXtFlagsSpindleStopped = 0x20;

// Position-window values that mean "not set" in the machine settings.
inline constexpr int kXtWindowUnset = 54321;

// As a CtlSerialChanger it serves the changer command blocks of the real controller's sequences.
class CAtcXT : public CATC, public CtlSerialChanger {
 public:
  CAtcXT();
  ~CAtcXT() override;

  // ---- operations of the changer base --------------------------------------------------------
  const char* GetRuntimeClass() const override { return "CAtcXT"; }
  // InitChanger (connect).
  bool Init() override;
  bool CheckReadyForRun() override;
  // "Automatic Tool Changer Control" over the window; true when it ends with OK.
  bool Operate(void* window) override;
  bool IsStationLocationSet(int station) override;
  bool IsAirPressureOk() override;
  bool IsSpindleRotating() override;
  int GetSpindleToolState() override;
  bool IsDrawbarOpen() override;
  bool SetDrawbar(bool open) override;
  bool OnRunEnd(CtlCore* core) override;
  bool OnClose(CtlCore* core) override;
  bool OnMachineLoadSave(CtlCore* core, bool save) override;
  bool IsHomed(CtlCore* core) override;

  // ---- operations of the XT family, in order ---------------------------------------------------
  // Bit 2 platter, bit 3 changer, bit 0 tool fork present.
  virtual int GetFeatureFlags() { return -1; }
  // With open set a concrete class makes its link first. 0, or the link's or the firmware's code.
  virtual int Connect(int open);
  // kXtOffline while the unit reports itself not powered, else the link's answer.
  virtual int SendCommand(const XTCommand& command);
  virtual int SendQuery(XTQuery& query);
  virtual int Resync();
  // Stores the code for the tool-change block and answers the previous one.
  int SetPendingError(int code) override;
  virtual int ReadByte(std::uint8_t* byte);
  virtual int WriteByte(std::uint8_t byte);
  virtual std::string ErrorText(int code);
  virtual int CommThread() = 0;
  // The settings file (the base's configuration file name); true on success.
  virtual bool SerializeSettings(bool save);
  virtual bool SerializeExtraSettings(AtcXTSettingsText& file, bool save);

  // ---- commands and queries (0 on success, else the code of SendCommand or SendQuery) ---------
  int QueryStatus(std::uint32_t* status, std::uint16_t* status2);
  int QueryFlags(std::uint16_t* flags);
  int QueryCarouselPosition(std::uint8_t* station);
  int SetGains(int kp, int ki, int kd, int il);
  int SetMotion(long velocity, long acceleration);
  int SetOriginOffset(int offset);
  int SetFlags(std::uint16_t flags);
  int SetSignal(int number, bool on);
  // The form (16-bit or one-byte offset) follows m_bThreeByteOffsets.
  int SetStationOffset(int index, int offset);
  int SetPositionWindow(int index, int value);
  int StepCarousel(bool forward);
  int SendSimpleCommand12() { return Simple(12); }  // platter up
  int SendSimpleCommand13() { return Simple(13); }  // platter down
  int SendSimpleCommand14() override { return Simple(14); }  // changer in
  int SendSimpleCommand15() { return Simple(15); }  // changer out
  int SendSimpleCommand16() { return Simple(16); }  // tool fork down
  int SendSimpleCommand17() { return Simple(17); }  // tool fork up
  int SendSimpleCommand18() override { return Simple(18); }  // clamp the drawbar
  // Unclamps the drawbar; -1 without sending while the spindle turns.
  int SendSimpleCommand19() override;
  int SendSimpleCommand21() { return Simple(21); }  // carousel home
  int SendSimpleCommand22() override { return Simple(22); }  // set the carousel home
  int SendSimpleCommand27() override { return Simple(27); }  // tool-change steps
  int SendSimpleCommand28() override { return Simple(28); }
  int SendSimpleCommand29() override { return Simple(29); }
  int SendSimpleCommand39() { return Simple(39); }  // stop the changer
  int SendSimpleCommand40() override { return Simple(40); }
  int SendSimpleCommand46() { return Simple(46); }  // station offset here
  // Station index counted from 0 on the wire.
  int SendStationCommand24(int station) { return WithByte(24, station); }
  int SendStationCommand25(int station) override { return WithByte(25, station); }
  int SendStationCommand26(int station) override { return WithByte(26, station); }

  // Connect (when asked), load and download the settings, write the flags word and chain the
  // hooks. With neither connect nor re-initialise (the dialog's reset) the unit is pulsed
  // through output 109 first. True unless the initialisation failed.
  bool InitChanger(int connect, int reinitialise);
  // Sends the configured position windows; old firmware gets a warning instead. Always true.
  bool SendPositionWindow();
  // True (after telling the operator) unless platter up, changer in, fork down and drawbar
  // clamped.
  bool IsNotInSafeState();
  // A re-synchronisation failed: the answer of the operation.
  virtual int OnLinkLost(const char* operation, int code);
  int TakePendingError() override { return m_nPendingError.exchange(0); }
  // The status hook's work (the controller manager's service thread, I/O section held).
  void OnControllerStatus(CTVX* tvx);
  // The re-initialisation after the unit came back on (UI thread, through message 1272).
  void ReinitialiseAfterPowerOn();

  // Holds the link's lock; on release, applies the input change that commands sent under it
  // left for later.
  class LinkHold {
   public:
    explicit LinkHold(CAtcXT& changer);
    ~LinkHold();
    LinkHold(const LinkHold&) = delete;
    LinkHold& operator=(const LinkHold&) = delete;

   private:
    CAtcXT& changer_;
    bool held_ = false;
  };

  // ---- fields -----------------------------------------------------------------------------------
  CtlOpFn m_pfnPrevStop = nullptr;
  std::atomic<int> m_nPendingError{0};
  std::uint16_t m_wKP = 0, m_wKI = 0, m_wKD = 0, m_wIL = 0;
  std::int32_t m_lVel = 0, m_lAcc = 0;
  std::int32_t m_bSettingsChanged = 0;
  std::uint16_t m_wOriginOffset = 0;
  vm::sys::Event m_evThreadDone{true, false};
  std::shared_ptr<vm::sys::Event> m_evExit;
  std::atomic<std::uint32_t> m_dwStatus{0};
  std::atomic<std::uint16_t> m_wStatus2{0};
  std::uint16_t m_wFirmware = 0;
  std::unique_ptr<CAtcXTComm> m_pLink;
  CTVX* m_pTVX = nullptr;
  std::int32_t m_bSafeStateRequired = 0;
  std::atomic<std::int32_t> m_bThreadStarted{0};
  std::atomic<std::int32_t> m_bOffline{0};
  std::atomic<std::int32_t> m_bInitialising{0};
  double m_dX = 0, m_dY = 0, m_dZ = 0;
  double m_dDZ = 0;
  std::int8_t m_cStationOffset[kAtcMaxStations] = {};
  std::uint16_t m_wFlags = 0;
  std::uint16_t m_wExpectedFirmware = 0x0221;
  std::int32_t m_bThreeByteOffsets = 1;
  void (*m_pfnPrevTVXHook)(CTVX*) = nullptr;

 protected:
  // The polling loop of the concrete classes: every `periodMs` until the application's exit
  // event (or the changer's own stop), the queued status-hook commands, then the status query
  // into the controller manager's inputs; input 111 too when `setClampedInput`.
  int RunPollingLoop(std::uint32_t periodMs, bool setClampedInput);
  // After a successful command: input 193 is cleared until the next poll sets it again (at once,
  // or when the link's lock is released if this thread holds it).
  void ClearReadyAfterSend();
  // Ends the polling thread (the changer's own stop, for a close without the application's exit).
  void StopPolling();

 private:
  int Simple(std::uint8_t opcode);
  int WithByte(std::uint8_t opcode, int value);
  bool ControllerInput(int n);
  void ApplyDeferredReadyClear();
  void SendQueuedSignals();
  void PollOnce(bool setClampedInput);
  void ChainHooks(int connect);
  void UnchainControllerHook();
  bool LoadSettings(AtcXTSettingsText& file);

  vm::sys::Thread m_thread;
  vm::sys::Event m_evStop{true, false};
  vm::sys::Event m_evSignals{false, false};
  std::mutex m_signalLock;
  std::vector<std::pair<int, bool>> m_queuedSignals;
  std::atomic<std::int32_t> m_bReadyClearDeferred{0};
  bool m_bStopChained = false;
  // Tells a re-initialisation posted to the UI thread whether the changer still exists.
  std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};

class CAtcXT45K : public CAtcXT {
 public:
  CAtcXT45K();
  const char* GetRuntimeClass() const override { return "CAtcXT45K"; }
  // The XT initialisation; when it succeeds, the XT45K tool-change sequence.
  bool Init() override;
  int GetSpindleToolState() override { return kSpindleNoSensor; }
  int GetFeatureFlags() override { return ~1; }
  bool SerializeExtraSettings(AtcXTSettingsText& file, bool save) override;

  double m_dZRemove = 0;
};

class CAtcXTSim : public CAtcXT {
 public:
  CAtcXTSim();
  ~CAtcXTSim() override;
  const char* GetRuntimeClass() const override { return "CAtcXTSim"; }
  // Makes the simulated link first when opening.
  int Connect(int open) override;
  int SendCommand(const XTCommand& command) override;
  int CommThread() override;

  std::int32_t m_nPollPeriod = 100;
};

// The controller-driven changers ("20StationTurret" and "12StationTurret"): the unit on its COM
// port, its status polled into the controller manager's inputs every `m_nPollPeriod` ms until
// the application's exit event. Both add the same to their XT class.
template <class XtClass>
class CTVXXTAtcOf : public XtClass {
 public:
  ~CTVXXTAtcOf() override;
  // Makes the robust serial link first when opening.
  int Connect(int open) override;
  // On success the ready input (193) reads off until the next poll.
  int SendCommand(const XTCommand& command) override;
  int CommThread() override;

  std::int32_t m_nPollPeriod = 100;
};

class CTVXXTAtc : public CTVXXTAtcOf<CAtcXT> {
 public:
  const char* GetRuntimeClass() const override { return "CTVXXTAtc"; }
};

class CTVXXT45KAtc : public CTVXXTAtcOf<CAtcXT45K> {
 public:
  const char* GetRuntimeClass() const override { return "CTVXXT45KAtc"; }
};

// The tool-change sequences of the XT changers on the real controller (owned-object blocks over a
// ToolChangeRecord): the XT with its oriented spindle, and the XT45K.
int xt_sequence(NcInterpreter* interp, NcBlock* block);
int xt45k_sequence(NcInterpreter* interp, NcBlock* block);

// The texts of the error codes.
const char* AtcXTErrorText(int code);

}  // namespace veld
