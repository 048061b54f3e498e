/*
 * Shows the general settings and moves them between the controls and m_values, which the sheet
 * fills before the page is shown and saves after OK. DoDataExchange serves both directions, and
 * OnSetActive refreshes the edits on each activation.
 */
#include "VeldSetup/PropGeneral.h"

#include "VeldSetup/SetupApp.h"
#include "platform/ui/DataExchange.h"

CPropGeneral::CPropGeneral()
    : CPropertyPageBase(kTemplateId, kCaption, CSmartEditSite::Build::VeldSetup) {
  MapCommand(kIdDefaults, [this] { OnDefaults(); });
}

bool CPropGeneral::OnInitDialog() {
  AddSmartEdit(kIdLFactor, SEF_EXPRESSION, m_values.lFactor);
  AddSmartEdit(kIdRunFeed, SEF_EXPRESSION | SEF_LENGTH, m_values.runFeed);
  AddSmartEdit(kIdArcDeviation, SEF_EXPRESSION | SEF_LENGTH, m_values.arcDeviation);
  AddSmartEdit(kIdShaftHeight, SEF_EXPRESSION | SEF_LENGTH, m_values.shaftHeight);
  // The spin buttons' ranges are the widget's (kSpins).
  return CPropertyPageBase::OnInitDialog();
}

bool CPropGeneral::OnSetActive() {
  RefreshAllEdits();
  if (firstActive_) {
    firstActive_ = false;
  } else {
    UpdateData(false);
  }
  return true;
}

void CPropGeneral::OnDefaults() {
  // A fresh GeneralSettings restores the defaults declared with the type; no file changes until
  // the sheet saves.
  m_values = GeneralSettings{};
  UpdateData(false);
}

SmartEditMachine CPropGeneral::Machine() const {
  SmartEditMachine machine;
  // Read from the global at each call, not stored, so the result follows a change of units on the
  // opening page.
  machine.metric = g_bInchUnits == 0;
  return machine;
}

void CPropGeneral::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdRunOffline, m_values.runOffline);
  DDX_SmartValue(dx, kIdLFactor, m_values.lFactor);
  DDX_SmartValue(dx, kIdRunFeed, m_values.runFeed);
  DDX_SmartValue(dx, kIdArcDeviation, m_values.arcDeviation);
  DDX_SmartValue(dx, kIdShaftHeight, m_values.shaftHeight);
  dx.Int(kIdMaxSubDepth, m_values.maxSubDepth);
  dx.Int(kIdMaxSubs, m_values.maxSubs);
  dx.Int(kIdDecimals, m_values.decimals);
}
