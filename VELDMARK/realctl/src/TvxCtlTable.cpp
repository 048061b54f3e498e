// The operations of the real controller's driver table, carried out through the controller
// manager.

#include <algorithm>
#include <cctype>
#include <iterator>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/CommandQueue.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlControlInfo.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Files.h"
#include "platform/sys/Thread.h"

#include "TvxCtlHandlerSupport.h"

namespace veld {

// The status poll and the stop text (TvxCtlStatus.cpp).
int tvx_ctl_status_poll(CtlCore* core);
// Returns 1 with the stop text written into a buffer of at least 256 bytes, or 0 after setting
// status code 10 when neither a following error nor a refused command gives a text.
int tvx_ctl_error_text(CtlCore* core, char* buffer);
// Moves outside a program (TvxCtlImmediate.cpp).
int tvx_ctl_rapid_to(CtlCore* core, const double target[4]);
int tvx_ctl_feed_to(CtlCore* core, const double target[4], double* feed);
int tvx_ctl_jog(CtlCore* core, int axisMask, int directionMask);
int tvx_ctl_spindle_orient(CtlCore* core, double angle, double rate);

namespace tvx_table {

constexpr int kOutSpindle = 0;
constexpr int kOutSpindleReverse = 8;
constexpr int kInAmpsReady = 3;
// AmpsOn polls the ready input for this long before it gives up with status code 44.
constexpr std::uint32_t kAmpsReadyWaitMs = 1000;
constexpr int kInSpindleFault = 126;
// The same code that the status poll's fault table gives for fault bit 0x40, so SpindleFaultCheck
// can recognise and clear it.
constexpr int kSpindleFaultCode = 55;
constexpr std::int32_t kOptionProbe = 0x20;
constexpr int kProbeWarningString = 2240;
// VarName tells two failures apart: text that does not begin with the prefix at all gives this
// code, while a proper prefix with an index outside 1 to 99 gives kVarBadIndex.
constexpr int kVarNotSpecial = 1027;
constexpr int kVarBadIndex = 1061;

// Bounds the loops over core->axes: 0 while the axes are not there yet, and never more than 4, so
// an axisCount of 5 still gives 4.
int UsedAxes(const CtlCore* core) { return core->axes ? std::min<int>(core->axisCount, 4) : 0; }

void ShowText(const char* text, MbIcon icon = MbIcon::Error) {
  MessageBoxRequest request;
  request.text = text;
  request.icon = icon;
  GetUiPort().MessageBox(request);
}

// ---- Accepting and empty entries -----------------------------------------------------------
void Nothing(CtlCore*) {}
int AcceptInt(CtlCore*, int) { return 1; }
void NothingNode(CtlCore*, CtlMotionNode*) {}
int AcceptNode(CtlCore*, CtlMotionNode*) { return 1; }
void NothingPrepare(CtlCore*, CtlMotionNode*, CtlMotionNode*) {}

// ---- Entries -----------------------------------------------------------------------------
int Close(CtlCore* core) {
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr) return 1;
  if (context->manager) {
    // The order matters: the service thread is stopped before the manager is shut down and
    // destroyed, so that it does not run on an object that is going away. The context that owns
    // the manager goes last.
    context->manager->StopServiceThread();
    context->manager->Shutdown();
    context->manager.reset();
  }
  delete context;
  // Cleared so that the core does not keep a pointer to the deleted context.
  core->controllerData = nullptr;
  return 1;
}

int ReadPositions(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  double positions[8] = {};
  std::uint32_t changed = 0;
  tvx->GetPositions(positions, &changed);
  // A verify run takes the position of every used axis, whatever the manager reports as changed.
  // Otherwise a mask of 0x5 on a three-axis machine updates axes 0 and 2 and leaves axis 1 alone.
  if (ctl_status(core) & kStVerify) changed = 0xFF;
  for (int i = 0; i < UsedAxes(core); ++i) {
    if (!(changed & (1u << i))) continue;
    core->axes[i].pos = positions[i];
    // Raised after the position is written, so that a reader who acts on the flag finds the new
    // value.
    core->axes[i].positionChanged.store(1);
    core->axes[i].stalePos = 0;
  }
  return 1;
}

int Stop(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  return tvx != nullptr ? tvx->HaltMotion(0) : 0;
}

// Unlike Stop, which asks for the halt, this one returns the result of waiting for the axes to
// stand still. HaltAndAmpsOff relies on that before it switches the drives off.
int Halt(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  return tvx != nullptr ? tvx->WaitAxesStopped() : 0;
}

int AmpsOn(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  // Drives whose enable output is already on count as success at once, with no wait for the ready
  // input.
  if (tvx->IsOutputOn(tvx_handlers::kOutAmpEnable)) return 1;
  if (!tvx->EnableDrives(true, false)) return 0;
  const std::uint64_t start = vm::sys::NowMs();
  while (!tvx->IsInputOn(kInAmpsReady)) {
    if (vm::sys::NowMs() - start >= kAmpsReadyWaitMs) {
      // The box is shown only when no run is under way. In both cases status code 44 is set and
      // the call fails, so a run learns of it through the code.
      if (!(ctl_status(core) & kStRunning)) {
        ShowText("Amps could not be enabled, please try again.\nIf this problem persists, refer to your user's "
                 "guide or contact Technical Support.");
      }
      ctl_set_status_code(core, 44);
      return 0;
    }
    vm::sys::SleepMs(10);
  }
  return 1;
}

int AmpsOff(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  // With the enable output already off there is nothing to switch and the call succeeds.
  return tvx->IsOutputOn(tvx_handlers::kOutAmpEnable) ? tvx->EnableDrives(false, false) : 1;
}

// Serves kSlotResetOutputs by handing over to the core. The function that resets the manager's
// outputs is ClearErrors, which sits in kSlotClearErrors; keep the two apart when changing the
// table.
int ClearErrorsThroughCore(CtlCore* core) { return ctl_clear_errors(core); }

int AxesMoving(CtlCore* core, int /*mask*/) {
  CTVX* tvx = tvx_ctl_manager(core);
  // Axes held by a feedhold count as not moving, even though the manager still has motion active.
  // The mask is ignored: the answer is for the machine as a whole.
  return tvx != nullptr && tvx->IsMotionActive() && tvx->GetPauseStatus() != PS_FEEDHOLD ? 1 : 0;
}

int SetPositions(CtlCore* core, const double pos[4]) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  // The core passes four axes and the manager is handed eight values; the upper four stay zero.
  double values[8] = {};
  for (int i = 0; i < 4; ++i) values[i] = pos[i];
  tvx->SetPositions(values);
  return 1;
}

