/*
 * Asks for the administrator password and changes it, with the dialogs shown by a replaceable
 * host. Each operation hands a fresh dialog model to the current host, and once that reports OK,
 * checks the entries against the profile. The host pointer is shared by both operations; while it
 * is null every dialog counts as cancelled, so both answer 0.
 */
#include "VELDMARK/shell/prefs/PasswordDialogs.h"

#include "VELDMARK/core/CtlLog.h"
#include "VELDMARK/core/UiHelpers.h"
#include "VELDMARK/shell/AdminPassword.h"
#include "VELDMARK/shell/prefs/PrefsStrings.h"
#include "platform/ui/DataExchange.h"

namespace {

class CancellingHost : public PasswordDialogHost {
 public:
  bool ShowEnterPassword(CDlgEnterPassword&) override { return false; }
  bool ShowSetPassword(CDlgSetPassword&) override { return false; }
};

PasswordDialogHost* g_host = nullptr;

void Password(vm::ui::DataExchange& dx, int id, std::string& value) {
  dx.Text(id, value);
  // The limit comes after the exchange of the same value, so that it applies to the text just
  // read.
  dx.MaxChars(value, kMaxAdminPasswordLength);
}

}  // namespace

void CDlgEnterPassword::DoDataExchange(vm::ui::DataExchange& dx) { Password(dx, kIdcPasswordEntry, m_strPassword); }

void CDlgSetPassword::DoDataExchange(vm::ui::DataExchange& dx) {
  Password(dx, kIdcPasswordCurrent, m_strCurrent);
  Password(dx, kIdcPasswordEntry, m_strNew);
  Password(dx, kIdcPasswordVerify, m_strVerify);
}

PasswordDialogHost& GetPasswordDialogHost() {
  // The fallback lives as long as the program, so the reference returned stays valid and callers
  // need no null test.
  static CancellingHost cancelling;
  return g_host != nullptr ? *g_host : cancelling;
}

void SetPasswordDialogHost(PasswordDialogHost* host) { g_host = host; }

int EnterAdminPassword(CAppProfile& profile) {
  RegisterPrefsStrings();
  CDlgEnterPassword dialog;
  if (!GetPasswordDialogHost().ShowEnterPassword(dialog)) return 0;
  if (CheckAdminPassword(profile, dialog.m_strPassword)) return 1;
  LogPrintf(LOG_WARNING, "An incorrect administrator password was entered");
  MessageBoxId(kIdsIncorrectPassword, veld::MbButtons::Ok, veld::MbIcon::Warning);
  return 0;
}

int ChangeAdminPassword(CAppProfile& profile) {
  RegisterPrefsStrings();
  CDlgSetPassword dialog;
  if (!GetPasswordDialogHost().ShowSetPassword(dialog)) return 0;
  // The current password is tested first, so a wrong one is reported even when the two new entries
  // also differ.
  if (!CheckAdminPassword(profile, dialog.m_strCurrent)) {
    LogPrintf(LOG_WARNING, "The administrator password was not changed: the current password was incorrect");
    MessageBoxId(kIdsIncorrectCurrentPassword, veld::MbButtons::Ok, veld::MbIcon::Warning);
    return 0;
  }
  if (dialog.m_strNew != dialog.m_strVerify) {
    MessageBoxId(kIdsPasswordsDiffer, veld::MbButtons::Ok, veld::MbIcon::Warning);
    return 0;
  }
  // A failed store returns before the log line, so the log names only changes that were stored.
  if (!StoreAdminPassword(profile, dialog.m_strNew)) return 0;
  LogPrintf(LOG_WARNING, "The administrator password was changed");
  return 1;
}
