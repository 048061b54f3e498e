/*
 * Carries eight run settings between the core's status word and a check box dialog.
 * RunSettingsCommand fills the model from the word, passes it to the caller's modal routine and
 * writes the flags back only when that routine returns kIdOk. DoDataExchange ties the same members
 * to their control ids, so a setting has to appear in LoadFrom, ApplyTo and DoDataExchange alike.
 */
#include "VELDMARK/rundialogs/DlgRunSet.h"

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/rundialogs/RunDialogIds.h"
#include "platform/ui/DataExchange.h"

namespace veld {

namespace runset_detail {
// Gives exactly 0 or 1 wherever the bit sits in the word; the subtraction in LoadFrom depends on
// that.
int Bit(std::uint32_t word, std::uint32_t bit) { return (word & bit) != 0 ? 1 : 0; }
}  // namespace runset_detail

void CDlgRunSet::LoadFrom(std::uint32_t s) {
  using runset_detail::Bit;
  m_bEnableSubprograms = Bit(s, kStSubPrograms);
  m_bSingleStep = Bit(s, kStSingleStep);
  m_bVerifyWhileRunning = Bit(s, kStVerifyWhileRunning);
  m_bArcCentersIncremental = 1 - Bit(s, kStArcCentresAbsolute);
  m_bOptionalStop = Bit(s, kStOptionalStop);
  m_bOptionalSkip = Bit(s, kStOptionalSkip);
  m_bRestoreUnits = Bit(s, kStRestoreUnits);
  m_bWarningsAsErrors = Bit(s, kStWarningsAsErrors);
}

// Sets the eight flags one at a time instead of storing the word LoadFrom read, which may be out
// of date by the time the dialog closes.
void CDlgRunSet::ApplyTo(CtlCore* core) const {
  ctl_set_status_flag(core, kStSubPrograms, m_bEnableSubprograms != 0);
  ctl_set_status_flag(core, kStSingleStep, m_bSingleStep != 0);
  ctl_set_status_flag(core, kStOptionalSkip, m_bOptionalSkip != 0);
  ctl_set_status_flag(core, kStOptionalStop, m_bOptionalStop != 0);
  ctl_set_status_flag(core, kStVerifyWhileRunning, m_bVerifyWhileRunning != 0);
  // The box means incremental but the flag means absolute, so the sense flips here as in LoadFrom:
  // box 1 clears the flag, box 0 sets it.
  ctl_set_status_flag(core, kStArcCentresAbsolute, m_bArcCentersIncremental == 0);
  ctl_set_status_flag(core, kStWarningsAsErrors, m_bWarningsAsErrors != 0);
  ctl_set_status_flag(core, kStRestoreUnits, m_bRestoreUnits != 0);
}

void CDlgRunSet::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcEnableSubprograms, m_bEnableSubprograms);
  dx.Check(kIdcSingleStep, m_bSingleStep);
  dx.Check(kIdcVerifyWhileRunning, m_bVerifyWhileRunning);
  dx.Check(kIdcArcCentersIncremental, m_bArcCentersIncremental);
  dx.Check(kIdcOptionalStop, m_bOptionalStop);
  dx.Check(kIdcOptionalSkip, m_bOptionalSkip);
  dx.Check(kIdcRestoreUnitMode, m_bRestoreUnits);
  dx.Check(kIdcWarningsAsErrors, m_bWarningsAsErrors);
}

bool RunSettingsCommand(CtlCore* core, const std::function<int(CDlgRunSet&)>& runModal) {
  if (core == nullptr || !runModal) return false;
  CDlgRunSet dlg;
  dlg.LoadFrom(ctl_status(core));
  if (runModal(dlg) != vm::ui::kIdOk) return false;
  dlg.ApplyTo(core);
  return true;
}

}  // namespace veld
