// The automatic door (output 101) and the air vise (output 3) during a program: each block runs
// a stepped sequence whose step counter lives in the node; the poll phase answers 1 when the
// sequence has ended.

#include <cstdint>
#include <cstring>

#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlHandlers.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace tvx_door {

using namespace tvx_handlers;

constexpr int kSpindleOnError = 47;
constexpr std::uint32_t kLockReleaseMs = 100;
constexpr const char* kWaitAir = "Waiting for Sufficient Air Pressure...";
constexpr const char* kWaitUnlock = "Waiting for Door to Unlock...";
constexpr const char* kWaitLock = "Waiting for Door to Lock.  Make sure it is closed.";
constexpr const char* kWaitStop = "Waiting for Spindle to Stop Rotating...";

// The step sits in the first four bytes of the node's scratch. Copying it with memcpy avoids any
// demand on the alignment of that storage.
std::uint32_t Step(const CtlMotionNode* node) {
  std::uint32_t step = 0;
  std::memcpy(&step, node->scratch, sizeof step);
  return step;
}

void SetStep(CtlMotionNode* node, std::uint32_t step) { std::memcpy(node->scratch, &step, sizeof step); }

struct DoorCall {
  CtlCore* core;
  CtlMotionNode* node;
  CTVX* tvx;
  bool on;
};

// Unpacks the untyped arguments of the core phases. False means there is no manager, node or
// block, and both handlers then answer 0. The on flag is true for kNcOutputOn alone, so every
// other block type counts as off.
bool At(void* owner, void* item, DoorCall& c) {
  c.core = static_cast<CtlCore*>(owner);
  c.node = static_cast<CtlMotionNode*>(item);
  c.tvx = tvx_ctl_manager(c.core);
  if (c.tvx == nullptr || c.node == nullptr || c.node->block == nullptr) return false;
  c.on = c.node->block->type == kNcOutputOn;
  return true;
}

// Phases 3 and 4, shared by the door and the vise.
int EndOrPrepare(const DoorCall& c, int output, int phase) {
  if (phase == 3) {
    // The recorded state follows the block, not a reading of the machine. It is updated here in
    // phase 3, before the pause check.
    Bits512_Set(&c.core->outputStates, output, c.on);
    tvx_ctl_pause_check(c.core, c.node->block);
  } else if (phase == 4) {
    c.node->flags |= kNodeAlone;
    // A zero step means that no sequence is running. Phase 1 sets 1 to start one, and a poll that
    // finds 0 answers 1 at once.
    SetStep(c.node, 0);
  }
  return 1;
}

// Opening: the spindle stops, the door unlocks, then the opener moves once there is air.
int OpenPoll(const DoorCall& c) {
  CTVX& tvx = *c.tvx;
  // Each poll does at most a little work and answers 0 while an input is still missing, so the
  // caller has to keep polling. The step remembers which input is awaited, and each waiting text
  // is shown once, on entering its step.
  switch (Step(c.node)) {
    case 1:
      if (tvx.IsInputOn(kInRotating)) return 0;
      if (tvx.IsInputOn(kInDoorLocked)) {
        ShowText(c.core, kWaitUnlock);
        SetStep(c.node, 2);
        return 0;
      }
      // A door that is already unlocked goes on to the air check in the same poll. With air
      // present too, one call passes from step 1 to the opener.
      [[fallthrough]];
    case 2:
      if (tvx.IsInputOn(kInDoorLocked)) return 0;
      if (!tvx.IsInputOn(kInAir)) {
        ShowText(c.core, kWaitAir);
        SetStep(c.node, 3);
        return 0;
      }
      break;
    case 3:
      if (!tvx.IsInputOn(kInAir)) return 0;
      break;
    default:
      return 1;
  }
  tvx.SetOutput(kOutDoorOpen, true);
  ClearText(c.core);
  // Back to zero, so a further poll takes the default case and does not switch the opener again.
  SetStep(c.node, 0);
  return 1;
}

// Closing: the opener moves back once there is air, then the door locks.
int ClosePoll(const DoorCall& c) {
  CTVX& tvx = *c.tvx;
  switch (Step(c.node)) {
    case 1:
      if (!tvx.IsInputOn(kInAir)) return 0;
      // The opener goes off and the lock goes on in the same poll; step 2 then waits for the lock
      // input to confirm it. The sequence does not end on the outputs alone.
      tvx.SetOutput(kOutDoorOpen, false);
      tvx.SetOutput(kOutDoorLock, true);
      ShowText(c.core, kWaitLock);
      SetStep(c.node, 2);
      return 0;
    case 2:
      if (!tvx.IsInputOn(kInDoorLocked)) return 0;
      ClearText(c.core);
      SetStep(c.node, 0);
      return 1;
    default:
      return 1;
  }
}

}  // namespace tvx_door

int tvx_ctl_door_handler(void* owner, void* item, int phase) {
  using namespace tvx_door;
  // In phase 6 the owner is the interpreter and the item is a block, not a core and a node. This
  // test must stay ahead of At, whose casts would otherwise misread both.
  if (phase == 6) return tvx_ctl_output_handler(owner, item, phase);
  tvx_door::DoorCall c{};
  if (!At(owner, item, c)) return 0;
  switch (phase) {
    case 1:
      if (c.on) {
        if (c.tvx->IsOutputOn(kOutSpindle)) {
          // The step is left at the zero set in phase 4, so the poll ends at once and the opener
          // stays untouched. The status code is what reports the refusal.
          ctl_set_status_code(c.core, kSpindleOnError);
          return 1;
        }
        if (c.tvx->IsInputOn(kInRotating)) ShowText(c.core, kWaitStop);
        c.tvx->StopSpindleOutputs();
      } else {
        ShowText(c.core, kWaitAir);
        if (c.tvx->IsOutputOn(kOutDoorLock)) {
          c.tvx->SetOutput(kOutDoorLock, false);
          vm::sys::SleepMs(kLockReleaseMs);
        }
      }
      SetStep(c.node, 1);
      return 1;
    case 2:
      return c.on ? OpenPoll(c) : ClosePoll(c);
    default:
      return EndOrPrepare(c, kOutDoorOpen, phase);
  }
}

int tvx_ctl_vise_handler(void* owner, void* item, int phase) {
  using namespace tvx_door;
  if (phase == 6) return tvx_ctl_output_handler(owner, item, phase);
  tvx_door::DoorCall c{};
  if (!At(owner, item, c)) return 0;
  switch (phase) {
    case 1:
      if (!c.on && !c.tvx->IsInputOn(kInAir)) ShowText(c.core, kWaitAir);
      SetStep(c.node, 1);
      return 1;
    case 2:
      // Any step but 1 means the output has been switched already or was never started.
      if (Step(c.node) != 1) return 1;
      // Air is needed only for switching the vise output off. Switching it on goes through at the
      // first poll, with or without air.
      if (!c.on && !c.tvx->IsInputOn(kInAir)) return 0;
      c.tvx->SetOutput(kOutVise, c.on);
      ClearText(c.core);
      SetStep(c.node, 0);
      return 1;
    default:
      return EndOrPrepare(c, kOutVise, phase);
  }
}

}  // namespace veld
