// Blocks that wait: dwell, waits for an input, pauses, operator messages, skip moves, jumps on
// an input and the operator's value input.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "HandlerSupport.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcMessageText.h"
#include "VELDMARK/core/NcVarMap.h"
#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/interpreter/NcSubPrograms.h"
#include "platform/sys/Clock.h"

namespace veld::handler_detail {

namespace {

// Added in the prepare phase by the waits here that must stand between moves: what came before has
// to finish first, and nothing that follows may go out until the wait is over.
constexpr uint32_t kFlagsPauseAndDrain = kNodePauseBefore | kNodeDrainAfter;
// Bits of message.flags, tested one by one, so a message can combine them: 0x6 both marks the core
// and pauses the run.
constexpr uint32_t kMessageWarning = 0x1;
constexpr uint32_t kMessagePause = 0x2;
constexpr uint32_t kMessageProgram = 0x4;
// Node status that stops the run for a warning while warnings count as errors.
constexpr int kWarningStopCode = 36;

// Scratch words of the dwell: end tick and the tenths last shown.
constexpr int kDwellEnd = 0;
// The tenths are stored as uint32_t, so the poll casts its own count the same way before
// comparing.
constexpr int kDwellShown = 1;

// The resource text is the format string and must take exactly one double: 15 tenths are passed as
// 1.5. A longer text is cut to fit the buffer.
void ShowDwell(CtlCore* core, int tenths) {
  RegisterHandlerStrings();
  char text[160];
  std::snprintf(text, sizeof text, LoadResString(8247), tenths / 10.0);
  ShowText(core, text);
}

// Subtracts unsigned and only then reads the difference as signed, so a tick counter that wraps
// does no harm: end 100 and now 0xFFFFFF9C give 200 ms, which is 2 tenths. A tick already past
// gives zero or less. This holds while the two ticks are less than 2^31 ms apart.
int RemainingTenths(uint32_t end) {
  const int32_t left = static_cast<int32_t>(end - vm::sys::TickCount());
  return left / 100;
}

// The feed move a skip move runs as, in the phases that are not its own.
int AsFeedMove(CtlCore* core, CtlMotionNode* node, int phase) {
  NcBlock* skip = node->block;
  NcBlock* nested = skip != nullptr ? skip->skipMove.nested : nullptr;
  // Without a nested feed move, or without a handler for it below, there is nothing to run and the
  // phase counts as done.
  if (nested == nullptr) return 1;
  CtlTypeHandler feed = ctl_get_type_handler(core, kNcFeedMove);
  if (feed == nullptr) return 1;
  // The feed handler takes its data from node->block, so the nested block stands in for the length
  // of the call. The skip block must be back afterwards, because the next poll reads the watched
  // input from it.
  node->block = nested;
  const int result = feed(core, node, phase);
  node->block = skip;
  return result;
}

bool Paused(const CtlCore* core) { return (ctl_status(core) & kStPaused) != 0; }

}  // namespace

// Start turns the dwell time into an end tick kept in the node's scratch words; each poll measures
// what is left against it, so late or irregular polls do not add up to a longer dwell. At
// interpretation the owner is the interpreter and not the core, hence the return before CoreOf.
int DwellHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return 1;
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  switch (phase) {
    case kPhaseStart: {
      const int ms = node->block != nullptr ? node->block->dwellMs : 0;
      // A missing block or a negative time counts as 0, which the first poll finds finished.
      const uint32_t end = vm::sys::TickCount() + static_cast<uint32_t>(ms < 0 ? 0 : ms);
      SetScratch(node, kDwellEnd, end);
      const int tenths = RemainingTenths(end);
      SetScratch(node, kDwellShown, static_cast<uint32_t>(tenths));
      ShowDwell(core, tenths);
      return 1;
    }
    case kPhasePoll: {
      const int tenths = RemainingTenths(Scratch(node, kDwellEnd));
      if (tenths <= 0) return 1;
      // Polls come far more often than tenths change. Comparing with the tenths last shown sends
      // one message per change: 1500 ms shows 1.5, and 300 ms later 12 differs from 15 and shows
      // 1.2.
      if (static_cast<uint32_t>(tenths) != Scratch(node, kDwellShown)) {
        SetScratch(node, kDwellShown, static_cast<uint32_t>(tenths));
        ShowDwell(core, tenths);
      }
      return 0;
    }
    case kPhaseEnd:
      ClearText(core);
      return 1;
    case kPhasePrepare:
      node->flags |= kFlagsPauseAndDrain;
      return 1;
    default:
      return 1;
  }
}