CtlMotionNode* TakeNode(CtlCore*) { return ctl_node_pool_take(); }

int GiveNode(CtlCore*, CtlMotionNode* node) {
  if (node == nullptr) return 1;
  // The block is freed and the pointer cleared before the node returns to the pool, so the next
  // user of the node does not find a block that is already gone.
  if (node->block != nullptr) {
    nc_block_free(node->block);
    node->block = nullptr;
  }
  ctl_node_pool_give(node);
  return 1;
}

int ReadInputs(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  {
    // The whole input state is copied under the manager's I/O lock, so the copy does not mix two
    // states. The lock is released before the single inputs are tested below.
    std::lock_guard hold(tvx->GetTVXIOCritSection());
    core->inputStates = tvx->GetInputStateStruct();
  }
  // Input 33 on while input 0 is off asks for a feedhold. Once the core has the feedhold active
  // the request is not raised again, although this runs on each status poll.
  if (tvx->IsInputOn(33) && !tvx->IsInputOn(0) && !(ctl_status(core) & kStFeedholdActive)) {
    ctl_set_status_flag(core, kStFeedholdRequest | kStFeedholdPaused, true);
  }
  return 1;
}

int ReadOutputs(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  std::lock_guard hold(tvx->GetTVXIOCritSection());
  core->outputStates = tvx->GetOutputStateStruct();
  // Set after the copy, to tell readers that the output states were taken anew.
  core->outputsChanged.store(1);
  return 1;
}

// Looks at the core's copy of the outputs, which is only as fresh as the last ReadOutputs. This is
// why SetOutput ends by reading the outputs back.
bool CoreOutputOn(const CtlCore* core, int n) { return Bits512_Test(&core->outputStates, n); }

// A spindle fault (input 126) must be reset by the operator before the spindle may start.
bool SpindleFaultCheck(CtlCore* core, CTVX& tvx) {
  if (!tvx.IsInputOn(kInSpindleFault)) return true;
  const int result = ctl_services().shell->ResetSpindleFault(core);
  // Only the spindle fault's own code is cleared; another code that stopped the machine stays. The
  // spindle may start only when the shell's reset returned 1.
  if (ctl_status_code(core) == kSpindleFaultCode) ctl_set_status_code(core, 0);
  return result == 1;
}

