#pragma once
// The machine-control core: the one record that holds the machine state, the run state, the
// driver table in force, the interpreter, the tool changer and the position publisher. It is a
// plain record manipulated by free functions prefixed ctl_; it has no virtual operations of its
// own (the driver table plays that role). ctl_init fills it for a control type, ctl_free tears it
// down, and every other module reaches it through ctl_get_core.
//
// Threads: the UI thread, the run thread, the jog monitor and the status poller share the core.
// The words they coordinate through (status word, status code, pending-work word, stop flags,
// node counters and the other flags marked atomic below) are atomic; the status poll (driver slot
// 1) runs under pollLock and the status read (slot 25) under statusLock.

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "VELDMARK/core/Bits512.h"
#include "VELDMARK/core/CtlDriverTable.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/NcVarMap.h"
#include "platform/sys/Sync.h"

namespace vm::sys {
class Event;
}  // namespace vm::sys

namespace veld {

struct NcInterpreter;
struct NcErrorRecord;
struct NcContext;
struct NcBlockList;
class CATC;
class CTextSource;
class PosPublisher;
class CVisionClient;
struct CtlNameMap;

// ---- Status word bits ----------------------------------------------------------------------
inline constexpr uint32_t kStFeedholdRequest = 0x1;
inline constexpr uint32_t kStSingleStep = 0x2;
inline constexpr uint32_t kStSoftLimits = 0x4;
inline constexpr uint32_t kStOptionalSkip = 0x8;
inline constexpr uint32_t kStOptionalStop = 0x10;
inline constexpr uint32_t kStSpindleDisabled = 0x80;
inline constexpr uint32_t kStDrain = 0x100;
inline constexpr uint32_t kStFeedOverride = 0x200;
inline constexpr uint32_t kStSubPrograms = 0x400;
inline constexpr uint32_t kStVerifyWhileRunning = 0x800;
inline constexpr uint32_t kStSpindleOverrideOff = 0x1000;
inline constexpr uint32_t kStJogMode = 0x2000;
inline constexpr uint32_t kStRunning = 0x4000;
inline constexpr uint32_t kStFeedholdActive = 0x8000;
inline constexpr uint32_t kStFeedholdPaused = 0x20000;
inline constexpr uint32_t kStSplitRapids = 0x40000;
inline constexpr uint32_t kStRestoreUnits = 0x80000;
inline constexpr uint32_t kStWarningsAsErrors = 0x100000;
inline constexpr uint32_t kStRealRapidOption = 0x200000;
inline constexpr uint32_t kStInternalRun = 0x400000;
inline constexpr uint32_t kStHomed = 0x800000;
inline constexpr uint32_t kStVerify = 0x2000000;
inline constexpr uint32_t kStPaused = 0x4000000;
inline constexpr uint32_t kStWaitAnswer = 0x8000000;
inline constexpr uint32_t kStHandlerFlag = 0x10000000;
inline constexpr uint32_t kStArcCentresAbsolute = 0x20000000;
inline constexpr uint32_t kStInterpHeld = 0x40000000;
// The bits kept by the machine key `Flags`.
inline constexpr uint32_t kStPersistedMask = 0x213d0c04;

// ---- Pending-work word bits ----------------------------------------------------------------
inline constexpr uint32_t kPwNodeCompleted = 0x2;
inline constexpr uint32_t kPwInterpDone = 0x4;
inline constexpr uint32_t kPwMetricAtStart = 0x8;
inline constexpr uint32_t kPwOffsetsChanged = 0x10;
inline constexpr uint32_t kPwCap4AtStart = 0x20;
inline constexpr uint32_t kPwArcAbsAtStart = 0x40;
inline constexpr uint32_t kPwOverridesOff = 0x100;
inline constexpr uint32_t kPw200 = 0x200;
inline constexpr uint32_t kPw400 = 0x400;
inline constexpr uint32_t kPwRunEndProcessed = 0x800;

// ---- Capabilities bits ---------------------------------------------------------------------
inline constexpr uint32_t kCapPause = 0x2;
inline constexpr uint32_t kCap4 = 0x4;
inline constexpr uint32_t kCapAtc = 0x40;
inline constexpr uint32_t kCapJogWhilePaused = 0x200;
inline constexpr uint32_t kCapOutputsWhilePaused = 0x400;

// ---- Stop flags ----------------------------------------------------------------------------
inline constexpr uint8_t kStopRequested = 0x1;
inline constexpr uint8_t kStopAmpsOn = 0x2;

// Control types of ctl_init.
inline constexpr int kCtlTypeSimulation = 0;
inline constexpr int kCtlTypeReal = 4;

// Controller kinds (set by the driver install).
inline constexpr uint8_t kCtlKindSimulation = 3;
inline constexpr uint8_t kCtlKindReal = 2;

// ---- Status codes --------------------------------------------------------------------------
enum CtlStatusCode : uint8_t {
  kCtlNone = 0,
  kCtlNormalStop = 1,
  kCtlOperatorStop = 2,
  kCtlEmergencyStop = 3,
  kCtlSoftLimit = 4,
  kCtlHardLimit = 5,
  kCtlPositiveLimit = 6,
  kCtlNegativeLimit = 7,
  kCtlFollowingError = 8,
  kCtlDriveOverheat = 9,
  kCtlUnknownError = 10,
  kCtlControllerError = 11,
  kCtlChainError = 12,
  kCtlSubParseError = 13,
  kCtlInvalidSub = 14,
  kCtlM99Main = 15,
  kCtlGotoNotFound = 16,
  kCtlDuplicateSub = 17,
  kCtlTooManySubs = 18,
  kCtlSubDepth = 19,
  kCtlSubNotFound = 20,
  kCtlSubsDisabled = 21,
  kCtlCommsError = 22,
  kCtlShieldOpen = 23,
  kCtlPreparedError = 27,
  kCtlErrorRecord = 28,
  kCtlAtcError = 53,
  kCtlLastCode = 57,
};

// Copies the text of a status code into buffer (at least 256 bytes) and returns buffer. Codes
// above 57 read as code 10; codes without a text give the empty text.
char* ctl_status_text(int code, char* buffer);

// ---- Records -------------------------------------------------------------------------------
struct CtlAxis {
  uint8_t letter = 0;  // `ID`
  uint8_t index = 0;
  uint8_t bit = 0;  // 1 << index
  double pos = 0;   // machine coordinates, written under the core's pollLock
  uint8_t stalePos = 0;
  double stroke = 0;
  double softLimNeg = 0;
  double softLimPos = 0;
  std::atomic<int32_t> positionChanged{0};  // a new position must be published
  int32_t moving = 0;                       // simulation
  void* motion = nullptr;                   // the simulation's per-axis motion record
  int32_t homeNegDir = 0;
  double minFeed = 0;
  double maxFeed = 0;
};

struct CtlInputMapEntry {
  uint32_t mapTo = 0;   // controller bit
  uint16_t image = 0;   // indicator image (`TBBtn`)
};

struct CtlOutputMapEntry {
  uint32_t mapTo = 0;
  uint16_t image = 0;
  int32_t controlInput = 0;
};

struct CtlFeedRecord {
  double linearFeed = 0;
  double rapidFeed = 0;
  double maxFeed = 0;
  double minFeed = 0;
  double minDist = 0;
  uint8_t quadrantAxes[32] = {};
  uint8_t quadrantNeg[32] = {};
};

// A hook registered for the interpreter's custom codes: group 0 = M group 11, 1 = M group 12;
// code 0-15. The handler gets (stage 0-4, context, block list) and answers 0, 2049, 2050 or an
// error code.
using CtlCustomCodeHandler = int (*)(int stage, NcContext* context, NcBlockList* list);
struct CtlCustomCode {
  int32_t group = 0;
  int32_t code = 0;
  CtlCustomCodeHandler handler = nullptr;
};

using CtlHandlerTable = std::array<CtlTypeHandler, 77>;
using CtlExpandTable = std::array<NcExpandHandler, 77>;

// One named output file of the running program (NamedFile_* functions): files are opened by
// name on first use and stay open in the core's list until a record closes them or the run ends.
struct CtlNamedFile {
  CtlNamedFile* next = nullptr;
  std::string name;  // as the program wrote it
  int32_t kind = 0;  // 0: opened for the program (the only kind closed by the list's owners)
  std::FILE* file = nullptr;
};

// The passes of the running program that named-file records report: counted by program repeats.
struct CtlPassRecord {
  bool started = false;            // the clock below has been started by a run
  int32_t count = 0;               // passes completed
  uint32_t totalSeconds = 0;       // seconds from the first start to the end of the last pass
  uint32_t passStartSecond = 0;    // second at which the current pass started
  uint32_t firstStartSecond = 0;   // second of the first start
};

// Number of entries of each name map (input names, input on texts, input off texts, output
// names, output on texts, output off texts).
enum CtlNameMapKind : int {
  kMapInputNames = 0,
  kMapInputOn,
  kMapInputOff,
  kMapOutputNames,
  kMapOutputOn,
  kMapOutputOff,
  kNameMapCount,
};

// The motion block of the active node as other threads may read it (the node and its block
// belong to the run thread).
struct CtlActiveBlock {
  int32_t type = 0;  // 0: no active block
  bool hasFeed = false;
  double feed = 0;
  uint8_t targetMask = 0;  // bits 0-3: axes of target that the block sets (0: no target)
  double target[4] = {};
};

// Every field starts zero (empty): the configuration load gives them their values and defaults.
struct CtlCore {
  CtlCore();
  ~CtlCore();
  CtlCore(const CtlCore&) = delete;
  CtlCore& operator=(const CtlCore&) = delete;

