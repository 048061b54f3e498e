#pragma once
// CTVX: the controller manager of the real machine, the one object through which the
// machine-control core drives the motion-controller card. It owns the controller interface, the
// spindle object and the configuration block, keeps the state of the machine's logical outputs
// and inputs, and starts up in two stages (Init(1) right after construction, Init(0) once the
// real-controller layer has installed the configuration block).
//
// Locks: the controller section (m_csTVX), then the queue section, then the pause section; the
// I/O section is taken alone or inside the controller or queue section. Every ITVXWrapper call is
// made holding the controller section (but a halt's first command, and the probe of a controller
// that does not answer); the sections are recursive.

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "VELDMARK/controller/CInputTimer.h"
#include "VELDMARK/controller/CTVXServices.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/SupportAppReport.h"
#include "VELDMARK/controller/TVXConfigBlock.h"
#include "VELDMARK/controller/TvxSection.h"
#include "VELDMARK/core/Bits512.h"

namespace veld {

class ITVXWrapper;
class CSpindle;

// Spindle speed calibration: speed/output pairs in increasing speed order.
struct SpindleCalTable {
  struct Pair {
    std::uint32_t speed;
    std::uint32_t output;
  };
  std::uint32_t minSpeed = 0;
  std::uint32_t maxSpeed = 0;
  std::vector<Pair> pairs;
};

// Mode word bits.
inline constexpr std::int32_t kTvxModeSingleBlockStops = 0x1;
inline constexpr std::int32_t kTvxModeFroDisabled = 0x2;
inline constexpr std::int32_t kTvxModeRunActive = 0x4;
inline constexpr std::int32_t kTvxModeSpindleOverrideDisabled = 0x10;
inline constexpr std::int32_t kTvxModeDumpDebug = 0x1000;
inline constexpr std::int32_t kTvxModeKeepDrivesEnabled = 0x2000;
inline constexpr std::int32_t kTvxModeDoorOpenWork = 0x4000;

// Option bits (key `Options`).
inline constexpr std::int32_t kTvxOptionDaughterCard = 0x1000000;
inline constexpr std::int32_t kTvxOptionAirCurtain = 0x4;
inline constexpr std::int32_t kTvxOptionVise = 0x8;
inline constexpr std::int32_t kTvxOptionOutput101 = 0x10;
inline constexpr std::int32_t kTvxOptionProbe = 0x20;
inline constexpr std::int32_t kTvxOptionToolSensor = 0x100;
inline constexpr std::int32_t kTvxOptionOutput112 = 0x200;

// Fault bits of the controller road (the fault word's other bits come from the inputs and the
// controller's asynchronous errors): the controller refused a move or command of the queue (its
// text in CTVX::RoadFaultText), and the controller stopped answering.
inline constexpr std::uint32_t kTvxFaultCommandRefused = 0x2000000;
inline constexpr std::uint32_t kTvxFaultControllerLost = 0x4000000;

// Pause status.
enum PauseStatus : std::int32_t {
  PS_NORMAL_OR_PAUSED = 0,
  PS_PAUSE_PENDING = 1,
  PS_FEEDHOLD = 2,
  PS_PAUSED_AND_WAITING = 3,
};

// Logs a failed consistency check ("ASSERT FAILED ...", category 19) and goes on.
void TvxCheckFailed(const char* expression, const char* file, long line);
#define TVX_CHECK(cond) \
  do { \
    if (!(cond)) ::veld::TvxCheckFailed(#cond, __FILE__, __LINE__); \
  } while (0)

// Constants shared with the support program (the motion-language program that runs in the
// background on the controller): its COMMS locations and the values this program and it agree on.
// The value the support program's compensation-table switch (COMMS 98) takes when the tables are on.
inline constexpr int kCompTableSwitchOn = 1;
inline constexpr int kCommsCompTableSwitch = 98;
// The support program keeps its version number (x 100) in COMMS 99.
inline constexpr int kCommsSupportAppVersion = 99;
// Written at this dual-port address after a firmware load and compared at later starts: a card
// that still holds it runs the firmware this program loaded.
inline constexpr int kFirmwareAliveAddress = 816;
inline constexpr float kFirmwareAliveMarker = 7813.0f;
// Support-program versions up to this one are replaced at every start.
inline constexpr std::uint32_t kSupportAppForceDownloadVersion = 100;

class CTVX;
// An extension hook of the controller manager; a hook that replaces another keeps and calls it.
using TvxHook = void (*)(CTVX* tvx);

class CTVX {
 public:
  // services: null uses the default services; otherwise not owned and must outlive the object.
  explicit CTVX(CTVXServices* services = nullptr);
  CTVX(const CTVX&) = delete;
  CTVX& operator=(const CTVX&) = delete;
  virtual ~CTVX();

  // ---- Start-up and shut-down ----------------------------------------------------------------
  // 1 on success, 0 on failure.
  int Init(int first);
  int Shutdown();
  void AddDetailInfo(const char* text);
  // Hands a non-zero controller result to the controller interface's error hook.
  void OnControllerError(std::int32_t code);
  void CheckResult(std::int32_t code) {
    if (code != 0) OnControllerError(code);
  }

  // The bits of the installed card drivers, or -1 when they cannot be asked.
  int ProbeControllerDrivers();
  // The controller type's name (for logs) and firmware file.
  static const char* CtlTypeName(int type);
  static const char* FirmwareFileName(int type);
  // Makes the eight entries a permutation of 0-7 (see the source for the rule).
  static void MakeAxisMapPermutation(std::uint8_t map[8]);

  void GetConfig(TVXConfigBlock& out) const;
  void SetConfig(const TVXConfigBlock& in);
  // Sends the configuration to the controller (installing the block first when it is not the
  // manager's own); always 1, every failure is reported and the sequence goes on.
  int Config(const TVXConfigBlock& block);
  // Declares the CAN nodes of the block's slots to the controller (nodes made positive); the
  // result of the output refresh that follows.
  int ConfigureCANNodes(TVXConfigBlock& block);
  // Asks every CAN node for its state; nodes that do not answer are appended to text ("3, 5") and
  // made negative in the configuration. True when a node is missing.
  bool MissingCAN(std::string& text);

  // ---- Firmware and the support program -------------------------------------------------------
  // 1 when the card runs firmware that needs no load.
  int IsFirmwareAlive();
  // Kind 0: the firmware build; kind 4: the support program's version; 0 otherwise or on failure.
  std::uint32_t GetControllerVersion(int kind);
  // 1 when the firmware build is the expected one or listed as compatible.
  int CheckFirmwareVersions();
  // 1 when the firmware was loaded and accepted (by its build or by the operator).
  int ReloadFirmware();
  // 1 when the support program runs or none is configured.
  int StartSupportApp();
  int DownloadSupportApp(const char* path);
  // Waits while a controller program runs (2 s at most); false when it still runs.
  bool WaitWhileVORNExecutes();
  // The configuration's system stops end every program the controller runs: a support program
  // that ran on in the background from its start is run again once the configuration is sent.
  // 1 when it runs again or was not running, 0 when it could not be run.
  int RunSupportAppAgain();
  // VORNRun of the support program: the controller's answer, logged with the time it took when
  // it is a failure (-1 without a controller).
  std::int32_t RunSupportProgram();
  // The file a machine key names (default: defaultName): a full path as it stands, any other name
  // looked up in the machine, data and program folders. False when the key gives a full path
  // that does not come from the machine profile itself (the generated file may not name one).
  static bool ResolveControllerFile(const char* key, const char* defaultName, std::string& path);
  // The numbers of a setting's list ("0 1 2", commas and tabs also separate), at most count; a
  // word that is not a number ends the list.
  static std::vector<double> ParseNumberList(const std::string& text, std::size_t count);
  // The controller input an input-map entry names: entries 64-95 start at input 19, the others
  // count from 1.
  static int PhysicalInput(std::int32_t mapEntry) { return (mapEntry >= 64 && mapEntry <= 95) ? mapEntry - 45 : mapEntry - 1; }

  // ---- Spindle, overrides, backlash, compensation, probe captures, positions -----------------
  void SetSpindleSpeed(int speed);
  void SetSpindleOverride(double factor);
  double GetSpindleOverride() const { return m_dSpindleOverride; }
  int SpindleSpeedToOutput(int speed) const;
  void SetSpindleOutputValue(int value);
  void BuildSpindleCal();
  void SetFROFactor(double factor);
  double GetFROFactor() const { return m_dFROFactor; }
  void SetJogFactor(double factor);
  void EnableFRO(bool on);
  void SetBacklash(const double* values);
  void EnableCompTables(bool on);
  void EnablePrecisionModes(bool on);
  // table: forward values with the count first, optional reverse values.
  int LoadCompensationTable(int axis, const float* forward, const float* reverse, double increment,
                            double offset);
  double GetProbeCapture(int axis, bool clear);
  void SetProbeCaptures(const double* values);
  bool ClearProbeTrigger();
  bool IsProbeTriggered();
  double GetHomePosition(int axis);
  void SetPositions(const double* values);
  int GetPositions(double* out, std::uint32_t* changed);
  bool MoveZRelative(double distance, double speed);

  // ---- Outputs, interlocks, relay, drives, limit overrides -----------------------------------
  int SetOutput(int n, bool on);
  bool CanSetOutput(int n, bool on) const;
  bool IsOutputOn(int n) const;
  bool IsInputOn(int n) const;
  int RefreshOutputState(bool stepper);
  int SetPowerRelay(bool on);
  int EnableDrives(bool on, bool force);
  void ResetOutputs(bool drives);
  void StopSpindleOutputs();
  void CheckAutoAmpsOff(std::uint32_t coreStatus, std::uint32_t pendingWork);
  int SetStepperOutput(int index, bool on);
  int SetCANOutput(int slot, int bit, bool on);
  int SetHomeLimitOverride(int axis, int which, bool restore);
  int SetTripLimitOverride(int axis, int which, bool restore);
  bool OverrideTrippedLimits();
  void RestoreTripOverrides();

  // ---- Command queue and the service thread -------------------------------------------------
  // Each answers false when the ring is full (the caller retries later).
  bool QueueProfile(MoveProfileRecord* rec);
  bool QueueWaitMarker(int block);
  bool QueueOutput(int n, bool on, int flag);
  bool QueueSpindleSpeed(int speed);
  bool QueueSpindleSync(bool on, int channel, int axis, float ratio);
  bool QueueSpindleState(int state);
  int ResetMoveQueue();
  bool TakeCompletedMove();
  // At the program's end: whether the controller has made everything the run queued (the queue is
  // empty). When not, the fault is raised with a text that says what is left, logged, and the
  // line reached becomes the line of the first entry left.
  bool EverythingQueuedExecuted();
  void ClearCompletedCount();
  bool IsMotionActive();
  bool MotionsBuffered() const { return m_iMoveBufferSize - m_iBufferSpace != 0; }
  bool HasPendingGo() const { return m_iPendingGoAxisPlusOne != 0; }
  // Starts the service thread; false when it could not start. The thread registers itself with
  // the application (ControllerHost::RegisterThread) so that the program's end waits for it.
  // StopServiceThread sets the exit event and joins it.
  bool StartServiceThread();
  void StopServiceThread();
  // The service thread's priority: time-critical while a program runs, else highest. The thread
  // applies it at its next pass (a hint the system may refuse).
  void SetServiceTimeCritical(bool on);
  void ServicePass();
  int SetPendingGo(int axis);
  int IssuePendingGo();
  CommandRing& Queue() { return *m_pQueue; }
  CommandRing& PauseQueue() { return *m_pPauseQueue; }

  // ---- Pause, feedhold, resume, halt -----------------------------------------------------------
  int RequestPause(int feedhold);
  int RequestResume();
  bool IsPaused() const;
  void SwapQueues();
  void RestoreQueues();
  int SetFeedhold(int on);
  int HaltMotion(int abort);
  int WaitAxesStopped();
  void SetMode(std::int32_t mode);
  PauseStatus GetPauseStatus() const { return m_ePauseStatus; }

  // ---- Incident record and back-plot -----------------------------------------------------------
  // Appends the queue, pause and axis state to "DebugDetail.txt" in the logs folder (called by a
  // halt during a run when DumpDebug is set); nothing is written when the file cannot be opened.
  void DumpIncident();
  // True while the back-plot file of the run is open (application profile Debug/BackPlot).
  bool BackPlotOpen() const { return m_pBackPlot != nullptr; }

  // ---- Inputs and faults -----------------------------------------------------------------------
  // The text of the last road fault raised since the run started ("" when none): the
  // controller's error text of a refused command, or the failure of a controller that stopped
  // answering.
  std::string RoadFaultText();
  // The program line the controller has reached in this run (the line marker's index): that of
  // the last line marker retired, or of a move the controller refused; -1 before either. With moves
  // queued ahead, the run that a fault stops stops at this line.
  std::int32_t LineReached();
  // True from a call that found the controller unreachable until it answers again: the machine
  // is not homed and its positions are the last ones read.
  bool IsControllerLost() const { return m_bControllerLost.load(std::memory_order_acquire); }
  // True when the controller is lost, raising the loss now when a call of any thread has found it
  // unreachable since the service pass last read it (the service pass raises it at its next read).
  bool NoteControllerLost();
  // True once the controller was lost with its state (its driver found gone, or the card started
  // again) until the link is made again: a controller that answers again then is not the one
  // that was configured.
  bool IsLinkToReopen() const { return m_bReopenLink.load(std::memory_order_acquire); }
  // Makes the link to a lost controller again as the start makes it (the driver started again
  // when it is gone, the firmware loaded when the card lost it, the support program and the
  // configuration sent), when the controller was lost; 1 when it answers, 0 when it still cannot
  // be reached (the road fault text says why). A support program that did not run is shown to
  // the operator once the link's making has ended (its last attempt's failure).
  int ReopenLostController();
  // The end of the start: when a call of the start (from the first stage on) went unanswered
  // (the controller answered too late, and the calls after it were answered at once without it),
  // the link is made again as the start makes it, so that the controller holds the whole
  // configuration and the inputs are read; 1 when it does, 0 when it cannot be reached. The
  // operator reads no failure of the support program in the start that was made again, only
  // one of the start that ends it.
  int CompleteStart();
  // One poll of the card's inputs: maps, derives, runs the delays and raises faults; true when a
  // new fault was raised.
  bool PollStatus();
  // The value of logical input n by its map entry and the inputs as they stand.
  bool MappedInputValue(int n, std::int32_t entry);
  bool ReadInputDirect(int n);
  int StartInputDelay(int ms, int input);
  int CancelInputDelay(int input);
  // The built-in input processing, the input hook's starting value (I/O section held).
  static void DefaultInputHook(CTVX* tvx) { tvx->ProcessInputs(); }
  // Reads the input timers of section "TVXInTimers" when none are loaded.
  void LoadInputTimers();
  const std::vector<std::unique_ptr<CInputTimer>>& InputTimers() const { return m_InputTimers; }

  // ---- State handed to the other parts of the controller layer and to extensions -------------
  TvxSection& GetTVXCritSection() { return m_csTVX; }
  TvxSection& GetTVXIOCritSection() { return m_csIO; }
  Bits512& GetInputStateStruct() { return m_InputState; }
  Bits512& GetOutputStateStruct() { return m_OutputState; }
  ITVXWrapper* Wrapper() const { return m_pWrapper.get(); }
  CSpindle* Spindle() const { return m_pSpindle.get(); }
  TVXConfigBlock& Config() { return m_Config; }
  const SpindleCalTable& SpindleCal() const { return m_SpindleCal; }
  const std::string& SpindleSection() const { return m_strSpindleSection; }
  int NumAxes() const { return m_iNumAxes; }
  int NumAllAxes() const { return m_iNumAllAxes; }
  // The count of axes in use: the configured count, plus one while the servo spindle's axis is in
  // position control.
  void SetSpindleAxisInUse(bool inUse) { m_iNumAllAxes = m_iNumAxes + (inUse ? 1 : 0); }
  // The mode word with the bits set or cleared, applied as SetMode applies it (a run's start and end
  // among it); SetModeBits changes the word alone.
  void SetModeFlag(std::int32_t bits, bool on) { SetMode(on ? (m_iMode | bits) : (m_iMode & ~bits)); }
  void SetModeBits(std::int32_t bits, bool on) { m_iMode = on ? (m_iMode | bits) : (m_iMode & ~bits); }

  // Fields (the names the rest of the controller layer uses).
  std::int32_t m_iMode = 0;
  std::int32_t m_iOptions = 0;
  std::string m_strDetail;
  std::int32_t m_iCtlType = 0;
  std::uint8_t m_bUseCANOpen = 0;
  std::uint16_t m_wBoardAddress = 768;
  Bits512 m_OutputState{};
  Bits512 m_InputState{};
  std::int32_t m_iPrecisionAxes = 0;
  std::int32_t m_bInFeedHold = 0;
  std::uint16_t m_wLimitInputs = 0;
  std::uint8_t m_bSecondInputBank = 0;
  std::int32_t m_RemoteInputs[4] = {};
  std::int32_t m_RemoteOutputs[4] = {};
  std::uint16_t m_wHomeLimitOverride = 0;
  std::uint16_t m_wTripLimitOverride = 0;
  std::uint32_t m_dwFaultFlags = 0;
  std::int32_t m_bCompTablesOn = 0;
  double m_dSpindleOverride = 1.0;
  double m_dFROFactor = 1.0;
  double m_dJogFactor = 1.0;
  std::uint32_t m_dwRelayOnTick = 0;
  std::int32_t m_iSpindleSpeed = 0xFFFF;
  std::int32_t m_iSpindleOutputValue = 0xFFFF;
  std::int32_t m_iADCCount = 8;
  // The analogue channels the controller answered "Channel out of range" for: not asked again
  // until the channels are configured anew.
  std::uint8_t m_absentADC = 0;
  TVXConfigBlock m_Config;
  SpindleCalTable m_SpindleCal;
  std::int32_t m_iCompTableAxes = 0;
  std::int32_t m_bFirmwareReset = 0;
  // The support program ran on in the background after this start started it (or found it).
  std::uint8_t m_bSupportAppRunning = 0;
  // The operator's boxes of a support program that could not be run (held for a start made again).
  SupportAppReport m_supportAppReport;
  std::uint32_t m_dwSpindleLoadDeadline = 0xFFFFFFFFu;
  // Bit 0: the spindle outputs are to stop once the spindle has stopped turning.
  std::int32_t m_iSpindleFlags = 0;
  // The spindle speed the displays show (the encoder's, for a spindle that measures it) and the
  // display change bits (kDisplaySpindleSpeed: that speed changed).
  // The spindle may turn only with a tool in it (no setting names it yet: off).
  std::uint8_t m_bSpindleNeedsTool = 0;
  std::uint16_t m_wSpindleSpeedShown = 0;
  std::uint32_t m_dwDisplayChanges = 0;
  static constexpr std::uint32_t kDisplaySpindleSpeed = 1u << 11;
  std::uint8_t m_AxisMap[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  std::int32_t m_iAutoAmpsOffTime = 0;
  std::uint32_t m_dwAutoAmpsOffDeadline = 0;
  std::uint8_t m_bFirstPowerOnSeen = 0;
  // When set, the machine's power-on compares the rotary-axis input (35) with the axis count.
  std::uint8_t m_bDetectRotaryAxis = 0;
  std::int32_t m_iSpindleMasterChannel = -1;
  std::int32_t m_iSpindleAxis = -1;
  std::int32_t m_iErrorInput = 0;
  // Distance (in units) an axis may travel before its encoder count wraps; 0 when unknown.
  double m_dEncoderWrap[8] = {};
  float m_fLastCmdPos[4] = {};
  std::uint8_t m_bLastCmdKnown = 0;
  std::int32_t m_iMasterAxis = -1;
  std::int32_t m_iSlaveAxis = -1;
  double m_dMasterSlaveRatio = 1.0;
  double m_dMasterAxisOffset = 0.0;
  std::uint8_t m_bGoArmed = 1;

  // Service state (queue section).
  std::int32_t m_iMoveBufferSize = 64;
  std::int32_t m_iBufferSpace = 64;
  QueueEntry* m_pLastSentCommand = nullptr;
  std::int32_t m_iSendCursor = kQueueNoIndex;
  std::int32_t m_iCompleted = 0;
  std::int32_t m_iLineReached = -1;
  std::int32_t m_iServicePass = 0;
  std::int32_t m_iPendingGoAxisPlusOne = 0;
  std::int32_t m_iGoCountdown = 0;
  std::int32_t m_iFourthAxis = -1;

  // Pause state (pause section).
  PauseStatus m_ePauseStatus = PS_NORMAL_OR_PAUSED;
  std::int32_t m_bQueuesSwapped = 0;
  std::int32_t PauseRequested = 0;
  std::int32_t SnglStepPauseReq = 0;
  std::int32_t FeedHoldRequested = 0;
  std::int32_t ResumeFromPOrF = 0;
  std::int32_t PausedWithCommand = 0;
  std::int32_t m_bErrorInputsRedirected = 0;
  std::uint32_t m_bAxesToStop = 0;

  // Input state of the poll (I/O section).
  std::uint64_t m_qwRawInputs = 0;
  Bits512 m_PrevInputState{};
  Bits512 m_PrevOutputState{};
  Bits512 m_InputChanged{};
  Bits512 m_OutputChanged{};
  struct OneShotTimer {
    std::int32_t input;
    std::uint32_t deadline;
  };
  OneShotTimer m_OneShotTimers[4] = {};
  std::int32_t m_bSpindleStopPending = 0;
  std::vector<std::unique_ptr<CInputTimer>> m_InputTimers;
  // Analogue values: channels 0-7 as read, higher indices written by the evaluators (8: feedrate
  // override percent, 9: spindle override percent); m_ADCChanged has a bit per changed index.
  static constexpr int kADCValues = kADCValueCount;
  std::uint16_t m_ADCValues[kADCValues] = {};
  std::uint32_t m_ADCChanged = 0;
  // Called during input polling (controller section), output refresh (controller section) and
  // input processing (I/O section).
  TvxHook m_pfnPollHook = nullptr;
  TvxHook m_pfnOutputHook = nullptr;
  TvxHook m_pfnInputHook = &CTVX::DefaultInputHook;
  std::uint32_t m_dwNextAsyncCheck = 0;
  std::int32_t m_iLastMiscError = 0;

 private:
  void CreateSpindle();
  bool SpindleUsesAxis() const;
  bool SpindleActive() const;
  int FirmwareBuildAccepted(std::int32_t actual, std::int32_t expected);
  void ShiftAxisEntries(float values[8]) const;
  bool FeedholdOfRunInForce() const;
  void WaitSinceRelay(int delayMs);
  // After a cancel of enabled drives: waits until each of the first `axes` mapped axes answers
  // idle (a cancelled drive stops before it takes a move again), at most a bounded time.
  void WaitIdleAfterCancel(int axes);
  // Service pass steps.
  void ProcessInputs();
  bool CheckFaults();
  // Raises kTvxFaultControllerLost when the result says the controller cannot be reached (true).
  bool ControllerLost(std::int32_t result);
  // The service thread's step while the controller is lost: asks it again about once a second,
  // and raises kTvxFaultControllerLost until it answers (true once it does).
  bool ProbeLostController();
  // The first start stage's connection and firmware check (Init (1)): 0 when it failed. Reopening
  // a lost controller's link, the card's news that it was started again is taken first.
  int ConnectAndCheckFirmware(bool reopening);
  // ReopenLostController's making of the link, before the support program's failure is shown.
  int MakeLinkAgain();
  // Asks the controller once on a link made again: an answer that the card was started afresh
  // (the link's driver started again) is what the reopening expects, not a new loss.
  void TakeCardStartedAgain();
  // Raises the fault a failed send of a queued command stands for.
  void CommandRefused(std::int32_t result);
  // As a run starts: forgets the last road fault's text, and raises the E-stop fault when the
  // E-stop input reads pressed.
  void RoadFaultsAtRunStart();
  std::uint32_t CheckAsyncErrors();
  // For a controller without an asynchronous-error record: the axis errors it lists (a limit hit
  // during a move, for one). Each on an axis of the machine is logged; the first raises
  // kTvxFaultCommandRefused with the controller's code and text, as a refused command does; then
  // those axes' errors are cleared on the controller, as the record is.
  std::uint32_t CheckActiveAxisErrors();
  // The controller's axis error for motion it aborted, or stopped at a host's stop.
  static constexpr std::int32_t kAxisErrorMotionAborted = 10000;
  // "Controller error CODE on Axis AXIS: TEXT", with the controller's own text of the code; for
  // motion stopped because another program that had set the axes moving went away, that cause.
  std::string AxisErrorText(std::int32_t code, int axis);
  // Where a move buffer that emptied with every axis idle left the axes the last move sent (a line
  // or an arc) takes. The controller reads an axis idle once its profile has ended, while the servo
  // still brings it onto the end for a few samples. (Controller section.)
  enum class LastMoveEnd {
    // On its end: each axis on the count nearest it, or standing still within kRestCounts of it
    // since kStandMs (a loop that rests a count off).
    kDone,
    // Within kEndCounts of its end and still coming onto it: not done yet.
    kSettling,
    // Dropped: the controller reads a drive off or names another move as the last it retired, or
    // the axes stand short of the end (beyond kEndCounts, or at rest beyond kRestCounts). The
    // fault is raised with the controller's text for it, and the moves are not done.
    kDropped,
  };
  LastMoveEnd LastMovesEnd(const MoveProfileRecord& last);
  // Whether the controller reports the move as the last one it retired from the move buffer it went
  // to (where the path can read it); *id: the one it reports.
  enum class RetiredLast { kThis, kAnother, kUnknown };
  RetiredLast RetiredLastOf(const MoveProfileRecord& rec, std::int32_t* id);
  // The physical axes whose groups' move buffers may hold the move (1 or 2 of them).
  int BufferAxesOf(const MoveProfileRecord& rec, std::int32_t axes[2]) const;
  // The controller holds move `head` in the buffer of the axis's group: false (the moves raised as
  // dropped) when it names as the last it retired a move sent earlier than the last one sent
  // before the head, which it dropped and then took the moves sent since. (Controller section.)
  bool RetiredInOrder(std::int32_t axis, std::int32_t head);
  // The controller's text for moves it dropped: a drive it reads off, else the motion it aborted on
  // an axis the executing move moved among `sent` (else `fallbackAxis`). DriveOffText: the first
  // part alone, empty while every drive is on.
  std::string DriveOffText();
  // The axes (logical, a bit each) a line or arc sends to its end.
  std::uint32_t SentAxesOf(const MoveProfileRecord& rec) const;
  std::string DroppedMovesText(const MoveProfileRecord* executing, std::uint32_t sent, int fallbackAxis);
  // The record of the queued move sent with the identifier, or null (queue section).
  const MoveProfileRecord* SentMove(std::int32_t id);
  // Moves dropped: the run's line is the line of the move the controller was executing (the one it
  // names as the last it retired), when it is still queued; the line markers ahead of it may not
  // have been taken yet, when it had only just begun.
  void StopLineOfMove(std::int32_t id);
  void StopLineOfDroppedMoves(const MoveProfileRecord& last);
  // Raises the run's fault for moves the controller dropped, with the text, logged (kDropped).
  LastMoveEnd MovesDropped(std::string text);
  bool InputChanged(int n) const;
  bool ComputeInputChanges();
  void PauseRequestStep();
  // A pause during a run: the moves sent behind the running one are taken back from the controller.
  void TakeBackMovesAhead();
  // Suspends the axes (those of a run's moves with run; not again when suspended), stops each
  // where it comes to rest (an ABORT past the stop budget), which ends the controller's moves, and
  // lets the suspension go.
  void StopAxesWhereTheyRest(bool run, bool suspended = false);
  void SuspendAxes(bool run);
  // A halt's first command, sent without the sections: ABORT with abort, else the axes suspended
  // (false when nothing was sent: no controller, or a run's feedhold, which keeps them suspended).
  bool StopAtOnce(int abort);
  // A halt is on its way: the service pass sends nothing more and its waits give way.
  bool HaltPending() const { return m_bHaltPending.load(std::memory_order_acquire); }
  // Waits until the axis is idle or (unless idleOnly) its speed is within the tolerance; false when
  // the stop budget, counted from start, runs out first.
  bool AxisComesToRest(int axis, std::uint64_t start, bool idleOnly = false);
  // Follows the controller's move buffer and takes the moves it reports done as completed. True
  // when the moves sent so far are made or still held by the controller, so that more may be sent:
  // false while its buffer reads empty before they are judged made, and when it dropped them.
  bool TrackMoveBuffer();
  // A move the controller refused as an axis of it could take none (its drive off, in error or
  // stopping) while it held moves sent before: the moves it holds say what happened, and nothing
  // more is sent. Held: the refusal is kept aside (false: it stops the run now, as any refusal).
  bool HoldRefusal(QueueEntry& entry, std::int32_t result);
  // A kept refusal ends with the moves before it: dropped, their fault stops the run; made (or held
  // without progress for the stop budget), the refusal does, at its move's line. (Service pass.)
  void SettleHeldRefusal();
  void MarkCompletedUpTo(std::int32_t id);
  bool SendQueued();
  QueueEntry* NextSendable();
  // The line of the last line marker queued ahead of the entry (queue section).
  std::int32_t LineOfQueuedEntry(const QueueEntry* entry);
  bool IsBlocking(const QueueEntry& e) const;
  std::int32_t SendCommand(QueueEntry& entry);
  std::int32_t SendArc(MoveProfileRecord& rec, int contour);
  std::int32_t SendSpindleHoming(MoveProfileRecord& rec, const ServoSpindleSettings& servo);
  std::int32_t SendSpindlePositioning(MoveProfileRecord& rec, const ServoSpindleSettings& servo);
  std::int32_t doVectorA(MoveProfileRecord& rec, int n, std::int32_t* axes, double* positions, int mask);
  int NextContourClass(const QueueEntry& sending);
  // Whether a line or arc waits for the next pass: while a run goes on, a move with nothing
  // queued behind it is sent one pass later, so that its contouring knows the move after it.
  bool WaitsForTheNextMove(QueueEntry& entry);
  void RetireCompleted(bool all = false);
  void OnRetired(QueueEntry& e);
  void ProcessNonMotion();
  void PauseCompletionStep();
  void ResumeStep();
  void RunStart();
  void RunEnd();
  void ServiceThreadProc();
  double ReversedIf(int physical, double v) const { return m_Config.bAxisReversed[physical] ? -v : v; }
  int SetLimitOverride(std::uint16_t& own, std::uint16_t other, int axis, int which, bool restore);
  void OpenBackPlot();
  void CloseBackPlot();
  void BackPlotArc(double angle, int p1, int p2, double end1, double end2, double c1, double c2);

  CTVXServices& m_services;
  // Taken in this order: controller, queue, pause; the I/O section alone or innermost.
  TvxSection m_csQueue;
  TvxSection m_csPause;
  TvxSection m_csTVX;
  TvxSection m_csIO;
  std::unique_ptr<CommandRing> m_pQueue;
  std::unique_ptr<CommandRing> m_pPauseQueue;
  struct ServiceThread;
  std::unique_ptr<ServiceThread> m_pService;
  std::unique_ptr<ITVXWrapper> m_pWrapper;
  std::unique_ptr<CSpindle> m_pSpindle;
  std::string m_strSpindleSection = "Spindle";
  int m_iNumAxes = 3;
  int m_iNumAllAxes = 3;
  double m_lastPositions[8] = {};
  bool m_lastPositionsKnown = false;
  // The last move's axes seen settling onto its end (controller section): that move, where they
  // stood (the first four axes) and since when (process clock).
  struct SettleNote {
    std::int32_t id = 0;
    double at[4] = {};
    std::uint64_t sinceMs = 0;
    bool noted = false;
  };
  SettleNote m_settle;
  // A refusal kept aside (HoldRefusal; queue section): the refused move, the controller's result,
  // the move it held last seen at the head of its buffer and since when (process clock).
  struct HeldRefusal {
    QueueEntry* entry = nullptr;
    std::int32_t result = 0;
    std::int32_t head = 0;
    std::uint64_t sinceMs = 0;
  };
  HeldRefusal m_heldRefusal;
  std::FILE* m_pBackPlot = nullptr;  // controller section
  std::string m_strRoadFault;        // I/O section
  std::atomic<bool> m_bControllerLost{false};
  std::atomic<bool> m_bHaltPending{false};
  std::atomic<std::uint64_t> m_qwNextProbeMs{0};
  std::atomic<bool> m_bReopenLink{false};
  // The count of the controller's lapses as the start began (controller_reach::Lapses).
  std::uint64_t m_qwStartLapses = 0;
  // Held while the link is made again, and by the service thread's probe of a lost controller
  // for its one call: the two never use the link at once, and a probe never reads the link a
  // reopening has half made (nor takes its answer as a second recovery).
  std::mutex m_mxReopen;
};

}  // namespace veld