// With a probe connected the operator may disable the spindle, once per connection.
void ProbeWarning(CtlCore* core, TvxCtlContext& context) {
  CTVX& tvx = *context.manager;
  if (!(tvx.m_iOptions & kOptionProbe) || !context.probePresent || context.probeWarningShown) return;
  if (!(ctl_status(core) & kStSpindleDisabled)) {
    MessageBoxRequest request;
    request.text = LoadResString(kProbeWarningString);
    request.buttons = MbButtons::YesNo;
    request.icon = MbIcon::Question;
    if (GetUiPort().MessageBox(request) == IDYES) ctl_set_status_flag(core, kStSpindleDisabled, true);
  }
  // Also marked as shown when the spindle was already disabled and no question was asked, so
  // enabling it later does not bring the question up.
  context.probeWarningShown = 1;
}

int SetOutput(CtlCore* core, int channel, int on) {
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || !context->manager) return 0;
  CTVX* tvx = context->manager.get();
  // An output the manager does not allow is skipped but reported as done, so the caller does not
  // treat it as a failure.
  if (!tvx->CanSetOutput(channel, on != 0)) return 1;
  if (channel == kOutSpindle && on) {
    // The order of the checks decides the result: an unreset fault fails the call, then the
    // operator may disable the spindle, and a disabled spindle is skipped with success before the
    // door is locked for it.
    if (!SpindleFaultCheck(core, *tvx)) return 0;
    ProbeWarning(core, *context);
    if (ctl_status(core) & kStSpindleDisabled) return 1;
    if (!tvx_ctl_door_lock(core, true)) return 0;
  }
  // These two channels go through the vise and door routines instead of the plain output write
  // below, and the core's copy is read back afterwards.
  if (channel == 3 || channel == 101) {
    if (channel == 3) {
      tvx_ctl_vise(core, on != 0);
    } else {
      tvx_ctl_door(core, on != 0);
    }
    return ReadOutputs(core);
  }
  bool restartSpindle = false;
  // A change of direction under a turning spindle. With output 0 on and output 8 going from off to
  // on, output 0 is switched off, output 8 is set, the stop of the spindle is awaited, and output
  // 0 comes on again. Setting output 8 to the state it already has does not disturb the spindle.
  if (channel == kOutSpindleReverse && !(ctl_status(core) & kStSpindleDisabled) &&
      CoreOutputOn(core, kOutSpindleReverse) != (on != 0) && CoreOutputOn(core, kOutSpindle)) {
    if (!ctl_set_output(core, kOutSpindle, false)) return 0;
    restartSpindle = true;
  }
  if (channel == 102 && !on) {
    // Output 102 stays on while the spindle output is on, and the request still counts as done.
    // With the spindle off, the manager's spindle outputs are stopped before 102 goes off.
    if (CoreOutputOn(core, kOutSpindle)) return 1;
    tvx->StopSpindleOutputs();
  }
  if (channel == 104 && !on) ctl_set_stop_flags(core, kStopAmpsOn, false);
  tvx->SetOutput(channel, on != 0);
  // If the spindle is not seen to stop, it stays off: the restart depends on the wait.
  if (restartSpindle && tvx_ctl_wait_spindle_stopped(core)) ctl_set_output(core, kOutSpindle, true);
  ReadOutputs(core);
  return 1;
}

int ClearErrors(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  tvx->ResetOutputs(false);
  return ReadOutputs(core);
}

int ReadLimits(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  const std::uint16_t limits = tvx->m_wLimitInputs;
  for (int i = 0; i < UsedAxes(core); ++i) {
    const std::uint8_t bit = core->axes[i].bit;
    // Each axis has two limit bits, i and i + 8. Either marks the axis as hit, and the lower one
    // also marks the direction. With limits 0x0201, axes 0 and 1 are both hit, but only axis 0
    // gets its direction bit. The bits are only added here, not cleared.
    if ((limits & (1u << i)) || (limits & (1u << (i + 8)))) core->limitHitAxes.fetch_or(bit);
    if (limits & (1u << i)) core->limitHitDirection.fetch_or(bit);
  }
  return 1;
}

int NodeInit(CtlCore*, CtlMotionNode* node) {
  // The allocation does not throw; when memory runs out driverData is null and the result 0 tells
  // the caller.
  node->driverData = new (std::nothrow) MoveProfileRecord();
  return node->driverData != nullptr ? 1 : 0;
}

int NodeFree(CtlCore*, CtlMotionNode* node) {
  // The cast must name the type that NodeInit allocates, since driverData does not carry it. A
  // null record is harmless to delete, and clearing the pointer makes a second call harmless too.
  delete static_cast<MoveProfileRecord*>(node->driverData);
  node->driverData = nullptr;
  return 1;
}

}  // namespace tvx_table

