#pragma once
// The administrator password dialogs ("Password", "Set Password") as plain models, and the two
// operations that ask for and change the password through them.
#include <string>

#include "platform/ui/DialogModel.h"

class CAppProfile;

inline constexpr int kIdcPasswordEntry = 1229;    // "&Enter Password:" / "&New Password:"
inline constexpr int kIdcPasswordCurrent = 1230;  // "Current &Password:"
inline constexpr int kIdcPasswordVerify = 1092;   // "&Verify Password:"

inline constexpr int kIdsIncorrectPassword = 2151;
inline constexpr int kIdsIncorrectCurrentPassword = 2108;
inline constexpr int kIdsPasswordsDiffer = 2109;

class CDlgEnterPassword : public vm::ui::DialogModel {
 public:
  std::string m_strPassword;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

class CDlgSetPassword : public vm::ui::DialogModel {
 public:
  std::string m_strCurrent;
  std::string m_strNew;
  std::string m_strVerify;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// How the password dialogs are shown: the program opens their windows, tests answer them.
class PasswordDialogHost {
 public:
  virtual ~PasswordDialogHost() = default;
  // True when the dialog ended with OK (its members then hold the entries).
  virtual bool ShowEnterPassword(CDlgEnterPassword& dialog) = 0;
  virtual bool ShowSetPassword(CDlgSetPassword& dialog) = 0;
};

PasswordDialogHost& GetPasswordDialogHost();
// Installs host (null: one that cancels every dialog); not owned.
void SetPasswordDialogHost(PasswordDialogHost* host);

// Asks for the administrator password: 1 when the entry is the password, else 0 (a wrong entry
// is told "You entered an Incorrect Password!").
int EnterAdminPassword(CAppProfile& profile);
// Asks for the current and a new password twice: 1 when the new password was stored, else 0
// (with the message of the failure).
int ChangeAdminPassword(CAppProfile& profile);
