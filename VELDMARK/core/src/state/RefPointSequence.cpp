// The reference-point sequence of G27/G28 blocks.
#include "VELDMARK/core/RefPointSequence.h"

#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"

namespace veld {

namespace machine_detail {
// Defined in MachineQueries.cpp, whose table holds the message texts used below.
void RegisterMachineStrings();
}  // namespace machine_detail

namespace {

// The steps run in this order, except that the axis steps repeat: after each axis message, and the
// set step when setting, control returns to kStepAxisMove until no axis is left.
enum RefStep : int {
  kStepIntermediate = 0,
  kStepLimitsOff,
  kStepAxisMove,
  kStepAxisMessage,
  kStepAxisSet,
  kStepClearMessage,
  kStepOffsets,
  kStepCallback,
  kStepLimitsOn,
  kStepDone,
};

constexpr uint32_t kPwSetOffsetsAfterReference = 0x1;

// The callback at the end of the sequence: checking holds the interpreter until the controller
// has answered; setting marks the machine homed.
int RefSequenceCallback(CtlCore* core, NcBlock* block, int phase) {
  if (core == nullptr || block == nullptr) return 1;
  const bool set = block->callback.arg != 0;
  // The hold set in phase 4 is released in phase 5, so a check needs both phases to run. When
  // setting, phase 4 does nothing.
  if (phase == 4 && !set) ctl_set_status_flag(core, kStInterpHeld, true);
  if (phase == 5) {
    if (set) {
      ctl_set_homed(core, true);
    } else {
      core->refCheckAxes = 0;
      ctl_set_status_flag(core, kStInterpHeld, false);
    }
  }
  return 1;
}

// The next axis of the homing order that the mask names; false when none is left.
bool NextAxis(CtlCore* core, RefSequenceState* state) {
  // orderIndex lives in the state and moves past skipped entries too, so each call resumes after
  // the last axis found. With three axes, order 2, 0, 1 and mask 5, the calls yield axis 2, axis
  // 0, then false.
  while (state->orderIndex < state->axisCount) {
    const int axis = core->homingOrder[state->orderIndex++];
    if (axis < state->axisCount && ((state->mask >> axis) & 1)) {
      state->axis = axis;
      state->letter = static_cast<char>(core->axes[axis].letter);
      state->homeNegative = core->axes[axis].homeNegDir;
      return true;
    }
  }
  return false;
}

}  // namespace

void ctl_ref_sequence_strings() { machine_detail::RegisterMachineStrings(); }

// Clears all progress from an earlier run. The state keeps a pointer to the block, not a copy, so
// the block must outlive the sequence. Kind 1 means setting, any other kind means checking.
void ctl_ref_sequence_begin(CtlCore* core, RefSequenceState* state, const NcBlock* block) {
  *state = RefSequenceState{};
  state->block = block;
  state->set = block->refReturn.kind == 1 ? 1 : 0;
  state->mask = block->refReturn.axisMask;
  const int count = core->axes ? core->axisCount : 0;
  state->axisCount = count < 4 ? count : 4;
  // An intermediate point that names no axis is skipped, and the sequence starts at the limits
  // step.
  state->step = block->refReturn.intermediate.mask != 0 ? kStepIntermediate : kStepLimitsOff;
}

// Hands out one block per call and null at the end. Each case stores the following step before it
// returns, which is how the next call knows where to resume; cases that produce no block use
// continue to go straight on.
NcBlock* ctl_ref_sequence_next(CtlCore* core, RefSequenceHost* host, RefSequenceState* state) {
  machine_detail::RegisterMachineStrings();
  double position[4] = {};
  for (;;) {
    switch (state->step) {
      case kStepIntermediate: {
        state->step = kStepLimitsOff;
        host->GetPosition(position);
        return nc_block_new_rapid_move(&state->block->refReturn.intermediate, position);
      }
      case kStepLimitsOff:
        state->step = kStepAxisMove;
        return nc_block_new_int55(1);
      case kStepAxisMove: {
        if (!NextAxis(core, state)) {
          state->step = kStepClearMessage;
          continue;
        }
        host->GetPosition(position);
        NcAxisPos target{};
        // The other coordinates keep the current position, and the mask restricts the move to this
        // axis: axis 2 gives mask 4.
        for (int a = 0; a < 4; ++a) target.coords[a] = position[a];
        target.coords[state->axis] = 0.0;
        target.mode = kNcPosMachine;
        target.mask = static_cast<uint8_t>(1 << state->axis);
        // The host must see the axis at machine zero before the next step asks for positions. The
        // move's own start point was read above, so this does not disturb it.
        host->SetAxisPosition(state->axis, 0.0);
        state->step = kStepAxisMessage;
        return nc_block_new_feed_move(&target, core->homingFeeds[0], position, 0);
      }
      case kStepAxisMessage: {
        char text[kNcBlockTextSize];
        // For axis X this gives "Setting X-Axis Reference Position" or the same text with
        // "Checking".
        std::snprintf(text, sizeof text, LoadResString(8497),
                      LoadResString(state->set ? 8498 : 8499), state->letter);
        state->step = state->set ? kStepAxisSet : kStepAxisMove;
        NcBlock* message = nc_block_new_message(0, 0, text, 1);
        if (message != nullptr) message->message.flags |= kNcMessageWaitEmpty;
        return message;
      }
      case kStepAxisSet:
        // Replaces the zero given to the host before the move with the axis's reference value, so
        // later blocks start from there. Checking skips this step.
        host->SetAxisPosition(state->axis, core->refPoint[state->axis]);
        state->step = kStepAxisMove;
        continue;
      case kStepClearMessage:
        state->step = kStepOffsets;
        return nc_block_new_message(0, 0, "", 1);
      case kStepOffsets:
        ctl_set_status_flag(core, kStWaitAnswer, false);
        state->step = kStepCallback;
        // The offset block is made only when setting and only if the pending bit asks for it. If
        // the host returns null, the loop carries on with the callback step.
        if (state->set && (core->pendingWork.load() & kPwSetOffsetsAfterReference)) {
          if (NcBlock* offsets = host->MakeOffsetBlock()) return offsets;
        }
        continue;
      case kStepCallback:
        state->step = kStepLimitsOn;
        return nc_block_new_callback(&RefSequenceCallback, state->set);
      case kStepLimitsOn:
        state->step = kStepDone;
        // Counterpart of the int55(1) block from kStepLimitsOff; the two enclose all axis moves,
        // so an exit added between them must still issue this one.
        return nc_block_new_int55(0);
      default:
        return nullptr;
    }
  }
}

}  // namespace veld