// A controller lost since the last run is reached again before the next one (the Home that the
// lost reference asks for among them): the link is made again when the controller lost its state
// with it. One that still cannot be reached refuses the run with its failure.
bool tvx_ctl_reach_lost_controller(CtlCore* core) {
  CTVX* manager = tvx_ctl_manager(core);
  if (manager == nullptr) return true;
  CTVX& tvx = *manager;
  // Verify and estimating runs go ahead without reaching for the controller.
  if ((ctl_status(core) & kStVerify) || core->estimating.load() != 0) return true;
  // Either sign is enough: a controller marked as lost, or a link that has to be made again.
  if (!tvx.IsControllerLost() && !tvx.IsLinkToReopen()) return true;
  if (!tvx.ReopenLostController()) {
    MessageBoxRequest request;
    request.text = tvx.RoadFaultText();
    request.icon = MbIcon::Error;
    GetUiPort().MessageBox(request);
    return false;
  }
  // The run's preparation polled the lost controller's fault (the communications error, or the
  // controller's own error of a call that timed out), which the link made again ends.
  const int code = ctl_status_code(core);
  // Only the two codes that a lost controller leaves are cleared; a code with another cause still
  // stands when the run starts.
  if (code == kCtlCommsError || code == kCtlControllerError) ctl_set_status_code(core, kCtlNone);
  return true;
}

namespace tvx_table {

int RunStart(CtlCore* core) {
  static const int kDropped[] = {3, 4, 5, 6, 7, 13, 21, 22, 25, 26, 32, 33, 34, 60, 75};
  TvxCtlContext* context = tvx_ctl_context(core);
  if (context == nullptr || !context->manager) return 0;
  CTVX& tvx = *context->manager;
  // Comes before the run's state is touched, so a controller that cannot be reached leaves move
  // ids, queue and modes as they were.
  if (!tvx_ctl_reach_lost_controller(core)) return 0;
  if (core->interpreter != nullptr) {
    ctl_services().interpreter->SetStartLineDropTypes(core->interpreter, kDropped,
                                                      static_cast<int>(std::size(kDropped)));
  }
  // The move ids start again from 1 together with the manager's completed count and queue. These
  // resets belong together, because an id from the last run has no meaning against a cleared
  // count.
  context->nextMoveId = 1;
  context->savedMoveId = 0;
  tvx.ClearCompletedCount();
  tvx.ResetMoveQueue();
  context->lastBlendable = 0;
  context->singleNodeDepth = 0;
  // The questions to the operator are left out for verify, internal and estimating runs.
  if (!(ctl_status(core) & (kStVerify | kStInternalRun)) && core->estimating.load() == 0) {
    if (!SpindleFaultCheck(core, tvx)) return 0;
    ProbeWarning(core, *context);
  }
  // A spindle start waits for the door and the speed only while the spindle may run; a disabled
  // spindle keeps what the run's preparation chose (its blocks are dropped).
  if (!(ctl_status(core) & kStSpindleDisabled)) {
    // The check for our own handler in the other branch keeps an expander that someone else
    // installed; only tvx_ctl_spindle_expand is replaced by the default one.
    ctl_set_expand_handler(core, kNcSpindle, &tvx_ctl_spindle_expand);
  } else if (core->expanders && (*core->expanders)[kNcSpindle] == &tvx_ctl_spindle_expand) {
    ctl_set_expand_handler(core, kNcSpindle, ctl_services().interpreter->DefaultExpander(kNcSpindle));
  }
  // The refusals all lie above this point, so a refused run leaves the priorities and the run mode
  // unchanged. What is raised from here on is taken back by RunEnd.
  vm::sys::SetProcessPriorityHigh(true);
  tvx.SetServiceTimeCritical(true);
  tvx.SetModeFlag(kTvxModeRunActive, true);
  tvx.m_bAxesToStop = 0;
  context->followingErrorAxes = 0;
  return 1;
}

int RunEnd(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  // Undoes what RunStart raised, the service thread's priority before that of the process, and
  // then turns look-ahead on again for whatever follows the run.
  tvx->SetServiceTimeCritical(false);
  vm::sys::SetProcessPriorityHigh(false);
  tvx->SetModeFlag(kTvxModeRunActive, false);
  tvx_ctl_set_look_ahead(core, true);
  return 1;
}

int SpindleSpeed(CtlCore* core, double speed) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 0;
  core->spindleSpeed = speed;
  // The manager gets whole numbers, cut off and not rounded: 1200.9 is kept in the core as it is
  // but queued as 1200.
  return tvx->QueueSpindleSpeed(static_cast<int>(speed)) ? 1 : 0;
}

int PeriodicCheck(CtlCore*) { return 0; }

