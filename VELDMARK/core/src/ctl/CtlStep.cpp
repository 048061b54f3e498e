// The core step: prepare, send, poll and retire motion nodes through the driver table.
#include <cstring>

#include "CtlInternal.h"
#include "VELDMARK/core/CtlRunError.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/ResStrings.h"
#include "platform/sys/Clock.h"

namespace veld {

using ctl_detail::Slot;

namespace {

enum class SendResult { Sent, Retry, Failed };

// Sends the head of the ready list. A handler that answers 0 in phase 5 could not send yet (a
// full controller queue) and is asked again at the next step; a driver that refuses the send
// (slot 28) has failed.
SendResult SendHead(CtlCore* core) {
  CtlMotionNode* node = core->readyList.head;
  if (node == nullptr) return SendResult::Failed;
  if (node->status == 0) {
    if (node->handler != nullptr) {
      if (node->handler(core, node, kPhaseSend) == 0) return SendResult::Retry;
    } else {
      auto send = Slot<kSlotSendNode>(core);
      if (send == nullptr || send(core, node) == 0) return SendResult::Failed;
    }
    if (node->flags & kNodeMotion) core->motionNodesOut.fetch_add(1);
    if (node->flags & kNodeDrainAfter) core->statusWord.fetch_or(kStDrain);
  }
  core->nodesOut.fetch_add(1);
  ctl_node_list_pop_front(&core->readyList);
  ctl_node_list_push_back(&core->sentList, node);
  return SendResult::Sent;
}

void DecrementIfPositive(std::atomic<int32_t>& counter) {
  int32_t value = counter.load();
  while (value > 0 && !counter.compare_exchange_weak(value, value - 1)) {
  }
}

// Built-in feedhold: a pause node at the head of the ready list.
void BuiltInFeedhold(CtlCore* core) {
  CtlMotionNode* node = ctl_node_pool_take();
  if (node == nullptr) return;
  node->flags = kNodePauseBefore;
  node->status = 0;
  std::memset(node->scratch, 0, sizeof(node->scratch));
  node->block = nullptr;
  node->handler = ctl_get_type_handler(core, kNcPause2);
  core->statusWord.fetch_or(kStFeedholdActive);
  core->statusWord.fetch_and(~kStFeedholdRequest);
  ctl_node_list_push_front(&core->readyList, node);
}

bool PollActive(CtlCore* core, bool* retired);

// The run ends with this record; the core's earlier one goes.
void KeepErrorRecord(CtlCore* core, NcErrorRecord* record) {
  CtlInterpreterLink& link = *ctl_services().interpreter;
  if (core->errorRecord != nullptr) link.FreeErrorRecords(core->errorRecord);
  core->errorRecord = record;
  ctl_set_status_code(core, kCtlErrorRecord);
}

// A verify run or an estimate prepares and sends the next node as soon as the retired one has
// made room for it, in the step that retired it: nothing moves, so nothing waits for the machine,
// and a node takes one step instead of two or more. The preparing stops as soon as a node is
// ready, as a step's own preparing may; it is bounded, for lines that make no block, and leaves
// pools running low to the steps (and the run thread's wait). Not while a feedhold is asked for,
// which the next step serves first.
constexpr int kMostPreparesToSend = 16;
constexpr int kLowBlocksToPrepare = 16;

void SendAfterRetired(CtlCore* core) {
  if (core->sentList.head != nullptr) return;
  const auto mayGoOn = [core] {
    const uint32_t status = ctl_status(core);
    return ctl_status_code(core) == 0 && (status & kStVerify) &&
           !(status & (kStFeedholdRequest | kStPaused | kStInterpHeld));
  };
  for (int i = 0; i < kMostPreparesToSend && core->readyList.head == nullptr; ++i) {
    if (!mayGoOn() || ctl_node_free_count() < kCtlNodeReserve ||
        nc_block_free_count() < kLowBlocksToPrepare) {
      return;
    }
    ctl_prepare_next(core);
  }
  if (core->readyList.head == nullptr || !mayGoOn() || !ctl_can_send(core)) return;
  const SendResult sent = SendHead(core);
  if (sent == SendResult::Failed) ctl_set_status_code_if_none(core, kCtlUnknownError);
  ctl_set_pending_flags(core, kPwInterpDone, false);
}

// Retires the active node when it is done and starts the next one; false when starting it
// failed or ended the run. The block other threads see as active changes once per node: from the
// retired node's straight to the next one's, or to none when no node follows.
bool ActivateAndReport(CtlCore* core) {
  bool retired = false;
  bool ok = true;
  const bool done = ctl_status_code(core) == 0 && PollActive(core, &retired);
  if (done && retired && ctl_status_code(core) == 0) SendAfterRetired(core);
  if (done && core->sentList.head != nullptr && !(ctl_status(core) & kStPaused)) {
    if (!ctl_activate_next(core)) {
      ctl_set_status_code_if_none(core, kCtlUnknownError);
      ok = false;
    }
  }
  if (retired && core->activeNode == nullptr) ctl_set_active_node(core, nullptr);
  return ok;
}

}  // namespace

int ctl_send_head(CtlCore* core) { return SendHead(core) == SendResult::Sent ? 1 : 0; }

bool ctl_can_send(CtlCore* core) {
  if (core->motionNodesOut.load() >= core->motionNodeLimit ||
      core->nodesOut.load() >= core->nodeLimit) {
    return false;
  }
  CtlMotionNode* head = core->readyList.head;
  if (head != nullptr && (head->flags & kNodePauseBefore)) {
    head->flags &= ~kNodePauseBefore;
    core->pausePending = 1;
  }
  if (core->pausePending) {
    core->pausePending = 0;
    if (!(ctl_status(core) & kStDrain)) {
      auto drain = Slot<kSlotDrainBeforePause>(core);
      if (drain == nullptr || drain(core) == 0) return false;
    }
  }
  return !(ctl_status(core) & kStDrain) && core->readyList.head != nullptr;
}

void ctl_set_active_node(CtlCore* core, CtlMotionNode* node) {
  CtlActiveBlock noted;
  if (node != nullptr && node->block != nullptr) {
    noted.type = node->block->type;
    noted.hasFeed = nc_block_get_feed(node->block, &noted.feed);
    if (const NcAxisPos* target = nc_block_get_target(node->block)) {
      noted.targetMask = target->mask & 0x0F;
      for (int axis = 0; axis < 4; ++axis) noted.target[axis] = target->coords[axis];
    }
  }
  core->activeNode = node;
  vm::sys::ScopedLock hold(core->activeBlockLock);
  core->activeBlock = noted;
}

CtlActiveBlock ctl_active_block(CtlCore* core) {
  vm::sys::ScopedLock hold(core->activeBlockLock);
  return core->activeBlock;
}

bool ctl_activate_next(CtlCore* core) {
  CtlMotionNode* node = ctl_node_list_pop_front(&core->sentList);
  if (node == nullptr) return true;
  ctl_set_active_node(core, node);
  if (node->status == 0) {
    const int started = node->handler != nullptr ? node->handler(core, node, kPhaseStart) : 1;
    if (node->status == 0) {
      ctl_set_pending_flags(core, kPwNodeCompleted, true);
      return started != 0;
    }
  }
  // The node ends the run.
  NcErrorRecord* record = nullptr;
  NcBlock* block = node->block;
  if (block != nullptr && block->type == kNcErrorList) {
    record = block->errorList.record;
    block->errorList.record = nullptr;
  } else if (block != nullptr && block->type == kNcError) {
    record = ctl_services().interpreter->MakeErrorRecord(block->error.code, core->stopLine, block->error.text);
  }
  if (record != nullptr) {
    KeepErrorRecord(core, record);
  } else {
    ctl_set_status_code_if_none(core, node->status);
  }
  return false;
}

void ctl_end_run_with_error(CtlCore* core, int code, const char* text) {
  if (NcErrorRecord* record = ctl_services().interpreter->MakeErrorRecord(code, core->stopLine, text)) {
    KeepErrorRecord(core, record);
  } else {
    ctl_set_status_code(core, code);
  }
}

bool ctl_poll_active(CtlCore* core) {
  bool retired = false;
  const bool done = PollActive(core, &retired);
  if (retired) ctl_set_active_node(core, nullptr);
  return done;
}

namespace {

// ctl_poll_active, but a retired node leaves the block other threads see as active to the
// caller (*retired set): core->activeNode is null already.
bool PollActive(CtlCore* core, bool* retired) {
  CtlMotionNode* node = core->activeNode;
  if (node != nullptr) {
    int done;
    if (node->handler != nullptr) {
      done = node->handler(core, node, kPhasePoll);
    } else {
      auto poll = Slot<kSlotPollActive>(core);
      done = poll != nullptr ? poll(core) : 1;
    }
    if (done == 0) return false;
    if (const NcAxisPos* target = nc_block_get_target(node->block)) {
      const int count = core->axisCount < 4 ? core->axisCount : 4;
      for (int i = 0; i < count; ++i) {
        if (target->mask & (1 << i)) core->lastMoveTarget[i] = target->coords[i];
      }
      core->lastMotionType = node->block->type;
    }
    if (node->handler != nullptr) node->handler(core, node, kPhaseEnd);
    if (node->flags & kNodeMotion) DecrementIfPositive(core->motionNodesOut);
    DecrementIfPositive(core->nodesOut);
    core->activeNode = nullptr;
    *retired = true;
    ctl_node_release(core, node);
  }
  if ((ctl_status(core) & kStDrain) && core->nodesOut.load() == 0) {
    core->statusWord.fetch_and(~kStDrain);
  }
  return true;
}

}  // namespace

int ctl_prepare_next(CtlCore* core) {
  if (ctl_status(core) & kStInterpHeld) return 1;
  NcInterpreter* interp = core->interpreter;
  if (interp == nullptr) return 0;
  CtlInterpreterLink& link = *ctl_services().interpreter;
  if (link.Ready(interp) && ctl_node_free_count() >= kCtlNodeReserve) {
    CtlMotionNode* node = ctl_node_new(core, core->lastPrepared);
    if (node == nullptr) return 0;
    if (link.NextBlock(interp, node) != 0 || node->block == nullptr) {
      ctl_node_release(core, node);
      return 0;
    }
    node->handler = ctl_get_type_handler(core, node->block->type);
    const int result = node->handler != nullptr ? node->handler(core, node, kPhasePrepare) : 1;
    core->lastPrepared = node;
    ctl_node_list_push_back(&core->readyList, node);
    return result;
  }
  return link.Produce(interp) == 0 ? 1 : 0;
}

bool ctl_interp_done(CtlCore* core) {
  const uint32_t status = ctl_status(core);
  if (status & kStDrain) return true;
  if (core->readyList.head != nullptr) return false;
  if (status & kStInterpHeld) return true;
  NcInterpreter* interp = core->interpreter;
  if (interp == nullptr) return true;
  CtlInterpreterLink& link = *ctl_services().interpreter;
  if (link.HasBlocks(interp)) return false;
  if (status & kStWaitAnswer) return true;
  return link.Ended(interp);
}

int ctl_step(CtlCore* core) {
  int result = 1;
  if (ctl_status_code(core) == 0) {
    // 2: feedhold requested.
    if (ctl_status(core) & kStFeedholdRequest) {
      if (auto preStep = Slot<kSlotPreStep>(core)) {
        preStep(core);
      } else if (!(ctl_status(core) & kStFeedholdPaused)) {
        BuiltInFeedhold(core);
      }
    }
    // 3: paused by the operator.
    if (ctl_status(core) & kStPaused) return result;
    // 4: send, or prepare.
    if (ctl_can_send(core)) {
      const SendResult sent = SendHead(core);
      result = sent == SendResult::Sent ? 1 : 0;
      if (sent == SendResult::Failed) ctl_set_status_code_if_none(core, kCtlUnknownError);
      if (sent == SendResult::Retry) result = 1;
      ctl_set_pending_flags(core, kPwInterpDone, false);
    } else {
      if (ctl_interp_done(core)) ctl_set_pending_flags(core, kPwInterpDone, true);
      ctl_prepare_next(core);
      ctl_prepare_next(core);
    }
    // 5: status read.
    if (ctl_poll(core) == 0) {
      ctl_set_status_code_if_none(core, kCtlUnknownError);
    } else if (ActivateAndReport(core)) {
      // 6: progress, positions, and the stop of a run that cannot go on.
      if (core->pendingWork.load() & kPwNodeCompleted) {
        if (auto progress = ctl_services().steps.progressCallbacks) progress(core);
        ctl_set_pending_flags(core, kPwNodeCompleted, false);
      }
      ctl_publish_if_dirty(core);
      if (ctl_status_code(core) == kCtlControllerError) {
        char text[256] = {};
        if (auto errorText = Slot<kSlotErrorText>(core)) errorText(core, text);
      }
      if (ctl_status_code(core) != 0 && !ctl_stop_check(core)) ctl_stop(core);
    }
  }
  // 7: a status code ends the run unless the stop check lets it go on.
  if (ctl_status_code(core) != 0 && !ctl_stop_check(core)) return 0;
  return result;
}

bool ctl_wait_and_pause(CtlCore* core, const char* text) {
  if (!(core->capabilities.load() & kCapPause)) return false;
  CtlShell& shell = *ctl_services().shell;
  for (;;) {
    if (ctl_status_code(core) != 0) return false;
    if (ctl_update_status(core) != 0) ctl_publish_if_dirty(core);
    if (ctl_status_code(core) != 0) return false;
    if (ctl_axes_moving(core, 0xF) == 0) break;
    vm::sys::SleepMs(1);
  }
  if (text != nullptr) shell.ShowStatusMessage(core, text, 0);
  ctl_detail::RegisterCtlStrings();
  shell.EnterPause(core, LoadResString(2201));
  return true;
}

bool ctl_last_move_target(CtlCore* core, double out[4]) {
  switch (core->lastMotionType) {
    case kNcFeedMove:
    case kNcRapidMove:
    case kNcArcCw:
    case kNcArcCcw:
    case kNcRefMove:
      for (int i = 0; i < 4; ++i) out[i] = core->lastMoveTarget[i];
      return true;
    default:
      return false;
  }
}

}  // namespace veld
