// The reference position sequence of the real controller: per axis in homing order a status line,
// the controller's homing move and, when checking, the comparison of the position at the home
// switch with the stored reference position; at the end the machine is marked homed, or the
// failed axes are reported once.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlRunError.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/RefPointSequence.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace tvx_reference {

using namespace tvx_handlers;

// Turns a reference-return block into a generator that homes the axes, or checks them, one after
// another. The expansion copies the block's settings into a Record and hands back an object block;
// each later call of the sequence moves the step counter on until blocks have been requeued or the
// sequence ends. Steps 10 to 24 form the loop over the axes, and the Record keeps the place in it
// between calls. Homing move, dwell and verdict run as callback blocks through the controller's
// phases, and core->refCheckAxes carries the failed axes from step 24 to the verdict.
constexpr int kSequenceKind = 4;
constexpr int kErrOutOfMemory = 1024;
constexpr int kCheckFailedCode = 13;
constexpr std::uint8_t kOrderEnd = 0x80;
constexpr std::uint32_t kPwUpdatePositions = 0x1;
constexpr std::size_t kReportSize = 128;

// Outlives the single call because the sequence returns after each batch of blocks and must find
// its place again. `set` is 1 when the run ends by marking the machine homed and 0 when it
// compares with core->refPoint. The bools remember what the sequence itself changed, so that
// nothing else is switched back.
struct Record {
  NcBlock* block = nullptr;  // the type-32 block, owned
  int orderPos = 0;          // next entry of the homing order to look at
  int axis = -1;             // the axis being homed
  // Bit n selects axis index n: 0b101 asks for axes 0 and 2.
  std::uint8_t mask = 0;
  double tolerance = 0;
  int set = 0;
  int updatePositions = 0;
  int orderEnd = 0;
  char report[kReportSize + 1] = {};
  bool feedOverrideSwitched = false;
  bool softLimitOverrideSet = false;
  bool failedCleared = false;
};

void RegisterStrings() {
  static const ResString kStrings[] = {
      {2253, "\nErrors: "},
      {8449, "Reference Point Check Failed: "},
  };
  // The comma expression yields true, so the static's initialiser performs the registration once
  // per process, however often this is called.
  static const bool registered = (RegisterResStrings(kStrings), true);
  (void)registered;
  ctl_ref_sequence_strings();
}

bool SerialChangerPresent(CtlCore* core) {
  return core->atc != nullptr && ctl_services().tooling->SerialChanger(core->atc) != nullptr;
}

// The status line of the current axis; when checking, the report so far follows as a program
// message.
void AxisMessage(CtlCore* core, const Record& r, NcBlock** line, NcBlock** report) {
  char text[kNcBlockTextSize];
  // String 8497 serves as the format, so its text must match these two arguments: a string, then a
  // character.
  std::snprintf(text, sizeof text, LoadResString(8497), LoadResString(r.set ? 8498 : 8499),
                static_cast<char>(core->axes[r.axis].letter));
  *line = nc_block_new_message(0, 0, text, 1);
  if (!r.set) {
    *report = nc_block_new_message(0, 0, r.report, 1);
    if (*report != nullptr) (*report)->message.flags |= 4;
  }
}

// Appends to the report without passing its size.
void Append(Record& r, const char* text) {
  const std::size_t used = std::strlen(r.report);
  // The size passed counts the terminator: with 120 characters used, 9 bytes remain, so 8 more
  // characters fit and the rest is cut. A full report drops further text.
  if (used < kReportSize) std::snprintf(r.report + used, kReportSize + 1 - used, "%s", text);
}

// Runs the blocks in the order given (of blocks requeued one after another the last runs first).
bool Emit(NcInterpHost* host, NcBlock* first, NcBlock* second, NcBlock* third = nullptr) {
  bool ok = true;
  // The call stands to the left of `ok` so that it is made even after an earlier requeue failed;
  // the failure still reaches the caller.
  if (third != nullptr) ok = nc_requeue_block(host, third) && ok;
  if (second != nullptr) ok = nc_requeue_block(host, second) && ok;
  if (first != nullptr) ok = nc_requeue_block(host, first) && ok;
  return ok;
}

}  // namespace tvx_reference

// A block of another type, or one without a core, comes back untouched. On success the Record owns
// the original block, because steps 5 and 12 still read its intermediate point and Q flag; the
// sequence frees it at cleanup.
NcBlock* tvx_ctl_reference_expand(NcInterpreter* interp, NcBlock* block) {
  using namespace tvx_reference;
  CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
  if (core == nullptr || block == nullptr || block->type != kNcRefReturn) return block;
  RegisterStrings();
  auto* r = new (std::nothrow) Record;
  NcBlock* object = r != nullptr ? nc_block_new_object(kSequenceKind, 0, r, &tvx_ctl_reference_sequence) : nullptr;
  if (object == nullptr) {
    // A reference line that cannot run must not pass for one that ran.
    delete r;
    NcBlock* error = nc_block_new_error(block, kErrOutOfMemory, nc_error_text(kErrOutOfMemory));
    return error != nullptr ? error : block;
  }
  const NcRefReturnData& ref = block->refReturn;
  r->block = block;
  r->mask = ref.axisMask;
  r->tolerance = ref.distance;
  r->set = ref.kind == 1 ? 1 : 0;
  r->updatePositions = (ref.secondForm != 0 || (core->pendingWork.load() & kPwUpdatePositions)) ? 1 : 0;
  const int count = core->axes ? core->axisCount : 0;
  // Limits both the homing-order entries looked at and the axis indexes accepted: six axes give 4,
  // three give 3, and a missing axis table gives 0, so no axis is homed.
  r->orderEnd = count < 4 ? count : 4;
  std::snprintf(r->report, sizeof r->report, "%s", LoadResString(2253));
  return object;
}

int tvx_ctl_reference_sequence(NcInterpreter* interp, NcBlock* object) {
  using namespace tvx_reference;
  auto* r = static_cast<Record*>(object->object.object);
  // A null interpreter asks for cleanup, whatever step was reached. Once the pointer is null, a
  // second such call frees nothing.
  if (interp == nullptr) {
    if (r != nullptr) nc_block_free(r->block);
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
  while (object->object.step >= 0) {
    // The counter moves on before the step runs, so a case that jumps simply overwrites it.
    // Numbers without a case fall to the default and pass in the same call, as 6 to 9 do after a
    // step 5 that emits nothing.
    const int step = object->object.step++;
    NcBlock* first = nullptr;
    NcBlock* second = nullptr;
    switch (step) {
      case 0:
        if (r->set && SerialChangerPresent(core)) first = tvx_ctl_new_atc_command(9, 0);
        break;
      case 5:
        if (r->block->refReturn.intermediate.mask != 0) {
          // Built before the program position advances, so the move is handed the position it
          // starts from.
          first = nc_block_new_rapid_move(&r->block->refReturn.intermediate, ctx->programPos);
          nc_ctx_update_program_pos(ctx, &r->block->refReturn.intermediate);
        }
        // The int65 block takes the second slot when there is an intermediate move, so that move
        // runs before the switch; otherwise it takes the first.
        if (ctl_status(core) & kStFeedOverride) {
          r->feedOverrideSwitched = true;
          (first == nullptr ? first : second) = nc_block_new_int65(0);
        }
        // An override already in force is left alone and not recorded, so step 34 does not cancel
        // it.
        if (core->softLimitOverride.load() == 0) {
          // Soft limits off while homing.
          core->softLimitOverride.store(1);
          r->softLimitOverrideSet = true;
        }
        break;
      case 10: {
        bool found = false;
        while (r->orderPos < r->orderEnd) {
          // With order 2, 0, 1, mask 0b011 and three axes, entry 2 is skipped, axis 0 is taken now
          // and axis 1 on the next visit; the visit after that finds nothing. An entry with bit
          // 0x80 ends the order early, also for later visits.
          const std::uint8_t entry = core->homingOrder[r->orderPos++];
          if (entry & kOrderEnd) {
            r->orderPos = r->orderEnd;
            break;
          }
          if (entry < r->orderEnd && ((r->mask >> entry) & 1)) {
            r->axis = entry;
            found = true;
            break;
          }
        }
        if (found) {
          AxisMessage(core, *r, &first, &second);
          break;
        }
        // When checking, the dwell first, then the last axis's line with the full report. A
        // setting has no report: its last line stands already.
        object->object.step = 26;
        // A check that matched no axis emits the dwell alone. A setting emits nothing here and
        // goes on to step 26 within this call.
        NcBlock* dwell = r->set ? nullptr : nc_block_new_callback(&tvx_ctl_dwell, core->refPointDelay);
        if (r->axis >= 0 && !r->set) AxisMessage(core, *r, &first, &second);
        if (dwell != nullptr || first != nullptr) {
          if (!Emit(host, dwell, first, second)) object->object.step = -1;
          return 1;
        }
        break;
      }
      case 12:
        if (r->block->refReturn.qGiven && r->axis >= 0) {
          NcAxisPos t{};
          // The target equals the program position except for the current axis, which goes to
          // machine zero. The program position is then changed to match, so that blocks built
          // later start from there.
          std::memcpy(t.coords, ctx->programPos, sizeof t.coords);
          t.coords[r->axis] = 0.0;
          t.mask = static_cast<std::uint8_t>(ctx->allAxes != 0 ? ctx->allAxes : 0xF);
          t.mode = kNcPosMachine;
          first = nc_block_new_rapid_move(&t, ctx->programPos);
          ctx->programPos[r->axis] = 0.0;
        }
        break;
      case 14:
        first = nc_block_new_callback(&tvx_ctl_homing_move, r->axis);
        break;
      case 16:
        // Failures left by earlier checks are cleared once per setting, at its first axis. A check
        // does not clear them; step 24 adds to what stands.
        if (r->set && !r->failedCleared) {
          core->refCheckAxes = 0;
          r->failedCleared = true;
        }
        first = nc_block_alloc(kNcSync);
        break;
      case 18:
      case 22:
        ctl_sync_interpreter_position(core);
        break;
      case 20:
        first = nc_block_alloc(kNcSync);
        break;
      case 24: {
        object->object.step = 10;
        if (r->set) break;
        CTVX* tvx = tvx_ctl_manager(core);
        double difference = (tvx != nullptr ? tvx->GetHomePosition(r->axis) : 0.0) - core->refPoint[r->axis];
        // The tolerance test needs the raw difference, before small values are zeroed and units
        // converted; a difference equal to the tolerance fails. With tolerance 0.01 and
        // positionTol 0.001, a difference of 0.02 on X sets the axis's bit and, with units
        // nonzero, is reported as "X=0.508 ".
        if (std::fabs(difference) >= r->tolerance) core->refCheckAxes |= static_cast<std::uint8_t>(1u << r->axis);
        if (std::fabs(difference) <= ctx->positionTol) difference = 0.0;
        if (ctx->units != 0) difference *= 25.4;
        char text[48];
        std::snprintf(text, sizeof text, "%c=%g ", static_cast<char>(core->axes[r->axis].letter), difference);
        Append(*r, text);
        break;
      }
      case 26:
        first = nc_block_new_message(0, 0, "", 1);
        break;
      case 28:
        if (r->set && r->updatePositions) {
          NcAxisPos target{};
          target.mode = kNcPosMachine;
          target.mask = r->mask;
          std::memcpy(target.coords, ctx->programPos, sizeof target.coords);
          first = nc_block_new_position_set(&target, ctx->programPos, ctx->workOffset, 0);
        }
        break;
      case 30:
        first = nc_block_new_callback(&tvx_ctl_reference_result, r->set);
        break;
      case 32:
        if (r->feedOverrideSwitched) first = nc_block_new_int65(1);
        break;
      case 34:
        if (r->softLimitOverrideSet) core->softLimitOverride.store(0);
        break;
      case 40:
        if (r->set && SerialChangerPresent(core)) first = tvx_ctl_new_atc_command(2, 3000);
        break;
      default:
        // Steps 41 to 44 pass without effect and 45 ends the sequence.
        if (step >= 45) object->object.step = -1;
        break;
    }
    if (first != nullptr || second != nullptr) {
      if (!Emit(host, first, second)) object->object.step = -1;
      return 1;
    }
  }
  return 1;
}

// The callback argument is the axis index. Phase 4 fills the node's move record, and phases other
// than 4, 6 and 7 take the common path. The node is found through the context, where
// CallbackWithNode places it just for the duration of the call; it does not do so in phase 6,
// which therefore returns before the lookup.
int tvx_ctl_homing_move(CtlCore* core, NcBlock* block, int phase) {
  using namespace tvx_handlers;
  if (phase == 6 || phase == 7) return 1;
  TvxCtlContext* context = tvx_ctl_context(core);
  CtlMotionNode* node = context != nullptr ? context->callbackNode : nullptr;
  if (node == nullptr) return 0;
  if (phase != 4) return CommonPhase(core, node, phase);
  auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
  const int axis = block->callback.arg;
  if (rec == nullptr || axis < 0 || axis >= core->axisCount || !core->axes) return 0;
  rec->Init(kMoveAxisHoming, TakeMoveId(*context, node));
  rec->homing.axis = static_cast<std::uint8_t>(axis);
  rec->homing.direction = core->axes[axis].homeNegDir;
  // Fast towards the switch, then off it at the second feed.
  rec->homing.speed = static_cast<float>(core->homingFeeds[0]);
  // The second feed is passed as a ratio: 100 and 5 give 20. A second feed of zero or less gives 0
  // instead of a division by zero.
  rec->homing.backoffDivisor =
      core->homingFeeds[2] > 0 ? static_cast<float>(core->homingFeeds[0] / core->homingFeeds[2]) : 0.0f;
  PrepareStop(*context, *rec);
  node->flags |= kNodePauseBefore;
  return 1;
}

int tvx_ctl_dwell(CtlCore* core, NcBlock* block, int phase) {
  (void)core;
  switch (phase) {
    case 1:
      // The argument arrives as a duration and is replaced by the deadline, so this phase must run
      // once per block; a second run would add the tick count again.
      block->callback.arg = static_cast<std::int32_t>(vm::sys::TickCount() + static_cast<std::uint32_t>(block->callback.arg));
      return 1;
    case 2:
      // The signed difference stays right when the tick counter wraps: a start at 0xFFFFFFF0 with
      // a delay of 0x20 gives deadline 0x10, tick 0x08 yields -8 and waits, and 0x10 yields 0 and
      // ends. This holds for delays below 2^31 ticks.
      return static_cast<std::int32_t>(vm::sys::TickCount() - static_cast<std::uint32_t>(block->callback.arg)) >= 0 ? 1 : 0;
    case 4: {
      TvxCtlContext* context = tvx_ctl_context(core);
      if (context != nullptr && context->callbackNode != nullptr) context->callbackNode->flags |= kNodeDrainAfter;
      return 1;
    }
    default:
      return 1;
  }
}

int tvx_ctl_reference_result(CtlCore* core, NcBlock* block, int phase) {
  using namespace tvx_reference;
  if (core == nullptr || block == nullptr) return 1;
  const bool set = block->callback.arg != 0;
  // A check holds the interpreter from preparation on, so that its outcome is known before the
  // program goes further. Phase 3 lifts the hold when no axis failed.
  if (phase == 4 && !set) ctl_set_status_flag(core, kStInterpHeld, true);
  if (phase != 3) return 1;
  if (set) {
    ctl_set_homed(core, true);
  } else if (core->refCheckAxes != 0) {
    RegisterStrings();
    char text[kNcBlockTextSize];
    std::snprintf(text, sizeof text, "%s", LoadResString(8449));
    // Bits 0b101 on axes X, Y, Z append "X Z " to the text. The list covers the bits standing in
    // refCheckAxes, including those an earlier check left there.
    for (int a = 0; a < core->axisCount && a < 8; ++a) {
      if (!((core->refCheckAxes >> a) & 1)) continue;
      const std::size_t used = std::strlen(text);
      std::snprintf(text + used, sizeof text - used, "%c ", static_cast<char>(core->axes[a].letter));
    }
    // The run ends here with the text, as it would at an error block.
    ctl_end_run_with_error(core, kCheckFailedCode, text);
  } else {
    ctl_set_status_flag(core, kStInterpHeld, false);
  }
  return 1;
}

}  // namespace veld