// A feedhold or pause the core asked for (status bit 0x1) goes to the manager at once: Feed Hold
// suspends the axes where they are.
int PreStep(CtlCore* core) { return tvx_ctl_pause(core, 0); }

int LeaveJog(CtlCore* core) { return ctl_halt(core); }

int OverloadRetract(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  // Acts only on status code 43, which the fault table gives for bit 0x800, and only with option
  // bit 0x10000 set. The result is 0 on each path, so it does not tell whether a retract took
  // place.
  if (tvx == nullptr || ctl_status_code(core) != 43 || !(tvx->m_iOptions & 0x10000)) return 0;
  // The drives are switched on first, since the Z move that follows needs them.
  AmpsOn(core);
  const TvxCtlConstants& k = tvx_ctl_constants();
  tvx->MoveZRelative(k.retractDistance, k.retractFeed);
  GetMachineSettings().WriteMachineInt("OLR", static_cast<int>(std::time(nullptr)));
  return 0;
}

// The drives are switched off only once the wait for the axes has succeeded; when it fails they
// stay on and the result is 0.
int HaltAndAmpsOff(CtlCore* core) { return Halt(core) && AmpsOff(core) ? 1 : 0; }

int FeedOverrideOn(CtlCore* core, int flag) {
  // The sense is reversed: the manager's flag means disabled, so a flag of 0 from the core sets
  // it.
  if (CTVX* tvx = tvx_ctl_manager(core)) tvx->SetModeFlag(kTvxModeFroDisabled, flag == 0);
  return 1;
}

double CapturedPosition(CtlCore* core, int axis) {
  CTVX* tvx = tvx_ctl_manager(core);
  // An axis out of range or an absent manager gives 0.0, which the caller cannot tell from a
  // capture at zero.
  return tvx != nullptr && axis >= 0 && axis < core->axisCount ? tvx->GetProbeCapture(axis, false) : 0.0;
}

int Drain(CtlCore* core) {
  ctl_set_status_flag(core, kStDrain, true);
  return 1;
}

int HomedChanged(CtlCore* core, int on) {
  // The compensation tables stand for the homed state: switching them here changes
  // m_bCompTablesOn, which IsHomed returns and from which the status poll sets kStHomed.
  if (CTVX* tvx = tvx_ctl_manager(core)) tvx->EnableCompTables(on != 0);
  return 1;
}

int IsHomed(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  return tvx != nullptr ? tvx->m_bCompTablesOn : 0;
}

void Backlash(CtlCore* core, const double distances[4], double /*feed*/) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return;
  double values[8] = {};
  for (int i = 0; i < 4; ++i) values[i] = distances[i];
  tvx->SetBacklash(values);
}

// The manager's mode flags that follow the core's status bits.
void ApplyStatusModes(CTVX& tvx, std::uint32_t bits, bool on, std::uint32_t which) {
  // "which" chooses the modes to touch and "bits" with "on" gives their new state. StatusBits
  // passes the same bits for both, so other modes keep their state; StatusWord names all three, so
  // a bit missing from the word switches its mode off.
  if (which & kStSingleStep) tvx.SetModeFlag(kTvxModeSingleBlockStops, on && (bits & kStSingleStep));
  if (which & kStSpindleOverrideOff) {
    tvx.SetModeFlag(kTvxModeSpindleOverrideDisabled, on && (bits & kStSpindleOverrideOff));
  }
  // Reversed against the two above: the core's bit enables the feed override, the manager's flag
  // disables it.
  if (which & kStFeedOverride) tvx.SetModeFlag(kTvxModeFroDisabled, !(on && (bits & kStFeedOverride)));
}

// Asks the manager for a pause and swaps its queues once it reports paused (at most 5 s).
void PauseForOperator(CtlCore* core, CTVX& tvx) {
  tvx.RequestPause(0);
  const std::uint64_t start = vm::sys::NowMs();
  while (!tvx.IsPaused()) {
    // On a timeout the run gets status code 11 and the queues are left unswapped, because the
    // manager may still be working from the current one.
    if (vm::sys::NowMs() - start >= 5000) {
      LogPrintf(LOG_WARNING, "The controller did not report the pause in time");
      ctl_set_status_code(core, 11);
      return;
    }
    vm::sys::SleepMs(1);
  }
  tvx.SwapQueues();
  // With the spindle in servo mode, jogging during the pause is withdrawn from the capabilities.
  if (tvx.Spindle() != nullptr && tvx.Spindle()->IsServoMode()) core->capabilities.fetch_and(~kCapJogWhilePaused);
}

