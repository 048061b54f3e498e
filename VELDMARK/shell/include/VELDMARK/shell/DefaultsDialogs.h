#pragma once
// The "Save Defaults" and "Restore Defaults" dialogs as plain models over the settings groups
// (SavedDefaults.h).
#include "platform/ui/DialogModel.h"

inline constexpr int kIdcDefaultsControlSetup = 1143;
inline constexpr int kIdcDefaultsWindowPositions = 1144;
inline constexpr int kIdcDefaultsOtherSettings = 1228;
inline constexpr int kIdcDefaultsToolLibrary = 1227;
inline constexpr int kIdcDefaultsSecurity = 1229;
inline constexpr int kIdcDefaultsUser = 1225;
inline constexpr int kIdcDefaultsFactory = 1226;
// "Save &All" / "Restore &All" end the dialogs with this result: every group.
inline constexpr int kDefaultsResultAll = 3;
inline constexpr int kIdsConfirmControlRestore = 2115;

class CDlgSaveDefault : public vm::ui::DialogModel {
 public:
  // securityShown: the user-rights table is on; otherwise its box is hidden and cleared.
  explicit CDlgSaveDefault(bool securityShown);
  int m_bControlSetup = 0;
  int m_bWindowPositions = 0;
  int m_bOtherSettings = 0;
  int m_bToolLibrary = 0;
  int m_bSecurity = 0;

  bool OnInitDialog() override;
  bool SecurityShown() const { return securityShown_; }
  // The ticked groups as a mask, and the boxes from one.
  unsigned Mask() const;
  void SetMask(unsigned mask);

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  // "... &All": the boxes are taken, the dialog ends with kDefaultsResultAll.
  void OnAll();
  // Whether the dialog may end now, with all groups or the ticked ones (Restore asks first
  // about the control setup).
  virtual bool MayEnd(bool all) {
    (void)all;
    return true;
  }

 private:
  bool securityShown_;
};

class CDlgRestore : public CDlgSaveDefault {
 public:
  explicit CDlgRestore(bool securityShown);
  int m_nRestoreFrom = 0;  // 0 user defaults, 1 factory defaults

  void OnOK() override;
  // The mask with kDefaultsFactory for factory defaults.
  unsigned RestoreMask() const;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
  // A control setup about to be restored is confirmed first (2115): No keeps the dialog open.
  bool MayEnd(bool all) override;
};
