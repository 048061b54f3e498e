// The vision command: its custom code and its block, which measures and then moves the machine
// by the correction the vision system reports.
#include <cstdio>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/handlers/SoundThread.h"
#include "VELDMARK/interpreter/NcBuild.h"
#include "VELDMARK/interpreter/NcContext.h"
#include "VELDMARK/interpreter/NcErrors.h"
#include "VELDMARK/interpreter/NcInterpreter.h"
#include "VELDMARK/vision/VisionClient.h"
#include "outside/vision/VisionSystem.h"
#include "platform/sys/Folders.h"

namespace veld {

namespace vision_command_detail {

constexpr const char* kNotPresent = "Vision System Not Present";
constexpr const char* kWaiting = "Waiting for Vision System Response...";
constexpr const char* kInvalidResponse = "Invalid response from Vision System.~Position machine and try again.";
constexpr const char* kInvalidResponseSound = "Insight_InvalidResponse.wav";
// Poll compares the client's version with this: 256 still takes the two-value read, 257 the
// four-value one.
constexpr int kFourValuesVersion = 257;
constexpr int kMessageWarning = 2;

// With a core, its verify status bit or a nonzero estimating value decides and the context's
// option is ignored; the option counts only when there is no core.
bool Verifying(const NcContext* ctx) {
  const CtlCore* core = ctx->core;
  if (core == nullptr) return (ctx->options & kNcOptVerify) != 0;
  return (ctl_status(core) & kStVerify) != 0 || core->estimating.load() != 0;
}

}  // namespace vision_command_detail

using namespace vision_command_detail;

// Verifying adds no block, so such a pass neither measures nor moves. Otherwise a missing system
// is reported through an error block in the list, not through the return value, so moves queued
// ahead of it still run.
int vision_command_code(int stage, NcContext* ctx, NcBlockList* list) {
  (void)stage;
  if (Verifying(ctx)) return kNcCustomDone;
  const CVisionClient* client = ctx->core != nullptr ? ctx->core->visionClient : nullptr;
  NcBlock* block = client != nullptr && client->HasObject()
                       ? nc_block_new_callback(&vision_command_block, 0)
                       : nc_block_new_error(nullptr, kVisionNotPresentCode, kNotPresent);
  if (block == nullptr) return kNcErrOutOfMemory;
  nc_block_list_push_back(list, block);
  return kNcCustomDone;
}

// The client is looked up again when the block runs, because the pointer may have been cleared
// since the block was made. Without a client the phase counts as finished.
int vision_command_block(CtlCore* core, NcBlock* block, int phase) {
  if (core == nullptr) return 0;
  CVisionClient* client = core->visionClient;
  return client != nullptr ? client->OnCommand(core, block, phase) : 1;
}

// The wait flag set in the interpret phase holds until the end phase clears it, so both phases are
// needed around a measurement. The block is not used, which lets Poll restart a measurement with a
// null one.
int CVisionClient::OnCommand(CtlCore* core, NcBlock* block, int phase) {
  (void)block;
  CtlShell& shell = *ctl_services().shell;
  switch (phase) {
    case kPhaseInterpret:
      // The lines after the command wait for the correction.
      ctl_set_status_flag(core, kStWaitAnswer, true);
      return 1;
    case kPhasePrepare:
      return kNcCallbackPauseAndDrain;
    case kPhaseStart: {
      if (object_ == nullptr) {
        Fail(core, kNotPresent);
        return 1;
      }
      const int32_t status = object_->StartMeasurement();
      if (status < 0) {
        char code[32];
        // The cast to 32 bits comes first because a negative status would be sign-extended where
        // long has 64 bits: 0x80004005 would print as 0xffffffff80004005.
        std::snprintf(code, sizeof code, "Code 0x%08lx", static_cast<unsigned long>(static_cast<uint32_t>(status)));
        char text[256];
        std::snprintf(text, sizeof text, "Error initiating Vision System command: '%s'", code);
        Fail(core, text);
        return 1;
      }
      shell.ShowStatusMessage(core, kWaiting, 0);
      responsePending_ = false;
      return 1;
    }
    case kPhasePoll:
      return Poll(core);
    case kPhaseEnd:
      ctl_set_status_flag(core, kStWaitAnswer, false);
      shell.ShowStatusMessage(core, nullptr, 0);
      return 1;
    default:
      return 1;
  }
}

// Returns 0 to be polled again and 1 when the command is over, by a correction or by a failure. A
// positive status means no result yet, 0 a result and a negative one an error.
int CVisionClient::Poll(CtlCore* core) {
  if (object_ == nullptr) return 1;
  // While the pause lasts, polls end here without reading a result.
  if (responsePending_) {
    // The operator positioned the machine and resumed: measure again.
    if ((ctl_status(core) & kStPaused) == 0) {
      responsePending_ = false;
      OnCommand(core, nullptr, kPhaseStart);
    }
    return 0;
  }
  char text[256] = {};
  double values[4] = {};
  int count = 2;
  int32_t status = 0;
  if (version_ < kFourValuesVersion) {
    status = object_->ReadResult(text, sizeof text, &values[0], &values[1]);
  } else {
    count = 4;
    status = object_->ReadResults(text, sizeof text, values, count);
  }
  // Ends the text even if the library filled the whole buffer.
  text[sizeof text - 1] = '\0';
  if (status > 0) return 0;
  if (status == 0) {
    if (!Correct(core, values, count)) Fail(core, "Vision System Error: 'Out of Memory Error'");
    return 1;
  }
  // This is the one error that can be retried; other negative statuses go straight to the failure
  // below.
  if (status == outside::kVisionInvalidArgument) {
    ctl_services().shell->ShowStatusMessage(core, kInvalidResponse, kMessageWarning);
    CSoundThread& sounds = CSoundThread::Instance();
    sounds.EnsureStarted();
    sounds.Request(0, 0, 0, GetDataFolder() + kInvalidResponseSound);
    responsePending_ = true;
    ctl_set_pending_flags(core, kPw400, true);
    // If the pause is refused, the pending mark is taken back and the command fails with the
    // library's text.
    if (ctl_wait_and_pause(core, nullptr)) return 0;
    responsePending_ = false;
  }
  Fail(core, std::string("Vision System Error: '") + text + "'");
  return 1;
}

// The correction goes in front of everything the interpreter holds: it is the next move.
bool CVisionClient::Correct(CtlCore* core, const double* values, int count) {
  NcInterpreter* interp = core->interpreter;
  NcContext* ctx = interp != nullptr ? interp->host.context : nullptr;
  if (ctx == nullptr) return false;
  double delta[4] = {};
  uint8_t mask = 0;
  for (int i = 0; i < count && i < 4; ++i) {
    // A zero value keeps its axis out of the mask: 0.5 and -0.25 give mask 3, while 0 and -0.25
    // give mask 2.
    if (values[i] == 0) continue;
    delta[i] = values[i];
    // Only the fourth value is scaled, and a zero factor leaves it as reported.
    if (i == 3 && core->rotaryFactor != 0) delta[i] /= core->rotaryFactor;
    mask = static_cast<uint8_t>(mask | (1u << i));
  }
  // Nothing to correct is a success, so no move is made.
  if (mask == 0) return true;
  const double* pos = nc_ctx_program_pos(ctx);
  double from[4];
  double program[4];
  NcAxisPos target{};
  target.mode = kNcPosMachine;
  target.mask = mask;
  for (int i = 0; i < 4; ++i) {
    // The program position leaves the tool length out; the machine carries it.
    from[i] = pos[i] + (((ctx->toolAxisMask >> i) & 1u) != 0 ? ctx->toolLength[i] : 0.0);
    // The same delta goes to both positions. With program position 1, tool length 2 on this axis
    // and delta 0.125, the move runs from 3 to 3.125 and the program position becomes 1.125.
    target.coords[i] = from[i] + delta[i];
    program[i] = pos[i] + delta[i];
  }
  double feed = nc_ctx_get_feed(ctx);
  // Written as a negated test so that a NaN feed also falls back to the default.
  if (!(feed > 0)) feed = core->defaultRunFeed;
  NcBlock* move = nc_block_new_feed_move(&target, feed, from, 0);
  if (move == nullptr) return false;
  nc_block_list_push_front(interp->produced, move);
  // Done only once the move exists, so a failed allocation leaves the program position as it was.
  // Later lines then start from the corrected position.
  nc_ctx_set_program_pos(ctx, program);
  return true;
}

// Call this before the core starts, since start-up creates the client through these steps.
void ctl_install_vision_steps() {
  CtlInitSteps& steps = ctl_services().steps;
  steps.createVisionClient = [](CtlCore* core) {
    auto* client = new CVisionClient(vm::sys::ProgramFolder());
    // Stored before Init and kept even if Init gets no object, so a vision command has to check
    // HasObject as well as the pointer.
    core->visionClient = client;
    client->Init(core);
  };
  steps.freeVisionClient = [](CtlCore* core) {
    CVisionClient* client = core->visionClient;
    // Cleared before the delete so that nothing reaches a half-destroyed client through the core.
    core->visionClient = nullptr;
    delete client;  // frees the object and the library
  };
}

}  // namespace veld
