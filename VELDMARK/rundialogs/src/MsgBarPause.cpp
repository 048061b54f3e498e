#include "VELDMARK/rundialogs/MsgBarPause.h"

#include <cmath>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlMotionNode.h"
#include "VELDMARK/core/CtlServices.h"
#include "VELDMARK/core/Folders.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/MachineState.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/Tolerance.h"
#include "VELDMARK/rundialogs/MsgBarHost.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"

namespace veld {

namespace {

constexpr double kResumeFeed = 30.0;
constexpr int kMoveBackWaitMs = 1000;

bool StatusCodeKeepsPause(int code) {
  return code == kCtlNone || code == kCtlEmergencyStop || code == kCtlSoftLimit ||
         code == kCtlShieldOpen;
}

bool CycleStartInput(const CtlCore* core) { return Bits512_Test(&core->inputStates, 0); }

// The interpreter holds positions the machine has still to reach: lines it has read ahead of the
// machine, or, in a run from a line, the lines before that line, where its start move is still to
// bring the machine (a pause among them is a skipped change's prompt: the change it stands for
// would have left the head elsewhere than the machine stands).
bool ReadAhead(const CtlCore* core) {
  if (core->readyList.count > 0 || core->sentList.count > 0) return true;
  if (core->interpreter == nullptr) return false;
  CtlInterpreterLink& link = *ctl_services().interpreter;
  return link.HasBlocks(core->interpreter) || link.RunningUpToStartLine(core->interpreter);
}

}  // namespace

MsgBarPause::MsgBarPause(MsgBarView& view, MsgBarHost& host, MsgColourSets colours)
    : view_(view), host_(host), button_(colours) {}

void MsgBarPause::SetMessage(const std::string& text, int colourIndex) {
  if (!text.empty()) {
    if (button_.SetText(text, colourIndex)) view_.TextChanged();
    savedMessage_ = text;
    savedColour_ = colourIndex;
  } else {
    if (button_.RestoreText(false)) view_.TextChanged();
    savedMessage_.clear();
    savedColour_ = 0;
  }
}

std::string MsgBarPause::ComposePauseText(const std::string& text) {
  std::string out = text;
  if (!out.empty() && out.front() == '\n') {
    out += '\n';
  } else {
    out += " - ";
  }
  out += kTextPressF5;
  return out;
}

int MsgBarPause::InterlockState(const CtlCore* core) {
  const uint32_t word = core->interlocks.load(std::memory_order_acquire);
  int state = 0;
  if ((word & 0x2) && !(core->pendingWork.load(std::memory_order_acquire) & kPw200)) {
    state |= kInterlockShield;
  }
  if (word & 0x1) state |= kInterlockEStop;
  if ((word >> 16) & 0xFF) state |= kInterlockThird;
  return state;
}

std::string MsgBarPause::InterlockText(int state) {
  std::string text;
  if (state & kInterlockEStop) text = kTextEStopHeld;
  if (state & kInterlockShield) {
    if (!text.empty()) text += '\n';
    text += kTextShieldOpen;
  }
  return text;
}

bool MsgBarPause::ProgramPauseBlock() const {
  const CtlMotionNode* node = core_->activeNode;
  return node != nullptr && node->block != nullptr && node->block->type == kNcPause &&
         node->block->resync != 0;
}

void MsgBarPause::ShowPauseMessage(const std::string& text, bool useSavedText, bool startOfRun) {
  if (ending_) {
    // A prompt that arrives while the end of a pause waits for the core (the UI keeps handling
    // messages then) is shown once that pause has ended, instead of being overrun by its end.
    deferred_ = DeferredPause{text, useSavedText, startOfRun};
    return;
  }
  if (!settingsRead_) {
    settingsRead_ = true;
    resetOutputsOnFeedhold_ = GetMachineSettings().GetMachineInt("ResetOutputsOnFeedhold", 0);
    soundFile_ = GetProgramFolder() + "Pause.wav";
  }
  CtlCore* core = host_.Core();
  if (core == nullptr) return;
  core_ = core;
  startOfRun_ = startOfRun;
  lastInterlock_ = -1;
  ctl_poll(core);
  Bits512_Copy(&savedOutputs_, &core->outputStates);
  inPause_ = true;
  host_.SetPauseShown(true);
  ctl_set_status_flag(core, kStPaused, true);

  const bool temporary = button_.TemporaryShown();
  const std::string base = useSavedText && temporary ? savedMessage_ : text;
  SetMessage(ComposePauseText(base), temporary ? savedColour_ : 0);

  if (!startOfRun) host_.PlaySoundAsync(soundFile_);

  if (startOfRun) {
    resumeCheck_ = false;
    if (ContinueIfPaused()) return;
  } else {
    if (!ctl_last_move_target(core, pausePos_)) {
      ctl_update_status(core);
      ctl_get_positions(core, pausePos_);
    }
    resumeCheck_ = true;
  }
  if ((ctl_status(core) & kStFeedholdPaused) && resetOutputsOnFeedhold_ != 0) {
    ctl_clear_errors(core);
  }
  view_.StartPauseTimer();
  view_.ShowStop(true);
  if ((core->pendingWork.load() & kPw400) || ProgramPauseBlock()) {
    host_.PostMainCommand(kCmdActivateJog);
  }
}

bool MsgBarPause::ContinueIfPaused() {
  CtlCore* core = core_ != nullptr ? core_ : host_.Core();
  if (core == nullptr) return true;
  if (ctl_status(core) & kStPaused) {
    core_ = core;
    OnContinue();
  }
  return (ctl_status(core) & kStPaused) == 0;
}

void MsgBarPause::ShowInterlockOrSaved() {
  if (lastInterlock_ != 0) {
    if (button_.SetText(InterlockText(lastInterlock_), 3)) view_.TextChanged();
    return;
  }
  view_.FocusContinue();
  bool changed = false;
  if (!savedMessage_.empty()) {
    changed = button_.SetText(savedMessage_, savedColour_);
  } else {
    changed = button_.RestoreText(true);
  }
  if (changed) view_.TextChanged();
}

void MsgBarPause::CheckPause() {
  if (!inPause_ || core_ == nullptr) return;
  CtlCore* core = core_;
  int state = 0;
  if (StatusCodeKeepsPause(ctl_status_code(core))) {
    ctl_poll(core);
    state = InterlockState(core);
  } else {
    EndPause(false);
    return;
  }
  if (state == 0 && CycleStartInput(core) && view_.PauseTimerRunning()) {
    lastInterlock_ = state;
    EndPause(true);
    return;
  }
  if (state != lastInterlock_) {
    lastInterlock_ = state;
    view_.ShowContinue(state == 0);
    ShowInterlockOrSaved();
  }
  ctl_publish_if_dirty(core);
}

void MsgBarPause::OnContinue() {
  if (!inPause_ || ending_) return;
  CheckPause();
  if (inPause_ && !ending_ && lastInterlock_ == 0) EndPause(true);
}

void MsgBarPause::OnStop() {
  if (!inPause_ || ending_ || core_ == nullptr) return;
  ctl_set_status_code(core_, kCtlOperatorStop);
  ctl_stop(core_);
  EndPause(false);
}

bool MsgBarPause::AxesWithin(double tolerance) const {
  double now[4] = {};
  ctl_get_positions(core_, now);
  const int axes = core_->axisCount < 4 ? core_->axisCount : 4;
  for (int i = 0; i < axes; ++i) {
    if (std::fabs(now[i] - pausePos_[i]) > tolerance) return false;
  }
  return true;
}

void MsgBarPause::MoveBackToPausePosition() {
  CtlCore* core = core_;
  ctl_enable_amps(core, true);
  const bool feedOverride = (ctl_status(core) & kStFeedOverride) != 0;
  if (feedOverride) ctl_set_status_flag(core, kStFeedOverride, false);
  ctl_move_to(core, pausePos_, kResumeFeed);
  if (feedOverride) ctl_set_status_flag(core, kStFeedOverride, true);
  view_.WaitWhile([core] { return ctl_axes_moving(core, 0xF) != 0; }, kMoveBackWaitMs);
}

void MsgBarPause::EndPause(bool resume) {
  if (!inPause_ || ending_ || core_ == nullptr) return;
  ending_ = true;
  CtlCore* core = core_;
  view_.KillPauseTimer();
  auto busy = [core] { return (ctl_status(core) & kStJogMode) != 0; };
  if (busy()) host_.FocusMainWindow();
  // A quit request while the core is busy ends the pause as a stop: the program is closing.
  if (!view_.WaitWhile(busy, -1)) resume = false;

  const uint32_t status = ctl_status(core);
  const bool verifying = (status & kStVerify) != 0;
  const bool positionCheck = (core->capabilities.load() & kCapJogWhilePaused) && !verifying &&
                             !(core->pendingWork.load() & kPw400) && !ProgramPauseBlock();
  if (resume) {
    if (positionCheck) {
      const double tolerance = GetMachineSettings().GetMachineReal("ResumePositionTol", 0.002);
      const bool within = !resumeCheck_ || (status & kStFeedholdPaused) || AxesWithin(tolerance);
      bool stay = false;
      if (within) {
        ending_ = false;
        CheckPause();
        if (!inPause_) return;  // the check itself ended the pause
        ending_ = true;
        stay = lastInterlock_ != 0;
      } else {
        stay = !host_.RunJogModal(core, pausePos_);
      }
      if (stay) {
        view_.StartPauseTimer();
        ending_ = false;
        return;
      }
    }
    if (!view_.WaitWhile(busy, -1)) resume = false;
    if (resume && !positionCheck && !verifying) {
      // The interpreter keeps its positions as the machine's, in inches, whatever offsets and
      // units the program uses. Lines it has read ahead of the machine go on from where the
      // program left it, and so must the lines after them: it starts from where the machine
      // stands only when it holds nothing the machine has still to do.
      if (!ReadAhead(core)) ctl_sync_interpreter_start(core);
      core->lastMotionType = 0;  // no move is pending any more
    }
    // A feedhold left the axes where they came to rest inside their move, which the controller
    // still holds: they go on from there, and no other move may come between. A run's start
    // pause took no pause position: the run begins where the machine stands, and the place an
    // earlier run's pause kept is nowhere to go back to.
    if (resume && positionCheck && resumeCheck_ && (status & kStFeedholdPaused) == 0 &&
        !AxesWithin(2 * LinearTolerance())) {
      MoveBackToPausePosition();
    }
  }

  ctl_set_pending_flags(core, kPw400, false);
  host_.SetPauseShown(false);
  SetMessage(std::string(), 0);
  if (button_.RestoreText(true)) view_.TextChanged();
  view_.ShowContinue(false);
  view_.ShowStop(false);
  host_.FocusMainWindow();
  inPause_ = false;
  ending_ = false;

  bool resumed = false;
  if (resume) {
    ctl_set_status_code(core, kCtlNone);
    if (ctl_driver_call63(core, &savedOutputs_) && ctl_driver_finish(core)) {
      if (startOfRun_ && !verifying) ctl_sync_interpreter_start(core);
      resumed = true;
    }
  }
  if (!resumed) {
    ctl_set_status_code_if_none(core, kCtlOperatorStop);
    ctl_set_status_flag(core, kStPaused | kStFeedholdPaused | kStFeedholdRequest, false);
  }
  ShowDeferredPause();
}

void MsgBarPause::ShowDeferredPause() {
  if (!deferred_.has_value()) return;
  const DeferredPause next = *deferred_;
  deferred_.reset();
  // A run that was stopped meanwhile asks for no pause any more.
  if (core_ != nullptr && ctl_status_code(core_) != kCtlNone) return;
  ShowPauseMessage(next.text, next.useSavedText, next.startOfRun);
}

void MsgBarPause::OnDestroy() {
  if (inPause_) {
    ending_ = false;
    EndPause(false);
  }
}

}  // namespace veld
