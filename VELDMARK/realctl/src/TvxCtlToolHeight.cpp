// Tool-height measurement on the real controller (custom code 1, 5): the current tool plunges on
// the fixed sensor, and the captured Z becomes its length in the interpreter and its height in
// the tool library; Q 1 measures without storing, R checks the change against a tolerance, Q 99
// only orients the servo spindle.

#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "TvxCtlHandlerSupport.h"
#include "TvxCtlProbeSupport.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcModalState.h"
#include "VELDMARK/interpreter/NcResolve.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace tvx_tool_height {

using namespace tvx_handlers;
using namespace tvx_probe;

constexpr int kNothingToDo = 2049;
constexpr int kOutOfMemory = 1024;
constexpr int kNotReferenced = 1046;
constexpr int kSetupError = 2252;
constexpr int kStatusLengthCheck = 56;
constexpr int kSequenceKind = 4;
// Added to the sensor's Z to give the end of the plunge: a sensor at Z -2 is sought down to Z
// -102.
constexpr double kProbeDistance = -100.0;
// A change equal to the tolerance fails; the slack keeps that true through rounding.
constexpr double kCheckSlack = 1e-9;
constexpr const char* kNoSensorOption = "Probe Option not installed.\n\nThe Digitize command requires a Probe";
constexpr const char* kNoSensor = "Error - Tool Sensor Position has not been defined";
constexpr const char* kNoToolOffsets = "Unable to measure tool - tool sensor offsets have not been defined";

// One measurement. Stage 0 fills in the options and sensor data, stage 2 the places and the
// spindle state. From then on the sequence block owns the record, and the sequence deletes it when
// it is called without an interpreter.
struct Record {
  int spindle = 0;
  double work[4] = {};      // where the measurement starts and ends
  // Copied from work in step 1 and used by the return move of step 25.
  double back[4] = {};      // the position the sequence returns to
  double plungeFeed = 30;
  double spindleFeed = 100;
  bool orientOnly = false;
  bool storeLength = true;
  bool checkLength = false;
  double tolerance = 0;
  bool orient = false;
  bool softLimitsSwitched = false;
  double sensor[3] = {};
  double offsets[2] = {};
  double orientAngle = 0;  // degrees
  double orientRate = 0;
  double capturedZ = 0;
  int tool = 0;
};

// The record between stage 0 and stage 2 of a line (reused when a stage 2 did not come), and the
// record of the measurement whose probing callback runs.
std::unique_ptr<Record> g_pending;
// Borrowed from the sequence block, not owned: the release clears it before the record is deleted,
// so that the probing callback finds null instead of freed memory.
Record* g_active = nullptr;
CaptureKeys g_toolKeys;
// The two feeds are read from the settings once per run of the program; a later change of the
// settings is not picked up here. The capture keys, in contrast, are read again for each
// measurement.
bool g_feedsRead = false;
double g_plungeFeed = 30;
double g_spindleFeed = 100;

// Null stands for no manager, no spindle or a spindle that uses no axis. The callers treat all
// three as a machine that cannot orient.
CSpindle* ServoSpindle(CtlCore* core) {
  CTVX* tvx = tvx_ctl_manager(core);
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  return spindle != nullptr && spindle->UsesAxis() != 0 ? spindle : nullptr;
}

// Takes a letter off the line: its bit is cleared, so a second call for the same letter returns
// false. 'Q' is letter 16 counted from 'A' and has the bit 0x10000. The letter must be a capital
// from A to Z, and the value stays untouched when the result is false.
bool Consume(NcModalState* m, char letter, double* value) {
  const std::uint32_t bit = 1u << (letter - 'A');
  if (m == nullptr || !(m->letters & bit)) return false;
  m->letters &= ~bit;
  *value = m->letterValue[letter - 'A'];
  return true;
}

// An error block that stops the program at this line; 1024 when it cannot be made.
int Refuse(NcBlockList* list, const char* text) {
  // The queued error block is what stops the program, so the line itself is then reported as
  // having nothing to do.
  NcBlock* b = nc_block_new_error(nullptr, kSetupError, text);
  if (b == nullptr) return kOutOfMemory;
  nc_block_list_push_back(list, b);
  return kNothingToDo;
}