  CtlDriverTable* driver = nullptr;  // the table in force
  CTextSource* textSource = nullptr;
  std::string description;  // `Desc`
  uint8_t controllerKind = 0;
  uint8_t axisCount = 0;  // `NumAxes`, kept across ctl_init
  std::unique_ptr<CtlAxis[]> axes;  // axisCount records
  char axisLetters[5] = {};
  uint8_t continuousJog = 0;
  std::atomic<uint32_t> capabilities{0};
  std::atomic<uint32_t> statusWord{0};
  uint8_t units = 0;  // 0 inch, 1 millimetre
  uint8_t ioCapabilities = 0;
  std::vector<CtlInputMapEntry> inputMap;
  std::vector<CtlOutputMapEntry> outputMap;
  CtlFeedRecord feeds;
  std::atomic<uint8_t> limitHitAxes{0};
  std::atomic<uint8_t> limitHitDirection{0};
  const char* commentChars = nullptr;  // owned by the interpreter
  std::atomic<uint8_t> statusCode{0};
  int32_t stopColumn = 0;  // counted from 1 (0: the line, no column)
  int32_t motionNodeLimit = 0;
  std::atomic<int32_t> motionNodesOut{0};
  std::atomic<int32_t> nodesOut{0};
  CtlNodeList readyList{};
  CtlNodeList sentList{};
  CtlMotionNode* lastPrepared = nullptr;
  CtlMotionNode* activeNode = nullptr;
  int32_t stopLine = 0;
  int32_t currentTool = 0;
  int32_t startLine = 0;
  NcInterpreter* interpreter = nullptr;
  std::string codeFileName;
  std::vector<std::array<double, 4>> coordSystems;  // NumCoordSys + 1 rows; row 0 all zero
  double totalOffset[4] = {};
  double g92Offset[4] = {};
  void* controllerData = nullptr;  // owned by the controller layer
  std::atomic<uint32_t> interlocks{0};
  double defaultRunFeed = 0;
  // Run-start values of the interpreter: arc resolution (degrees per segment, never 0;
  // `ArcResolution`), default return distance (`ReturnDistance`), part radius of the fourth axis
  // (`PartRadius`), and G43/G44 applying no offset (`G43NoOffset` non-zero).
  double arcResolution = 5;
  double returnDistance = 0;
  double partRadius = 0;
  int32_t toolLengthNoOffset = 0;
  double homingFeeds[6] = {};
  uint8_t homingOrder[4] = {};
  CTextSource* spareTextSource = nullptr;
  double refPoint[4] = {};
  uint8_t refCheckAxes = 0;
  double refPointTol = 0;
  double currentPos[4] = {};
  std::atomic<uint8_t> stopFlags{0};
  double scale[4] = {};
  NcErrorRecord* errorRecord = nullptr;  // of a stop with status 28, owned until the run ends
  std::unique_ptr<CtlHandlerTable> handlers;
  std::vector<CtlCustomCode> customCodes;
  std::vector<double> toolOffsets;  // 200 registers; register 0 is always 0
  int32_t pausePending = 0;
  std::atomic<int32_t> refreshWanted{0};
  std::atomic<int32_t> outputsChanged{0};
  std::atomic<int32_t> limitOverride{0};
  std::atomic<int32_t> softLimitOverride{0};
  int32_t nodeLimit = 0;
  std::atomic<int32_t> estimating{0};
  std::unique_ptr<CtlExpandTable> expanders;
  int32_t keepAmps = 0;
  int32_t keepOutputs = 0;
  double rotaryFactor = 0;
  double arcRadiusTol = 0;
  double feedOverride = 0;
  double m6Retract[2] = {};
  double backlash[4] = {};
  double backlashFeed = 0;
  double defaultLFactor = 0;
  int32_t currentCoordSys = 0;
  CATC* atc = nullptr;  // owned; deleted through the tooling services
  // The controller layer's rigid tapping (canned cycle kind 13), none when the machine cannot tap;
  // and the commanded spindle angle in degrees (false when it is not known).
  int (*rigidTap)(NcInterpreter* interp, NcBlock* cycle) = nullptr;
  bool (*spindleAngle)(CtlCore* core, double* degrees) = nullptr;
  std::unique_ptr<PosPublisher> publisher;
  double jogStep = 0;
  void* estimateRecord = nullptr;
  std::atomic<uint32_t> pendingWork{0};
  int32_t activeOffset = 0;
  int32_t refPointDelay = 0;
  Bits512 inputStates{};
  Bits512 validInputs{};
  Bits512 outputStates{};
  Bits512 validOutputs{};
  std::unique_ptr<CtlNameMap> nameMaps[kNameMapCount];
  double lastMoveTarget[4] = {};
  int32_t lastMotionType = 0;
  int32_t coordSysCount = 0;
  std::atomic<uint32_t> auxFlags{0};
  // Set between the tool-change bracket blocks of a changer's sequence (nc_toolchange_bracket).
  std::atomic<int32_t> inToolChange{0};
  std::string spindleSection;
  double spindleSpeed = 0;
  double maxSpindleSpeed = 0;
  double minSpindleSpeed = 0;
  double spindleOverride = 0;
  int32_t spindleStartWait = 0;
  std::atomic<uint32_t> spindleAtSpeedTime{0};
  int32_t spinUpTime = 0;
  std::atomic<int32_t> spindleMode{0};
  uint32_t spindleFlags = 0;
  std::vector<uint16_t> resetAfterRunOutputs;  // `AuxResetOutputs`
  double jogOverride = 0;
  CVisionClient* visionClient = nullptr;
  Bits512 resetOutputs{};
  std::unique_ptr<std::vector<CTextSource*>> textSourceStack;
  int32_t noJogUntilHomed = 0;

