// The 45K spindle's hooks into the core (output permission, output switching, status read, the
// spindle dialog and spindle blocks), the warm-up prompt and the warm-up itself.

#include <mutex>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/NcBlock.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/handlers/DefaultHandlers.h"
#include "VELDMARK/interpreter/NcProduce.h"
#include "VELDMARK/tooling/CATC.h"
#include "VELDMARK/tooling/CTVXSpindle.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"
#include "VELDMARK/tooling/Warmup45KDialogs.h"
#include "platform/sys/Clock.h"

namespace veld {

namespace xt45k_hooks {

constexpr std::uint32_t kStWarmingNow = 0x1000;
constexpr int kStatusStoppedByOperator = 2;

CXT45KSpindle* Spindle() { return CXT45KSpindle::s_pInstance; }

bool ProgramRunning(CtlCore* core) { return (ctl_status(core) & kStRunning) != 0; }

bool ProgramPaused(CtlCore* core) { return (ctl_status(core) & kStPaused) != 0; }

// Output 0 may be switched on only with a tool in the spindle when the machine changes its tools
// itself or insists on a tool.
int OutputPermission(CtlCore* core, int output, int allowed) {
  // With no spindle or no displaced hook the core's own answer stands; otherwise the hook
  // displaced at install decides first.
  CXT45KSpindle* s = Spindle();
  int answer = allowed;
  if (s != nullptr && s->m_pfnPrevOutputPermission != nullptr) answer = s->m_pfnPrevOutputPermission(core, output, allowed);
  // A refusal from the earlier hook is final: the tool test below can turn a yes into 0, but never
  // a no into a yes.
  if (answer == 0 || output != kOutSpindleOn || s == nullptr) return answer;
  const bool automaticChanger = core->atc != nullptr && core->atc->m_bEnabled != 0 && core->atc->m_bManual == 0;
  const bool toolRequired = s->m_pTVX != nullptr && s->m_pTVX->m_bSpindleNeedsTool != 0;
  // With currentTool 0, an enabled changer that is not manual refuses; a manual one refuses only
  // if m_bSpindleNeedsTool is set.
  if (core->currentTool == 0 && (automaticChanger || toolRequired)) return 0;
  return answer;
}

int SetOutput(CtlCore* core, int output, int on) {
  CXT45KSpindle* s = Spindle();
  if (s == nullptr) return 1;
  // The prompt comes up here for a permitted switch-on while no program runs or one is paused. In
  // a running program WarmupBlock asks instead, and either input being on means the question is
  // already settled.
  if (output == kOutSpindleOn && on && ctl_output_allowed(core, kOutSpindleOn) &&
      (!ProgramRunning(core) || ProgramPaused(core)) && !s->m_pTVX->IsInputOn(kInSpindleWarmed) &&
      !s->m_pTVX->IsInputOn(kInColdHandled)) {
    if (!s->PromptWarmup(core)) return 0;
    if (s->m_pTVX->IsOutputOn(kOutSpindleOn)) return 1;  // the warm-up switched it on
  }
  return s->m_pfnPrevSetOutput != nullptr ? s->m_pfnPrevSetOutput(core, output, on) : 0;
}

int StatusRead(CtlCore* core) {
  CXT45KSpindle* s = Spindle();
  const int result = s != nullptr && s->m_pfnPrevStatusRead != nullptr ? s->m_pfnPrevStatusRead(core) : 1;
  // WarmupTick is driven from here, once per status read, after the displaced read and whatever
  // that returned.
  if (s != nullptr) s->WarmupTick();
  return result;
}

int SpindleDialog(CtlCore* core) {
  CXT45KSpindle* s = Spindle();
  return s != nullptr ? GetSpindleUi().RunSpindleSetup(core, *s) : 0;
}

// The warm-up block of a program: waits for the operator's answer before the spindle starts.
int WarmupBlock(CtlCore* core, NcBlock* block, int phase) {
  CXT45KSpindle* s = Spindle();
  if (s == nullptr || core == nullptr) return 1;
  // Start posts the prompt and returns at once; Poll then reads the answer from m_nBlockState: 0
  // still waiting, 1 stop the program, 2 run on, 3 run on but keep the callback so that kPhaseEnd
  // can pause.
  switch (phase) {
    case kPhasePrepare:
      // Sent only after everything before it has run, and nothing after it while it waits.
      return kNcCallbackPauseAndDrain;
    case kPhaseStart:
      if (s->m_pTVX->IsInputOn(kInSpindleWarmed) || s->m_pTVX->IsInputOn(kInColdHandled)) {
        block->callback.fn = nullptr;  // nothing to ask: the program runs on
        return 1;
      }
      // Reset before posting: the posted function may answer at any moment, and a later reset
      // would wipe its answer and leave Poll waiting.
      s->m_nBlockState = 0;
      if (!GetUiPort().Post([core] {
            CXT45KSpindle* spindle = Spindle();
            if (spindle == nullptr) return;
            const bool ok = spindle->PromptWarmup(core);
            spindle->m_nBlockState = !ok ? 1 : ((spindle->m_nWarmupOptions & kWarmupPromptedAfter) ? 2 : 3);
          })) {
        s->m_nBlockState = 1;  // nobody to ask
      }
      return 1;
    case kPhasePoll:
      switch (s->m_nBlockState.load()) {
        case 0:
          return 0;
        case 1:
          ctl_set_status_code(core, kStatusStoppedByOperator);
          block->callback.fn = nullptr;
          return 1;
        case 2:
          block->callback.fn = nullptr;
          return 1;
        default:
          return 1;
      }
    case kPhaseEnd:
      ctl_wait_and_pause(core, "Spindle Warmup Complete");
      return 1;
    default:
      return 1;
  }
}

int SpindleBlock(void* owner, void* item, int phase) {
  CXT45KSpindle* s = Spindle();
  if (phase == kPhaseInterpret && item != nullptr) {
    auto* block = static_cast<NcBlock*>(item);
    if (block->type == kNcSpindle && block->spindleState > 0) {
      // The warm-up block goes out before the displaced handler sees the spindle block, so it runs
      // first. Whether there is anything to ask is decided when it starts, as the inputs may
      // change in between.
      NcBlock* warmup = nc_block_new_callback(&WarmupBlock, 0);
      if (warmup == nullptr) return 0;
      nc_emit_block(static_cast<NcInterpreter*>(owner), warmup, false);
    }
  }
  if (s != nullptr && s->m_pfnPrevSpindleBlock != nullptr) return s->m_pfnPrevSpindleBlock(owner, item, phase);
  return 1;
}

// Switches output 0 on through the core with the spindle's own set-output hook out of the way.
bool SwitchSpindle(CtlCore* core, CXT45KSpindle& s, bool on) {
  // With the spindle's hook left in the slot, ctl_set_output would come back into SetOutput and
  // could open the prompt again from inside the warm-up.
  const bool bypass = core->driver != nullptr && s.m_pfnPrevSetOutput != nullptr;
  CtlTwoIntFn own = bypass ? ctl_set_slot<kSlotSetOutput>(core->driver, s.m_pfnPrevSetOutput) : nullptr;
  if (ProgramRunning(core)) {
    s.m_pTVX->SetOutput(kOutSpindleOn, on);
  } else {
    ctl_set_output(core, kOutSpindleOn, on);
  }
  if (bypass) ctl_set_slot<kSlotSetOutput>(core->driver, own);
  // Read back from the output itself, so a switch that did not take effect counts as failed.
  return s.m_pTVX->IsOutputOn(kOutSpindleOn) == on;
}

}  // namespace xt45k_hooks

void CXT45KSpindle::InstallBlockHooks() { InstallHooks(ctl_get_core()); }

void CXT45KSpindle::InstallHooks(CtlCore* core) {
  using namespace xt45k_hooks;
  // A second install would save these hooks as their own predecessors, and their calls down the
  // chain would then recurse without end.
  if (core == nullptr || core->driver == nullptr || m_bHooked) return;
  m_bHooked = true;
  m_pfnPrevOutputPermission = ctl_set_slot<kSlotOutputAllowed>(core->driver, &OutputPermission);
  if (!m_bTracking) return;
  m_pfnPrevSetOutput = ctl_set_slot<kSlotSetOutput>(core->driver, &xt45k_hooks::SetOutput);
  m_pfnPrevStatusRead = ctl_set_slot<kSlotPoll>(core->driver, &StatusRead);
  // The displaced dialog is not saved, so SpindleDialog replaces it instead of chaining to it.
  ctl_set_slot<kSlotSpindleDialog>(core->driver, &SpindleDialog);
  if (core->handlers) {
    m_pfnPrevSpindleBlock = (*core->handlers)[kNcSpindle];
    (*core->handlers)[kNcSpindle] = &SpindleBlock;
  }
}

// True means the spindle may start. m_nSuppressPrompt answers for the operator: 1 gives speed
// limited, 2 goes straight to the warm-up, other values ask.
bool CXT45KSpindle::PromptWarmup(CtlCore* core) {
  int answer = kWarmupAnswerCancel;
  if (m_nSuppressPrompt == 1) {
    answer = kWarmupAnswerSpeedLimited;
  } else if (m_nSuppressPrompt == 2) {
    answer = kWarmupAnswerWarmUp;
  } else {
    answer = GetSpindleUi().RunWarmupPrompt(*this);
    LogPrintf(LOG_DEBUG, "45K: PromptWarmupSpindle(): Answer = %d", answer);
  }
  if (answer == kWarmupAnswerCancel) return false;
  if (answer == kWarmupAnswerWarmUp && !RunWarmup(core)) return false;
  // Keeps SetOutput and WarmupBlock from asking again. Cancel and a failed warm-up return before
  // this, so they leave the question open.
  SetInput(kInColdHandled, true);
  return true;
}

bool CXT45KSpindle::RunWarmup(CtlCore* core) {
  using namespace xt45k_hooks;
  // A cancelled warm-up switches the spindle off again only if it was off on entry.
  bool switchedOn = false;
  if (!m_pTVX->IsOutputOn(kOutSpindleOn)) {
    if (!SwitchSpindle(core, *this, true)) return false;
    switchedOn = true;
  }
  m_bWarmingNow = 1;
  // The flag is cleared at the end only when it was set here, so one that was already up survives.
  const bool setStatus = (ctl_status(core) & kStWarmingNow) == 0;
  if (setStatus) ctl_set_status_flag(core, kStWarmingNow, true);
  const int output = WarmupOutput();
  DriveAt(output);

  CDlg45KWarmup dialog(*this, output, core);
  dialog.m_bPromptAfter = !(m_nWarmupOptions & kWarmupContinueRunning);
  std::uint32_t total = 0;
  RemainingWarmup(&total);
  dialog.m_nTotal = total;
  // Dated back by the time already warmed: at 100000 ms with 30000 done the start is 70000, so the
  // elapsed time includes the earlier part.
  dialog.m_nStart = vm::sys::NowMs() - m_nWarmTime;
  dialog.m_bShowPromptAfter = ProgramRunning(core) && !ProgramPaused(core);
  dialog.m_bShowContinue = (m_nWarmupOptions & kWarmupAllowClose) != 0;
  const int result = GetSpindleUi().RunWarmup(dialog);
  const bool ok = result == IDOK;
  if (!ok) {
    if (switchedOn) SwitchSpindle(core, *this, false);
  } else {
    // WarmupBlock reads this bit after the prompt to choose between states 2 and 3; a cancelled
    // dialog leaves it as it was.
    m_nWarmupOptions = dialog.m_bPromptAfter ? (m_nWarmupOptions | kWarmupPromptedAfter)
                                             : (m_nWarmupOptions & ~kWarmupPromptedAfter);
  }
  m_bWarmingNow = 0;
  if (setStatus) ctl_set_status_flag(core, kStWarmingNow, false);
  return ok;
}

int CXT45KSpindle::ShowWarmupOptions() {
  CDlg45KWarmupOptions dialog(*this);
  const int result = GetSpindleUi().RunWarmupOptions(dialog);
  if (result == IDOK) dialog.OnOK();
  return result;
}

}  // namespace veld