NcBlock* Rapid(NcContext* ctx, const double to[4], std::uint8_t mask) { return nc_ctx_machine_rapid(ctx, to, mask); }

int Stage0(NcContext* ctx, NcBlockList* list, CtlCore* core, CTVX& tvx) {
  if (!(tvx.m_iOptions & kTvxOptionToolSensor)) return Refuse(list, kNoSensorOption);
  // The record leaves g_pending here and returns to it only at the end of the function. A refusal
  // in between destroys it, and stage 2 then finds nothing to queue.
  std::unique_ptr<Record> r = std::move(g_pending);
  if (r == nullptr) {
    r.reset(new (std::nothrow) Record);
    if (r == nullptr) return kOutOfMemory;
    if (!g_feedsRead) {
      g_feedsRead = true;
      ScopedMachineSection in(nullptr);
      g_plungeFeed = GetMachineSettings().GetMachineReal("TouchProbePlunge", 30);
      g_spindleFeed = GetMachineSettings().GetMachineReal("TouchProbeSpindleFeed", 100);
    }
  }
  *r = Record{};
  // The reset above wipes a reused record completely, so the feeds have to be filled in after it.
  r->plungeFeed = g_plungeFeed;
  r->spindleFeed = g_spindleFeed;
  r->tool = ctx->tool;
  double q = 0;
  // Values other than 99 and 1 are taken off the line too, but change nothing: the measurement
  // then stores its result as it does without Q.
  if (Consume(ctx->modal, 'Q', &q)) {
    if (q == 99) {
      if (ServoSpindle(core) == nullptr) return kNothingToDo;
      r->orientOnly = true;
    } else if (q == 1) {
      r->storeLength = false;
    }
  }
  double tolerance = 0;
  if (Consume(ctx->modal, 'R', &tolerance)) {
    // A tolerance given while ctx->units is not 0 is converted with the inch factor, because it is
    // later compared with lengths that are not converted. R 0 also switches the check on, and then
    // any measured length fails it.
    r->tolerance = ctx->units != 0 ? tolerance * kNcInchPerMm : tolerance;
    r->checkLength = true;
  }
  if (!r->orientOnly) {
    CtlTooling& tooling = *ctl_services().tooling;
    // Orienting alone needs neither the sensor nor the tool's offsets, so a machine without them
    // can still run Q 99.
    if (!tooling.GetSensorInfo(r->sensor)) return Refuse(list, kNoSensor);
    double turns = 0;
    bool orient = false;
    if (!tooling.GetToolSensorRecord(r->tool, r->offsets, &turns, &orient)) return Refuse(list, kNoToolOffsets);
    r->orient = orient;
    // The tooling keeps the angle in turns: 0.25 becomes 90 degrees.
    r->orientAngle = turns * 360.0;
  }
  if (CSpindle* spindle = ServoSpindle(core)) r->orientRate = spindle->GetOrientRate();
  g_pending = std::move(r);
  return 0;
}

// Queues the sequence for the record that stage 0 left behind; without one the line adds no block
// and still succeeds.
int Stage2(NcContext* ctx, NcBlockList* list) {
  if (g_pending == nullptr) return 0;
  NcBlock* b = nc_block_new_object(kSequenceKind, 0, g_pending.get(), &tvx_ctl_tool_height_sequence);
  if (b == nullptr) return kOutOfMemory;
  // Ownership passes to the block only now that it exists. Had it not been made, the record would
  // have stayed in g_pending for the next stage 0.
  Record* r = g_pending.release();
  r->spindle = ctx->spindleState;
  if (!r->orientOnly) {
    NcAxisPos t{};
    nc_modal_get_target(ctx->modal, &t);
    nc_modal_merge_axes(ctx, &t, ctx->startPos);
    // An axis still outside the mask after the merge keeps its start position, so the sequence has
    // a full place to go to and return to.
    for (int i = 0; i < 4; ++i) r->work[i] = ((t.mask >> i) & 1) ? t.coords[i] : ctx->startPos[i];
    // The lines that follow are calculated from this place, because the sequence brings the tool
    // back to it.
    nc_ctx_update_program_pos(ctx, &t);
  }
  nc_block_list_push_back(list, b);
  return 0;
}

}  // namespace tvx_tool_height

