// "Jog Settings": the three speeds and the three steps of the jog panel.
#include <algorithm>

#include "VELDMARK/core/CtlCore.h"
#include "VELDMARK/widgets/ModalRunner.h"
#include "VELDMARK/tooling/jog/JogDialogs.h"
#include "VELDMARK/tooling/jog/JogPanel.h"
#include "platform/ui/DataExchange.h"

namespace veld {
namespace {

// Edits copies of the jog panel's three speeds and three steps. Edit fills the dialog from the
// panel and runs it, and OnOK validates the fields and writes both lists to the profile. Only
// after OK does Edit hand the values to the panel, so a cancelled dialog changes nothing.
constexpr int kSpeedIds[3] = {kIdcJogSlow, kIdcJogMedium, kIdcJogFast};
constexpr int kStepIds[3] = {kIdcJogStepA, kIdcJogStepB, kIdcJogStepC};
// The closing -1 is not a control, and the loops in OnInitDialog skip it by testing id > 0.
constexpr int kFeedLabels[] = {1026, 1003, 1004, -1};
constexpr int kLengthLabels[] = {1028, 1005, 1006, -1};

bool IsSpeed(int id) { return std::find(std::begin(kSpeedIds), std::end(kSpeedIds), id) != std::end(kSpeedIds); }
bool IsStep(int id) { return std::find(std::begin(kStepIds), std::end(kStepIds), id) != std::end(kStepIds); }

}  // namespace

CDlgJogSet::CDlgJogSet(CtlCore* core) : CDlgBase(kIddJogSettings), m_pCore(core) {}

bool CDlgJogSet::OnInitDialog() {
  for (int id : kFeedLabels) {
    if (id > 0) Controls().SetText(id, ".0f");
  }
  for (int id : kLengthLabels) {
    if (id > 0) Controls().SetText(id, ".0u");
  }
  SetAxisLabels(kFeedLabels, true);
  SetAxisLabels(kLengthLabels, false);
  for (int i = 0; i < 3; ++i) {
    AddSmartEdit(kSpeedIds[i], SEF_EXPRESSION | SEF_LENGTH, m_adSpeeds[i]);
    AddSmartEdit(kStepIds[i], SEF_EXPRESSION | SEF_LENGTH, m_adSteps[i]);
  }
  const double window = m_pCore != nullptr ? m_pCore->feeds.minDist : 0.0;
  // The largest step is the profile's MaxJogDist, capped at 1 and never below the smallest
  // distance: 0.5 stays 0.5, 3 becomes 1, and 0 becomes minDist. This keeps the step range from
  // turning inside out.
  m_dMaxStep = std::max(std::min(ReadJogSettings().maxJogDist, 1.0), window);
  const bool shown = CDlgBase::OnInitDialog();
  Controls().SetFocus(kIdcJogSlow);
  return shown;
}

// Speeds are bounded by the core's feed limits. Without a core they fall back to the base class's
// range, while steps still use m_dMaxStep.
double CDlgJogSet::GetMaxValue(int id) {
  if (IsSpeed(id)) return m_pCore != nullptr ? m_pCore->feeds.maxFeed : CDlgBase::GetMaxValue(id);
  if (IsStep(id)) return m_dMaxStep;
  return CDlgBase::GetMaxValue(id);
}

double CDlgJogSet::GetMinValue(int id) {
  if (IsSpeed(id)) return m_pCore != nullptr ? m_pCore->feeds.minFeed : CDlgBase::GetMinValue(id);
  if (IsStep(id)) return m_pCore != nullptr ? m_pCore->feeds.minDist : CDlgBase::GetMinValue(id);
  return CDlgBase::GetMinValue(id);
}

// The same calls serve both directions, filling the fields and reading them back.
void CDlgJogSet::DoDataExchange(vm::ui::DataExchange& dx) {
  for (int i = 0; i < 3; ++i) DDX_SmartValue(dx, kSpeedIds[i], m_adSpeeds[i]);
  for (int i = 0; i < 3; ++i) DDX_SmartValue(dx, kStepIds[i], m_adSteps[i]);
}

void CDlgJogSet::OnOK() {
  // An invalid field keeps the dialog open with nothing written.
  if (!UpdateData(true)) return;
  WriteJogLists(m_adSteps, m_adSpeeds);
  EndDialog(vm::ui::kIdOk);
}

int CDlgJogSet::Edit(JogPanel& panel, ModalRunner& runner) {
  CDlgJogSet dialog(panel.Core());
  for (int i = 0; i < 3; ++i) {
    dialog.m_adSpeeds[i] = panel.m_adSpeeds[i];
    dialog.m_adSteps[i] = panel.m_adSteps[i];
  }
  const int result = runner.DoModal(dialog);
  // The panel takes over the new values at once, including the step and feed in use, without
  // reading the profile again.
  if (result == vm::ui::kIdOk) panel.SetSpeedsAndSteps(dialog.m_adSpeeds, dialog.m_adSteps);
  return result;
}

}  // namespace veld
