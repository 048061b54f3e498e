#pragma once
// The pages of the Preferences sheet as plain models over copies of the values they edit; the
// sheet writes the copies back only on OK (PrefsSheet.h).
#include <cstdint>
#include <string>
#include <vector>

#include "VELDMARK/shell/AppPreferences.h"
#include "VELDMARK/shell/SecurityTable.h"
#include "platform/ui/PropertySheetModel.h"

class CAppProfile;

// --- "Control" ---
inline constexpr int kIdcPrefRapidOverride = 1314;
inline constexpr int kIdcPrefSafeRapids = 1315;
inline constexpr int kIdcPrefSoftwareOverrides = 1324;

class CDlgPrefControl : public vm::ui::PropertyPageModel {
 public:
  CDlgPrefControl() : PropertyPageModel("Control") {}
  int m_bRapidOverride = 0;      // rapid moves follow the feed override
  int m_bSafeRapids = 0;
  int m_bSoftwareOverrides = 1;  // the feed and spindle overrides of the keys

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};

// --- "Editor" ---
inline constexpr int kIdcPrefAutoSave = 1142;
inline constexpr int kIdcPrefAutoSaveDelay = 1134;
inline constexpr int kIdcPrefSaveBeforeRun = 1144;
inline constexpr int kIdcPrefPromptBeforeSave = 1143;
inline constexpr int kIdcPrefBackupFolder = 1221;
inline constexpr int kIdcPrefShowSyntax = 1317;
inline constexpr int kIdcPrefQuickRun = 1316;
inline constexpr int kIdcPrefDefaultExt = 1135;
inline constexpr int kIdcPrefLockFiles = 1232;
inline constexpr int kIdcPrefDefaultDir = 1136;
inline constexpr int kIdcPrefSetDefaultDir = 1220;

class CDlgPrefEditor : public vm::ui::PropertyPageModel {
 public:
  CDlgPrefEditor();
  AppPreferences m_prefs;
  int m_showSyntax = 0;

  bool OnInitDialog() override;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void ChooseBackupFolder();
  void ChooseDefaultFolder();
};

// A folder as stored for backups: with a trailing separator.
std::string WithTrailingSeparator(std::string folder);

// --- "Security" ---
inline constexpr int kIdcPrefRightsList = 1224;
inline constexpr int kIdcPrefRightDescription = 1236;
inline constexpr int kIdcPrefModeUser = 1221;
inline constexpr int kIdcPrefModeAdministrator = 1222;
inline constexpr int kIdcPrefChangeMode = 1226;
inline constexpr int kIdcPrefChangePassword = 1223;
inline constexpr int kIdcPrefModeLine = 1279;
inline constexpr int kIdcPrefRightsHint = 1239;

class CDlgPrefSecurity : public vm::ui::PropertyPageModel {
 public:
  struct Line {
    std::uint16_t command;
    std::string name;         // the prompt's part after its first line break
    std::string description;  // the part before it
  };

  explicit CDlgPrefSecurity(CAppProfile& profile);
  // The copy the page edits; its off flag stays 0 so that IsAllowed shows each command's flag.
  SecurityTable m_table;
  std::uint32_t m_mode = 1;  // the mode chosen here: 1 administrator, 0 user
  int m_initialMode = 1;     // the preference `InitialMode`

  bool OnInitDialog() override;
  const std::vector<Line>& Lines() const { return lines_; }
  int Selected() const { return selected_; }
  // Selecting a line shows its description.
  void Select(int index);
  // Double-click or Space: administrators invert the selected command's right.
  void ToggleSelected();
  // Administrator to user at once; user to administrator with the password.
  void ChangeMode();

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;

 private:
  void Refresh();
  CAppProfile& profile_;
  std::vector<Line> lines_;
  int selected_ = -1;
  bool passwordGiven_ = false;
  bool toldUserMode_ = false;
};

// --- "Log Files" ---
inline constexpr int kIdcPrefLogToFault = 1038;
inline constexpr int kIdcPrefLogToLog = 1040;
inline constexpr int kIdcPrefLogItems = 1028;
inline constexpr int kIdcPrefLogDescription = 1236;

struct LogCategory {
  int stringId;
  std::uint32_t bit;
  std::string name;
  std::string description;
};
// The ten categories in the list's order.
std::vector<LogCategory> LogCategories();

class CPropLogs : public vm::ui::PropertyPageModel {
 public:
  CPropLogs();
  std::uint32_t m_faultMask = 0;
  std::uint32_t m_logMask = 0;

  bool OnInitDialog() override;
  bool OnApply() override;
  const std::vector<LogCategory>& Categories() const { return categories_; }
  // 0 the fault mask is shown, 1 the log mask.
  int Shown() const { return shown_; }
  // The ticks go into the mask shown, then the other mask is shown.
  void Show(int which);
  bool Ticked(int line) const { return ticks_.at(static_cast<std::size_t>(line)); }
  void SetTicked(int line, bool ticked);
  void Select(int line);

 private:
  void StoreTicks();
  void LoadTicks();
  std::vector<LogCategory> categories_;
  std::vector<bool> ticks_;
  int shown_ = 0;
};

// --- "Misc." ---
inline constexpr int kIdcPrefConfirmZero = 1343;

class CPrefOther : public vm::ui::PropertyPageModel {
 public:
  CPrefOther() : PropertyPageModel("Misc.") {}
  int m_bConfirmZero = 1;

 protected:
  void DoDataExchange(vm::ui::DataExchange& dx) override;
};