// Serves both wait types. Interpretation takes out waits that could not end; in execution the
// start names the awaited state and the poll compares the input with it.
int WaitInputHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    // An input the machine has not got would never change, so its wait is dropped before it
    // reaches the core. With no core to ask, the block stays.
    if (call.core != nullptr && !ctl_input_configured(call.core, b->input)) DropBlock(call, b);
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const NcBlock* b = node->block;
  if (b == nullptr) return 1;
  // Any type other than kNcWaitInputOn waits for the input to go off.
  const bool wantOn = b->type == kNcWaitInputOn;
  switch (phase) {
    case kPhaseStart: {
      RegisterHandlerStrings();
      const char* state = ctl_input_state_text(core, b->input, wantOn);
      char text[160];
      // Inputs count from 0 in the block and from 1 for the operator: input 2 is shown as #3. The
      // state text may be null, which %s must not be given.
      std::snprintf(text, sizeof text, LoadResString(8248), b->input + 1,
                    state != nullptr ? state : "");
      ShowText(core, text);
      return 1;
    }
    case kPhasePoll:
      return ctl_input_test(core, b->input) == wantOn ? 1 : 0;
    case kPhaseEnd:
      ClearText(core);
      return 1;
    case kPhasePrepare:
      node->flags |= kFlagsPauseAndDrain;
      return 1;
    default:
      return 1;
  }
}

// Pauses the run at start and is done once the paused bit is clear again. With resync set, the
// interpreter is also held from the moment the block is read until the pause ends, because the
// axes may stand elsewhere by then.
int PauseHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    if (b->resync != 0) SetHold(call.core, true);
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const bool resync = node->block != nullptr && node->block->resync != 0;
  switch (phase) {
    case kPhaseStart: {
      RegisterHandlerStrings();
      // stopLine counts from 0, the shown number from 1: stopLine 9 gives 10.
      const std::string text = std::string(LoadResString(8227)) + std::to_string(core->stopLine + 1);
      ctl_wait_and_pause(core, text.c_str());
      return 1;
    }
    case kPhasePoll:
      return Paused(core) ? 0 : 1;
    case kPhaseEnd:
      core->statusWord.fetch_and(~kStFeedholdActive);
      if (resync) {
        // The position is taken over before the hold is lifted; the other way round the
        // interpreter could read on from the old position. If this fails, a code set earlier is
        // kept, and the hold is lifted all the same.
        if (!ctl_sync_interpreter_position(core)) ctl_set_status_code_if_none(core, kCtlCommsError);
        SetHold(core, false);
      }
      return 1;
    case kPhasePrepare:
      node->flags |= kFlagsPauseAndDrain;
      return 1;
    default:
      return 1;
  }
}

// Shows the text at start, then either stops the run, pauses it or goes straight on. The prepare
// phase must test the same flags as the start, so that a message that stops or pauses finds the
// earlier moves finished.
int MessageHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return 1;
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const NcBlock* b = node->block;
  if (b == nullptr) return 1;
  const uint32_t flags = static_cast<uint32_t>(b->message.flags);
  const bool strict = (ctl_status(core) & kStWarningsAsErrors) != 0;
  switch (phase) {
    case kPhaseStart:
      if (flags & kMessageProgram) core->statusWord.fetch_or(kStHandlerFlag);
      ShowText(core, nc_message_text(b), b->message.display);
      // Stopping wins over pausing: a strict warning that also has the pause bit sets the status
      // and requests no pause.
      if ((flags & kMessageWarning) && strict) {
        node->status = kWarningStopCode;
      } else if (flags & kMessagePause) {
        ctl_wait_and_pause(core, nullptr);
      }
      return 1;
    case kPhasePoll:
      // A message without the pause bit is done at the first poll, even if the run is paused for
      // another reason.
      return (flags & kMessagePause) && Paused(core) ? 0 : 1;
    case kPhasePrepare:
      if ((flags & kMessagePause) || ((flags & kMessageWarning) && strict)) {
        node->flags |= kFlagsPauseAndDrain;
      } else if (flags & kNcMessageWaitEmpty) {
        // Waiting for the controller to empty only delays the message, so no drain after it is
        // asked for.
        node->flags |= kNodePauseBefore;
      }
      return 1;
    default:
      return 1;
  }
}

// Runs the nested feed move while watching an input. The interpreter is held from the reading of
// the block to its end phase, since the end point is unknown until the move has stopped.
int SkipMoveHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    const InterpretCall call = AtInterpretation(owner);
    auto* b = static_cast<NcBlock*>(item);
    if (call.core != nullptr && ctl_input_configured(call.core, b->skipMove.input)) {
      SetHold(call.core, true);
    } else if (call.interp != nullptr && nc_block_list_contains(call.interp->produced, b)) {
      // A block already in the produced list needs more than removal: the moves after it must
      // start where the one before it ended, not at the skipped target.
      nc_produced_drop_missing_skip(call.interp, b);
    } else {
      DropBlock(call, b);
    }
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  if (b == nullptr) return 1;
  switch (phase) {
    case kPhasePoll: {
      const bool on = ctl_input_test(core, b->skipMove.input);
      // While the input is not in the wanted state the feed move decides, so a move that reaches
      // its target without the input ends as an ordinary one.
      if (on != (b->skipMove.wantedState != 0)) return AsFeedMove(core, node, phase);
      // The order matters: stop first, then take over the position where the axes stand, and jump
      // only from there. If the position cannot be taken over, no jump is tried.
      ctl_halt(core);
      if (!ctl_sync_interpreter_position(core)) {
        ctl_set_status_code_if_none(core, kCtlCommsError);
        return 1;
      }
      if (b->skipMove.jump != 0 && core->interpreter != nullptr &&
          nc_sub_goto(core->interpreter, b->skipMove.jumpSequence, true) != 0) {
        ctl_set_status_code_if_none(core, kCtlGotoNotFound);
      }
      return 1;
    }
    case kPhaseEnd:
      // Lifts the hold taken at interpretation, whether the input or the target ended the move.
      SetHold(core, false);
      return AsFeedMove(core, node, phase);
    case kPhasePrepare:
      node->flags |= kFlagsPauseAndDrain;
      return AsFeedMove(core, node, phase);
    default:
      return AsFeedMove(core, node, phase);
  }
}

// Decides at start whether to jump. The interpreter is held from the reading of this block on, as
// the lines after it may not be the next ones to run.
int InputJumpHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) {
    SetHold(AtInterpretation(owner).core, true);
    return 1;
  }
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  const NcBlock* b = node->block;
  if (b == nullptr) return 1;
  switch (phase) {
    case kPhaseStart: {
      const bool on = ctl_input_test(core, b->inputJump.input);
      // The jump is tried only if the input has the wanted state and there is an interpreter; a
      // nonzero result means that the sequence number was not found.
      if (on == (b->inputJump.whenOn != 0) && core->interpreter != nullptr &&
          nc_sub_goto(core->interpreter, b->inputJump.sequence, false) != 0) {
        ctl_set_status_code_if_none(core, kCtlGotoNotFound);
      }
      // Lifted on every path, jump or not; otherwise the interpreter would stay held.
      SetHold(core, false);
      // With no handler left the node is complete after its start and needs no poll.
      node->handler = nullptr;
      return 1;
    }
    case kPhasePrepare:
      node->flags |= kNodePauseBefore;
      return 1;
    default:
      return 1;
  }
}