CaptureKeys& tvx_ctl_tool_height_capture_keys() { return tvx_tool_height::g_toolKeys; }

// Entry for the stages of the custom code. Verify runs, time estimates and controllers that are
// not real get kNothingToDo before anything is read or moved. Stages other than 0 and 2 succeed
// without doing anything.
int tvx_ctl_tool_height_code(int stage, NcContext* context, NcBlockList* list) {
  using namespace tvx_tool_height;
  CtlCore* core = context != nullptr ? context->core : nullptr;
  CTVX* tvx = tvx_ctl_manager(core);
  // A null context leaves core null, so this first test also protects the access to
  // context->options further on.
  if (core == nullptr || tvx == nullptr || (ctl_status(core) & kStVerify) || core->estimating.load() != 0 ||
      (context->options & kNcOptVerify) || core->controllerKind != kCtlKindReal) {
    return kNothingToDo;
  }
  if (!(context->options & kNcOptHomed)) return kNotReferenced;
  if (stage == 0) return Stage0(context, list, core, *tvx);
  if (stage == 2) return Stage2(context, list);
  return 0;
}

// A state machine like the tool change: each call goes on from the stored step until a step makes
// blocks. Numbers without a case do nothing and are passed over. The full path goes to the work
// place, over the sensor, orients the spindle if the tool asks for it, probes, returns and
// restores the spindle and soft limits. Q 99 jumps from step 1 to 11 and from 14 to 31, so it
// never moves X, Y or Z to the sensor.
int tvx_ctl_tool_height_sequence(NcInterpreter* interp, NcBlock* object) {
  using namespace tvx_tool_height;
  auto* r = static_cast<Record*>(object->object.object);
  if (interp == nullptr) {
    if (g_active == r) g_active = nullptr;
    delete r;
    object->object.object = nullptr;
    return 1;
  }
  NcInterpHost* host = nc_interp_host(interp);
  NcContext* ctx = host->context;
  CtlCore* core = host->core;
  if (r == nullptr || ctx == nullptr || core == nullptr) {
    object->object.step = -1;
    return 1;
  }
  CSpindle* servo = ServoSpindle(core);
  while (object->object.step >= 0) {
    const int step = object->object.step++;
    NcBlock* first = nullptr;
    NcBlock* second = nullptr;
    switch (step) {
      case 0:
        first = nc_block_new_spindle_mode(1);
        break;
      case 1:
        // With orient cleared, steps 11 to 15 and 31 make no blocks, and the tool is measured
        // without turning the spindle to an angle.
        if (servo == nullptr) {
          r->orient = false;
        } else if (r->orientOnly) {
          r->orient = true;
          object->object.step = 11;
        }
        // The spindle is stopped before steps 11 to 15 take it over as a servo axis.
        if (r->orient && ctx->spindleState != 0) first = nc_block_new_spindle(0);
        std::memcpy(r->back, r->work, sizeof r->back);
        break;
      case 5:
        first = Rapid(ctx, r->work, 0x7);
        // Being second, the callback runs after the rapid move: the way to the work place still
        // has its soft limits, and only what follows runs without them.
        if (core->softLimitOverride.load() == 0) {
          r->softLimitsSwitched = true;
          second = nc_block_new_callback(&nc_cb_soft_limits, 0);
        }
        break;
      case 10: {
        double over[4];
        std::memcpy(over, ctx->programPos, sizeof over);
        // Only X and Y are in the mask, so the tool crosses to the sensor at the height of the
        // work place. A sensor at X 100 with a tool offset of 2.5 is approached at X 102.5.
        over[0] = r->sensor[0] + r->offsets[0];
        over[1] = r->sensor[1] + r->offsets[1];
        first = Rapid(ctx, over, 0x3);
        break;
      }
      case 11:
        if (r->orient) first = nc_block_new_callback(&tvx_ctl_tool_height_orient, 0);
        break;
      case 12:
        if (r->orient) first = nc_block_new_int72(0);
        break;
      case 13:
        if (r->orient) first = nc_block_new_spindle_servo_off(1);  // type 69: servo mode on
        break;
      case 14:
        if (!r->orient) break;
        // The first orientation starts the servo and marks the spindle as homed; later ones turn
        // it back to 0. Either way the angle is 0 afterwards, and step 15 turns on from there to
        // the tool's own angle.
        if (ctx->spindleHomed) {
          first = nc_block_new_spindle_orient(0.0, r->orientRate, ctx->programPos);
        } else {
          first = nc_block_alloc(kNcSpindleServoStart);
          ctx->spindleHomed = 1;
        }
        ctx->spindleAngle = 0.0;
        if (r->orientOnly) object->object.step = 31;
        break;
      case 15:
        if (r->orient) {
          first = nc_block_new_spindle_orient(r->orientAngle, r->orientRate, ctx->programPos);
          ctx->spindleAngle = r->orientAngle;
        }
        break;
      case 20:
        // The callback block carries no pointer to the record, so it has to be set before the
        // block can run.
        g_active = r;
        first = nc_block_new_callback(&tvx_ctl_tool_height_probe, 0);
        break;
      case 25:
        first = Rapid(ctx, r->back, 0x7);
        break;
      case 31:
        if (r->orient) first = nc_block_new_spindle_servo_off(0);
        break;
      case 33:
        // Restarts the spindle with the state that stage 2 saved. Q 99 leaves it stopped.
        if (!r->orientOnly && r->spindle != 0) first = nc_block_new_spindle(r->spindle);
        break;
      case 35:
        if (r->softLimitsSwitched) first = nc_block_new_callback(&nc_cb_soft_limits, 1);
        break;
      case 40:
        object->object.step = -1;
        first = nc_block_new_spindle_mode(0);
        break;
      default:
        break;
    }
    if (first != nullptr || second != nullptr) {
      bool ok = true;
      // The block requeued last runs first, hence second before first.
      if (second != nullptr) ok = nc_requeue_block(host, second) && ok;
      if (first != nullptr) ok = nc_requeue_block(host, first) && ok;
      if (!ok) object->object.step = -1;
      return 1;
    }
  }
  return 1;
}