  // Named output files of the running program and the pass data their records read.
  CtlNamedFile* namedFiles = nullptr;
  CtlPassRecord passes;

  // The macro variables (#100-#149 kept for the process, #500-#531 also across starts).
  NcVarMap macroVars;

  // Interpreter settings read by ctl_init (section `FlowCtl` and `SoftLimitTol`).
  int32_t maxSubs = 0;
  int32_t maxSubDepth = 0;
  double softLimitTol = 0;

  // The status poll (slot 1) runs under pollLock, the status read (slot 25) under statusLock.
  vm::sys::CriticalSection pollLock;
  vm::sys::CriticalSection statusLock;

  // What the active node carries, kept by ctl_set_active_node under its lock.
  vm::sys::CriticalSection activeBlockLock;
  CtlActiveBlock activeBlock;

  // Set (auto-reset) when something the run thread may be waiting for has changed: a pause, a
  // hold or an awaited answer ended, the run's status code or its end. The run thread waits on it
  // instead of polling the status word.
  std::unique_ptr<vm::sys::Event> runWake;
};

// ---- Core object ---------------------------------------------------------------------------
// The one core, or null until ctl_init has run.
CtlCore* ctl_get_core();
// Fills the core for a control type: 0 the simulation control, 4 the real controller; any other
// type fails before anything else is done.
bool ctl_init(CtlCore* core, int controlType);
// Tears the core down; the result is that of driver slot 0.
int ctl_free(CtlCore* core);
// The status code kept from the last run of program lines (0 after a normal end or code 1).
int ctl_last_run_status();
void ctl_set_last_run_status(int code);

// Status word: ctl_set_status_flag answers the new word, or 0 when slot 57 refuses.
uint32_t ctl_set_status_flag(CtlCore* core, uint32_t bits, bool on);
void ctl_put_status_word(CtlCore* core, uint32_t word);
inline uint32_t ctl_status(const CtlCore* core) {
  return core->statusWord.load(std::memory_order_acquire);
}
inline int ctl_status_code(const CtlCore* core) {
  return core->statusCode.load(std::memory_order_acquire);
}
void ctl_set_status_code(CtlCore* core, int code);
// Sets the code only when none is set.
void ctl_set_status_code_if_none(CtlCore* core, int code);
// Wakes the run thread of the core (its runWake event). ctl_set_status_flag clearing bits and the
// status code setters do it themselves; code that clears a pause, hold or wait bit of the status
// word directly calls it after.
void ctl_wake_run(CtlCore* core);

bool ctl_add_custom_code(CtlCore* core, int group, int code, CtlCustomCodeHandler handler);
uint32_t ctl_set_pending_flags(CtlCore* core, uint32_t bits, bool on);
// After slot 65 accepts (an empty slot accepts); the refused change leaves the word as it was.
uint32_t ctl_set_aux_flags(CtlCore* core, uint32_t bits, bool on);
uint8_t ctl_set_stop_flags(CtlCore* core, uint8_t bits, bool on);

// The text a name map holds for a controller bit, or its default text.
const char* ctl_name_map_text(const CtlCore* core, int map, uint32_t bit);
void ctl_name_map_set(CtlCore* core, int map, uint32_t bit, const char* text);

// ---- Machine actions through the driver table ----------------------------------------------
int ctl_update_status(CtlCore* core);  // slot 1 under pollLock
int ctl_poll(CtlCore* core);           // slot 25 under statusLock
int ctl_stop(CtlCore* core);
int ctl_halt(CtlCore* core);
int ctl_enable_amps(CtlCore* core, bool on);
int ctl_axes_moving(CtlCore* core, int mask);
int ctl_jog_start(CtlCore* core, int axisMask, int directionMask);
int ctl_jog_stop(CtlCore* core);
void ctl_set_units(CtlCore* core, int units);
int ctl_move_to(CtlCore* core, const double pos[4], double feed);
int ctl_set_output(CtlCore* core, int output, bool on);
bool ctl_output_allowed(CtlCore* core, int output);
bool ctl_wait_spindle_start(CtlCore* core);
void ctl_restart_spindle_wait(CtlCore* core);
int ctl_clear_errors(CtlCore* core);
void ctl_set_spindle_speed(CtlCore* core, double speed);
bool ctl_reset_after_error(CtlCore* core);
int ctl_driver_check(CtlCore* core);
int ctl_begin_jog(CtlCore* core);
int ctl_end_jog(CtlCore* core);
bool ctl_stop_check(CtlCore* core);
int ctl_enable_feed_override(CtlCore* core, bool on);
int ctl_set_homed(CtlCore* core, bool homed);
bool ctl_refresh_homed(CtlCore* core);
bool ctl_spindle_available(CtlCore* core);
int ctl_driver_query(CtlCore* core, int value);
void ctl_set_backlash(CtlCore* core, const double distances[4], double feed);
void ctl_set_feed_override(CtlCore* core, double factor);
void ctl_set_spindle_override(CtlCore* core, double factor);
int ctl_driver_finish(CtlCore* core);
int ctl_driver_call63(CtlCore* core, const Bits512* outputs);
int ctl_show_control_details(CtlCore* core, bool onlyAsk);
bool ctl_set_mode(CtlCore* core, int mode);
int ctl_get_mode(const CtlCore* core);
int ctl_home_machine(CtlCore* core);
int ctl_driver_call70(CtlCore* core, int value);
int ctl_driver_call71(CtlCore* core, double angle, double rate);
int ctl_spindle_dialog(CtlCore* core);
void ctl_set_jog_override(CtlCore* core, double percent);
// Special variables of the interpreter.
int ctl_var_read(CtlCore* core, const char** cursor, double* value);
int ctl_var_name(CtlCore* core, const char** cursor, char* text256);
int ctl_var_write(CtlCore* core, const char** cursor, const char* valueText);

// ---- The active node ----------------------------------------------------------------------
// Makes the node (null: none) the active one and notes its block for ctl_active_block.
void ctl_set_active_node(CtlCore* core, CtlMotionNode* node);
// The block of the active node as last noted; any thread.
CtlActiveBlock ctl_active_block(CtlCore* core);

// ---- Position publishing --------------------------------------------------------------------
void ctl_publish_positions(CtlCore* core, int axisMask);
void ctl_publish_if_dirty(CtlCore* core);

}  // namespace veld
