// The 45K spindle's dialogs without widgets, and the default seam that runs them.

#include "VELDMARK/tooling/Warmup45KDialogs.h"

#include <atomic>
#include <cstdio>

#include "VELDMARK/controller/CTVX.h"
#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/core/MachineSettings.h"
#include "VELDMARK/core/UiPort.h"
#include "VELDMARK/tooling/CTVXSpindle.h"
#include "VELDMARK/tooling/CXT45KSpindle.h"
#include "platform/sys/Clock.h"

namespace veld {

// Whole seconds are cut, not rounded, and a negative time counts as zero. 125000 ms gives "2
// minutes and 5 seconds", 60000 gives "1 minute" alone, and 500 gives "0 seconds", so the text is
// never empty.
std::string WarmupRemainingText(std::int64_t remainingMs) {
  const std::int64_t seconds = remainingMs > 0 ? remainingMs / 1000 : 0;
  const std::int64_t minutes = seconds / 60;
  const std::int64_t rest = seconds % 60;
  std::string text;
  char part[48];
  if (minutes > 0) {
    std::snprintf(part, sizeof part, "%lld minute%s", static_cast<long long>(minutes), minutes > 1 ? "s" : "");
    text += part;
  }
  if (rest > 0 || minutes == 0) {
    if (!text.empty()) text += " and ";
    std::snprintf(part, sizeof part, "%lld second%s", static_cast<long long>(rest), rest == 1 ? "" : "s");
    text += part;
  }
  return text;
}

// The start is set back by 5000 ms, so the first Tick already shows about five seconds as elapsed.
CDlg45KWarmup::CDlg45KWarmup(CXT45KSpindle& spindle, int output, CtlCore* core)
    : m_nStart(vm::sys::NowMs() - 5000), m_spindle(spindle), m_pCore(core), m_nOutput(output) {}

// One step of the dialog: 0 means go on, IDOK that the spindle is warm, IDCANCEL that it stopped
// or the program did. Running out of time ends nothing; the position stays at the total and the
// text at "0 seconds" until the input reports.
int CDlg45KWarmup::Tick() {
  const std::int64_t elapsed = static_cast<std::int64_t>(vm::sys::NowMs() - m_nStart);
  m_nPosition = static_cast<int>(std::min<std::int64_t>(elapsed, m_nTotal));
  m_strRemaining = WarmupRemainingText(static_cast<std::int64_t>(m_nTotal) - elapsed);
  CTVX& tvx = *m_spindle.m_pTVX;
  // A status code counts as a stop only while a program is running, so one left over outside a run
  // does not cancel the warm-up.
  const bool programStopped =
      m_pCore != nullptr && (ctl_status(m_pCore) & kStRunning) != 0 && ctl_status_code(m_pCore) != 0;
  if (programStopped || !tvx.IsOutputOn(kOutSpindleOn)) return IDCANCEL;
  if (tvx.IsInputOn(kInSpindleWarmed)) return IDOK;
  const int output = m_spindle.WarmupOutput();
  // The spindle is driven only when the wanted output differs from the last one, not on every
  // tick.
  if (output != m_nOutput) {
    m_nOutput = output;
    m_spindle.DriveAt(output);
  }
  return 0;
}

// Blocks the calling thread. Tick comes before the sleep, so a spindle that is already warm
// returns at once; later changes are noticed after about a second.
int CDlg45KWarmup::RunModal() {
  for (;;) {
    const int result = Tick();
    if (result != 0) return result;
    vm::sys::SleepMs(1000);
  }
}

// The speed flag is stored the other way round: the box is ticked when the bit is clear. OnOK
// turns it back.
CDlg45KWarmupOptions::CDlg45KWarmupOptions(CXT45KSpindle& spindle)
    : m_nChoice(spindle.m_nSuppressPrompt),
      m_bContinue((spindle.m_nWarmupOptions & kWarmupContinueRunning) != 0),
      m_bRestoreSpeed((spindle.m_nWarmupOptions & kWarmupKeepSpeedLimited) == 0),
      m_spindle(spindle) {}

void CDlg45KWarmupOptions::OnOK() {
  // Only the two bits shown in the dialog are cleared and set again; the others keep their values.
  std::int32_t options = m_spindle.m_nWarmupOptions & ~(kWarmupContinueRunning | kWarmupKeepSpeedLimited);
  if (m_bContinue) options |= kWarmupContinueRunning;
  if (!m_bRestoreSpeed) options |= kWarmupKeepSpeedLimited;
  m_spindle.m_nWarmupOptions = options;
  m_spindle.m_nSuppressPrompt = m_nChoice;
  // The section object must live until the write below, which belongs in the spindle's own
  // section.
  ScopedMachineSection inSpindle(m_spindle.m_pTVX->SpindleSection().c_str());
  GetMachineSettings().WriteMachineInt("SuppressPrompt", m_nChoice);
}

// Without widgets, a plain message box asks; any answer but OK counts as cancel.
int SpindleUi::RunWarmupPrompt(CXT45KSpindle& /*spindle*/) {
  MessageBoxRequest request;
  request.caption = "Spindle Warmup Required";
  request.text = "The spindle must be warmed before you can use it";
  request.buttons = MbButtons::OkCancel;
  request.icon = MbIcon::Question;
  return GetUiPort().MessageBox(request) == IDOK ? kWarmupAnswerWarmUp : kWarmupAnswerCancel;
}

// Reports a cancel without showing anything, so the options stay as they are.
int SpindleUi::RunWarmupOptions(CDlg45KWarmupOptions& /*dialog*/) { return IDCANCEL; }

int SpindleUi::RunSpindleSetup(CtlCore* /*core*/, CXT45KSpindle& /*spindle*/) { return 0; }

namespace warmup_dialogs {

SpindleUi& Defaults() {
  static SpindleUi defaults;
  return defaults;
}
std::atomic<SpindleUi*> g_installed{nullptr};

}  // namespace warmup_dialogs

SpindleUi& GetSpindleUi() {
  SpindleUi* ui = warmup_dialogs::g_installed.load();
  return ui != nullptr ? *ui : warmup_dialogs::Defaults();
}

// The pointer is not owned: the object must outlive its use here. Null brings the defaults back.
void SetSpindleUi(SpindleUi* ui) { warmup_dialogs::g_installed.store(ui); }

}  // namespace veld
