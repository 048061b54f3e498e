/*
 * Runs the dialogs that choose which groups of settings are saved as defaults or restored from
 * them. Ticks move between controls and members through DoDataExchange, and callers read or set
 * them as one bit mask. The security group counts only when the dialog was made with it shown.
 * Both ways of closing first read the controls and then ask MayEnd, which the restore dialog uses
 * to confirm a reset of the control setup.
 */
#include "VELDMARK/shell/DefaultsDialogs.h"

#include "VELDMARK/core/ResStrings.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/SavedDefaults.h"
#include "platform/ui/DataExchange.h"
#include "platform/ui/Message.h"

namespace {

constexpr ResString kDefaultsStrings[] = {
    {kIdsConfirmControlRestore,
     "Warning: If you reset the Control settings, you will be required\nto restart the application for the changes to "
     "take effect.\nAre you sure you want to reset the Control settings?"},
};

}  // namespace

CDlgSaveDefault::CDlgSaveDefault(bool securityShown) : securityShown_(securityShown) {
  // The static makes the registration run once, however many dialogs are created.
  static const bool registered = (RegisterResStrings(kDefaultsStrings), true);
  (void)registered;
  MapCommand(kDefaultsResultAll, [this] { OnAll(); });
}

bool CDlgSaveDefault::OnInitDialog() {
  // Cleared before the base class initialises the dialog, so a tick set earlier does not survive
  // when the group is not offered.
  if (!securityShown_) m_bSecurity = 0;
  const bool loaded = vm::ui::DialogModel::OnInitDialog();
  Controls().Enable(kIdcDefaultsSecurity, securityShown_);
  return loaded;
}

unsigned CDlgSaveDefault::Mask() const {
  unsigned mask = 0;
  if (m_bControlSetup != 0) mask |= kDefaultsControlSetup;
  if (m_bWindowPositions != 0) mask |= kDefaultsWindowPositions;
  if (m_bOtherSettings != 0) mask |= kDefaultsOtherSettings;
  if (m_bToolLibrary != 0) mask |= kDefaultsToolLibrary;
  // The second test keeps the security bit out even if the member was set directly.
  if (m_bSecurity != 0 && securityShown_) mask |= kDefaultsSecurity;
  return mask;
}

void CDlgSaveDefault::SetMask(unsigned mask) {
  m_bControlSetup = (mask & kDefaultsControlSetup) != 0 ? 1 : 0;
  m_bWindowPositions = (mask & kDefaultsWindowPositions) != 0 ? 1 : 0;
  m_bOtherSettings = (mask & kDefaultsOtherSettings) != 0 ? 1 : 0;
  m_bToolLibrary = (mask & kDefaultsToolLibrary) != 0 ? 1 : 0;
  m_bSecurity = (mask & kDefaultsSecurity) != 0 && securityShown_ ? 1 : 0;
}

void CDlgSaveDefault::DoDataExchange(vm::ui::DataExchange& dx) {
  dx.Check(kIdcDefaultsControlSetup, m_bControlSetup);
  dx.Check(kIdcDefaultsWindowPositions, m_bWindowPositions);
  dx.Check(kIdcDefaultsOtherSettings, m_bOtherSettings);
  dx.Check(kIdcDefaultsToolLibrary, m_bToolLibrary);
  dx.Check(kIdcDefaultsSecurity, m_bSecurity);
  // Repeated after each exchange, in both directions, because the line above may have read a tick
  // from the control.
  if (!securityShown_) m_bSecurity = 0;
}

void CDlgSaveDefault::OnAll() {
  // UpdateData comes first because MayEnd looks at the members it fills. If either refuses, the
  // dialog stays open.
  if (UpdateData(true) && MayEnd(true)) EndDialog(kDefaultsResultAll);
}

CDlgRestore::CDlgRestore(bool securityShown) : CDlgSaveDefault(securityShown) {}

void CDlgRestore::OnOK() {
  // Passing false makes the question depend on the control setup tick; OnAll passes true and so
  // leads to the question regardless.
  if (UpdateData(true) && MayEnd(false)) EndDialog(vm::ui::kIdOk);
}

// With control setup and tool library ticked and factory chosen, the result is
// kDefaultsControlSetup | kDefaultsToolLibrary | kDefaultsFactory. Without the factory bit the
// user's saved defaults are meant.
unsigned CDlgRestore::RestoreMask() const { return Mask() | (m_nRestoreFrom != 0 ? kDefaultsFactory : 0u); }

void CDlgRestore::DoDataExchange(vm::ui::DataExchange& dx) {
  CDlgSaveDefault::DoDataExchange(dx);
  vm::ui::ControlStore& controls = dx.Controls();
  if (dx.SaveAndValidate()) {
    // Only the factory button is read, since the user button is its opposite.
    m_nRestoreFrom = controls.GetCheck(kIdcDefaultsFactory) != 0 ? 1 : 0;
  } else {
    controls.SetCheck(kIdcDefaultsUser, m_nRestoreFrom == 0 ? 1 : 0);
    controls.SetCheck(kIdcDefaultsFactory, m_nRestoreFrom != 0 ? 1 : 0);
  }
}

bool CDlgRestore::MayEnd(bool all) {
  // "Restore All" restores the control setup too, ticked or not.
  if (m_bControlSetup == 0 && !all) return true;
  // Any answer but Yes keeps the dialog open with its ticks.
  return MessageBoxId(kIdsConfirmControlRestore, veld::MbButtons::YesNo, veld::MbIcon::Warning) == veld::IDYES;
}
