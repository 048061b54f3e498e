// Rigid tapping with the servo spindle: Z geared to the spindle's turns, in one pass or in pecks.

#include <algorithm>
#include <cmath>

#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCycles.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"

namespace veld {

namespace tvx_rigid_tap {

constexpr int kErrBottomNotBelow = 1059;
constexpr int kErrInvalidFeed = 1035;
constexpr double kOnePass = 100000.0;  // peck depth in turns without a peck value
constexpr int kTapAxis = 2;

// The manager of a core that runs the real controller; also while a verify has put its own
// driver table in place (the controller layer's data stays the core's).
CTVX* RealManager(CtlCore* core) {
  if (core == nullptr || core->controllerKind != kCtlKindReal || core->controllerData == nullptr) return nullptr;
  return static_cast<TvxCtlContext*>(core->controllerData)->manager.get();
}

CSpindle* ServoSpindle(CtlCore* core) {
  CTVX* tvx = RealManager(core);
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  return spindle != nullptr && spindle->UsesAxis() != 0 ? spindle : nullptr;
}

// A Z move in machine coordinates from the line's start, which then is there.
NcBlock* RapidZ(NcContext* ctx, double z) {
  NcAxisPos t{};
  t.coords[2] = z;
  t.mask = 4;
  t.mode = kNcPosMachine;
  NcBlock* b = nc_block_new_rapid_move(&t, ctx->startPos);
  ctx->startPos[2] = z;
  ctx->programPos[2] = z;
  return b;
}

// The spindle turns to `turns` while Z, geared to it, reaches the depth those turns cut.
NcBlock* Profile(NcContext* ctx, const NcCycleData& c, double turns, double rate) {
  const double z = ctx->cycleR - turns * c.tapPitch;
  NcBlock* b = nc_block_new_spindle_axis_move(kTapAxis, turns * 360.0, z, rate, ctx->startPos);
  ctx->spindleAngle = turns * 360.0;
  ctx->startPos[2] = z;
  ctx->programPos[2] = z;
  return b;
}

NcBlock* Error(int code) { return nc_block_new_error(nullptr, code, nc_error_text(code)); }

}  // namespace tvx_rigid_tap

int tvx_ctl_rigid_tap(NcInterpreter* interp, NcBlock* cycle) {
  using namespace tvx_rigid_tap;
  NcInterpHost* host = nc_interp_host(interp);
  NcContext* ctx = host != nullptr ? host->context : nullptr;
  if (ctx == nullptr || cycle == nullptr) return 1;
  NcCycleData& c = cycle->cycle;
  CSpindle* spindle = ServoSpindle(host->core);
  if (spindle == nullptr) {
    c.stepState = -1;
    nc_requeue_block(host, Error(kNcErrTappingNotSupported));
    return 1;
  }
  while (c.stepState >= 0) {
    const int step = c.stepState++;
    NcBlock* b = nullptr;
    switch (step) {
      case 0: {
        c.counter = ctx->spindleState;
        c.tapPass = 0;
        c.servoAtStart = ctx->spindleServo;
        c.tapPeck = (ctx->cycleFlags & kNcCycQ) && ctx->cycleQ > 0 ? ctx->cycleQ : kOnePass;
        c.tapPitch = ctx->feedMode == 1 ? c.feed : (ctx->spindleSpeed > 0 ? c.feed / ctx->spindleSpeed : 0.0);
        NcModalState* m = ctx->modal;
        double retract = 1.0;
        if (m != nullptr && ((m->letters >> ('J' - 'A')) & 1)) retract = std::max(1.0, m->letterValue['J' - 'A']);
        if (m != nullptr) m->letterValue['J' - 'A'] = retract;
        c.tapRetract = retract;
        const double depth = ctx->cycleR - ctx->cycleDepthZ;
        if (!(c.tapPitch > 0) || !std::isfinite(c.tapPitch)) {
          c.stepState = -1;
          b = Error(kErrInvalidFeed);
        } else if (depth <= 0) {
          c.stepState = -1;
          b = Error(kErrBottomNotBelow);
        } else {
          c.tapTurns = std::fabs(depth) / c.tapPitch;
          if (c.counter != 0) b = nc_block_new_spindle(0);
        }
        break;
      }
      case 1:
        b = RapidZ(ctx, ctx->cycleR);
        break;
      case 2:
        if (c.servoAtStart) {
          c.stepState = 5;
          continue;
        }
        b = nc_block_new_int72(0);
        break;
      case 3:
        b = nc_block_new_spindle_servo_off(1);  // type 69: servo mode on
        break;
      case 5:
        if (ctx->spindleHomed) {
          b = nc_block_new_spindle_orient(0.0, spindle->GetOrientRate(), ctx->programPos);
        } else {
          b = nc_block_alloc(kNcSpindleServoStart);
          ctx->spindleHomed = 1;
        }
        ctx->spindleAngle = 0.0;
        break;
      case 10:
        b = nc_block_new_spindle_follow(1, kTapAxis, c.tapPitch);
        break;
      case 12: {
        ++c.tapPass;
        double turns = c.tapPass * c.tapPeck;
        if (turns >= c.tapTurns) {
          turns = c.tapTurns;
          c.tapPass = 0;  // the last pass
        }
        b = Profile(ctx, c, turns, ctx->spindleSpeed);
        break;
      }
      case 14:
        // Out to the R plane, faster by the retract factor; the next peck starts from there.
        b = Profile(ctx, c, 0.0, ctx->spindleSpeed * c.tapRetract);
        if (c.tapPass != 0) c.stepState = 12;
        break;
      case 16:
        b = nc_block_new_spindle_follow(0, kTapAxis, 0.0);
        break;
      case 18:
        if (!c.servoAtStart) b = nc_block_new_spindle_servo_off(0);
        break;
      case 20:
        if (c.returnToInitial) b = RapidZ(ctx, ctx->cycleInitialZ);
        break;
      case 22:
        c.stepState = -1;
        if (c.counter != 0) b = nc_block_new_spindle(c.counter);
        break;
      default:
        if (step > 22) c.stepState = -1;
        continue;
    }
    if (b != nullptr) {
      if (!nc_requeue_block(host, b)) c.stepState = -1;
      return 1;
    }
  }
  return 1;
}

}  // namespace veld