namespace {

// The answer of a value dialog. The dialog runs on the UI thread and may outlive the node (a run
// stopped while it is open), so it shares this record with the node instead of writing into the
// block.
struct ValueAnswer {
  // 0 while the dialog is unanswered; the poll puts it back to 0 when it takes the answer.
  std::atomic<int32_t> result{0};
};
using ValueAnswerRef = std::shared_ptr<ValueAnswer>;

// The scratch words hold the bytes of a pointer to a heap-allocated shared_ptr, copied with memcpy
// since they are not declared as a pointer. They must be zero or written by SetAnswer.
ValueAnswerRef* AnswerOf(const CtlMotionNode* node) {
  ValueAnswerRef* ref = nullptr;
  std::memcpy(&ref, node->scratch, sizeof ref);
  return ref;
}

// Overwrites without deleting: the caller frees the earlier reference first.
void SetAnswer(CtlMotionNode* node, ValueAnswerRef* ref) {
  std::memcpy(node->scratch, &ref, sizeof ref);
}

// The value dialog, on the UI thread: stores the value in its macro variable and answers 1 (OK)
// or -1 (Cancel).
void AskValue(CtlCore* core, const NcInputValueData& data, const ValueAnswerRef& answer) {
  ValuePromptRequest request;
  request.prompt = data.prompt;
  request.minimum = data.minimum;
  request.maximum = data.maximum;
  double first = 0;
  // A negative defaultFrom means no default; a variable that cannot be read also offers 0.
  if (data.defaultFrom >= 0 && !nc_var_get(&core->macroVars, data.defaultFrom, &first)) first = 0;
  request.value = first;
  double value = first;
  const bool ok = GetUiPort().InputValue(request, value);
  if (ok && data.variable >= 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%g", value);
    nc_var_set_text(&core->macroVars, data.variable, text);
  }
  // Stored last and with release order, so a poll that sees 1 also sees the variable already
  // written.
  answer->result.store(ok ? 1 : -1, std::memory_order_release);
}

}  // namespace

// Start posts the dialog and returns, so the core goes on stepping while the operator thinks; the
// polls wait for the shared answer, and release gives up the node's share of it.
int InputValueHandler(void* owner, void* item, int phase) {
  if (phase == kPhaseInterpret) return 1;
  CtlCore* core = CoreOf(owner);
  CtlMotionNode* node = NodeOf(item);
  NcBlock* b = node->block;
  if (b == nullptr) return 1;
  switch (phase) {
    case kPhaseStart: {
      // Frees the reference of an earlier start, if this node had one.
      delete AnswerOf(node);
      auto* answer = new ValueAnswerRef(std::make_shared<ValueAnswer>());
      SetAnswer(node, answer);
      b->inputValue.result = 0;
      // The dialog gets its own copy of the data and its own reference to the answer, so it needs
      // neither node nor block when it runs.
      const NcInputValueData data = b->inputValue;
      ValueAnswerRef shared = *answer;
      if (!GetUiPort().Post([core, data, shared] { AskValue(core, data, shared); })) {
        // Nobody can answer: the run stops instead of waiting for ever.
        shared->result.store(-1, std::memory_order_release);
      }
      return 1;
    }
    case kPhasePoll: {
      ValueAnswerRef* answer = AnswerOf(node);
      if (answer == nullptr) return 1;
      // Taking the answer and clearing it is one atomic step; acquire pairs with the release store
      // in AskValue.
      const int32_t result = (*answer)->result.exchange(0, std::memory_order_acq_rel);
      b->inputValue.result = result;
      if (result == 0) return 0;
      // Cancel also finishes the node; the status code is what stops the run.
      if (result < 0) ctl_set_status_code_if_none(core, kCtlOperatorStop);
      return 1;
    }
    case kPhaseRelease:
      // Drops only the node's reference: a dialog still open keeps the record alive through its
      // own. The null stored next makes a second release harmless.
      delete AnswerOf(node);
      SetAnswer(node, nullptr);
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld::handler_detail
