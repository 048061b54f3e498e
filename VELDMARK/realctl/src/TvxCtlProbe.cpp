// The probe move of the real controller (block type 60): a probing record that stops when the
// probe touches, the capture checks with bounded re-approaches, the digitising variant that
// records a point and moves off it, and the release move.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "TvxCtlHandlerSupport.h"
#include "TvxCtlProbeSupport.h"
#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/controller/ITVXWrapper.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/DebugOutput.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/realctl/TvxCtl.h"
#include "VELDMARK/realctl/TvxCtlPause.h"
#include "VELDMARK/realctl/TvxCtlSequences.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace tvx_probe {

using namespace tvx_handlers;

constexpr const char* kNoProbeOption = "Probe Option not installed.\n\nThe Digitize command requires a Probe";
constexpr const char* kDigitizing = "Digitizing Next Point...";
constexpr const char* kNotCaptured = "Warning: Position not captured for this Digitize command";
constexpr int kNoProbeCode = 2252;
// Set on a digitised block once its release move follows it.
constexpr std::int32_t kReleaseAppended = 0x100;

// The node's private bytes: the re-approaches made and whether the record went to the controller.
std::uint8_t& Retries(CtlMotionNode* node) { return node->scratch[0]; }
std::uint8_t& Sent(CtlMotionNode* node) { return node->scratch[1]; }

CaptureKeys g_keys;

// Phase 6: the probe option is needed; the plain probe gets a rapid move to its start ahead of
// it, a digitised point its release move behind it.
int Interpret(NcInterpreter* interp, NcBlock* block) {
  CtlCore* core = interp != nullptr ? interp->host.core : nullptr;
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || !nc_block_list_contains(interp->produced, block)) return 1;
  NcDigitiseData& d = block->digitise;
  if (d.release) return 1;
  if (!(tvx->m_iOptions & kTvxOptionProbe)) {
    nc_produced_replace_with_stop(interp, block, kNoProbeCode, kNoProbeOption);
    return 1;
  }
  if (d.flags & kReleaseAppended) return 1;
  d.flags |= kReleaseAppended;
  if (d.flags & 1) {
    NcBlock* release = nc_block_new_arc_point(&d.target, d.start, d.feed, 1 | kReleaseAppended);
    if (release == nullptr) return 1;
    release->digitise.release = 1;
    nc_emit_block(interp, release, false);
    return 1;
  }
  NcAxisPos to = d.target;
  for (int i = 0; i < 4; ++i) to.coords[i] = d.start[i];
  NcBlock* rapid = nc_block_new_rapid_move(&to, d.start);
  if (rapid == nullptr) return 1;
  nc_emit_block(interp, rapid, true);
  if (interp->host.context != nullptr) nc_ctx_update_program_pos(interp->host.context, &d.target);
  return 1;
}

// Phase 4 of the probing and release records.
int Prepare(CtlCore* core, CtlMotionNode* node, std::uint8_t kind) {
  TvxCtlContext* context = tvx_ctl_context(core);
  auto* rec = static_cast<MoveProfileRecord*>(node->driverData);
  if (context == nullptr || rec == nullptr) return 0;
  const NcDigitiseData& d = node->block->digitise;
  rec->Init(kind, TakeMoveId(*context, node));
  PrepareStop(*context, *rec);
  rec->probe.first = static_cast<float>(d.target.coords[0]);
  rec->probe.third = static_cast<float>(d.target.coords[2]);
  rec->feed = static_cast<float>(d.feed);
  Retries(node) = 0;
  Sent(node) = 0;
  return 1;
}

int Queue(CtlCore* core, CtlMotionNode* node) {
  Sent(node) = 1;
  return CommonPhase(core, node, 5);
}

// Sends the record once more after a short move back.
int Approach(CtlCore* core, CtlMotionNode* node, double speed) {
  CTVX* tvx = tvx_ctl_manager(core);
  ++Retries(node);
  tvx->MoveZRelative(0.1, speed);
  Queue(core, node);
  return 0;
}

// No capture: a warning when the core asks for warnings, else status 46.
void NotCaptured(CtlCore* core) {
  if (core->pendingWork.load() & kPwProbeWarnings) {
    ctl_services().shell->ShowStatusMessage(core, kNotCaptured, 2);
  } else {
    ctl_set_status_code(core, kStatusNoCapture);
  }
}

// Waits up to the keys' retries times their delay for the manager's triggered flag.
bool WaitForCapture(CTVX& tvx, const CaptureKeys& keys) {
  for (int i = 0; i < keys.retries; ++i) {
    vm::sys::SleepMs(static_cast<std::uint32_t>(keys.delayMs));
    if (tvx.IsProbeTriggered()) return true;
  }
  return false;
}

int PlainPoll(CtlCore* core, CtlMotionNode* node, CTVX& tvx) {
  if (!tvx_ctl_move_done(core)) return 0;
  if (tvx.IsProbeTriggered()) return 1;
  if (tvx.ReadInputDirect(kInProbe) && Retries(node) < kMaxApproaches) return Approach(core, node, 50);
  NotCaptured(core);
  return 1;
}