// Holds the interpreter in phase 4 and lets it go in phase 3, once its context has taken over the
// spindle servo. The blocks read after that see the new state.
int tvx_ctl_tool_height_orient(CtlCore* core, NcBlock* block, int phase) {
  (void)block;
  if (core == nullptr) return 1;
  if (phase == 4) ctl_set_status_flag(core, kStInterpHeld, true);
  if (phase != 3) return 1;
  NcContext* ctx = core->interpreter != nullptr ? core->interpreter->host.context : nullptr;
  if (ctx != nullptr) nc_ctx_take_spindle_servo(ctx, core);
  ctl_set_status_flag(core, kStInterpHeld, false);
  return 1;
}

// Phase 4 prepares the move and holds the interpreter, 5 sends it, 2 polls until it has stopped
// and evaluates the capture, and 3 releases the interpreter. The record comes from g_active, and
// the counters live in the node, so they last from one call to the next.
int tvx_ctl_tool_height_probe(CtlCore* core, NcBlock* block, int phase) {
  using namespace tvx_tool_height;
  (void)block;
  if (phase == 6 || phase == 7) return 1;
  TvxCtlContext* context = tvx_ctl_context(core);
  CTVX* tvx = tvx_ctl_manager(core);
  CtlMotionNode* node = context != nullptr ? context->callbackNode : nullptr;
  Record* r = g_active;
  if (tvx == nullptr || node == nullptr || r == nullptr) return 1;
  std::uint8_t& retries = node->scratch[0];
  std::uint8_t& sent = node->scratch[1];
  switch (phase) {
    case 1:
      ShowText(core, "Measuring Tool Height using Sensor");
      return 1;
    case 4: {
      // As the probe move: the controller to itself while the sensor is sought.
      node->flags |= kNodeAlone;
      ctl_set_status_flag(core, kStInterpHeld, true);
      auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
      if (rec == nullptr) return 0;
      rec->Init(kMoveProbing, TakeMoveId(*context, node));
      PrepareStop(*context, *rec);
      rec->probe.first = static_cast<float>(r->sensor[0] + r->offsets[0]);
      rec->probe.third = static_cast<float>(r->sensor[2] + kProbeDistance);
      rec->feed = static_cast<float>(r->plungeFeed);
      retries = 0;
      sent = 0;
      // Read for each measurement, so that changed retry settings apply to the next one.
      tvx_ctl_read_capture_keys(g_toolKeys);
      return 1;
    }
    case 5:
      // A sensor that is already on would give no capture worth using. Since sent stays 0, phase 2
      // ends at once.
      if (tvx->ReadInputDirect(kInProbe)) {
        ctl_set_status_code(core, kStatusTriggeredEarly);
        return 1;
      }
      sent = 1;
      return CommonPhase(core, node, 5);
    case 2: {
      if (!sent) return 1;
      if (!tvx_ctl_move_done(core)) return 0;
      bool triggered = tvx->IsProbeTriggered();
      // The input is on but the capture is not reported yet, so it is asked for again after short
      // pauses. With 3 retries of 10 ms this holds up the caller for up to 30 ms.
      if (!triggered && tvx->ReadInputDirect(kInProbe)) {
        for (int i = 0; i < g_toolKeys.retries && !triggered; ++i) {
          vm::sys::SleepMs(static_cast<std::uint32_t>(g_toolKeys.delayMs));
          triggered = tvx->IsProbeTriggered();
        }
      }
      if (!triggered) {
        // Counts the repeats, not the first approach: the plunge runs at most kMaxApproaches + 1
        // times. Each repeat moves Z up by 0.01, sends the move again and returns 0 so that the
        // polling goes on.
        if (retries >= kMaxApproaches) {
          ctl_set_status_code(core, kStatusNoCapture);
          return 1;
        }
        ++retries;
        tvx->MoveZRelative(0.01, 100);
        CommonPhase(core, node, 5);
        return 0;
      }
      const double capturedZ = tvx->GetProbeCapture(2, false);
      // The length is the captured Z with its sign turned: a capture at -4.25 is a tool of 4.25,
      // which the interpreter's table holds as -4.25.
      const double length = -capturedZ;
      NcContext* ctx = core->interpreter != nullptr ? core->interpreter->host.context : nullptr;
      // Also guards the index; a tool outside the table is compared with the length from
      // ctl_tool_length instead.
      const bool inTable = ctx != nullptr && ctx->toolLengths != nullptr && r->tool >= 0 && r->tool < kNcToolTableSize;
      // The interpreter keeps lengths negated on the tool axis.
      const double stored = inTable ? -ctx->toolLengths[r->tool][2] : ctl_tool_length(core, r->tool);
      // With a tolerance of 0.01 and a stored 4.25, a measured 4.26 fails and 4.255 passes. A
      // failure returns before anything is stored, so the old length stays.
      if (r->checkLength && r->tolerance <= std::fabs(length - stored) + kCheckSlack) {
        ctl_set_status_code(core, kStatusLengthCheck);
        return 1;
      }
      // Q 1 skips all of this, but a check with R has already been made above.
      if (r->storeLength) {
        if (inTable) {
          ctx->toolLengths[r->tool][2] = -length;
          if (ctx->tool == r->tool && ctx->toolLengthMode == 3) {
            // The moves after the measurement, and the position displays, work from the measured
            // tip: the work offset takes up the change of the length.
            nc_ctx_set_tool_length_by_tool(ctx, r->tool);
            ctl_set_total_offset(core, nc_ctx_work_offset(ctx));
          } else if (ctx->tool == r->tool) {
            // Keeps the length in use equal to the table when the measured tool is the current
            // one.
            ctx->toolLength[2] = -length;
          }
        }
        // The library keeps heights as the tool's length, the interpreter's table negated.
        ctl_services().tooling->SetToolHeight(r->tool, length);
      }
      return 1;
    }
    case 3:
      // Refreshes the status before the axis positions are read below.
      ctl_update_status(core);
      if (core->axes) {
        r->capturedZ = core->axes[2].pos;
        // The move back to the work place starts where the probing move stopped: the interpreter
        // still had Z where the plunge began, and took the move back from over the sensor for no
        // move, leaving the tool on the sensor.
        NcContext* ctx = core->interpreter != nullptr ? core->interpreter->host.context : nullptr;
        if (ctx != nullptr) ctx->programPos[2] = core->axes[2].pos;
      }
      // Ends the hold of phase 4, after the position has been corrected, so that the interpreter
      // goes on from the right Z.
      ctl_set_status_flag(core, kStInterpHeld, false);
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld
