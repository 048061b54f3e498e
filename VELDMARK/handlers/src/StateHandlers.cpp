// Blocks that change the machine's state when they execute: outputs, spindle, offsets, units,
// tools, flow, markers, status flags and set-data commands; and the end of the run.
#include <cmath>

#include "HandlerSupport.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/StringServices.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcCutterComp.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "platform/sys/Clock.h"

namespace veld::handler_detail {

namespace {

constexpr int kSpindleOutput = 0;
constexpr int kOutputLimit = 511;
constexpr uint32_t kToolOffsetSecond = 0x100;
constexpr int kToolModeByTool = 3;
constexpr int kPrepareErrorCode = 1;
constexpr int kUnknownSetData = 1054;
constexpr int kLookaheadMax = 32;

bool SpindleOn(const CtlCore* core) { return Bits512_Test(&core->outputStates, kSpindleOutput); }

// Callers write core->totalOffset first and call this last, so that the values passed on are
// complete.
void ApplyOffsets(CtlCore* core) { ctl_set_total_offset(core, nullptr); }

}  // namespace

int OutputHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    // At interpretation item is the block itself; in the later phases it is a motion node that
    // points to the block. NodeOf must not be used here.
    auto* b = static_cast<NcBlock*>(item);
    if (call.core == nullptr) return 1;
    // The range is tested first, because the bit sets hold 512 entries and an index such as 512
    // would read past the end.
    if (b->output < 0 || b->output > kOutputLimit ||
        !Bits512_Test(&call.core->validOutputs, b->output)) {
      // A block already in the produced list is removed by the interpreter's own routine, so that
      // the list does not keep it; others are simply dropped.
      if (call.interp != nullptr && nc_block_list_contains(call.interp->produced, b)) {
        nc_produced_drop_missing_output(call.interp, b);
      } else {
        DropBlock(call, b);
      }
    }
    return 1;
  }
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  if (node->block == nullptr) return 1;
  const int result = ctl_set_output(core, node->block->output, node->block->type == kNcOutputOn);
  // The output is switched, so the node gives up its handler and has none left for later phases.
  node->handler = nullptr;
  return result;
}

int SpindleSpeedHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  CtlMotionNode* node = NodeOf(item);
  if (node->block != nullptr) ctl_set_spindle_speed(CoreOf(owner), node->block->spindleSpeed);
  return 1;
}

int SpindleHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    if (call.context == nullptr || call.interp == nullptr) return 1;
    // A spindle command ends spindle servo mode. The context is cleared at interpretation, so the
    // blocks that follow are read with the servo off, and an extra servo-off block is emitted to
    // do the same at execution.
    if (nc_ctx_get_spindle_servo(call.context) != 0) {
      nc_ctx_set_spindle_servo(call.context, 0);
      nc_ctx_set_spindle_homed(call.context, 0);
      if (NcBlock* off = nc_block_new_spindle_servo_off(0)) nc_emit_block(call.interp, off, true);
    }
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const NcBlock* b = node->block;
  if (b == nullptr) return 1;
  const int32_t wait = core->spindleStartWait;
  const bool start = b->spindleState != 0;
  switch (phase) {
    case kPhaseStart:
      // With a start wait the output is not switched yet: the text is shown and the handler stays
      // on the node, so that the poll phase can switch the spindle on when the time has come.
      if (wait > 0 && start) {
        RegisterHandlerStrings();
        ShowText(core, LoadResString(2196));
        return 1;
      }
      // Tested before the output goes off, because SpindleOn reads the present output state.
      // Stopping a spindle that is already off does not restart the wait.
      if (!start && wait > 0 && SpindleOn(core)) ctl_restart_spindle_wait(core);
      node->handler = nullptr;
      return ctl_set_output(core, kSpindleOutput, start);
    case kPhasePoll:
      // Returning 0 keeps the node waiting until the tick count has reached spindleAtSpeedTime.
      if (vm::sys::TickIsAfter(core->spindleAtSpeedTime.load(), vm::sys::TickCount())) return 0;
      ClearText(core);
      ctl_set_output(core, kSpindleOutput, true);
      return 1;
    case kPhasePrepare:
      // The pause applies to starts and stops alike whenever a wait is configured.
      if (wait > 0) node->flags |= kNodePauseBefore;
      return 1;
    default:
      return 1;
  }
}

int EndOfRunHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    if (call.interp != nullptr) call.interp->flags |= kNcInterpInputEnded;
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  switch (phase) {
    case kPhasePrepare:
      // The interpreter is held as soon as the end is prepared, before the motion ahead of it has
      // finished, so nothing more is read beyond the end.
      core->statusWord.fetch_or(kStInterpHeld | kStWaitAnswer);
      node->flags |= kNodePauseBefore;
      if (core->interpreter != nullptr) {
        core->interpreter->flags |= kNcInterpCoreSawEnd | kNcInterpInputEnded;
      }
      if (b != nullptr) {
        // The type decides how the run is reported: end of program is a normal stop, a single
        // error an error record, and other types, error lists among them, a prepared error.
        node->status = b->type == kNcEndOfProgram ? kCtlNormalStop
                       : b->type == kNcError      ? kCtlErrorRecord
                                                  : kCtlPreparedError;
      }
      return 1;
    case kPhaseRelease:
      if (b != nullptr && b->type == kNcErrorList && b->errorList.record != nullptr) {
        ctl_services().interpreter->FreeErrorRecords(b->errorList.record);
        // Cleared after freeing, so that a second release finds nothing to free.
        b->errorList.record = nullptr;
      }
      return 1;
    default:
      return 1;
  }
}

int PositionSetHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  const NcBlock* b = NodeOf(item)->block;
  if (b == nullptr) return 1;
  const NcPositionSetData& set = b->positionSet;
  for (int a = 0; a < 4; ++a) {
    // Only axes named in the mask change: mask 5 (binary 101) sets axes 0 and 2 and leaves 1 and 3
    // as they were.
    if (!((set.target.mask >> a) & 1)) continue;
    core->totalOffset[a] = set.workOffset[a];
    core->g92Offset[a] = set.target.coords[a];
  }
  ApplyOffsets(core);
  return 1;
}

int CoordSysHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  const NcBlock* b = NodeOf(item)->block;
  if (b == nullptr) return 1;
  // Unlike a position set there is no mask here: all four axes take the new system's offsets.
  for (int a = 0; a < 4; ++a) core->totalOffset[a] = b->coordSys.workOffset[a];
  core->currentCoordSys = b->coordSys.index;
  ApplyOffsets(core);
  return 1;
}

int UnitsHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  const NcBlock* b = NodeOf(item)->block;
  if (b != nullptr) ctl_set_units(CoreOf(owner), b->units);
  return 1;
}

int ToolOffsetHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  CtlCore* core = CoreOf(owner);
  const NcBlock* b = NodeOf(item)->block;
  if (b == nullptr) return 1;
  const double* offset = nullptr;
  if (b->type == kNcToolLengthCancel) {
    core->activeOffset = 0;
    offset = b->toolLengthCancel.workOffset;
  } else {
    // Mode 3 has no register of its own and is stored as -1.
    int32_t reg = b->toolLength.mode == kToolModeByTool ? -1 : b->toolLength.offset;
    // The second kind of offset is marked by bit 0x100, so register 5 becomes 0x105. A value of -1
    // already has all bits set and stays -1.
    if (b->type == kNcToolLength2) reg = static_cast<int32_t>(static_cast<uint32_t>(reg) | kToolOffsetSecond);
    core->activeOffset = reg;
    offset = b->toolLength.workOffset;
  }
  for (int a = 0; a < 4; ++a) core->totalOffset[a] = offset[a];
  ApplyOffsets(core);
  return 1;
}

int ToolNumberHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseStart) return 1;
  const NcBlock* b = NodeOf(item)->block;
  if (b != nullptr) CoreOf(owner)->currentTool = b->value;
  return 1;
}

int FlowHandler(void* owner, void* item, int phase) {
  // Jumps, calls, returns and repeats act at interpretation, because they decide which text is
  // read next. By the time the block executes, only the pass count of a repeat is left to do.
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    if (call.interp == nullptr) return 1;
    switch (b->type) {
      case kNcGotoN:
        if (nc_sub_goto(call.interp, b->sequence, false) != 0 && call.core != nullptr) {
          // A failed jump does not replace a status code that was set earlier.
          ctl_set_status_code_if_none(call.core, kCtlGotoNotFound);
        }
        break;
      case kNcSubCall:
        nc_sub_call(call.interp, b);
        break;
      case kNcSubReturn:
        nc_sub_return(call.interp);
        break;
      case kNcRepeat:
        nc_sub_repeat(call.interp, b);
        break;
      default:
        break;
    }
    return 1;
  }
  if (phase == kPhaseEnd) {
    const NcBlock* b = NodeOf(item)->block;
    // The pass is recorded when the repeat block ends in execution, not when it is interpreted,
    // which can be well ahead of the motion.
    if (b != nullptr && b->type == kNcRepeat) ctl_record_pass(CoreOf(owner), true);
  }
  return 1;
}

int StartMarkerHandler(void* owner, void* item, int phase) {
  (void)item;
  if (phase != kPhasePrepare) return 1;
  CtlCore* core = CoreOf(owner);
  if (core->interpreter != nullptr) core->interpreter->flags &= ~kNcInterpMidStart;
  return 1;
}

int LineMarkerHandler(void* owner, void* item, int phase) {
  CtlCore* core = CoreOf(owner);
  if (phase == kPhaseStart) {
    // In single step each line asks for a feedhold as it starts, and the send phase below also
    // puts a pause before the marker.
    if (ctl_status(core) & kStSingleStep) core->statusWord.fetch_or(kStFeedholdRequest);
    const NcBlock* b = NodeOf(item)->block;
    if (b != nullptr) core->stopLine = b->lineMarker.lineIndex;
    return 1;
  }
  if (phase == kPhaseSend && (ctl_status(core) & kStSingleStep)) {
    NodeOf(item)->flags |= kNodePauseBefore;
  }
  return 1;
}

int CallbackHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    return b->callback.fn != nullptr ? b->callback.fn(call.core, b, phase) : 1;
  }
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  if (b == nullptr || b->callback.fn == nullptr) return 1;
  const int result = b->callback.fn(CoreOf(owner), b, phase);
  // This result is a request and not a phase result: it is turned into node flags, and the caller
  // gets the ordinary 1.
  if (phase == kPhasePrepare && result == kNcCallbackPauseAndDrain) {
    node->flags |= kNodePauseBefore | kNodeDrainAfter;
    return 1;
  }
  return result;
}

int StatusFlagHandler(void* owner, void* item, int phase) {
  (void)item;
  if (phase == kPhaseSend) CoreOf(owner)->statusWord.fetch_or(kStDrain);
  return 1;
}

int SyncPointHandler(void* owner, void* item, int phase) {
  (void)item;
  // Interpretation stops at this block and goes on only when the block starts, so later text is
  // read after the earlier motion has been carried out.
  if (phase == kPhaseInterpret) SetHold(AtInterpretation(owner).core, true);
  if (phase == kPhaseStart) SetHold(CoreOf(owner), false);
  return 1;
}

int LimitOverrideHandler(void* owner, void* item, int phase) {
  // There is no node at interpretation, so node is null then; the branches below use it only in
  // later phases.
  CtlMotionNode* node = phase == kPhaseInterpret ? nullptr : NodeOf(item);
  if (phase == kPhaseStart && node->block != nullptr) {
    CoreOf(owner)->limitOverride.store(node->block->value);
  } else if (phase == kPhasePrepare) {
    node->flags |= kNodePauseBefore;
  }
  return 1;
}

int ArcModeHandler(void* owner, void* item, int phase) {
  if (phase != kPhaseInterpret) return 1;
  const InterpretCall call = AtInterpretation(owner);
  const auto* b = static_cast<const NcBlock*>(item);
  if (call.core == nullptr) return 1;
  // Only the lowest bit counts: 3 sets the capability and 2 clears it. It changes at
  // interpretation, so it applies to the blocks read after this one.
  if (b->value & 1) {
    call.core->capabilities.fetch_or(kCap4);
  } else {
    call.core->capabilities.fetch_and(~kCap4);
  }
  return 1;
}

int AlwaysDoneHandler(void*, void*, int) { return 1; }

int FeedOverrideHandler(void* owner, void* item, int phase) {
  CtlMotionNode* node = phase == kPhaseInterpret ? nullptr : NodeOf(item);
  if (phase == kPhasePrepare) {
    node->flags |= kNodeDrainAfter;
  } else if (phase == kPhaseStart && node->block != nullptr) {
    // The node drains after itself from the prepare phase on, and the switch is made only at the
    // start; any nonzero value enables the override.
    ctl_enable_feed_override(CoreOf(owner), node->block->value != 0);
    node->handler = nullptr;
  }
  return 1;
}

namespace {

// Set data at interpretation time: a text for a command that cannot be carried out, or null.
const char* CheckSetData(const InterpretCall& call, const NcSetDataData& d, char* text, size_t size) {
  // L0 with a P value sets the lookahead and takes effect here, at interpretation. P must be 1 to
  // 32, so 0 and 33 both give the error text.
  if (d.l == 0 && d.pGiven) {
    if (d.p < 1 || d.p > kLookaheadMax) {
      std::snprintf(text, size, "Invalid P-code.   It must be between 1 and %ld inclusive",
                    static_cast<long>(kLookaheadMax));
      return text;
    }
    const auto* comp =
        call.context != nullptr ? static_cast<const NcCompState*>(call.context->comp) : nullptr;
    // Checked before the change, so a refused command leaves the lookahead as it was.
    if (comp != nullptr && comp->mode != 0) {
      return "You can not change Precalc Buffer Size while Cutter Comp is active.";
    }
    comp_set_lookahead(d.p);
    return nullptr;
  }
  // For L5 the H value decides what else is required: 1 and 3 need P, 2 needs P and R, 4 needs
  // nothing more. A missing value or another H falls through to the unknown command text.
  if (d.l == 5 && d.hGiven) {
    switch (d.h) {
      case 1:
      case 3:
        if (d.pGiven) return nullptr;
        break;
      case 2:
        if (d.pGiven && d.rGiven) return nullptr;
        break;
      case 4:
        // H4 does its work here by setting a context option; the start phase has no branch for it.
        if (call.context != nullptr) call.context->options |= kNcOptSlowFeeds;
        return nullptr;
      default:
        break;
    }
  }
  return nc_error_text(kUnknownSetData);
}

}  // namespace

int SetDataHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    // The problem text may point into this buffer, so it has to be used before the function
    // returns.
    char text[kNcBlockTextSize];
    if (const char* problem = CheckSetData(call, b->setData, text, sizeof text)) {
      // A refused lookahead (L0 with P) stops with code 1, other unusable commands with 1054. The
      // code is worked out before the block is replaced, as it reads the block's data.
      const int code = b->setData.l == 0 && b->setData.pGiven ? kPrepareErrorCode : kUnknownSetData;
      ReplaceWithStop(call, b, code, problem);
    }
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const NcBlock* b = node->block;
  if (b == nullptr) return 1;
  const NcSetDataData& d = b->setData;
  const bool settable = d.l == 5 && d.hGiven;
  switch (phase) {
    case kPhasePrepare:
      // L5 commands pause before they run, except H2 when R contains bit 0x20: R32 and R33 go
      // without a pause, R64 gets one.
      if (settable && !(d.h == 2 && (std::lround(d.r) & 0x20))) node->flags |= kNodePauseBefore;
      return 1;
    case kPhaseStart:
      if (settable) {
        if (d.h == 1) {
          if (d.p != 0) {
            core->statusWord.fetch_or(kStFeedholdActive);
          } else {
            core->statusWord.fetch_and(~kStFeedholdActive);
          }
        } else if (d.h == 2) {
          // R is a floating-point number, so it is rounded and not cut off: 15.9999 gives 16 and
          // not 15. A nonzero P sets these status bits and P0 clears them, leaving the others
          // alone.
          const uint32_t bits = static_cast<uint32_t>(std::lround(d.r));
          if (d.p != 0) {
            core->statusWord.fetch_or(bits);
          } else {
            core->statusWord.fetch_and(~bits);
          }
        } else if (d.h == 3) {
          // The sense is reversed here: P0 enables the feed override and a nonzero P disables it.
          ctl_enable_feed_override(core, d.p == 0);
        }
      }
      node->handler = nullptr;
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld::handler_detail
