// The orientation steps of the changers with a servo spindle.
#include "AtcOrientSteps.h"

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"

namespace veld::atc_sequence {

namespace {

constexpr int kStackSize = 4;
constexpr int kLastOrientStep = kOrientSubroutine + 4;
constexpr int kEnd = -1;
constexpr int kRemoveOffset = 3;
constexpr int kServoOffDelayMs = 1000;

}  // namespace

void Orient(const OrientSite& site, Emit& out, ToolChangeRecord& r, int offsetIndex, double angle) {
  CTVX* tvx = site.core != nullptr ? tvx_ctl_manager(site.core) : nullptr;
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  // The sum is passed on without wrapping: an offset of 270 plus an angle of 120 gives 390
  // degrees.
  const double degrees = (offsetIndex == kNoOrientOffset ? 0.0 : tvx_ctl_get_spindle_offset_deg(tvx, offsetIndex)) + angle;
  const double rate = spindle != nullptr ? spindle->GetOrientRate() : 0.0;
  out.Add(nc_block_new_spindle_orient(degrees, rate, r.posWork));
  // Without its block the step is run again, so the context must not yet claim the new angle.
  if (out.Failed()) return;
  if (site.ctx != nullptr) nc_ctx_set_spindle_angle(site.ctx, degrees);
  if (site.log) LogPrintf(LOG_DEBUG, "Rotating spindle to %.1lf degrees", degrees);
}

int CallOrient(ToolChangeRecord& r, int returnStep) {
  TVX_CHECK(r.nDepth >= 0 && r.nDepth < kStackSize);
  if (r.nDepth < 0 || r.nDepth >= kStackSize) return returnStep;
  // For example, CallOrient(r, 6) on an empty stack stores 6, makes the depth 1 and answers 200;
  // step 204 later pops the 6 and the depth is 0 again.
  r.anReturn[r.nDepth++] = returnStep;
  return kOrientSubroutine;
}

void NoteServoAtStart(const OrientSite& site, ToolChangeRecord& r) {
  // Two flags are kept: bServoing follows the sequence, while bServoAtStart stays fixed and tells
  // RestartSpindle whether servo mode was there before the change and must be left on.
  r.bServoAtStart = site.ctx != nullptr && nc_ctx_get_spindle_servo(site.ctx) != 0 ? 1 : 0;
  r.bServoing = r.bServoAtStart;
}

int UnlistedOrientStep(const OrientSite& site, int step, Emit& out, ToolChangeRecord& r) {
  if (step >= kOrientSubroutine && step <= kLastOrientStep) return OrientSubroutineStep(site, step, out, r);
  // Step numbers not listed emit nothing; past the last one the sequence ends.
  return step < kLastOrientStep ? step + 1 : kEnd;
}

void RestartSpindle(const OrientSite& site, Emit& out, ToolChangeRecord& r) {
  if (r.nSpindleSpeed != 0 && !r.bServoAtStart) out.Add(nc_block_new_spindle(1));
  if (r.bOutput1On) out.Add(nc_block_new_output(1, 1));
  // Servo mode is left only if this sequence entered it; a spindle that was servoing at the start
  // keeps its mode and its homed state.
  if (!r.bServoing || r.bServoAtStart) return;
  if (site.log) LogPrintf(LOG_DEBUG, "Putting Spindle out of Servo mode");
  if (r.nSpindleSpeed != 0) out.Callback(&delay_step, kServoOffDelayMs);
  out.Add(nc_block_new_spindle_servo_off(0));
  if (out.Failed()) return;
  if (site.ctx != nullptr) {
    nc_ctx_set_spindle_servo(site.ctx, 0);
    // Leaving servo mode gives up the homed state, so the next orientation homes the spindle again
    // at step 202.
    nc_ctx_set_spindle_homed(site.ctx, 0);
  }
  r.bServoing = 0;
}

int OrientSubroutineStep(const OrientSite& site, int step, Emit& out, ToolChangeRecord& r) {
  switch (step) {
    case 200:
      if (r.bServoing) {
        if (site.log) LogPrintf(LOG_DEBUG, "Spindle Already Servoing - skipping WaitSpindleStop()");
      } else {
        out.Callback(&wait_spindle_stopped, 0);
      }
      return 201;
    case 201:
      if (!r.bServoing) {
        out.Add(nc_block_new_spindle_servo_off(1));  // type 69: servo mode on
        if (out.Failed()) return 202;
        if (site.ctx != nullptr) nc_ctx_set_spindle_servo(site.ctx, 1);
        // Set only once the block exists. Set earlier, a failed step would on its second run
        // believe the spindle is servoing and never emit the mode change.
        r.bServoing = 1;
      }
      return 202;
    case 202:
      if (site.ctx != nullptr && !nc_ctx_get_spindle_homed(site.ctx)) {
        out.Add(nc_block_alloc(kNcSpindleServoStart));  // type 67: home the spindle
        if (out.Failed()) return 203;
        if (site.log) LogPrintf(LOG_DEBUG, "Spindle Not Homed Yet.  Creating Home CMD");
        nc_ctx_set_spindle_homed(site.ctx, 1);
        // Homing makes the current angle zero, and step 203 then orients from this known position.
        nc_ctx_set_spindle_angle(site.ctx, 0.0);
      }
      return 203;
    case 203: {
      const bool remove = r.bMoveToRemovePos != 0;
      Orient(site, out, r, remove ? kRemoveOffset : kNoOrientOffset, r.dAngle);
      if (remove && !out.Failed()) {
        if (site.log) LogPrintf(LOG_DEBUG, "MoveSpindleToRemovePos is TRUE");
        // The remove offset holds for one orientation, so the later call for the new holder turns
        // to the lock angle alone. It is cleared only after success, so that a repeated step still
        // applies it.
        r.bMoveToRemovePos = 0;
      }
      return 204;
    }
    default: {
      // 204: back to the caller's step, at once.
      TVX_CHECK(r.nDepth > 0 && r.nDepth <= kStackSize);
      if (r.nDepth <= 0 || r.nDepth > kStackSize) return -1;
      // This step emits nothing, so RunSteps carries on with the caller's step in the same call.
      return r.anReturn[--r.nDepth];
    }
  }
}

}  // namespace veld::atc_sequence