int StatusBits(CtlCore* core, std::uint32_t bits, int on) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 1;
  ApplyStatusModes(*tvx, bits, on != 0, bits);
  // A pause that began as a feedhold is already held by the controller, so it is not asked for a
  // second time.
  if (on && (bits & kStPaused) && !(ctl_status(core) & kStFeedholdPaused)) PauseForOperator(core, *tvx);
  return 1;
}

int StatusWord(CtlCore* core, std::uint32_t word) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return 1;
  ApplyStatusModes(*tvx, word, true, kStSingleStep | kStSpindleOverrideOff | kStFeedOverride);
  // Only the change into paused counts, and only when no pause is already requested; a word that
  // repeats the paused bit does nothing more.
  if ((word & kStPaused) && !(ctl_status(core) & kStPaused) && !tvx->PauseRequested) {
    // The switch is on just while this pause is being carried out. PauseForOperator returns here
    // after a timeout too, so it is cleared in that case as well.
    tvx_ctl_pause_switch().store(true);
    PauseForOperator(core, *tvx);
    tvx_ctl_pause_switch().store(false);
  }
  return 1;
}

void FeedOverride(CtlCore* core, double factor) {
  if (CTVX* tvx = tvx_ctl_manager(core)) tvx->SetFROFactor(factor);
}

void SpindleOverride(CtlCore* core, double factor) {
  if (CTVX* tvx = tvx_ctl_manager(core)) tvx->SetSpindleOverride(factor);
}

void JogOverride(CtlCore* core, double factor) {
  if (CTVX* tvx = tvx_ctl_manager(core)) tvx->SetJogFactor(factor);
}

int StateLoadSave(CtlCore* core, int save) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx != nullptr && !save) {
    std::string text;
    tvx_ctl_control_info(core, tvx, text);
  }
  return 1;
}

void Details(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr) return;
  std::string text;
  tvx_ctl_control_info(core, tvx, text);
  ctl_services().shell->ShowControlDetails(text.c_str());
}

// The changer classes by their `ATCType` names; anything else is the four-station changer.
const char* const kAtcTypes[] = {"4StationLPT",     "TableMount", "20StationTurret", "12StationTurret",
                                 "XTSim",           "ManualDrawbar", "CustDualTable"};

int CreateAtc(CtlCore* core) {
  const std::string wanted = GetMachineSettings().GetMachineString("ATCType", "");
  // Kept when the setting is empty or names no known type. The comparison ignores case, and the
  // table's own spelling is what CreateChanger receives.
  const char* name = kAtcTypeControllerDefault;
  for (const char* known : kAtcTypes) {
    if (vm::sys::EqualsNoCase(wanted, known)) name = known;
  }
  CtlTooling& tooling = *ctl_services().tooling;
  CATC* made = tooling.CreateChanger(name);
  // When no changer could be made, the core keeps the one it had.
  if (made != nullptr) core->atc = made;
  if (CtlCustomCodeHandler handler = tooling.ToolChangeHandler(made)) ctl_add_custom_code(core, 1, 9, handler);
  return made != nullptr ? 1 : 0;
}

int SpindleMode(CtlCore* core, int mode) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || tvx->Spindle() == nullptr) return 0;
  const int result = tvx->Spindle()->SetServoMode(mode == 1 ? 1 : 0);
  // The homed bit follows the spindle only after a successful change of mode; after a failed one
  // the old bit stays. Mode 1 means servo, and other values switch it off.
  if (result) {
    if (tvx->Spindle()->IsHomed()) {
      core->spindleFlags |= 0x40000;
    } else {
      core->spindleFlags &= ~0x40000u;
    }
  }
  return result;
}

int SpindleCommand(CtlCore* core, int value) {
  CTVX* tvx = tvx_ctl_manager(core);
  return tvx != nullptr && tvx->Spindle() != nullptr ? tvx->Spindle()->SetOutput(value, 1) : 0;
}

int OutputAllowed(CtlCore* core, int output, int allowed) {
  CTVX* tvx = tvx_ctl_manager(core);
  // The manager can only narrow the core's answer: an output the core has already disallowed stays
  // disallowed.
  return allowed && tvx != nullptr && tvx->CanSetOutput(output, true) ? 1 : 0;
}

// "COMMS." (any case) and a number at the cursor: the number, the cursor behind it. False when the
// text does not begin with the prefix (the cursor unchanged).
bool CommsIndex(const char*& p, const char* prefix, long& index) {
  const std::size_t n = std::strlen(prefix);
  for (std::size_t i = 0; i < n; ++i) {
    // Only the text is turned to upper case, so the prefix must be given in upper case. The test
    // for the terminator ends the comparison on text shorter than the prefix.
    if (p[i] == '\0' || std::toupper(static_cast<unsigned char>(p[i])) != prefix[i]) return false;
  }
  char* end = nullptr;
  // With "comms.12+1" the index is 12 and the cursor ends at the plus sign. Without a number
  // strtol gives 0 and the cursor stops right behind the prefix, so callers must check the range,
  // which rejects 0.
  index = std::strtol(p + n, &end, 10);
  p = end;
  return true;
}