int DigitisePoll(CtlCore* core, CtlMotionNode* node, CTVX& tvx) {
  if (!tvx_ctl_move_done(core)) return 0;
  if (tvx.IsProbeTriggered()) return 1;
  TvxCtlContext* context = tvx_ctl_context(core);
  const auto* rec = static_cast<const MoveProfileRecord*>(node->driverData);
  bool hit = tvx.ReadInputDirect(kInProbe);
  if (!hit) {
    // The probe may have been deflected without a latch: compare where Z stopped with its target.
    double position = 0;
    {
      std::lock_guard hold(tvx.GetTVXCritSection());
      if (ITVXWrapper* w = tvx.Wrapper()) w->GetPos(tvx.m_AxisMap[2], &position);
    }
    char text[96];
    std::snprintf(text, sizeof text, "DIGIT: Checking for probe hit.  Pos=%.5lf, Dest=%.5lf\n", position,
                  static_cast<double>(rec->probe.third));
    OutputDebugText(text);
    hit = std::fabs(position - rec->probe.third) > LinearTolerance();
    OutputDebugText("DIGITIZE: DigitPos NOT VALID\n");
  }
  if (hit) {
    OutputDebugText("DIGITIZE: Probe HIT\n");
    if (WaitForCapture(tvx, g_keys)) return 1;
    ctl_update_status(core);
    for (int i = 0; i < 4 && core->axes && i < core->axisCount; ++i) {
      context->digitiseBox[i] = std::min(context->digitiseBox[i], core->axes[i].pos);
    }
    if (Retries(node) < kMaxApproaches) return Approach(core, node, 100);
  }
  NotCaptured(core);
  if (hit && (core->pendingWork.load() & kPwProbeWarnings)) tvx.SetProbeCaptures(context->digitiseBox);
  return 1;
}

int Release(CtlCore* core, CtlMotionNode* node, CTVX& tvx, int phase) {
  switch (phase) {
    case 1:
      ShowText(core, kDigitizing);
      return 1;
    case 4:
      node->flags |= kNodeAlone;
      return Prepare(core, node, kMoveProbeRelease);
    case 5:
      // Only a probe still touching needs the move off it.
      return tvx.ReadInputDirect(kInProbe) ? Queue(core, node) : 1;
    case 2:
      if (!Sent(node)) return 1;
      if (!tvx_ctl_move_done(core)) return 0;
      tvx.MoveZRelative(0.01, 100);
      return 1;
    case 3:
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

}  // namespace tvx_probe

void tvx_ctl_read_capture_keys(CaptureKeys& keys) {
  if (keys.read) return;
  keys.read = true;
  ScopedMachineSection in(nullptr);
  keys.delayMs = GetMachineSettings().GetMachineInt("ProbeCaptureDelay", 20);
  keys.retries = GetMachineSettings().GetMachineInt("ProbeCaptureDelayRetries", 5);
  // A wait must end: negative values count as none, and each stays within a minute.
  keys.delayMs = std::clamp(keys.delayMs, 0, 60000);
  keys.retries = std::clamp(keys.retries, 0, 1000);
}

CaptureKeys& tvx_ctl_probe_capture_keys() { return tvx_probe::g_keys; }

int tvx_ctl_probe_handler(void* owner, void* item, int phase) {
  using namespace tvx_probe;
  if (phase == 6) return Interpret(static_cast<NcInterpreter*>(owner), static_cast<NcBlock*>(item));
  auto* core = static_cast<CtlCore*>(owner);
  auto* node = static_cast<CtlMotionNode*>(item);
  CTVX* tvx = tvx_ctl_manager(core);
  if (tvx == nullptr || node == nullptr || node->block == nullptr) return 0;
  const NcDigitiseData& d = node->block->digitise;
  if (d.release) return Release(core, node, *tvx, phase);
  const bool digitise = (d.flags & 1) != 0;
  TvxCtlContext* context = tvx_ctl_context(core);
  switch (phase) {
    case 1:
      ShowText(core, kDigitizing);
      if (digitise) std::fill(std::begin(context->digitiseBox), std::end(context->digitiseBox), 0.0);
      return 1;
    case 4:
      // The probe's own moves off the probe, its approaches again and the positions it captures
      // need the controller to itself: nothing runs before it or is queued behind it.
      node->flags |= kNodeAlone;
      // The plain probe reads the capture keys; a digitised point uses what it read.
      if (digitise) {
        ctl_set_status_flag(core, kStInterpHeld, true);
      } else {
        tvx_ctl_read_capture_keys(g_keys);
      }
      return Prepare(core, node, kMoveProbing);
    case 5:
      if (digitise) {
        if (tvx->ReadInputDirect(kInProbe)) tvx->MoveZRelative(0.1, 100);
        return Queue(core, node);
      }
      if (tvx->ReadInputDirect(kInProbe)) {
        // Touching before it moved: nothing is sent.
        ctl_set_status_code(core, kStatusTriggeredEarly);
        return 1;
      }
      return Queue(core, node);
    case 2:
      if (!Sent(node)) return 1;
      return digitise ? DigitisePoll(core, node, *tvx) : PlainPoll(core, node, *tvx);
    case 3:
      if (digitise) {
        ctl_update_status(core);
        if (core->interpreter != nullptr && core->interpreter->host.context != nullptr && core->axes) {
          core->interpreter->host.context->programPos[2] = core->axes[2].pos;
        }
        ctl_set_status_flag(core, kStInterpHeld, false);
      }
      tvx_ctl_pause_check(core, node->block);
      return 1;
    default:
      return 1;
  }
}

}  // namespace veld
