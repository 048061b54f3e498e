// The manual tool change of the real controller, the serial tool changer's command blocks and
// what other sequences ask about the changer and the servo spindle.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "TvxCtlHandlerSupport.h"
#include "VELDMARK/controller/CSpindle.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpHost.h"
#include "VELDMARK/interpreter/NcToolChange.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"

namespace veld {

namespace tvx_toolchange {

using namespace tvx_handlers;

constexpr int kOutCoolant = 1;
// Flags this sequence adds to the M6 record. The soft-limit flag keeps clear of the markers'
// bits (0x2, 0x4, 0x8), so that a removal marker never reads as soft limits switched off.
constexpr std::uint32_t kSoftLimitsSwitched = 0x200;
// Set in step 1 when the coolant output was on and read in step 4, so that the sequence switches
// on again only what it switched off itself.
constexpr std::uint32_t kCoolantSwitched = 0x100;
constexpr int kDescriptionSize = 127;  // at most 126 characters

constexpr int kAtcError = 53;
constexpr int kInChangerDone = 193;
constexpr int kCommandWait = 2;

// The changer's command and its value share the callback's argument: the command in the low four
// bits.
int CommandOf(const NcBlock* block) { return block->callback.arg & 0xF; }
int ValueOf(const NcBlock* block) { return block->callback.arg >> 4; }

// Null covers a missing core and a core without a changer. Phase 5 of the command callback answers
// null with an error, the station count with 0.
CtlSerialChanger* SerialChanger(CtlCore* core) {
  return core != nullptr && core->atc != nullptr ? ctl_services().tooling->SerialChanger(core->atc) : nullptr;
}

// A result other than 0 counts as a failure in phase 5 below. Only commands 0 and 1 pass the value
// on; 7 uses it to choose between two commands, and the others ignore it. Number 2 is the wait: it
// has no case here and nothing is sent for it.
int Send(CtlSerialChanger& xt, int command, int value) {
  switch (command) {
    case 0: return xt.SendStationCommand25(value);
    case 1: return xt.SendStationCommand26(value);
    case 3: return xt.SendSimpleCommand27();
    case 4: return xt.SendSimpleCommand28();
    case 5: return xt.SendSimpleCommand14();
    case 6: return xt.SendSimpleCommand29();
    case 7: return value != 0 ? xt.SendSimpleCommand19() : xt.SendSimpleCommand18();
    case 8: return xt.SendSimpleCommand40();
    case 9: return xt.SendSimpleCommand22();
    default: return 0;
  }
}

NcBlock* SoftLimits(bool on) { return nc_block_new_callback(&nc_cb_soft_limits, on ? 1 : 0); }

// The operator's prompt of step 3; ends the sequence after a marker's prompt.
NcBlock* Prompt(NcInterpHost* host, const NcToolChangeRecord& r, bool* ends) {
  char text[2 * kNcBlockTextSize];
  if (r.flags & kNcToolChangeMarker) {
    *ends = true;
    if (r.flags & kNcToolChangeMarkerRemove) {
      std::snprintf(text, sizeof text, "\\bRemove the Tool from the spindle now");
    } else if (r.tool == 0) {
      std::snprintf(text, sizeof text, "\\bInsert the Reference Tool now");
    } else {
      std::snprintf(text, sizeof text, "\\bInsert Tool %d now", r.tool);
    }
  } else if (r.flags & kNcToolChangeToolGiven) {
    // Zeroed first, so that a host without a description callback gives empty brackets, as in
    // "Insert Tool 5 now ()".
    char desc[kDescriptionSize] = {};
    if (host->toolDescription != nullptr) host->toolDescription(host, r.tool, desc, sizeof desc);
    // Ends the text inside the buffer even if the callback filled it to the last byte.
    desc[sizeof desc - 1] = '\0';
    std::snprintf(text, sizeof text, "\\bInsert Tool %d now (%s)", r.tool, desc);
  } else {
    std::snprintf(text, sizeof text, "\\bInsert the correct Tool now");
  }
  return nc_block_new_message(0, 1, text, 1);
}

// Requeues the blocks of one step so that they run in the order given; false when one is missing
// (the others are freed).
bool Emit(NcInterpHost* host, NcBlock* first, NcBlock* second = nullptr) {
  // Of blocks requeued one after another the last runs first.
  bool ok = true;
  // The call stands before ok in both lines, so that the other block is still handed over after
  // one has failed.
  if (second != nullptr) ok = nc_requeue_block(host, second) && ok;
  if (first != nullptr) ok = nc_requeue_block(host, first) && ok;
  return ok;
}

}  // namespace tvx_toolchange

// Runs as a state machine whose step number lives in the block. Each call goes through the steps
// until one of them makes blocks, requeues these and returns; the next call resumes with the step
// after it. Steps 0 to 2 switch off the soft limits, coolant and spindle and raise Z, step 3
// prompts, and steps 4 to 6 restore the state and approach the target. A step of -1 ends the
// sequence.
int tvx_ctl_tool_insert_sequence(NcInterpreter* interp, NcBlock* object) {
  using namespace tvx_toolchange;
  auto* r = static_cast<NcToolChangeRecord*>(object->object.object);
  // A call without an interpreter only releases the record. It is freed with std::free, so it has
  // to come from malloc or calloc, and the pointer is cleared so that it cannot be freed twice.
  if (interp == nullptr) {
    std::free(r);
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
    // Advanced before the switch, so that a case can still end the sequence by setting -1.
    const int step = object->object.step++;
    NcBlock* first = nullptr;
    NcBlock* second = nullptr;
    bool missing = false;
    switch (step) {
      case 0:
        // Limits that are already overridden are left alone, and without the flag steps 3 and 6 do
        // not switch them on either.
        if (core->softLimitOverride.load() == 0) {
          r->flags |= kSoftLimitsSwitched;
          missing = (first = SoftLimits(false)) == nullptr;
        }
        break;
      case 1:
        if (Bits512_Test(&r->outputs, kOutCoolant)) {
          r->flags |= kCoolantSwitched;
          missing = (first = nc_block_new_output(0, kOutCoolant)) == nullptr;
        }
        // The assignment comes before "|| missing", so the spindle block is made even when the
        // coolant block failed; the cleanup below then frees whichever exists.
        if (r->spindle != 0) missing = (second = nc_block_new_spindle(0)) == nullptr || missing;
        break;
      case 2: {
        // Z up to machine zero; the other axes stay where they are.
        NcAxisPos t{};
        std::memcpy(t.coords, r->current, sizeof t.coords);
        t.coords[2] = 0.0;
        t.mask = 4;
        t.mode = kNcPosMachine;
        // The move is built from the old position, so the recorded Z may change only afterwards.
        // From X 10, Y 20, Z -50 the target is 10, 20, 0 with mask 4, which moves Z alone.
        missing = (first = nc_block_new_rapid_move(&t, r->current)) == nullptr;
        r->current[2] = 0.0;
        ctx->programPos[2] = 0.0;
        break;
      }
      case 3: {
        bool ends = false;
        NcBlock* prompt = Prompt(host, *r, &ends);
        if (ends) {
          // A marker ends here and never reaches step 6, so the soft limits have to come back in
          // this step, ahead of the prompt. Step 4 is skipped too: spindle and coolant are not
          // switched on again by this sequence.
          object->object.step = -1;
          if (r->flags & kSoftLimitsSwitched) {
            r->flags &= ~kSoftLimitsSwitched;
            first = SoftLimits(true);
            second = prompt;
            missing = first == nullptr || second == nullptr;
            break;
          }
        }
        first = prompt;
        missing = first == nullptr;
        break;
      }
      case 4:
        if (r->spindle != 0) missing = (first = nc_block_new_spindle(r->spindle)) == nullptr;
        if (r->flags & kCoolantSwitched) missing = (second = nc_block_new_output(1, kOutCoolant)) == nullptr || missing;
        break;
      case 5:
        // Needs X or Y in the target. Z is taken out of the mask, so 7 becomes 3 and the tool
        // stays at the height of step 2; a target with Z alone makes no move.
        if (r->target.mask & 3) {
          NcAxisPos t = r->target;
          t.mask = static_cast<std::uint8_t>(t.mask & ~4u);
          missing = (first = nc_block_new_feed_move(&t, ctx->feed, r->current, 0)) == nullptr;
          for (int i = 0; i < 4; ++i) {
            // Only the axes that moved are carried over, so the recorded Z remains that of step 2.
            if ((t.mask >> i) & 1) r->current[i] = t.coords[i];
          }
          nc_ctx_update_program_pos(ctx, &t);
        }
        break;
      case 6:
        // The rest of the run keeps its soft limits.
        object->object.step = -1;
        if (r->flags & kSoftLimitsSwitched) missing = (first = SoftLimits(true)) == nullptr;
        break;
      default:
        object->object.step = -1;
        break;
    }
    if (missing) {
      // Out of blocks: the sequence cannot go on.
      nc_block_free(first);
      nc_block_free(second);
      object->object.step = -1;
      return 1;
    }
    if (first != nullptr || second != nullptr) {
      if (!Emit(host, first, second)) object->object.step = -1;
      return 1;
    }
  }
  return 1;
}

// Packs both numbers into the callback argument: command 1 with value 5 gives 81, from which
// CommandOf reads 81 & 15 = 1 and ValueOf 81 >> 4 = 5. Commands above 15 would lose their upper
// bits.
NcBlock* tvx_ctl_new_atc_command(int command, int value) {
  return nc_block_new_callback(&tvx_ctl_atc_command, (value << 4) | (command & 0xF));
}

// Phase 5 sends a command, and phase 2 polls for the wait command, where a result of 0 means that
// the changer has not finished. Sending and waiting are separate blocks, so a sequence has to
// queue command 2 wherever it needs the changer to be done.
int tvx_ctl_atc_command(CtlCore* core, NcBlock* block, int phase) {
  using namespace tvx_toolchange;
  if (core == nullptr || block == nullptr || core->controllerKind != kCtlKindReal) return 1;
  const int command = CommandOf(block);
  CtlSerialChanger* xt = SerialChanger(core);
  switch (phase) {
    case 5:
      if (command == kCommandWait) return 1;
      // The null test comes first because Send takes a reference. Numbers above 9 are not sent and
      // count as accepted.
      if (xt == nullptr || (command <= 9 && Send(*xt, command, ValueOf(block)) != 0)) {
        ctl_set_status_code(core, kAtcError);
        return 1;
      }
      // Drops an error still pending from before, so that the next wait does not report it for
      // this command.
      xt->SetPendingError(0);
      return 1;
    case 1:
      if (command == kCommandWait) ShowText(core, "Waiting for Tool Changer...");
      return 1;
    case 2: {
      if (command != kCommandWait || xt == nullptr) return 1;
      CTVX* tvx = tvx_ctl_manager(core);
      // The pending error is looked at only once the input is on; until then, or while there is no
      // manager, the block keeps waiting.
      if (tvx == nullptr || !tvx->IsInputOn(kInChangerDone)) return 0;
      if (xt->TakePendingError() != 0) ctl_set_status_code(core, kAtcError);
      return 1;
    }
    case 3:
      if (command == kCommandWait) ClearText(core);
      return 1;
    case 4: {
      TvxCtlContext* context = tvx_ctl_context(core);
      if (command <= 9 && context != nullptr && context->callbackNode != nullptr) {
        context->callbackNode->flags |= kNodePauseBefore;
      }
      return 1;
    }
    default:
      return 1;
  }
}

int tvx_ctl_get_atc_station_count() {
  CtlCore* core = ctl_get_core();
  // A changer found here also proves that core and core->atc are not null for the next line.
  if (tvx_toolchange::SerialChanger(core) == nullptr) return 0;
  return ctl_services().tooling->StationCount(core->atc);
}

double tvx_ctl_get_spindle_offset_deg(CTVX* tvx, int index) {
  CSpindle* spindle = tvx != nullptr ? tvx->Spindle() : nullptr;
  // Without a spindle the result is 0.0, which a caller cannot tell from a real offset of zero.
  return spindle != nullptr ? spindle->GetHolderLockOffsetDeg(index) : 0.0;
}

}  // namespace veld