int VarRead(CtlCore* core, const char** cursor, double* value) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || cursor == nullptr || *cursor == nullptr) return 0;
  const char* start = *cursor;
  const char* p = start;
  long index = 0;
  if (!CommsIndex(p, "COMMS.", index)) return 0;
  *cursor = p;
  // The cursor has already moved past the number here, whereas a failed read further down puts it
  // back to the start.
  if (index < 1 || index > 99) return 0;
  double read = 0;
  // Starts as a failure, so a missing wrapper ends like a read that the controller refused.
  std::int32_t rc = -1;
  {
    // The lock covers both fetching the wrapper and using it, so the two belong to one step.
    std::lock_guard hold(tvx->GetTVXCritSection());
    if (ITVXWrapper* w = tvx->Wrapper()) rc = w->COMMSRead(static_cast<std::int32_t>(index), &read);
  }
  if (rc != 0) {
    *cursor = start;
    return 0;
  }
  if (value) *value = read;
  return 1;
}

int VarName(CtlCore*, const char** cursor, char* text) {
  if (cursor == nullptr || *cursor == nullptr) return kVarNotSpecial;
  const char* p = *cursor;
  long index = 0;
  if (!CommsIndex(p, "COMMS.", index)) return kVarNotSpecial;
  *cursor = p;
  if (index < 1 || index > 99) return kVarBadIndex;
  // The name is written with a colon, the form VarWrite expects: "COMMS.7" is read from the
  // program and "COMMS:7" is handed back for a later write.
  if (text) std::snprintf(text, 256, "COMMS:%ld", index);
  return 0;
}

int VarWrite(CtlCore* core, const char** cursor, const char* valueText) {
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || cursor == nullptr || *cursor == nullptr) return kVarBadIndex;
  const char* p = *cursor;
  long index = 0;
  // The caller's cursor moves only after prefix and index are accepted; on a bad index it stays
  // where it was, unlike in VarRead and VarName.
  if (!CommsIndex(p, "COMMS:", index) || index < 1 || index > 99) return kVarBadIndex;
  *cursor = p;
  // A null text is read as an empty one, which strtod turns into 0.
  const double value = std::strtod(valueText ? valueText : "", nullptr);
  std::lock_guard hold(tvx->GetTVXCritSection());
  ITVXWrapper* w = tvx->Wrapper();
  return w != nullptr && w->COMMSWrite(static_cast<std::int32_t>(index), value) == 0 ? 0 : kVarBadIndex;
}

}  // namespace tvx_table

