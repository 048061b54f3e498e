// The core's machine actions: each updates the core's own fields and then calls its driver entry,
// or falls back to the core's own behaviour when an optional entry is empty.
#include <cmath>
#include <mutex>

#include "CtlInternal.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/PosPublisher.h"
#include "VELDMARK/core/ProfileHelpers.h"
#include "VELDMARK/core/ProgressStatus.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "platform/sys/Clock.h"
#include "platform/sys/Event.h"

namespace veld {

using ctl_detail::Slot;

namespace {

constexpr int kSpindleOutput = 0;
constexpr int kDirectionOutput = 8;
constexpr int kJogOutput = 208;
constexpr int kOutputCount = 512;
constexpr uint32_t kInterlockSpindle = 0x1;
constexpr uint32_t kInterlockSpindleUnlessPending = 0x2;
constexpr uint32_t kSpindleFlagModeZeroOnStart = 0x1;
constexpr int kCommsErrorCode = kCtlCommsError;
constexpr int kVarNotSpecial = 1027;

// Bit 40 is bit 8 of word 1. A number outside 0 to 511 reads as off instead of reaching past the
// set.
bool BitSet(const Bits512& set, int bit) {
  return bit >= 0 && bit < kOutputCount && (set.w[bit >> 5] >> (bit & 31)) & 1u;
}

bool SpindleOn(const CtlCore* core) { return BitSet(core->outputStates, kSpindleOutput); }

}  // namespace

// The refresh mark is set before the driver is asked, so the next ctl_publish_if_dirty looks for
// changed positions even if the driver reports a failure.
int ctl_update_status(CtlCore* core) {
  vm::sys::ScopedLock hold(core->pollLock);
  core->refreshWanted.store(1, std::memory_order_release);
  auto poll = Slot<kSlotUpdateStatus>(core);
  return poll != nullptr ? poll(core) : 0;
}

// The limit words are emptied before the driver's poll, so a hit from an earlier poll does not
// linger. ctl_set_output refuses to start the spindle while limitHitAxes is not zero.
int ctl_poll(CtlCore* core) {
  // Cleared under the lock: the poll of another thread could otherwise lose a limit hit its own
  // poll has just found.
  vm::sys::ScopedLock hold(core->statusLock);
  // Written only when set: the poll runs on every step of a run.
  if (core->limitHitAxes.load(std::memory_order_relaxed) != 0) core->limitHitAxes.store(0);
  if (core->limitHitDirection.load(std::memory_order_relaxed) != 0) {
    core->limitHitDirection.store(0);
  }
  auto poll = Slot<kSlotPoll>(core);
  return poll != nullptr ? poll(core) : 0;
}

// Moves the earliest start time to now plus the wait: at tick 10000 with a wait of 3000 it becomes
// 13000. The sum may wrap around in 32 bits, which is why it is compared through TickIsAfter.
void ctl_restart_spindle_wait(CtlCore* core) {
  core->spindleAtSpeedTime.store(vm::sys::TickCount() +
                                 static_cast<uint32_t>(core->spindleStartWait));
}

// Dropping kStopAmpsOn makes the next ctl_enable_amps call the driver again instead of returning
// early. The flags change before the driver entry runs. If the spindle was on, its start wait
// begins anew.
int ctl_stop(CtlCore* core) {
  ctl_set_stop_flags(core, kStopRequested, true);
  ctl_set_stop_flags(core, kStopAmpsOn, false);
  if (SpindleOn(core)) ctl_restart_spindle_wait(core);
  auto stop = Slot<kSlotStop>(core);
  return stop != nullptr ? stop(core) : 0;
}

// Unlike ctl_stop, this leaves the amplifier flag and the spindle start time as they are.
int ctl_halt(CtlCore* core) {
  ctl_set_stop_flags(core, kStopRequested, true);
  auto halt = Slot<kSlotHalt>(core);
  return halt != nullptr ? halt(core) : 0;
}

// The flag records what the driver confirmed. It is set after a successful switch-on, and a second
// request then returns 1 without a driver call. For switching off, it is cleared first and stays
// cleared whatever the driver answers.
int ctl_enable_amps(CtlCore* core, bool on) {
  if (on) {
    if (core->stopFlags.load() & kStopAmpsOn) return 1;
    auto ampsOn = Slot<kSlotAmpsOn>(core);
    const int ok = ampsOn != nullptr ? ampsOn(core) : 0;
    if (ok) ctl_set_stop_flags(core, kStopAmpsOn, true);
    return ok;
  }
  ctl_set_stop_flags(core, kStopAmpsOn, false);
  auto ampsOff = Slot<kSlotAmpsOff>(core);
  return ampsOff != nullptr ? ampsOff(core) : 0;
}

int ctl_axes_moving(CtlCore* core, int mask) {
  auto moving = Slot<kSlotAxesMoving>(core);
  return moving != nullptr ? moving(core, mask) : 0;
}

int ctl_jog_start(CtlCore* core, int axisMask, int directionMask) {
  auto jog = Slot<kSlotJogStart>(core);
  return jog != nullptr ? jog(core, axisMask, directionMask) : 0;
}

int ctl_jog_stop(CtlCore* core) {
  auto stop = Slot<kSlotJogStop>(core);
  return stop != nullptr ? stop(core) : 0;
}

// The new units are stored first because the two driver hooks receive just the core and have to
// read them from there. The publisher takes 0 as inch.
void ctl_set_units(CtlCore* core, int units) {
  core->units = static_cast<uint8_t>(units);
  if (core->publisher) core->publisher->SetInch(units == 0);
  if (auto hook = Slot<kSlotUnitsChanged1>(core)) hook(core);
  if (auto hook = Slot<kSlotUnitsChanged2>(core)) hook(core);
  ctl_services().shell->DetectChanges();
}

// The driver gets the address of the local copy of the feed, so a change it makes there does not
// reach the caller.
int ctl_move_to(CtlCore* core, const double pos[4], double feed) {
  auto move = Slot<kSlotFeedTo>(core);
  return move != nullptr ? move(core, pos, &feed) : 0;
}

// A driver that has this entry decides alone; the disabled flag in the status word counts just for
// drivers without it.
bool ctl_spindle_available(CtlCore* core) {
  if (auto available = Slot<kSlotSpindleAvailable>(core)) return available(core) != 0;
  return (ctl_status(core) & kStSpindleDisabled) == 0;
}

// Narrows the answer rule by rule, then hands it to the driver's hook, whose answer is final. The
// hook can therefore permit what the rules refused as well as forbid what they allowed.
bool ctl_output_allowed(CtlCore* core, int output) {
  bool allowed = output >= 0 && output < kOutputCount && BitSet(core->validOutputs, output);
  // During a run an output may be switched just while the run is paused, and then just if the
  // machine has the capability for it.
  if (allowed && (ctl_status(core) & kStRunning)) {
    allowed = (ctl_status(core) & kStPaused) &&
              (core->capabilities.load() & kCapOutputsWhilePaused);
  }
  if (allowed && output == kSpindleOutput) {
    const uint32_t interlocks = core->interlocks.load();
    allowed = !(interlocks & kInterlockSpindle) && ctl_spindle_available(core) &&
              !(interlocks & kInterlockSpindleUnlessPending);
  }
  // The direction output is open to direct switching in spindle mode 0 alone.
  if (allowed && output == kDirectionOutput) allowed = core->spindleMode.load() == 0;
  if (auto hook = Slot<kSlotOutputAllowed>(core)) {
    return hook(core, output, allowed ? 1 : 0) != 0;
  }
  return allowed;
}

// Returns false just when the operator cancels. With no wait configured, or once the start time
// has passed, it returns true without showing any progress.
bool ctl_wait_spindle_start(CtlCore* core) {
  const int32_t wait = core->spindleStartWait;
  if (wait <= 0) return true;
  const uint32_t until = core->spindleAtSpeedTime.load();
  if (!vm::sys::TickIsAfter(until, vm::sys::TickCount())) return true;
  ProgressStatusRecord record;
  ctl_detail::RegisterCtlStrings();
  ProgressStatusBegin(LoadResString(2196), 0, record);
  record.cancelAllowed = true;
  bool cancelled = false;
  for (;;) {
    const uint32_t now = vm::sys::TickCount();
    if (!vm::sys::TickIsAfter(until, now)) break;
    // The unsigned difference stays right when the tick counter wraps, because until is known to
    // lie after now.
    const uint32_t left = until - now;
    // With a wait of 4000 and 1000 left this gives 75. If more time is left than the configured
    // wait, the value turns negative and is shown as 0.
    const double done = 100.0 * (static_cast<double>(wait) - left) / wait;
    ProgressStatusUpdate(record, static_cast<int>(std::lround(done < 0 ? 0 : done)));
    if (record.cancelled) {
      cancelled = true;
      break;
    }
    // Short sleeps keep the cancel button responsive, and the last one is cut so that it does not
    // run past the start time.
    vm::sys::SleepMs(left < 50 ? left : 50);
  }
  ProgressStatusEnd(record);
  return !cancelled;
}

// A refused output returns 1, the same as a driver's success. A result of 0 comes from a cancelled
// spindle wait, a missing driver entry or the driver itself.
int ctl_set_output(CtlCore* core, int output, bool on) {
  if (!ctl_output_allowed(core, output)) return 1;
  if (output == kSpindleOutput) {
    if (on) {
      const uint32_t interlocks = core->interlocks.load();
      // Tested again because the driver's hook may have overruled ctl_output_allowed. A limit hit
      // is checked here alone.
      if (!ctl_spindle_available(core) || core->limitHitAxes.load() != 0 ||
          (interlocks & kInterlockSpindle) ||
          ((interlocks & kInterlockSpindleUnlessPending) &&
           !(core->pendingWork.load() & kPw200))) {
        return 1;
      }
      if (!ctl_wait_spindle_start(core)) return 0;
      // The mode goes back to 0 before the output is switched on, and the start goes ahead even if
      // the driver refuses the mode.
      if (core->spindleFlags & kSpindleFlagModeZeroOnStart) ctl_set_mode(core, 0);
    } else {
      // Counted from the switch-off, so that a quick restart has to wait the full time again.
      ctl_restart_spindle_wait(core);
    }
  }
  auto set = Slot<kSlotSetOutput>(core);
  return set != nullptr ? set(core, output, on ? 1 : 0) : 0;
}

int ctl_clear_errors(CtlCore* core) {
  if (SpindleOn(core)) ctl_restart_spindle_wait(core);
  auto clear = Slot<kSlotClearErrors>(core);
  return clear != nullptr ? clear(core) : 0;
}

// Without the speed capability nothing is stored or sent. Otherwise the speed is held within the
// limits, so 30000 with a maximum of 24000 is both stored and sent as 24000.
void ctl_set_spindle_speed(CtlCore* core, double speed) {
  if (!(core->ioCapabilities & 0x1)) return;
  if (speed < core->minSpindleSpeed) speed = core->minSpindleSpeed;
  if (speed > core->maxSpindleSpeed) speed = core->maxSpindleSpeed;
  core->spindleSpeed = speed;
  if (auto set = Slot<kSlotSpindleSpeed>(core)) set(core, speed);
}

// A reset the controller refused is a failure, as is a communications error, which a reset
// cannot mend.
bool ctl_reset_after_error(CtlCore* core) {
  // Read before the reset, because success clears the code that the last two tests depend on.
  const int code = ctl_status_code(core);
  auto reset = Slot<kSlotResetAfterError>(core);
  const bool ok = reset != nullptr && reset(core, 1) != 0;
  if (ok) ctl_set_status_code(core, kCtlNone);
  // A reset may cost the machine its reference, so a homed flag that is set is checked against the
  // driver. A flag that is already clear is left alone.
  if (code != kCommsErrorCode && (ctl_status(core) & kStHomed)) ctl_refresh_homed(core);
  return ok && code != kCommsErrorCode;
}

int ctl_driver_check(CtlCore* core) {
  auto check = Slot<kSlotPeriodicCheck>(core);
  const int needsReset = check != nullptr ? check(core) : 0;
  // A failed reset asks the main window to exit. The return value still reports what the driver's
  // check said, not how the reset went.
  if (needsReset != 0 && !ctl_reset_after_error(core)) {
    LogPrintf(LOG_ERROR, "The controller could not be reset; the application closes");
    UiPort& ui = GetUiPort();
    ui.PostWindowMessage(ui.MainWindow(), kWmCommand, kCmdAppExit, 0);
  }
  return needsReset;
}

void ctl_set_jog_override(CtlCore* core, double percent) {
  // The caller gives percent, while the core and the driver use a factor: 100 becomes 1.0.
  core->jogOverride = percent / 100.0;
  if (auto hook = Slot<kSlotJogOverride>(core)) hook(core, core->jogOverride);
}

// Requests a stop, switches the jog output on and puts the override back to 100 percent before the
// driver begins. The output passes the validity test because ctl_init marks it as valid.
int ctl_begin_jog(CtlCore* core) {
  ctl_set_stop_flags(core, kStopRequested, true);
  ctl_set_output(core, kJogOutput, true);
  ctl_set_jog_override(core, 100);
  auto begin = Slot<kSlotBeginJog>(core);
  return begin != nullptr ? begin(core) : 0;
}

int ctl_end_jog(CtlCore* core) {
  ctl_set_output(core, kJogOutput, false);
  ctl_set_jog_override(core, 100);
  auto end = Slot<kSlotEndJog>(core);
  return end != nullptr ? end(core) : 0;
}

bool ctl_stop_check(CtlCore* core) {
  if (auto check = Slot<kSlotStopCheck>(core)) {
    if (check(core) != 0) return true;
  }
  const int code = ctl_status_code(core);
  // With the limit override on, a limit code is dropped and reported as true, so that it does not
  // hold the machine.
  if ((code == kCtlPositiveLimit || code == kCtlNegativeLimit) && core->limitOverride.load()) {
    ctl_set_status_code(core, kCtlNone);
    return true;
  }
  // A subprogram error while subprograms are switched off is replaced by the code that says so.
  // The test relies on these codes forming one unbroken range.
  if (code >= kCtlSubParseError && code <= kCtlSubNotFound &&
      !(ctl_status(core) & kStSubPrograms)) {
    ctl_set_status_code(core, kCtlSubsDisabled);
  }
  return false;
}

// An unchanged state returns 1 without troubling the driver. The bit is changed directly in the
// status word, so the status hook of ctl_set_status_flag is not asked.
int ctl_enable_feed_override(CtlCore* core, bool on) {
  const bool was = (ctl_status(core) & kStFeedOverride) != 0;
  if (was == on) return 1;
  if (on) {
    core->statusWord.fetch_or(kStFeedOverride);
  } else {
    core->statusWord.fetch_and(~kStFeedOverride);
  }
  if (auto hook = Slot<kSlotFeedOverrideOn>(core)) return hook(core, on ? 1 : 0);
  return 1;
}

int ctl_set_homed(CtlCore* core, bool homed) {
  if (homed) {
    // fetch_and returns the word as it was before, so the homing warning is reset just when the
    // flag really goes from set to clear.
    core->statusWord.fetch_or(kStHomed);
  } else if (core->statusWord.fetch_and(~kStHomed) & kStHomed) {
    ctl_services().shell->ResetHomingWarning();
  }
  auto hook = Slot<kSlotHomedChanged>(core);
  return hook != nullptr ? hook(core, homed ? 1 : 0) : 0;
}

// Brings the flag in line with the driver, and a missing entry counts as not homed. Unlike
// ctl_set_homed it neither notifies the driver nor resets the homing warning.
bool ctl_refresh_homed(CtlCore* core) {
  auto isHomed = Slot<kSlotIsHomed>(core);
  const bool homed = isHomed != nullptr && isHomed(core) != 0;
  if (homed) {
    core->statusWord.fetch_or(kStHomed);
  } else {
    core->statusWord.fetch_and(~kStHomed);
  }
  return homed;
}

int ctl_driver_query(CtlCore* core, int value) {
  auto query = Slot<kSlotValueQuery>(core);
  if (query == nullptr) return 0;
  int asked = value;
  const int answer = query(core, &asked);
  // The driver can answer through its result or by altering the value: asked with 5, a result of 0
  // with 7 written back still gives 1.
  return (answer != 0 || asked != value) ? 1 : 0;
}

void ctl_set_backlash(CtlCore* core, const double distances[4], double feed) {
  for (int i = 0; i < 4; ++i) core->backlash[i] = distances[i];
  core->backlashFeed = feed;
  if (auto hook = Slot<kSlotBacklash>(core)) hook(core, core->backlash, feed);
}

void ctl_set_feed_override(CtlCore* core, double factor) {
  core->feedOverride = factor;
  if (auto hook = Slot<kSlotFeedOverride>(core)) hook(core, factor);
}

void ctl_set_spindle_override(CtlCore* core, double factor) {
  core->spindleOverride = factor;
  if (auto hook = Slot<kSlotSpindleOverride>(core)) hook(core, factor);
}

// The pause and feedhold bits are cleared whatever the driver answers, and before the wake, so
// that a waiting run finds them gone.
int ctl_driver_finish(CtlCore* core) {
  auto finish = Slot<kSlotFinishPause>(core);
  const int ok = finish != nullptr ? finish(core) : 1;
  core->statusWord.fetch_and(~(kStPaused | kStFeedholdPaused | kStFeedholdActive |
                               kStFeedholdRequest));
  ctl_wake_run(core);
  return ok;
}

int ctl_driver_call63(CtlCore* core, const Bits512* outputs) {
  if (auto apply = Slot<kSlotApplyOutputs>(core)) return apply(core, outputs);
  ctl_enable_feed_override(core, true);
  int ok = 1;
  for (int bit = 0; bit < kOutputCount; ++bit) {
    const bool wanted = BitSet(*outputs, bit);
    // Outputs already in the wanted state are skipped. A failure is remembered in the result, but
    // the remaining outputs are still switched.
    if (wanted != BitSet(core->outputStates, bit) && !ctl_set_output(core, bit, wanted)) ok = 0;
  }
  return ok;
}

int ctl_show_control_details(CtlCore* core, bool onlyAsk) {
  auto details = Slot<kSlotDetails>(core);
  if (onlyAsk || details == nullptr) return details != nullptr ? 1 : 0;
  details(core);
  return 1;
}

int ctl_get_mode(const CtlCore* core) { return core->spindleMode.load(); }

// The stored mode follows the driver: it changes after the driver accepts, and without a driver
// entry any other mode is refused.
bool ctl_set_mode(CtlCore* core, int mode) {
  if (core->spindleMode.load() == mode) return true;
  auto set = Slot<kSlotSpindleMode>(core);
  if (set == nullptr || set(core, mode) == 0) return false;
  core->spindleMode.store(mode);
  return true;
}

// The reference run of the spindle (or changer): only for a spindle that can be referenced, and
// at once when it already is.
int ctl_home_machine(CtlCore* core) {
  constexpr uint32_t kSpindleCanReference = 0x4;
  constexpr uint32_t kSpindleReferenced = 0x40000;
  constexpr uint32_t kPollMs = 100;
  if (!(core->spindleFlags & kSpindleCanReference)) return 0;
  if (core->spindleFlags & kSpindleReferenced) return 1;
  if (auto reference = Slot<kSlotReference>(core)) {
    const int ok = reference(core);
    if (ok) core->spindleFlags |= kSpindleReferenced;
    return ok;
  }
  CtlServices& services = ctl_services();
  auto run = services.steps.runTextLines;
  if (run == nullptr) return 0;
  // The waiver covers just the call that starts the run, and it is withdrawn even when that call
  // fails.
  if (core->atc != nullptr) services.tooling->SetHomingWaiver(core->atc, true);
  const int started = run(core, "M666.0");
  if (core->atc != nullptr) services.tooling->SetHomingWaiver(core->atc, false);
  if (!started) return 0;
  auto exitEvent = vm::sys::FindNamedEvent(kAppExitEventName);
  while (ctl_status(core) & kStRunning) {
    // Messages are pumped between the sleeps so that the user interface keeps working during the
    // wait.
    GetUiPort().PumpMessages();
    if (exitEvent != nullptr && exitEvent->IsSet()) {
      // The application is closing: give up the wait.
      ctl_set_status_code(core, kCtlUnknownError);
      return 0;
    }
    vm::sys::SleepMs(kPollMs);
  }
  // A clean end is not enough: the referenced flag must have been set during the run, since this
  // path does not set it.
  return ctl_last_run_status() == 0 && (core->spindleFlags & kSpindleReferenced) ? 1 : 0;
}

int ctl_driver_call70(CtlCore* core, int value) {
  auto call = Slot<kSlotSpindleCommand>(core);
  return call != nullptr ? call(core, value) : 0;
}

int ctl_driver_call71(CtlCore* core, double angle, double rate) {
  auto call = Slot<kSlotSpindleOrient>(core);
  return call != nullptr ? call(core, angle, rate) : 0;
}

int ctl_spindle_dialog(CtlCore* core) {
  if (auto dialog = Slot<kSlotSpindleDialog>(core)) return dialog(core);
  return ctl_services().shell->RunSpindleDialog(core);
}

int ctl_var_read(CtlCore* core, const char** cursor, double* value) {
  auto read = Slot<kSlotVarRead>(core);
  return read != nullptr ? read(core, cursor, value) : 0;
}

// Without a driver entry the answer is kVarNotSpecial, not the 0 that reading and writing give.
int ctl_var_name(CtlCore* core, const char** cursor, char* text256) {
  auto name = Slot<kSlotVarName>(core);
  return name != nullptr ? name(core, cursor, text256) : kVarNotSpecial;
}

int ctl_var_write(CtlCore* core, const char** cursor, const char* valueText) {
  auto write = Slot<kSlotVarWrite>(core);
  return write != nullptr ? write(core, cursor, valueText) : 0;
}

void ctl_publish_positions(CtlCore* core, int axisMask) {
  PosPublisher* publisher = core->publisher.get();
  if (publisher == nullptr) return;
  if (publisher->GetCurrentCoordSystem() != core->currentCoordSys) {
    publisher->SetCurrentCoordSystem(core->currentCoordSys);
  }
  double values[4] = {};
  int collected = 0;
  // Handed on under the lock too: two threads publishing at once would otherwise leave the
  // publisher with the older of their readings, and nothing marked to publish the newer.
  vm::sys::ScopedLock hold(core->pollLock);
  const int count = core->axes ? (core->axisCount < 4 ? core->axisCount : 4) : 0;
  for (int i = 0; i < count; ++i) {
    if (!(axisMask & (1 << i))) continue;
    // The mark is cleared before the position is read. A change arriving in between sets it again
    // and is published next time; in the other order it could be lost.
    if (core->axes[i].positionChanged.exchange(0) == 0) continue;
    values[i] = core->axes[i].pos;
    collected |= 1 << i;
  }
  // Bit i of the mask says that values[i] was filled: 5 stands for axes 0 and 2. The other entries
  // are just zeros.
  if (collected != 0) publisher->SetPositions(values, collected);
}

void ctl_publish_if_dirty(CtlCore* core) {
  // The plain load keeps the common case cheap, and the exchange lets one of several threads take
  // the request.
  if (core->refreshWanted.load(std::memory_order_relaxed) != 0 &&
      core->refreshWanted.exchange(0) != 0) {
    ctl_publish_positions(core, 0xF);
  }
}

}  // namespace veld
