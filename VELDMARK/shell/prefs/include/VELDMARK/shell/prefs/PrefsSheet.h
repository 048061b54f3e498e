#pragma once
// The Preferences sheet: its pages filled from the values in force, and those values written back
// when the operator presses OK (Cancel leaves every one of them as it was).
#include <functional>
#include <memory>

#include "VELDMARK/shell/prefs/PrefsPages.h"
#include "platform/ui/PropertySheetModel.h"

namespace veld {
struct CtlCore;
}
class CAppProfile;
class CCTLLog;

// What the sheet edits.
struct PrefsTargets {
  veld::CtlCore* core = nullptr;  // null: no Control page and no core flags
  AppPreferences* prefs = nullptr;
  SecurityTable* security = nullptr;
  CCTLLog* log = nullptr;
  CAppProfile* profile = nullptr;  // where the administrator password lives
  // The syntax display of the NC views: read when the sheet opens, applied on OK.
  std::function<int()> showSyntax;
  std::function<void(int)> applyShowSyntax;
  // Writes the machine setting `EnableSoftwareOverrides` (1 enabled, 0 disabled).
  std::function<void(int)> writeSoftwareOverrides;
};

class CDlgPrefs : public vm::ui::PropertySheetModel {
 public:
  // The Control page is left out while the core runs a program.
  CDlgPrefs(CAppProfile& profile, bool withControlPage);
  CDlgPrefControl* ControlPage() { return control_.get(); }
  CDlgPrefEditor& EditorPage() { return editor_; }
  CDlgPrefSecurity& SecurityPage() { return security_; }
  CPropLogs& LogsPage() { return logs_; }
  CPrefOther& MiscPage() { return misc_; }

 private:
  std::unique_ptr<CDlgPrefControl> control_;
  CDlgPrefEditor editor_;
  CDlgPrefSecurity security_;
  CPropLogs logs_;
  CPrefOther misc_;
};

// Runs the sheet: run shows it opened on startPage and answers true when it ended with OK.
// On OK the values are written back and the active page is remembered for the next time (the
// first time page 0). Answers 1 for OK, 0 otherwise.
int RunPreferences(PrefsTargets& targets, const std::function<bool(CDlgPrefs& sheet, int startPage)>& run);