// Starts from an empty table, so a slot not listed below keeps its default. An entry that has
// nothing to do here still gets a function that accepts the call.
void tvx_ctl_fill_table(CtlDriverTable* t) {
  using namespace tvx_table;
  *t = CtlDriverTable{};
  ctl_set_slot<kSlotClose>(t, &Close);
  ctl_set_slot<kSlotUpdateStatus>(t, &ReadPositions);
  ctl_set_slot<kSlotStop>(t, &Stop);
  ctl_set_slot<kSlotHalt>(t, &Halt);
  ctl_set_slot<kSlotAmpsOn>(t, &AmpsOn);
  ctl_set_slot<kSlotAmpsOff>(t, &AmpsOff);
  ctl_set_slot<kSlotResetOutputs>(t, &ClearErrorsThroughCore);
  ctl_set_slot<kSlotAxesMoving>(t, &AxesMoving);
  ctl_set_slot<kSlotJogStart>(t, &tvx_ctl_jog);
  ctl_set_slot<kSlotUnitsChanged1>(t, &Nothing);
  ctl_set_slot<kSlotUnitsChanged2>(t, &Nothing);
  ctl_set_slot<kSlotJogStop>(t, &ctl_return_true);
  ctl_set_slot<kSlotSetPositions>(t, &SetPositions);
  ctl_set_slot<kSlotRapidTo>(t, &tvx_ctl_rapid_to);
  ctl_set_slot<kSlotFeedTo>(t, &tvx_ctl_feed_to);
  ctl_set_slot<kSlotTakeDirectNode>(t, &TakeNode);
  ctl_set_slot<kSlotGiveDirectNode>(t, &GiveNode);
  ctl_set_slot<kSlotSpare17>(t, &ctl_return_true);
  ctl_set_slot<kSlotReadInputs>(t, &ReadInputs);
  ctl_set_slot<kSlotReadOutputs>(t, &ReadOutputs);
  ctl_set_slot<kSlotSetOutput>(t, &SetOutput);
  ctl_set_slot<kSlotClearErrors>(t, &ClearErrors);
  ctl_set_slot<kSlotReadLimits>(t, &ReadLimits);
  ctl_set_slot<kSlotPrepareNode>(t, &NothingPrepare);
  // The poll calls the read slots for outputs, inputs and limits through the core's table, not the
  // functions directly, so replacing one of those slots also changes what the poll does.
  ctl_set_slot<kSlotPoll>(t, &tvx_ctl_status_poll);
  ctl_set_slot<kSlotPollActive>(t, &ctl_return_true);
  ctl_set_slot<kSlotSendNode>(t, &AcceptNode);
  ctl_set_slot<kSlotNodeInit>(t, &NodeInit);
  ctl_set_slot<kSlotNodeFree>(t, &NodeFree);
  ctl_set_slot<kSlotRunStart>(t, &RunStart);
  ctl_set_slot<kSlotRunEnd>(t, &RunEnd);
  ctl_set_slot<kSlotSpare33>(t, &ctl_return_true);
  ctl_set_slot<kSlotStop2>(t, &Stop);
  ctl_set_slot<kSlotSpare35>(t, &ctl_return_true);
  ctl_set_slot<kSlotErrorText>(t, &tvx_ctl_error_text);
  ctl_set_slot<kSlotSpindleSpeed>(t, &SpindleSpeed);
  ctl_set_slot<kSlotSpare38>(t, &ctl_return_true);
  ctl_set_slot<kSlotStateSaved>(t, &Nothing);
  ctl_set_slot<kSlotResetAfterError>(t, &AcceptInt);
  ctl_set_slot<kSlotPeriodicCheck>(t, &PeriodicCheck);
  ctl_set_slot<kSlotBeginJog>(t, &ctl_return_true);
  ctl_set_slot<kSlotEndJog>(t, &LeaveJog);
  ctl_set_slot<kSlotStopCheck>(t, &OverloadRetract);
  ctl_set_slot<kSlotHaltAmpsOff>(t, &HaltAndAmpsOff);
  ctl_set_slot<kSlotFeedOverrideOn>(t, &FeedOverrideOn);
  ctl_set_slot<kSlotCapturedPos>(t, &CapturedPosition);
  ctl_set_slot<kSlotDrainBeforePause>(t, &Drain);
  ctl_set_slot<kSlotHomedChanged>(t, &HomedChanged);
  ctl_set_slot<kSlotIsHomed>(t, &IsHomed);
  ctl_set_slot<kSlotSpare52>(t, &NothingNode);
  ctl_set_slot<kSlotBacklash>(t, &Backlash);
  ctl_set_slot<kSlotPreStep>(t, &PreStep);
  ctl_set_slot<kSlotFinishPause>(t, &tvx_ctl_resume_pause);
  ctl_set_slot<kSlotApplyOutputs>(t, &tvx_ctl_restore_outputs);
  ctl_set_slot<kSlotStatusBits>(t, &StatusBits);
  ctl_set_slot<kSlotStatusWord>(t, &StatusWord);
  ctl_set_slot<kSlotFeedOverride>(t, &FeedOverride);
  ctl_set_slot<kSlotSpindleOverride>(t, &SpindleOverride);
  ctl_set_slot<kSlotStateLoadSave>(t, &StateLoadSave);
  ctl_set_slot<kSlotDetails>(t, &Details);
  ctl_set_slot<kSlotCreateAtc>(t, &CreateAtc);
  ctl_set_slot<kSlotSpindleMode>(t, &SpindleMode);
  ctl_set_slot<kSlotSpindleCommand>(t, &SpindleCommand);
  ctl_set_slot<kSlotSpindleOrient>(t, &tvx_ctl_spindle_orient);
  ctl_set_slot<kSlotOutputAllowed>(t, &OutputAllowed);
  ctl_set_slot<kSlotJogOverride>(t, &JogOverride);
  ctl_set_slot<kSlotVarRead>(t, &VarRead);
  ctl_set_slot<kSlotVarName>(t, &VarName);
  ctl_set_slot<kSlotVarWrite>(t, &VarWrite);
}

bool tvx_ctl_check_spindle_fault(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  // Without a manager there is no input to read, and the check passes.
  return tvx == nullptr || tvx_table::SpindleFaultCheck(core, *tvx);
}

}  // namespace veld
