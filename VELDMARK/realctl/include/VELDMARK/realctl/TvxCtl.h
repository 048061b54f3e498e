#pragma once
// The real controller (control type 4) as the core's driver table: the per-core context that links
// the core to its controller manager, the two start-up stages and the table's operations.

#include <atomic>
#include <cstdint>
#include <memory>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/core/CtlDriverTable.h"

namespace veld {

struct CtlCore;
struct CtlMotionNode;
class CTVX;
class CTVXServices;

// One per core, reached through the core's controller data.
struct TvxCtlContext {
  std::unique_ptr<CTVX> manager;
  // Identifier of the next motion record queued (1 to 32000, restarting at 2).
  std::uint16_t nextMoveId = 1;
  // The identifier kept while a pause lasts.
  std::uint16_t savedMoveId = 0;
  double lastDirection[4] = {};
  std::int32_t lastBlendable = 0;
  std::uint8_t lastAxisMask = 0;
  // Set by the status poll whenever the probe contact (input 118) reads off.
  std::int32_t probePresent = 0;
  std::int32_t probeWarningShown = 0;
  // Axes with a following error, from the manager's fault word.
  std::uint8_t followingErrorAxes = 0;
  // The operator has been told that the machine's reference went with the controller, while no
  // run was under way (until the machine is homed again).
  std::atomic<bool> referenceLossShown{false};
  // Nesting of single-node execution blocks (no look-ahead while above 0).
  int singleNodeDepth = 0;
  // The node whose callback block runs (set around each call of a callback on the run thread),
  // so that callbacks of this layer reach their node's flags and motion record.
  CtlMotionNode* callbackNode = nullptr;
  // Per axis the smallest position seen by the failed captures of a digitised point.
  double digitiseBox[4] = {};
  // Records of the moves made outside a program, used in turn: the manager holds a queued record
  // until it is sent, while the node that carried it is back in the pool.
  static constexpr int kImmediateRecords = 32;
  MoveProfileRecord immediateRecords[kImmediateRecords];
  unsigned nextImmediate = 0;
};

// Values read by the second start-up stage.
struct TvxCtlConstants {
  double contourThreshold = 20.0 * 0.0174532925199433;  // radians
  double minExecTime = 4.0 / 60000.0;                   // minutes
  double retractDistance = 0.5;
  double retractFeed = 50.0;
};

TvxCtlContext* tvx_ctl_context(CtlCore* core);
// The core's controller manager, or null.
CTVX* tvx_ctl_manager(CtlCore* core);
const TvxCtlConstants& tvx_ctl_constants();

// Makes the spindle object of a class for a manager (the tooling's spindle classes,
// CreateSpindleObject); null while the class is not available.
using TvxSpindleFactory = std::unique_ptr<CSpindle> (*)(SpindleClass cls, int argument, CTVX& owner);

// Fills the core's start-up steps for control type 4 (install, finish, spindle-state reader),
// with the spindle classes the managers of later installs make through the layer's own services
// (null: none, a manager then runs without a spindle).
void ctl_install_real_steps(TvxSpindleFactory spindles);
// The services the managers of later installs use (null: the layer's own); not owned.
void tvx_ctl_set_services(CTVXServices* services);

// The first stage: table, machine profile "VELD4K" with "Veld4k.cfg" as fallback, the rebuild, the
// manager and its first start-up stage. 1 on success; on failure the manager is closed again.
int tvx_ctl_install(CtlCore* core);
// The second stage: configuration block, the manager's second stage, the constants, the handler
// tables, backlash, the service thread and the capabilities.
int tvx_ctl_start(CtlCore* core);

// The core's look-ahead toward the controller: on, up to 512 motion nodes and 511 nodes of any
// kind outstanding (the moves ahead that keep the controller's move buffer filled); off, one node
// at a time (single-node execution).
inline constexpr int kTvxMotionNodeCapacity = 512;
inline constexpr int kTvxNodeLowMark = 511;
void tvx_ctl_set_look_ahead(CtlCore* core, bool on);

// Fills the table of the real controller (empty entries leave the core's fallback in force).
void tvx_ctl_fill_table(CtlDriverTable* table);

// Before a run (not a verify run or an estimate): a controller lost since the last run is reached
// again, its link made again when it lost its state. False, with the failure shown, when it still
// cannot be reached; true on other controls.
bool tvx_ctl_reach_lost_controller(CtlCore* core);

// With the spindle-fault input (126) on, the shell's fault-reset dialog runs; the fault's status
// code (55) is cleared when it closes. True when there is no fault or the dialog ended with OK.
bool tvx_ctl_check_spindle_fault(CtlCore* core);

// The spindle-state reader installed for the spindle tracker.
bool tvx_ctl_read_spindle_state(CtlCore* core, int* specialMode, int* speed);

}  // namespace veld
